#pragma once

#include "model/BeatsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "ui/tracks/GenericMarker.h"
#include "ui/tracks/MarkerTrackBase.h"
#include "ui/tracks/ProgressMonitorSite.h"
#include "ui/tracks/ValueTreeObjectList.h"

#include <functional>
#include <memory>
#include <vector>

class BarLineDrawer;
class BarTrack;
class FloatingToolWindow;
class MarkerEditControl;
class MarkerLabelSet;

/** The generic marker lane: shows the "Marker" children of one state tree as GenericMarker objects,
    keeps a selection and adds, inserts and deletes markers through the song's undo manager.

    A marker object is made only when it is wanted (painted in view, hit, asked for by index) and
    kept in the slot of its tree's index; the slots of markers never wanted stay empty, so a lane
    over a million markers holds objects only for the part the user has looked at. Once more than
    getMarkerBudget() objects exist, painting lets go of those far from the view that nothing holds
    (not selected, current, dragged or dropped on); a marker asked for again is made anew from its
    tree. In a view so dense that more markers show than the budget, the ones without an object
    are drawn by a marker made for that one drawing.

    Contiguous lanes tile the song without gaps (inserting cuts the covering marker, deleting lets a
    neighbour take over its span); free lanes keep independent markers sorted by start time.

    Painting writes nothing to the trees: re-layout requests are merged and applied asynchronously
    (where a contiguous lane's gaps are closed and a free lane is re-sorted), and paint only refreshes
    marker geometry. Message thread only. */
class MarkerTrack : public MarkerTrackBase,
                    public ViewAreaDataModel::Listener,
                    public ValueTreeObjectList<GenericMarker>,
                    public ProgressMonitorSite,
                    private juce::AsyncUpdater
{
public:
    /** Makes a marker for a tree and its lane (owned by the lane). */
    using MarkerFactory = std::function<GenericMarker* (const juce::ValueTree&, MarkerTrack&)>;

    /** What a lane shows and how. */
    struct Options
    {
        juce::String markerKindName = {};      ///< in undo step names and the label editor's title
        ViewAreaDataModel* viewArea = nullptr; ///< not owned; null: the lane follows no view
        BeatsDataModel* beats = nullptr;       ///< not owned
        /** Required once the tree has markers (a lane that could never make them throws). */
        MarkerFactory markerFactory = {};
        int backgroundColourId = 0;
        juce::String markerTitle = {};
        bool contiguous = false;               ///< markers tile the song (see the class comment)
        /** The jobs whose gauge the lane shows (an empty filter follows none) and its text. */
        juce::String jobFilter = {};
        juce::String gaugeText = {};
    };

    MarkerTrack (juce::ValueTree state, Options options);
    ~MarkerTrack() override;

    /** Sorts the tree's children by start, builds the markers, wants keyboard focus. Call once after construction. */
    void finishSetup();

    //==============================================================================
    // Own virtual operations
    /** Binds a song's tree (may be the same) and keeps a non-null undo manager. */
    virtual void setState (juce::ValueTree newState, juce::UndoManager* undoManager);
    virtual void insertMarkerState (juce::ValueTree markerTree);
    virtual void deleteMarker (GenericMarker* marker);
    virtual void deleteAllMarkers();
    virtual GenericMarker* cloneMarker (GenericMarker* marker);
    virtual void dragMarker (juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* undoManager);
    virtual void dragMarkerFree (juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* undoManager);
    /** Selects only the marker at a time and opens the edit dialog for it; null when nothing is selected. */
    virtual MarkerEditControl* editMarkerAt (double time);
    /** Selects only the marker in force at a time (seconds); a time before every marker leaves the
        selection as it is. */
    virtual void selectMarkerAt (double time);
    /** Lanes adjust a new property editor here and answer true to have it laid out again. */
    virtual bool configureEditor (MarkerEditControl* editor) { juce::ignoreUnused (editor); return false; }
    virtual void tidyMarkerTimings (int snapValue, bool newTransaction);
    virtual GenericMarker* addMarker (float time, int labelIndex, int unused, GenericMarker* source);
    virtual bool canPlaceMarker (GenericMarker* marker, double time) { juce::ignoreUnused (marker, time); return true; }
    /** Adds the marker a double-click on an empty place of a free lane makes, at time t before
        snapping (the song's snapping decides whether it moves to the nearest bar). */
    virtual void addMarkerOnDoubleClick (double t);
    virtual void setCurrentMarker (GenericMarker* marker) { currentMarker = marker; }
    virtual void resetMarkerState (juce::ValueTree tree) { juce::ignoreUnused (tree); }
    virtual void markerDragStarted (GenericMarker* marker) { juce::ignoreUnused (marker); }
    virtual void markerMoveCommitted (GenericMarker* marker) { juce::ignoreUnused (marker); }
    virtual void packMarkers (juce::UndoManager* undoManager);
    virtual void closeGaps (juce::UndoManager* undoManager);
    virtual void markerAdded (GenericMarker* marker, bool fromScratch) { juce::ignoreUnused (marker, fromScratch); }
    virtual bool canDeleteMarker (GenericMarker* marker) { juce::ignoreUnused (marker); return true; }
    virtual void markerTimesChanged (juce::ValueTree markerTree, double oldStart, double newStart, juce::UndoManager* um)
    {
        juce::ignoreUnused (markerTree, oldStart, newStart, um);
    }
    virtual void layoutMarker (GenericMarker* marker);
    /** Recomputes bounds and labels and tidies the tree (closes gaps or sorts, without undo). */
    virtual void layoutMarkers (bool positions, bool labels);
    virtual void applyLabel (const juce::String& labelName, const juce::String& colourText, GenericMarker* marker);
    /** Carries out a context-menu choice (item ids as createContextMenu gives them). */
    virtual void handleMenuResult (int itemId);
    virtual void initNewMarkerState (juce::ValueTree tree, float time);
    /** Commits a finished drag as one undo step named "Move Marker". */
    virtual void commitMarkerMove (const juce::MouseEvent& e);

    //==============================================================================
    // MarkerTrackBase
    double timeToX (double seconds) const override;
    double xToTime (int x) const override;
    double durationToWidth (double seconds) const override;
    double widthToDuration (int pixels) const override;
    juce::Font getCurrentMarkerFont() override { return markerFont; }
    void requestMarkerLayout (bool positions, bool labels) override;

    //==============================================================================
    /** Gives the lane a bar-line drawer that follows the bar lane (may be null). */
    void createBarLineDrawer (BarTrack* barTrack);
    BarLineDrawer* getBarLineDrawer() const noexcept { return barLineDrawer.get(); }

    /** Index of the marker at a time (see the class comment for the two modes); -1 when none. */
    int findMarkerIndexAtTime (double time, int startHint = 0) const;
    /** The marker at an index of the list, made now if it has no object yet (null out of range). */
    GenericMarker* getMarker (int index) const;
    GenericMarker* getMarkerAtTime (double time) const;
    int getNumMarkers() const noexcept { return objects.size(); }
    /** The marker at an index only when it has an object (no object is made). */
    GenericMarker* getExistingMarker (int index) const noexcept { return objects[index]; }
    /** The list index of a marker tree (-1 when it is not one of the lane's). */
    int indexOf (const juce::ValueTree& tree) const;
    /** How many markers have an object now. */
    int getNumMarkerObjects() const noexcept { return numMarkerObjects; }
    /** Objects kept before painting lets go of those far from the view. */
    int getMarkerBudget() const noexcept { return markerBudget; }
    void setMarkerBudget (int maximumObjects) { markerBudget = juce::jmax (1, maximumObjects); }
    /** Calls f with the marker at an index without keeping an object for it: the existing one, or
        one made for the call and deleted after it. */
    void withMarker (int index, const std::function<void (GenericMarker&)>& f) const;
    /** Hit test of a point in lane coordinates. */
    MarkerHit findMarkerHit (juce::Point<int> point) const;

    void selectMarker (GenericMarker* marker);
    void deselectMarker (GenericMarker* marker);
    void toggleMarkerSelection (GenericMarker* marker);
    void deselectAllMarkers();
    /** The selected markers in list order. */
    std::vector<GenericMarker*>& getSelectedMarkers();
    void setAllMarkersSelected (bool shouldBeSelected);
    void setMultipleSelection (bool allowed);
    void selectOnlyMarker (GenericMarker* marker);
    GenericMarker* getCurrentMarker() const noexcept { return currentMarker; }

    /** Scrolls the view to a marker outside the visible area (not while playing or while the view is held). */
    void ensureMarkerVisible (GenericMarker* marker);
    void setLabelSet (std::shared_ptr<MarkerLabelSet> set) { labelSet = std::move (set); }
    std::shared_ptr<MarkerLabelSet> getLabelSet() const { return labelSet; }
    /** Moves a boundary between two touching markers; returns the time used. */
    double moveBoundary (GenericMarker* left, GenericMarker* right, double time, juce::UndoManager* undoManager);
    void moveMarkerTo (GenericMarker* marker, int newIndex, juce::UndoManager* undoManager);

    bool isContiguous() const noexcept { return contiguous; }
    juce::ValueTree getState() const { return parent; }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
    const juce::String& getMarkerKindName() const noexcept { return markerKindName; }
    const juce::String& getMarkerTitle() const noexcept { return markerTitle; }
    int getBackgroundColourId() const noexcept { return backgroundColourId; }
    double getSnapTolerance() const noexcept { return snapTolerance; }
    BarTrack* getBarTrack() const noexcept { return barTrack; }
    bool isLayoutPending() const noexcept { return layoutPending || labelsPending; }
    /** Applies pending layout requests now (normally done asynchronously). */
    void flushPendingLayout();

    //==============================================================================
    // Marker edit dialog (MarkerTrackEditDialog.cpp)
    /** A new property editor for this lane (owned by the caller). */
    virtual MarkerEditControl* CreateMarkerEditor (MarkerTrack* track);
    /** Opens the lane's edit window for the markers, or re-targets the open one; returns its editor. */
    MarkerEditControl* editMarkerInDialog (std::vector<GenericMarker*> markers, int index);
    /** Closes an open edit window as cancelled. */
    void closeEditWindow();
    /** Deletes the edit window without closing its editor (hidden now, deleted after the current event). */
    void deleteEditWindow();
    FloatingToolWindow* getEditWindow() const noexcept { return editWindow.get(); }
    /** The editor in the open edit window (null when none). */
    MarkerEditControl* getEditControl() const;
    /** Opens the lane's label-colour scheme editor, centred on a component. */
    virtual void showLabelSchemeEditor (juce::Component* centreOn);

    //==============================================================================
    // Editing commands, clipboard and lab export
    /** Deletes the selected markers as one step named "Delete marker(s)" (nothing during a drag). */
    void deleteSelectedMarkers();
    /** Deletes the given markers as one step named "Delete marker(s)". */
    void deleteMarkers (std::vector<GenericMarker*> markers);
    /** Fills the lane's clipboard with copies of the selected markers. */
    void copySelectedMarkers();
    /** Puts the clipboard back at time t as one step named undoName: a free lane inserts copies, a
        contiguous one overwrites the span the block covers. limit -1 means the song end. */
    void pasteMarkers (float t, const juce::String& undoName, float limit, bool rangeOrigin, bool snap, bool fit);
    /** Copies the markers of [a, b) (clipped to it in a contiguous lane); returns how many. */
    int copyMarkersInRange (float a, float b, bool rangeOrigin);
    /** Pastes the clipboard into [a, b), fitted by bars in a contiguous lane. */
    void pasteMarkersAt (float a, float b, const juce::String& undoName);
    const juce::ValueTree& getClipboard() const noexcept { return clipboard; }

    /** The context menu for the last press (enabled states as now). */
    juce::PopupMenu createContextMenu();
    /** Shows createContextMenu asynchronously; the choice goes to handleMenuResult. */
    void showContextMenu();
    /** The song's snapping with 1 replaced by the lane's own default. */
    int getEffectiveSnap() const;

    /** Asks for a ".lab" file (through the song's dialogs) and writes the markers of a tree to it;
        a failed write is reported. False when cancelled or failed. */
    static bool exportLabFile (juce::String path, const juce::ValueTree& tree, bool chords);
    /** Writes the lab file (temporary file then rename); a failure is reported. */
    static bool writeLabFile (const juce::File& file, const juce::ValueTree& tree, bool chords);
    /** The last lab file written in this run. */
    static juce::String& lastLabPath();

    //==============================================================================
    // Drags
    bool isDragging() const noexcept { return draggedMarker.marker != nullptr && dragStarted; }
    /** Puts back everything a drag in progress changed, leaving no undo step. */
    void cancelDrag();

    //==============================================================================
    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;
    void enablementChanged() override;

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // ProgressMonitorSite: a running job of the lane's kind disables the lane; its end, whatever the
    // outcome, enables it again.
    void showProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;
    void hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;

    // ViewAreaDataModel::Listener
    void totalRangeChanged (juce::Range<double> range) override;
    void visibleRangeChanged (juce::Range<double> range) override;
    void visibleLengthChanged (double length) override;

    // ValueTreeObjectList
    bool isSuitableType (const juce::ValueTree& tree) const override;
    GenericMarker* createNewObject (const juce::ValueTree& tree) override;
    void deleteObject (GenericMarker* marker) override;
    void newObjectAdded (GenericMarker* marker) override;
    void objectRemoved (GenericMarker* marker) override;
    void objectOrderChanged() override {}
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    // The lane keeps one slot per child and makes objects on demand (see the class comment).
    void valueTreeChildAdded (juce::ValueTree& parentTree, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parentTree, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parentTree, int oldIndex, int newIndex) override;

    /** Contiguous-mode tolerance for an exact start: starts within this many seconds count as equal. */
    static constexpr double kSameTimeSeconds = 1.0e-5;

protected:
    /** Where a lane kind adds its own context-menu items: after "Edit marker properties..." (the
        notes lane's conversion to bars), after "Delete" (the section copy items) and after the tidy
        item (the chord lane's simplify items, the zoom items). */
    enum class LaneMenuPlace
    {
        afterEditProperties,
        afterDelete,
        afterTidy
    };
    virtual void addLaneMenuItems (juce::PopupMenu& menu, LaneMenuPlace place) { juce::ignoreUnused (menu, place); }

    void handleAsyncUpdate() override;
    /** One empty slot per child of the list (after freeObjects or retarget). */
    void makeMarkerSlots();
    /** Lets go of unheld objects outside [first, last) widened by as many again, while more than
        the budget exist. */
    void releaseDistantMarkers (int first, int last);
    /** Measures longestMarkerSeconds from the trees. */
    void updateLongestMarker();
    /** Whether something outside the slots refers to a marker object. */
    bool isMarkerHeld (const GenericMarker* marker) const;
    /** The index range of the markers that may reach into [left, right) (song pixels). */
    juce::Range<int> markerIndexRangeForPixels (double left, double right) const;
    void sortChildrenByStart();
    void commandStatusChanged();
    juce::UndoManager* activeUndoManager() const;
    /** True for the combinations the drag handlers leave alone. */
    static bool isIgnoredCombination (const juce::ModifierKeys& mods);
    float snapWhenWanted (double time, bool wanted) const;
    void startDrag (const juce::MouseEvent& e);
    /** Holds the song sheet's rebuilds back while a drag rewrites markers (once per drag). */
    void suspendSongSheet();
    /** Ends the suspension the lane holds, if any. */
    void resumeSongSheet();
    void dragContiguousBody (float f);
    void dragBlock (float f);
    void restoreDragOriginals();
    void finishDragDisplay();
    /** The body of addMarker, inside the caller's transaction. */
    GenericMarker* insertNewMarker (float time, int labelIndex, GenericMarker* source);

    ViewAreaDataModel* viewArea;
    BeatsDataModel* beats;
    juce::UndoManager* undoManager = nullptr;
    juce::String markerKindName, markerTitle;
    int backgroundColourId;
    bool layoutPending = false, labelsPending = false;
    juce::Range<double> visibleRange;
    std::unique_ptr<BarLineDrawer> barLineDrawer;
    bool multiSelect = true;
    int defaultSnap = 6;
    GenericMarker* currentMarker = nullptr;
    GenericMarker* dragSource = nullptr;
    juce::Font markerFont;
    int numMarkerObjects = 0;
    int markerBudget = 4096;
    /** The longest marker of the list in seconds, from the last full layout (bounds the search
        back from a view's start for markers that reach into it). */
    double longestMarkerSeconds = 0.0;
    std::shared_ptr<MarkerLabelSet> labelSet;
    juce::Point<int> mouseDownPos;
    juce::Range<double> totalRange;
    MarkerHit draggedMarker;
    MarkerFactory markerFactory;
    double snapTolerance = 0.0;
    bool contiguous;
    std::vector<GenericMarker*> selection;
    BarTrack* barTrack = nullptr;
    /** The lane's marker edit window (at most one). */
    std::unique_ptr<FloatingToolWindow> editWindow;
    /** Re-targets an open edit window at the selection (selectMarker). */
    void retargetEditWindow();
    /** After the current event: closes an open edit window when nothing is selected any more (a
        re-selection deselects first, so this cannot happen at once). */
    void closeEditWindowWhenUnselected();
    /** Deletes the window at once without running its editor's close callback (lane destruction). */
    void destroyEditWindow();
    bool retargeting = false;

    // Gesture state, alive from a press to its release.
    bool dragStarted = false;
    bool songSheetSuspended = false;
    juce::Range<float> dragStartTimes;
    juce::ModifierKeys dragStartMods;
    int dragIndex = -1;
    bool blockMove = false;
    GenericMarker* lastDropTarget = nullptr;
    std::unique_ptr<GenericMarker> dragCopy; // the copy a contiguous reorder drags
    /** Every marker tree with its times at the drag start, in list order: what a cancel restores
        and what the commit compares against. */
    struct DragOriginal
    {
        juce::ValueTree tree;
        juce::var start, end;
    };
    std::vector<DragOriginal> dragOriginals;
    std::vector<juce::ValueTree> dragSnapshot; // the selected markers' trees at the drag start
    juce::MouseCursor blockMoveCursor;

    // The lane's private clipboard (never part of the song).
    juce::ValueTree clipboard { "MARKER_SELECTION" };
    bool clipFromRange = false;
    float clipFromRangeStart = 0.0f;
    bool clipHasSourceRange = false;
    juce::Range<float> clipSourceRange;
    /** Time-signature lanes keep no clipboard. */
    bool timeSignatureLane = false;
    /** Title of the label submenu that replaces the selected markers' text (the lyric lane's labels
        change only the colour). */
    juce::String replaceLabelMenuTitle { "Replace text with" };
    /** Lyric, notes and time-signature lanes list the existing markers to insert a copy at the menu
        time; the other lanes list them to replace the selected markers' text. */
    bool existingMarkerMenuInserts = false;
    /** Chord lanes offer "Add a Chord..." instead of label submenus and list chord texts without ":". */
    bool chordLane = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerTrack)
};
