#include "PlaybackTestSignals.h"

#include "audio/OfflinePlaybackRenderer.h"

#include <gtest/gtest.h>

using namespace playback_test;

namespace
{
using Settings = OfflinePlaybackRenderer::Settings;

float rmsOf (const juce::AudioBuffer<float>& b, int from, int to)
{
    return b.getRMSLevel (0, from, to - from);
}
}

TEST (OfflinePlaybackRendererTest, TheOfflineStretcherMatchesTheChainInLengthPitchAndOnsets)
{
    // The same engine and options in offline mode: the same length, onsets within a few ms of
    // where the chain puts them, the exact pitch and the master gain.
    auto bursts = makeBursts ({ 0.5, 1.7, 3.1 }, 4.0);
    auto sine = makeSine (440.0, 4.0);
    constexpr double kOnsetSeconds = 0.005, kLengthSeconds = 0.002;

    struct Case { const char* name; double speed, semitones; float gain; };
    static const Case kCases[] = {
        { "faster, up three", 1.5, 3.0, 1.0f },
        { "slower, down two", 0.75, -2.0, 1.0f },
        { "same speed, up an octave, half the level", 1.0, 12.0, 0.5f },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        Settings chain;
        chain.speed = c.speed;
        chain.semitones = c.semitones;
        chain.masterGain = c.gain;
        Settings offline = chain;
        offline.offlineStretcher = true;

        const auto a = OfflinePlaybackRenderer::render (asSource (bursts), kRate, chain);
        const auto b = OfflinePlaybackRenderer::render (asSource (bursts), kRate, offline);
        EXPECT_NEAR (b.getNumSamples(), a.getNumSamples(), kLengthSeconds * kRate);
        EXPECT_NEAR (b.getNumSamples(), 4.0 * kRate / c.speed, kLengthSeconds * kRate);
        const auto onsetsA = findOnsets (a), onsetsB = findOnsets (b);
        ASSERT_EQ (onsetsB.size(), 3u);
        ASSERT_EQ (onsetsA.size(), onsetsB.size());
        for (size_t i = 0; i < onsetsA.size(); ++i)
            EXPECT_NEAR (onsetsB[i], onsetsA[i], kOnsetSeconds * kRate) << "burst " << i;

        const auto sb = OfflinePlaybackRenderer::render (asSource (sine), kRate, offline);
        const double hz = 440.0 * std::pow (2.0, c.semitones / 12.0);
        EXPECT_NEAR (centsBetween (peakFrequency (sb.getReadPointer (0, 22050), 65536), hz), 0.0, 1.0);
        Settings unity = offline;
        unity.masterGain = 1.0f;
        const auto su = OfflinePlaybackRenderer::render (asSource (sine), kRate, unity);
        const int mid = sb.getNumSamples() / 2;
        EXPECT_NEAR (rmsOf (sb, mid - 8192, mid + 8192), c.gain * rmsOf (su, mid - 8192, mid + 8192), 1.0e-4f);
    }
}
