#pragma once

#include "model/TimeSignatureDataModel.h"
#include "model/TimeSignatureSnapshot.h"
#include "ui/tracks/MarkerTrack.h"

class BeatTimings;

/** One time signature: a small "n/d" tag at the bar where it takes effect, as wide as its text.
    The first one can be pinned to the lane's left edge while the song start is scrolled away.
    Message thread only. */
class TimeSigMarker : public GenericMarker
{
public:
    TimeSigMarker (juce::ValueTree markerState, MarkerTrackBase* owner, juce::UndoManager* undoManager);

    /** The text shown: "markerText", with "/4" appended when it has no "/". */
    juce::String getDisplayText() const;

    MarkerHit getHitZone (juce::Point<float> songPixels) override;
    void paint (juce::Graphics& g, float visibleLeft, int visibleWidth, int colourIdBase) override;
    void updateBounds (juce::Rectangle<int> trackBounds, bool positions, bool labels) override;

    /** Paint and hit-test at the lane's left edge instead of at x. */
    bool pinnedToLeft = false;
    /** Where the lane's left edge lies, in song pixels (set by the lane's layout). */
    float pinnedX = 0.0f;

private:
    juce::Rectangle<float> box() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeSigMarker)
};

/** The time-signature lane: free markers over the "TimeSigs" tree, kept in step with the bar grid.
    A signature off a bar line gets a bar line under it ("addedBar"), which moves and goes with it.
    A drag snaps to bar lines and becomes one undo step on release; a refused drop (too early, or
    within 0.1 s of another signature) leaves the song as it was. Without an exact beat grid the
    step records the bar list and the signatures before and after, so undo and redo restore them
    exactly instead of re-deriving bar lines. Message thread only. */
class TimeSigMarkerTrack : public MarkerTrack,
                           public TimeSignatureDataModel::Listener
{
public:
    /** timeSigs may be null (nothing follows the model then). */
    TimeSigMarkerTrack (juce::ValueTree state, ViewAreaDataModel* viewArea, BeatsDataModel* beats, TimeSignatureDataModel* timeSigs);
    ~TimeSigMarkerTrack() override;

    /** Minimum distance between two signatures, seconds. */
    static constexpr double kMinGapSeconds = 0.1;

    /** Whether the song has an exact beat grid (moves and deletions then go through it). */
    bool hasExactGrid() const;
    /** Sets every marker's "barNumber" from the bar list (no undo). */
    void renumberBars();
    /** Puts a bar line under the marker when none lies within 0.1 s ("addedBar"), no undo. */
    void updateBarsForMarker (juce::ValueTree tree);

    // MarkerTrack
    /** Adds a provisional signature at t (snapped to a beat) in an open transaction "add Time
        Signature marker" and opens the time-signature editor on it, which either confirms it as
        one "Add Time Signature" step or undoes that transaction. Null when t is refused. */
    GenericMarker* addMarker (float time, int labelIndex, int unused, GenericMarker* source) override;
    /** The property editor with the time-signature editor as its text part, "Ok" and "Cancel". */
    MarkerEditControl* CreateMarkerEditor (MarkerTrack* track) override;
    bool configureEditor (MarkerEditControl*) override { return true; }
    void initNewMarkerState (juce::ValueTree tree, float time) override;
    void insertMarkerState (juce::ValueTree tree) override;
    bool canPlaceMarker (GenericMarker* marker, double time) override;
    bool canDeleteMarker (GenericMarker* marker) override;
    void deleteMarker (GenericMarker* marker) override;
    void deleteAllMarkers() override;
    void dragMarkerFree (juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* undoManager) override;
    void commitMarkerMove (const juce::MouseEvent& e) override;
    void layoutMarkers (bool positions, bool labels) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void addMarkerOnDoubleClick (double t) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // TimeSignatureDataModel::Listener
    void timeSignaturesChanged (juce::ValueTree& timeSigsTree, void* source) override;

private:
    /** Runs an edit of bar lines and signatures without undo, and records the state before and
        after it as one undoable action named undoName. */
    void performRecordedEdit (const juce::String& undoName, std::function<void()> edit);
    float earliestTimeFor (const juce::ValueTree& tree) const;

    TimeSignatureDataModel* timeSigModel;
    bool addBarFlag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeSigMarkerTrack)
};
