/*
 * Checks how chord starts are moved onto beats, both on an exact beat grid and on a plain list of
 * bar lines. A Chords object builds marker trees and the timing entries that refer to them, a Song
 * supplies the beats, and assignBeatPositionsToChords then rewrites both entries and markers. The
 * expected values show two steps: each start goes to its nearest beat, and a chord that this moved
 * next to a downbeat may then go onto the downbeat. Spacing, undo, empty input and the scan for
 * downbeat candidates have tests of their own.
 */
#include "analysis/chords/ChordBeatAlignment.h"

#include "app/Identifiers.h"
#include "model/BeatsTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string_view>

using namespace beats_test;

namespace
{
constexpr double kExact = 1e-12;

/** Chord markers at the given starts, as the lane hands them over. */
struct Chords
{
    juce::ValueTree markers { "Markers" };
    std::vector<ChordTimingEntry> entries;

    // A ValueTree is a handle to shared data, so the entry and the child of markers are the same
    // marker, and a start written through the entry shows up in markerStarts().
    explicit Chords (const std::vector<double>& starts)
    {
        for (double t : starts)
        {
            juce::ValueTree m ("Marker");
            // No undo manager is passed, so building the markers is not undoable and an undo in a
            // test can go back no further than these starts.
            m.setProperty (IDs::startTime, t, nullptr);
            m.setProperty (IDs::endTime, t + 1.0, nullptr);
            m.setProperty (IDs::markerText, "C", nullptr);
            markers.appendChild (m, nullptr);
            // Current and initial time both begin at the marker's start, and -1 stands for a bar
            // and beat not yet assigned.
            entries.push_back ({ m, t, t, -1, -1 });
        }
    }

    // Reads the starts in the tree's own order, unsorted, so a test can see when markers and
    // entries disagree in order.
    std::vector<double> markerStarts() const
    {
        std::vector<double> out;
        for (const auto& m : markers)
            out.push_back (double (m[IDs::startTime]));
        return out;
    }
};

/** Beats every 0.5 s from 0 (120 BPM), bars of four beats. */
std::shared_ptr<const ExactBeatGrid> grid120()
{
    // The 41 beats reach from 0 to 20.0 s. The last one closes the tenth bar and counts as bar 10,
    // beat 0.
    return makeGrid (41, 10);
}

// barBeat holds the expected bar and beat, both counted from 0: 3.0 s is beat 6 of the song, thus
// bar 1, beat 2.
struct SnapCase
{
    std::string_view name;
    std::vector<double> starts;
    double minSpacing;
    std::vector<double> expected;
    std::vector<std::pair<int, int>> barBeat;
};

TEST (ChordBeatAlignmentTest, TidiesChordsOntoTheExactGrid)
{
    // The direction of the first move decides the second. 9.7 goes back to 9.5, the last beat of
    // bar 4, and from there onto the downbeat at 10.0; 10.3 goes forward to 10.5 and then back to
    // 10.0. A chord already at 10.5 was not moved and stays. When 10.1 takes the downbeat itself,
    // the chord at 9.7 keeps 9.5.
    const SnapCase cases[] = {
        { "a chord at 0 stays (the downbeat pass gives it its bar)", { 0.0, 2.0 }, 0.01, { 0.0, 2.0 }, { { 0, 0 }, { 1, 0 } } },
        { "halfway between beats goes to the later beat", { 1.25 }, 0.01, { 1.5 }, { { 0, 3 } } },
        { "closer to the earlier beat", { 1.24 }, 0.01, { 1.0 }, { { 0, 2 } } },
        { "two chords on one beat: half a beat apart", { 3.1, 3.2 }, 0.01, { 3.0, 3.25 }, { { 1, 2 }, { 1, 2 } } },
        { "two chords on one beat: the minimum spacing when larger", { 3.1, 3.2 }, 0.4, { 3.0, 3.4 }, { { 1, 2 }, { 1, 2 } } },
        { "snapped back onto the beat before a downbeat: onto the downbeat", { 9.7 }, 0.01, { 10.0 }, { { 5, 0 } } },
        { "snapped forward onto the second beat: onto the downbeat", { 10.3 }, 0.01, { 10.0 }, { { 5, 0 } } },
        { "on the downbeat already", { 10.0 }, 0.01, { 10.0 }, { { 5, 0 } } },
        { "a chord on the downbeat keeps it from its neighbour", { 9.7, 10.1 }, 0.01, { 9.5, 10.0 }, { { 4, 3 }, { 5, 0 } } },
        { "a forward snap onto the second beat stays when it was not moved", { 10.5 }, 0.01, { 10.5 }, { { 5, 1 } } },
        { "past the last beat: the last beat", { 25.0 }, 0.01, { 20.0 }, { { 10, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a new song, so neither beats nor undo history carry over.
        Song song;
        song.loadGrid (grid120(), 20.0);
        ASSERT_NE (song.timings().exactGrid, nullptr);

        Chords chords (c.starts);
        assignBeatPositionsToChords (chords.entries, c.minSpacing, &song.undo, song.beats);
        ASSERT_EQ (chords.entries.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_NEAR (chords.entries[i].time, c.expected[i], kExact) << i;
            EXPECT_NEAR (chords.markerStarts()[i], c.expected[i], kExact) << i;
            // The initial time must survive the move, as the difference between it and the new
            // time is what tells the direction of the snap.
            EXPECT_NEAR (chords.entries[i].initialTime, c.starts[i], kExact) << i;
            EXPECT_EQ (chords.entries[i].bar, c.barBeat[i].first) << i;
            EXPECT_EQ (chords.entries[i].beat, c.barBeat[i].second) << i;
        }
    }
}

TEST (ChordBeatAlignmentTest, AnUpbeatBarReceivesNoChordFromTheDownbeatPass)
{
    // Beats every 0.5 s from 1.0; bar 0 is a pick-up of three beats (it starts on beat 1).
    auto times = ExactBeatTimes::create (evenTimes (1.0, 0.5, 20), 0, 20);
    // Bars begin at beat indices 0, 3 and 7, with 11 closing the last. The final 1 in the first
    // signature makes bar 0 start on beat 1, so its beats at 1.0, 1.5 and 2.0 s are numbered 1 to
    // 3 and bar 1 starts at 2.5 s.
    auto grid = ExactBeatGrid::create (times, { 0, 3, 7, 11 }, { { 4, 4, 1 }, { 4, 4, 0 }, { 4, 4, 0 } });
    ASSERT_NE (grid, nullptr);
    Song song;
    song.loadGrid (grid, 10.0);

    // Moved forward onto the pick-up bar's first beat, which is its beat 1.
    Chords chords ({ 0.8, 2.6 });
    assignBeatPositionsToChords (chords.entries, 0.01, nullptr, song.beats);
    EXPECT_NEAR (chords.entries[0].time, 1.0, kExact);
    EXPECT_EQ (chords.entries[0].bar, 0);
    EXPECT_EQ (chords.entries[0].beat, 1) << "not made a downbeat";
    EXPECT_NEAR (chords.entries[1].time, 2.5, kExact) << "bar 1's downbeat";
    EXPECT_EQ (chords.entries[1].beat, 0);
}

TEST (ChordBeatAlignmentTest, TidiesChordsOntoAPlainBarList)
{
    Song song;
    song.load (evenTimes (0.0, 2.0, 8), 14.0);
    ASSERT_EQ (song.timings().exactGrid, nullptr);

    Chords chords ({ 0.0, 1.0 / 3.0, 3.1, 3.2, 9.7 });
    assignBeatPositionsToChords (chords.entries, 0.01, nullptr, song.beats);
    // 1/3 s is past the midpoint 0.25 and goes to 0.5. 3.1 and 3.2 both belong to 3.0, so the
    // second is set half a beat later, at 3.25.
    const double expected[] = { 0.0, 0.5, 3.0, 3.25, 10.0 };
    for (size_t i = 0; i < chords.entries.size(); ++i)
    {
        EXPECT_NEAR (chords.entries[i].time, expected[i], 1e-6) << i;
        // On this path times must survive a round trip through float unchanged, which is also why
        // the tolerance above is 1e-6 rather than kExact.
        EXPECT_EQ (chords.entries[i].time, (double) (float) chords.entries[i].time) << "float precision " << i;
        EXPECT_EQ (chords.markerStarts()[i], chords.entries[i].time) << i;
    }
    EXPECT_EQ (chords.entries[4].bar, 5);
    EXPECT_EQ (chords.entries[4].beat, 0);
}

TEST (ChordBeatAlignmentTest, StartsEndStrictlyRisingAndMarkersFollow)
{
    for (const bool exactGrid : { true, false })
    {
        SCOPED_TRACE (exactGrid ? "exact grid" : "bar list");
        Song song;
        if (exactGrid)
            song.loadGrid (grid120(), 20.0);
        else
            song.load (evenTimes (0.0, 2.0, 11), 20.0);

        // Out of order and piled onto one beat.
        Chords chords ({ 5.1, 5.0, 4.9, 4.95, 2.0 });
        assignBeatPositionsToChords (chords.entries, 0.3, nullptr, song.beats);
        const auto starts = chords.markerStarts();
        for (size_t i = 1; i < starts.size(); ++i)
        {
            EXPECT_GT (chords.entries[i].time, chords.entries[i - 1].time) << i;
            EXPECT_GT (starts[i], starts[i - 1]) << i;
        }
    }
}

TEST (ChordBeatAlignmentTest, OneTidyIsOneUndoStep)
{
    Song song;
    song.loadGrid (grid120(), 20.0);
    Chords chords ({ 1.24, 3.1, 9.7 });
    // The moves made from here on share one transaction. 9.7 ends on 10.0 by way of the downbeat
    // step, and a single undo must still bring all three starts back exactly.
    song.undo.beginNewTransaction ("Tidy up timings");
    assignBeatPositionsToChords (chords.entries, 0.01, &song.undo, song.beats);
    EXPECT_EQ (chords.markerStarts(), (std::vector<double> { 1.0, 3.0, 10.0 }));
    song.undo.undo();
    EXPECT_EQ (chords.markerStarts(), (std::vector<double> { 1.24, 3.1, 9.7 }));
}

TEST (ChordBeatAlignmentTest, NothingToSnapToLeavesChordsAlone)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    {
        SCOPED_TRACE ("no bar lines");
        Song song;
        song.load ({}, 10.0);
        Chords chords ({ 1.3, 2.7 });
        assignBeatPositionsToChords (chords.entries, 0.01, nullptr, song.beats);
        EXPECT_EQ (chords.markerStarts(), (std::vector<double> { 1.3, 2.7 }));
        EXPECT_EQ (chords.entries[0].bar, -1);
    }
    {
        SCOPED_TRACE ("no chords");
        Song song;
        song.loadGrid (grid120(), 20.0);
        std::vector<ChordTimingEntry> none;
        assignBeatPositionsToChords (none, 0.01, nullptr, song.beats);
        // Called directly with index 0 of an empty list, which must not be read.
        snapChordsToDownbeats (none, 0, nullptr, song.beats, 0.01);
        EXPECT_TRUE (none.empty());
    }
    {
        SCOPED_TRACE ("a start that is not a number");
        Song song;
        song.loadGrid (grid120(), 20.0);
        Chords chords ({ 1.24, nan, 3.1 });
        assignBeatPositionsToChords (chords.entries, 0.01, nullptr, song.beats);
        EXPECT_NEAR (chords.entries[0].time, 1.0, kExact);
        // The NaN start has no nearest beat and lands the minimum spacing after the chord before
        // it: 1.0 + 0.01.
        EXPECT_NEAR (chords.entries[1].time, 1.01, kExact) << "placed after its neighbour";
        EXPECT_NEAR (chords.entries[2].time, 3.0, kExact);
    }
}

TEST (ChordBeatAlignmentTest, HalfBeatSpacing)
{
    Song grid;
    grid.loadGrid (grid120(), 20.0);
    // The result is the larger of half the local beat and the given minimum: beats of 0.5 s give
    // 0.25, unless the minimum is 0.4.
    EXPECT_NEAR (halfBeatSpacingAt (grid.beats, 3.3, 0.01), 0.25, kExact);
    EXPECT_NEAR (halfBeatSpacingAt (grid.beats, 3.3, 0.4), 0.4, kExact);
    EXPECT_NEAR (halfBeatSpacingAt (grid.beats, -5.0, 0.01), 0.25, kExact) << "before the first beat";
    EXPECT_NEAR (halfBeatSpacingAt (grid.beats, 50.0, 0.01), 0.25, kExact) << "after the last beat";

    Song bars;
    bars.load ({ 0.0, 2.0, 6.0 }, 8.0);
    // 3.0 s lies in the bar from 2.0 to 6.0, whose four beats last 1 s each, so half a beat is
    // 0.5. The shorter first bar must not count.
    EXPECT_NEAR (halfBeatSpacingAt (bars.beats, 3.0, 0.01), 0.5, 1e-6);

    Song empty;
    empty.load ({}, 8.0);
    // Without bars there is no beat length, and the minimum is returned as it is.
    EXPECT_EQ (halfBeatSpacingAt (empty.beats, 3.0, 0.01), 0.01);
}

TEST (ChordBeatAlignmentTest, DownbeatCandidateScan)
{
    std::vector<ChordTimingEntry> entries (5);
    // Entries lie at 8.0 to 10.0 s around the downbeat of bar 4 at 9.0 s: two on the last beat of
    // bar 3, then one each on beats 0, 1 and 2 of bar 4.
    const std::pair<int, int> barBeat[] = { { 3, 3 }, { 3, 3 }, { 4, 0 }, { 4, 1 }, { 4, 2 } };
    for (size_t i = 0; i < entries.size(); ++i)
    {
        entries[i].bar = barBeat[i].first;
        entries[i].beat = barBeat[i].second;
        entries[i].time = 8.0 + 0.5 * (double) i;
    }
    // Scans from index 0 for chords around bar 4, with 3 as the last beat of the bar before and 1
    // as the second beat. It yields an index for each position and the index where the scan ended.
    const auto c = findDownbeatCandidates (entries, 0, 3, 1, 4, 9.0);
    EXPECT_EQ (c.late, 1) << "a later match replaces an earlier one";
    EXPECT_EQ (c.exact, 2);
    EXPECT_EQ (c.early, 3);
    EXPECT_EQ (c.stop, 4u) << "stops at the first entry after the second beat";

    EXPECT_EQ (findDownbeatCandidates (entries, 0, 3, 1, 2, 5.0).stop, 0u) << "a later bar stops at once";
    // A start index equal to the size is allowed and returned unchanged.
    EXPECT_EQ (findDownbeatCandidates (entries, 5, 3, 1, 4, 9.0).stop, 5u);
}
} // namespace
