#pragma once

#include "support/TestSignals.h"

#include <limits>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <vector>

/** Generated signals and measurements for the playback tests. */
namespace playback_test
{
constexpr double kRate = 44100.0;

/** A stereo sine, both channels alike. */
inline juce::AudioBuffer<float> makeSine (double hz, double seconds, float amp = 0.5f, double rate = kRate)
{
    return testing_support::makeSine (2, (int) std::lround (seconds * rate), rate, hz, amp);
}

/** Silence with short tone bursts starting at the given times. */
inline juce::AudioBuffer<float> makeBursts (const std::vector<double>& starts, double seconds,
                                            double hz = 1000.0, double burstSeconds = 0.05, float amp = 0.5f)
{
    const int n = (int) std::lround (seconds * kRate);
    juce::AudioBuffer<float> b (2, n);
    b.clear();
    for (double t0 : starts)
    {
        const int s0 = (int) std::lround (t0 * kRate);
        const int len = (int) std::lround (burstSeconds * kRate);
        for (int i = 0; i < len && s0 + i < n; ++i)
        {
            const float v = amp * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / kRate);
            b.setSample (0, s0 + i, v);
            b.setSample (1, s0 + i, v);
        }
    }
    return b;
}

inline std::shared_ptr<juce::PositionableAudioSource> asSource (juce::AudioBuffer<float>& b)
{
    return std::make_shared<juce::MemoryAudioSource> (b, true, false);
}

/** Output sample indices where the RMS over 64-sample hops first rises above threshold after at
    least minGap samples below it. */
inline std::vector<int> findOnsets (const juce::AudioBuffer<float>& b, float threshold = 0.05f, int minGap = 4410)
{
    std::vector<int> onsets;
    const int hop = 32;
    int quiet = minGap;
    for (int i = 0; i + hop <= b.getNumSamples(); i += hop)
    {
        const float rms = b.getRMSLevel (0, i, hop);
        if (rms > threshold)
        {
            if (quiet >= minGap)
            {
                // Refine to the first sample above threshold within the hop before.
                int at = juce::jmax (0, i - hop);
                while (at < i + hop && std::abs (b.getSample (0, at)) < threshold)
                    ++at;
                onsets.push_back (at);
            }
            quiet = 0;
        }
        else
        {
            quiet += hop;
        }
    }
    return onsets;
}

/** Frequency of the strongest peak (Hann window, parabolic interpolation of log magnitudes). */
inline double peakFrequency (const float* data, int numSamples, double rate = kRate)
{
    const int order = 16;
    const int size = 1 << order;
    if (numSamples < size) // jassert vanishes in release builds: never read past the signal
        return std::numeric_limits<double>::quiet_NaN();
    juce::dsp::FFT fft (order);
    std::vector<float> work ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (size - 1));
        work[(size_t) i] = (float) (data[i] * w);
    }
    fft.performFrequencyOnlyForwardTransform (work.data());

    int best = 1;
    for (int k = 2; k < size / 2 - 1; ++k)
        if (work[(size_t) k] > work[(size_t) best])
            best = k;

    const double a = std::log (work[(size_t) best - 1] + 1e-20), b = std::log (work[(size_t) best] + 1e-20),
                 c = std::log (work[(size_t) best + 1] + 1e-20);
    const double delta = 0.5 * (a - c) / (a - 2 * b + c);
    return (best + delta) * rate / size;
}

inline double centsBetween (double f, double reference) { return 1200.0 * std::log2 (f / reference); }

/** Largest sample-to-sample difference of channel 0 in [from, to). */
inline float maxStep (const juce::AudioBuffer<float>& b, int from, int to, int channel = 0)
{
    float m = 0;
    for (int i = juce::jmax (1, from); i < juce::jmin (to, b.getNumSamples()); ++i)
        m = juce::jmax (m, std::abs (b.getSample (channel, i) - b.getSample (channel, i - 1)));
    return m;
}

/** Longest run of consecutive samples of channel 0 in [from, to) whose magnitude stays below level
    (a dropout shows as a long run; a sine only dips below a small level near its zero crossings). */
inline int longestQuietRun (const juce::AudioBuffer<float>& b, int from, int to, float level)
{
    int longest = 0, run = 0;
    for (int i = juce::jmax (0, from); i < juce::jmin (to, b.getNumSamples()); ++i)
    {
        run = std::abs (b.getSample (0, i)) < level ? run + 1 : 0;
        longest = juce::jmax (longest, run);
    }
    return longest;
}

inline float peakIn (const juce::AudioBuffer<float>& b, int from, int to, int channel = 0)
{
    from = juce::jlimit (0, b.getNumSamples(), from);
    to = juce::jlimit (from, b.getNumSamples(), to);
    return to > from ? b.getMagnitude (channel, from, to - from) : 0.0f;
}
}
