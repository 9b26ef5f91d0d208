/*
 * Drags, adds, deletes, edits and selects time signatures in a lane over a known bar list, then
 * compares bar times, signature state and undo history with what they were before. The lane edits
 * the song's models through one shared `undo`, so a test takes its snapshots, acts, and then
 * undoes and redoes to see that bars and signatures move together. The view puts 10 px on a
 * second, so x 143 means 14.3 s. Layout and value changes in the editor are deferred, which is why
 * tests flush the layout or pump messages before reading results.
 */
#include "MarkerTrackFixture.h"

#include <map>

#include "model/MarkerLabelSet.h"
#include "music/BeatTimings.h"
#include "ui/tracks/EditMarkerDialogWindow.h"
#include "ui/tracks/MarkerEditControl.h"
#include "ui/tracks/TimeSigEditor.h"
#include "ui/tracks/TimeSigMarkerTrack.h"
#include "ui/transport/TimeAndOverviewItem.h"

namespace
{
using namespace marker_track_test;

/** A plain bar list of a bar every 2 s over 200 s, 4/4 from 0 and 3/4 from bar 5 (10 s); the
    lane shows 0..100 s in 1000 px. */
class TimeSigMarkerTrackTest : public ::testing::Test
{
protected:
    // Builds in dependency order: the bars and signatures exist before the lane is constructed
    // over them, and the visible range is set before layout turns times into x positions.
    // `setState` hands the lane the undo manager, and clearing the history last means that a later
    // `canUndo()` speaks for the test's own edits alone.
    void SetUp() override
    {
        std::vector<double> bars;
        // Both ends are included, so 200 s gives 101 bar times and a bar's index is its time
        // divided by 2. That is why the 3/4 at 10 s carries bar index 5.
        for (double t = 0.0; t <= kSongSeconds; t += 2.0)
            bars.push_back (t);
        song.load (bars, kSongSeconds, { { 0.0, 4, 4, 0, false }, { 10.0, 3, 4, 5, false } });
        viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
        lane = std::make_unique<TimeSigMarkerTrack> (song.timeSigs.getState(), &viewArea, &song.beats, &song.timeSigs);
        lane->finishSetup();
        lane->setBounds (0, 0, kWidth, 25);
        lane->setState (song.timeSigs.getState(), &undo);
        lane->flushPendingLayout();
        undo.clearUndoHistory();
    }

    // The lane was given pointers to the view area, the models and `undo`, so it is released while
    // they still exist.
    void TearDown() override { lane.reset(); }

    std::vector<double> bars() const { return beats_test::barTimes (*song.beats.getBeatTimings()); }
    juce::String signatures() const { return song.timeSigs.getState().toXmlString(); }
    // The value is narrowed to `float`, which cannot hold 14.3 exactly, so callers compare within
    // 1.0e-3.
    float startOf (int i) const { return song.timeSigs.getState().getChild (i)[IDs::startTime]; }

    /** Press on a marker's x, drag in steps to x1, release. Shift (held after the press, where it
        would change the selection) turns snapping off; Ctrl is held from the press. */
    void drag (float x0, float x1, int mods)
    {
        // Layout is deferred; without this flush the press could be tested against marker
        // positions from before the last change. The selection is cleared so that a marker picked
        // by an earlier drag takes no part in this one.
        lane->flushPendingLayout();
        lane->deselectAllMarkers();
        lane->mouseDown (lane_test::mouseEvent (*lane, { x0, 12.0f }, lane_test::kLeft | (mods & ~lane_test::kShift)));
        // Five equal steps, the last one landing on x1: from 100 to 143 the pointer passes 108.6,
        // 117.2, 125.8, 134.4 and 143.
        for (int i = 1; i <= 5; ++i)
            lane->mouseDrag (lane_test::mouseEvent (*lane, { x0 + (x1 - x0) * (float) i / 5.0f, 12.0f }, lane_test::kLeft | mods));
        lane->mouseUp (lane_test::mouseEvent (*lane, { x1, 12.0f }, lane_test::kLeft | mods));
    }

    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    ViewAreaDataModel& viewArea = models.viewArea;
    juce::UndoManager undo;
    std::unique_ptr<TimeSigMarkerTrack> lane;
};
} // namespace

TEST_F (TimeSigMarkerTrackTest, ANumeratorAloneReadsAsQuarters)
{
    auto* second = dynamic_cast<TimeSigMarker*> (lane->getMarker (1));
    ASSERT_NE (second, nullptr);
    // Stored and displayed text differ here: the state keeps "3" and `getDisplayText()` supplies
    // the "/4". A text with its own denominator is shown as it stands.
    second->getState().setProperty (IDs::markerText, "3", nullptr);
    EXPECT_EQ (second->getDisplayText(), "3/4");
    second->getState().setProperty (IDs::markerText, "6/8", nullptr);
    EXPECT_EQ (second->getDisplayText(), "6/8");
    EXPECT_FALSE (lane->getMarker (0)->draggable) << "the song's first signature stays put";
}

TEST_F (TimeSigMarkerTrackTest, PlacementRefusesEarlyTimesAndCloseNeighbours)
{
    struct Case
    {
        const char* name;
        double time;
        bool allowed;
    };
    // Two limits are probed from both sides. The second bar line is at 2 s, so 1.9 fails and 2.0
    // itself passes. The 3/4 sits at 10 s, so 10.05 is 0.05 s away and fails, while 10.11 is 0.11
    // s away and passes.
    const Case cases[] = {
        { "before the second bar line", 1.9, false },
        { "on the second bar line", 2.0, true },
        { "within 0.1 s of the 3/4", 10.05, false },
        { "just over 0.1 s away", 10.11, true },
        { "far on", 150.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // `nullptr` stands for a marker that is not in the lane yet, so both signatures count as
        // neighbours. Passing the 3/4 itself, as below, lifts the refusal at 10.05.
        EXPECT_EQ (lane->canPlaceMarker (nullptr, c.time), c.allowed);
    }
    // A marker never collides with itself.
    EXPECT_TRUE (lane->canPlaceMarker (lane->getMarker (1), 10.05));
}

TEST_F (TimeSigMarkerTrackTest, AMoveOffTheBarsAddsABarLineAsOneStepThatUndoRestoresExactly)
{
    const auto barsBefore = bars();
    const auto sigsBefore = signatures();
    drag (100.0f, 143.0f, lane_test::kShift); // 10 s to 14.3 s, no snapping
    EXPECT_NEAR (startOf (1), 14.3f, 1.0e-3f);
    // 14.3 s lies between the bars at 14 and 16 s, so the move has to insert a bar line. The flag
    // ties that line to the signature; other tests here expect it to follow the signature in a
    // plain drag and to vanish when the signature is deleted.
    EXPECT_TRUE ((bool) song.timeSigs.getState().getChild (1)[IDs::addedBar]);
    const auto barsAfter = bars();
    EXPECT_EQ (barsAfter.size(), barsBefore.size() + 1) << "a bar line under the moved signature";
    EXPECT_EQ (undo.getUndoDescription(), "Time Signature Move");

    // Five undo/redo cycles land on the same two states.
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        // Repeating the pair catches drift that a single round trip would miss, such as a bar line
        // left behind or inserted twice. The loop ends on a redo, so one more undo afterwards has
        // to empty the history.
        SCOPED_TRACE (cycle);
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (bars(), barsBefore);
        EXPECT_EQ (signatures(), sigsBefore);
        ASSERT_TRUE (undo.redo());
        EXPECT_EQ (bars(), barsAfter);
    }
    undo.undo();
    EXPECT_FALSE (undo.canUndo()) << "the whole drag was one step";
}

TEST_F (TimeSigMarkerTrackTest, ADropCloseToABarLineSnapsOntoItAndOneFurtherAwayAddsABarLine)
{
    // Both rows start from the 3/4 at 10 s, because the undo at the end of the loop body puts it
    // back. x 120.5 is 12.05 s, near enough to the bar at 12 s to snap; x 123 is 12.3 s, which is
    // too far and needs its own bar line.
    struct Case { const char* name; float toX; float start; bool addedBar; size_t newBars; };
    const Case cases[] = {
        { "0.05 s after the bar at 12 s: onto it", 120.5f, 12.0f, false, 0 },
        { "0.3 s after it: a bar line of its own", 123.0f, 12.3f, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto barsBefore = bars();
        drag (100.0f, c.toX, 0); // the 3/4 at 10 s, snapping on
        EXPECT_NEAR (startOf (1), c.start, 1.0e-3f);
        EXPECT_EQ ((bool) song.timeSigs.getState().getChild (1)[IDs::addedBar], c.addedBar);
        EXPECT_EQ (bars().size(), barsBefore.size() + c.newBars);
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (bars(), barsBefore);
        EXPECT_NEAR (startOf (1), 10.0f, 1.0e-3f);
    }
}

TEST_F (TimeSigMarkerTrackTest, APlainDragTakesItsAddedBarLineAlongAndACtrlDragLeavesIt)
{
    drag (100.0f, 143.0f, lane_test::kShift);
    // Proves that the line at 14.3 s was there after the first drag, so its absence later means
    // that it was removed, not that it was never added.
    const auto withBar = bars();
    // Times are matched within 1 ms rather than by equality, since a time worked out from a
    // `float` pixel position need not be exactly 14.3.
    auto has = [] (const std::vector<double>& list, double t)
    {
        return std::any_of (list.begin(), list.end(), [t] (double b) { return std::abs (b - t) < 1.0e-3; });
    };
    ASSERT_TRUE (has (withBar, 14.3));

    // A drag has to start where the previous one dropped the signature: at x 143 for 14.3 s here,
    // then at x 166 for 16.6 s.
    drag (143.0f, 166.0f, lane_test::kShift);
    EXPECT_NEAR (startOf (1), 16.6f, 1.0e-3f);
    EXPECT_FALSE (has (bars(), 14.3)) << "the added bar line went with the signature";
    EXPECT_TRUE (has (bars(), 16.6));

    // Shift is not held, so snapping is on, but 18.7 s is 0.7 s past the bar at 18 s and 1.3 s
    // short of the one at 20 s.
    drag (166.0f, 187.0f, juce::ModifierKeys::ctrlModifier); // 18.7 s: too far from a bar line to snap
    EXPECT_TRUE (has (bars(), 16.6)) << "a Ctrl-drag leaves the old bar line";
    EXPECT_TRUE (has (bars(), 18.7));
}

TEST_F (TimeSigMarkerTrackTest, ARefusedDropChangesNothingAndLeavesNoStep)
{
    // Appended without the undo manager, so the history stays empty and the final `canUndo()` can
    // be true only if the refused drag left a step. Bar index 10 is 20 s on the 2-s list.
    song.timeSigs.getState().appendChild (TimeSignatureDataModel::createTimeSignatureMarker ({ 20.0, 4, 4, 10, false }), nullptr);
    const auto barsBefore = bars();
    const auto sigsBefore = signatures();
    // x 199.5 is 19.95 s, 0.05 s from the signature at 20 s. Holding Shift keeps snapping out of
    // it, so the drop is judged at that very time.
    drag (100.0f, 199.5f, lane_test::kShift); // within 0.1 s of the signature at 20 s
    EXPECT_EQ (bars(), barsBefore);
    EXPECT_EQ (signatures(), sigsBefore);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (lane->getMarker (1)->displayState, GenericMarker::displayNormal);
}

TEST_F (TimeSigMarkerTrackTest, DeletingRemovesItsAddedBarLineAndNeverTheFirstSignature)
{
    drag (100.0f, 143.0f, lane_test::kShift);
    // The drag is preparation: it gives the 3/4 an added bar line at 14.3 s. With the history
    // cleared after it, the one undo further down has just the deletion to restore.
    undo.clearUndoHistory();
    const auto barsBefore = bars();
    const auto sigsBefore = signatures();

    lane->deleteMarkers ({ lane->getMarker (0) });
    EXPECT_EQ (song.timeSigs.getState().getNumChildren(), 2) << "the first signature stays";

    // The signature and its bar line leave in the same step, so a single `undo()` must bring back
    // both.
    lane->deleteMarkers ({ lane->getMarker (1) });
    EXPECT_EQ (song.timeSigs.getState().getNumChildren(), 1);
    EXPECT_EQ (bars().size(), barsBefore.size() - 1);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (bars(), barsBefore);
    EXPECT_EQ (signatures(), sigsBefore);
}

TEST_F (TimeSigMarkerTrackTest, TheFirstSignatureStaysInSightWhenScrolledAway)
{
    // Time 0 now lies left of the view. The layout that pins the marker is deferred, so it is
    // requested and flushed before the flag is read, and again after scrolling back.
    viewArea.setVisibleRange ({ 50.0, 150.0 }, nullptr);
    lane->requestMarkerLayout (true, true);
    lane->flushPendingLayout();
    auto* first = dynamic_cast<TimeSigMarker*> (lane->getMarker (0));
    EXPECT_TRUE (first->pinnedToLeft);
    // A pinned marker must also be clickable where it is shown: the hit test 2 px right of
    // `pinnedX` has to find it, although its own time is outside the view.
    EXPECT_EQ (first->getHitZone ({ first->pinnedX + 2.0f, 10.0f }).marker, first);
    viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
    lane->requestMarkerLayout (true, true);
    lane->flushPendingLayout();
    EXPECT_FALSE (first->pinnedToLeft);
}

// On an exact grid the move takes another path than on the plain bar list, and the undo name tells
// which one ran: "Move Time Signature" here against "Time Signature Move" there. The lane is
// declared after the models and `undo` it points to, so it is destroyed before them.
TEST (TimeSigMarkerTrackGridTest, WithAnExactGridAMoveIsTheBeatsModelsOneStep)
{
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    // 4/4 at 120 BPM: a bar every 2 s for 100 bars.
    song.loadGrid (beats_test::makeGrid (401, 100), 200.0);
    ViewAreaDataModel& viewArea = models.viewArea;
    viewArea.totalRange = juce::Range<double> (0.0, 200.0);
    viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
    juce::UndoManager undo;
    // At 120 BPM a beat lasts 60 / 120 = 0.5 s and four of them make the 2-s bar, so bar 5 starts
    // at 10 s. The marker is added without an undo manager and is no step of its own.
    song.timeSigs.getState().appendChild (TimeSignatureDataModel::createTimeSignatureMarker ({ 10.0, 3, 4, 5, false }), nullptr);

    TimeSigMarkerTrack lane (song.timeSigs.getState(), &viewArea, &song.beats, &song.timeSigs);
    lane.finishSetup();
    lane.setBounds (0, 0, kWidth, 25);
    lane.setState (song.timeSigs.getState(), &undo);
    lane.flushPendingLayout();
    undo.clearUndoHistory();
    ASSERT_TRUE (lane.hasExactGrid());
    ASSERT_EQ (lane.getNumMarkers(), 2);
    const auto barsBefore = beats_test::barTimes (*song.beats.getBeatTimings());

    // The 3/4 from bar 5 (10 s) to bar 10 (20 s).
    lane.mouseDown (lane_test::mouseEvent (lane, { 101.0f, 12.0f }, lane_test::kLeft));
    // Press and release are 100 px apart, from x 101 to x 201, which is a move of 10 s.
    for (float x : { 120.0f, 160.0f, 201.0f })
        lane.mouseDrag (lane_test::mouseEvent (lane, { x, 12.0f }, lane_test::kLeft));
    lane.mouseUp (lane_test::mouseEvent (lane, { 201.0f, 12.0f }, lane_test::kLeft));
    EXPECT_NEAR ((double) song.timeSigs.getState().getChild (1)[IDs::startTime], 20.0, 1.0e-3);
    EXPECT_EQ (undo.getUndoDescription(), "Move Time Signature");

    ASSERT_TRUE (undo.undo());
    EXPECT_FALSE (undo.canUndo()) << "one step";
    EXPECT_EQ (beats_test::barTimes (*song.beats.getBeatTimings()), barsBefore);
    EXPECT_NEAR ((double) song.timeSigs.getState().getChild (1)[IDs::startTime], 10.0, 1.0e-3);
}

// The readout's time-signature button selects the lane's signature in force at the readout's time;
// before the first signature the selection stays as it was.
TEST_F (TimeSigMarkerTrackTest, TheReadoutsTimeSignatureButtonSelectsTheSignatureInForce)
{
    TimeAndOverviewItem readout (song.beats, models.transport, models.chords, models.dsp);
    // The readout reaches the lane through this callback, so the end of the test can take the lane
    // away by replacing the function, without building a new readout.
    readout.findTimeSignatureLane = [this]() -> MarkerTrack* { return lane.get(); };
    struct Case
    {
        double time;
        int selected;
    };
    // The expected marker goes from 1 to 0 and back to 1, so a selection left over from the
    // previous row would show up in the second and third. The row at 10.0 checks that a signature
    // is in force from its own start time, that time included.
    for (const auto& c : { Case { 12.0, 1 }, Case { 3.0, 0 }, Case { 150.0, 1 }, Case { 10.0, 1 } })
    {
        SCOPED_TRACE (c.time);
        readout.refresh (c.time);
        readout.getTimeSignatureButton().onClick();
        ASSERT_EQ (lane->getSelectedMarkers().size(), 1u);
        EXPECT_EQ (lane->getSelectedMarkers()[0], lane->getMarker (c.selected));
    }
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0) << "selecting changes nothing in the song";

    // Without a lane the button does nothing.
    readout.findTimeSignatureLane = [] () -> MarkerTrack* { return nullptr; };
    readout.getTimeSignatureButton().onClick();
}

//==============================================================================
namespace
{
/** The lane's time-signature editor on the plain bar list (4/4, then 3/4 from 10 s). */
class TimeSigEditorTest : public TimeSigMarkerTrackTest
{
protected:
    // Replaces the base version, so it has to release the lane itself. Pumping afterwards lets
    // messages posted while the lane and its editor closed run before the models are destroyed.
    void TearDown() override
    {
        lane.reset();
        pump();
    }

    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    MarkerEditControl* control() const { return lane->getEditControl(); }
    // Gives null both when the lane has no edit control and when the control holds another kind of
    // editor, so one null check covers both.
    TimeSigEditor* editor() const
    {
        return control() != nullptr ? dynamic_cast<TimeSigEditor*> (control()->getEditor()) : nullptr;
    }
    /** Bars and signatures together: what an undo must put back. */
    juce::String songXml() const
    {
        // Four decimals hide rounding noise well below a tenth of a millisecond, which would
        // otherwise make two equal bar lists differ as text.
        juce::String out;
        for (double t : bars())
            out << juce::String (t, 4) << " ";
        return out + signatures();
    }
    /** Opens the editor on the existing signature at t. */
    TimeSigEditor* openAt (double t)
    {
        lane->editMarkerAt (t);
        return editor();
    }
    /** Gives the lane a label set of these (name, colour) entries. */
    void useLabels (std::initializer_list<std::pair<const char*, const char*>> labels)
    {
        // The order of the entries matters: the first is choice 1 for `labelChosen` and id 100 in
        // the lane's menu, the second is choice 2 and id 101.
        juce::ValueTree scheme ("TestLabels");
        for (auto [name, colour] : labels)
        {
            juce::ValueTree l (IDs::Label);
            l.setProperty (IDs::name, name, nullptr);
            l.setProperty (IDs::color, colour, nullptr);
            scheme.appendChild (l, nullptr);
        }
        lane->setLabelSet (std::make_shared<MarkerLabelSet> (scheme));
    }
    // Needs an open editor, as the pointer is used unchecked. The item ids are the numbers
    // themselves. Notifications are synchronous, so the editor reacts to the numerator first and
    // passes through 6/4 on the way from 3/4 to 6/8.
    void choose (int numerator, int denominator)
    {
        editor()->numeratorBox.setSelectedId (numerator, juce::sendNotificationSync);
        editor()->denominatorBox.setSelectedId (denominator, juce::sendNotificationSync);
    }
};
} // namespace

TEST_F (TimeSigEditorTest, AnExistingSignatureChangesOnlyOnOkAsOneChangeStep)
{
    const auto before = songXml();
    auto* ed = openAt (10.0);
    ASSERT_NE (ed, nullptr);
    EXPECT_EQ (ed->numeratorBox.getSelectedId(), 3);
    EXPECT_EQ (ed->denominatorBox.getSelectedId(), 4);
    // The slider test below pins down the mode numbers: 0 keeps the bars, 1 keeps the beats, 2 is
    // a fixed tempo and 3 a number of bars.
    EXPECT_EQ (ed->getDistributionMode(), 1) << "keep existing beats";
    EXPECT_EQ (ed->keepBeatsToggle.getTooltip(), "Use the existing beats and adjust the bar lines to fit the number of beats.");
    EXPECT_FALSE (lane->isEnabled()) << "no mouse editing while the dialog is open";
    EXPECT_EQ (control()->getPreferredSize().x, 320);

    choose (6, 8);
    EXPECT_EQ (ed->getLabelText().toString(), "6/8");
    // A `juce::Value` tells its listeners asynchronously, so without the pump the next check would
    // run before the editor had seen the new colour.
    control()->getColourValue() = "FF00FF00";
    pump();
    EXPECT_EQ (songXml(), before) << "nothing reaches the song before Ok";
    EXPECT_FALSE (undo.canUndo());

    // The argument says whether the dialog is cancelled: `false` is Ok and commits, `true` is
    // Cancel.
    control()->closeEditor (false);
    EXPECT_TRUE (lane->isEnabled());
    const auto marker = song.timeSigs.getState().getChild (1);
    EXPECT_EQ (marker[IDs::markerText].toString(), "6/8");
    EXPECT_EQ (GenericMarker::colourFromText (marker[IDs::markerColor].toString()), juce::Colour (0xff00ff00));
    EXPECT_EQ (undo.getUndoDescription(), "Change Time Signature");
    // Zero here, with a step in the history, means that a new transaction is already waiting, so a
    // later edit cannot be merged into this one.
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);

    const auto after = songXml();
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        SCOPED_TRACE (cycle);
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (songXml(), before);
        EXPECT_FALSE (undo.canUndo()) << "text, colour and bars are one step";
        ASSERT_TRUE (undo.redo());
        EXPECT_EQ (songXml(), after);
    }
}

TEST_F (TimeSigEditorTest, TextsTheListsCannotShowNeitherFailNorCommit)
{
    struct Case
    {
        const char* text;
        int numerator, denominator; // what the lists show afterwards
    };
    // The lists stay at 3/4 when a part is missing or not on offer, as in "3/", "17/4" or "3/5". A
    // lone "7" gives 7/4, "5.9/16" is cut to 5/16 rather than rounded to 6, and the third part of
    // "2/2/9" is ignored.
    const Case cases[] = {
        { "", 3, 4 },      { "3/", 3, 4 },   { "Verse", 3, 4 }, { "17/4", 3, 4 }, { "3/5", 3, 4 },
        { "/8", 3, 4 },    { "7", 7, 4 },    { "6/8", 6, 8 },   { "5.9/16", 5, 16 }, { "2/2/9", 2, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto* ed = openAt (10.0);
        ASSERT_NE (ed, nullptr);
        const auto before = songXml();
        ed->getLabelText() = juce::String (c.text);
        pump();
        EXPECT_EQ (ed->numeratorBox.getSelectedId(), c.numerator);
        EXPECT_EQ (ed->denominatorBox.getSelectedId(), c.denominator);
        EXPECT_EQ (ed->getLabelText().toString(), juce::String (c.numerator) + "/" + juce::String (c.denominator))
            << "the text follows the lists";
        EXPECT_EQ (songXml(), before);
        control()->closeEditor (false);
        EXPECT_EQ (song.timeSigs.getState().getChild (1)[IDs::markerText].toString(),
                   juce::String (c.numerator) + "/" + juce::String (c.denominator));
        // The rows may differ in whether Ok leaves a step, so the history is unwound until it is
        // empty. The next row then opens on 3/4 again.
        while (undo.canUndo())
            undo.undo();
        undo.clearUndoHistory();
        pump();
    }
}

TEST_F (TimeSigEditorTest, ANewSignatureIsOneAddStepAndCancelledLeavesNothing)
{
    // An edit before the dialog, which Cancel must leave undoable.
    drag (100.0f, 143.0f, lane_test::kShift);
    ASSERT_EQ (undo.getUndoDescription(), "Time Signature Move");
    const auto before = songXml();

    // 50.3 s lies between the bars at 50 and 52 s, so the signature needs a bar line of its own
    // and Cancel has two things to remove.
    auto* added = lane->addMarker (50.3f, -1, 0, nullptr);
    ASSERT_NE (added, nullptr);
    auto* ed = editor();
    ASSERT_NE (ed, nullptr) << "adding opens the editor at once";
    EXPECT_TRUE (ed->isNewSignature());
    // The marker is in the model while the dialog is open: two signatures from the setup plus this
    // one.
    EXPECT_EQ (song.timeSigs.getNumTimeSignatures(), 3) << "the provisional marker";
    EXPECT_EQ (ed->getOldInfo().numerator, 3) << "the signature in force before it";
    control()->closeEditor (true);
    EXPECT_EQ (songXml(), before) << "no marker and no bar line left behind";
    EXPECT_EQ (undo.getUndoDescription(), "Time Signature Move") << "the edit before stays undoable";
    // Undoing a step normally leaves it available for redo. That must be gone as well, or redo
    // would bring back a signature the user had cancelled.
    EXPECT_FALSE (undo.canRedo());
    EXPECT_TRUE (lane->isEnabled());
    pump();

    lane->addMarker (50.3f, -1, 0, nullptr);
    ASSERT_NE (editor(), nullptr);
    choose (5, 4);
    control()->closeEditor (false);
    EXPECT_EQ (undo.getUndoDescription(), "Add Time Signature");
    EXPECT_EQ (song.timeSigs.getNumTimeSignatures(), 3);
    const auto after = songXml();
    EXPECT_NE (after, before);
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        SCOPED_TRACE (cycle);
        ASSERT_TRUE (undo.undo());
        EXPECT_EQ (songXml(), before);
        // Finding the earlier drag on top after one undo shows that the marker, its text and its
        // bar line form a single step.
        EXPECT_EQ (undo.getUndoDescription(), "Time Signature Move") << "one step";
        ASSERT_TRUE (undo.redo());
        EXPECT_EQ (songXml(), after);
    }
}

TEST_F (TimeSigEditorTest, CancelUndoesNothingButTheProvisionalMarker)
{
    auto other = song.timeSigs.getState().getChild (1);
    const auto colourBefore = other[IDs::markerColor];

    // An edit still open in the current transaction is not the editor's to undo.
    undo.beginNewTransaction ("an earlier edit");
    // The transaction is left open, so whatever is performed next without a new one would join it.
    // An editor that cancelled by undoing the current transaction would take this colour change
    // along.
    other.setProperty (IDs::markerColor, "ff123456", &undo);
    ASSERT_GT (undo.getNumActionsInCurrentTransaction(), 0);
    openAt (10.0);
    control()->closeEditor (true);
    EXPECT_EQ (other[IDs::markerColor].toString(), "ff123456");
    EXPECT_EQ (undo.getUndoDescription(), "an earlier edit");
    pump();

    // The user undid the provisional marker while the dialog was open: Cancel finds it gone and
    // undoes nothing more.
    lane->addMarker (50.3f, -1, 0, nullptr);
    ASSERT_NE (editor(), nullptr);
    // Removes the provisional marker behind the open dialog. A Cancel that then undid one step
    // blindly would reach the colour edit.
    ASSERT_TRUE (undo.undo());
    control()->closeEditor (true);
    EXPECT_EQ (other[IDs::markerColor].toString(), "ff123456");
    EXPECT_EQ (undo.getUndoDescription(), "an earlier edit");
    EXPECT_EQ (song.timeSigs.getNumTimeSignatures(), 2);
    pump();

    // Closed any other way (a song switch, quitting) counts as Cancel.
    const auto before = songXml();
    lane->addMarker (50.3f, -1, 0, nullptr);
    ASSERT_NE (editor(), nullptr);
    lane->closeEditWindow();
    EXPECT_EQ (songXml(), before);
    EXPECT_TRUE (lane->isEnabled());
    EXPECT_EQ (undo.getUndoDescription(), "an earlier edit");
    // The one step left is the colour edit, still intact after three dialogs closed without Ok.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (other[IDs::markerColor], colourBefore);
}

TEST_F (TimeSigEditorTest, TheSlidersChooseTheirOptionsAndTheBarCountCarriesOver)
{
    auto* ed = openAt (10.0);
    ASSERT_NE (ed, nullptr);
    // Three beats in 2 s is 3 / 2 * 60 = 90 BPM.
    EXPECT_EQ (juce::roundToInt (ed->bpmSlider.getValue()), 90) << "3/4 with 2-s bars";
    const int average = juce::roundToInt (song.beats.getAverageBpm());
    ed->bpmSlider.setValue (average, juce::sendNotificationSync);
    EXPECT_EQ (ed->getDistributionMode(), 1) << "the song's own tempo chooses nothing";
    // Picks a value that is certain to differ from the average: normally 100, or 101 if the
    // average is 100 itself.
    ed->bpmSlider.setValue (average == 100 ? 101 : 100, juce::sendNotificationSync);
    EXPECT_EQ (ed->getDistributionMode(), 2);
    EXPECT_TRUE (ed->fixedBpmToggle.getToggleState());
    ed->barsSlider.setValue (12, juce::sendNotificationSync);
    EXPECT_EQ (ed->getDistributionMode(), 3);
    EXPECT_FALSE (ed->fixedBpmToggle.getToggleState());
    ed->keepBarsToggle.triggerClick();
    pump();
    EXPECT_EQ (ed->getDistributionMode(), 0);
    // The slider already stands at 12, so setting it again brings no change and cannot choose its
    // option. The toggle is therefore switched on directly.
    ed->barsSlider.setValue (12, juce::sendNotificationSync);
    ed->numBarsToggle.setToggleState (true, juce::sendNotificationSync);
    control()->closeEditor (false);
    // The count is read from the class, not from an editor, so it outlives the dialog and this
    // test too. The chosen mode does not carry over: the next dialog is back at 1.
    EXPECT_EQ (TimeSigEditor::getLastBarCount(), 12);
    pump();

    auto* next = openAt (10.0);
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (juce::roundToInt (next->barsSlider.getValue()), 12);
    EXPECT_EQ (next->getDistributionMode(), 1);
}

TEST_F (TimeSigEditorTest, AFixedTempoReLaysTheBarsFromTheSignatureOn)
{
    auto* ed = openAt (10.0);
    ASSERT_NE (ed, nullptr);
    ed->bpmSlider.setValue (100, juce::sendNotificationSync);
    ASSERT_EQ (ed->getDistributionMode(), 2);
    control()->closeEditor (false);
    EXPECT_EQ (undo.getUndoDescription(), "Change Time Signature");
    // The lower bound leaves 1 ms for a bar that comes out just under 10 s. Three beats at 100 BPM
    // last 3 * 60 / 100 = 1.8 s, so the bars should run 10.0, 11.8, 13.6.
    std::vector<double> after10;
    for (double t : bars())
        if (t >= 10.0 - 1.0e-3 && t < 30.0)
            after10.push_back (t);
    ASSERT_GE (after10.size(), 3u);
    EXPECT_NEAR (after10[0], 10.0, 1.0e-3) << "the signature's bar stays";
    EXPECT_NEAR (after10[1] - after10[0], 1.8, 1.0e-3) << "3/4 at 100 BPM";
    EXPECT_NEAR (after10[2] - after10[1], 1.8, 1.0e-3);
}

TEST_F (TimeSigEditorTest, APlaceholderLabelSetsOnlyTheColour)
{
    useLabels ({ { "<default>", "FF336699" }, { "7/8", "FFAA0000" } });
    auto* ed = openAt (10.0);
    ASSERT_NE (ed, nullptr);
    ASSERT_NE (ed->getChooserButton(), nullptr);
    EXPECT_EQ (ed->createChooserMenu().getNumItems(), 2);
    // Choices count from 1. "<default>" is no signature, so the text has to stay 3/4 while the
    // colour is taken; "7/8" moves both lists as well.
    ed->labelChosen (1);
    pump();
    EXPECT_EQ (ed->getLabelText().toString(), "3/4");
    EXPECT_EQ (GenericMarker::colourFromText (control()->getColourValue().toString()), juce::Colour (0xff336699));
    ed->labelChosen (2);
    pump();
    EXPECT_EQ (ed->numeratorBox.getSelectedId(), 7);
    EXPECT_EQ (ed->denominatorBox.getSelectedId(), 8);
    control()->closeEditor (true);
    EXPECT_EQ (song.timeSigs.getState().getChild (1)[IDs::markerText].toString(), "3/4") << "cancelled";
}

TEST_F (TimeSigEditorTest, TheLaneOffersAddingAndEditingAndADoubleClickAdds)
{
    useLabels ({ { "6/8", "FF336699" } });
    lane->selectOnlyMarker (lane->getMarker (1));
    int found = 0;
    const auto menu = lane->createContextMenu();
    // `true` makes the iterator descend into submenus. Matches are counted because a missing entry
    // would otherwise slip through the loop unnoticed.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "Add a Time Signature marker" || it.getItem().text == "Edit marker properties...")
        {
            ++found;
            EXPECT_TRUE (it.getItem().isEnabled) << it.getItem().text;
        }
    EXPECT_EQ (found, 2);

    lane->deselectAllMarkers();
    lane->mouseDoubleClick (lane_test::mouseEvent (*lane, { 503.0f, 12.0f }, lane_test::kLeft));
    ASSERT_NE (editor(), nullptr);
    EXPECT_TRUE (editor()->isNewSignature());
    EXPECT_EQ (song.timeSigs.getNumTimeSignatures(), 3);
    EXPECT_EQ (editor()->getLabelText().toString(), "3/4") << "the signature in force there";
    control()->closeEditor (true);
    EXPECT_EQ (song.timeSigs.getNumTimeSignatures(), 2);
}

TEST_F (TimeSigEditorTest, TheMenuInsertsCopiesAndLabelsButNeverRewritesASignaturesText)
{
    useLabels ({ { "6/8", "FF336699" }, { "7/8", "FFAA0000" } });
    lane->selectOnlyMarker (lane->getMarker (0));

    // Item ids tell where a text comes from: 1000 plus the marker's index for a copy, 100 plus the
    // label's index for a label. Submenu titles are gathered apart from the items that can be
    // chosen.
    std::map<int, juce::String> items;
    juce::StringArray submenus;
    const auto menu = lane->createContextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        if (it.getItem().subMenu != nullptr)
            submenus.add (it.getItem().text);
        else if (! it.getItem().isSeparator)
            items[it.getItem().itemID] = it.getItem().text;
    }
    EXPECT_FALSE (submenus.contains ("Replace text with"));
    EXPECT_FALSE (submenus.contains ("Replace text from existing marker"));
    EXPECT_TRUE (submenus.contains ("Insert copy of existing marker"));
    EXPECT_TRUE (submenus.contains ("Add a Time Signature marker"));
    EXPECT_EQ (items[1000], "4/4");
    EXPECT_EQ (items[1001], "3/4");
    EXPECT_EQ (items[100], "6/8");
    EXPECT_EQ (items[101], "7/8");
    for (const auto& [id, text] : items)
        EXPECT_FALSE ((id >= 200 && id < 300) || (id >= 2000 && id < 3000)) << id << " " << text;

    // The replacing ids, should they arrive, leave the 4/4 over its four-beat bars alone.
    const auto before = songXml();
    // Passed in directly, as the menu does not offer these ids. The 4/4 is still the selected
    // marker, so a replacement would land on it.
    lane->handleMenuResult (2001);
    lane->handleMenuResult (201);
    EXPECT_EQ (songXml(), before);
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 0);
    EXPECT_FALSE (undo.canUndo());

    // A copy of the 3/4 goes in at the menu time, through the signature editor.
    lane->mouseDown (lane_test::mouseEvent (*lane, { 303.0f, 12.0f }, lane_test::kRight));
    lane->mouseUp (lane_test::mouseEvent (*lane, { 303.0f, 12.0f }, lane_test::kRight));
    pump();
    // 1001 is the copy of marker 1, the 3/4. The click at x 303 was at 30.3 s, between two bar
    // lines.
    lane->handleMenuResult (1001);
    ASSERT_NE (editor(), nullptr);
    EXPECT_TRUE (editor()->isNewSignature());
    EXPECT_EQ (editor()->getLabelText().toString(), "3/4");
    control()->closeEditor (false);
    pump();
    EXPECT_EQ (song.timeSigs.getNumTimeSignatures(), 3);
}
