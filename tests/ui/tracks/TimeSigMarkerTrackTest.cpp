#include "MarkerTrackFixture.h"

#include "model/BeatTimings.h"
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
    void SetUp() override
    {
        std::vector<double> bars;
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

    void TearDown() override { lane.reset(); }

    std::vector<double> bars() const { return beats_test::barTimes (*song.beats.getBeatTimings()); }
    juce::String signatures() const { return song.timeSigs.getState().toXmlString(); }
    float startOf (int i) const { return song.timeSigs.getState().getChild (i)[IDs::startTime]; }

    /** Press on a marker's x, drag in steps to x1, release. Shift (held after the press, where it
        would change the selection) turns snapping off; Ctrl is held from the press. */
    void drag (float x0, float x1, int mods)
    {
        lane->flushPendingLayout();
        lane->deselectAllMarkers();
        lane->mouseDown (lane_test::mouseEvent (*lane, { x0, 12.0f }, lane_test::kLeft | (mods & ~lane_test::kShift)));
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
    EXPECT_TRUE ((bool) song.timeSigs.getState().getChild (1)[IDs::addedBar]);
    const auto barsAfter = bars();
    EXPECT_EQ (barsAfter.size(), barsBefore.size() + 1) << "a bar line under the moved signature";
    EXPECT_EQ (undo.getUndoDescription(), "Time Signature Move");

    // Five undo/redo cycles land on the same two states.
    for (int cycle = 0; cycle < 5; ++cycle)
    {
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
    const auto withBar = bars();
    auto has = [] (const std::vector<double>& list, double t)
    {
        return std::any_of (list.begin(), list.end(), [t] (double b) { return std::abs (b - t) < 1.0e-3; });
    };
    ASSERT_TRUE (has (withBar, 14.3));

    drag (143.0f, 166.0f, lane_test::kShift);
    EXPECT_NEAR (startOf (1), 16.6f, 1.0e-3f);
    EXPECT_FALSE (has (bars(), 14.3)) << "the added bar line went with the signature";
    EXPECT_TRUE (has (bars(), 16.6));

    drag (166.0f, 187.0f, juce::ModifierKeys::ctrlModifier); // 18.7 s: too far from a bar line to snap
    EXPECT_TRUE (has (bars(), 16.6)) << "a Ctrl-drag leaves the old bar line";
    EXPECT_TRUE (has (bars(), 18.7));
}

TEST_F (TimeSigMarkerTrackTest, ARefusedDropChangesNothingAndLeavesNoStep)
{
    song.timeSigs.getState().appendChild (TimeSignatureDataModel::createTimeSignatureMarker ({ 20.0, 4, 4, 10, false }), nullptr);
    const auto barsBefore = bars();
    const auto sigsBefore = signatures();
    drag (100.0f, 199.5f, lane_test::kShift); // within 0.1 s of the signature at 20 s
    EXPECT_EQ (bars(), barsBefore);
    EXPECT_EQ (signatures(), sigsBefore);
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (lane->getMarker (1)->displayState, GenericMarker::displayNormal);
}

TEST_F (TimeSigMarkerTrackTest, DeletingRemovesItsAddedBarLineAndNeverTheFirstSignature)
{
    drag (100.0f, 143.0f, lane_test::kShift);
    undo.clearUndoHistory();
    const auto barsBefore = bars();
    const auto sigsBefore = signatures();

    lane->deleteMarkers ({ lane->getMarker (0) });
    EXPECT_EQ (song.timeSigs.getState().getNumChildren(), 2) << "the first signature stays";

    lane->deleteMarkers ({ lane->getMarker (1) });
    EXPECT_EQ (song.timeSigs.getState().getNumChildren(), 1);
    EXPECT_EQ (bars().size(), barsBefore.size() - 1);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (bars(), barsBefore);
    EXPECT_EQ (signatures(), sigsBefore);
}

TEST_F (TimeSigMarkerTrackTest, TheFirstSignatureStaysInSightWhenScrolledAway)
{
    viewArea.setVisibleRange ({ 50.0, 150.0 }, nullptr);
    lane->requestMarkerLayout (true, true);
    lane->flushPendingLayout();
    auto* first = dynamic_cast<TimeSigMarker*> (lane->getMarker (0));
    EXPECT_TRUE (first->pinnedToLeft);
    EXPECT_EQ (first->getHitZone ({ first->pinnedX + 2.0f, 10.0f }).marker, first);
    viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
    lane->requestMarkerLayout (true, true);
    lane->flushPendingLayout();
    EXPECT_FALSE (first->pinnedToLeft);
}

TEST_F (TimeSigMarkerTrackTest, AddingWaitsForTheEditorAndSaysSo)
{
    const auto sigsBefore = signatures();
    EXPECT_EQ (lane->addMarker (50.0f, -1, -1, nullptr), nullptr);
    lane->mouseDown (lane_test::mouseEvent (*lane, { 500.0f, 12.0f }, lane_test::kLeft | juce::ModifierKeys::altModifier));
    EXPECT_EQ (signatures(), sigsBefore);
    EXPECT_FALSE (undo.canUndo());

    // Editing an existing signature waits for the same editor: the plain text editor would let any
    // text through as a signature.
    lane->selectOnlyMarker (lane->getMarker (0));
    EXPECT_EQ (lane->editMarkerAt (lane->getMarker (0)->getStartTime()), nullptr);
    EXPECT_EQ (lane->getEditWindow(), nullptr);

    int found = 0;
    const auto menu = lane->createContextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "Add a Time Signature marker" || it.getItem().text == "Edit marker properties...")
        {
            ++found;
            EXPECT_FALSE (it.getItem().isEnabled) << it.getItem().text << ": greyed, not silent";
        }
    EXPECT_EQ (found, 2);
}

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
    readout.findTimeSignatureLane = [this]() -> MarkerTrack* { return lane.get(); };
    struct Case
    {
        double time;
        int selected;
    };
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
