/*
 * Checks the marker list behind the notes: looking up markers by time, installing a whole tree,
 * and adding markers with undo. The fixture gives each test a model with markers at 10 and 20 s,
 * and the lookups rely on the children being in time order. A small listener records the
 * notifications, with the undo manager that came with them.
 */
#include "model/NotesDataModel.h"

#include "app/Identifiers.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
struct RecordingListener : NotesDataModel::Listener
{
    int calls = 0;
    juce::UndoManager* lastSource = nullptr;
    void notesChanged (juce::ValueTree&, juce::UndoManager* source) override
    {
        ++calls;
        lastSource = source;
    }
};

// Start and end are equal, so the markers have no length. They are appended as given without
// sorting, so pass the times in rising order.
juce::ValueTree markersAt (std::initializer_list<double> times)
{
    juce::ValueTree markers (IDs::Markers);
    for (const auto t : times)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, t, nullptr);
        marker.setProperty (IDs::endTime, t, nullptr);
        markers.appendChild (marker, nullptr);
    }
    return markers;
}

class NotesDataModelTest : public ::testing::Test
{
protected:
    void SetUp() override { model.setNotesState (markersAt ({ 10.0, 20.0 }), nullptr); }
    NotesDataModel model;
};
} // namespace

// The answer is the last marker at or before the time, or -1 before the first. A small tolerance
// lets 9.999995 count as 10.
TEST_F (NotesDataModelTest, MarkerIndexAtTime)
{
    struct Case
    {
        double time;
        int index;
    };
    static const Case kCases[] = { { 5.0, -1 }, { 10.0, 0 }, { 9.999995, 0 }, { 15.0, 0 }, { 20.000001, 1 }, { 30.0, 1 } };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.time);
        EXPECT_EQ (model.getMarkerIndexAt (c.time), c.index);
    }
}

// Both searches skip a marker at the time itself: at 10 the next is 20, and at 20 the previous is
// 10. With nothing earlier, the flag chooses between 0 and the first marker; with nothing later,
// the last marker is returned.
TEST_F (NotesDataModelTest, PreviousAndNextMarkerStarts)
{
    struct Case
    {
        double time;
        bool zeroBeforeFirst;
        float previous;
        float next;
    };
    static const Case kCases[] = {
        { 5.0, true, 0.0f, 10.0f },  { 5.0, false, 10.0f, 10.0f }, { 10.0, true, 0.0f, 20.0f },
        { 10.0, false, 10.0f, 20.0f }, { 15.0, true, 10.0f, 20.0f }, { 20.0, true, 10.0f, 20.0f },
        { 25.0, false, 20.0f, 20.0f },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (std::to_string (c.time) + (c.zeroBeforeFirst ? " zero" : ""));
        EXPECT_FLOAT_EQ (model.getPrevMarkerStart (c.time, c.zeroBeforeFirst), c.previous);
        EXPECT_FLOAT_EQ (model.getNextMarkerStart (c.time), c.next);
    }
}

TEST_F (NotesDataModelTest, EmptyListAnswersZero)
{
    // This model never gets a tree, yet its state already has the Markers type.
    NotesDataModel empty;
    EXPECT_EQ (empty.getMarkerIndexAt (3.0), -1);
    EXPECT_FLOAT_EQ (empty.getNextMarkerStart (3.0), 0.0f);
    EXPECT_FLOAT_EQ (empty.getPrevMarkerStart (3.0, true), 0.0f);
    EXPECT_FLOAT_EQ (empty.getPrevMarkerStart (3.0, false), 0.0f);
    EXPECT_TRUE (empty.getState().hasType (IDs::Markers));
}

TEST_F (NotesDataModelTest, InstallingASongTreeNotifiesWithItsUndoManager)
{
    RecordingListener listener;
    model.addListener (&listener);
    juce::UndoManager undo;

    auto tree = markersAt ({ 1.0 });
    model.setNotesState (tree, &undo);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (listener.lastSource, &undo);
    // ValueTree equality means the same underlying node, so the model shares the caller's tree and
    // does not copy it.
    EXPECT_EQ (model.getState(), tree);
    // The listener is destroyed before the fixture's model, so it must be removed first.
    model.removeListener (&listener);
}

TEST_F (NotesDataModelTest, AddedMarkersKeepTimeOrderAndUndo)
{
    juce::UndoManager undo;
    // The transaction is opened once for both additions, so the single undo below removes both and
    // leaves the two original markers.
    undo.beginNewTransaction ("Add Note");
    const auto added = model.addMarker (15.0f, "lick", &undo);

    ASSERT_EQ (model.getState().getNumChildren(), 3);
    EXPECT_EQ (model.getState().getChild (1), added);
    EXPECT_EQ (added.getProperty (IDs::markerText).toString(), "lick");
    EXPECT_FLOAT_EQ (static_cast<float> (added.getProperty (IDs::endTime)), 15.0f);
    EXPECT_EQ (juce::Colour::fromString (added.getProperty (IDs::markerColor).toString()), juce::Colour (0xffb8d6eb));
    // The new marker sits at index 1, between 10 and 20, and lookups find it at once.
    EXPECT_EQ (model.getMarkerIndexAt (16.0), 1);

    model.addMarker (1.0f, "first", &undo);
    EXPECT_EQ (model.getState().getChild (0).getProperty (IDs::markerText).toString(), "first");

    undo.undo();
    EXPECT_EQ (model.getState().getNumChildren(), 2);
}
