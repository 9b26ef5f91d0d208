/*
 * Checks snapping, bar navigation and time signature queries of the beats model against
 * hand-worked times. The parameterised tests run twice, on a plain bar list and on an exact grid,
 * and both must give the same answers. SetUp binds the layout before each body runs; the tests at
 * the end build their own Song for odd meters, empty lists and float rounding.
 */
#include "BeatsTestSupport.h"

#include <gtest/gtest.h>

using namespace beats_test;

namespace
{
// Bar times are stored as float, so results need a tolerance. The closest values in the snap
// table, 1.09375 and 13/12, are still about 0.01 apart.
constexpr double kSnap = 1.0e-4;

/** The same 4/4 layout as a plain list and as an exact grid: beats 0.5 s apart, bars 2 s. */
void loadLayout (Song& song, bool exact)
{
    // Both layouts end up with bar lines from 0 to 10 s. The grid's five bars close on beat index
    // 20, at 10 s; the plain list gains one bar because 8.0 is not past the 9 s end.
    if (exact)
        song.loadGrid (makeGrid (24, 5), 9.0);
    else
        song.load ({ 0.0, 2.0, 4.0, 6.0, 8.0 }, 9.0);
}
}

class SnappingTest : public ::testing::TestWithParam<bool>
{
protected:
    Song song;
    void SetUp() override { loadLayout (song, GetParam()); }
};

TEST_P (SnappingTest, EverySnapValueOnPlainAndExactGrids)
{
    // Guards the parameter itself: if the grid were not installed, the second run would repeat the
    // plain list and still pass.
    ASSERT_EQ (song.timings().exactGrid != nullptr, GetParam());
    struct Case { int value; double time; double expected; };
    // Value 4 takes 1.1 to the beat at 1.0, while 1.25, halfway between two beats, goes to the
    // later one. Value 5 pulls 2.2 to the bar line at 2.0 but leaves 1.1, which is 0.9 s from the
    // nearest line. For value 18, 52.8 forty-eighths of a second round to 53.
    const Case cases[] = {
        { 0, 1.1, 1.1 },       { 1, 1.1, 1.0 },       { 2, 1.1, 2.0 },       { 3, 1.1, 1.0 },
        { 4, 1.1, 1.0 },       { 4, 1.25, 1.5 },      { 5, 1.1, 1.1 },       { 5, 2.2, 2.0 },
        { 6, 1.1, 1.0 },       { 7, 1.1, 1.0 },       { 8, 1.1, 1.0 },       { 9, 1.1, 1.125 },
        { 10, 1.1, 1.125 },    { 11, 1.1, 1.09375 },  { 12, 1.1, 1.09375 },  { 13, 1.1, 4.0 / 3.0 },
        { 14, 1.1, 1.0 },      { 15, 1.1, 7.0 / 6.0 },{ 16, 1.1, 13.0 / 12.0 }, { 17, 1.1, 13.0 / 12.0 },
        { 18, 1.1, 53.0 / 48.0 }, { 2, 3.0, 4.0 },    { 4, 7.9, 8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("value " + std::to_string (c.value) + " at " + std::to_string (c.time));
        EXPECT_NEAR (song.beats.snapTime (c.time, SnappingValue (c.value), 0.0), c.expected, kSnap);
    }
}

TEST_P (SnappingTest, SnapToNearBarLineUsesAnEighthOfTheBarOrTheTolerance)
{
    // An eighth of the 2 s bar is 0.25 s, so 2.2 snaps although it lies outside the 0.1 tolerance.
    // 2.5 is 0.5 s away and needs the larger tolerance of 0.6.
    EXPECT_NEAR (song.beats.snapToNearBarLine (2.2, 0.1), 2.0, kSnap);
    EXPECT_NEAR (song.beats.snapToNearBarLine (2.5, 0.1), 2.5, kSnap);
    EXPECT_NEAR (song.beats.snapToNearBarLine (2.5, 0.6), 2.0, kSnap);
    EXPECT_NEAR (song.beats.snapToNearBarLine (3.8, 0.1), 4.0, kSnap);
}

TEST_P (SnappingTest, BarBeatAndTempoAtTime)
{
    int bar = 0, beat = 0;
    float bpm = 0.0f;
    song.beats.getBarBeatAtTime (1.6, bar, beat, bpm);
    EXPECT_EQ (bar, 0);
    EXPECT_EQ (beat, 4);
    EXPECT_NEAR (bpm, 120.0f, 1.0e-3);
    song.beats.getBarBeatAtTime (1.99995, bar, beat, bpm);
    EXPECT_EQ (beat, 4) << "never beat 5";
    song.beats.getBarBeatAtTime (2.5, bar, beat, bpm);
    EXPECT_EQ (bar, 1);
    EXPECT_EQ (beat, 2);
    // Past the last bar line the tempo is 0, so a caller must not divide by it.
    song.beats.getBarBeatAtTime (100.0, bar, beat, bpm);
    EXPECT_EQ (beat, 1);
    EXPECT_EQ (bpm, 0.0f);
}

TEST_P (SnappingTest, BarAndBeatNavigation)
{
    EXPECT_NEAR (song.beats.findNearestBar (3.0)->time, 4.0, kSnap) << "halfway goes to the later bar line";
    EXPECT_NEAR (song.beats.findNearestBar (2.9)->time, 2.0, kSnap);
    EXPECT_NEAR (song.beats.getPreviousBarStart (3.0), 2.0, kSnap);
    // A time on a bar line does not count as its own neighbour; otherwise stepping back from 4.0
    // would stay at 4.0.
    EXPECT_NEAR (song.beats.getPreviousBarStart (4.0), 2.0, kSnap);
    EXPECT_NEAR (song.beats.getNextBarStart (3.0), 4.0, kSnap);
    EXPECT_NEAR (song.beats.getNextBarStart (4.0), 6.0, kSnap);
    EXPECT_NEAR (song.beats.getPreviousBeatTime (3.0), 2.5, kSnap);
    EXPECT_NEAR (song.beats.getNextBeatTime (3.0), 3.5, kSnap);
    EXPECT_NEAR (song.beats.getBeatLengthAt (3.0), 0.5, kSnap);
    EXPECT_NEAR (song.beats.getAverageBeatLengthOfBar (1), 0.5, kSnap);
    EXPECT_EQ (song.beats.getBeatsPerBarAtTime (3.0), 4);
    EXPECT_EQ (song.beats.getSnapCellCount (3.0, SnappingValue::eighthTriplet), 12);
    EXPECT_EQ (song.beats.getSnapCellCount (3.0, SnappingValue::none), 0);
}

TEST_P (SnappingTest, GridIntervals)
{
    EXPECT_NEAR (song.beats.getGridIntervalAt (3.0, SnappingValue::bar), 2.0, kSnap);
    song.beats.setSnapping (SnappingValue::beat, nullptr);
    EXPECT_NEAR (song.beats.getGridIntervalAt (3.0, SnappingValue::beat), 0.5, kSnap);
}

TEST_P (SnappingTest, BarPositionsAndFittingRangesByBars)
{
    const auto p = song.beats.timeToBarPosition (3.0);
    ASSERT_TRUE (p.first);
    EXPECT_NEAR (p.second, 1.5, 1.0e-9);
    // One and a half bars starting half way into bar 2 ends half way into bar 3... clamped to 7.
    EXPECT_NEAR (song.beats.fitRangeByBars ({ 1.0f, 4.0f }, { 5.0f, 9.0f }), 8.0f, kSnap);
    // The source range covers bar positions 0.5 to 2.0, so from 5.0, at position 2.5, the end is
    // position 4.0, or 8 s. Here the target range stops at 7.0 and caps the result.
    EXPECT_NEAR (song.beats.fitRangeByBars ({ 1.0f, 4.0f }, { 5.0f, 7.0f }), 7.0f, kSnap);
}

TEST_P (SnappingTest, SnappingMarkersMovesCollisionsByTheMinimumGap)
{
    juce::ValueTree markers ("Markers");
    for (double t : { 0.0, 1.9, 2.1, 4.9 })
    {
        juce::ValueTree m (IDs::Marker);
        m.setProperty (IDs::startTime, t, nullptr);
        markers.appendChild (m, nullptr);
    }
    // 1.9 and 2.1 both snap to 2.0, so the later marker is pushed to 2.01 and their order is kept.
    // 4.9 goes back to 4.0.
    song.beats.snapMarkersToGrid (markers, SnappingValue::bar, 0.01, &song.undo);
    EXPECT_NEAR (double (markers.getChild (0).getProperty (IDs::startTime)), 0.0, kSnap);
    EXPECT_NEAR (double (markers.getChild (1).getProperty (IDs::startTime)), 2.0, kSnap);
    EXPECT_NEAR (double (markers.getChild (2).getProperty (IDs::startTime)), 2.01, kSnap);
    EXPECT_NEAR (double (markers.getChild (3).getProperty (IDs::startTime)), 4.0, kSnap);
    song.undo.undo();
    EXPECT_NEAR (double (markers.getChild (1).getProperty (IDs::startTime)), 1.9, kSnap);
}

INSTANTIATE_TEST_SUITE_P (PlainAndExact, SnappingTest, ::testing::Values (false, true),
                          [] (const auto& paramInfo) { return paramInfo.param ? "ExactGrid" : "PlainList"; });

TEST (BeatsDataModelSnappingTest, ResolveSnapping)
{
    Song song;
    song.load ({ 0.0, 2.0 }, 1.0);
    EXPECT_EQ (song.beats.resolveSnapping (SnappingValue::songSetting), SnappingValue::halfNote);
    EXPECT_EQ (song.beats.resolveSnapping (SnappingValue::oneBeat), SnappingValue::beat);
    EXPECT_EQ (song.beats.resolveSnapping (SnappingValue::autoSnap), SnappingValue::halfNote);
    // Passed directly, this value resolves to a beat. Read through the song setting it depends on
    // the layout: unchanged on a plain list, a beat on a grid.
    song.beats.setSnapping (SnappingValue::oneBeat, nullptr);
    EXPECT_EQ (song.beats.resolveSnapping (SnappingValue::songSetting), SnappingValue::oneBeat) << "plain list: snaps nothing";
    song.loadGrid (makeGrid (24, 5), 9.0);
    song.beats.setSnapping (SnappingValue::oneBeat, nullptr);
    EXPECT_EQ (song.beats.resolveSnapping (SnappingValue::songSetting), SnappingValue::beat);
}

TEST (BeatsDataModelSnappingTest, HalfNoteInThreeFourIsOneBeatOnAPlainList)
{
    Song song;
    // Beats last 0.5 s here. A step of two beats would send 0.7 to 1.0, so the answer 0.5 shows a
    // step of one beat.
    song.load ({ 0.0, 1.5, 3.0, 4.5 }, 4.0, { { 0.0, 3, 4, 0, false } });
    EXPECT_NEAR (song.beats.snapTime (0.7, SnappingValue::halfNote, 0.0), 0.5, kSnap);
}

TEST (BeatsDataModelSnappingTest, BeatInSixEightGridSpansTwoEighths)
{
    Song song;
    // Each eighth lasts 0.25 s and the snap step is 0.5 s, so 0.3 goes up to 0.5 instead of back
    // to 0.25. Two eighths make a quarter note, hence 120 bpm.
    song.loadGrid (makeGrid (30, 4, 6, 0, 0.0, 0.25, 8), 5.0);
    EXPECT_NEAR (song.beats.snapTime (0.3, SnappingValue::beat, 0.0), 0.5, kSnap);
    EXPECT_NEAR (song.beats.snapTime (0.2, SnappingValue::beat, 0.0), 0.0, kSnap);
    EXPECT_NEAR (song.beats.getAverageBpm(), 120.0f, 1.0e-3);
}

TEST (BeatsDataModelSnappingTest, EmptyAndTinyListsGiveNeutralAnswers)
{
    Song song;
    song.load ({}, 10.0, {});
    int bar = -1, beat = -1;
    float bpm = -1.0f;
    song.beats.getBarBeatAtTime (3.0, bar, beat, bpm);
    EXPECT_EQ (beat, 1);
    EXPECT_EQ (bpm, 0.0f);
    EXPECT_NEAR (song.beats.snapTime (3.3, SnappingValue::beat, 0.0), 3.3, kSnap);
    EXPECT_NEAR (song.beats.snapTime (3.3, SnappingValue::bar, 0.0), 3.3, kSnap);
    EXPECT_EQ (song.beats.getNextBarStart (3.0), 0.0);
    EXPECT_EQ (song.beats.getPreviousBeatTime (3.0), 0.0);
    EXPECT_EQ (song.beats.getTimeSignatureAtTime (3.0), (TimeSignatureInfo { 0.0, 4, 4, 0, false }));

    // A single bar line gives no bar length to divide, so the interval falls back to 0.05 s.
    song.load ({ 1.0 }, 10.0);
    EXPECT_NEAR (song.beats.getGridIntervalAt (3.0, SnappingValue::beat), 0.05, 1.0e-6);
}

TEST (BeatsDataModelSnappingTest, TimeSignatureQueriesAndCrossings)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 5.5, 7.0 }, 7.5, { { 0.0, 4, 4, 0, false }, { 4.0, 3, 4, 2, false } });
    EXPECT_EQ (song.beats.getTimeSignatureAtTime (4.5).numerator, 3);
    EXPECT_EQ (song.beats.getTimeSignatureAtTime (1.0).numerator, 4);
    EXPECT_FALSE (song.beats.rangeCrossesTimeSignature ({ 0.5, 3.0 }));
    EXPECT_TRUE (song.beats.rangeCrossesTimeSignature ({ 0.5, 5.0 }));
    EXPECT_FALSE (song.beats.rangeCrossesTimeSignature ({ 0.0, 4.0 })) << "ending on the change is not crossing";

    int bar = 0, beat = 0;
    float bpm = 0.0f;
    song.beats.getBarBeatAtTime (5.0, bar, beat, bpm);
    EXPECT_EQ (beat, 3);
    EXPECT_NEAR (bpm, 120.0f, 1.0e-3);
}

TEST (BeatsDataModelSnappingTest, ToExactBarTimeRecoversTheGridTime)
{
    Song song;
    auto grid = makeGrid (24, 5, 4, 0, 0.1, 0.5000001);
    song.loadGrid (grid, 9.0);
    const double exact = song.timings().exactGrid->getBoundaryTime (2);
    const float rounded = song.timings().entries[2].time;
    EXPECT_EQ (song.beats.toExactBarTime (rounded), exact);
    EXPECT_EQ (song.beats.toExactBarTime (3.3), 3.3);
}
