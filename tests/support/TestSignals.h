#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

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

/** A click track: from firstSeconds on, every intervalSeconds while before endSeconds, a burst of
    burstSamples of uniform noise in +-amplitude (from a fixed seed) decaying with the time
    constant decaySamples. */
struct ClickTrack
{
    double sampleRate = 44100.0;
    double seconds = 10.0;
    double firstSeconds = 0.5;
    double intervalSeconds = 0.5;
    double endSeconds = 9.5;
    double amplitude = 0.8;
    int burstSamples = 440;
    double decaySamples = 100.0;
    unsigned seed = 5;
};

/** The click track's samples (Sample float or double; the noise is drawn in that type); the
    click times are appended to clickTimes when given. */
template <typename Sample>
std::vector<Sample> makeClickSamples (const ClickTrack& track, std::vector<double>* clickTimes = nullptr)
{
    std::vector<Sample> samples ((size_t) (track.seconds * track.sampleRate), Sample (0));
    std::mt19937 random (track.seed);
    std::uniform_real_distribution<Sample> noise ((Sample) -track.amplitude, (Sample) track.amplitude);
    for (double t = track.firstSeconds; t < track.endSeconds; t += track.intervalSeconds)
    {
        if (clickTimes != nullptr)
            clickTimes->push_back (t);
        const auto start = (size_t) std::lround (t * track.sampleRate);
        for (size_t i = 0; i < (size_t) track.burstSamples && start + i < samples.size(); ++i)
            samples[start + i] = noise (random) * std::exp (-(Sample) i / (Sample) track.decaySamples);
    }
    return samples;
}

/** The click track, the same on every channel. */
inline std::shared_ptr<juce::AudioBuffer<float>> makeClickTrackBuffer (int numChannels, const ClickTrack& track)
{
    const auto samples = makeClickSamples<float> (track);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (numChannels, (int) samples.size());
    for (int c = 0; c < numChannels; ++c)
        std::copy (samples.begin(), samples.end(), buffer->getWritePointer (c));
    return buffer;
}
} // namespace testing_support
