// The loop handles on the bar lane: where they stand, and what dragging them does to the loop.

#include "../StandaloneApplication.h"
#include "BuildPaths.h"
#include <gtest/gtest.h>

#include "LaneTestSupport.h"
#include "ui/ThemeTestSupport.h"
#include "support/RegisteredModels.h"
#include "app/Identifiers.h"
#include "model/BeatsTestSupport.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/PlayheadTimeAxis.h"

namespace
{
constexpr double kSongSeconds = 200.0; // bars every 2 s, beats every 0.5 s
constexpr int kWidth = 1000;

/** A left-button mouse event on a handle at a point of the loop markers. */
juce::MouseEvent leftButtonEvent (juce::Component& handle, juce::Component& markers, juce::Point<float> markersPos,
                                  bool shift = false)
{
    // The handles are moved by a translation, so the point has to be converted for the handle as
    // it stands at this moment. An event built before a move would carry a stale local point.
    const auto local = handle.getLocalPoint (&markers, markersPos);
    auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
    const auto now = juce::Time::getCurrentTime();
    // The press position is set to the event's own point, so the distance from the drag start
    // reads as zero in each event. A handle has to work from the points themselves.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &handle, &handle, now, local, now, 1, false);
}

/** A 200-s song with a 4/4 grid, shown 0..100 s over a 1000-px bar lane (10 px per second), with
    the loop handles the lane carries. */
class LoopPointsMarkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // For 200 s the sizes come to 404 and 100: two per second with four to spare, and one for
        // every two seconds.
        song.loadGrid (beats_test::makeGrid (int (kSongSeconds * 2) + 4, int (kSongSeconds / 2)), kSongSeconds);
        // Without snapping a drag lands on the exact time asked for; a test that needs snapping
        // turns it on.
        song.beats.setSnapping (SnappingValue::none, nullptr);
        viewArea.totalRange = juce::Range<double> (0.0, kSongSeconds);
        viewArea.setVisibleRange ({ 0.0, 100.0 }, nullptr);
        setPlayState (TransportModel::Stopped);
        // The outer region reaches 2 s beyond the inner one on both sides, which gives a lead-in
        // of 8..10 s and a lead-out of 20..22 s.
        transport.setLoopRegion ({ 8.0f, 22.0f }, nullptr);
        transport.setLoopInnerRegion ({ 10.0f, 20.0f }, nullptr);
        transport.setLooping (true, nullptr);
        lane.setBounds (0, 0, kWidth, 35);
        lane.setUndoManager (&undo);
        // Comes last, so that canUndo and the undo description speak only of what the test itself
        // does.
        undo.clearUndoHistory();
    }

    LoopPointsMarker& loop() { return lane.getLoopPoints(); }

    /** The play state as the player sets it (no audio device here: the model would refuse). */
    void setPlayState (TransportModel::PlayState s) { transport.getState().setProperty ("playState", (int) s, nullptr); }

    /** Presses a handle at one time, drags through the others and releases at the last. */
    void drag (BaseMarker& handle, std::initializer_list<double> times, bool shift = false)
    {
        // Turns a time into a position when the event is made, so each event fits the view and the
        // handle's place at that point of the drag.
        auto at = [&] (double t) { return leftButtonEvent (handle, loop(), { (float) loop().timeToX (t), 8.0f }, shift); };
        // Needs at least one time; an empty list has no first element to read.
        const double first = *times.begin();
        handle.mouseDown (at (first));
        double last = first;
        for (double t : times)
        {
            // The first time is sent as a drag too, so the handle also gets a drag event that has
            // not moved from the press.
            handle.mouseDrag (at (t));
            last = t;
        }
        handle.mouseUp (at (last));
    }

    testing_support::ScopedAppLookAndFeel lookAndFeel;
    testing_support::RegisteredModels models;
    beats_test::Song song { models.beats, models.timeSignatures };
    juce::UndoManager undo;
    ViewAreaDataModel& viewArea = models.viewArea;
    TransportModel& transport = models.transport;
    // Built from the models and the song's beats, so it must stay below them: members are
    // constructed in this order and destroyed in reverse.
    BarTrack lane { &viewArea, &transport, &song.beats };
};
} // namespace

TEST (PlayheadTimeAxisTest, XOfATimeFollowsTheVisibleRange)
{
    struct Case { double start, end; int width; double seconds, x; };
    // A view of 50..60 s over 1000 px has 100 px per second, so 55 s lies at 500 and 40 s, ten
    // seconds before the view, at -1000. An empty view or a zero width gives 0 instead of dividing
    // by zero.
    static const Case kCases[] = {
        { 0.0, 100.0, 1000, 42.0, 420.0 },
        { 50.0, 60.0, 1000, 55.0, 500.0 },
        { 50.0, 60.0, 1000, 40.0, -1000.0 }, // left of the view: off the strip, not clamped
        { 10.0, 20.0, 500, 20.0, 500.0 },
        { 0.0, 0.0, 1000, 5.0, 0.0 },        // empty view
        { 0.0, 100.0, 0, 42.0, 0.0 },        // no width yet
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (juce::String (c.start) + ".." + juce::String (c.end) + " @" + juce::String (c.width) + " t=" + juce::String (c.seconds));
        EXPECT_NEAR (PlayheadTimeAxis::timeToX (c.seconds, { c.start, c.end }, c.width), c.x, 1.0e-9);
        // Without a span or a width there is no scale to turn an x back into a time, so the way
        // back is checked for real views only.
        if (c.width > 0 && c.end > c.start)
        {
            EXPECT_NEAR (PlayheadTimeAxis::xToTime (c.x, { c.start, c.end }, c.width), c.seconds, 1.0e-9);
        }
    }
}

TEST_F (LoopPointsMarkerTest, LoopRegionsAreDrawnBetweenTheirEdgesXs)
{
    ASSERT_TRUE (loop().isVisible());
    EXPECT_EQ (loop().getInnerBody().getX(), 100);
    EXPECT_EQ (loop().getInnerBody().getRight(), 200);
    EXPECT_EQ (loop().getLeadInBody().getX(), 80);
    EXPECT_EQ (loop().getLeadInBody().getRight(), 100);
    EXPECT_EQ (loop().getLeadOutBody().getX(), 200);
    EXPECT_EQ (loop().getLeadOutBody().getRight(), 220);
    EXPECT_NEAR (LoopPointsMarker::handleCentreX (loop().getInnerStartHandle()), 100.0f, 1.0e-3f);
    EXPECT_NEAR (LoopPointsMarker::handleCentreX (loop().getInnerEndHandle()), 200.0f, 1.0e-3f);
    EXPECT_NEAR (LoopPointsMarker::handleCentreX (loop().getOuterStartHandle()), 80.0f, 1.0e-3f);
    EXPECT_NEAR (LoopPointsMarker::handleCentreX (loop().getOuterEndHandle()), 220.0f, 1.0e-3f);
    EXPECT_EQ (loop().getInnerStartHandle().getY(), 0);

    // Scrolling moves them; the handles' bounds stay, only their translation changes.
    const auto handleBounds = loop().getInnerEndHandle().getBounds();
    // The view still spans 100 s, so the scale stays at 10 px per second and everything moves 50
    // px to the left: 10 s goes from 100 to 50 and 20 s from 200 to 150.
    viewArea.setVisibleRange ({ 5.0, 105.0 }, nullptr);
    EXPECT_EQ (loop().getInnerBody().getX(), 50);
    EXPECT_NEAR (LoopPointsMarker::handleCentreX (loop().getInnerEndHandle()), 150.0f, 1.0e-3f);
    EXPECT_EQ (loop().getInnerEndHandle().getBounds(), handleBounds);

    // A coinciding inner edge is 5 px shorter so the outer handle shows above it.
    transport.setLoopRegion ({ 10.0f, 22.0f }, nullptr);
    // Only the start edges coincide now, both at 10 s. The ends at 20 s and 22 s are still apart,
    // so the end handle keeps its full height.
    EXPECT_EQ (loop().getInnerStartHandle().getY(), 5);
    EXPECT_EQ (loop().getInnerEndHandle().getY(), 0);

    // Switching looping off hides the handles and bodies together, since they belong to one
    // component.
    transport.setLooping (false, nullptr);
    EXPECT_FALSE (loop().isVisible());
}

TEST_F (LoopPointsMarkerTest, DraggingAnEdgeIsOneUndoStep)
{
    // Passes 23 s on the way, so a step recorded per drag event would show up as more than one
    // undo.
    drag (loop().getInnerEndHandle(), { 20.0, 23.0, 25.0 });
    EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (10.0f, 25.0f));
    EXPECT_EQ (transport.getLoopRegion(), juce::Range<float> (8.0f, 27.0f)); // the lead-out keeps its length
    EXPECT_EQ (undo.getUndoDescription(), "move looping region");

    // A single undo must restore both regions, because moving the inner end also carried the outer
    // end from 22 s to 27 s.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (transport.getLoopInnerRegion(), juce::Range<float> (10.0f, 20.0f));
    EXPECT_EQ (transport.getLoopRegion(), juce::Range<float> (8.0f, 22.0f));
    EXPECT_FALSE (undo.canUndo());
    EXPECT_EQ (loop().getInnerBody().getRight(), 200); // the view follows the undo
}

TEST_F (LoopPointsMarkerTest, EdgeDragsFollowLinksSnappingAndNeverCross)
{
    struct Case
    {
        const char* name;
        juce::Range<float> outerBefore;
        // Indexes the handles array built in the loop below, so the two orders must match.
        int handle; // 0 inner start, 1 inner end, 2 outer start, 3 outer end
        double from, to;
        bool snapping, shift;
        juce::Range<float> inner, outer;
    };
    // An inner edge takes its outer edge along at the same distance: inner start 10 to 12 moves
    // the outer start from 8 to 10. An outer edge moves alone until it meets the inner one and
    // then pushes it, as 8 to 14 does. Limits apply to the dragged edge first: 30 stops at the
    // inner end, 20, and the outer start follows to 18. With snapping, 24.2 becomes 24 and the
    // outer end 26.
    static const Case kCases[] = {
        { "inner start keeps the lead-in", { 8.0f, 22.0f }, 0, 10.0, 12.0, false, false, { 12.0f, 20.0f }, { 10.0f, 22.0f } },
        { "linked inner start moves the outer", { 10.0f, 22.0f }, 0, 10.0, 13.0, false, false, { 13.0f, 20.0f }, { 13.0f, 22.0f } },
        { "outer start drags the inner start", { 8.0f, 22.0f }, 2, 8.0, 14.0, false, false, { 14.0f, 20.0f }, { 14.0f, 22.0f } },
        { "outer end drags the inner end", { 8.0f, 22.0f }, 3, 22.0, 15.0, false, false, { 10.0f, 15.0f }, { 8.0f, 15.0f } },
        { "inner start stops at the end", { 8.0f, 22.0f }, 0, 10.0, 30.0, false, false, { 20.0f, 20.0f }, { 18.0f, 22.0f } },
        { "no edge before 0 s", { 8.0f, 22.0f }, 2, 8.0, -5.0, false, false, { 10.0f, 20.0f }, { 0.0f, 22.0f } },
        { "snapping to beats", { 8.0f, 22.0f }, 1, 20.0, 24.2, true, false, { 10.0f, 24.0f }, { 8.0f, 26.0f } },
        { "Shift moves freely", { 8.0f, 22.0f }, 1, 20.0, 24.2, true, true, { 10.0f, 24.2f }, { 8.0f, 26.2f } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // All cases share one fixture, so both regions are put back before each drag; otherwise a
        // case would start from the result of the one before.
        transport.setLoopRegion (c.outerBefore, nullptr);
        transport.setLoopInnerRegion ({ 10.0f, 20.0f }, nullptr);
        song.beats.setSnapping (c.snapping ? SnappingValue::beat : SnappingValue::none, nullptr);
        BaseMarker* handles[] = { &loop().getInnerStartHandle(), &loop().getInnerEndHandle(), &loop().getOuterStartHandle(),
                                  &loop().getOuterEndHandle() };
        drag (*handles[c.handle], { c.from, c.to }, c.shift);
        // The times went through float pixel positions and back, so they are compared with a
        // tolerance.
        EXPECT_NEAR (transport.getLoopInnerRegion().getStart(), c.inner.getStart(), 1.0e-3);
        EXPECT_NEAR (transport.getLoopInnerRegion().getEnd(), c.inner.getEnd(), 1.0e-3);
        EXPECT_NEAR (transport.getLoopRegion().getStart(), c.outer.getStart(), 1.0e-3);
        EXPECT_NEAR (transport.getLoopRegion().getEnd(), c.outer.getEnd(), 1.0e-3);
    }
}

TEST_F (LoopPointsMarkerTest, DraggingTheInnerBodyMovesBothRegions)
{
    // The body is held at 15 s and moves by the 20 s dragged, not to the pointer: the inner region
    // goes from 10..20 to 30..40 and the outer from 8..22 to 28..42.
    drag (loop().getInnerBody(), { 15.0, 35.0 });
    EXPECT_NEAR (transport.getLoopInnerRegion().getStart(), 30.0, 1.0e-3);
    EXPECT_NEAR (transport.getLoopInnerRegion().getLength(), 10.0, 1.0e-3);
    EXPECT_NEAR (transport.getLoopRegion().getStart(), 28.0, 1.0e-3);
    EXPECT_NEAR (transport.getLoopRegion().getEnd(), 42.0, 1.0e-3);
}

TEST_F (LoopPointsMarkerTest, InnerBodyShowsTheLoopsStillToPlay)
{
    EXPECT_TRUE (loop().getInnerBody().getLabel().isEmpty());
    EXPECT_EQ (loop().getInnerBody().getTextInset(), 6);
    // The loop being played counts as still to play, so the first of three shows 3. A current loop
    // of 9, beyond the three repeats, would give a negative count and is held at 1.
    transport.getLooperNumRepeatsValue() = 3;
    transport.getLooperCurrentLoopValue() = 1;
    loop().updateStatusText();
    EXPECT_EQ (loop().getInnerBody().getLabel(), "L: 3");
    // The inset shrinks from 6 to 2 px once there is a label.
    EXPECT_EQ (loop().getInnerBody().getTextInset(), 2);
    transport.getLooperCurrentLoopValue() = 9;
    loop().updateStatusText();
    EXPECT_EQ (loop().getInnerBody().getLabel(), "L: 1"); // at least one
}

// The inner body's status text stays clear of the edge handles, which lie on top of the body: a
// label that does not fit between them is narrowed, and none is drawn where no text fits.
TEST_F (LoopPointsMarkerTest, StatusTextStaysClearOfTheEdgeHandles)
{
    struct Case
    {
        const char* name;
        float innerStart, innerEnd;
        int repeats;
        bool labelShown;
    };
    // At 10 px per second the inner bodies are 200, 60, 50 and 15 px wide. The last leaves no room
    // between its two handles.
    const Case cases[] = {
        { "wide loop", 10.0f, 30.0f, 3, true },
        { "one-bar loop", 10.0f, 16.0f, 3, true },
        { "long count in a short loop", 10.0f, 15.0f, 18, true },
        { "loop narrower than its handles", 10.0f, 11.5f, 3, false },
    };
    // With the first loop playing, the number in the label equals the repeats of the case.
    transport.getLooperCurrentLoopValue() = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Keeps the outer edges 2 s, or 20 px, away from the inner ones, so no case has coinciding
        // edges.
        transport.setLoopRegion ({ c.innerStart - 2.0f, c.innerEnd + 2.0f }, nullptr);
        transport.setLoopInnerRegion ({ c.innerStart, c.innerEnd }, nullptr);
        transport.getLooperNumRepeatsValue() = c.repeats;
        loop().updateStatusText();
        // The label text is set even where it is not drawn. What disappears in a narrow loop is
        // its box, which is checked below.
        ASSERT_TRUE (loop().getInnerBody().getLabel().startsWith ("L: "));

        auto& body = loop().getInnerBody();
        // The label box is relative to the body, so it is moved by the body's position to be
        // comparable with the handles.
        const auto box = body.getLabelBox().translated ((float) body.getX(), (float) body.getY());
        // A handle's bounds stay put while its translation moves it, so its place on the lane is
        // the sum of both.
        auto handleSpan = [] (const juce::Component& h)
        {
            const float left = (float) h.getX() + h.getTransform().getTranslationX();
            return juce::Range<float> (left, left + (float) h.getWidth());
        };
        const float clearFrom = handleSpan (loop().getInnerStartHandle()).getEnd();
        const float clearTo = handleSpan (loop().getInnerEndHandle()).getStart();
        EXPECT_EQ (! box.isEmpty(), c.labelShown) << box.toString();
        if (! box.isEmpty())
        {
            EXPECT_GE (box.getX(), clearFrom) << box.toString();
            EXPECT_LE (box.getRight(), clearTo) << box.toString();
        }
        // Columns 50 to 300 take in the inner body of each case, the widest of which ends at 300.
        lane_test::savePng (lane.createComponentSnapshot ({ 50, 0, 250, lane.getHeight() }, true, 3.0f),
                            "loop_label_" + juce::String (c.name).replace (" ", "_") + ".png");
    }
}
