/*
 * Drives a marker lane whose markers are kept in a ValueTree, and checks that the tree, the lane's
 * marker objects, the selection and the undo history agree after edits. A case puts markers into
 * the tree, builds a lane over it in contiguous mode (markers tile the time) or free mode, then
 * acts through lane calls, pointer and key events, or writes straight to the tree. Tree writes
 * only leave a layout pending, so cases that need the tidied result call flushPendingLayout before
 * they look. At the start 100 s fill 1000 px, which makes 10 px a second the basis of the pixel
 * numbers. A case that needs a second lane drops the first and swaps in a new tree, because
 * makeTrack keeps what the tree already holds.
 */
#include <gtest/gtest.h>

#include "ui/tracks/MarkerTrackFixture.h"

using namespace marker_track_test;

TEST_F (MarkerTrackTest, MarkerListMirrorsTheTreeThroughAddsRemovesReordersAndUndo)
{
    makeTrack (false, { makeMarker (10, 12, "a"), makeMarker (30, 32, "c") });
    ASSERT_EQ (track->getNumMarkers(), 2);

    state.addChild (makeMarker (20, 22, "b"), 1, &undo); // in the middle
    state.addChild (makeMarker (40, 42, "d"), -1, &undo); // at the end
    state.addChild (juce::ValueTree ("Other"), -1, nullptr); // not a marker: ignored
    ASSERT_EQ (track->getNumMarkers(), 4);
    // Lane index and child index can be compared directly only because the ignored child is last,
    // at index 4. Placed earlier, it would shift the tree's indices against the lane's.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (track->getMarker (i)->getState(), state.getChild (i)) << i;

    // Turns a, b, c, d into b, c, d, a. It passes no undo manager, so the undo further down has no
    // move to take back.
    state.moveChild (0, 3, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (track->getMarker (i)->getState(), state.getChild (i)) << "after the move " << i;

    // The two adds above went through the same undo manager. Without a new step here, the undo
    // below could take them back together with the removal.
    undo.beginNewTransaction();
    state.removeChild (state.getChildWithProperty (IDs::markerText, "b"), &undo);
    EXPECT_EQ (track->getNumMarkers(), 3);

    ASSERT_TRUE (undo.undo()); // the marker comes back, selected
    ASSERT_EQ (track->getNumMarkers(), 4);
    // The marker is looked up by its text, since the move has shifted it from index 1 to index 0.
    auto* restored = track->getMarker (state.indexOf (state.getChildWithProperty (IDs::markerText, "b")));
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (restored->isSelected());
    // An index past either end gives null, so callers can test the pointer instead of checking the
    // range first.
    EXPECT_EQ (track->getMarker (7), nullptr);
    EXPECT_EQ (track->getMarker (-1), nullptr);
}

TEST_F (MarkerTrackTest, FindsTheMarkerAtATimeInBothModes)
{
    // The hint is an index offered to speed up the search. It must never change the answer,
    // whether it is right, too far on or out of range.
    struct Case { double time; int hint; int index; };
    static const Case kContiguous[] = {
        { -1.0, 0, -1 },           // before the first marker
        { 0.0, 0, 0 },
        { 9.99, 0, 0 },
        { 10.0 - 1.0e-6, 0, 1 },   // within the exact-start tolerance of a start
        { 15.0, 0, 1 },
        { 25.0, 2, 2 },            // a usable hint
        { 15.0, 2, 1 },            // a hint past the time is ignored
        { 500.0, 0, 2 },           // after the last start: the last marker
    };
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20), makeMarker (20, 30) });
    for (const auto& c : kContiguous)
        EXPECT_EQ (track->findMarkerIndexAtTime (c.time, c.hint), c.index) << "contiguous t=" << c.time;

    // The answer is the last marker that has started; end times play no part. At 15.0 both early
    // markers are over (they end at 12 and 11), yet index 1 is returned. At 10.2 the marker at
    // 10.5 has not begun, so it is index 0. Hint 9 lies beyond the three markers and is ignored.
    static const Case kFree[] = {
        { 0.0, 0, -1 }, { 10.0 - 1.0e-6, 0, 0 }, { 10.2, 0, 0 }, { 15.0, 0, 1 }, { 25.0, 1, 2 }, { 25.0, 9, 2 },
    };
    track.reset();
    // A fresh tree is needed, or the three contiguous markers would still be in the free lane.
    state = juce::ValueTree ("Markers");
    makeTrack (false, { makeMarker (10, 12), makeMarker (10.5f, 11), makeMarker (20, 40) });
    for (const auto& c : kFree)
        EXPECT_EQ (track->findMarkerIndexAtTime (c.time, c.hint), c.index) << "free t=" << c.time;
}

TEST_F (MarkerTrackTest, EmptyLaneFindsNothing)
{
    makeTrack (true, {});
    // Times after the last start normally answer with the last marker; with no markers that must
    // become -1, not index 0.
    EXPECT_EQ (track->findMarkerIndexAtTime (5.0), -1);
    EXPECT_EQ (track->getMarkerAtTime (5.0), nullptr);
    EXPECT_FALSE (track->findMarkerHit ({ 50, 10 }).isHit());
}

TEST_F (MarkerTrackTest, HitTestingGivesEdgesBodiesAndBoundaries)
{
    // 10 px per second: markers at 0..100, 100..200, 200..300 px.
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20), makeMarker (20, 30) });
    auto* m0 = track->getMarker (0);
    auto* m1 = track->getMarker (1);
    auto* m2 = track->getMarker (2);
    // On a boundary, marker is the left one and neighbour the right one, whichever side was hit:
    // 97 px lies in m0 and 102 px in m1, and both give m0 with m1.
    struct Case { int x; MarkerHitZone zone; GenericMarker* marker; GenericMarker* neighbour; };
    const Case cases[] = {
        { 2, MarkerHitZone::none, nullptr, nullptr },        // start edge of the first: nothing to grab
        { 50, MarkerHitZone::body, m0, nullptr },
        { 97, MarkerHitZone::boundary, m0, m1 },             // end edge of m0
        { 102, MarkerHitZone::boundary, m0, m1 },            // start edge of m1
        { 150, MarkerHitZone::body, m1, nullptr },
        { 298, MarkerHitZone::none, nullptr, nullptr },      // end edge of the last
        { 400, MarkerHitZone::none, nullptr, nullptr },      // no marker
    };
    for (const auto& c : cases)
    {
        const auto hit = track->findMarkerHit ({ c.x, 10 });
        EXPECT_EQ (hit.zone, c.zone) << "x=" << c.x;
        EXPECT_EQ (hit.marker, c.marker) << "x=" << c.x;
        EXPECT_EQ (hit.neighbour, c.neighbour) << "x=" << c.x;
    }
    juce::ignoreUnused (m2);

    // Scrolled by 5 s: a point is shifted into song pixels before the test.
    viewArea.setVisibleRange ({ 5.0, 105.0 }, nullptr);
    EXPECT_EQ (track->findMarkerHit ({ 50, 10 }).zone, MarkerHitZone::boundary); // song x 100
    EXPECT_FALSE (track->findMarkerHit ({ 50, 40 }).isHit());                    // below the lane
}

// Here an edge belongs to one marker and can be grabbed alone, even on the outside of the lane.
// With a marker at 100 to 200 px, x 101 is its start and x 198 its end, with no boundary in
// between.
TEST_F (MarkerTrackTest, FreeLaneAnswersEdgesAsTheyAre)
{
    makeTrack (false, { makeMarker (10, 20), makeMarker (30, 40) });
    EXPECT_EQ (track->findMarkerHit ({ 101, 5 }).zone, MarkerHitZone::startEdge);
    EXPECT_EQ (track->findMarkerHit ({ 150, 5 }).zone, MarkerHitZone::body);
    EXPECT_EQ (track->findMarkerHit ({ 198, 5 }).zone, MarkerHitZone::endEdge);
    EXPECT_EQ (track->findMarkerHit ({ 301, 5 }).marker, track->getMarker (1));
}

TEST_F (MarkerTrackTest, ContiguousInsertCutsTheCoveringMarkerAsOneUndoStep)
{
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20), makeMarker (20, 30) });
    // A ValueTree is a handle to shared data, so a plain copy would change along with the lane.
    // createCopy makes the deep copy that the undo check needs.
    const auto before = state.createCopy();

    auto* added = track->addMarker (15.0f, -1, 0, nullptr);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (spans(), (Spans { { 0, 10 }, { 10, 15 }, { 15, 20 }, { 20, 30 } }));
    EXPECT_TRUE (added->isSelected());
    EXPECT_EQ (track->getSelectedMarkers().size(), 1u);
    EXPECT_EQ (undo.getUndoDescription(), "add test marker");

    const auto after = state.createCopy();
    ASSERT_TRUE (undo.undo());
    // One undo must take back both the new marker and the shortened end of the old one. If they
    // were separate steps, the tree would still differ from the copy here.
    EXPECT_TRUE (state.isEquivalentTo (before));
    EXPECT_EQ (track->getNumMarkers(), 3);
    ASSERT_TRUE (undo.redo());
    EXPECT_TRUE (state.isEquivalentTo (after));
    EXPECT_EQ (track->getNumMarkers(), 4);
}

TEST_F (MarkerTrackTest, ContiguousInsertAtAStartPushesTheOldMarkerToJustBeforeItsEnd)
{
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20), makeMarker (20, 30) });
    const double tolerance = track->getSnapTolerance();
    // With a tolerance of zero the old marker would shrink to nothing and the checks below would
    // still pass.
    ASSERT_GT (tolerance, 0.0);
    // The new start equals the old one, so there is no left part to keep. The new marker takes
    // nearly the whole span, and the old one keeps a sliver one tolerance long at its end.
    track->addMarker (10.0f, -1, 0, nullptr);
    const auto s = spans();
    ASSERT_EQ (s.size(), 4u);
    EXPECT_FLOAT_EQ (s[1].first, 10.0f);
    EXPECT_NEAR (s[1].second, 20.0 - tolerance, 1.0e-4);
    EXPECT_NEAR (s[2].first, 20.0 - tolerance, 1.0e-4); // never below the new start
    EXPECT_FLOAT_EQ (s[2].second, 20.0f);
}

TEST_F (MarkerTrackTest, AddingToAnEmptyContiguousLaneCoversTheSong)
{
    makeTrack (true, {});
    // The requested 5 s is not used as the start: with no marker before it, the stretch from 0 to
    // 5 would be a gap.
    track->addMarker (5.0f, -1, 0, nullptr);
    EXPECT_EQ (spans(), (Spans { { 0.0f, 200.0f } })); // ends at the song end

    track.reset();
    state = juce::ValueTree ("Markers");
    viewArea.totalRange = juce::Range<double> (0.0, 0.0);
    makeTrack (true, {});
    track->addMarker (5.0f, -1, 0, nullptr);
    EXPECT_EQ (spans(), (Spans { { 0.0f, 100.0f } })); // 100 s when the song has no length
}

TEST_F (MarkerTrackTest, FreeLaneAddsThirtyPixelMarkersAndKeepsThemSorted)
{
    makeTrack (false, { makeMarker (10, 12), makeMarker (30, 32) });
    track->addMarker (20.0f, -1, 0, nullptr);
    EXPECT_EQ (spans(), (Spans { { 10, 12 }, { 20, 23 }, { 30, 32 } })); // 30 px = 3 s at this zoom
    // 31 s lies inside the marker from 30 to 32, which is not cut. The new one starts later, so it
    // sorts last, at index 3.
    track->addMarker (31.0f, -1, 0, nullptr); // may overlap
    EXPECT_EQ (track->getNumMarkers(), 4);
    EXPECT_FLOAT_EQ (track->getMarker (3)->getStartTime(), 31.0f);
}

TEST_F (MarkerTrackTest, ContiguousDeleteLetsANeighbourTakeOverTheSpan)
{
    struct Case { int index; Spans expected; };
    const Case cases[] = {
        { 1, { { 0, 20 }, { 20, 30 } } }, // the previous one extends
        { 0, { { 0, 20 }, { 20, 30 } } }, // the first: the second extends back
        { 2, { { 0, 10 }, { 10, 30 } } },
    };
    for (const auto& c : cases)
    {
        track.reset();
        state = juce::ValueTree ("Markers");
        makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20), makeMarker (20, 30) });
        const auto before = state.createCopy();
        // All three cases share one undo manager. Opening a step here keeps the undo below to this
        // delete, which must restore both the marker and the neighbour's moved edge.
        undo.beginNewTransaction ("delete");
        track->deleteMarker (track->getMarker (c.index));
        EXPECT_EQ (spans(), c.expected) << c.index;
        ASSERT_TRUE (undo.undo());
        EXPECT_TRUE (state.isEquivalentTo (before)) << c.index;
        EXPECT_EQ (spans(), (Spans { { 0, 10 }, { 10, 20 }, { 20, 30 } })) << c.index;
    }
}

TEST_F (MarkerTrackTest, FreeDeleteLeavesTheOthersAlone)
{
    makeTrack (false, { makeMarker (0, 5), makeMarker (10, 20), makeMarker (30, 35) });
    track->deleteMarker (track->getMarker (1));
    // The hole from 5 to 30 stays, where a contiguous lane would have stretched a neighbour over
    // it.
    EXPECT_EQ (spans(), (Spans { { 0, 5 }, { 30, 35 } }));
}

TEST_F (MarkerTrackTest, DeletingAllOfAContiguousLaneLeavesOneMarkerAtZero)
{
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20), makeMarker (20, 30) });
    track->deleteAllMarkers();
    ASSERT_EQ (track->getNumMarkers(), 1);
    // Only the start is pinned down; the end and which marker is left are not checked.
    EXPECT_FLOAT_EQ (track->getMarker (0)->getStartTime(), 0.0f);

    track.reset();
    state = juce::ValueTree ("Markers");
    makeTrack (false, { makeMarker (0, 10), makeMarker (10, 20) });
    track->deleteAllMarkers();
    EXPECT_EQ (track->getNumMarkers(), 0);
}

TEST_F (MarkerTrackTest, DeleteKeyRemovesTheSelectionAsOneNamedStep)
{
    makeTrack (false, { makeMarker (0, 5), makeMarker (10, 20), makeMarker (30, 35) });
    track->selectMarker (track->getMarker (0));
    track->selectMarker (track->getMarker (2));
    EXPECT_TRUE (track->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (spans(), (Spans { { 10, 20 } }));
    EXPECT_EQ (undo.getUndoDescription(), "Delete marker(s)");
    ASSERT_TRUE (undo.undo());
    // A single undo brings back both markers, which shows that the two deletions went into one
    // step.
    EXPECT_EQ (track->getNumMarkers(), 3);
    // False tells JUCE that the key was not used, so it can be offered to other components.
    EXPECT_FALSE (track->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST_F (MarkerTrackTest, SelectionFollowsTheMultipleSelectionSetting)
{
    makeTrack (false, { makeMarker (0, 5), makeMarker (10, 20), makeMarker (30, 35) });
    auto* a = track->getMarker (0);
    auto* b = track->getMarker (1);
    auto* c = track->getMarker (2);

    // Selected in reverse on purpose: a list kept in click order would read c, a. The current
    // marker is the one selected last.
    track->selectMarker (c);
    track->selectMarker (a);
    EXPECT_EQ (track->getSelectedMarkers(), (std::vector<GenericMarker*> { a, c })); // list order
    EXPECT_EQ (track->getCurrentMarker(), a);

    track->toggleMarkerSelection (a);
    EXPECT_EQ (track->getSelectedMarkers(), (std::vector<GenericMarker*> { c }));
    // Deselecting the current marker leaves none current, although c is still selected.
    EXPECT_EQ (track->getCurrentMarker(), nullptr);

    // Switching to single selection drops what was selected, and from then on a new selection
    // replaces the old one.
    track->setMultipleSelection (false);
    EXPECT_TRUE (track->getSelectedMarkers().empty());
    track->selectMarker (a);
    track->selectMarker (b);
    EXPECT_EQ (track->getSelectedMarkers(), (std::vector<GenericMarker*> { b }));

    track->deselectAllMarkers();
    EXPECT_TRUE (track->getSelectedMarkers().empty());
    EXPECT_EQ (track->getCurrentMarker(), nullptr);
}

TEST_F (MarkerTrackTest, ClickSelectsTheMarkerUnderThePointer)
{
    makeTrack (false, { makeMarker (0, 5), makeMarker (10, 20) });
    // x 150 is 15 s, inside the second marker. x 600 is 60 s, past both markers, and a press there
    // clears the selection.
    track->mouseDown (lane_test::mouseEvent (*track, { 150.0f, 10.0f }, lane_test::kLeft));
    EXPECT_EQ (track->getSelectedMarkers(), (std::vector<GenericMarker*> { track->getMarker (1) }));
    track->mouseDown (lane_test::mouseEvent (*track, { 600.0f, 10.0f }, lane_test::kLeft));
    EXPECT_TRUE (track->getSelectedMarkers().empty());
}

TEST_F (MarkerTrackTest, PaintingWritesNothingToTheTreeAndTheDeferredLayoutClosesGaps)
{
    makeTrack (true, { makeMarker (0, 10), makeMarker (10, 20) });
    // Something else leaves a gap (as an analysis or another view might).
    state.getChild (0).setProperty (IDs::endTime, 8.0f, nullptr);
    // The write above only schedules the layout, so the gap is still in the tree while the lane is
    // painted.
    ASSERT_TRUE (track->isLayoutPending());
    const auto before = state.createCopy();

    const auto image = lane_test::render (*track);
    EXPECT_TRUE (state.isEquivalentTo (before));
    EXPECT_FALSE (undo.canUndo());
    // 8 s at 10 px a second: painting used the new end time, not the 100 px from before the write.
    EXPECT_FLOAT_EQ (track->getMarker (0)->getBounds().getWidth(), 80.0f); // geometry is fresh all the same

    track->flushPendingLayout();
    EXPECT_EQ (spans(), (Spans { { 0, 10 }, { 10, 20 } }));
    EXPECT_FALSE (undo.canUndo()); // tidying is not an undo step
    lane_test::savePng (image, "marker_lane.png");
}

TEST_F (MarkerTrackTest, EmptyLaneSaysSo)
{
    makeTrack (false, {});
    const auto image = lane_test::render (*track);
    const auto background = track->findColour (AppLookAndFeel::sectionLaneGroup);
    // Counts pixels that clearly differ from the background in a 200 by 20 px area around the
    // centre. Counting keeps the test independent of how a font draws the text.
    int differing = 0;
    for (int x = 400; x < 600; ++x)
        for (int y = 5; y < 25; ++y)
            differing += lane_test::colourDistance (image.getPixelAt (x, y), background) > 10 ? 1 : 0;
    EXPECT_GT (differing, 20); // "No markers" in the middle
}

TEST_F (MarkerTrackTest, ConversionsHoldAtTheEdges)
{
    makeTrack (false, {});
    EXPECT_DOUBLE_EQ (track->timeToX (42.0), 420.0);
    EXPECT_DOUBLE_EQ (track->xToTime (420), 42.0);
    EXPECT_DOUBLE_EQ (track->durationToWidth (3.0), 30.0);
    EXPECT_DOUBLE_EQ (track->widthToDuration (30), 3.0);
    // An endless duration becomes no width, so infinity cannot reach the pixel arithmetic.
    EXPECT_DOUBLE_EQ (track->durationToWidth (std::numeric_limits<double>::infinity()), 0.0);

    viewArea.setVisibleRange ({ 50.0, 60.0 }, nullptr);
    // 10 s over 1000 px is 100 px a second, and 40 s lies 10 s before the left edge.
    EXPECT_DOUBLE_EQ (track->timeToX (40.0), -1000.0); // left of the view: not clamped
    EXPECT_DOUBLE_EQ (track->xToTime (0), 50.0);

    track->setSize (0, 30); // no width yet
    // With no width there is no scale to divide by, so the result is plain 0, not the view's start
    // of 50 s.
    EXPECT_DOUBLE_EQ (track->xToTime (100), 0.0);
    EXPECT_DOUBLE_EQ (track->durationToWidth (3.0), 0.0);
    EXPECT_DOUBLE_EQ (track->widthToDuration (30), 0.0);
}

TEST_F (MarkerTrackTest, MarkerBoundsFollowTheZoom)
{
    makeTrack (false, { makeMarker (10, 20) });
    auto* m = track->getMarker (0);
    EXPECT_EQ (m->getBounds(), juce::Rectangle<float> (100.0f, 0.0f, 100.0f, 30.0f));
    viewArea.setVisibleRange ({ 0.0, 50.0 }, nullptr); // twice the zoom
    track->flushPendingLayout();
    // 50 s over 1000 px is 20 px a second, so 10 to 20 s becomes 200 to 400 px. The pointer taken
    // before the zoom is still used: the layout moves the object and does not replace it.
    EXPECT_EQ (m->getBounds(), juce::Rectangle<float> (200.0f, 0.0f, 200.0f, 30.0f));
}

TEST_F (MarkerTrackTest, ANewTreeReplacesTheMarkersAndClosesItsGapsWithoutUndo)
{
    makeTrack (true, { makeMarker (0, 10) });
    track->selectMarker (track->getMarker (0));

    juce::ValueTree song2 ("Markers");
    song2.appendChild (makeMarker (20, 30), nullptr); // out of order and with a gap
    song2.appendChild (makeMarker (0, 5), nullptr);
    juce::UndoManager otherUndo;
    // Sorting and closing gaps happen inside this call, with no flush needed. The order becomes 0
    // to 5, then 20 to 30, and the first end is pulled out to 20.
    track->setState (song2, &otherUndo);
    // Comparing trees asks whether both refer to the same data, so the lane must hold the given
    // tree and not a copy.
    EXPECT_EQ (track->getState(), song2);
    EXPECT_EQ (spans(), (Spans { { 0, 20 }, { 20, 30 } }));
    EXPECT_TRUE (track->getSelectedMarkers().empty());
    EXPECT_EQ (track->getUndoManager(), &otherUndo);
    EXPECT_FALSE (otherUndo.canUndo());

    track->setState (song2, nullptr); // a null undo manager keeps the current one
    EXPECT_EQ (track->getUndoManager(), &otherUndo);
}

TEST_F (MarkerTrackTest, PackingAndClosingGapsTileAContiguousLane)
{
    // The lane is made empty and filled afterwards, with no flush, so the gaps are still there
    // when packMarkers runs.
    makeTrack (true, {});
    // Written straight into the tree, as an import might leave it.
    state.appendChild (makeMarker (0, 8), nullptr);
    state.appendChild (makeMarker (12, 20), nullptr);
    state.appendChild (makeMarker (25, 30), nullptr);

    undo.beginNewTransaction ("pack");
    // The second marker is 8 s long and goes from 12 to 8, ending at 16; the third is 5 s long and
    // runs from 16 to 21.
    track->packMarkers (&undo); // each marker moves to the previous end, keeping its length
    EXPECT_EQ (spans(), (Spans { { 0, 8 }, { 8, 16 }, { 16, 21 } }));
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (spans(), (Spans { { 0, 8 }, { 12, 20 }, { 25, 30 } }));

    track->closeGaps (&undo); // each end moves to the next start; the last is untouched
    EXPECT_EQ (spans(), (Spans { { 0, 12 }, { 12, 25 }, { 25, 30 } }));
}

TEST_F (MarkerTrackTest, TidyingSnapsMarkersToTheGridAsOneNamedStep)
{
    song.loadGrid (beats_test::makeGrid (404, 100), kSongSeconds); // bars every 2 s
    // One start lies 0.1 s before a bar and the other 0.1 s after one, so snapping is tried in
    // both directions.
    makeTrack (false, { makeMarker (3.9f, 5), makeMarker (8.1f, 9) });
    const auto before = state.createCopy();
    track->tidyMarkerTimings ((int) SnappingValue::bar, true);
    EXPECT_FLOAT_EQ (track->getMarker (0)->getStartTime(), 4.0f);
    EXPECT_FLOAT_EQ (track->getMarker (1)->getStartTime(), 8.0f);
    EXPECT_TRUE (track->getSelectedMarkers().empty()); // the temporary selection is gone
    EXPECT_EQ (undo.getUndoDescription(), "Tidy up timings");
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (state.isEquivalentTo (before));
}

TEST_F (MarkerTrackTest, EnsureVisibleScrollsOnlyWhenTheViewIsFree)
{
    makeTrack (false, { makeMarker (10, 12), makeMarker (150, 152) });
    auto* far = track->getMarker (1);

    // The blocked cases come first, while the view still starts at 0. Once it has scrolled, a
    // start of 0 could no longer show that nothing moved.
    transport.getState().setProperty ("playState", (int) TransportModel::Playing, nullptr);
    track->ensureMarkerVisible (far);
    EXPECT_EQ (viewArea.visibleRange.get().getStart(), 0.0); // not while playing

    transport.getState().setProperty ("playState", (int) TransportModel::Stopped, nullptr);
    viewArea.mouseDownCount = 1;
    track->ensureMarkerVisible (far);
    EXPECT_EQ (viewArea.visibleRange.get().getStart(), 0.0); // not while the view is held
    viewArea.mouseDownCount = 0;

    track->ensureMarkerVisible (track->getMarker (0)); // already visible
    EXPECT_EQ (viewArea.visibleRange.get().getStart(), 0.0);
    track->ensureMarkerVisible (far);
    // Only the marker's start has to be in view; where the scroll puts it is left open.
    EXPECT_TRUE (viewArea.visibleRange.get().contains (150.0));
}

TEST_F (MarkerTrackTest, AnEmptyFactoryIsAProgrammingError)
{
    state.appendChild (makeMarker (0, 1), nullptr);
    auto options = laneOptions (false);
    options.markerFactory = nullptr;
    // Built by hand because the null factory must get through the constructor and fail only in
    // finishSetup. The options are moved in, so they have to be changed before this line.
    MarkerTrack lane (state, std::move (options));
    EXPECT_THROW (lane.finishSetup(), std::logic_error);
    lane.freeObjects();
}

TEST_F (MarkerTrackTest, LayoutOfASortedFreeLaneLeavesTheTreeQuiet)
{
    makeTrack (false, { makeMarker (0, 5), makeMarker (10, 20) });
    // Counts the tree's callbacks, to show whether a layout writes when nothing is out of place.
    struct Recorder : juce::ValueTree::Listener
    {
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++moves; }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
        int moves = 0, changes = 0;
    } recorder;
    // Added after makeTrack, so changes made during setup are not counted.
    state.addListener (&recorder);
    track->requestMarkerLayout (true, true);
    track->flushPendingLayout();
    lane_test::render (*track);
    // A tree change makes the lane schedule a layout, so a layout that wrote every time could keep
    // setting itself off.
    EXPECT_EQ (recorder.moves, 0);
    EXPECT_EQ (recorder.changes, 0);

    state.getChild (0).setProperty (IDs::startTime, 30.0f, nullptr); // now out of order
    track->flushPendingLayout();
    // Starts of 30 and 10 need one swap, so the sort may move one child only. The changes are not
    // checked again, because the write above counts as one.
    EXPECT_EQ (recorder.moves, 1);
    EXPECT_FLOAT_EQ (track->getMarker (1)->getStartTime(), 30.0f);
    // The tree outlives this local recorder and holds a bare pointer to it, so it must be removed
    // before the test ends.
    state.removeListener (&recorder);
}
