/*
 * Checks how BeatTempoPrior turns tempo class probabilities into one log weight per candidate beat
 * period. The first two tests pass a single row straight to periodLogWeights, so their priors are
 * built with no frames; the last hands over rows for ten frames and asks weightsAt for the
 * smoothed weight at a frame.
 */
#include "analysis/beats/BeatTempoPrior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kFrameRate = 86.1328125;

/** The period (frames, not necessarily whole) of a tempo. */
double periodOf (double bpm) { return 60.0 * kFrameRate / bpm; }
}

TEST (BeatTempoPriorTest, EachPeriodReadsTheClassesAroundItsTempo)
{
    // Three classes: 40, sqrt(40 * 330) and 330 BPM. Class probabilities 0.5, 0.25, 0.125.
    const double middle = std::sqrt (BeatTempoPrior::kFirstClassBpm * BeatTempoPrior::kLastClassBpm);
    const std::vector<float> row { 0.5f, 0.25f, 0.125f };
    struct Case
    {
        const char* name;
        int period;
        double expected; // log weight at weight 2
    };
    const int atMiddle = (int) std::lround (periodOf (middle));
    const double middleBpm = 60.0 * kFrameRate / atMiddle;
    // Rounding to 45 frames gives about 114.84 BPM against a class at 114.89. The formula holds on
    // either side of the class: the classes are evenly spaced in log tempo and the probabilities
    // halve from one to the next, so the log probability is a straight line.
    const double shareAboveMiddle = std::log (middleBpm / middle) / std::log (BeatTempoPrior::kLastClassBpm / middle);
    const Case cases[] = {
        { "slower than the first class", (int) periodOf (30.0), 2.0 * std::log (0.5) },
        { "faster than the last class", 10, 2.0 * std::log (0.125) },
        { "the middle class, between it and the next",
          atMiddle,
          2.0 * ((1.0 - shareAboveMiddle) * std::log (0.25) + shareAboveMiddle * std::log (0.125)) },
    };
    std::vector<int> periods;
    for (const auto& c : cases)
        periods.push_back (c.period);
    const BeatTempoPrior prior (periods, nullptr, 0, 3, kFrameRate, 2.0);
    ASSERT_EQ (prior.getNumPeriods(), periods.size());
    std::vector<double> weights (periods.size());
    prior.periodLogWeights (row.data(), weights.data());
    for (size_t k = 0; k < periods.size(); ++k)
        EXPECT_NEAR (weights[k], cases[k].expected, 1e-9) << cases[k].name;
}

TEST (BeatTempoPriorTest, ZeroAndBrokenProbabilitiesCountAsTheFloor)
{
    const BeatTempoPrior prior ({ (int) std::lround (periodOf (40.0)) }, nullptr, 0, 2, kFrameRate, 1.0);
    const double floor = std::log ((double) BeatTempoPrior::kFloorProbability);
    for (const float p : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        // The 129-frame period is about 40.06 BPM, slightly off the first class, so both classes
        // hold the same broken value and the blend between them cannot matter.
        const std::vector<float> row { p, p };
        double weight = 0.0;
        prior.periodLogWeights (row.data(), &weight);
        EXPECT_NEAR (weight, floor, 1e-6) << p;
    }
}

TEST (BeatTempoPriorTest, ProbabilitiesAreAveragedOverTheFramesAround)
{
    // At 0.5 frames per second the window reaches 2 frames either side. One period, slower
    // than the first class, so its weight is the log of the first class's average.
    const double frameRate = 0.5;
    std::vector<float> rows;
    // The second class mirrors the first, so reading the wrong column would give 0.2 where 0.8 is
    // expected.
    for (int t = 0; t < 10; ++t)
        rows.insert (rows.end(), { t < 5 ? 0.8f : 0.2f, t < 5 ? 0.2f : 0.8f });
    const std::vector<int> periods { 1 };
    BeatTempoPrior prior (periods, rows.data(), 10, 2, frameRate, 1.0);

    // Frame 3 averages frames 1 to 5: (4 * 0.8 + 0.2) / 5 = 0.68. At the ends only the frames that
    // exist are counted, so frame 0 stays at 0.8 instead of falling to 3 * 0.8 / 5 = 0.48.
    const double expected[] = { 0.8, 0.8, 0.8, 0.68, 0.56, 0.44, 0.32, 0.2, 0.2, 0.2 };
    for (size_t t = 0; t < 10; ++t)
    {
        double weight = 0.0;
        prior.weightsAt (t, &weight);
        EXPECT_NEAR (weight, std::log (expected[t]), 1e-6) << "frame " << t;
    }
    // Asked out of order, the window starts afresh.
    BeatTempoPrior again (periods, rows.data(), 10, 2, frameRate, 1.0);
    double weight = 0.0;
    again.weightsAt (4, &weight);
    EXPECT_NEAR (weight, std::log (0.56), 1e-6);
    // Going back from frame 4 to frame 1 must give the same 0.8 as the forward pass, with nothing
    // left over from the later window.
    again.weightsAt (1, &weight);
    EXPECT_NEAR (weight, std::log (0.8), 1e-6);
}
