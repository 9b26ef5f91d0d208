// A lane keeps marker objects only for what was looked at: these cases scroll, zoom and edit a
// lane whose list is larger than its object budget.
#include <gtest/gtest.h>

#include "ui/tracks/MarkerTrackFixture.h"

using namespace marker_track_test;

namespace
{
constexpr int kCount = 2000; // 0.1 s each over the 200-s song
constexpr int kBudget = 300;

void fillTiles (juce::ValueTree& list)
{
    for (int i = 0; i < kCount; ++i)
    {
        auto m = makeMarker ((float) (i * 0.1), (float) ((i + 1) * 0.1), "m" + juce::String (i));
        // Neighbours differ, so a marker drawn out of place shows.
        m.setProperty (IDs::markerColor, i % 2 == 0 ? "ff2f4f8f" : "ff8fbf4f", nullptr);
        list.appendChild (m, nullptr);
    }
}

/** The view of [start, start + 10) s (100 px a second), laid out and painted. */
juce::Image showWindow (MarkerTrack& lane, ViewAreaDataModel& viewArea, double start)
{
    viewArea.setVisibleRange ({ start, start + 10.0 }, nullptr);
    lane.flushPendingLayout();
    return lane_test::render (lane);
}
} // namespace

TEST_F (MarkerTrackTest, ScrollingThroughALongListKeepsFewObjectsAndShowsEditsMadeOffScreen)
{
    fillTiles (state);
    makeTrack (true, {});
    track->setMarkerBudget (kBudget);
    EXPECT_EQ (track->getNumMarkerObjects(), 0); // nothing made before it is wanted
    ASSERT_EQ (track->getNumMarkers(), kCount);

    // An edit made to a marker while its object exists survives the object.
    showWindow (*track, viewArea, 0.0);
    auto* early = track->getExistingMarker (5);
    ASSERT_NE (early, nullptr);
    undo.beginNewTransaction();
    early->setMarkerText ("edited", &undo);

    // An edit to a marker never shown, made on its tree (as an import or another view would).
    state.getChild (1950).setProperty (IDs::markerColor, "ffff0000", nullptr);

    for (double start = 0.0; start < 200.0; start += 10.0)
    {
        showWindow (*track, viewArea, start);
        EXPECT_LE (track->getNumMarkerObjects(), kBudget) << "at " << start;
    }
    EXPECT_EQ (track->getExistingMarker (5), nullptr); // let go far from the view
    EXPECT_EQ (state.getChild (5)[IDs::markerText].toString(), "edited");

    // The marker edited off screen is drawn with its new colour where its times put it.
    const auto image = showWindow (*track, viewArea, 190.0);
    const int x = juce::roundToInt (track->timeToX (195.05));
    EXPECT_LT (lane_test::colourDistance (image.getPixelAt (x, 15), juce::Colours::red), 40);
    EXPECT_GT (lane_test::colourDistance (image.getPixelAt (x + 10, 15), juce::Colours::red), 100);
    lane_test::savePng (image, "marker_lane_scrolled_to_the_end.png");

    // It answers the pointer: a click selects it, and it stays selected (and the same object)
    // while the view goes back to the start and other objects are let go.
    track->mouseDown (lane_test::mouseEvent (*track, { (float) x, 15.0f }, lane_test::kLeft));
    track->mouseUp (lane_test::mouseEvent (*track, { (float) x, 15.0f }, lane_test::kLeft));
    auto* clicked = track->getMarker (1950);
    ASSERT_EQ (track->getSelectedMarkers(), (std::vector<GenericMarker*> { clicked }));
    for (double start = 0.0; start < 100.0; start += 10.0)
        showWindow (*track, viewArea, start);
    EXPECT_EQ (track->getExistingMarker (1950), clicked);
    EXPECT_EQ (track->getSelectedMarkers(), (std::vector<GenericMarker*> { clicked }));

    // The Delete key removes it although it is out of view; undo brings it back, selected.
    ASSERT_TRUE (track->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (track->getNumMarkers(), kCount - 1);
    EXPECT_FALSE (state.getChildWithProperty (IDs::markerText, "m1950").isValid());
    ASSERT_TRUE (undo.undo());
    ASSERT_EQ (track->getNumMarkers(), kCount);
    const int back = state.indexOf (state.getChildWithProperty (IDs::markerText, "m1950"));
    ASSERT_GE (back, 0);
    ASSERT_NE (track->getExistingMarker (back), nullptr);
    EXPECT_TRUE (track->getExistingMarker (back)->isSelected());

    // Undoing the early text edit reaches the marker's tree, and a new object reads it back.
    track->deselectAllMarkers();
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (state.getChild (5)[IDs::markerText].toString(), "m5");
    showWindow (*track, viewArea, 0.0);
    EXPECT_EQ (track->getMarker (5)->getMarkerText(), "m5");

    // Objects always sit at their trees' places, also after the list is reordered under them.
    state.moveChild (10, 400, nullptr);
    for (int i = 0; i < track->getNumMarkers(); ++i)
        if (auto* m = track->getExistingMarker (i))
            EXPECT_EQ (m->getState(), state.getChild (i)) << i;
}

TEST_F (MarkerTrackTest, ADenseViewIsDrawnAsIfEveryMarkerHadItsObject)
{
    // More markers in view than the budget: the whole song in 1000 px (2000 markers, half a pixel
    // each) and 40 s of it (400 markers, 2.5 px each). Those without an object are drawn by a
    // passing one; the picture must equal the one drawn with all objects.
    struct Case
    {
        const char* name;
        bool contiguous;
        double shownSeconds;
    };
    static const Case kCases[] = { { "contiguous", true, kSongSeconds },
                                   { "free", false, kSongSeconds },
                                   { "contiguous_40s", true, 40.0 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto paintWithBudget = [&] (int budget, int& objectsAfter)
        {
            track.reset();
            state = juce::ValueTree ("Markers");
            fillTiles (state);
            if (! c.contiguous) // free markers overlap: each reaches into the next two
                for (int i = 0; i < kCount; ++i)
                    state.getChild (i).setProperty (IDs::endTime, (float) ((i + 3) * 0.1), nullptr);
            makeTrack (c.contiguous, {});
            track->setMarkerBudget (budget);
            viewArea.setVisibleRange ({ 0.0, c.shownSeconds }, nullptr);
            track->flushPendingLayout();
            auto image = lane_test::render (*track);
            objectsAfter = track->getNumMarkerObjects();
            return image;
        };
        int allObjects = 0, fewObjects = 0;
        const auto withAll = paintWithBudget (100000, allObjects);
        const auto withFew = paintWithBudget (kBudget, fewObjects);
        EXPECT_GT (allObjects, kBudget);
        if (c.shownSeconds == kSongSeconds)
            EXPECT_EQ (allObjects, kCount);
        EXPECT_LE (fewObjects, kBudget);
        EXPECT_TRUE (lane_test::samePixels (withAll, withFew));
        lane_test::savePng (withFew, juce::String ("marker_lane_dense_") + c.name + ".png");

        // A click in the dense view still finds the marker under the pointer.
        const double pointTime = c.shownSeconds * 0.75 + 0.02;
        const int x = juce::roundToInt (track->timeToX (pointTime));
        track->mouseDown (lane_test::mouseEvent (*track, { (float) x, 15.0f }, lane_test::kLeft));
        const auto selected = track->getSelectedMarkers();
        ASSERT_FALSE (selected.empty()); // a boundary selects both of its markers
        for (auto* m : selected)
        {
            EXPECT_LE (m->getStartTime(), pointTime + 1.0);
            EXPECT_GE (m->getEndTime(), pointTime - 1.0);
        }
        track->mouseUp (lane_test::mouseEvent (*track, { (float) x, 15.0f }, lane_test::kLeft));
    }
}
