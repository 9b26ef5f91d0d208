/*
 * Drives a BarTrack with synthetic mouse events and checks what dragging a bar line does to bar
 * times, undo history and looping. The tests run once on an exact beat grid and once on a plain
 * bar list; SetUp loads the song first and then builds the lane on the same models. A drag goes
 * through hover, press, drag steps and release. On the grid a step waits in a queue until
 * applyPendingBarDragStep runs, so dragBar calls it after each one. Two table-driven tests call
 * SetUp and TearDown themselves, so that each row starts from unedited bars.
 */
#include "../StandaloneApplication.h"
#include <gtest/gtest.h>

#include "support/RegisteredModels.h"
#include "model/BeatsTestSupport.h"
#include "ui/ThemeTestSupport.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/LaneTestSupport.h"

namespace
{
constexpr double kSongSeconds = 200.0; // 4/4 at 120 BPM: bar k at 2k s
constexpr int kWidth = 1000;           // 0..100 s shown: 10 px per second
constexpr int kHeight = 35;
constexpr int kY = 25;                 // below the upper band
constexpr double kTolerance = 1.0e-3;

using namespace lane_test;

constexpr int kCtrl = juce::ModifierKeys::ctrlModifier;
constexpr int kAlt = juce::ModifierKeys::altModifier;

/** Both kinds of bar list the lane edits: an exact beat grid (the beats model holds the drag open
    and previews it) and a plain bar list (the lane edits the list at every step). */
enum class Bars { exactGrid, plainList };

class BarTrackDragTest : public ::testing::TestWithParam<Bars>
{
protected:
    // Runs again for each table row in some tests, so it reloads the bars, clears the history and
    // replaces the lane instead of relying on a fresh fixture.
    void SetUp() override
    {
        if (GetParam() == Bars::exactGrid)
        {
            song.loadGrid (beats_test::makeGrid (int (kSongSeconds * 2) + 4, int (kSongSeconds / 2)), kSongSeconds);
        }
        else
        {
            std::vector<double> bars;
            for (int k = 0; k <= int (kSongSeconds / 2); ++k)
                bars.push_back (2.0 * k);
            song.load (bars, kSongSeconds);
        }
        // With snapping off, a shift of n pixels is n / 10 s, which the expected times below rely
        // on.
        song.beats.setSnapping (SnappingValue::none, nullptr);
        song.undo.clearUndoHistory();
        models.viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        models.viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
        lane = std::make_unique<BarTrack> (&models.viewArea, &models.transport, &song.beats);
        lane->setBounds (0, 0, kWidth, kHeight);
        lane->setUndoManager (&song.undo);
    }

    // Resetting an empty pointer does nothing, so the lane may already be gone when googletest
    // calls this.
    void TearDown() override { lane.reset(); }

    double bar (int k) const { return song.bars()[(size_t) k]; }

    /** Hovers at the first x, presses, drags through the rest (letting queued previews run after
        each step) and releases at the last. */
    void dragBar (std::initializer_list<int> xs, int mods = 0, bool release = true, int y = kY)
    {
        const int first = *xs.begin();
        lane->mouseMove (mouseEvent (*lane, { (float) first, (float) y }, mods));
        // A failed ASSERT returns from dragBar alone; the calling test carries on.
        ASSERT_TRUE (lane->isBarHovered()) << "no bar line near x " << first;
        lane->mouseDown (mouseEvent (*lane, { (float) first, (float) y }, kLeft | mods));
        int last = first;
        // The first x is sent again as a step without movement, so { 100, 130 } gives steps of 0
        // px and 30 px.
        for (int x : xs)
        {
            lane->mouseDrag (mouseEvent (*lane, { (float) x, (float) y }, kLeft | mods));
            lane->applyPendingBarDragStep();
            last = x;
        }
        if (release)
            lane->mouseUp (mouseEvent (*lane, { (float) last, (float) y }, mods));
    }

    juce::String beatsXml() const { return song.beats.getState().toXmlString(); }

    // Members are built in this order and destroyed in reverse: song is constructed from models
    // and the lane holds pointers into both, so the lane has to stay last.
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    std::unique_ptr<BarTrack> lane;
};

// Becomes the suffix of the test names, which googletest requires to be unique and free of spaces
// and punctuation.
std::string nameOf (const ::testing::TestParamInfo<Bars>& info)
{
    return info.param == Bars::exactGrid ? "ExactGrid" : "PlainBarList";
}
} // namespace

TEST_P (BarTrackDragTest, HoverNeedsAnEditModeAndABarLineWithinFivePixels)
{
    // Bars stand 20 px apart, bar 5 at x 100 and bar 6 at x 120. So x 106 is 6 px from one and 14
    // px from the other and hits neither.
    struct Case { const char* what; bool editMode; int x, y; bool hovered; int bar; };
    const Case cases[] = {
        { "no edit mode", false, 100, kY, false, -1 },
        { "on bar 5", true, 100, kY, true, 5 },
        { "5 px right of bar 5", true, 105, kY, true, 5 },
        { "6 px right of bar 5", true, 106, kY, false, -1 },
        { "4 px left of bar 6", true, 116, kY, true, 6 },
        { "in the upper band", true, 100, 3, false, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        lane->setBarEditMode (c.editMode);
        lane->mouseMove (mouseEvent (*lane, { (float) c.x, (float) c.y }, 0));
        EXPECT_EQ (lane->isBarHovered(), c.hovered);
        if (c.hovered)
        {
            EXPECT_EQ (lane->getHoveredBar(), c.bar);
        }
    }
}

TEST_P (BarTrackDragTest, EditBarTimesMovesTheGridOneBarOrTheRestAsOneNamedStep)
{
    // From x 100, a release at x 130 is 30 px or 3 s: bar 5 goes from 10 to 13 s. Without a
    // modifier bar 4 follows from 8 to 11 s; with Ctrl or Alt it stays. The Shift row ends at x
    // 105, so bar 5 gains 0.5 s and its neighbours keep 8 and 12 s.
    struct Case { const char* what; int mods; int toX; double bar4, bar5, bar6; };
    const Case cases[] = {
        { "no modifier: the whole grid", 0, 130, 11.0, 13.0, 15.0 },
        { "Shift: the grabbed bar alone", kShift, 105, 8.0, 10.5, 12.0 },
        { "Ctrl: the grabbed bar and all after", kCtrl, 130, 8.0, 13.0, 15.0 },
        { "Alt: the grabbed bar and all after", kAlt, 130, 8.0, 13.0, 15.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        models.transport.setLooping (true, nullptr);
        song.undo.clearUndoHistory();
        const auto before = song.bars();
        const auto xmlBefore = beatsXml();
        lane->setBarEditMode (true);

        // The step to x 115 passes through 11.5 s. The Shift row then goes back to 105, so the
        // result must follow the last pointer position, not the furthest.
        dragBar ({ 100, 115, c.toX }, c.mods, false);
        EXPECT_FALSE (models.transport.isLooping()); // off while dragging
        EXPECT_FALSE (song.undo.canUndo());          // no step before the release
        lane->mouseUp (mouseEvent (*lane, { (float) c.toX, (float) kY }, c.mods));

        EXPECT_TRUE (models.transport.isLooping()); // on again after it
        EXPECT_NEAR (bar (4), c.bar4, kTolerance);
        EXPECT_NEAR (bar (5), c.bar5, kTolerance);
        EXPECT_NEAR (bar (6), c.bar6, kTolerance);
        EXPECT_EQ (lane->getSelectedBars(), juce::Range<int> (-1, -1));
        EXPECT_EQ (song.undo.getUndoDescription(), "Moved Bar Markers");

        const auto after = song.bars();
        const auto xmlAfter = beatsXml();
        // Compared exactly, without a tolerance: undo and redo must bring back the stored values,
        // and repeated rounds would expose a drift.
        for (int cycle = 0; cycle < 5; ++cycle)
        {
            ASSERT_TRUE (song.undo.undo());
            EXPECT_EQ (song.bars(), before);
            EXPECT_EQ (beatsXml(), xmlBefore);
            EXPECT_FALSE (song.undo.canUndo()); // exactly one step
            ASSERT_TRUE (song.undo.redo());
            EXPECT_EQ (song.bars(), after);
            EXPECT_EQ (beatsXml(), xmlAfter);
        }
        TearDown();
    }
}

TEST_P (BarTrackDragTest, FixedBpmSetsOneTempoFromThePreviousBarAtAQuarterOfThePointerSpeed)
{
    lane->setFixedBpmEditMode (true);
    const auto before = song.bars();
    // 40 px right of bar 5 moves it 1 s: bar 4 (8 s) to bar 5 (11 s) is 4 beats in 3 s, 80 BPM.
    dragBar ({ 100, 120, 140 });
    EXPECT_NEAR (bar (3), 6.0, kTolerance);
    EXPECT_NEAR (bar (4), 8.0, kTolerance);
    EXPECT_NEAR (bar (5), 11.0, kTolerance);
    EXPECT_NEAR (bar (6), 14.0, kTolerance);
    EXPECT_EQ (song.undo.getUndoDescription(), "Change Fixed BPM");
    const auto after = song.bars();
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        ASSERT_TRUE (song.undo.undo());
        EXPECT_EQ (song.bars(), before);
        EXPECT_FALSE (song.undo.canUndo());
        ASSERT_TRUE (song.undo.redo());
        EXPECT_EQ (song.bars(), after);
    }
}

TEST_P (BarTrackDragTest, FixedBpmOnTheFirstBarDragsTheSecond)
{
    lane->setFixedBpmEditMode (true);
    dragBar ({ 0, 20, 40 }, 0, false); // bar 0 grabbed: bar 1 (2 s) goes to 3 s
    // Bar 0 has no previous bar to measure a tempo from, so the drag is handed to bar 1.
    EXPECT_EQ (lane->getHoveredBar(), 1);
    lane->mouseUp (mouseEvent (*lane, { 40.0f, (float) kY }, 0));
    EXPECT_NEAR (bar (0), 0.0, kTolerance);
    EXPECT_NEAR (bar (1), 3.0, kTolerance);
    EXPECT_NEAR (bar (2), 6.0, kTolerance);
}

TEST_P (BarTrackDragTest, ABarDraggedPastTheSongEndStopsBeforeIt)
{
    // The scale stays 10 px per second but now starts at 100 s, so x 980 is 198 s. The later steps
    // lie beyond the lane's 1000 px, as when the pointer leaves it with the button held.
    models.viewArea.setVisibleRange ({ 100.0, 200.0 }, nullptr);
    lane->setBarEditMode (true);
    dragBar ({ 980, 1100, 1300 }, kShift); // bar 99 (198 s) pulled towards 230 s
    EXPECT_NEAR (bar (99), kSongSeconds - 0.2, kTolerance);
    EXPECT_NEAR (bar (98), 196.0, kTolerance);
}

TEST_P (BarTrackDragTest, EscapeALostReleaseOrNoMovementLeaveNoStepAndNoChange)
{
    // Each end action receives the lane with a drag still open. The deleting one captures the
    // fixture, because it has to reset the owning pointer.
    struct Case { const char* what; bool fixedBpm; std::function<void (BarTrack&)> end; };
    const Case cases[] = {
        { "Escape", false, [] (BarTrack& l) { EXPECT_TRUE (l.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "Escape (fixed BPM)", true, [] (BarTrack& l) { EXPECT_TRUE (l.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "lane disabled", false, [] (BarTrack& l) { l.setEnabled (false); } },
        { "edit mode switched", false, [] (BarTrack& l) { l.setFixedBpmEditMode (true); } },
        { "lane deleted", false, [this] (BarTrack&) { lane.reset(); } },
        { "released without horizontal movement", false,
          [] (BarTrack& l) { l.mouseUp (mouseEvent (l, { 100.0f, 5.0f + kY }, 0)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        models.transport.setLooping (true, nullptr);
        song.undo.clearUndoHistory();
        const auto xmlBefore = beatsXml();
        const auto before = song.bars();
        if (c.fixedBpm)
            lane->setFixedBpmEditMode (true);
        else
            lane->setBarEditMode (true);
        // The drag is chosen by the text of the row's name, so rewording the "released" row would
        // change what it tests.
        if (juce::String (c.what).startsWith ("released"))
            dragBar ({ 100, 100 }, 0, false); // a vertical drag only
        else
            dragBar ({ 100, 130, 160 }, 0, false);
        c.end (*lane);
        // A step left in the queue must not reach the bars after the drag has ended. The deletion
        // row has no lane left to ask.
        if (lane != nullptr)
            lane->applyPendingBarDragStep();
        EXPECT_EQ (song.bars(), before);
        EXPECT_EQ (beatsXml(), xmlBefore);
        EXPECT_FALSE (song.undo.canUndo());
        EXPECT_FALSE (song.beats.isBarDragOpen());
        EXPECT_TRUE (models.transport.isLooping());
        TearDown();
    }
}

TEST_P (BarTrackDragTest, TheReleaseEndsTheDragWhateverKeysAreHeldByThen)
{
    models.transport.setLooping (true, nullptr);
    song.undo.clearUndoHistory();
    lane->setBarEditMode (true);
    dragBar ({ 100, 105 }, kShift, false);
    // Ctrl joins Shift before the release: a combination the lane otherwise leaves alone.
    lane->mouseUp (mouseEvent (*lane, { 105.0f, (float) kY }, kShift | kCtrl));
    EXPECT_NEAR (bar (5), 10.5, kTolerance);
    EXPECT_EQ (song.undo.getUndoDescription(), "Moved Bar Markers");
    EXPECT_FALSE (song.beats.isBarDragOpen());
    EXPECT_TRUE (models.transport.isLooping());
    EXPECT_EQ (lane->getSelectedBars(), juce::Range<int> (-1, -1));
}

TEST_P (BarTrackDragTest, AnExactGridPreviewsStepsOnceTheMessageLoopGetsToThem)
{
    lane->setBarEditMode (true);
    // Events go straight to the lane here, because dragBar would empty the queue after each step.
    lane->mouseMove (mouseEvent (*lane, { 100.0f, (float) kY }, 0));
    lane->mouseDown (mouseEvent (*lane, { 100.0f, (float) kY }, kLeft | kShift));
    lane->mouseDrag (mouseEvent (*lane, { 103.0f, (float) kY }, kLeft | kShift));
    lane->mouseDrag (mouseEvent (*lane, { 105.0f, (float) kY }, kLeft | kShift));
    if (GetParam() == Bars::exactGrid)
    {
        EXPECT_NEAR (bar (5), 10.0, kTolerance); // queued, not applied yet
        lane->applyPendingBarDragStep();
    }
    EXPECT_NEAR (bar (5), 10.5, kTolerance); // only the newest step counts
    EXPECT_FALSE (song.undo.canUndo());
    lane->mouseUp (mouseEvent (*lane, { 105.0f, (float) kY }, kShift));
    EXPECT_NEAR (bar (5), 10.5, kTolerance);
    EXPECT_TRUE (song.undo.canUndo());
}

INSTANTIATE_TEST_SUITE_P (BothBarLists, BarTrackDragTest, ::testing::Values (Bars::exactGrid, Bars::plainList), nameOf);
