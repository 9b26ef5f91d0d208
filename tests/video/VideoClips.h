#pragma once

#include <juce_graphics/juce_graphics.h>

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

/** The number of blocks of the frame-number strip. */
constexpr int kStripBits = 16;

/** A clip whose picture (testsrc) carries its frame number in a strip along the bottom eighth:
    kStripBits blocks, bit 0 leftmost, white for 1. A sine at 440 Hz beeps at each whole second
    (48 kHz stereo AAC) unless audioArguments replace it; extraArguments come before the output
    (codec options, filters). H.264 in yuv420p unless the extra arguments choose otherwise. */
bool makeNumberedClip (const juce::File& target, double seconds, int width, int height, int fps,
                       const juce::StringArray& extraArguments = {}, const juce::StringArray& audioArguments = {});

/** The frame number read back from the strip of a picture of such a clip drawn in area of image;
    -1 when the image is not valid. */
int readFrameNumber (const juce::Image& image, juce::Rectangle<int> area);
int readFrameNumber (const juce::Image& image);

/** The byte ranges (position, size) of the packets of the clip's first audio stream. */
std::vector<std::pair<juce::int64, int>> audioPackets (const juce::File& clip);

/** Overwrites the payload of the audio packets first..last-1 with 0xff bytes. */
bool damageAudioPackets (const juce::File& clip, int first, int last);
}
