#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace video_test
{
/** Runs ffmpeg (quiet, overwriting) with the given arguments; true when it succeeded. */
bool ffmpeg (const juce::StringArray& arguments);

/** Runs a shell command line; true when it exited with 0. */
bool shell (const juce::String& commandLine);

/** A clip: a 16 x 16 test picture at 5 frames per second, plus the audio inputs and options
    given (ffmpeg arguments placed after the picture's input), written to target. */
bool makeClip (const juce::File& target, double seconds, const juce::StringArray& audioArguments);

/** The byte ranges (position, size) of the packets of the clip's first audio stream. */
std::vector<std::pair<juce::int64, int>> audioPackets (const juce::File& clip);

/** Overwrites the payload of the audio packets first..last-1 with 0xff bytes. */
bool damageAudioPackets (const juce::File& clip, int first, int last);
}
