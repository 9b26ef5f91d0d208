#pragma once

#include <juce_core/juce_core.h>

/** The playback clock as the audio thread last published it. Readers extrapolate it to the
    present by its speed and the time elapsed since its time stamp. */
struct PlaybackSnapshot
{
    /** Seconds of song time at the time stamp; below 0 while the device still plays what its
        buffer held before the song's start. */
    double position = 0.0;
    /** The playback speed factor in force. */
    double speed = 1.0;
    /** juce::Time::getHighResolutionTicks() when the block was rendered. */
    juce::int64 timeStamp = 0;
    /** Raised on every discontinuity (seek, loop wrap, speed change, invalidation). */
    juce::int64 discontinuityCount = 0;
    bool playing = false;
    bool scrubbing = false;
};
