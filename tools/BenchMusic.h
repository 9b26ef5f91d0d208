#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace bench
{
/** A song-like signal for the playback benchmarks: a few partials with vibrato and a beat of
    decaying noise bursts, stereo. Fixed seed, so every run plays the same music. */
inline juce::AudioBuffer<float> makeMusic (double seconds, double rate)
{
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (1234);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        double v = 0.0;
        for (int k = 1; k <= 6; ++k)
            v += 0.08 / k * std::sin (twoPi * 220.0 * k * t + 0.3 * std::sin (twoPi * 5.0 * t));
        const double beat = std::fmod (t, 0.5);
        if (beat < 0.03)
            v += 0.2 * (random.nextFloat() * 2.0f - 1.0f) * (1.0 - beat / 0.03);
        b.setSample (0, i, (float) v);
        b.setSample (1, i, (float) (v * 0.9));
    }
    return b;
}
} // namespace bench
