#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace video
{
/** What kind of failure ended a soundtrack import. The alert the user sees is chosen by this kind,
    never by words of the message. */
enum class ExtractionFailure
{
    none,             ///< the import succeeded
    noDecodableAudio, ///< the video has no audio stream that can be decoded
    durationLimit,    ///< the video is longer than the import takes
    outOfMemory,      ///< memory ran out
    timelineLeap,     ///< an audio time stamp leaps far ahead (a damaged file)
    cancelled,        ///< the user (or the pool) stopped the import
    decodingFailed    ///< anything else: the file could not be read or decoded
};

/** The limits of one import: the longest video and the memory the output may take. */
struct ExtractionLimits
{
    double maxDurationSeconds = 1800.0;
    std::uint64_t memoryBudgetBytes = 2147483648ull;
};

/** The outcome of a soundtrack import (a value, copied into the completion callback).

    On failure only status, failure and noDecodableAudio carry information. On success the audio
    is stereo at 44100 Hz, and time 0 of the buffer is media time 0 of the video. */
struct AudioMemoryExtractionResult
{
    juce::Result status = juce::Result::ok();
    ExtractionFailure failure = ExtractionFailure::none;
    /** Set only for the failures that mean the video has no audio that can be decoded. */
    bool noDecodableAudio = false;
    /** The decoded stream's own rate (Hz). */
    double sourceSampleRate = 0.0;
    /** Rate of audio; 44100 on success. */
    double sampleRate = 0.0;
    int numChannels = 0;
    /** Media time (s) of the first decoded sample. */
    double firstSampleTime = 0.0;
    /** Length of audio in seconds. */
    double durationSeconds = 0.0;
    /** Output frame at which the first decoded audio begins (the leading silence). */
    std::int64_t firstAudioFrame = 0;
    /** Silence inserted into gaps after the first decoded sample, in output frames. */
    std::int64_t insertedSilenceFrames = 0;
    /** Decoded frames dropped because they overlapped audio already placed or lay before media
        time 0, in output frames. */
    std::int64_t droppedOverlapFrames = 0;
    /** The soundtrack, 2 channels at 44100 Hz; null on failure. */
    std::shared_ptr<juce::AudioBuffer<float>> audio;

    /** A failed result of a kind; noDecodableAudio follows from the kind. */
    static AudioMemoryExtractionResult failed (ExtractionFailure kind, const juce::String& message);
};

/** The text of the alert shown for a failed import, chosen by its kind: the no-audio-track text
    (with the message as details), the 30-minute limit text (without it), the out-of-memory text
    (with it), or the could-not-decode text (with it). */
juce::String describeExtractionFailure (const AudioMemoryExtractionResult& result);

/** "The video exceeds Lyrovant's 30-minute video duration limit". */
juce::String durationLimitMessage();
} // namespace video
