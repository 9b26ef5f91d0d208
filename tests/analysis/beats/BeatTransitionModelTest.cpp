/*
 * Checks the beat tracker's state grid and sparse transition table against numbers that can be
 * worked out by hand. The grid holds one run of states per beat period, one state for each frame
 * of the beat. The transition model built from it lists, for each destination state, the sources
 * that lead there. Each test builds its own objects, and the last two call the helper functions
 * directly with small inputs.
 */
#include "analysis/beats/BeatStateSpace.h"
#include "analysis/beats/BeatTransitionModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace
{
constexpr double kFrameRate = 86.1328125;
constexpr double kProbabilityTolerance = 1e-4;

BeatStateSpace trackerSpace()
{
    // The fastest tempo comes first because it has the shortest period. A count of 0 asks for
    // every whole period in the range instead of a chosen number of them.
    return BeatStateSpace (60.0 * kFrameRate / 215.0, 60.0 * kFrameRate / 55.0, 0);
}
}

TEST (BeatStateSpaceTest, TrackerRangeGivesSeventyOneIntervalsAnd4189States)
{
    const auto space = trackerSpace();
    EXPECT_NEAR (60.0 * kFrameRate / 215.0, 24.037, 1e-3);
    EXPECT_NEAR (60.0 * kFrameRate / 55.0, 93.963, 1e-3);

    // The bounds round to 24 and 94, so there are 94 - 24 + 1 = 71 periods. Each has as many
    // states as frames, and 71 periods averaging 59 frames give 4189.
    ASSERT_EQ (space.periodCount, 71u);
    EXPECT_EQ (space.beatPeriods.front(), 24);
    EXPECT_EQ (space.beatPeriods.back(), 94);
    EXPECT_EQ (space.stateCount, 4189u);
    EXPECT_EQ (space.phaseOfState.size(), 4189u);

    EXPECT_EQ (space.beatStartStates[0], 0);
    EXPECT_EQ (space.beatEndStates[0], 23);
    EXPECT_EQ (space.beatStartStates[1], 24);
    EXPECT_EQ (space.periodOfState[24], 25);
    EXPECT_EQ (space.beatEndStates.back(), 4188);

    for (int k = 0; k < 24; ++k)
    {
        EXPECT_DOUBLE_EQ (space.phaseOfState[(size_t) k], k / 24.0);
        EXPECT_EQ (space.periodOfState[(size_t) k], 24);
    }
    for (double phase : space.phaseOfState)
        ASSERT_LT (phase, 1.0);
}

TEST (BeatStateSpaceTest, WantedCountSpacesPeriodsLogarithmically)
{
    const BeatStateSpace space (24.037, 93.963, 10);
    ASSERT_EQ (space.periodCount, 10u);
    EXPECT_EQ (space.beatPeriods.front(), 24);
    EXPECT_EQ (space.beatPeriods.back(), 94);
    for (size_t i = 1; i < space.beatPeriods.size(); ++i)
    {
        // Strictly rising also means that rounding to whole frames left no period in twice.
        EXPECT_GT (space.beatPeriods[i], space.beatPeriods[i - 1]);
        // log spacing: ratios stay close to (94/24)^(1/9)
        EXPECT_NEAR ((double) space.beatPeriods[i] / space.beatPeriods[i - 1], std::pow (94.0 / 24.0, 1.0 / 9.0), 0.05);
    }
}

TEST (BeatTransitionModelTest, TrackerTableHas6655Entries)
{
    const auto space = trackerSpace();
    const BeatTransitionModel model (space, 100.0);

    ASSERT_EQ (model.rowStarts.size(), 4190u);
    EXPECT_EQ (model.sourceStates.size(), 6655u);
    EXPECT_EQ (model.entryProbabilities.size(), 6655u);
    EXPECT_EQ (model.entryLogProbabilities.size(), 6655u);

    size_t inBeat = 0, tempoChanges = 0;
    std::vector<bool> isFirst (space.stateCount, false);
    for (int s : space.beatStartStates)
        isFirst[(size_t) s] = true;

    for (int s = 0; s < (int) space.stateCount; ++s)
    {
        const int entries = model.rowStarts[(size_t) s + 1] - model.rowStarts[(size_t) s];
        // Inside a beat the only way into a state is from the frame before, with probability 1 and
        // so log 0. Without the 71 first states that makes 4189 - 71 = 4118 rows.
        if (! isFirst[(size_t) s])
        {
            ASSERT_EQ (entries, 1) << "state " << s;
            EXPECT_EQ (model.sourceStates[(size_t) model.rowStarts[(size_t) s]], s - 1);
            EXPECT_EQ (model.entryLogProbabilities[(size_t) model.rowStarts[(size_t) s]], 0.0);
            ++inBeat;
        }
        else
        {
            ASSERT_GE (entries, 1);
            tempoChanges += (size_t) entries;
        }
    }
    EXPECT_EQ (inBeat, 4118u);
    EXPECT_EQ (tempoChanges, 2537u);

    for (size_t e = 0; e < model.entryProbabilities.size(); ++e)
        ASSERT_NEAR (model.entryLogProbabilities[e], std::log (model.entryProbabilities[e]), 1e-12);
}

TEST (BeatTransitionModelTest, PeriodSixtyReachesThirtyNineToEightyOne)
{
    const auto space = trackerSpace();
    const BeatTransitionModel model (space, 100.0);
    const int periodIndex = 60 - 24;
    const int source = space.beatEndStates[(size_t) periodIndex];

    std::map<int, double> reached; // destination period -> probability
    for (size_t i = 0; i < space.beatStartStates.size(); ++i)
    {
        const int dest = space.beatStartStates[i];
        // Rows are grouped by destination, so the ways out of one source are found by searching
        // the rows of all beat starts.
        for (int e = model.rowStarts[(size_t) dest]; e < model.rowStarts[(size_t) dest + 1]; ++e)
            if (model.sourceStates[(size_t) e] == source)
                reached[space.periodOfState[(size_t) dest]] = model.entryProbabilities[(size_t) e];
    }
    ASSERT_FALSE (reached.empty());
    // Weights fall as exp(-100 * |p/60 - 1|). At 21 frames away that is exp(-35), still above
    // 2^-52, about exp(-36.04); at 22 it is exp(-36.7) and drops out. Hence 60 - 21 = 39 and 60 +
    // 21 = 81.
    EXPECT_EQ (reached.begin()->first, 39);
    EXPECT_EQ (reached.rbegin()->first, 81);
    EXPECT_EQ (reached.size(), (size_t) (81 - 39 + 1));

    // Each frame further away multiplies by exp(-100/60) = 0.1889, as in 0.6823 * 0.1889 = 0.1289.
    const double expected[] = { 0.0046, 0.0243, 0.1289, 0.6823, 0.1289, 0.0243, 0.0046 };
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR (reached[57 + k], expected[k], kProbabilityTolerance) << "period " << 57 + k;

    double sum = 0.0;
    for (const auto& [period, p] : reached)
        sum += p;
    EXPECT_NEAR (sum, 1.0, 1e-12);
}

TEST (BeatTransitionModelTest, TempoChangeRowsAreNormalisedAndTinyValuesAreZero)
{
    const std::vector<int> periods { 24, 30, 60, 94 };
    const auto p = tempoChangeProbabilities (periods, periods, 100.0, std::numeric_limits<double>::epsilon(), true);
    for (size_t i = 0; i < periods.size(); ++i)
    {
        double sum = 0.0;
        for (size_t j = 0; j < periods.size(); ++j)
            sum += p (i, j);
        EXPECT_NEAR (sum, 1.0, 1e-12);
    }
    // exp(-100 * |94/24 - 1|) is far below 2^-52.
    EXPECT_EQ (p (0, 3), 0.0);

    // A weight of 0 is a case of its own: exp(0) would make all periods equally likely, but here
    // the tempo has to stay as it is.
    const auto identity = tempoChangeProbabilities (periods, periods, 0.0, 0.0, true);
    EXPECT_EQ (identity (1, 1), 1.0);
    EXPECT_EQ (identity (1, 2), 0.0);
}

TEST (BeatTransitionModelTest, SparseRowsGroupTransitionsByDestination)
{
    // The arguments are destinations, sources and probabilities. Destination 0 comes second and
    // fourth in the input, so row 0 holds sources 2 and 1, in input order and not sorted, and
    // rowStarts goes from 0 to 2.
    const auto sparse = buildSparseTransitions ({ 2, 0, 1, 0 }, { 1, 2, 0, 1 }, { 0.5, 0.25, 1.0, 0.75 });
    EXPECT_EQ (sparse.rowStarts, (std::vector<int> { 0, 2, 3, 4 }));
    EXPECT_EQ (sparse.sourceStates, (std::vector<int> { 2, 1, 0, 1 }));
    EXPECT_EQ (sparse.probabilities, (std::vector<double> { 0.25, 0.75, 1.0, 0.5 }));
}
