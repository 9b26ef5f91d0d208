#pragma once

#include "model/NotesDataModel.h"
#include "ui/tracks/MarkerTrack.h"

class SectionMarkerTrack;

/** One free note: a flag as wide as its text whose tail points at its start time. Notes are moved,
    never resized. Message thread only. */
class NoteMarker : public GenericMarker
{
public:
    NoteMarker (juce::ValueTree markerState, MarkerTrackBase* owner, juce::UndoManager* undoManager);

    MarkerHit getHitZone (juce::Point<float> songPixels) override;
    void paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase) override;
    void updateBounds (juce::Rectangle<int> trackBounds, bool positions, bool labels) override;
    /** 16 px at the marker-track scale, whole pixels. */
    float getFontHeight() const override;
};

/** The notes lane: the user's free text notes as flags on the timeline. The lane grows with the
    longest note (in lines), a new note is numbered after the nearest earlier one, and selected
    notes can become beats ("Convert selected markers to bars"). Message thread only. */
class NotesMarkerTrack : public MarkerTrack,
                         private NotesDataModel::Listener
{
public:
    /** Menu id of "Convert selected markers to bars". */
    static constexpr int convertToBarsItem = 47;

    /** notes may be null. */
    NotesMarkerTrack (juce::ValueTree state, NotesDataModel* notes, const juce::String& markerKindName,
                      ViewAreaDataModel* viewArea, BeatsDataModel* beats, int backgroundColourId,
                      const juce::String& markerTitle);
    ~NotesMarkerTrack() override;

    /** "NotesNumTextLines" of the state tree (1 when absent). */
    int getNumTextLines() const;
    /** Lines x (16 px at the marker-track scale) + 8. */
    int getPreferredHeight() const;
    /** Recounts the longest note's lines; a change is stored (without undo) and re-lays the parent. */
    void updateNumTextLines();
    /** The text of a note added at a time: the nearest earlier "name N" counted on, else the note
        count + 1. t = -1 skips the walk. */
    juce::String makeNextNoteText (double t) const;
    /** The main section lane the section items go to (null: they are not offered). */
    void setSectionTrack (SectionMarkerTrack* sections) noexcept { sectionTrack = sections; }
    /** Replaces the beats between the first and last selected note by the notes' times. */
    void convertSelectedMarkersToBars();

    // MarkerTrack
    void setState (juce::ValueTree newState, juce::UndoManager* um) override;
    void paint (juce::Graphics& g) override;
    void handleMenuResult (int itemId) override;
    /** The note editor: as many lines as the longest note, previous/next, "Change all with same
        text" and a "Delete" button. */
    MarkerEditControl* CreateMarkerEditor (MarkerTrack* track) override;
    /** Notes take up to four lines (more when a note already has more). */
    bool configureEditor (MarkerEditControl* editor) override;
    void initNewMarkerState (juce::ValueTree tree, float time) override;
    void newObjectAdded (GenericMarker* marker) override;
    void objectRemoved (GenericMarker* marker) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

protected:
    void addLaneMenuItems (juce::PopupMenu& menu, LaneMenuPlace place) override;

private:
    // NotesDataModel::Listener: a loaded song's notes replace the lane's.
    void notesChanged (juce::ValueTree& markers, juce::UndoManager* source) override;

    NotesDataModel* notesModel;
    SectionMarkerTrack* sectionTrack = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotesMarkerTrack)
};
