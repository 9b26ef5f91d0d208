/*
 * Checks a beat list and the bar grid laid over it. ExactBeatTimes holds rising times in seconds,
 * and ExactBeatGrid marks bars by indexes into that list, with one more boundary than there are
 * bars. Grids are immutable: an edit returns a new grid, or null when the request cannot be met,
 * and the old one remains usable. The tests go from building and validation through time queries
 * to the edits, and end with random chains of edits that are checked against the rules of
 * create().
 */
#include "music/ExactBeatGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <cmath>
#include <limits>
#include <string>

namespace
{
constexpr double kTolerance = 1.0e-9;

// Each time is computed from its index instead of being added up, so rounding errors do not grow
// along the list.
std::vector<double> evenBeats (double first, double step, size_t count)
{
    std::vector<double> t;
    for (size_t i = 0; i < count; ++i)
        t.push_back (first + step * double (i));
    return t;
}

/** Beats every `step` from `first`; bars of `meter` beats starting at beat `firstBarBeat`. */
std::shared_ptr<const ExactBeatGrid> uniformGrid (size_t beatCount, size_t numBars, uint32_t meter = 4,
                                                  uint32_t firstBarBeat = 0, double first = 0.0, double step = 0.5)
{
    // The whole list is marked as analysed; the range is half open, from 0 up to but not including
    // beatCount.
    auto times = ExactBeatTimes::create (evenBeats (first, step, beatCount), 0, beatCount);
    std::vector<uint32_t> starts;
    std::vector<BarMeter> meters;
    // Runs to numBars inclusive, because the last entry is the closing boundary. That index must
    // exist in the beat list, so beatCount has to be greater than firstBarBeat + numBars * meter,
    // or create() returns null.
    for (size_t b = 0; b <= numBars; ++b)
        starts.push_back (firstBarBeat + uint32_t (b) * meter);
    // The three fields are numerator, denominator and the number of beats missing at the start of
    // the bar.
    meters.assign (numBars, BarMeter { meter, 4, 0 });
    return ExactBeatGrid::create (times, starts, meters);
}
}

TEST (ExactBeatTimesTest, FromBeatTimesExtendsBothEndsBySixteenBeatsAndMore)
{
    auto t = ExactBeatTimes::fromBeatTimes ({ 1.0, 1.5, 2.0 }, 3.0);
    ASSERT_NE (t, nullptr);
    // With beats 0.5 s apart, two more reach back from 1.0 to 0 and two reach from 2.0 to the song
    // end at 3.0. Sixteen are added beyond each of these points, so the total is 18 + 3 + 18 = 39,
    // running from 1.0 - 9.0 to 2.0 + 9.0.
    ASSERT_EQ (t->size(), 39u);
    EXPECT_NEAR (t->times.front(), -8.0, kTolerance);
    EXPECT_NEAR (t->times.back(), 11.0, kTolerance);
    for (size_t i = 1; i < t->size(); ++i)
        EXPECT_NEAR (t->times[i] - t->times[i - 1], 0.5, kTolerance);
    // The original beats lie at indexes 18, 19 and 20; the end index is one past the last.
    EXPECT_EQ (t->firstAnalysedBeat, 18u);
    EXPECT_EQ (t->endAnalysedBeat, 21u);
}

TEST (ExactBeatTimesTest, FromBeatTimesUsesMinimumGapForCloseFirstBeats)
{
    // The first two beats are only 0.005 s apart. Extending backwards with that gap would crowd
    // the front of the list, so the step is raised to 512 / 44100, about 0.0116 s.
    auto t = ExactBeatTimes::fromBeatTimes ({ 1.0, 1.005, 1.5 }, 2.0);
    ASSERT_NE (t, nullptr);
    const auto f = t->firstAnalysedBeat;
    EXPECT_NEAR (t->times[f] - t->times[f - 1], 512.0 / 44100.0, kTolerance);
}

TEST (ExactBeatTimesTest, FromBeatTimesRejectsBadInput)
{
    struct Case { std::string name; std::vector<double> times; double length; };
    // Times must be finite and strictly rising, and at least two are needed to have a step. In the
    // last row, beats 0.5 s apart up to 1.0e15 s would need about 2.0e15 entries.
    const Case cases[] = {
        { "one time", { 1.0 }, 3.0 },
        { "no time", {}, 3.0 },
        { "equal times", { 1.0, 1.0, 2.0 }, 3.0 },
        { "falling times", { 2.0, 1.0 }, 3.0 },
        { "infinite time", { 1.0, std::numeric_limits<double>::infinity() }, 3.0 },
        { "nan time", { 1.0, std::nan ("") }, 3.0 },
        { "too many added beats", { 0.0, 0.5 }, 1.0e15 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ExactBeatTimes::fromBeatTimes (c.times, c.length), nullptr);
    }
}

TEST (ExactBeatTimesTest, NonFiniteSongLengthAddsOnlyTheMargin)
{
    // With no usable length there is no song end to reach, so only the sixteen margin beats follow
    // the last analysed one.
    auto t = ExactBeatTimes::fromBeatTimes ({ 1.0, 1.5, 2.0 }, std::nan (""));
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->size() - t->endAnalysedBeat, 16u);
}

TEST (ExactBeatTimesTest, CreateChecksRangeAndOrder)
{
    EXPECT_NE (ExactBeatTimes::create ({ 0.0, 1.0 }, 0, 2), nullptr);
    // The range may end at the list size but not beyond it, and its start may not lie after its
    // end. An empty list is refused even with the matching range 0 to 0.
    EXPECT_EQ (ExactBeatTimes::create ({ 0.0, 1.0 }, 2, 1), nullptr);
    EXPECT_EQ (ExactBeatTimes::create ({ 0.0, 1.0 }, 0, 3), nullptr);
    EXPECT_EQ (ExactBeatTimes::create ({}, 0, 0), nullptr);
}

TEST (ExactBeatTimesTest, NearestBeatTiesGoToTheLaterBeat)
{
    // findNearestBeat rounds to the closer beat, while findBeatAt takes the last beat at or before
    // the time: at 1.9 it still gives 1. Times outside the list give the first or last beat rather
    // than an error.
    auto t = ExactBeatTimes::create ({ 0.0, 1.0, 2.0 }, 0, 3);
    EXPECT_EQ (t->findNearestBeat (0.5), 1u);
    EXPECT_EQ (t->findNearestBeat (0.49), 0u);
    EXPECT_EQ (t->findNearestBeat (-3.0), 0u);
    EXPECT_EQ (t->findNearestBeat (9.0), 2u);
    EXPECT_EQ (t->findBeatAt (-1.0), 0u);
    EXPECT_EQ (t->findBeatAt (1.0), 1u);
    EXPECT_EQ (t->findBeatAt (1.9), 1u);
}

TEST (ExactBeatGridTest, CreateChecksEveryInvariant)
{
    // Sixteen beats, so 15 is the highest index a boundary may use.
    auto times = ExactBeatTimes::create (evenBeats (0.0, 0.5, 16), 0, 16);
    struct Case { std::string name; std::vector<uint32_t> starts; std::vector<BarMeter> meters; bool ok; };
    // A bar may hold at most numerator minus offset beats. In the second row the offset 1 leaves
    // three places in a 4/4 bar, but the bar spans beats 4 to 8, which is four. Fewer beats than
    // that are allowed, as the last row shows. The row with index 16 uses numerator 8 for its
    // second bar, so that only the index is at fault.
    const Case cases[] = {
        { "two 4/4 bars", { 4, 8, 12 }, { { 4, 4, 0 }, { 4, 4, 0 } }, true },
        { "offset leaves too few beats", { 4, 8, 12 }, { { 4, 4, 1 }, { 4, 4, 0 } }, false },
        { "starts not rising", { 4, 8, 8 }, { { 4, 4, 0 }, { 4, 4, 0 } }, false },
        { "one boundary", { 4 }, {}, false },
        { "meter count mismatch", { 4, 8, 12 }, { { 4, 4, 0 } }, false },
        { "index beyond beats", { 4, 8, 16 }, { { 4, 4, 0 }, { 8, 4, 0 } }, false },
        { "zero numerator", { 4, 8 }, { { 0, 4, 0 } }, false },
        { "zero denominator", { 4, 8 }, { { 4, 0, 0 } }, false },
        { "offset equals numerator", { 4, 5 }, { { 4, 4, 4 } }, false },
        { "short bar is fine", { 4, 6 }, { { 4, 4, 0 } }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ExactBeatGrid::create (times, c.starts, c.meters) != nullptr, c.ok);
    }
    // A grid without a beat list is refused, not dereferenced.
    EXPECT_EQ (ExactBeatGrid::create (nullptr, { 0, 4 }, { { 4, 4, 0 } }), nullptr);
}

TEST (ExactBeatGridTest, BeatPositionTimeInterpolatesAndClamps)
{
    // Bar 1 starts on beat 4 at 10.0 s; beats 0.5 s apart.
    auto grid = uniformGrid (16, 2, 4, 0, 8.0);
    ASSERT_NE (grid, nullptr);
    // Beat 1.5 of the bar lies halfway between 10.5 and 11.0.
    EXPECT_NEAR (grid->getBeatPositionTime (1, 1.5), 10.75, kTolerance);
    EXPECT_NEAR (grid->getBeatPositionTime (1, -1.0), 10.0, kTolerance);
    // Positions outside the bar stop at its ends, so 7.0 gives the next bar line at 12.0 and NaN
    // counts as 0. Bar 2 is the closing boundary and has no beats of its own, yet it is a valid
    // argument.
    EXPECT_NEAR (grid->getBeatPositionTime (1, 7.0), 12.0, kTolerance);
    EXPECT_NEAR (grid->getBeatPositionTime (2, 0.0), 12.0, kTolerance);
    EXPECT_NEAR (grid->getBeatPositionTime (1, std::nan ("")), 10.0, kTolerance);
}

TEST (ExactBeatGridTest, FindBarAtAndNearestBarLine)
{
    auto grid = uniformGrid (16, 3); // boundaries 0, 2, 4, 6
    // A time before the first bar gives bar 0. A time exactly on a bar line belongs to the bar
    // that starts there, so 2.0 gives 1.
    EXPECT_EQ (grid->findBarAt (-1.0), 0u);
    EXPECT_EQ (grid->findBarAt (2.0), 1u);
    EXPECT_EQ (grid->findBarAt (3.9), 1u);
    EXPECT_EQ (grid->findBarAt (6.0), 3u);
    EXPECT_EQ (grid->findBarAt (100.0), 3u) << "after the last boundary: the bar count";
    EXPECT_EQ (grid->findNearestBarLine (3.0), 2u) << "halfway goes to the later bar line";
    EXPECT_EQ (grid->findNearestBarLine (2.9), 1u);
    EXPECT_EQ (grid->findNearestBarLine (50.0), 3u);
}

TEST (ExactBeatGridTest, GridCellOfThreeEightBarWithOneBeatStep)
{
    // One 3/8 bar of three beats 0.5 s apart, then a 4/4 bar.
    auto times = ExactBeatTimes::create (evenBeats (0.0, 0.5, 10), 0, 10);
    auto grid = ExactBeatGrid::create (times, { 0, 3, 7 }, { { 3, 8, 0 }, { 4, 4, 0 } });
    ASSERT_NE (grid, nullptr);

    // The step is given in quarter notes, not in beats. In 3/8 a beat is an eighth, so a step of
    // 1.0 covers two beats, or 1.0 s.
    auto first = grid->findGridCell (0.2, 1.0);
    EXPECT_NEAR (first.start, 0.0, kTolerance);
    EXPECT_NEAR (first.end, 1.0, kTolerance) << "a quarter is two eighth-note beats";
    // The second cell would run from 1.0 to 2.0, but the bar has only three beats and ends at 1.5.
    // nextCellIndex still counts on to 2 instead of starting again at 0.
    auto last = grid->findGridCell (1.2, 1.0);
    EXPECT_NEAR (last.start, 1.0, kTolerance);
    EXPECT_NEAR (last.end, 1.5, kTolerance) << "the last cell ends at the bar end";
    EXPECT_EQ (last.cellIndex, 1);
    EXPECT_EQ (last.nextCellIndex, 2);

    // The closing boundary is at beat 7, or 3.5 s. A time after it gives the bar count as bar and
    // a cell of zero length, so callers must not divide by the cell's length unchecked.
    auto closing = grid->findGridCell (10.0, 1.0);
    EXPECT_EQ (closing.bar, 2);
    EXPECT_NEAR (closing.start, closing.end, kTolerance);
}

TEST (ExactBeatGridTest, GridCellInPickupBarNeverStartsBeforeItsFirstBeat)
{
    auto times = ExactBeatTimes::create (evenBeats (0.0, 0.5, 12), 0, 12);
    // Bar 0 is a 4/4 bar without its first beat. Cells of two quarters counted from the missing
    // beat would begin at -0.5 s, before the bar exists, so the first cell has to be cut at 0.0.
    auto grid = ExactBeatGrid::create (times, { 0, 3, 7 }, { { 4, 4, 1 }, { 4, 4, 0 } });
    ASSERT_NE (grid, nullptr);
    // All these times lie inside the pickup bar, which lasts from 0.0 to 1.5 s.
    for (double t : { 0.0, 0.1, 0.4, 0.6, 1.2 })
    {
        SCOPED_TRACE (t);
        const auto cell = grid->findGridCell (t, 2.0);
        EXPECT_GE (cell.start, 0.0);
        EXPECT_LE (cell.start, t + kTolerance);
        EXPECT_GE (cell.end, t - kTolerance);
    }
}

TEST (ExactBeatGridTest, BarFractionRoundTrips)
{
    auto grid = uniformGrid (16, 3);
    // Bar 1 lasts from 2.0 to 4.0 s. Times outside it are clamped to 0 or 1, and the closing
    // boundary, index 3, has no length and gives 0.
    EXPECT_NEAR (grid->getBarFraction (1, 3.0), 0.5, kTolerance);
    EXPECT_NEAR (grid->getBarFraction (1, 1.0), 0.0, kTolerance);
    EXPECT_NEAR (grid->getBarFraction (1, 9.0), 1.0, kTolerance);
    EXPECT_NEAR (grid->getBarFraction (3, 9.0), 0.0, kTolerance);
    for (double u : { 0.0, 0.125, 0.3, 0.75, 1.0 })
        EXPECT_NEAR (grid->getBarFraction (2, grid->getBarFractionTime (2, u)), u, 1.0e-12);
    // Any fraction of the closing boundary gives the time of that boundary.
    EXPECT_NEAR (grid->getBarFractionTime (3, 0.5), 6.0, kTolerance);
}

TEST (ExactBeatGridTest, DoublingSplitsBarsAndAddsMidpoints)
{
    auto grid = uniformGrid (24, 4, 4, 4); // bars start at beats 4, 8, 12, 16, closing 20
    // Old bar 0 lasts from 2.0 to 4.0 s and new bars last 1.0 s. New bar 0 therefore starts at
    // 3.0, and the four old bars give 1 + 3 * 2 = 7 new ones.
    auto doubled = grid->withDoubledOrHalvedBeats (true);
    ASSERT_NE (doubled, nullptr);
    // Bar 0 becomes one full new bar before old bar 1; every later bar becomes two.
    EXPECT_EQ (doubled->getNumBars(), 2 * grid->getNumBars() - 1);
    EXPECT_NEAR (doubled->getBoundaryTime (1), grid->getBoundaryTime (1), kTolerance);
    for (size_t b = 0; b < doubled->getNumBars(); ++b)
    {
        EXPECT_EQ (doubled->barStarts[b + 1] - doubled->barStarts[b], 4u);
        // The extra parentheses are needed: the macro would otherwise split its arguments at the
        // commas inside the braces.
        EXPECT_EQ (doubled->bars[b], (BarMeter { 4, 4, 0 }));
    }
    const auto& t = doubled->getTimes();
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_NEAR (t[i] - t[i - 1], 0.25, kTolerance);
    // The end must not drift: both grids close at 10.0 s.
    EXPECT_NEAR (doubled->getBoundaryTime (doubled->getNumBars()), grid->getBoundaryTime (grid->getNumBars()), kTolerance);
}

TEST (ExactBeatGridTest, HalvingMergesTwoBarsUsingEverySecondBeat)
{
    auto grid = uniformGrid (32, 6, 4, 4); // bars at beats 4..28
    auto halved = grid->withDoubledOrHalvedBeats (false);
    ASSERT_NE (halved, nullptr);
    // The last bar is left out. Old bars 1 and 2 merge, as do 3 and 4, but old bar 5 has no
    // partner, so the final bar need not be full.
    for (size_t b = 0; b + 1 < halved->getNumBars(); ++b)
        EXPECT_EQ (halved->barStarts[b + 1] - halved->barStarts[b], 4u);
    const auto& t = halved->getTimes();
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_NEAR (t[i] - t[i - 1], 1.0, kTolerance);
    // Old bar 1 (beat 8, 4.0 s) and old bar 3 (beat 16, 8.0 s) start new bars.
    EXPECT_NEAR (halved->getBoundaryTime (1), 4.0, kTolerance);
    EXPECT_NEAR (halved->getBoundaryTime (2), 8.0, kTolerance);
}

TEST (ExactBeatGridTest, DoublingMixedMetersUsesBarZeroMeterEverywhere)
{
    auto times = ExactBeatTimes::create (evenBeats (0.0, 0.5, 24), 0, 24);
    // The 3/4 bar becomes six half-length beats, which do not divide into bars of four. Bars may
    // therefore come out short, but none may exceed the common numerator.
    auto grid = ExactBeatGrid::create (times, { 4, 8, 11, 15 }, { { 4, 4, 0 }, { 3, 4, 0 }, { 4, 4, 0 } });
    auto doubled = grid->withDoubledOrHalvedBeats (true);
    ASSERT_NE (doubled, nullptr);
    for (const auto& m : doubled->bars)
        EXPECT_EQ (m, (BarMeter { 4, 4, 0 }));
    for (size_t b = 0; b < doubled->getNumBars(); ++b)
        EXPECT_LE (doubled->barStarts[b + 1] - doubled->barStarts[b], 4u);
}

TEST (ExactBeatGridTest, RebuildWithSameBarTimesKeepsBeatsAndReplacesDenominators)
{
    auto grid = uniformGrid (20, 3, 4, 2);
    std::vector<double> times;
    for (size_t i = 0; i <= grid->getNumBars(); ++i)
        times.push_back (grid->getBoundaryTime (i));
    // The range is empty and the tempo is 0.0, so no beats are laid anew and only the meters
    // change.
    auto rebuilt = grid->withBarTimes (times, { { 4, 8, 0 }, { 4, 8, 0 }, { 4, 8, 0 } }, 0.0, 0.0, 0.0);
    ASSERT_NE (rebuilt, nullptr);
    // Compared exactly, without tolerance: unchanged bar times must not pass the beats through any
    // rounding.
    EXPECT_EQ (rebuilt->getTimes(), grid->getTimes());
    EXPECT_EQ (rebuilt->barStarts, grid->barStarts);
    for (const auto& m : rebuilt->bars)
        EXPECT_EQ (m.denominator, 8u);
}

TEST (ExactBeatGridTest, RebuildLaysBeatsAtTempoInsideRange)
{
    auto grid = uniformGrid (24, 4); // boundaries 0, 2, 4, 6, 8
    // Bar 1 becomes 2..5 s at 120 BPM: beats at 2, 2.5, 3, 3.5 only (numerator 4).
    auto rebuilt = grid->withBarTimes ({ 0.0, 2.0, 5.0, 6.0, 8.0 }, std::vector<BarMeter> (4, { 4, 4, 0 }), 2.0, 5.0, 120.0);
    ASSERT_NE (rebuilt, nullptr);
    const auto s = rebuilt->barStarts[1];
    const auto e = rebuilt->barStarts[2];
    ASSERT_EQ (e - s, 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NEAR (rebuilt->getTimes()[s + i], 2.0 + 0.5 * i, kTolerance);
    // The bar line stays at the requested 5.0 s, although a fifth beat at that tempo would fall on
    // 4.0 s.
    EXPECT_NEAR (rebuilt->getBoundaryTime (2), 5.0, kTolerance);
}

TEST (ExactBeatGridTest, RebuildRejectsUnorderedBarTimes)
{
    auto grid = uniformGrid (24, 4);
    // Bar times must rise, and there must be one meter fewer than there are times, so two times
    // with no meter are refused as well.
    EXPECT_EQ (grid->withBarTimes ({ 0.0, 3.0, 2.0 }, std::vector<BarMeter> (2, { 4, 4, 0 }), 0, 0, 0), nullptr);
    EXPECT_EQ (grid->withBarTimes ({ 0.0, 3.0 }, {}, 0, 0, 0), nullptr);
}

TEST (ExactBeatGridTest, ShiftOutsideTheBeatListIsRefused)
{
    // Boundaries are at beats 0, 4 and 8 of a list that ends at 15. The shift counts beats: -1
    // would put the first boundary before the list, and 8 would put the last one at index 16.
    auto grid = uniformGrid (16, 2);
    EXPECT_EQ (grid->withBarsShifted (-1), nullptr);
    auto shifted = grid->withBarsShifted (1);
    ASSERT_NE (shifted, nullptr);
    EXPECT_EQ (shifted->barStarts.front(), 1u);
    // Compares the pointers, not the contents.
    EXPECT_EQ (shifted->exactBeatTimes, grid->exactBeatTimes) << "the beat list is shared, not copied";
    EXPECT_EQ (grid->withBarsShifted (8), nullptr);
}

TEST (ExactBeatGridTest, MovingBarZeroMovesEarlierBeatsAndStretchesNextBar)
{
    auto grid = uniformGrid (24, 4, 4, 4); // boundaries at 2, 4, 6, 8, 10
    auto moved = grid->withBarRangeMoved (0, 1, 0.4);
    ASSERT_NE (moved, nullptr);
    EXPECT_NEAR (moved->getTimes()[0], 0.4, kTolerance) << "beats before bar 0 move too";
    EXPECT_NEAR (moved->getBoundaryTime (1), 4.4, kTolerance);
    // Bars 0 and 1 move as a block while bar 2 stays, so the beats of bar 1 are scaled from 2.0 s
    // into 1.6 s. Beat 10 was at 5.0 s, halfway through, and lands at 4.4 + 0.8 = 5.2 s.
    EXPECT_NEAR (moved->getBoundaryTime (2), 6.0, kTolerance) << "bar 2 keeps its place";
    // Bar 1 stretched into 4.4 .. 6.0.
    EXPECT_NEAR (moved->getTimes()[10], 4.4 + (5.0 - 4.0) * (6.0 - 4.4) / 2.0, kTolerance);

    // Bar 1 would move from 4.0 to exactly 6.0 s. Touching the neighbour is already refused,
    // because boundaries must be strictly apart.
    EXPECT_EQ (grid->withBarRangeMoved (1, 1, 2.0), nullptr) << "bar 1 would reach bar 2";
    EXPECT_EQ (grid->withBarRangeMoved (2, 2, -2.0), nullptr) << "bar 2 would reach bar 1";
    EXPECT_EQ (grid->withBarRangeMoved (1, 1, std::nan ("")), nullptr);
}

TEST (ExactBeatGridTest, FitToTimeDropsTrailingBarsButKeepsBoundaryK)
{
    auto grid = uniformGrid (40, 8); // boundaries 0, 2, ..., 16
    // The bar lines after 5.0 s start at 6.0, so three bars remain. The second argument is a
    // boundary index that must survive the cut.
    auto cut = grid->fitToTime (5.0, 1);
    ASSERT_NE (cut, nullptr);
    EXPECT_NEAR (cut->getBoundaryTime (cut->getNumBars()), 6.0, kTolerance) << "one bar line after the end";

    // A length of 1.0 s alone would need only the bar line at 2.0 s, but boundary 5 must exist,
    // which takes six entries.
    auto kept = grid->fitToTime (1.0, 5);
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->barStarts.size(), 6u);
}

TEST (ExactBeatGridTest, FitToTimePastTheEndAppendsBarsAtTheAverageBeat)
{
    auto grid = uniformGrid (12, 2); // boundaries 0, 2, 4; beats end at 5.5
    auto longer = grid->fitToTime (9.0, 1);
    ASSERT_NE (longer, nullptr);
    // The closing boundary must lie after the requested time. Bars of 2.0 s are added at 6.0, 8.0
    // and 10.0, and 10.0 is the first one past 9.0.
    EXPECT_GT (longer->getBoundaryTime (longer->getNumBars()), 9.0);
    EXPECT_NEAR (longer->getBoundaryTime (longer->getNumBars()), 10.0, kTolerance);
    const auto& t = longer->getTimes();
    for (size_t i = 1; i < t.size(); ++i)
        EXPECT_NEAR (t[i] - t[i - 1], 0.5, kTolerance);
}

TEST (ExactBeatGridTest, FitToAbsurdTimeIsRefusedQuickly)
{
    auto grid = uniformGrid (12, 2);
    // At 0.5 s a beat, 1.0e12 s would need about 2.0e12 beats. The time limit catches an
    // implementation that starts building them before it gives up. A steady clock is used because
    // changes to the system time do not affect it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (grid->fitToTime (1.0e12, 1), nullptr);
    EXPECT_EQ (grid->fitToTime (std::numeric_limits<double>::infinity(), 1), nullptr);
    EXPECT_EQ (grid->fitToTime (std::nan (""), 1), nullptr);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
}

// Random chains of edits with fixed seeds: every result either is refused or keeps every invariant
// that create() checks, and queries on it stay inside the beat list (run under ASan/UBSan).
TEST (ExactBeatGridTest, RandomEditChainsKeepTheInvariants)
{
    // The fixed seed makes a failure repeatable on the same build. The engine's sequence is set by
    // the standard but the distribution's is not, so another standard library may walk through
    // different edits.
    std::mt19937 rng (5u);
    std::uniform_real_distribution<double> unit (0.0, 1.0);

    for (int chain = 0; chain < 200; ++chain)
    {
        // Twelve bars from beat 4 close at beat 52, which leaves beats on both sides for shifts to
        // use. The beat length varies from 0.4 to 0.6 s.
        auto grid = uniformGrid (60, 12, 4, 4, -2.0, 0.4 + 0.2 * unit (rng));
        ASSERT_NE (grid, nullptr);
        for (int step = 0; step < 12; ++step)
        {
            const auto bars = grid->getNumBars();
            const double end = grid->getBoundaryTime (bars);
            std::shared_ptr<const ExactBeatGrid> next;
            switch (rng() % 6)
            {
                case 0: next = grid->withDoubledOrHalvedBeats (rng() % 2 == 0); break;
                case 1: next = grid->withBarsShifted (int (rng() % 7) - 3); break;
                case 2:
                {
                    // Both ends may be the closing boundary. As f is at most bars, the divisor
                    // bars + 1 - f is never zero.
                    const auto f = size_t (rng() % (bars + 1));
                    const auto l = f + size_t (rng() % (bars + 1 - f));
                    next = grid->withBarRangeMoved (f, l, (unit (rng) - 0.5) * 3.0);
                    break;
                }
                case 3: next = grid->fitToTime (end * (0.2 + 1.5 * unit (rng)), size_t (rng() % 3)); break;
                case 4:
                {
                    std::vector<double> times;
                    // Steps of one or two drop some bar lines at random, and each kept line moves
                    // by up to 0.15 s either way. Boundary 0 is always taken, so times.front()
                    // below is valid.
                    for (size_t i = 0; i <= bars; i += 1 + rng() % 2)
                        times.push_back (grid->getBoundaryTime (i) + (unit (rng) - 0.5) * 0.3);
                    // The random offsets can swap lines less than 0.3 s apart. Without sorting,
                    // such input would just be refused and the rebuild would be tested less.
                    std::sort (times.begin(), times.end());
                    // One meter fewer than times, with numerators from 2 to 7.
                    std::vector<BarMeter> meters (times.size() > 0 ? times.size() - 1 : 0,
                                                  BarMeter { uint32_t (2 + rng() % 6), 4, 0 });
                    // About half the rebuilds pass tempo 0.0; the others use 60 to 160 BPM on a
                    // range of up to 5 s from the first bar line.
                    next = grid->withBarTimes (times, meters, times.front(), times.front() + unit (rng) * 5.0,
                                               rng() % 2 ? 0.0 : 60.0 + 100.0 * unit (rng));
                    break;
                }
                default: next = grid->fitToTime (end + 20.0 * unit (rng), bars / 2); break;
            }
            // A refusal is a valid outcome. The chain goes on from the last accepted grid.
            if (next == nullptr)
                continue;
            // Passing the parts through create() again applies its full validation to whatever the
            // edit produced.
            ASSERT_NE (ExactBeatGrid::create (next->exactBeatTimes, next->barStarts, next->bars), nullptr);
            // Here end belongs to the grid before the edit, so the times fall before, around and
            // after the new grid.
            for (double t : { -50.0, 0.0, end * unit (rng), end + 50.0 })
            {
                const auto cell = next->findGridCell (t, 0.25 + unit (rng));
                EXPECT_LE (cell.start, cell.end);
                // The results are ignored; the calls are made so that the sanitizers can see any
                // access outside the beat list. findBarAt may return the bar count, which
                // getBarFraction has to accept.
                next->getBarFraction (next->findBarAt (t), t);
                next->findNearestBarLine (t);
            }
            grid = next;
        }
    }
}
