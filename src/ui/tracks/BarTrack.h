#pragma once

#include "model/BeatsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/BarLineDrawer.h"
#include "ui/FloatingToolWindow.h"
#include "ui/tracks/LoopPointsMarker.h"
#include "ui/tracks/PlayheadLane.h"
#include "ui/tracks/PlayheadMarker.h"
#include "ui/tracks/ProgressMonitorSite.h"
#include "ui/tracks/TrackBaseComponent.h"

#include <memory>

class BarEditorInLoopRegion;

/** The bar and beat lane at the top of the work area: bar lines, bar numbers and beat ticks of the
    beats model (or a time ruler when there are none), the playhead handle and the loop overlay. Bars
    are inserted, deleted, halved, doubled and shifted from here, each as one named undo step; a drag
    in the upper band selects a range that becomes the loop. Marker lanes report their drag reference
    line through it to its listeners. Message thread only. */
class BarTrack : public TrackBaseComponent,
                 public BarLineDrawer::BarLane,
                 public PlayheadLane,
                 public ProgressMonitorSite,
                 private ViewAreaDataModel::Listener,
                 private TransportModel::Listener,
                 private BeatsDataModel::Listener,
                 private juce::AsyncUpdater
{
public:
    /** Told where a marker is being dragged in some lane (the work area's overlay draws the line). */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void dragReferenceChanged (bool shown, double time) = 0;
    };

    /** Context-menu item ids of the lane's own entries. */
    enum MenuItem
    {
        menuEditBarTimes = 9,
        menuEditAsFixedBpm = 10,
        menuSaveBeatsFile = 11,
        menuModifyBarsInLoop = 12,
        menuAddBar = 13,
        menuDeleteBar = 14
    };

    /** None of the models is owned; each must outlive the lane. */
    BarTrack (ViewAreaDataModel* viewArea, TransportModel* transport, BeatsDataModel* beats);
    ~BarTrack() override;

    //==============================================================================
    /** "Edit bar times": drops an open bar drag, switches "Edit as fixed BPM" off when switched on. */
    void setBarEditMode (bool on);
    /** "Edit as fixed BPM": stays off with fewer than two bar entries. */
    void setFixedBpmEditMode (bool on);
    bool isBarEditMode() const noexcept { return barEditMode; }
    bool isFixedBpmEditMode() const noexcept { return fixedBpmEditMode; }
    /** Opens the "Modify Bars in Region" window for the inner loop region (a window already open
        is replaced). Nothing happens without a beats model or while looping is off. */
    void modifyBarsInLoopRegion();
    /** The open loop-region bar editor, or null. */
    BarEditorInLoopRegion* getBarEditor() const;
    /** Whether the editor may open: the lane's commands are allowed and looping is on. */
    bool canModifyBarsInLoopRegion() const;
    /** The loop-region bar editor's outcome: unless cancelled, re-lays the bars of the inner loop
        region as one undo step "Modify Bars in Loop Region", or refuses a region that spans a
        time-signature change with a message. Closes the window in every case. */
    void applyBarEditor (bool cancelled);
    /** Closes an open loop-region bar editor as cancelled. */
    void closeBarEditor();

    /** The song's undo manager (null: edits are not undoable); loop drags use it too. */
    void setUndoManager (juce::UndoManager* um);
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }

    void setDragReferenceVisible (bool shown);
    void setDragReferenceTime (double seconds);
    bool isDragReferenceShown() const noexcept { return dragReferenceShown; }
    double getDragReferenceTime() const noexcept { return dragReferenceTime; }
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    LoopPointsMarker& getLoopPoints() noexcept { return loopPoints; }
    PlayheadMarker& getPlayhead() noexcept { return playhead; }

    /** The bar lane's edits, as the context menu and the commands run them; each is one undo step
        named as the lane names it. t is a time in seconds. */
    bool insertBarAt (double t);
    bool deleteBarAt (double t);
    void halveBpm();
    void doubleBpm();
    void shiftBeats (int beats);

    /** Whether "Add a bar" can add one at a time: between the first and last bar line, and no bar
        line within 5 px. */
    bool canInsertBarAt (double t) const;
    /** Whether a bar line lies within 5 px of an x of the lane. */
    bool isBarLineNear (int x) const;

    //==============================================================================
    // PlayheadLane
    double timeToX (double seconds) const override;
    double xToTime (int x) const override;
    double xToTime (float x) const;
    /** Nothing without song audio; snaps with the song's snapping when asked. */
    void movePlayheadTo (double seconds, bool snap, bool alsoSetStart) override;

    // BarLineDrawer::BarLane
    juce::Component& getBarLaneComponent() override { return *this; }
    bool isEditingBarTimes() const override { return barEditMode; }
    bool isEditingAsFixedBpm() const override { return fixedBpmEditMode; }
    int getFirstLabelledBar() const override { return firstLabelledBar; }
    int getLabelStep() const override { return labelStep; }

    /** Whether a bar line lies within kBarHoverPixels of the pointer (edit modes only), and which. */
    bool isBarHovered() const noexcept { return barHovered; }
    int getHoveredBar() const noexcept { return hoveredBar; }
    /** Applies a queued bar-drag step now instead of on the next message-loop turn. */
    void applyPendingBarDragStep() { handleUpdateNowIfNeeded(); }
    /** The bars a running bar drag moves ((-1, -1) when none). */
    juce::Range<int> getSelectedBars() const noexcept { return selectedBars; }

    /** Height of the upper band (selection into loop). */
    int getBandY() const noexcept { return bandY; }
    bool hasBeatsShown() const noexcept { return hasBeats; }
    juce::Range<float> getSelection() const noexcept { return selection; }
    bool isSelecting() const noexcept { return selecting; }

    /** The context menu the lane shows for a click at x (enabled and ticked states as now). */
    juce::PopupMenu createContextMenu (int x);
    virtual void handleMenuResult (int itemId);

    /** Asks for a file and writes the beats to it. */
    static void saveBeatsFile (const juce::File& initialPath, std::shared_ptr<std::vector<double>> times,
                               std::shared_ptr<std::vector<int>> numbers);

    //==============================================================================
    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** The beat-grid commands the lane handles (halve/double, shifts, edit modes, loop re-lay). The
        application answers them too, through the work area's bar lane, so the Analyzers tab's
        buttons work while the lane does not have the keyboard focus. */
    static juce::Array<juce::CommandID> beatGridCommands();
    /** Name, description and category of a beat-grid command, greyed; false for any other ID. */
    static bool describeCommand (juce::CommandID commandID, juce::ApplicationCommandInfo& result);

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void enablementChanged() override;
    void lookAndFeelChanged() override;

    // ProgressMonitorSite: a beat analysis disables the lane and ends both edit modes; the work area
    // enables the lanes again.
    void showProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;
    void hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;

    static constexpr int kBarHoverPixels = 5;
    static constexpr float kMinBarWidthForBeats = 45.0f;
    static constexpr int kMinLoopSelectionPixels = 30;

private:
    // ViewAreaDataModel::Listener
    void visibleRangeChanged (juce::Range<double>) override;
    // TransportModel::Listener
    void transportStateLoaded (juce::ValueTree) override;
    void loopingChanged (bool looping) override;
    void selectedRangeChanged (juce::Range<float> range) override;
    // BeatsDataModel::Listener
    void beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool, bool) override;
    // juce::AsyncUpdater
    void handleAsyncUpdate() override;

    void paintBackground (juce::Graphics& g);
    void paintTimeRuler (juce::Graphics& g, bool wholeSeconds);
    void paintBars (juce::Graphics& g, const BeatTimings& timings);
    void selectionStep (const juce::MouseEvent& e);
    void endSelection (const juce::MouseEvent& e);
    bool isIgnoredCombination (const juce::MouseEvent& e) const;
    bool commandsAllowed() const;
    int countTimeSignatures() const;
    void restoreLoopingAfterDrag();

    // Bar-line dragging in the two edit modes (BarTrackDrag.cpp).
    void updateBarHover (const juce::MouseEvent& e);
    void updateEditCursor (const juce::MouseEvent& e);
    void startBarDrag (const juce::MouseEvent& e);
    void barDragStep (const juce::MouseEvent& e);
    void endBarDrag (const juce::MouseEvent& e);
    /** Puts the bars back as they were at the press, restores looping; no undo step. */
    void cancelBarDrag();
    double barDragTimeFor (const juce::MouseEvent& e) const;
    double limitToSong (double t) const;
    double barTime (int bar) const;
    void applyBarDragTime (double t);
    void resetBarDrag();

    ViewAreaDataModel* viewArea;
    TransportModel* transport;
    BeatsDataModel* beats;

    float minBarWidthForBeats = kMinBarWidthForBeats;
    double pendingDragTime = 0.0;
    int hoveredBar = -1;
    bool barDragging = false;
    // Without an exact grid the lane edits the bar list as it goes; these put it back at the end.
    std::shared_ptr<const BeatTimings> savedTimings;
    TimeSignatureSnapshot savedTimeSignatures;
    FloatingToolWindow::OwnerSlot barEditorWindow;
    juce::MouseCursor gridCursor, fromHereCursor, singleBarCursor, bandCursor;
    LoopPointsMarker loopPoints;
    PlayheadMarker playhead;
    juce::Range<int> bandRange;
    juce::Range<int> selectedBars { -1, -1 };
    juce::Range<float> selection;
    juce::Point<int> mouseDownPosition;
    bool hasBeats = false;
    bool barEditMode = false, fixedBpmEditMode = false;
    int firstLabelledBar = 1, labelStep = 0;
    int bandY = 10;
    int dragOffset = 0;
    double dragStartTime = 0.0;
    bool selectionCancelled = false, selecting = false, savedLooping = false, barHovered = false;
    juce::UndoManager* undoManager = nullptr;
    bool dragReferenceShown = false;
    double dragReferenceTime = 0.0;
    bool listeningToTransport = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarTrack)
};
