#pragma once

#include "video/import/AudioMemoryExtractionResult.h"

#include <functional>

namespace video
{
/** Decodes the first audio stream of a video with FFmpeg at its own rate, as float, mono or
    stereo (more channels are mixed to stereo by libswresample), and places it on the video's
    time line as 44100 Hz stereo (ExtractedAudioAccumulator).

    shouldCancel is asked before every packet read; onProgress hears the media time reached over
    the container's duration (at most every 0.1 s of media time, and 1.0 at the end; nothing until
    the end without a duration). Either may be empty. A failure's message ends, where FFmpeg gave
    the error, in FFmpeg's text and " (0x" + the error code as unsigned 32-bit hex + ")". Never
    throws. Any thread; it touches nothing but the file. */
AudioMemoryExtractionResult extractVideoAudioToMemory (const juce::File& video, const std::function<bool()>& shouldCancel,
                                                       const std::function<void (double)>& onProgress,
                                                       ExtractionLimits limits);

/** Silences FFmpeg's own logging for the whole process, once: its errors reach the callers as
    codes (see withFfmpegError). Any thread. */
void quietenFfmpegLog();

/** message + ": " + FFmpeg's text for the error + " (0x" + the code as 8 hex digits + ")". */
juce::String withFfmpegError (const juce::String& message, int error);
} // namespace video
