#pragma once

#include <juce_core/juce_core.h>

struct SpeexResamplerState_;

/** One speexdsp resampler state for whole-buffer conversions (analysis signals, file writing).
    Rates are truncated to whole hertz for speexdsp. Not thread-safe; one user at a time. */
class SpeexResampler
{
public:
    /** quality 0..10 (everyone uses 4). isValid() is false when speexdsp refused the rates. */
    SpeexResampler (int numChannels, double inputRate, double outputRate, int quality = 4);
    ~SpeexResampler();

    bool isValid() const noexcept { return state != nullptr; }

    /** One process call: on return inLength and outLength hold the samples consumed and produced
        (both 0 for an invalid state). */
    void processChannel (int channel, const float* in, unsigned& inLength, float* out, unsigned& outLength);

    /** Leaves out the filter's leading delay on every channel. */
    void skipZeros();

    /** Half the filter length, in input samples (0 for an invalid state). */
    int getInputLatency() const;

    double getRatio() const noexcept { return ratio; }
    int getNumChannels() const noexcept { return numChannels; }

private:
    SpeexResamplerState_* state = nullptr;
    double ratio = 1.0;
    int numChannels = 0;

    JUCE_DECLARE_NON_COPYABLE (SpeexResampler)
};
