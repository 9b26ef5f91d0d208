/*
 * Drives a marker lane with synthetic mouse, key, command and menu events and checks the resulting
 * marker tree and undo history. A test builds its lane with makeTrack, which also clears the undo
 * history, so any step found later comes from the gestures. Pixels turn into seconds at 10 px per
 * second, so expected times can be read off the x positions. The drag table runs its rows through
 * one shared body that checks result, undo and redo, while the later tests cover interrupted
 * drags, refused drops, commands, clipboard, menus and lab export.
 */
#include <gtest/gtest.h>

#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/CommandIDs.h"
#include "ui/tracks/MarkerTrackFixture.h"

using namespace marker_track_test;

namespace
{
using lane_test::kLeft;
using lane_test::kShift;
constexpr int kCtrl = juce::ModifierKeys::ctrlModifier;
constexpr int kAlt = juce::ModifierKeys::altModifier;
// Halfway down the 30 px high lane, so an event always lands inside it.
constexpr int kY = 15;

// Joins the marker texts in tree order. With one-letter texts, "bca" shows a reordering that the
// spans alone would hide when all markers are equally long.
juce::String textsOf (const juce::ValueTree& list)
{
    juce::String out;
    for (const auto& m : list)
        out << m[IDs::markerText].toString();
    return out;
}

/** Lanes driven by mouse and key events; snapping is off so that times follow the pixels exactly. */
class MarkerTrackGestureTest : public MarkerTrackTest
{
public:
    // The base set-up runs first because it sets the visible range that the pixel positions rely
    // on. With snapping on, a drop at 133 px could land on a grid line instead of 13.3 s.
    void SetUp() override
    {
        MarkerTrackTest::SetUp();
        song.beats.setSnapping (SnappingValue::none, nullptr);
    }

    // Calls the handler directly and leaves the button down, so a test can inspect the lane
    // mid-gesture. Where a gesture should end normally, release must follow.
    void press (int x, int mods = kLeft, int clicks = 1)
    {
        track->mouseDown (lane_test::mouseEvent (*track, { (float) x, (float) kY }, mods, clicks));
    }
    void drag (int x, int mods = kLeft) { track->mouseDrag (lane_test::mouseEvent (*track, { (float) x, (float) kY }, mods)); }
    void release (int x, int mods = kLeft) { track->mouseUp (lane_test::mouseEvent (*track, { (float) x, (float) kY }, mods)); }
    // Sends two drag steps, halfway and at the target: 100 to 150 gives 125, then 150. A drag that
    // wrote one undo step per mouse event would therefore show up as more than one step.
    void dragFromTo (int from, int to, int mods = kLeft)
    {
        press (from, mods);
        drag ((from + to) / 2, mods);
        drag (to, mods);
        release (to, mods);
    }
    // The whole tree as text, so comparing two snapshots catches a change in any property or in
    // the order, not just in the times.
    juce::String xml() const { return state.toXmlString(); }
};

// One row of the drag table. The markers in before are lettered a, b, c in order, and texts is the
// expected order of those letters after the gesture. Spans are in seconds, gesture positions in
// pixels.
struct DragCase
{
    const char* name;
    bool contiguous;
    Spans before;
    std::function<void (MarkerTrackGestureTest&)> gesture;
    Spans after;
    const char* texts;
};
} // namespace

namespace
{
// In the reorder row, a is grabbed at 5 s and dropped at 25.5 s, over c; all three are 10 s long,
// so only the texts change. Free markers move by the mouse distance: 120 to 170 px is 5 s, so
// 10..15 becomes 15..20, and 120 to 370 px is 25 s, which takes a to 35..40, behind b.
const DragCase kDrags[] = {
    { "boundary moves between its markers", true, { { 0, 10 }, { 10, 20 }, { 20, 30 } },
      [] (auto& t) { t.dragFromTo (100, 150); },
      { { 0, 15 }, { 15, 20 }, { 20, 30 } }, "abc" },
    { "body drag reorders a tiled lane", true, { { 0, 10 }, { 10, 20 }, { 20, 30 } },
      [] (auto& t) { t.dragFromTo (50, 255); },
      { { 0, 10 }, { 10, 20 }, { 20, 30 } }, "bca" },
    { "ctrl alt moves a selected block", true, { { 0, 10 }, { 10, 20 }, { 20, 30 }, { 30, 40 } },
      [] (auto& t)
      {
          // Selects b, then adds c. The block is grabbed at 15 s and dropped at 18 s, and its
          // start goes to 18, not to 10 + 3 = 13. Both keep their 10 s, so a grows to 0..18 and d
          // shrinks to 38..40.
          t.press (150);
          t.release (150);
          t.press (250, kLeft | kCtrl); // adds c to the selection
          t.release (250, kLeft | kCtrl);
          t.dragFromTo (150, 180, kLeft | kCtrl | kAlt); // the block's start follows the mouse
      },
      { { 0, 18 }, { 18, 28 }, { 28, 38 }, { 38, 40 } }, "abcd" },
    { "a block move leaves the first marker where it starts", true, { { 0, 10 }, { 10, 20 }, { 20, 30 }, { 30, 40 } },
      [] (auto& t)
      {
          // Here the block is a and b, dropped at 8 s. The first marker must keep starting at 0,
          // so a is cut to 0..8, b keeps its 10 s as 8..18, and c starts earlier, at 18, to close
          // the gap.
          t.press (50);
          t.release (50);
          t.press (150, kLeft | kCtrl);
          t.release (150, kLeft | kCtrl);
          t.dragFromTo (50, 80, kLeft | kCtrl | kAlt);
      },
      { { 0, 8 }, { 8, 18 }, { 18, 30 }, { 30, 40 } }, "abcd" },
    { "free drag moves the marker", false, { { 10, 15 }, { 30, 35 } },
      [] (auto& t) { t.dragFromTo (120, 170); }, { { 15, 20 }, { 30, 35 } }, "ab" },
    { "free drag past a neighbour re sorts with the step", false, { { 10, 15 }, { 30, 35 } },
      [] (auto& t) { t.dragFromTo (120, 370); }, { { 30, 35 }, { 35, 40 } }, "ba" },
};

class MarkerDragTable : public MarkerTrackGestureTest, public ::testing::WithParamInterface<DragCase>
{
};
} // namespace

// Checks for each row that the gesture gives one undo step, that nothing is written afterwards,
// and that undo and redo restore the exact trees.
TEST_P (MarkerDragTable, OneMoveMarkerStepThatUndoesToTheExactTree)
{
    const auto& c = GetParam();
    std::vector<juce::ValueTree> markers;
    char text = 'a';
    for (auto [s, e] : c.before)
        markers.push_back (makeMarker (s, e, juce::String::charToString (text++)));
    // The markers go straight into the state because a vector filled at run time cannot become the
    // initializer list makeTrack takes. The empty list below then adds nothing more.
    for (auto& m : markers)
        state.appendChild (m, nullptr);
    makeTrack (c.contiguous, {});
    // Taken after makeTrack, so anything the lane writes while setting up belongs to the starting
    // point that undo must return to.
    const auto before = xml();

    c.gesture (*this);
    EXPECT_EQ (spans(), c.after);
    EXPECT_EQ (textsOf (state), juce::String (c.texts));
    EXPECT_EQ (undo.getUndoDescription(), "Move Marker");
    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);
    // No marker may keep its drag or refused look once the gesture is over.
    for (int i = 0; i < track->getNumMarkers(); ++i)
        if (auto* m = track->getExistingMarker (i))
            EXPECT_EQ (m->displayState, GenericMarker::displayNormal);
    const auto after = xml();

    // Painting and the deferred layout afterwards write nothing and add no step.
    track->requestMarkerLayout (true, true);
    // Rendering and flushing force the work that would otherwise run later, so a write hidden in
    // it shows up here.
    lane_test::render (*track);
    track->flushPendingLayout();
    EXPECT_EQ (xml(), after);
    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xml(), before);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (xml(), after);
}

INSTANTIATE_TEST_SUITE_P (Gestures, MarkerDragTable, ::testing::ValuesIn (kDrags),
                          [] (const auto& row)
                          {
                              // GoogleTest accepts only letters, digits and underscores in
                              // parameter names, so the spaces in the row names are replaced.
                              return juce::String (row.param.name).replaceCharacter (' ', '_').toStdString();
                          });

// Each row presses at 100 px, on the boundary between the first two markers, and then ends the
// gesture in a way that must not commit it.
TEST_F (MarkerTrackGestureTest, ClicksEscapesAndLostReleasesLeaveNoStepAndNoChange)
{
    struct Row
    {
        const char* name;
        std::function<void (MarkerTrackGestureTest&)> interrupt;
    };
    // A second song with its own undo manager. A drag begun on the first song must not leave a
    // step in the second one when the lane is switched mid-drag.
    juce::ValueTree otherSong ("Markers");
    otherSong.appendChild (makeMarker (0, 50), nullptr);
    juce::UndoManager otherUndo;
    // The interruptions start after the press, so each row only supplies the rest of the gesture.
    // A mouse move without button modifiers, or a new press, tells the lane that the release never
    // arrived.
    const Row rows[] = {
        { "release after 2 px", [] (auto& t) { t.drag (102); t.release (102); } },
        { "escape", [] (auto& t) { t.drag (150); EXPECT_TRUE (t.track->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); t.release (150); } },
        { "release lost, mouse moves", [] (auto& t) { t.drag (150); t.track->mouseMove (lane_test::mouseEvent (*t.track, { 150.0f, 15.0f }, 0)); } },
        { "release lost, next press", [] (auto& t) { t.drag (150); t.press (500); t.release (500); } },
        { "lane disabled", [] (auto& t) { t.drag (150); t.track->setEnabled (false); t.release (150); t.track->setEnabled (true); } },
        { "song switched", [&] (auto& t) { t.drag (150); t.track->setState (otherSong, &otherUndo); t.release (150); } },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        // The old lane goes before its tree is replaced. The fresh tree is needed because
        // makeTrack appends to the state, and markers would otherwise pile up from row to row.
        track.reset();
        state = juce::ValueTree ("Markers");
        makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20), makeMarker (20, 30) });
        const auto before = xml();
        press (100);
        r.interrupt (*this);
        // Reads the fixture's own tree, so in the song switch row this still checks the first
        // song, not the one now shown.
        EXPECT_EQ (xml(), before);
        EXPECT_FALSE (undo.canUndo());
        EXPECT_FALSE (otherUndo.canUndo());
        EXPECT_FALSE (track->isDragging());
        EXPECT_FALSE (models.songSheet.isUpdateSuspended()) << "an interrupted drag gives the song sheet back";
    }
}

// Suspension begins with the first drag step, is taken once per drag however many steps follow,
// and ends on release or when the lane is destroyed.
TEST_F (MarkerTrackGestureTest, ADragHoldsTheSongSheetsRebuildsBackUntilItEnds)
{
    auto& sheet = models.songSheet;
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20), makeMarker (20, 30) });
    press (100);
    EXPECT_FALSE (sheet.isUpdateSuspended()) << "a press alone is no drag";
    drag (150);
    drag (160);
    EXPECT_TRUE (sheet.isUpdateSuspended());
    release (160);
    EXPECT_FALSE (sheet.isUpdateSuspended()) << "two drag steps took one suspension, the release ended it";

    // The first drag left the boundary at 16 s, so the second one has to grab it at 160 px.
    press (160);
    drag (200);
    ASSERT_TRUE (sheet.isUpdateSuspended());
    track.reset();
    EXPECT_FALSE (sheet.isUpdateSuspended()) << "a lane destroyed mid-drag ends its suspension";
}

TEST_F (MarkerTrackGestureTest, ARefusedDropUndoesOnlyItsOwnStep)
{
    makeTrack (true, { makeMarker (0, 10, "a"), makeMarker (10, 20, "b"), makeMarker (20, 30, "c") });
    // Set after makeTrack, since each call builds a new lane without a rule. The add at 5 s below
    // passes the rule; the drop does not.
    lane().placeRule = [] (double t) { return t < 15.0; };
    track->addMarker (5.0f, -1, 0, nullptr); // an earlier edit that must survive
    const auto afterAdd = xml();
    dragFromTo (20, 255); // a's body onto c: a would start past 15 s
    EXPECT_EQ (xml(), afterAdd);
    EXPECT_EQ (undo.getUndoDescription(), "add test marker");
    // The refused drop was performed and then undone, which is why it remains as a redo step while
    // the earlier add stays on top of the undo stack.
    EXPECT_EQ (undo.getRedoDescription(), "Move Marker"); // its own step, taken back

    // A free drag over a refused place moves nothing, so the drop has no step to take back.
    track.reset();
    state = juce::ValueTree ("Markers");
    undo.clearUndoHistory();
    makeTrack (false, { makeMarker (10, 12, "a") });
    lane().placeRule = [] (double t) { return t < 50.0; };
    track->addMarker (30.0f, -1, 0, nullptr);
    const auto beforeDrag = xml();
    // Grabs the marker at 11 s and drags it by 59 s, so it would start at 69 s, past the 50 s
    // limit. The refusal shows during the drag, before the release.
    press (110);
    drag (700);
    EXPECT_EQ (track->getMarker (0)->displayState, GenericMarker::displayRefused);
    release (700);
    EXPECT_EQ (xml(), beforeDrag);
    EXPECT_EQ (undo.getUndoDescription(), "add test marker");
}

// On a free lane both gestures add a marker at the mouse time: 600 px gives 60 s, with a length of
// 3 s here.
TEST_F (MarkerTrackGestureTest, AltClickAndDoubleClickAdd)
{
    makeTrack (false, { makeMarker (10, 12) });
    press (600, kLeft | kAlt);
    release (600, kLeft | kAlt);
    EXPECT_EQ (spans(), (Spans { { 10, 12 }, { 60, 63 } }));
    EXPECT_EQ (undo.getUndoDescription(), "add test marker");

    track->mouseDoubleClick (lane_test::mouseEvent (*track, { 500.0f, (float) kY }, kLeft, 2));
    EXPECT_EQ (track->getNumMarkers(), 3);
    // The marker at 50 s takes index 1, between those at 10 and 60 s, as the list stays sorted by
    // time.
    EXPECT_FLOAT_EQ (track->getMarker (1)->getStartTime(), 50.0f);

    track.reset();
    state = juce::ValueTree ("Markers");
    makeTrack (true, { makeMarker (0, 10) });
    const auto before = xml();
    track->mouseDoubleClick (lane_test::mouseEvent (*track, { 500.0f, (float) kY }, kLeft, 2));
    EXPECT_EQ (xml(), before); // a tiled lane adds nothing on a double click
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (MarkerTrackGestureTest, ShiftDraggingABoundaryDoesNotSnap)
{
    song.loadGrid (beats_test::makeGrid (404, 100), kSongSeconds); // bars every 2 s
    song.beats.setSnapping (SnappingValue::bar, nullptr);
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20) });
    // 133 px is 13.3 s. The bar lines around it are at 12 and 14 s, and 14 is nearer.
    dragFromTo (100, 133);
    EXPECT_FLOAT_EQ (track->getMarker (1)->getStartTime(), 14.0f); // snapped to the bar line
    // Puts the boundary back at 10 s, so the second drag can grab it at 100 px again.
    ASSERT_TRUE (undo.undo());
    dragFromTo (100, 133, kLeft | kShift);
    EXPECT_NEAR (track->getMarker (1)->getStartTime(), 13.3f, 1.0e-4);
}

//==============================================================================
TEST_F (MarkerTrackGestureTest, CommandsFollowTheSelectionAndTheClipboard)
{
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20) });
    juce::Array<juce::CommandID> ids;
    track->getAllCommands (ids);
    EXPECT_EQ (ids, (juce::Array<juce::CommandID> { CommandIDs::cut, CommandIDs::copy, CommandIDs::paste, CommandIDs::del,
                                                    CommandIDs::selectAll }));
    // Returns whether a command is enabled, and on the way checks its category and its default
    // shortcut. A command without a shortcut fails too, because a JUCE array gives a default key
    // press, with no modifiers, for a missing element.
    auto active = [this] (juce::CommandID id)
    {
        juce::ApplicationCommandInfo info (id);
        track->getCommandInfo (id, info);
        EXPECT_EQ (info.categoryName, "Editing");
        EXPECT_TRUE (info.defaultKeypresses[0].getModifiers().isCommandDown());
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    };
    EXPECT_TRUE (active (CommandIDs::selectAll));
    for (auto id : { CommandIDs::cut, CommandIDs::copy, CommandIDs::paste, CommandIDs::del })
        EXPECT_FALSE (active (id)) << id;
    press (50);
    release (50);
    EXPECT_TRUE (active (CommandIDs::copy));
    EXPECT_TRUE (active (CommandIDs::del));
    // Selecting a marker enables copy and delete but not paste, which depends on the clipboard and
    // turns on only after the copy below.
    EXPECT_FALSE (active (CommandIDs::paste));
    // Passing false runs the command synchronously, so the clipboard is filled before the next
    // check.
    EXPECT_TRUE (track->invoke (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::copy), false));
    EXPECT_TRUE (active (CommandIDs::paste));
    // A command outside the lane's own list must be reported as not handled.
    EXPECT_FALSE (track->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::zoomToFitSection)));
    EXPECT_TRUE (track->perform (juce::ApplicationCommandTarget::InvocationInfo (0x301402)));
}

TEST_F (MarkerTrackGestureTest, DeletingTheSelectionIsOneStepAndWaitsForADrag)
{
    makeTrack (true, { makeMarker (0, 10, "a"), makeMarker (10, 20, "b"), makeMarker (20, 30, "c"), makeMarker (30, 40, "d") });
    const auto before = xml();
    // Selects a, c and then b, so the selection is built in a different order from the list.
    press (50);
    release (50);
    press (250, kLeft | kCtrl);
    release (250, kLeft | kCtrl);
    press (150, kLeft | kCtrl);
    release (150, kLeft | kCtrl);
    ASSERT_EQ (track->getSelectedMarkers().size(), 3u);

    press (350); // the press on d that starts a drag
    drag (360);
    // Deleting in the middle of a drag must do nothing, as the drag still works on these markers.
    // Escape then ends the drag without a change.
    track->deleteSelectedMarkers();
    EXPECT_EQ (track->getNumMarkers(), 4); // nothing while dragging
    ASSERT_TRUE (track->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    release (360);

    // Selects a, b and c afresh, so the result does not depend on what the press on d did to the
    // selection.
    track->deselectAllMarkers();
    for (int i : { 0, 1, 2 })
        track->selectMarker (track->getMarker (i));
    EXPECT_TRUE (track->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (textsOf (state), "d");
    // A tiled lane may not have gaps, so the remaining d, once 30..40, is stretched back to the
    // start.
    EXPECT_EQ (spans(), (Spans { { 0, 40 } }));
    EXPECT_EQ (undo.getUndoDescription(), "Delete marker(s)");
    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xml(), before);
}

TEST_F (MarkerTrackGestureTest, DeleteAllMarkersOfATiledLaneIsOneStep)
{
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20) });
    track->addMarker (5.0f, -1, 0, nullptr);
    const auto afterAdd = xml();
    track->handleMenuResult (4);
    ASSERT_EQ (track->getNumMarkers(), 1);
    // A tiled lane keeps one marker, which now covers the whole 200 s song.
    EXPECT_EQ (spans(), (Spans { { 0, 200 } }));
    EXPECT_EQ (undo.getUndoDescription(), "Delete all markers");
    // One undo brings back both the markers and the earlier add as the latest step, so the
    // deletion was not merged with it.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xml(), afterAdd);
    EXPECT_EQ (undo.getUndoDescription(), "add test marker");
}

TEST_F (MarkerTrackGestureTest, ContextMenuGreysWhatCannotRun)
{
    makeTrack (true, { makeMarker (0, 200) });
    press (50);
    release (50);
    // Maps each item's text to its enabled state and skips items without text, such as separators.
    // Looking up a missing text with at() throws and fails the test, so items that should be
    // absent are checked with count().
    auto states = [this]
    {
        std::map<juce::String, bool> out;
        auto menu = track->createContextMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text.isNotEmpty())
                out[it.getItem().text] = it.getItem().isEnabled;
        return out;
    };
    auto s = states();
    EXPECT_TRUE (s.at ("Edit marker properties..."));
    EXPECT_FALSE (s.at ("Delete all markers"));         // one marker
    EXPECT_FALSE (s.at ("Tidy selected markers"));
    EXPECT_FALSE (s.at ("Paste (over write) markers")); // empty clipboard
    EXPECT_TRUE (s.at ("Copy"));
    EXPECT_TRUE (s.at ("Delete"));
    EXPECT_TRUE (s.count ("Add a Test marker") == 1);
    EXPECT_TRUE (s.count ("Save to lab file") == 0); // developer option off

    // A second marker and a filled clipboard remove the reasons the three items were grey.
    track->addMarker (100.0f, -1, 0, nullptr);
    track->copySelectedMarkers();
    s = states();
    EXPECT_TRUE (s.at ("Delete all markers"));
    EXPECT_TRUE (s.at ("Tidy selected markers"));
    EXPECT_TRUE (s.at ("Paste (over write) markers"));
}

//==============================================================================
TEST_F (MarkerTrackGestureTest, PasteOverwritesTheSpanOfATiledLaneAsOneStep)
{
    makeTrack (true, { makeMarker (0, 10, "a"), makeMarker (10, 20, "b"), makeMarker (20, 30, "c") });
    const auto before = xml();
    // Copies b, which is 10 s long. The later press at 50 px puts the paste at 5 s, so the copy
    // covers 5..15: a is cut to 0..5 and the original b keeps only 15..20.
    press (150);
    release (150);
    track->copySelectedMarkers();
    press (50);
    release (50);
    EXPECT_TRUE (track->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::paste)));
    EXPECT_EQ (spans(), (Spans { { 0, 5 }, { 5, 15 }, { 15, 20 }, { 20, 30 } }));
    EXPECT_EQ (textsOf (state), "abbc");
    EXPECT_EQ (undo.getUndoDescription(), "Paste marker(s)");
    EXPECT_EQ (undo.getUndoDescriptions().size(), 1);
    ASSERT_EQ (track->getSelectedMarkers().size(), 1u); // the pasted block, not the marker after it
    EXPECT_EQ (track->getSelectedMarkers()[0], track->getMarker (1));
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (xml(), before);
}

TEST_F (MarkerTrackGestureTest, FreePasteKeepsTheEarlierSelection)
{
    makeTrack (false, { makeMarker (10, 15, "a"), makeMarker (30, 35, "b") });
    track->selectMarker (track->getMarker (0));
    track->copySelectedMarkers();
    // Adds b to the selection after the copy, so the clipboard still holds only a, while three
    // markers are selected once the pasted one joins them.
    track->selectMarker (track->getMarker (1));
    track->pasteMarkers (50.0f, "Paste marker(s)", -1.0f, false, false, false);
    EXPECT_EQ (spans(), (Spans { { 10, 15 }, { 30, 35 }, { 50, 55 } }));
    EXPECT_EQ (track->getSelectedMarkers().size(), 3u);

    // The 5 s marker would run to 203 s, past the song end, but only its start decides whether it
    // is pasted.
    track->pasteMarkers (198.0f, "Paste marker(s)", -1.0f, false, false, false); // starts before the song end
    track->pasteMarkers (200.0f, "Paste marker(s)", -1.0f, false, false, false); // at the end: nothing
    EXPECT_EQ (track->getNumMarkers(), 4);
}

// A copied section keeps its length in bars: a longer target is filled only in part, a shorter one
// cuts it off. In the last check, a copy from 1.995 s leaves just 0.005 s of C, so only F counts.
TEST_F (MarkerTrackGestureTest, SectionPastesFitTheTargetByBars)
{
    song.loadGrid (beats_test::makeGrid (404, 100), kSongSeconds); // bars every 2 s
    song.beats.setSnapping (SnappingValue::none, nullptr);
    makeTrack (true, { makeMarker (0, 2, "C"), makeMarker (2, 4, "F"), makeMarker (4, 8, "G"), makeMarker (8, 200, "X") });
    EXPECT_EQ (track->copyMarkersInRange (0.0f, 8.0f, false), 3); // four bars
    // The four copied bars take 8 s, so they fill 20..28, and X, which was split by the paste,
    // carries on from 28 s.
    track->pasteMarkersAt (20.0f, 36.0f, "Paste chords"); // into eight bars: ends four bars later
    EXPECT_EQ (textsOf (state), "CFGXCFGX");
    EXPECT_FLOAT_EQ (track->getMarker (6)->getEndTime(), 28.0f);
    EXPECT_FLOAT_EQ (track->getMarker (7)->getStartTime(), 28.0f);

    // Two bars hold only C at 40..42 and F at 42..44. G falls outside, and X resumes at 44 s.
    track->pasteMarkersAt (40.0f, 44.0f, "Paste chords"); // into two bars: cut at the section end
    const int i = track->findMarkerIndexAtTime (40.0);
    EXPECT_EQ (track->getMarker (i)->getMarkerText(), "C");
    EXPECT_FLOAT_EQ (track->getMarker (i + 1)->getEndTime(), 44.0f);
    EXPECT_EQ (track->getMarker (i + 2)->getMarkerText(), "X");
    EXPECT_FLOAT_EQ (track->getMarker (i + 2)->getStartTime(), 44.0f);

    // Clipped pieces of 0.01 s or less are not copied.
    EXPECT_EQ (track->copyMarkersInRange (1.995f, 4.0f, false), 1);
}

TEST_F (MarkerTrackGestureTest, LabExportAsksBeforeOverwritingAndReportsFailures)
{
    makeTrack (true, { makeMarker (0, 1.5f, "Intro"), makeMarker (1.5f, 3.25f, "Verse") });
    testing_support::TempFolder temp;
    // The scripted dialogs are built on these services, so the services are declared first and
    // destroyed last.
    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs dialogs { core };
    const auto existing = temp.get().getChildFile ("song.lab");
    existing.replaceWithText ("old\n");
    // Read back instead of compared with the literal, because replaceWithText may convert the line
    // endings.
    const auto old = existing.loadFileAsString();

    // The chosen name has no extension, yet the question about the existing song.lab must appear,
    // so the extension has to be added before the check for an existing file.
    dialogs.fileAnswers = { temp.get().getChildFile ("song") };
    dialogs.choiceAnswers = { 1 }; // Cancel
    EXPECT_FALSE (MarkerTrack::exportLabFile ({}, state, false));
    EXPECT_EQ (existing.loadFileAsString(), old);
    EXPECT_EQ (dialogs.asked, juce::StringArray ({ "save: Save to lab file", "okcancel: File already exists" }));

    dialogs.fileAnswers = { temp.get().getChildFile ("song") };
    dialogs.choiceAnswers = { 0 }; // Overwrite
    EXPECT_TRUE (MarkerTrack::exportLabFile ({}, state, false)) << dialogs.asked.joinIntoString (", ") << dialogs.lastMessage;
    // One line per marker: start, end and text, with times in seconds to five decimals.
    EXPECT_EQ (existing.loadFileAsString(), "0.00000 1.50000 Intro\n1.50000 3.25000 Verse\n");
    EXPECT_EQ (MarkerTrack::lastLabPath(), existing.getFullPathName());

    dialogs.asked.clear();
    // The folder "gone" was never created, so the write fails and must end in a warning and a
    // false result.
    dialogs.fileAnswers = { temp.get().getChildFile ("gone").getChildFile ("x.lab") };
    EXPECT_FALSE (MarkerTrack::exportLabFile ({}, state, false));
    EXPECT_TRUE (dialogs.asked.contains ("warning: Couldn't write to the file"));
}
