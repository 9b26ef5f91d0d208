#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The user's free note markers: a "Markers" tree of "Marker" children ("startTime", "endTime",
    "markerText", "markerColor") kept in time order by the notes lane. The model installs a song's
    tree, tells its listeners, and answers time lookups for navigation and note-marker loops.

    A marker is "at" a time when its start lies within 1e-5 s of it. Message thread only.
    Registered as "Markers".
*/
class NotesDataModel : private juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A song's note markers were installed; `source` is its undo manager (may be null). */
        virtual void notesChanged (juce::ValueTree& /*markers*/, juce::UndoManager* /*source*/) {}
    };

    /** Starts with a new empty "Markers" tree. */
    NotesDataModel();

    /** Starts with the given "Markers" tree. */
    explicit NotesDataModel (juce::ValueTree markersTree);

    ~NotesDataModel() override;

    /** Takes a loaded song's "Markers" tree, then calls notesChanged (tree, undo). */
    void setNotesState (juce::ValueTree markersTree, juce::UndoManager* undo);

    juce::ValueTree getState() const { return state; }

    /** Index of the marker at the time, else of the last marker starting before it; -1 when the
        time lies before the first marker or there are none. */
    int getMarkerIndexAt (double timeSeconds) const;

    /** Start of the marker before the time (or of the one the time lies in, when not at its start).
        Before the first marker: 0 with `zeroBeforeFirst`, else the first marker's start. */
    float getPrevMarkerStart (double timeSeconds, bool zeroBeforeFirst) const;

    /** Start of the next marker after the time; at or after the last marker its own start; 0 when
        there are no markers. */
    float getNextMarkerStart (double timeSeconds) const;

    /** Adds a marker at the time with the text, coloured with the look-and-feel's note-marker
        colour, inserted where time order puts it (before markers at the same time), through
        `undo`. Returns the new marker. */
    juce::ValueTree addMarker (float timeSeconds, const juce::String& text, juce::UndoManager* undo);

    /** Colour id of new note markers in the application's look-and-feel. */
    static constexpr int noteMarkerColourId = 0x231001e;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    float startOf (int index) const;

    juce::ValueTree state;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotesDataModel)
};
