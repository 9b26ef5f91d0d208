#pragma once

#include <juce_core/juce_core.h>

/** The interface through which a waveform display reads the exact sample range of a stretch of
    audio when it is zoomed in below one display block per pixel. */
template <typename SampleType>
class AudioMinMaxSupplier
{
public:
    virtual ~AudioMinMaxSupplier() = default;

    /** Length of the audio in samples per channel. */
    virtual juce::int64 getLengthInSamples() const = 0;

    /** Minimum and maximum of the channel's samples in [startSample, startSample + numSamples),
        limited to the samples present; (0, 0) when none are present. */
    virtual juce::Range<SampleType> getMinMax (int channel, int startSample, int numSamples) const = 0;

    /** Same as getLengthInSamples(). */
    juce::int64 getNumSamples() const { return getLengthInSamples(); }
};
