/*
 * Checks the beat estimator from end to end on synthetic click tracks, and its building blocks
 * (flux envelope, maximum filters, argmax, tempo from beats) on small inputs. The end-to-end tests
 * compare the estimated beats with the click times that the generator reports. Others use the
 * progress callback, which receives 30 and then 90 and stops the estimate by returning true, to
 * pin down what the output vector holds after an early stop.
 */
#include "analysis/beats/BeatEstimator.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr int kSampleRate = 11025;
constexpr double kTempoToleranceBpm = 2.0;
constexpr double kBeatToleranceSeconds = 0.05;

/** Decaying noise clicks (fixed seed) at a steady tempo from 0.5 s on. */
std::vector<double> clickTrack (double bpm, double seconds, std::vector<double>& clickTimes)
{
    const testing_support::ClickTrack track { .sampleRate = kSampleRate, .seconds = seconds, .firstSeconds = 0.5,
                                              .intervalSeconds = 60.0 / bpm, .endSeconds = seconds - 0.2,
                                              .amplitude = 0.7, .burstSamples = 200, .decaySamples = 40.0, .seed = 5 };
    return testing_support::makeClickSamples<double> (track, &clickTimes);
}
}

// Tempo and position are checked separately: the median interval can be right while the beats are
// shifted, and beats can lie on clicks while skipping some of them.
TEST (BeatEstimatorTest, ClickTracksGiveTheirTempoAndBeats)
{
    struct Case
    {
        double bpm;
        double expectedBpm; // 180 BPM and faster counts in half time, 90 and slower in double time
    };
    static const Case kCases[] = { { 90.0, 180.0 }, { 100.0, 100.0 }, { 120.0, 120.0 }, { 150.0, 150.0 }, { 200.0, 100.0 } };

    auto nearestDistance = [] (double t, const std::vector<double>& times)
    {
        double nearest = 1e9;
        for (double u : times)
            nearest = std::min (nearest, std::abs (t - u));
        return nearest;
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.bpm);
        std::vector<double> clicks;
        const auto samples = clickTrack (c.bpm, 20.0, clicks);
        std::vector<double> beats;
        ASSERT_TRUE (estimateBeatTimes (BeatEstimateParams (kSampleRate, 256), samples, beats, {}));
        ASSERT_GT (beats.size(), 10u);
        EXPECT_NEAR (tempo_from_beats (beats), c.expectedBpm, kTempoToleranceBpm);

        // The slower of beats and clicks lies on the faster one (beyond the first second).
        const auto& slower = c.expectedBpm > c.bpm ? clicks : beats;
        const auto& faster = c.expectedBpm > c.bpm ? beats : clicks;
        for (double t : slower)
        {
            if (t > 1.0 && t < 19.0)
            {
                EXPECT_LT (nearestDistance (t, faster), kBeatToleranceSeconds) << "at " << t;
            }
        }

        // Times lie on the (frame + 1) * 32 / rate grid.
        for (double b : beats)
        {
            // Solves the grid formula for the frame, which must then be a whole number up to
            // rounding error.
            const double frame = b * kSampleRate / 32.0 - 1.0;
            EXPECT_NEAR (frame, std::round (frame), 1e-6);
        }
    }
}

// The limit is 320 samples, one 256-sample window plus two hops of 32. With 319 the call fails
// before the first progress report and leaves the caller's vector alone, which the 7.0 put in
// beforehand shows.
TEST (BeatEstimatorTest, TooShortInputStopsBeforeAnyWork)
{
    int calls = 0;
    std::vector<double> beats { 7.0 };
    EXPECT_FALSE (estimateBeatTimes (BeatEstimateParams (kSampleRate, 256), std::vector<double> (319, 0.1), beats,
                                     [&] (int) { ++calls; return false; }));
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (beats, (std::vector<double> { 7.0 }));

    // 320 samples run the whole estimate; a flat envelope gives no beats, and no division by zero.
    std::vector<int> reported;
    EXPECT_TRUE (estimateBeatTimes (BeatEstimateParams (kSampleRate, 256), std::vector<double> (320, 0.0), beats,
                                    [&] (int p) { reported.push_back (p); return false; }));
    EXPECT_EQ (reported, (std::vector<int> { 30, 90 }));
    // The old 7.0 is gone: a run that completes replaces the contents even when it finds no beats.
    EXPECT_TRUE (beats.empty());
}

// A stop at 30 comes before the output is written, so the 7.0 survives. A stop at 90 also returns
// false, but the beats are already filled in, so false does not imply an untouched vector.
TEST (BeatEstimatorTest, StoppingAtEachCheckpoint)
{
    std::vector<double> clicks;
    const auto samples = clickTrack (120.0, 8.0, clicks);

    std::vector<double> beats { 7.0 };
    EXPECT_FALSE (estimateBeatTimes (BeatEstimateParams (kSampleRate, 256), samples, beats, [] (int p) { return p == 30; }));
    EXPECT_EQ (beats, (std::vector<double> { 7.0 }));

    EXPECT_FALSE (estimateBeatTimes (BeatEstimateParams (kSampleRate, 256), samples, beats, [] (int p) { return p == 90; }));
    EXPECT_GT (beats.size(), 5u);
}

TEST (BeatEstimatorTest, MaximumFiltersAndArgmax)
{
    const double v[] = { 1, 5, 2, 2, 8, 0, 3 };
    std::vector<double> out;
    max_filter3 (v, 7, out);
    // Inner positions take the largest of themselves and both neighbours, while the two ends are
    // copied: the first stays 1 although its neighbour is 5.
    EXPECT_EQ (out, (std::vector<double> { 1, 5, 5, 8, 8, 8, 3 }));

    max_filter (v, 7, 3, out, true);
    EXPECT_EQ (out, (std::vector<double> { 1, 5, 5, 8, 8, 8, 3 }));
    // With false as the last argument the filter takes the minimum instead.
    max_filter (v, 7, 3, out, false);
    EXPECT_EQ (out, (std::vector<double> { 1, 1, 2, 2, 0, 0, 3 }));
    // At width 5 two positions at each end lack a full window. They take the outermost input
    // value, so the second result is 1, not its own 5, and the sixth is 3, not 0.
    max_filter (v, 7, 5, out, true);
    EXPECT_EQ (out, (std::vector<double> { 1, 1, 8, 8, 8, 3, 3 }));

    const double ties[] = { 2, 9, 9, 1 };
    // The result is the value followed by its index. On a tie the first index wins, and an empty
    // input gives index -1.
    EXPECT_EQ (max_with_index (ties, 4), (std::vector<double> { 9, 1 }));
    EXPECT_EQ (max_with_index (ties, 0), (std::vector<double> { std::numeric_limits<double>::lowest(), -1 }));
}

TEST (BeatEstimatorTest, TempoFromBeatsUsesTheMedianInterval)
{
    // The intervals are 0.5, 0.5, 0.7 and 0.5 s. Their median gives 120 BPM, where the mean of
    // 0.55 s would give about 109. A single beat has no interval and gives 0.
    EXPECT_DOUBLE_EQ (tempo_from_beats ({ 0.0, 0.5, 1.0, 1.7, 2.2 }), 120.0);
    EXPECT_EQ (tempo_from_beats ({ 1.0 }), 0.0);
}

TEST (BeatEstimatorTest, FluxEnvelopeFollowsOnsets)
{
    std::vector<double> clicks;
    const auto samples = clickTrack (120.0, 4.0, clicks);
    std::vector<double> envelope;
    ASSERT_TRUE (compute_flux_envelope (samples.data(), (int) samples.size(), kSampleRate, 256, 32, envelope));
    EXPECT_EQ ((int) envelope.size(), ((int) samples.size() - 256) / 32);
    const auto peak = max_with_index (envelope.data(), (int) envelope.size());
    double nearest = 1e9;
    // The largest envelope value may belong to any of the clicks, so its frame index, turned into
    // seconds by the hop of 32, is compared with the nearest one.
    for (double t : clicks)
        nearest = std::min (nearest, std::abs (t - peak[1] * 32.0 / kSampleRate));
    EXPECT_LT (nearest, kBeatToleranceSeconds);
}
