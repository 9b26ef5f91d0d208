#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A positionable source that also says how much of it can be played now, for sources whose
    audio is still arriving (a song that is loading). */
class ProgressableAudioSource : public juce::PositionableAudioSource
{
public:
    /** Samples per channel that can be played now. */
    virtual juce::int64 getAvailableLength() const = 0;

    /** True when every sample of the source can be played. */
    virtual bool isFullyAvailable() const { return getAvailableLength() == getTotalLength(); }

    /** Rate of the samples the source delivers, Hz. */
    virtual double getSampleRate() const = 0;

    virtual int getNumChannels() const = 0;

    /** Total length in seconds. */
    virtual float getLengthInSeconds() const = 0;
};
