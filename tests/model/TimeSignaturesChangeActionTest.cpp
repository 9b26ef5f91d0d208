/*
 * Checks that changing a time signature lays out the bars again and that undo and redo switch
 * exactly between the two states. Most tests go through performTimeSignatureChange with the song's
 * undo manager, which covers the marker text and the bar times together. Both plain bar lists and
 * lists with an exact grid are used. The last test runs the action directly to see its result when
 * there are too few bars.
 */
#include "BeatsTestSupport.h"

#include "model/TimeSignaturesChangeAction.h"

#include <gtest/gtest.h>

using namespace beats_test;

namespace
{
juce::String markerText (Song& song, int i)
{
    return song.timeSigs.getState().getChild (i).getProperty (IDs::markerText).toString();
}
}

TEST (TimeSignaturesChangeActionTest, ReBarsAPlainListAndUndoes)
{
    Song song;
    // Bars of 2 s in 4/4 mean beats of 0.5 s, so a 3/4 bar must last 1.5 s. The bar at -2.0 lies
    // before the signature's start at 0.
    song.load ({ -2.0, 0.0, 2.0, 4.0, 6.0, 8.0 }, 7.9, { { 0.0, 4, 4, 1, false } });
    const auto before = song.bars();

    song.undo.beginNewTransaction();
    song.timeSigs.performTimeSignatureChange (false, { 0.0, 4, 4, 1, false }, { 0.0, 3, 4, 1, false }, 1, 0.0, 0, &song.undo);
    EXPECT_EQ (song.undo.getUndoDescription(), "Change Time Signature");
    EXPECT_EQ (markerText (song, 0), "3/4");
    const auto bars = song.bars();
    ASSERT_GE (bars.size(), 4u);
    // Starts with the distance from bars[1] to bars[2], which leaves out the lead-in before the
    // signature, and stops before the last entry.
    for (size_t i = 2; i + 1 < bars.size(); ++i)
        EXPECT_NEAR (bars[i] - bars[i - 1], 1.5, kTime) << "three beats of 0.5 s";

    // The lists are compared exactly and over several rounds, so even a small rounding drift in
    // undo or redo would show.
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        song.undo.undo();
        EXPECT_EQ (song.bars(), before);
        EXPECT_EQ (markerText (song, 0), "4/4");
        song.undo.redo();
        EXPECT_EQ (song.bars(), bars);
        EXPECT_EQ (markerText (song, 0), "3/4");
    }
}

TEST (TimeSignaturesChangeActionTest, ExactGridRedoRestoresWithoutRecomputing)
{
    Song song;
    song.loadGrid (makeGrid (40, 9), 17.0);
    // Holds on to the timings object itself. The comparisons in the loop below ask for this very
    // object, not for equal times.
    const auto before = song.beats.getBeatTimings();
    const auto markerObject = song.timeSigs.getState().getChild (0);

    song.undo.beginNewTransaction();
    song.timeSigs.performTimeSignatureChange (false, { 0.0, 4, 4, 0, false }, { 0.0, 3, 4, 0, false }, 1, 0.0, 0, &song.undo);
    const auto after = song.beats.getBeatTimings();
    ASSERT_NE (after->exactGrid, nullptr);
    EXPECT_EQ (after->exactGrid->bars[1].numerator, 3u);
    // The second bar starts after three beats of 0.5 s, at 1.5 s.
    EXPECT_NEAR (song.bars()[1], 1.5, kTime);

    for (int cycle = 0; cycle < 2; ++cycle)
    {
        song.undo.undo();
        EXPECT_EQ (song.beats.getBeatTimings(), before);
        // The marker must remain the same object through undo and redo, so handles held elsewhere
        // stay valid; only its text changes.
        EXPECT_EQ (song.timeSigs.getState().getChild (0), markerObject);
        EXPECT_EQ (markerText (song, 0), "4/4");
        song.undo.redo();
        EXPECT_EQ (song.beats.getBeatTimings(), after) << "the recorded value, not a recomputed one";
        EXPECT_EQ (song.timeSigs.getState().getChild (0), markerObject);
        EXPECT_EQ (markerText (song, 0), "3/4");
    }
}

TEST (TimeSignaturesChangeActionTest, LastSignatureRangeEndsAtTheSongEnd)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0, 8.0, 10.0 }, 9.0, { { 0.0, 4, 4, 0, false }, { 4.0, 4, 4, 2, false } });
    song.undo.beginNewTransaction();
    // Old and new signature are equal, so only the spacing can change. The last bar line is at 10
    // s, but the song ends at 9 s: 5 s over two bars gives 2.5 s each, hence 4, 6.5 and 9.
    // Measured up to 10 s, the middle line would be at 7.
    song.timeSigs.performTimeSignatureChange (false, { 4.0, 4, 4, 2, false }, { 4.0, 4, 4, 2, false }, 3, 0.0, 2, &song.undo);
    const auto bars = song.bars();
    EXPECT_NEAR (bars[2], 4.0, kTime);
    EXPECT_NEAR (bars[3], 6.5, kTime) << "two bars over 4 .. 9 s";
    EXPECT_NEAR (bars[4], 9.0, kTime);
}

TEST (TimeSignaturesChangeActionTest, TooFewBarsFails)
{
    Song song;
    song.load ({ 0.0, 2.0 }, 1.0);
    ASSERT_EQ (song.timings().size(), 2u);
    // Built by hand instead of through the model, so that the return value of perform can be
    // checked. On failure the marker must keep its old text.
    TimeSignaturesChangeAction action (&song.beats, &song.timeSigs, { 0.0, 4, 4, 0, false }, { 0.0, 3, 4, 0, false }, 1, 0, 0);
    EXPECT_FALSE (action.perform());
    EXPECT_EQ (markerText (song, 0), "4/4");
}
