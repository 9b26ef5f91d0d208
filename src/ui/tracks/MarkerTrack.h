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
class MarkerLabelSet;

/** The generic marker lane: shows the "Marker" children of one state tree as GenericMarker objects,
    keeps a selection and adds, inserts and deletes markers through the song's undo manager.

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

    MarkerTrack (juce::ValueTree state, const juce::String& markerKindName, ViewAreaDataModel* viewArea,
                 BeatsDataModel* beats, MarkerFactory markerFactory, int backgroundColourId,
                 const juce::String& markerTitle, bool contiguous, const juce::String& jobFilter = {},
                 const juce::String& gaugeText = {});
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
    /** Selects only the marker at a time; the edit dialog is not built yet, so this answers null. */
    virtual juce::Component* editMarkerAt (double time);
    virtual bool configureEditor (juce::Component* editor) { juce::ignoreUnused (editor); return false; }
    virtual void tidyMarkerTimings (int snapValue, bool newTransaction);
    virtual GenericMarker* addMarker (float time, int labelIndex, int unused, GenericMarker* source);
    virtual bool canPlaceMarker (GenericMarker* marker, double time) { juce::ignoreUnused (marker, time); return true; }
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
    virtual void handleMenuResult (int itemId) { juce::ignoreUnused (itemId); }
    virtual void initNewMarkerState (juce::ValueTree tree, float time);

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
    GenericMarker* getMarker (int index) const;
    GenericMarker* getMarkerAtTime (double time) const;
    int getNumMarkers() const noexcept { return objects.size(); }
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
    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // ProgressMonitorSite: a running job of the lane's kind disables it; the work area enables it again.
    void showProgressGauge (std::shared_ptr<ProgressMonitorTask> task) override;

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

    /** Contiguous-mode tolerance for an exact start: starts within this many seconds count as equal. */
    static constexpr double kSameTimeSeconds = 1.0e-5;

protected:
    void handleAsyncUpdate() override;
    void sortChildrenByStart();
    void commandStatusChanged();
    juce::UndoManager* activeUndoManager() const;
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
    std::shared_ptr<MarkerLabelSet> labelSet;
    juce::Point<int> mouseDownPos;
    juce::Range<double> totalRange;
    MarkerHit draggedMarker;
    MarkerFactory markerFactory;
    double snapTolerance = 0.0;
    bool contiguous;
    std::vector<GenericMarker*> selection;
    BarTrack* barTrack = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerTrack)
};
