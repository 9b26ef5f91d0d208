#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace testing_support
{
/** A sine of `frequency` Hz and `amplitude` on every channel; channel c starts at phase
    c x channelPhaseStep (radians), so channels can be told apart. */
inline juce::AudioBuffer<float> makeSine (int numChannels, int numSamples, double sampleRate, double frequency,
                                          float amplitude = 0.5f, double channelPhaseStep = 0.0)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (2.0 * M_PI * frequency * i / sampleRate + c * channelPhaseStep));
    return b;
}
}
