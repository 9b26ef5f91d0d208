#include "analysis/sections/BeatGraphs.h"
#include "analysis/sections/SongSections_LSD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
Block2d<float> square (int n, std::vector<float> values)
{
    Block2d<float> m (n, n);
    m.data = std::move (values);
    return m;
}

bool allFinite (const Block2d<float>& m)
{
    return std::all_of (m.data.begin(), m.data.end(), [] (float v) { return std::isfinite (v); });
}

// Rows that repeat with the given period: beat i looks like beat i mod period.
Block2d<float> loopedFeatures (int n, int period, int cols)
{
    Block2d<float> m (n, cols);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < cols; ++c)
            m.at (i, c) = (i % period) == c % period ? 1.0f : 0.0f;
    return m;
}
} // namespace

TEST (BeatGraphsTest, NeighbourCountFormulas)
{
    struct Case
    {
        int setting, n, width, expected;
    };
    const Case cases[] = {
        { -1, 20, 1, 10 }, // 2 x ceil (sqrt (19))
        { -1, 3, 1, 2 },   // 2w + 1 = 3 is not below n
        { -2, 16, 1, 9 },  // ceil (2 x 4) + 1
        { -3, 50, 1, 2 },
        { 4, 50, 1, 4 },
        { 40, 10, 1, 9 },  // at most n - 1
        { -1, 2, 1, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (recurrenceNeighbourCount (c.setting, c.n, c.width), c.expected)
            << c.setting << " " << c.n << " " << c.width;
}

TEST (BeatGraphsTest, OnlyMutualNeighboursOutsideTheBandAreLinked)
{
    // Beat 3's nearest neighbour is 0, but 0's nearest is 5: the link 0-3 is one-sided.
    const float x = 1e11f;
    auto d = square (6, {
                            x, 9, 9, 2, 9, 1, //
                            9, x, 9, 9, 1, 9, //
                            9, 9, x, 9, 9, 9, //
                            2, 9, 9, x, 9, 9, //
                            9, 1, 9, 9, x, 9, //
                            1, 9, 9, 9, 9, x, //
                        });
    Block2d<float> r;
    recurrenceFromDistances (d, 1, 1, -1.0f, r);
    ASSERT_TRUE (allFinite (r));
    EXPECT_GT (r.at (0, 5), 0.0f);
    EXPECT_EQ (r.at (0, 5), r.at (5, 0));
    EXPECT_GT (r.at (1, 4), 0.0f);
    EXPECT_EQ (r.at (0, 3), 0.0f);
    EXPECT_EQ (r.at (3, 0), 0.0f);
    for (int i = 0; i < 6; ++i)
        for (int j = std::max (0, i - 1); j <= std::min (5, i + 1); ++j)
            EXPECT_EQ (r.at (i, j), 0.0f) << i << "," << j;
}

TEST (BeatGraphsTest, ZeroDistancesNeverDivideByZero)
{
    // Every beat identical (silence, a steady tone): median neighbour distance 0.
    Block2d<float> zeros (8, 8);
    Block2d<float> r;
    recurrenceFromDistances (zeros, 2, 1, -1.0f, r);
    EXPECT_TRUE (allFinite (r));
    EXPECT_EQ (r.at (0, 3), 1.0f);

    // Half the steps unchanged, half changed: the changed ones still weigh less.
    SongSections_LSD lsd;
    Block2d<float> mfcc (5, 1);
    mfcc.data = { 0, 0, 0, 2, 2 };
    std::vector<float> path;
    lsd.computePathSimilarity (mfcc, path);
    ASSERT_EQ (path.size(), 4u);
    for (float p : path)
        EXPECT_TRUE (std::isfinite (p));
    EXPECT_EQ (path[0], 1.0f);
    EXPECT_LT (path[2], 1.0f);
    EXPECT_GT (path[2], 0.0f);

    Block2d<float> constant (4, 3);
    lsd.computePathSimilarity (constant, path);
    EXPECT_EQ (path, std::vector<float> (3, 1.0f));
}

TEST (BeatGraphsTest, PathSimilarityUsesTheMedianStep)
{
    SongSections_LSD lsd;
    Block2d<float> mfcc (4, 1);
    mfcc.data = { 0, 1, 3, 6 }; // squared steps 1, 4, 9; median 4
    std::vector<float> path;
    lsd.computePathSimilarity (mfcc, path);
    ASSERT_EQ (path.size(), 3u);
    EXPECT_FLOAT_EQ (path[0], std::exp (-0.25f));
    EXPECT_FLOAT_EQ (path[1], std::exp (-1.0f));
    EXPECT_FLOAT_EQ (path[2], std::exp (-2.25f));
}

TEST (BeatGraphsTest, PathSimilarityWithContextFollowsTheSoundNotTheBeat)
{
    // Two sections whose beats alternate by 6 (kick, snare); the second one 3 higher. Beat by
    // beat, the step between the sections is the smallest of all; over 8 beats it is the only
    // change.
    SongSections_LSD lsd;
    Block2d<float> mfcc (32, 1);
    for (int q = 0; q < 32; ++q)
        mfcc.data[(size_t) q] = (q % 2 == 0 ? 0.0f : 6.0f) + (q >= 16 ? 3.0f : 0.0f);
    std::vector<float> beatByBeat, withContext;
    lsd.computePathSimilarity (mfcc, beatByBeat, 1);
    lsd.computePathSimilarity (mfcc, withContext, 8);
    ASSERT_EQ (withContext.size(), 31u);
    EXPECT_EQ (std::max_element (beatByBeat.begin(), beatByBeat.end()) - beatByBeat.begin(), 15);
    for (int i = 7; i <= 23; ++i) // both windows whole
    {
        EXPECT_TRUE (std::isfinite (withContext[(size_t) i])) << i;
        if (i != 15)
        {
            EXPECT_LT (withContext[15], withContext[(size_t) i]) << i;
        }
    }
}

TEST (BeatGraphsTest, PathWeightAndCombinedGraph)
{
    Block2d<float> empty (3, 3);
    EXPECT_FLOAT_EQ (computePathWeight (empty, { 0.5f, 0.5f }), 1.0f);
    EXPECT_FLOAT_EQ (computePathWeight (empty, { 0.0f, 0.0f }), 0.5f); // both empty: no NaN

    SongSections_LSD lsd;
    auto recurrence = square (3, { 0, 0, 1, 0, 0, 0, 1, 0, 0 });
    const std::vector<float> path { 0.5f, 0.25f };
    const float mu = computePathWeight (recurrence, path);
    lsd.combineGraphs (recurrence, path);
    EXPECT_FLOAT_EQ (recurrence.at (0, 2), mu);
    EXPECT_FLOAT_EQ (recurrence.at (0, 1), (1.0f - mu) * 0.5f);
    EXPECT_FLOAT_EQ (recurrence.at (2, 1), (1.0f - mu) * 0.25f);
    EXPECT_EQ (recurrence.at (1, 1), 0.0f);

    lsd.params.pathWeight = 0.25f;
    auto fixed = square (2, { 0, 0, 0, 0 });
    lsd.combineGraphs (fixed, { 1.0f });
    EXPECT_FLOAT_EQ (fixed.at (0, 1), 0.75f);

    auto lopsided = square (2, { 1, 3, 2, 1 });
    keepSmallerOfMirroredCells (lopsided);
    EXPECT_EQ (lopsided.data, (std::vector<float> { 1, 2, 2, 1 }));
}

TEST (BeatGraphsTest, RecurrenceOfALoopLinksBeatsOneBarApart)
{
    SongSections_LSD lsd;
    lsd.params.numNeighbours = 4; // fewer than the 7 copies of each beat
    const auto features = loopedFeatures (32, 4, 4);
    Block2d<float> r;
    int percent = 0;
    std::vector<int> calls;
    const auto progress = [&calls] (int p)
    {
        calls.push_back (p);
        return false;
    };
    ASSERT_TRUE (lsd.buildRecurrenceMatrix (features, r, true, progress, percent, {}));
    EXPECT_EQ (calls, (std::vector<int> { 10, 15 }));
    ASSERT_EQ (r.rows, 32);
    EXPECT_TRUE (allFinite (r));
    EXPECT_GT (r.at (8, 12), 0.0f);
    EXPECT_EQ (r.at (8, 9), 0.0f);
    EXPECT_EQ (r.at (8, 10), 0.0f);

    // A stop request ends the step with false; an empty callback is never called.
    percent = 0;
    EXPECT_FALSE (lsd.buildRecurrenceMatrix (features, r, true, [] (int) { return true; }, percent, {}));
    percent = 0;
    EXPECT_TRUE (lsd.buildRecurrenceMatrix (features, r, true, {}, percent, {}));
    EXPECT_EQ (percent, 0);
}

TEST (BeatGraphsTest, RecurrenceOfSilenceIsFinite)
{
    SongSections_LSD lsd;
    Block2d<float> silence (24, 252); // all-zero rows after the dB step (relative to max)
    Block2d<float> r;
    int percent = 0;
    ASSERT_TRUE (lsd.buildRecurrenceMatrix (silence, r, true, {}, percent, {}));
    EXPECT_TRUE (allFinite (r));
    ASSERT_TRUE (lsd.buildRecurrenceMatrix (silence, r, false, {}, percent, {}));
    EXPECT_TRUE (allFinite (r));
}
