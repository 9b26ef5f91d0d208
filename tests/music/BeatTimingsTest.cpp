/*
 * Checks how bar lists answer questions about time: which bar holds a moment, when a beat of a bar
 * falls, and which beat times a list yields. The lists are written by hand through plainList,
 * converted from an exact grid, or loaded through the support Song together with time signatures.
 * Beats without an exact grid are expected at even distances between two bar lines, so the
 * expected numbers can be worked out by hand. The BeatGridFunctions tests cover medians, nearest
 * times and subdivisions, including empty or very short input.
 */
#include "BeatsTestSupport.h"

#include "model/BeatGridFunctions.h"
#include "music/BeatTimings.h"

#include <gtest/gtest.h>

using namespace beats_test;

namespace
{
// Makes each time a downbeat whose bar number equals its index, with no exact grid attached.
BeatTimings plainList (const std::vector<float>& times)
{
    BeatTimings t;
    for (size_t i = 0; i < times.size(); ++i)
        t.entries.push_back ({ times[i], int32_t (i), 1, 0 });
    return t;
}
}

TEST (BeatTimingsTest, FindBarAtOnPlainList)
{
    const auto t = plainList ({ 0.0f, 2.0f, 4.0f });
    struct Case { const char* name; double time; float expected; };
    // A time just before a bar line still belongs to that bar when the gap is tiny: 5 us is
    // accepted and 20 us is not, so the tolerance lies between them.
    const Case cases[] = {
        { "5 us before a bar line counts as on it", 2.0 - 5.0e-6, 2.0f },
        { "between two bar lines gives the earlier", 3.0, 2.0f },
        { "before the first entry gives the first", -1.0, 0.0f },
        { "on the last", 4.0, 4.0f },
        { "after the last", 9.0, 4.0f },
        { "20 us before a bar line is the bar before", 2.0 - 2.0e-5, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (t.findBarAt (c.time)->time, c.expected);
    }
    EXPECT_EQ (BeatTimings().findBarAt (1.0), BeatTimings().entries.end());
}

TEST (BeatTimingsTest, FindBarAtStepsBackToTheDownbeat)
{
    BeatTimings t;
    // The entry at 1.0 is beat 3 of bar 0. The search for 1.5 meets it first and must go back to
    // beat 1 at 0.0.
    t.entries = { { 0.0f, 0, 1, 0 }, { 1.0f, 0, 3, 0 }, { 2.0f, 1, 1, 0 } };
    EXPECT_EQ (t.findBarAt (1.5)->time, 0.0f);
}

TEST (BeatTimingsTest, FromExactGridNeedsDistinctFloatTimes)
{
    auto grid = makeGrid (12, 2);
    auto t = BeatTimings::fromExactGrid (grid);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (barTimes (*t), (std::vector<double> { 0.0, 2.0, 4.0 }));
    EXPECT_EQ (t->entries[2].bar, 2);
    EXPECT_EQ (t->exactGrid, grid);

    // Two boundaries 1e-9 s apart near 1000 s round to the same float.
    auto times = ExactBeatTimes::create ({ 1000.0, 1000.000000001, 1001.0 }, 0, 3);
    // The grid itself is valid because its times differ as doubles. Only the conversion fails:
    // floats near 1000 are about 6e-5 apart, so both boundaries would become one time.
    auto close = ExactBeatGrid::create (times, { 0, 1, 2 }, { { 4, 4, 0 }, { 4, 4, 0 } });
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (BeatTimings::fromExactGrid (close), nullptr);

    // 1.0e39 is above the largest float, about 3.4e38, so the bar line cannot be stored.
    auto huge = ExactBeatGrid::create (ExactBeatTimes::create ({ 0.0, 1.0e39 }, 0, 2), { 0, 1 }, { { 4, 4, 0 } });
    EXPECT_EQ (BeatTimings::fromExactGrid (huge), nullptr);
}

TEST (BeatTimingsTest, BeatTimeOfPlainListWithTimeSignatureModel)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0 }, 3.0);
    const auto& t = song.timings();
    EXPECT_EQ (BeatTimings::getBeatTime (t, &song.timeSigs, 1, 1), 2.0) << "beat 1 is the bar start exactly";
    // Bar 0 lasts 2 s in four beats, so beat 3 is at 2 * 0.5 = 1.0 s. Beats after the first get
    // 0.0001 s added, while beat 1 stays exactly on the bar line. Beat 9 is treated as beat 4,
    // giving 1.5001.
    EXPECT_NEAR (BeatTimings::getBeatTime (t, &song.timeSigs, 0, 3), 1.0001, 1.0e-6);
    EXPECT_NEAR (BeatTimings::getBeatTime (t, &song.timeSigs, 0, 9), 1.5001, 1.0e-6) << "beat clamped to the numerator";
    // No bar line follows the last entry, so there is no length to divide, and its later beats all
    // fall just after its own time.
    const int last = int (t.size()) - 1;
    for (int beat = 2; beat <= 4; ++beat)
        EXPECT_NEAR (BeatTimings::getBeatTime (t, &song.timeSigs, last, beat), t.entries.back().time + 0.0001, 1.0e-5);
    EXPECT_EQ (BeatTimings::getBeatTime (t, nullptr, 1, 3), 2.0) << "no signature model: the bar start";

    BeatTimings misnumbered = t;
    // Index 1 now claims to be bar 7. When index and bar number disagree the answer is -1 instead
    // of a time.
    misnumbered.entries[1].bar = 7;
    EXPECT_EQ (BeatTimings::getBeatTime (misnumbered, &song.timeSigs, 1, 1), -1.0);
}

TEST (BeatTimingsTest, BeatTimeInPickupBarOfGrid)
{
    // Pick-up bar with leading offset 2 and two real beats (0 s and 0.5 s).
    auto times = ExactBeatTimes::create (evenTimes (0.0, 0.5, 12), 0, 12);
    auto grid = ExactBeatGrid::create (times, { 0, 2, 6 }, { { 4, 4, 2 }, { 4, 4, 0 } });
    auto t = BeatTimings::fromExactGrid (grid);
    ASSERT_NE (t, nullptr);
    // The first real beat is number 3, since 3 - 1 - 2 = 0 is its place in the bar. Beats 1 and 2
    // do not exist and fall back to the bar start, and beat 4 is the second real beat at 0.5 s.
    for (int beat = 1; beat <= 3; ++beat)
        EXPECT_NEAR (BeatTimings::getBeatTime (*t, nullptr, 0, beat), 0.0, 1.0e-12);
    EXPECT_NEAR (BeatTimings::getBeatTime (*t, nullptr, 0, 4), 0.5, 1.0e-12);
    // Bar 1 starts at beat index 2, which is 1.0 s. Position 2.5 lies 1.5 beats later: 1.0 + 1.5 *
    // 0.5 = 1.75.
    EXPECT_NEAR (BeatTimings::getBeatPositionTime (*t, nullptr, 1, 2.5), 1.75, 1.0e-12);
}

TEST (BeatTimingsTest, ComputeBeatTimesSwitchesNumeratorAtSignatures)
{
    const auto t = plainList ({ -2.0f, 0.0f, 2.0f, 3.5f });
    std::vector<double> times;
    std::vector<int> segments, numbers;
    BeatTimings::computeBeatTimes (t, { { 0.0, 4, 4, 0, false }, { 2.0, 3, 4, 2, false } }, times, segments, &numbers);
    // Bar 0 (-2..0): no beats above 0 but... its bar line at 0 is not above 0 either.
    // Bar 1 (0..2) in 4/4: 0.5, 1, 1.5, 2. Bar 2 (2..3.5) in 3/4: 2.5, 3, 3.5.
    EXPECT_EQ (times, (std::vector<double> { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5 }));
    // Numbers and times run in parallel. A bar line that closes one bar is beat 1 of the next, so
    // 2.0 and 3.5 carry a 1.
    EXPECT_EQ (numbers, (std::vector<int> { 2, 3, 4, 1, 2, 3, 1 }));
    EXPECT_EQ (segments, (std::vector<int> { 0, 2 }));
}

TEST (BeatGridFunctionsTest, MedianInterval)
{
    // The intervals 1, 2, 3 have the middle value 2. An even count takes the mean of the two
    // middle ones, (1 + 2) / 2 = 1.5, and a single time has no interval and gives 0.
    EXPECT_DOUBLE_EQ (BeatGridFunctions::medianInterval ({ 0, 1, 3, 6 }), 2.0);
    EXPECT_DOUBLE_EQ (BeatGridFunctions::medianInterval ({ 0, 1, 3 }), 1.5);
    EXPECT_DOUBLE_EQ (BeatGridFunctions::medianInterval ({ 1 }), 0.0);
}

TEST (BeatGridFunctionsTest, NearestTimeIndexTiesGoLater)
{
    const std::vector<double> t { 0.0, 1.0, 2.0 };
    EXPECT_EQ (BeatGridFunctions::findNearestTimeIndex (t, 0.5), 1u);
    EXPECT_EQ (BeatGridFunctions::findNearestTimeIndex (t, 0.4), 0u);
    EXPECT_EQ (BeatGridFunctions::findNearestTimeIndex (t, 7.0), 2u);
    // An empty list also gives 0, so a caller must check for emptiness before using the index.
    EXPECT_EQ (BeatGridFunctions::findNearestTimeIndex ({}, 7.0), 0u);
}

TEST (BeatGridFunctionsTest, SubdividedBarTimesSkipNegativeAndClosingTimes)
{
    const auto t = plainList ({ -2.0f, 0.0f, 2.0f, 4.0f });
    std::vector<double> out;
    // The end passed in is the entry at 4.0. It closes the last bar and sets its step to 2 / 4 =
    // 0.5 s, but is not put out itself.
    BeatGridFunctions::appendSubdividedBarTimes (t.entries.begin() + 1, t.entries.end() - 1, 4, out);
    EXPECT_EQ (out, (std::vector<double> { 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5 }));

    // Results are appended, so the old ones have to go first.
    out.clear();
    BeatGridFunctions::appendSubdividedBarTimes (t.entries.begin(), t.entries.begin() + 1, 4, out);
    EXPECT_TRUE (out.empty()) << "a negative bar start and inner times at or below 0 are skipped";
}
