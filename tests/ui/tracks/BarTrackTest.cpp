/*
 * Checks the rest of BarTrack's behaviour: bar edits, commands, context menu, edit modes, mouse
 * input in its two zones, and painting. The fixture loads a beat grid, shows 100 s over 1000 px
 * and builds the lane on the shared models, so a test acts on the lane or a model and reads the
 * effect from the other side. The upper band selects a loop, while the area below it moves the
 * playhead. Painting tests render to an image and compare pixel colours at positions worked out
 * from that scale. The Analyzers flags are global state, which TearDown puts back after each test.
 */
#include "../StandaloneApplication.h"
#include <gtest/gtest.h>

#include "analysis/Analyzers.h"
#include "support/RegisteredModels.h"
#include "app/Identifiers.h"
#include "model/BeatsTestSupport.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/CommandIDs.h"
#include "ui/ThemeTestSupport.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/LaneTestSupport.h"
#include "ui/tracks/MarkerTrack.h"

namespace
{
constexpr double kSongSeconds = 200.0; // 4/4 at 120 BPM: bars every 2 s, beats every 0.5 s
constexpr int kWidth = 1000;           // 0..100 s shown: 10 px per second
constexpr int kHeight = 35;

using namespace lane_test;

class BarTrackTest : public ::testing::Test
{
protected:
    // The song and the visible range come before the lane, which is built on models that are
    // already filled.
    void SetUp() override
    {
        loadGridSong();
        viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
        setPlayState (TransportModel::Stopped);
        makeLane();
    }

    // The lane goes first, while its models still exist. The two Analyzers flags outlive the
    // fixture, so a test that changes them would otherwise disable commands in the tests after it.
    void TearDown() override
    {
        lane.reset();
        Analyzers::commandsEnabled = true;
        Analyzers::beatsRunning = false;
    }

    /** firstBarBeat 1 lets the beats shift both ways. */
    void loadGridSong (uint32_t firstBarBeat = 0)
    {
        song.loadGrid (beats_test::makeGrid (int (kSongSeconds * 2) + 4, int (kSongSeconds / 2), 4, firstBarBeat),
                       kSongSeconds);
        // Snapping is off so that a click at x 423 means exactly 42.3 s. The history is cleared
        // last, so canUndo() then reports just what the test itself did.
        song.beats.setSnapping (SnappingValue::none, nullptr);
        song.undo.clearUndoHistory();
    }

    void makeLane()
    {
        lane = std::make_unique<BarTrack> (&viewArea, &transport, &song.beats);
        lane->setBounds (0, 0, kWidth, kHeight);
        lane->setUndoManager (&song.undo);
    }

    // Writes the state property directly, without an undo manager, so a test can reach states such
    // as NoAudio without any audio device or file.
    void setPlayState (TransportModel::PlayState s) { transport.getState().setProperty ("playState", (int) s, nullptr); }

    // Asks the lane for fresh command info at each call, so the answer reflects the models at that
    // moment. A command counts as active when the disabled flag is missing.
    bool isActive (juce::CommandID id)
    {
        juce::ApplicationCommandInfo info (id);
        lane->getCommandInfo (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    }

    /** Presses at one x in the upper band, drags through the others and releases at the last. */
    void dragInBand (std::initializer_list<float> xs, int extraMods = 0, bool escapeMidway = false)
    {
        const float first = *xs.begin();
        lane->mouseDown (mouseEvent (*lane, { first, 5.0f }, kLeft | extraMods));
        float last = first;
        for (float x : xs)
        {
            lane->mouseDrag (mouseEvent (*lane, { x, 5.0f }, kLeft | extraMods));
            last = x;
        }
        if (escapeMidway)
        {
            // The lane reports Escape as not handled here, although it does cancel the selection.
            // During a bar drag the same key is reported as handled.
            EXPECT_FALSE (lane->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        }
        lane->mouseUp (mouseEvent (*lane, { last, 5.0f }, extraMods));
    }

    // Declaration order matters: song is constructed from models, the references point into
    // models, and the lane holds pointers to these objects. Destruction runs in reverse, so the
    // lane must come after them.
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    ViewAreaDataModel& viewArea = models.viewArea;
    TransportModel& transport = models.transport;
    MetronomeDataModel& metronome = models.metronome;
    std::unique_ptr<BarTrack> lane;
};
} // namespace

TEST_F (BarTrackTest, BarEditsAreOneNamedUndoStepEachAndUndoRestoresTheBars)
{
    // Bars stand at 12 and 14 s, so 13.5 s is 5 s / 10 = 0.5 s or 5 px short of a line in time,
    // and the insertion is still accepted.
    struct Case { const char* what; std::function<void (BarTrack&)> edit; };
    const Case cases[] = {
        { "insert", [] (BarTrack& l) { EXPECT_TRUE (l.insertBarAt (13.5)); } },
        { "delete", [] (BarTrack& l) { EXPECT_TRUE (l.deleteBarAt (13.0)); } },
        { "halve", [] (BarTrack& l) { l.halveBpm(); } },
        { "double", [] (BarTrack& l) { l.doubleBpm(); } },
        { "shift left", [] (BarTrack& l) { l.shiftBeats (-1); } },
        { "shift right", [] (BarTrack& l) { l.shiftBeats (1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Reloads the song under the same lane, so each edit starts from the same bars and an
        // empty history. The snapshot has to be taken after this.
        loadGridSong (1);
        const auto before = song.bars();
        c.edit (*lane);
        const auto after = song.bars();
        EXPECT_NE (after, before);
        // The history lists the beats model's own step names.
        const auto name = song.undo.getUndoDescription();
        EXPECT_TRUE (name == "Change beat timings" || name == "Change bar timings") << name;
        // Zero actions means that a new transaction has been started, so whatever edit comes next
        // cannot merge into this step.
        EXPECT_EQ (song.undo.getNumActionsInCurrentTransaction(), 0); // the step is closed
        ASSERT_TRUE (song.undo.undo());
        EXPECT_EQ (song.bars(), before);
        EXPECT_FALSE (song.undo.canUndo()); // exactly one step
        ASSERT_TRUE (song.undo.redo());
        EXPECT_EQ (song.bars(), after);
    }
}

TEST_F (BarTrackTest, InsertingNextToABarLineIsRefused)
{
    const auto before = song.bars();
    // insertBarAt takes seconds, but closeness is judged on screen: at 10 px per second, 12.3 s is
    // x 123 and the line at 12 s is x 120. isBarLineNear below takes the pixel position itself.
    EXPECT_FALSE (lane->insertBarAt (12.3)); // 3 px from the bar line at 12 s
    EXPECT_TRUE (lane->isBarLineNear (125));
    EXPECT_FALSE (lane->isBarLineNear (130));
    EXPECT_FALSE (lane->insertBarAt (-5.0));  // before the first bar line
    EXPECT_FALSE (lane->insertBarAt (500.0)); // after the last
    EXPECT_EQ (song.bars(), before);
    EXPECT_FALSE (song.undo.canUndo());
}

TEST_F (BarTrackTest, CommandsReportNamesAndTheirActiveStates)
{
    loadGridSong (1); // beats can shift both ways
    // Needed for modifyBarsInLoop, which is disabled while looping is off; the check that each
    // command is active would fail without it.
    transport.setLooping (true, nullptr); // a loop's bars can be re-laid
    juce::Array<juce::CommandID> ids;
    lane->getAllCommands (ids);
    // Array equality compares order as well as content, so reordering the lane's command list
    // breaks this expectation.
    EXPECT_EQ (ids, (juce::Array<juce::CommandID> { CommandIDs::halveBpm, CommandIDs::doubleBpm, CommandIDs::shiftBeatsLeft,
                                                    CommandIDs::shiftBeatsRight, CommandIDs::editBarTimes,
                                                    CommandIDs::editAsFixedBpm, CommandIDs::modifyBarsInLoop }));
    struct Info { juce::CommandID id; const char* name; };
    static const Info kInfos[] = { { CommandIDs::halveBpm, "Halve BPM" }, { CommandIDs::doubleBpm, "Double BPM" },
                                   { CommandIDs::shiftBeatsLeft, "Shift Beats Left" },
                                   { CommandIDs::shiftBeatsRight, "Shift Beats Right" },
                                   { CommandIDs::editBarTimes, "Edit bar times" },
                                   { CommandIDs::editAsFixedBpm, "Edit as fixed bpm" },
                                   { CommandIDs::modifyBarsInLoop, "Modify bars in loop region" } };
    for (const auto& i : kInfos)
    {
        juce::ApplicationCommandInfo info (i.id);
        lane->getCommandInfo (i.id, info);
        EXPECT_EQ (info.shortName, i.name);
        EXPECT_EQ (info.categoryName, "Analyzers");
        EXPECT_TRUE (isActive (i.id)) << i.name; // 120 BPM, one time signature, beats to shift
    }

    // The argument says whether the blocker applies, not the value of the underlying flag. That is
    // why the commandsEnabled entry inverts it and the others pass it on.
    struct Blocker { const char* what; std::function<void (bool)> set; };
    const Blocker blockers[] = {
        { "count-in running", [this] (bool on) { metronome.setCountInRunning (on); } },
        { "analysis commands off", [] (bool on) { Analyzers::commandsEnabled = ! on; } },
        { "beat analysis running", [] (bool on) { Analyzers::beatsRunning = on; } },
    };
    for (const auto& b : blockers)
    {
        b.set (true);
        for (const auto& i : kInfos)
            EXPECT_FALSE (isActive (i.id)) << b.what << ": " << i.name;
        // Lifted again before the next blocker is tried, so that each one is shown to disable the
        // commands by itself.
        b.set (false);
    }

    // The count-in option alone blocks nothing: only a count-in that is running does.
    metronome.setCountIn (true);
    for (const auto& i : kInfos)
        EXPECT_TRUE (isActive (i.id)) << "count-in option on: " << i.name;
    metronome.setCountIn (false);

    lane->doubleBpm(); // 240 BPM: no more doubling
    EXPECT_FALSE (isActive (CommandIDs::doubleBpm));
    EXPECT_TRUE (isActive (CommandIDs::halveBpm));
}

TEST_F (BarTrackTest, PerformRunsTheLaneCommandsAndNothingElse)
{
    const auto before = song.bars();
    EXPECT_TRUE (lane->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::halveBpm)));
    EXPECT_NE (song.bars(), before);
    EXPECT_TRUE (song.undo.canUndo());
    // The lane answers false for a command that it does not own, which tells the caller that it
    // was not handled.
    EXPECT_FALSE (lane->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::toggleLoop)));

    // The two edit modes toggle and show their ticks.
    auto ticked = [this] (juce::CommandID id)
    {
        juce::ApplicationCommandInfo info (id);
        lane->getCommandInfo (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;
    };
    EXPECT_TRUE (lane->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::editBarTimes)));
    EXPECT_TRUE (lane->isBarEditMode());
    EXPECT_TRUE (ticked (CommandIDs::editBarTimes));
    // Starts from the bar time mode that is still on, so this one command must both leave that
    // mode and enter the other. Performing it a second time, below, switches it off again.
    EXPECT_TRUE (lane->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::editAsFixedBpm)));
    EXPECT_FALSE (lane->isBarEditMode());
    EXPECT_TRUE (lane->isFixedBpmEditMode());
    EXPECT_TRUE (ticked (CommandIDs::editAsFixedBpm));
    EXPECT_FALSE (ticked (CommandIDs::editBarTimes));
    EXPECT_TRUE (lane->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::editAsFixedBpm)));
    EXPECT_FALSE (lane->isFixedBpmEditMode());
}

TEST_F (BarTrackTest, MenuAddsAndDeletesBarsAtTheClick)
{
    // Builds a new menu for the click position at each call, because the enabled states depend on
    // x and on the current models.
    auto itemEnabled = [this] (int x, int id)
    {
        auto menu = lane->createContextMenu (x);
        // The iterator is not asked to search recursively, so an item moved into a submenu would
        // be reported as missing.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        // Records a failure before returning false. Without it, an EXPECT_FALSE on an item that
        // does not exist would pass unnoticed. A fatal assertion cannot be used here, since the
        // lambda returns a value.
        ADD_FAILURE() << "no item " << id;
        return false;
    };
    EXPECT_FALSE (itemEnabled (120, BarTrack::menuAddBar)); // on the bar line at 12 s
    EXPECT_TRUE (itemEnabled (130, BarTrack::menuAddBar));
    EXPECT_TRUE (itemEnabled (130, BarTrack::menuDeleteBar));
    EXPECT_FALSE (itemEnabled (130, BarTrack::menuModifyBarsInLoop)); // looping is off
    // Stays off for the rest of the test; TearDown switches it on again.
    Analyzers::commandsEnabled = false;
    EXPECT_FALSE (itemEnabled (130, BarTrack::menuDeleteBar));
    EXPECT_FALSE (itemEnabled (130, BarTrack::menuEditBarTimes));
}

TEST_F (BarTrackTest, EditModesExcludeEachOther)
{
    lane->handleMenuResult (BarTrack::menuEditBarTimes);
    EXPECT_TRUE (lane->isBarEditMode());
    lane->handleMenuResult (BarTrack::menuEditAsFixedBpm);
    EXPECT_FALSE (lane->isBarEditMode());
    EXPECT_TRUE (lane->isFixedBpmEditMode());
    lane->setBarEditMode (true);
    EXPECT_FALSE (lane->isFixedBpmEditMode());
    // The lane recognises its own job by the name: "Analyze " followed by its filter text. The
    // "Chord 1" task further down does not match and must leave the gauge hidden.
    auto analysis = std::make_shared<ProgressMonitorTask> ("Analyze " + lane->getFilterText().toStdString());
    lane->taskStarted (analysis); // the lane's beat analysis starts
    EXPECT_TRUE (lane->isGaugeShown());
    // The start of the analysis ends the edit mode and disables the lane, so the bars cannot be
    // dragged while they are being recalculated.
    EXPECT_FALSE (lane->isBarEditMode());
    EXPECT_FALSE (lane->isEnabled());
    analysis->setProgress (1.0);
    lane->taskFinished (analysis);
    EXPECT_FALSE (lane->isGaugeShown());

    lane->taskStarted (std::make_shared<ProgressMonitorTask> ("Chord 1")); // another kind of job
    EXPECT_FALSE (lane->isGaugeShown());

    song.load ({ 0.0 }, kSongSeconds); // one bar entry only
    // Enabled explicitly, so that the refusal below comes from the single bar entry and not from
    // the lane being disabled. A fixed tempo needs the distance between two bars.
    lane->setEnabled (true);
    lane->setFixedBpmEditMode (true);
    EXPECT_FALSE (lane->isFixedBpmEditMode());
}

TEST_F (BarTrackTest, LaysOutTheBandTheLoopOverlayAndThePlayhead)
{
    // c = 31: band 18 px high, loop overlay from 2 to 21, playhead below the band.
    EXPECT_EQ (lane->getBandY(), 18);
    // The overlay runs from y 2 to 2 + 19 = 21 and so reaches 3 px below the band. The playhead
    // handle runs from y 20 to 38, past the lane's own height of 35.
    EXPECT_EQ (lane->getLoopPoints().getBounds(), juce::Rectangle<int> (0, 2, kWidth, 19));
    EXPECT_EQ (lane->getPlayhead().getBounds(), juce::Rectangle<int> (-1, 20, 17, 18));

    // At a height of 2 px, subtracting the fixed margins could give a negative size, so both
    // children have to be clamped at zero.
    lane->setSize (kWidth, 2); // never negative
    EXPECT_GE (lane->getLoopPoints().getHeight(), 0);
    EXPECT_GE (lane->getPlayhead().getHeight(), 0);
}

TEST_F (BarTrackTest, PlayheadHandleFollowsTheTransport)
{
    auto& handle = lane->getPlayhead();
    transport.setPlayheadTime (42.0, nullptr, false);
    // The handle keeps its bounds and is moved by a transform. With its width of 17 px, 42 s gives
    // 420 - 8.5 + 2 = 413.5; added to the centre of its bounds at 7.5, that puts the middle of the
    // handle at x 421.
    EXPECT_NEAR (handle.getTransform().getTranslationX(), 420.0 - handle.getWidth() / 2.0 + 2.0, 1.0e-3);
    // Nothing but the view changes here, so the handle must listen to the view area as well as the
    // transport. The playhead is now 2 s after the left edge, or 20 px.
    viewArea.setVisibleRange ({ 40.0, 140.0 }, nullptr);
    EXPECT_NEAR (handle.getTransform().getTranslationX(), 20.0 - handle.getWidth() / 2.0 + 2.0, 1.0e-3);
}

TEST_F (BarTrackTest, ClickBelowTheBandMovesThePlayheadUnlessThereIsNoAudio)
{
    lane->mouseDown (mouseEvent (*lane, { 423.0f, 30.0f }, kLeft));
    EXPECT_NEAR (transport.getPlayheadTime(), 42.3, 1.0e-4);
    lane->mouseDrag (mouseEvent (*lane, { 500.0f, 30.0f }, kLeft));
    EXPECT_NEAR (transport.getPlayheadTime(), 50.0, 1.0e-4);

    song.beats.setSnapping (SnappingValue::bar, nullptr);
    // 42.3 s lies between the bars at 42 and 44 s and goes to the nearer one.
    lane->mouseDown (mouseEvent (*lane, { 423.0f, 30.0f }, kLeft));
    EXPECT_NEAR (transport.getPlayheadTime(), 42.0, 1.0e-4); // snapped to the bar
    lane->mouseDown (mouseEvent (*lane, { 423.0f, 30.0f }, kLeft | kShift));
    EXPECT_NEAR (transport.getPlayheadTime(), 42.3, 1.0e-4); // Shift: not snapped

    setPlayState (TransportModel::NoAudio);
    lane->mouseDown (mouseEvent (*lane, { 100.0f, 30.0f }, kLeft));
    // x 100 would be 10 s; the playhead keeps the 42.3 s of the click before.
    EXPECT_NEAR (transport.getPlayheadTime(), 42.3, 1.0e-4);
}

TEST_F (BarTrackTest, DragInTheUpperBandBecomesTheLoop)
{
    lane->mouseMove (mouseEvent (*lane, { 100.0f, 5.0f }, 0));
    EXPECT_NE (lane->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor)); // the band's own cursor
    lane->mouseMove (mouseEvent (*lane, { 100.0f, 30.0f }, 0));
    EXPECT_EQ (lane->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // x 100 to 400 is 10 to 40 s. The new loop gets equal inner and outer regions, so it starts
    // without lead-in or lead-out.
    dragInBand ({ 100.0f, 250.0f, 400.0f });
    EXPECT_TRUE (transport.isLooping());
    EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (10.0f, 40.0f));
    EXPECT_EQ (transport.getLoopRegion(), juce::Range<float> (10.0f, 40.0f));
    EXPECT_EQ (transport.getSelectedRange(), juce::Range<float> (10.0f, 10.0f)); // collapsed to its start
    EXPECT_TRUE (lane->getLoopPoints().isVisible());

    // Leftwards works the same way.
    dragInBand ({ 700.0f, 600.0f, 500.0f });
    EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (50.0f, 70.0f));
}

TEST_F (BarTrackTest, NarrowOrCancelledSelectionsMakeNoLoop)
{
    // An existing loop that is switched off. A refused selection must neither change these times
    // nor switch looping on.
    transport.setLoopRegion ({ 8.0f, 22.0f }, nullptr);
    transport.setLoopInnerRegion ({ 10.0f, 20.0f }, nullptr);

    // The click still counts as a selection, which collapses to its start at 30 s, but 20 px is
    // too narrow to become a loop.
    dragInBand ({ 300.0f, 320.0f }); // 20 px
    EXPECT_FALSE (transport.isLooping());
    EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (10.0f, 20.0f));
    EXPECT_EQ (transport.getSelectedRange(), juce::Range<float> (30.0f, 30.0f));

    // 300 px is wide enough for a loop, so Escape is the one thing that prevents it here.
    dragInBand ({ 300.0f, 600.0f }, 0, true); // Escape during the drag
    EXPECT_FALSE (transport.isLooping());
    EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (10.0f, 20.0f));
    EXPECT_EQ (transport.getSelectedRange(), juce::Range<float> (30.0f, 30.0f));
}

TEST_F (BarTrackTest, LoopHandlesDragTheLoopAndUndoRevertsExactlyThatDrag)
{
    transport.setLoopRegion ({ 8.0f, 22.0f }, nullptr);
    transport.setLoopInnerRegion ({ 10.0f, 20.0f }, nullptr);
    transport.setLooping (true, nullptr);
    song.undo.clearUndoHistory();
    auto& loop = lane->getLoopPoints();
    ASSERT_TRUE (loop.isVisible());

    auto& handle = loop.getInnerEndHandle();
    loop.beginLoopDragAt (handle, 20.0);
    // Both steps belong to one transaction, so a single undo must go from 30 s straight back to 20
    // s and not stop at 25 s.
    loop.dragLoopTo (handle, 25.0, false);
    loop.dragLoopTo (handle, 30.0, false);
    // Closes the drag's undo step by hand, since these calls bypass the mouse release. Anything
    // recorded afterwards becomes a step of its own.
    song.undo.beginNewTransaction();
    EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (10.0f, 30.0f));
    // The outer end was 2 s after the inner end (22 against 20 s) and keeps that distance: 30 + 2
    // = 32 s.
    EXPECT_EQ (transport.getLoopRegion(), juce::Range<float> (8.0f, 32.0f)); // the lead-out keeps its length

    lane->insertBarAt (13.0); // another step after the drag
    ASSERT_TRUE (song.undo.undo());
    EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (10.0f, 30.0f)); // only the bar went
    ASSERT_TRUE (song.undo.undo());
    EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (10.0f, 20.0f));
    EXPECT_EQ (transport.getLoopRegion(), juce::Range<float> (8.0f, 22.0f));

    transport.setLooping (false, nullptr);
    EXPECT_FALSE (loop.isVisible());
}

TEST_F (BarTrackTest, DragReferenceReachesTheListeners)
{
    struct Recorder : BarTrack::Listener
    {
        void dragReferenceChanged (bool s, double t) override { calls.emplace_back (s, t); }
        std::vector<std::pair<bool, double>> calls;
    } recorder;
    lane->addListener (&recorder);
    lane->setDragReferenceVisible (true);
    lane->setDragReferenceTime (12.5);
    lane->setDragReferenceVisible (false);
    // The recorder is a local object and dies before the lane, so it must be taken off the
    // listener list first.
    lane->removeListener (&recorder);
    // Each setter call reports the visible state and the time together. Hiding keeps the last
    // time, so the final entry still carries 12.5.
    EXPECT_EQ (recorder.calls, (std::vector<std::pair<bool, double>> { { true, 0.0 }, { true, 12.5 }, { false, 12.5 } }));
}

TEST_F (BarTrackTest, PaintsBarLinesAndNumbersOverTheGridWithoutTouchingTheSong)
{
    // A ValueTree is a handle to shared data. Without createCopy() the later comparison would set
    // the state against itself and always pass.
    const auto beatsBefore = song.beats.getState().createCopy();
    const auto image = render (*lane);
    savePng (image, "bar_lane.png");
    EXPECT_TRUE (song.beats.getState().isEquivalentTo (beatsBefore));
    EXPECT_FALSE (song.undo.canUndo());

    // Bars every 20 px are labelled every other bar: lines at bars 1, 3, 5 ... (x 20, 60, 100 ...).
    EXPECT_EQ (lane->getLabelStep(), 2);
    EXPECT_EQ (lane->getFirstLabelledBar(), 1);
    const auto line = lane->findColour (ThemeColours::barLineColor);
    // Row 32 lies below the rows 16 to 29 that are scanned for numbers, so the text cannot disturb
    // the line samples.
    const int y = kHeight - 3;
    for (int x : { 20, 60, 100, 500 })
        EXPECT_LT (colourDistance (image.getPixelAt (x, y), line), 40) << "bar line at " << x;
    // x 40 and 80 are bars 2 and 4, which are not labelled and get no line either; x 50 lies
    // between two bars.
    for (int x : { 40, 50, 80 })
        EXPECT_GT (colourDistance (image.getPixelAt (x, y), line), 40) << "no line at " << x;

    // Bar numbers stand right of their lines, above the bottom.
    int numberPixels = 0;
    const auto number = lane->findColour (ThemeColours::onTimeBar);
    // Scans the gap between the line of bar 3 at x 60 and bar 4 at x 80. The looser limit of 120
    // also admits glyph pixels that are blended with the background, and a handful of them is
    // enough, so the test does not depend on the exact font shape.
    for (int x = 63; x < 80; ++x)
        for (int yy = lane->getBandY() - 2; yy < kHeight - 5; ++yy)
            numberPixels += colourDistance (image.getPixelAt (x, yy), number) < 120 ? 1 : 0;
    EXPECT_GT (numberPixels, 3);

    // Zoomed in: every bar is labelled and beat ticks appear.
    viewArea.setVisibleRange ({ 0.0, 10.0 }, nullptr);
    const auto zoomed = render (*lane);
    savePng (zoomed, "bar_lane_zoomed.png");
    EXPECT_EQ (lane->getLabelStep(), 1);
    const int beatX = 250; // 2.5 s: beat 2 of bar 1
    // At 100 px per second beats are 50 px apart, so x 270 falls between the ticks at 250 and 300
    // and serves as the background to compare with.
    EXPECT_GT (colourDistance (zoomed.getPixelAt (beatX, kHeight - 2), zoomed.getPixelAt (beatX + 20, kHeight - 2)), 40);
}

TEST_F (BarTrackTest, PaintsNothingOutsideItsOwnBounds)
{
    // The work area puts the header column left of the lane; a bar number just left of the
    // visible start must not spill into it.
    constexpr int kOffset = 100;
    const auto outside = juce::Colours::magenta;
    juce::Component parent;
    parent.setBounds (0, 0, kWidth + kOffset, kHeight + 20);
    parent.addAndMakeVisible (*lane);
    lane->setBounds (kOffset, 10, kWidth - kOffset, kHeight);
    // 40 s over 900 px is 22.5 px per second. Bar 0 is then about 34 px left of the lane's edge,
    // inside the 100 px column, where its number would show up if it were drawn unclipped.
    viewArea.setVisibleRange ({ 1.5, 41.5 }, nullptr);

    juce::Image image (juce::Image::RGB, parent.getWidth(), parent.getHeight(), false);
    // The plain parent paints nothing itself, so a pixel outside the lane that is no longer
    // magenta must have been drawn by the lane.
    image.clear (image.getBounds(), outside);
    juce::Graphics g (image);
    parent.paintEntireComponent (g, true);
    // The parent never owned the lane, which stays with the fixture. Its bounds are still in the
    // coordinates of the image, as the check below needs.
    parent.removeChildComponent (lane.get());

    int spilled = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! lane->getBounds().contains (x, y) && image.getPixelAt (x, y) != outside)
                ++spilled;
    EXPECT_EQ (spilled, 0);
}

TEST_F (BarTrackTest, WithoutBarsTheLaneIsAMinutesAndSecondsRuler)
{
    song.load ({}, kSongSeconds, {});
    ASSERT_TRUE (song.beats.getBeatTimings()->empty());
    lane->repaint();
    auto image = render (*lane);
    savePng (image, "bar_lane_ruler.png");
    // 100 s over 1000 px: a label every 10 s, ticks at x 0, 100, 200 ...
    const auto tick = lane->findColour (ThemeColours::barLineColor);
    for (int x : { 100, 200, 900 })
        EXPECT_LT (colourDistance (image.getPixelAt (x, kHeight - 2), tick), 40) << x;
    EXPECT_GT (colourDistance (image.getPixelAt (150, kHeight - 2), tick), 40);

    // However far zoomed in, the ruler never steps by less than a second and the labels stand on whole seconds.
    viewArea.setVisibleRange ({ 3.0, 3.5 }, nullptr);
    image = render (*lane);
    int ticks = 0;
    for (int x = 0; x < kWidth; ++x)
        ticks += colourDistance (image.getPixelAt (x, kHeight - 2), tick) < 40 ? 1 : 0;
    EXPECT_EQ (ticks, 1); // only 3 s itself, at the left edge
    EXPECT_LT (colourDistance (image.getPixelAt (0, kHeight - 2), tick), 40);
}

TEST_F (BarTrackTest, ShowsTheLoopAndThePlayheadOverTheBars)
{
    transport.setLoopRegion ({ 20.0f, 60.0f }, nullptr);
    transport.setLoopInnerRegion ({ 30.0f, 50.0f }, nullptr);
    transport.setLooping (true, nullptr);
    transport.setPlayheadTime (75.0, nullptr, false);
    const auto image = render (*lane);
    savePng (image, "bar_lane_loop_playhead.png");

    const auto inner = lane->getLoopPoints().getInnerBody().getBounds();
    EXPECT_EQ (inner.getX(), 300);
    EXPECT_EQ (inner.getRight(), 500);
    const auto innerColour = lane->findColour (AppLookAndFeel::loopRegion);
    // Row 8 crosses the loop overlay. x 400 is 40 s, inside the inner region of 30 to 50 s, while
    // x 250 is 25 s, inside the lead-in from 20 to 30 s.
    EXPECT_LT (colourDistance (image.getPixelAt (400, 8), innerColour), 30);     // inner body
    EXPECT_GT (colourDistance (image.getPixelAt (250, 8), innerColour), 30);     // lead-in: the darker colour
    EXPECT_GT (colourDistance (image.getPixelAt (400, kHeight - 3), innerColour), 30); // bars below the band

    const auto playheadColour = lane->findColour (ThemeColours::playhead);
    // 75 s is x 750; the handle's offset places its middle 1 px further right, at 751.
    EXPECT_LT (colourDistance (image.getPixelAt (751, lane->getBandY() + 6), playheadColour), 30);
}

TEST_F (BarTrackTest, MarkerLanesDrawTheBarsInTheBarLaneEditColours)
{
    juce::ValueTree markers ("Markers");
    MarkerTrack markerLane (markers,
                            { .markerKindName = "test",
                              .viewArea = &viewArea,
                              .beats = &song.beats,
                              .markerFactory = [] (const juce::ValueTree& t, MarkerTrack& l)
                              { return new GenericMarker (t, &l, nullptr); },
                              .backgroundColourId = AppLookAndFeel::sectionLaneGroup,
                              .markerTitle = "Test" });
    markerLane.finishSetup();
    // Links the marker lane to the bar lane. From here on its bar colour follows the bar lane's
    // edit mode without another call on the marker lane.
    markerLane.createBarLineDrawer (lane.get());
    ASSERT_NE (markerLane.getBarLineDrawer(), nullptr);
    EXPECT_EQ (markerLane.getBarTrack(), lane.get());

    // Taken before an edit mode is on, so the last check can show that leaving the modes brings
    // this colour back.
    const auto normal = markerLane.getBarLineDrawer()->getBarColour();
    lane->setBarEditMode (true);
    EXPECT_EQ (markerLane.getBarLineDrawer()->getBarColour(), lane->findColour (BarLineDrawer::kEditBarTimesColourId));
    lane->setFixedBpmEditMode (true);
    EXPECT_EQ (markerLane.getBarLineDrawer()->getBarColour(), lane->findColour (BarLineDrawer::kEditFixedBpmColourId));
    lane->setFixedBpmEditMode (false);
    EXPECT_EQ (markerLane.getBarLineDrawer()->getBarColour(), normal);
}

TEST_F (BarTrackTest, ALaneWithoutModelsStaysInert)
{
    // No undo manager is set either. Calls without a result to check, such as halveBpm(), pass by
    // returning without a crash.
    BarTrack bare (nullptr, nullptr, nullptr);
    bare.setBounds (0, 0, 300, kHeight);
    render (bare);
    EXPECT_FALSE (bare.insertBarAt (3.0));
    EXPECT_FALSE (bare.deleteBarAt (3.0));
    bare.halveBpm();
    bare.doubleBpm();
    bare.shiftBeats (1);
    EXPECT_FALSE (bare.perform (juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::halveBpm)));
    // The first press and release form a drag in the upper band, the later press at y 30 a click
    // on the playhead area, so both mouse paths run without a transport.
    bare.mouseDown (mouseEvent (bare, { 50.0f, 5.0f }, kLeft));
    bare.mouseUp (mouseEvent (bare, { 150.0f, 5.0f }, 0));
    bare.mouseDown (mouseEvent (bare, { 50.0f, 30.0f }, kLeft));
    bare.setFixedBpmEditMode (true);
    EXPECT_FALSE (bare.isFixedBpmEditMode());
    // The menu is still built in full without models; JUCE leaves separators out of this count.
    EXPECT_EQ (bare.createContextMenu (50).getNumItems(), 12);
}
