/*
 * Holds one tree of timed markers and answers which marker a time falls on and where its
 * neighbours start. The previous and next lookups build on getMarkerIndexAt, a linear walk that
 * needs the children in ascending start order; addMarker keeps that order by choosing the insert
 * position. setNotesState swaps in another tree and is the one call here that reaches the
 * registered listeners.
 */
#include "model/NotesDataModel.h"

#include "app/Identifiers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Starts are read as 32-bit floats but compared with double times, so equality needs a margin:
// 0.1f lies about 1.5e-9 away from 0.1.
constexpr double kSameTime = 1e-5;

// The built-in colour of new note markers, used when no look-and-feel sets one.
const juce::Colour kDefaultNoteColour { 0xffb8d6eb };
} // namespace

NotesDataModel::NotesDataModel()
    : NotesDataModel (juce::ValueTree (IDs::Markers))
{
}

NotesDataModel::NotesDataModel (juce::ValueTree markersTree)
    : state (std::move (markersTree))
{
    state.addListener (this);
}

NotesDataModel::~NotesDataModel()
{
    state.removeListener (this);
}

void NotesDataModel::setNotesState (juce::ValueTree markersTree, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    state.removeListener (this);
    state = std::move (markersTree);
    state.addListener (this);
    // The swap itself is not recorded for undo; the manager is only passed on to the listeners.
    listeners.call ([this, undo] (Listener& l) { l.notesChanged (state, undo); });
}

float NotesDataModel::startOf (int index) const
{
    return static_cast<float> (state.getChild (index).getProperty (IDs::startTime, 0.0));
}

// With starts 2, 5 and 9, time 5 gives 1, time 7 also gives 1 because 9 is the first later start,
// and time 1 gives -1.
int NotesDataModel::getMarkerIndexAt (double timeSeconds) const
{
    const int count = state.getNumChildren();
    for (int i = 0; i < count; ++i)
    {
        const double start = startOf (i);
        if (std::abs (start - timeSeconds) < kSameTime)
            return i;
        if (start > timeSeconds)
            return i - 1;
    }
    return count - 1;
}

float NotesDataModel::getPrevMarkerStart (double timeSeconds, bool zeroBeforeFirst) const
{
    int k = getMarkerIndexAt (timeSeconds);
    if (k == -1)
    {
        if (zeroBeforeFirst)
            return 0.0f;
        k = 0;
    }

    // In an empty tree k is 0 here and equals the child count, so 0 is used as the start.
    const float start = k < state.getNumChildren() ? startOf (k) : 0.0f;
    if (std::abs (start - timeSeconds) >= kSameTime)
        return start;

    // The time is at marker k: step to the one before it.
    if (k > 0)
        return startOf (k - 1);
    return zeroBeforeFirst ? 0.0f : startOf (0);
}

float NotesDataModel::getNextMarkerStart (double timeSeconds) const
{
    int k = getMarkerIndexAt (timeSeconds);
    // An index of -1 steps up to the first marker, but in an empty tree it stays -1 and is caught
    // below.
    if (k < state.getNumChildren() - 1)
        ++k;
    if (k < 0)
        return 0.0f;
    return startOf (k);
}

juce::ValueTree NotesDataModel::addMarker (float timeSeconds, const juce::String& text, juce::UndoManager* undo)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto colour = lookAndFeel.isColourSpecified (noteMarkerColourId) ? lookAndFeel.findColour (noteMarkerColourId)
                                                                           : kDefaultNoteColour;

    juce::ValueTree marker (IDs::Marker);
    marker.setProperty (IDs::startTime, timeSeconds, nullptr);
    marker.setProperty (IDs::endTime, timeSeconds, nullptr);
    marker.setProperty (IDs::markerText, text, nullptr);
    marker.setProperty (IDs::markerColor, colour.toString(), nullptr);

    // The lookups walk the markers in time order, so the new marker goes where its time puts it
    // rather than always first.
    int index = 0;
    while (index < state.getNumChildren() && startOf (index) < timeSeconds - kSameTime)
        ++index;

    // The properties were set without undo on a detached tree, so this insert is the single
    // undoable step.
    state.addChild (marker, index, undo);
    return marker;
}

void NotesDataModel::addListener (Listener* listener) { listeners.add (listener); }

void NotesDataModel::removeListener (Listener* listener) { listeners.remove (listener); }
