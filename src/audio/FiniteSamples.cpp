/*
 * Replaces unusable samples in place, in the given range of every channel, and counts them.
 */
#include "audio/FiniteSamples.h"

#include <cmath>

juce::int64 AudioFileLoader::zeroNonFiniteSamples (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    juce::int64 replaced = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch, startSample);
        for (int i = 0; i < numSamples; ++i)
        {
            // Comparing with NaN gives false, so the negated test catches it; 1000 itself passes.
            if (! (std::abs (samples[i]) <= kMaxSampleMagnitude)) // NaN too
            {
                samples[i] = 0.0f;
                ++replaced;
            }
        }
    }
    return replaced;
}
