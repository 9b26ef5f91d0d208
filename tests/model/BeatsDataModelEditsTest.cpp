/*
 * Exercises edits of bar lines and time signatures in the beats model on two kinds of song: a
 * plain list of bar times and an exact grid. A test loads a Song, edits it through its beats or
 * timeSigs member, then compares the resulting bar lines and markers. Edits take an undo manager
 * or null. checkUndoRedo runs an edit with history and finishes with an undo, so a test can repeat
 * the same edit with null and inspect the result. The parameterised tables at the end pin complete
 * bar-line layouts.
 */
#include "BeatsTestSupport.h"

#include "model/RepositionSelectedBeatsAction.h"
#include "support/ScriptedDialogs.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <functional>

using namespace beats_test;

namespace
{
// Four decimals keep the text short; it is used only in failure messages, so the rounding never
// affects a comparison.
std::string listOf (const std::vector<double>& times)
{
    std::string out;
    for (double t : times)
        out += (out.empty() ? "" : " ") + juce::String (t, 4).toStdString();
    return out;
}

// The size check comes first because the loop indexes both lists. A failed ASSERT returns from
// this helper only, so the calling test carries on after it.
void expectTimes (const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ (actual.size(), expected.size()) << "bar lines: " << listOf (actual);
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], kTime) << "bar " << i;
}

// Compares within kTime rather than exactly, since edited bar times may have passed through float
// arithmetic.
bool contains (const std::vector<double>& times, double t)
{
    for (double v : times)
        if (std::abs (v - t) < kTime)
            return true;
    return false;
}

// Takes a text snapshot of every marker. A ValueTree is a handle to shared data, so keeping the
// trees themselves would show later edits in the "before" state too.
std::vector<juce::var> markerState (const TimeSignatureDataModel& model)
{
    std::vector<juce::var> out;
    for (const auto& m : model.getState())
        out.push_back (juce::var (m.toXmlString()));
    return out;
}

/** Runs an edit as one transaction and checks its name, then five undo/redo cycles. */
void checkUndoRedo (Song& song, const std::function<void()>& edit, const juce::String& name)
{
    const auto barsBefore = song.bars();
    const auto marksBefore = markerState (song.timeSigs);
    // JUCE gathers actions into the current transaction until a new one begins. Starting one here
    // keeps earlier steps out, so a single undo() must revert the whole edit, both bars and
    // markers.
    song.undo.beginNewTransaction();
    edit();
    EXPECT_EQ (song.undo.getUndoDescription(), name);
    const auto barsAfter = song.bars();
    const auto marksAfter = markerState (song.timeSigs);
    // Without this check an edit that does nothing would pass the loop below, as before and after
    // would be equal.
    EXPECT_TRUE (barsAfter != barsBefore || marksAfter != marksBefore) << "the edit changed nothing";

    // Repeated cycles catch a step that restores correctly once but drifts or saves the wrong
    // state on redo. The comparisons are exact, without kTime, so undo has to bring back the saved
    // values and not recompute them.
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        ASSERT_TRUE (song.undo.undo());
        EXPECT_EQ (song.bars(), barsBefore);
        EXPECT_EQ (markerState (song.timeSigs), marksBefore);
        ASSERT_TRUE (song.undo.redo());
        EXPECT_EQ (song.bars(), barsAfter);
        EXPECT_EQ (markerState (song.timeSigs), marksAfter);
    }
    // The loop ends on a redo, so this last undo returns the song to its state before the edit.
    // Callers rely on that to run several edits from the same start.
    EXPECT_TRUE (song.undo.undo());
}

/** A 4/4 grid with bars every 2 s from 0 to 18 s (beats 0.5 s) in a 17 s song. */
void loadGridSong (Song& song)
{
    // Bars of 2 s from 0 to 18 s make nine bars with ten boundaries. The last bar, 16 to 18 s,
    // spans the song's end at 17 s.
    song.loadGrid (makeGrid (40, 9), 17.0);
}
}

//==============================================================================
TEST (BeatsDataModelEditsTest, InsertBarOnAPlainList)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0 }, 3.9);
    // The result is the index of the new bar line: 3.0 falls between 2.0 (index 1) and 4.0, so it
    // becomes index 2 and the old bar 2 moves up to 3.
    EXPECT_EQ (song.beats.insertBar (3.0f, nullptr, true), 2);
    expectTimes (song.bars(), { 0.0, 2.0, 3.0, 4.0 });
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (song.timings().entries[size_t (i)].bar, i);

    EXPECT_EQ (song.beats.insertBar (-1.0f, nullptr, true), -1) << "before the first bar line";
    EXPECT_EQ (song.beats.insertBar (2.0f, nullptr, true), 1) << "on an existing bar line nothing is added";
    EXPECT_EQ (song.timings().size(), 4u);
}

TEST (BeatsDataModelEditsTest, PlainEditsAreNamedUndoSteps)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 5.9);
    // Each check ends undone, so all three edits start from the four loaded bar lines.
    checkUndoRedo (song, [&] { song.beats.insertBar (3.0f, &song.undo, true); }, "Change beat timings");
    checkUndoRedo (song, [&] { song.beats.removeBar (2, &song.undo, true); }, "Change beat timings");
    BeatsDataModel::BarSelection selection { 1, 1 };
    checkUndoRedo (song, [&] { song.beats.repositionSelectedBars (selection, 1.5, false, &song.undo, true); },
                   "Change bar timings");
}

TEST (BeatsDataModelEditsTest, RepositionKeepsBarsApartOnAPlainList)
{
    struct Case { std::string name; int first; int last; double to; std::vector<double> expected; };
    // Bars keep 0.1 s from their neighbours. Bar 1 sits between 0.0 and 4.0, so it can move from
    // 0.1 to 3.9. Bar 0 has no earlier neighbour and may go back by its own length of 2 s. Bars 1
    // and 2 move as a block: at 5.5 the second would land on 7.5, past the bar line at 6.0, so it
    // stops at 5.9 and the first at 3.9, still 2 s apart.
    const Case cases[] = {
        { "bar 1 down to 0.05 stops at 0.1", 1, 1, 0.05, { 0.0, 0.1, 4.0, 6.0, 8.0 } },
        { "bar 1 up to 3.95 stops at 3.9", 1, 1, 3.95, { 0.0, 3.9, 4.0 - 0.0, 6.0, 8.0 } },
        { "bar 0 to -5 stops at minus its length", 0, 0, -5.0, { -2.0, 2.0, 4.0, 6.0, 8.0 } },
        { "two bars stop before the next bar line", 1, 2, 5.5, { 0.0, 3.9, 5.9, 6.0, 8.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Song song;
        song.load ({ 0.0, 2.0, 4.0, 6.0, 8.0 }, 7.9);
        BeatsDataModel::BarSelection selection { c.first, c.last };
        song.beats.repositionSelectedBars (selection, c.to, false, nullptr, true);
        expectTimes (song.bars(), c.expected);
        const auto bars = song.bars();
        for (size_t i = 1; i < bars.size(); ++i)
            EXPECT_LT (bars[i - 1], bars[i]) << "the list stays sorted";
    }
}

TEST (BeatsDataModelEditsTest, RepositionUndoWithNothingSavedFails)
{
    Song song;
    song.load ({}, 3.0, {});
    // The action is never performed, so it holds no earlier state and undo() has to report failure
    // instead of restoring something empty.
    RepositionSelectedBeatsAction action (&song.beats, &song.timeSigs, { 0, 0 }, 1.0f);
    EXPECT_FALSE (action.undo());
}

TEST (BeatsDataModelEditsTest, ShiftBeatsOnAPlainList)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 5.0);
    EXPECT_TRUE (song.beats.canShiftBeats (1));
    checkUndoRedo (song, [&] { song.beats.shiftBeats (1, &song.undo); }, "Change beat timings");
    // One beat is a quarter of a 2 s bar, 0.5 s, so the bar lines at 2.0 and 4.0 move to 2.5 and
    // 4.5.
    song.beats.shiftBeats (1, nullptr);
    EXPECT_NEAR (song.bars()[1], 2.5, kTime);
    EXPECT_NEAR (song.bars()[2], 4.5, kTime);

    song.load ({ -2.0, 0.0, 2.0, 4.0 }, 3.0);
    EXPECT_FALSE (song.beats.canShiftBeats (-1)) << "bar 0 already starts at minus its own length";
}

//==============================================================================
TEST (BeatsDataModelEditsTest, InsertingOnAGridBoundaryAddsNoUndoStep)
{
    Song song;
    loadGridSong (song);
    // A transaction that receives no action leaves nothing to undo, which is how canUndo() below
    // shows that the insert at the boundary was a no-op. The returned 2 is the index of the
    // existing bar line at 4 s.
    song.undo.beginNewTransaction();
    EXPECT_EQ (song.beats.insertBar (4.0f, &song.undo, true), 2);
    EXPECT_FALSE (song.undo.canUndo());
    EXPECT_EQ (song.beats.insertBar (-3.0f, &song.undo, true), -1);

    checkUndoRedo (song, [&] { EXPECT_EQ (song.beats.insertBar (5.0f, &song.undo, true), 3); }, "Change bar timings");
    // The checked edit was undone above, so it is applied again without history. The grid must
    // still be there afterwards: inserting a bar line must not turn the song into a plain list.
    song.beats.insertBar (5.0f, nullptr, true);
    EXPECT_TRUE (contains (song.bars(), 5.0));
    EXPECT_NE (song.timings().exactGrid, nullptr);
}

TEST (BeatsDataModelEditsTest, RemoveBarOnTheGridSkipsBarZeroAndSignatureBars)
{
    Song song;
    loadGridSong (song);
    const auto count = song.timings().size();
    song.beats.removeBar (0, &song.undo, true);
    EXPECT_EQ (song.timings().size(), count);
    checkUndoRedo (song, [&] { song.beats.removeBar (3, &song.undo, true); }, "Change bar timings");
    // Bar 3 starts at 6.0 s on the 2 s grid, so that is the bar line that has to vanish.
    song.beats.removeBar (3, nullptr, true);
    EXPECT_FALSE (contains (song.bars(), 6.0));
}

TEST (BeatsDataModelEditsTest, RepositionOnTheGridMovesBeatsAndFitsTheSong)
{
    Song song;
    loadGridSong (song);
    BeatsDataModel::BarSelection selection { 2, 2 };
    // On a grid, repositioning is recorded as a beat edit, while the same call on a plain list is
    // named "Change bar timings".
    checkUndoRedo (song, [&] { song.beats.repositionSelectedBars (selection, 4.5, false, &song.undo, true); },
                   "Change beat timings");
    // Bar 2 starts at 4.0 and the next bar line is at 6.0, so a target of 9.0 is cut back to 5.9.
    song.beats.repositionSelectedBars (selection, 9.0, false, nullptr, true);
    EXPECT_NEAR (song.bars()[2], 5.9, kTime) << "kept 0.1 s before the next bar line";
}

TEST (BeatsDataModelEditsTest, ShiftBeatsOnTheGrid)
{
    Song song;
    song.loadGrid (makeGrid (44, 9, 4, 2), 17.0);
    // This grid has room to shift one beat earlier but not three, so the two calls probe both
    // sides of the limit.
    EXPECT_TRUE (song.beats.canShiftBeats (-1));
    EXPECT_FALSE (song.beats.canShiftBeats (-3));
    checkUndoRedo (song, [&] { song.beats.shiftBeats (-1, &song.undo); }, "Change beat timings");
}

TEST (BeatsDataModelEditsTest, BarDragPreviewsTempoAndCommitsOneStep)
{
    Song song;
    loadGridSong (song);
    const auto before = song.bars();
    song.beats.beginBarDrag();
    ASSERT_TRUE (song.beats.isBarDragOpen());

    // The preview shows the tempo of the bar that ends at the dragged line. Bar 2 starts at 4.0,
    // so a line at 4.05 leaves 0.05 s for four beats, 4800 BPM, which is held to 250. At 5.0 the
    // bar lasts 1 s: 4 beats * 60 / 1 = 240 BPM, inside the limits.
    song.beats.dragBar (3, 4.05);
    EXPECT_FLOAT_EQ (song.beats.getDragPreviewBpm(), 250.0f) << "bar 2 very short";
    song.beats.dragBar (3, 40.0);
    EXPECT_FLOAT_EQ (song.beats.getDragPreviewBpm(), 30.0f) << "bar 2 very long";
    song.beats.dragBar (3, 5.0);
    EXPECT_FLOAT_EQ (song.beats.getDragPreviewBpm(), 240.0f);
    // The previews really change the bar lines while the drag is open; only the history stays
    // untouched until the commit.
    EXPECT_NE (song.bars(), before);
    EXPECT_FALSE (song.undo.canUndo()) << "previews leave no undo step";

    song.undo.beginNewTransaction();
    // All three drags collapse into one step that runs from the state before the drag to the last
    // preview, so undo never stops at an intermediate position.
    song.beats.commitBarDrag (&song.undo);
    EXPECT_FALSE (song.beats.isBarDragOpen());
    EXPECT_EQ (song.undo.getUndoDescription(), "Change bar timings");
    const auto after = song.bars();
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        song.undo.undo();
        EXPECT_EQ (song.bars(), before);
        song.undo.redo();
        EXPECT_EQ (song.bars(), after);
    }
}

TEST (BeatsDataModelEditsTest, BarDragThatEndsWhereItStartedCommitsNothing)
{
    Song song;
    loadGridSong (song);
    const auto before = song.beats.getBeatTimings();
    song.beats.beginBarDrag();
    // Bar 3 already starts at 6.0 s, so this drag ends where it began and the commit must not
    // record an empty step.
    song.beats.dragBar (3, 6.0);
    song.undo.beginNewTransaction();
    song.beats.commitBarDrag (&song.undo);
    EXPECT_FALSE (song.undo.canUndo());
    EXPECT_EQ (song.beats.getBeatTimings(), before);

    song.beats.beginBarDrag();
    song.beats.dragBar (3, 5.0);
    // Cancelling has to put back the state from before the drag, because the preview at 5.0 had
    // already been applied.
    song.beats.cancelBarDrag();
    EXPECT_EQ (song.beats.getBeatTimings(), before);

    // Plain lists have no bar drag.
    song.load ({ 0.0, 2.0, 4.0 }, 3.0);
    song.beats.beginBarDrag();
    EXPECT_FALSE (song.beats.isBarDragOpen());
}

//==============================================================================
class GridSignaturesTest : public ::testing::Test
{
protected:
    // Marker 0 is the signature at the song's start, marker 1 the 3/4 added at 6 s. The added one
    // is set up without an undo manager and the history is cleared, so tests see only steps they
    // make themselves.
    Song song;
    void SetUp() override
    {
        loadGridSong (song);
        song.timeSigs.addTimeSignature ({ 6.0, 3, 4, 3, false }, nullptr, true);
        song.undo.clearUndoHistory();
    }
    // Looks the marker up by its current position in the list, so the result can differ after an
    // edit that adds, removes or reorders markers. The returned tree refers to the live node, not
    // to a copy.
    juce::ValueTree marker (int i) { return song.timeSigs.getState().getChild (i); }
};

TEST_F (GridSignaturesTest, AddedSignatureGivesItsBarsTheNewMeter)
{
    ASSERT_EQ (song.timeSigs.getNumTimeSignatures(), 2);
    const auto& g = *song.timings().exactGrid;
    // The bar starting at 6.0 s takes the new meter, and the one before it keeps 4/4, so the
    // signature acts from its own bar line onwards.
    const auto bar = g.findBarAt (6.0);
    EXPECT_EQ (g.bars[bar].numerator, 3u);
    EXPECT_EQ (g.bars[bar - 1].numerator, 4u);
    EXPECT_EQ (song.beats.getTimeSignatureAtTime (7.0).numerator, 3);
}

TEST_F (GridSignaturesTest, MovingNearABarLineSnapsOntoIt)
{
    const auto barCount = song.timings().size();
    checkUndoRedo (song, [&] { EXPECT_TRUE (song.beats.moveTimeSignature (marker (1), 10.05, false, &song.undo)); },
                   "Move Time Signature");
    // 10.05 is 0.05 s from the bar line at 10.0, close enough to snap. The marker uses the
    // existing line, so addedBar stays false and the number of bars does not change.
    EXPECT_TRUE (song.beats.moveTimeSignature (marker (1), 10.05, false, nullptr));
    EXPECT_NEAR (double (marker (1).getProperty (IDs::startTime)), 10.0, kTime);
    EXPECT_FALSE (bool (marker (1).getProperty (IDs::addedBar)));
    EXPECT_EQ (song.timings().size(), barCount);
}

TEST_F (GridSignaturesTest, MovingAwayFromBarLinesAddsOneAndDeletingRemovesIt)
{
    // No bar line is near 11.3, so the move creates one there and sets addedBar on the marker. The
    // flag records that the line belongs to the signature and goes when the signature is deleted.
    EXPECT_TRUE (song.beats.moveTimeSignature (marker (1), 11.3, false, nullptr));
    EXPECT_NEAR (double (marker (1).getProperty (IDs::startTime)), 11.3, kTime);
    EXPECT_TRUE (bool (marker (1).getProperty (IDs::addedBar)));
    EXPECT_TRUE (contains (song.bars(), 11.3));

    checkUndoRedo (song, [&] { EXPECT_TRUE (song.beats.deleteTimeSignature (marker (1), &song.undo)); },
                   "Delete Time Signature");
    EXPECT_TRUE (song.beats.deleteTimeSignature (marker (1), nullptr));
    EXPECT_FALSE (contains (song.bars(), 11.3)) << "the added bar line goes with it";
    EXPECT_EQ (song.timeSigs.getNumTimeSignatures(), 1);
}

TEST_F (GridSignaturesTest, DeletingASignatureOnAnOriginalBarLineKeepsIt)
{
    // This marker was placed on a grid bar line with addedBar false, so deleting it leaves the
    // line at 6.0 in place.
    EXPECT_TRUE (song.beats.deleteTimeSignature (marker (1), nullptr));
    EXPECT_TRUE (contains (song.bars(), 6.0));
}

TEST_F (GridSignaturesTest, RefusedMoves)
{
    // Refused calls return false and must leave both the bar lines and the number of markers as
    // they were. The target 0.05 would snap to the bar line at 0, which the first signature
    // already holds.
    const auto before = song.bars();
    EXPECT_FALSE (song.beats.moveTimeSignature (marker (1), 0.05, false, nullptr)) << "onto the first signature's bar";
    EXPECT_FALSE (song.beats.moveTimeSignature (marker (0), 4.0, false, nullptr)) << "the first signature";
    EXPECT_FALSE (song.beats.deleteTimeSignature (marker (0), nullptr));
    EXPECT_FALSE (song.beats.moveTimeSignature (marker (1), 500.0, false, nullptr)) << "outside the grid";
    EXPECT_EQ (song.bars(), before);
    EXPECT_EQ (song.timeSigs.getNumTimeSignatures(), 2);
}

TEST_F (GridSignaturesTest, UndoRestoresTheSameMarkerObjects)
{
    // Comparing ValueTrees with == tests whether they refer to the same node, not whether their
    // properties match. Undo must therefore reuse the nodes: replacing them with equal copies
    // would leave handles held elsewhere pointing at detached markers.
    const auto first = marker (0);
    const auto second = marker (1);
    song.undo.beginNewTransaction();
    ASSERT_TRUE (song.beats.moveTimeSignature (second, 12.0, false, &song.undo));
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        song.undo.undo();
        EXPECT_EQ (marker (0), first);
        EXPECT_EQ (marker (1), second);
        EXPECT_NEAR (double (second.getProperty (IDs::startTime)), 6.0, kTime);
        song.undo.redo();
        EXPECT_EQ (marker (1), second);
        EXPECT_NEAR (double (second.getProperty (IDs::startTime)), 12.0, kTime);
    }
}

TEST_F (GridSignaturesTest, MoveDuringABarDragIsAPreview)
{
    EXPECT_FALSE (song.beats.moveTimeSignatureDuringBarDrag (marker (1), 10.0, false)) << "no drag open";
    // The preview move is accepted only between beginBarDrag and the end of the drag. Cancelling
    // takes the marker back to 6.0 along with the bars.
    song.beats.beginBarDrag();
    EXPECT_TRUE (song.beats.moveTimeSignatureDuringBarDrag (marker (1), 10.0, false));
    song.beats.cancelBarDrag();
    EXPECT_NEAR (double (marker (1).getProperty (IDs::startTime)), 6.0, kTime);
}

TEST (BeatsDataModelEditsTest, EnsureBarLineOnAPlainList)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 5.0);
    // Only the start of the range gets a bar line: 3.0 appears in the result, 5.0 does not.
    song.beats.ensureBarLineAt ({ 3.0, 5.0 }, nullptr, true);
    expectTimes (song.bars(), { 0.0, 2.0, 3.0, 4.0, 6.0 });
    // 4.000005 is 5 microseconds from the bar line at 4.0, which counts as already there, so the
    // size stays at five and no sliver of a bar appears.
    song.beats.ensureBarLineAt ({ 4.000005, 5.0 }, nullptr, true);
    EXPECT_EQ (song.timings().size(), 5u);
}

TEST (BeatsDataModelEditsTest, OnlyTheAddedBarFlagChangedTriggersNoRebuild)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 5.0, { { 0.0, 4, 4, 0, false }, { 2.0, 3, 4, 1, false } });
    RecordingListener rec;
    song.beats.addListener (&rec);
    const auto before = song.beats.getBeatTimings();
    // The property is set directly on the tree and the change is announced by hand. The flag does
    // not influence where bars lie, so the timings stay equal and listeners get a single "beats"
    // event.
    song.timeSigs.getState().getChild (1).setProperty (IDs::addedBar, true, nullptr);
    song.timeSigs.notifyTimeSignaturesChanged (nullptr);
    EXPECT_EQ (song.beats.getBeatTimings(), before);
    EXPECT_EQ (rec.events, (std::vector<std::string> { "beats" }));
    song.beats.removeListener (&rec);
}

TEST (BeatsDataModelEditsTest, PlainEditMovingMarkersIsUndoneThroughTheOwnHistory)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 5.0, { { 0.0, 4, 4, 0, false }, { 4.0, 3, 4, 2, false } });
    auto t = std::make_shared<BeatTimings>();
    // Every bar line after the first moves by 0.5 s. The 3/4 marker sits on bar 2 and must follow
    // it from 4.0 to 4.5; checkUndoRedo also compares the markers, so undo has to bring both back
    // together.
    t->entries = { { 0.0f, 0, 1, 0 }, { 2.5f, 1, 1, 0 }, { 4.5f, 2, 1, 0 }, { 6.5f, 3, 1, 0 } };
    checkUndoRedo (song, [&] { song.beats.setBeatTimings (t, true, &song.undo, true); }, "Change beat timings");
    song.beats.setBeatTimings (t, true, nullptr, true);
    EXPECT_NEAR (double (song.timeSigs.getState().getChild (1).getProperty (IDs::startTime)), 4.5, kTime);
}

//==============================================================================
TEST (BeatsDataModelEditsTest, BpmIsClampedAndCancelChangesNothing)
{
    // The whole-song change asks first; the dialogs record the question and answer OK unless told.
    testing_support::TestCoreServices core;
    // Built on core, so it is declared after it and destroyed before it.
    testing_support::ScriptedDialogs dialogs { core };

    struct Case { float requested; float expected; };
    // Tempo is held to the range 30 to 250 BPM: 300 becomes 250, 10 becomes 30, and 90 passes
    // unchanged.
    for (const auto& c : { Case { 300.0f, 250.0f }, Case { 10.0f, 30.0f }, Case { 90.0f, 90.0f } })
    {
        SCOPED_TRACE (c.requested);
        Song song;
        song.load ({ 0.0, 2.0, 4.0, 6.0 }, 12.0);
        song.beats.setBpm (c.requested, nullptr, true);
        EXPECT_NEAR (song.beats.getBpm(), c.expected, 0.05f);
    }

    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 5.0);
    const auto before = song.beats.getBeatTimings();
    // Drops whatever the loop above recorded, so the comparison below sees only the question of
    // this call.
    dialogs.asked.clear();
    dialogs.choiceAnswers = { 1 }; // Cancel
    song.undo.beginNewTransaction();
    song.beats.setBpm (90.0f, &song.undo, true);
    EXPECT_EQ (dialogs.asked, juce::StringArray ({ "okcancel: Change BPM" }));
    EXPECT_EQ (song.beats.getBeatTimings(), before);
    EXPECT_FALSE (song.undo.canUndo());
}

TEST (BeatsDataModelEditsTest, BpmChangeIsOneUndoStep)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 7.0);
    checkUndoRedo (song, [&] { song.beats.setBpm (100.0f, &song.undo, false); }, "Change beat timings");
}

TEST (BeatsDataModelEditsTest, BpmInRangeRelaysOnlyTheRange)
{
    Song song;
    song.load ({ 0.0, 2.5, 5.0, 7.5, 10.0, 12.5 }, 12.0);
    // At 120 BPM a 4/4 bar lasts 2 s, giving lines at 4, 6 and 8. The old lines at 5.0 and 7.5 lie
    // inside the range and go. Those outside stay, so the bars touching its edges change length:
    // 2.5 to 4.0 and 8.0 to 10.0.
    song.beats.setBpmInRange ({ 4.0, 8.0 }, 120.0f, true, nullptr, true);
    expectTimes (song.bars(), { 0.0, 2.5, 4.0, 6.0, 8.0, 10.0, 12.5 });
}

TEST (BeatsDataModelEditsTest, BarCountInRange)
{
    Song song;
    song.load ({ 0.0, 3.0, 6.0, 9.0, 12.0 }, 11.0);
    const auto before = song.bars();
    // A count of zero or less is ignored, so no bar length is ever derived from it.
    song.beats.setBarCountInRange ({ 0.0, 10.0 }, 0, nullptr, true);
    song.beats.setBarCountInRange ({ 0.0, 10.0 }, -3, nullptr, true);
    EXPECT_EQ (song.bars(), before);
    // Four bars over 10 s are 2.5 s each. They replace the lines at 3, 6 and 9, a line closes the
    // range at 10.0, and the one at 12.0 stays.
    song.beats.setBarCountInRange ({ 0.0, 10.0 }, 4, nullptr, true);
    expectTimes (song.bars(), { 0.0, 2.5, 5.0, 7.5, 10.0, 12.0 });
}

TEST (BeatsDataModelEditsTest, HalveAndDoubleRespectTempoLimits)
{
    Song song;
    song.load ({ 0.0, 8.0, 16.0, 24.0 }, 20.0); // 30 BPM
    // Half of 35 is 17.5 BPM, below the lower limit of 30, so the call must leave the bars alone
    // instead of clamping. Doubling 210 below gives 420, above the upper limit of 250, and is
    // refused in the same way.
    song.beats.setBpmValue (35.0f);
    const auto before = song.bars();
    song.beats.halveBpm (nullptr);
    EXPECT_EQ (song.bars(), before);

    song.load ({ 0.0, 1.0, 2.0, 3.0 }, 2.5); // 240 BPM
    song.beats.setBpmValue (210.0f);
    const auto fast = song.bars();
    song.beats.doubleBpm (nullptr);
    EXPECT_EQ (song.bars(), fast);
}

TEST (BeatsDataModelEditsTest, DoubleBpmKeepsBarLinesAndAddsMidpoints)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0, 8.0 }, 7.0);
    checkUndoRedo (song, [&] { song.beats.doubleBpm (&song.undo); }, "Change beat timings");
    song.beats.doubleBpm (nullptr);
    // Bars of 2 s become bars of 1 s, so the old lines at 2, 4 and 6 remain and 3, 5 and 7 are the
    // new midpoints.
    for (double t : { 2.0, 3.0, 4.0, 5.0, 6.0, 7.0 })
        EXPECT_TRUE (contains (song.bars(), t)) << t;
    song.beats.halveBpm (nullptr);
    EXPECT_TRUE (contains (song.bars(), 4.0));
}

TEST (BeatsDataModelEditsTest, ReplaceBeatsStartsAtTheNearBarLine)
{
    struct Case { double start; double firstReplaced; };
    // A start 0.1 s after the bar line at 2.0 counts as being on it, so that line is replaced too.
    // At 2.3 the distance is 0.3 s, so 2.0 is kept and replacement begins with the line at 4.0.
    for (const auto& c : { Case { 2.1, 2.0 }, Case { 2.3, 4.0 } })
    {
        SCOPED_TRACE (c.start);
        Song song;
        song.load ({ 0.0, 2.0, 4.0, 6.0, 8.0, 10.0 }, 9.5);
        song.beats.replaceBeatsInRange ({ c.start, 7.0 }, { 4.25f, 5.25f }, true, nullptr, true);
        EXPECT_TRUE (contains (song.bars(), 4.25));
        EXPECT_EQ (contains (song.bars(), 2.0), c.firstReplaced > 2.0);
    }
}

TEST (BeatsDataModelEditsTest, GridTempoEditsAreUndoable)
{
    Song song;
    loadGridSong (song);
    // Each check ends undone, so every edit works on the same original grid and not on the result
    // of the one before. On a grid these tempo edits are named as bar edits; on a plain list they
    // are "Change beat timings".
    checkUndoRedo (song, [&] { song.beats.setBpmInRange ({ 4.0, 8.0 }, 100.0f, true, &song.undo, true); }, "Change bar timings");
    checkUndoRedo (song, [&] { song.beats.setBarCountInRange ({ 4.0, 8.0 }, 3, &song.undo, true); }, "Change bar timings");
    checkUndoRedo (song, [&] { song.beats.doubleBpm (&song.undo); }, "Change bar timings");
    checkUndoRedo (song, [&] { song.beats.halveBpm (&song.undo); }, "Change bar timings");
    checkUndoRedo (song, [&] { song.beats.setBeatsPerBarInRange ({ 4.0, 17.0 }, 4, 3, &song.undo, true); }, "Change bar timings");
}

//==============================================================================
// Where the range re-layings put the bar lines

namespace
{
std::vector<double> gridBarLines (const Song& song)
{
    std::vector<double> out;
    // A grid of n bars has n + 1 boundaries, hence the <=: the last one closes the final bar.
    // Without an exact grid the list stays empty, so a song that lost its grid fails the size
    // comparison.
    if (const auto* grid = song.timings().exactGrid.get())
        for (size_t i = 0; i <= grid->getNumBars(); ++i)
            out.push_back (grid->getBoundaryTime (i));
    return out;
}

// One row of the tables below. The name becomes part of the test's name, so it may hold only
// letters and digits and must be unique within its table.
struct RelayCase
{
    const char* name;
    std::function<void (BeatsDataModel&)> edit;
    std::vector<double> barLines;
};

std::string relayCaseName (const ::testing::TestParamInfo<RelayCase>& info)
{
    return info.param.name;
}

// GoogleTest finds this through argument-dependent lookup, so it must stay in the same namespace
// as RelayCase. Otherwise failures would print the parameter as raw bytes.
void PrintTo (const RelayCase& c, std::ostream* os)
{
    *os << c.name;
}

// The grid song of loadGridSong: 0.5 s beats, 4/4 bars every 2 s from 0 to 18 s, 17 s long.
const RelayCase kGridRelays[] = {
    // 100 BPM in 4/4: bars of 2.4 s from 4 s while before 8 s, then 8 s itself (before the end).
    { "TempoInsideTheSong", [] (BeatsDataModel& b) { b.setBpmInRange ({ 4.0, 8.0 }, 100.0f, true, nullptr, true); },
      { 0, 2, 4, 6.4, 8, 10, 12, 14, 16, 18 } },
    // 150 BPM to the song end: bars of 1.6 s, and the first one at or after 17 s closes them.
    { "TempoToTheSongEnd", [] (BeatsDataModel& b) { b.setBpmInRange ({ 4.0, 17.0 }, 150.0f, true, nullptr, true); },
      { 0, 2, 4, 5.6, 7.2, 8.8, 10.4, 12, 13.6, 15.2, 16.8, 18.4 } },
    // Three even bars between 4 and 8 s.
    { "BarCount", [] (BeatsDataModel& b) { b.setBarCountInRange ({ 4.0, 8.0 }, 3, nullptr, true); },
      { 0, 2, 4, 4 + 4.0 / 3, 4 + 8.0 / 3, 8, 10, 12, 14, 16, 18 } },
    // 3/4 from beat 8 (4 s) to beat 24 (12 s): bars start on beats 8, 11, ..., 23; beat 24 closes
    // the last, and the old bars from 12 s on follow.
    { "ThreeBeatsInside", [] (BeatsDataModel& b) { b.setBeatsPerBarInRange ({ 4.0, 12.0 }, 4, 3, nullptr, true); },
      { 0, 2, 4, 5.5, 7, 8.5, 10, 11.5, 12, 14, 16, 18 } },
    // To the song end: new bars up to the closing boundary (beat 36, 18 s); the one-beat bar at
    // 17.5 s lies wholly after the song's end (17 s) and is dropped when the grid is fitted.
    { "ThreeBeatsToTheEnd", [] (BeatsDataModel& b) { b.setBeatsPerBarInRange ({ 4.0, 17.0 }, 4, 3, nullptr, true); },
      { 0, 2, 4, 5.5, 7, 8.5, 10, 11.5, 13, 14.5, 16, 17.5 } },
};

class GridRelayTest : public ::testing::TestWithParam<RelayCase>
{
};

TEST_P (GridRelayTest, BarLinesLandWhereTheRulesSay)
{
    Song song;
    loadGridSong (song);
    GetParam().edit (song.beats);
    // Compares the full list including the closing boundary, so a surplus or missing bar line
    // fails as well as a misplaced one.
    expectTimes (gridBarLines (song), GetParam().barLines);
}

INSTANTIATE_TEST_SUITE_P (BeatsDataModelEditsTest, GridRelayTest, ::testing::ValuesIn (kGridRelays), relayCaseName);

// A plain 4/4 list with bars every 2 s from 0 to 10 s (0.5 s beats), 11 s long, re-laid as 3/4.
// The list always ends with the bar line after the song's end (12 s).
const RelayCase kPlainBeatsPerBar[] = {
    // Twelve beats from 4 s: new bars every 1.5 s; the bar at 10 s stays.
    { "WholeBarsOfThree", [] (BeatsDataModel& b) { b.setBeatsPerBarInRange ({ 4.0, 10.0 }, 4, 3, nullptr, true); },
      { 0, 2, 4, 5.5, 7, 8.5, 10, 12 } },
    // Eight beats from 4 s: two bars of three and one of two; the bar line at 8 s and the bars
    // after it stay.
    { "LeftoverBeatsEndAtTheRangeEnd", [] (BeatsDataModel& b) { b.setBeatsPerBarInRange ({ 4.0, 8.0 }, 4, 3, nullptr, true); },
      { 0, 2, 4, 5.5, 7, 8, 10, 12 } },
    // Starting on the third beat of the bar at 4 s (5 s): beats 5, 6.5, then the end at 8 s.
    { "StartInsideABar", [] (BeatsDataModel& b) { b.setBeatsPerBarInRange ({ 5.0, 8.0 }, 4, 3, nullptr, true); },
      { 0, 2, 4, 5, 6.5, 8, 10, 12 } },
};

// A fixture of its own, because these cases start from a plain list and are read through bars(),
// whereas the grid cases need the boundaries of the exact grid.
class PlainBeatsPerBarTest : public ::testing::TestWithParam<RelayCase>
{
};

TEST_P (PlainBeatsPerBarTest, BarLinesLandOnEveryNewBarsFirstBeat)
{
    Song song;
    // The loaded lines stop at 10 s, before the 11 s end, so the 12 in every expected list is one
    // more 2 s bar added after them.
    song.load ({ 0.0, 2.0, 4.0, 6.0, 8.0, 10.0 }, 11.0);
    GetParam().edit (song.beats);
    expectTimes (song.bars(), GetParam().barLines);
}

// The same prefix as for the grid cases is allowed, since it has to be unique only within one
// suite.
INSTANTIATE_TEST_SUITE_P (BeatsDataModelEditsTest, PlainBeatsPerBarTest, ::testing::ValuesIn (kPlainBeatsPerBar), relayCaseName);
}
