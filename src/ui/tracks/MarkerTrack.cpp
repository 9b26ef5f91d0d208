/*
 * Shows a lane of time markers and edits them. The data lives in the Marker children of a
 * ValueTree, and the objects list runs parallel to those children, with a slot staying null until
 * getMarker makes its object. Edits change the tree, mostly through MarkerListEdits; the valueTree
 * callbacks then bring the slots into line and request a layout, which runs later from
 * handleAsyncUpdate. Marker bounds are kept in pixels from song time 0, so scrolling only shifts
 * the drawing. finishSetup has to run once after construction, as it creates the slots.
 */
#include "ui/tracks/MarkerTrack.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/MarkerLabelSet.h"
#include "model/MarkerLayout.h"
#include "model/MarkerListEdits.h"
#include "model/practice/TransportModel.h"
#include "ui/BarLineDrawer.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformView.h"
#include "ui/tracks/WorkAreaLink.h"
#include "ui/tracks/BarTrack.h"

namespace
{
// Seconds covered by the first marker of an empty contiguous lane while the total range still ends
// at 0.
constexpr double kEmptySongSeconds = 100.0;
// Given in pixels, so a new marker in a free lane looks equally wide at every zoom. In a lane 1000
// pixels wide showing 20 s it lasts 30 * 20 / 1000 = 0.6 s.
constexpr int kNewFreeMarkerPixels = 30;

} // namespace

MarkerTrack::MarkerTrack (juce::ValueTree stateTree, Options options)
    : ValueTreeObjectList<GenericMarker> (stateTree),
      // A lane without a job of its own follows none (an empty filter would follow every job).
      ProgressMonitorSite (options.jobFilter, options.gaugeText, *this,
                           options.jobFilter.isNotEmpty() ? ProgressMonitorSite::applicationJobPool() : nullptr),
      viewArea (options.viewArea), beats (options.beats), markerKindName (options.markerKindName),
      markerTitle (options.markerTitle), backgroundColourId (options.backgroundColourId),
      markerFactory (std::move (options.markerFactory)), contiguous (options.contiguous)
{
    if (viewArea != nullptr)
    {
        // The listener callbacks report later changes, so the ranges that hold now are fetched
        // once here. Without a view area both ranges keep their initial values.
        viewArea->addListener (this);
        visibleRange = viewArea->visibleRange.get();
        totalRange = viewArea->totalRange.get();
    }
}

MarkerTrack::~MarkerTrack()
{
    // The edit window and a running drag can refer to markers, so both end before the objects are
    // freed. Cancelling the pending update keeps a deferred layout from reaching a lane that is
    // gone.
    destroyEditWindow();
    cancelDrag();
    cancelPendingUpdate();
    WorkAreaLink::trackDeleted (this);
    if (viewArea != nullptr)
        viewArea->removeListener (this);
    // Freed here rather than left to the base class: once this destructor has finished, virtual
    // calls no longer reach this class's overrides, deleteObject among them.
    freeObjects();
    barLineDrawer.reset();
}

void MarkerTrack::finishSetup()
{
    // Sorting comes before the slots are made, so that each slot is created at its child's sorted
    // place.
    sortChildrenByStart();
    makeMarkerSlots();
    sortChildrenByStart();
    setWantsKeyboardFocus (true);
    if (auto* commands = getProgramCommandManager())
        commands->registerAllCommandsForTarget (this);
}

void MarkerTrack::sortChildrenByStart()
{
    MarkerListEdits::sortByStart (parent);
}

void MarkerTrack::commandStatusChanged()
{
    // There may be no command manager, in which case nobody needs telling.
    if (auto* commands = getProgramCommandManager())
        commands->commandStatusChanged();
}

juce::UndoManager* MarkerTrack::activeUndoManager() const
{
    return undoManager;
}

//==============================================================================
void MarkerTrack::setState (juce::ValueTree newState, juce::UndoManager* um)
{
    // A null manager means "keep the one in use", so passing none does not switch undo off.
    if (um != nullptr)
        undoManager = um;
    if (newState != parent)
    {
        // A drag on the old song is put back before the lane lets go of it.
        cancelDrag();
        // Everything that points at the old markers lets go before freeObjects deletes them, and
        // the list must be empty again before makeMarkerSlots fills it for the new tree.
        closeEditWindow();
        deselectAllMarkers();
        freeObjects();
        retarget (newState);
        makeMarkerSlots();
        sortChildrenByStart();
        // Tidying a newly attached song is not an edit by the user, so it gets no undo manager.
        if (contiguous)
            closeGaps (nullptr);
    }
    requestMarkerLayout (true, true);
    repaint();
}

void MarkerTrack::insertMarkerState (juce::ValueTree tree)
{
    // No object is made here. The tree change comes back through valueTreeChildAdded, which gives
    // the new child its slot.
    MarkerListEdits::insert (parent, tree, contiguous, snapTolerance, undoManager);
    commandStatusChanged();
}

void MarkerTrack::deleteMarker (GenericMarker* m)
{
    // The index is looked up by the marker's tree; a null marker or one whose tree is not in this
    // lane gives -1 and nothing happens.
    const int index = m != nullptr ? MarkerListEdits::indexOfMarker (parent, m->getState()) : -1;
    if (index < 0)
        return;
    if (draggedMarker.marker == m)
        draggedMarker = {};
    // Removing the child comes back through valueTreeChildRemoved, which deletes the object. The
    // pointer m must not be used after this call.
    MarkerListEdits::remove (parent, index, contiguous, undoManager);
    commandStatusChanged();
}

void MarkerTrack::deleteAllMarkers()
{
    // One undo step for the deletion and the marker a contiguous lane is left with.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Delete all markers");
    deselectAllMarkers();
    // Runs from the end, so that a removal does not shift the indices still to be visited.
    // getMarker makes missing objects on the way, because canDeleteMarker is asked about each one.
    for (int i = objects.size(); --i >= 0;)
        if (auto* m = getMarker (i))
            if (canDeleteMarker (m))
                deleteMarker (m);
    if (contiguous)
    {
        insertNewMarker (0.0f, -1, nullptr);
        requestMarkerLayout (true, true);
    }
    commandStatusChanged();
    // Opens a fresh transaction, so that the next edit does not join this undo step.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

GenericMarker* MarkerTrack::cloneMarker (GenericMarker* marker)
{
    // The copy is entered neither in objects nor in numMarkerObjects, so the lane will not delete
    // it; it belongs to the caller.
    return marker != nullptr ? new GenericMarker (*marker) : nullptr;
}

MarkerEditControl* MarkerTrack::editMarkerAt (double time)
{
    if (! isEnabled())
        return nullptr;
    // When no marker lies at this time the selection stays as it was, and the dialog opens for the
    // markers already selected.
    if (auto* m = getMarker (findMarkerIndexAtTime (time)))
        selectOnlyMarker (m);
    if (getSelectedMarkers().empty())
        return nullptr;
    return editMarkerInDialog (getSelectedMarkers(), 0);
}

void MarkerTrack::selectMarkerAt (double time)
{
    if (auto* m = getMarkerAtTime (time))
    {
        selectOnlyMarker (m);
        repaint();
    }
}

void MarkerTrack::tidyMarkerTimings (int snapValue, bool newTransaction)
{
    if (objects.isEmpty() || beats == nullptr)
        return;
    // The song setting is resolved first, because the value it yields may itself be 0 or 1 and
    // then has to be replaced by half notes below.
    if (snapValue == (int) SnappingValue::songSetting)
        snapValue = (int) beats->getSnapping();
    if (snapValue == 0 || snapValue == 1)
        snapValue = (int) SnappingValue::halfNote;
    if (newTransaction && undoManager != nullptr)
        undoManager->beginNewTransaction ("Tidy up timings");

    std::vector<juce::ValueTree> trees;
    // The list is filled only for a partial selection: with 3 of 10 markers selected it holds
    // those of the 3 that are draggable. With none or all selected it stays empty.
    auto& selected = getSelectedMarkers();
    if (! selected.empty() && (int) selected.size() < objects.size())
        for (auto* m : selected)
            if (m->draggable)
                trees.push_back (m->getState());
    MarkerListEdits::tidyMarkerTimings (parent, trees, *beats, snapValue, snapTolerance, contiguous, undoManager);
    requestMarkerLayout (true, true);
    if (newTransaction && undoManager != nullptr)
        undoManager->beginNewTransaction();
}

GenericMarker* MarkerTrack::addMarker (float t, int labelIndex, int, GenericMarker* source)
{
    // Asked before the transaction is opened, so that a refused marker leaves no undo step behind.
    if (! canPlaceMarker (nullptr, t))
        return nullptr;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("add " + markerKindName + " marker");
    auto* added = insertNewMarker (t, labelIndex, source);
    commandStatusChanged();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    return added;
}

GenericMarker* MarkerTrack::insertNewMarker (float t, int labelIndex, GenericMarker* source)
{
    // The tree is built up completely before it joins the lane, hence the null undo managers
    // below. What undo records is the insertion, with all properties already in place.
    juce::ValueTree tree (IDs::Marker);
    initNewMarkerState (tree, t);
    if (source != nullptr)
        tree.copyPropertiesFrom (source->getState(), nullptr);

    if (contiguous)
    {
        // The new marker takes over the rest of the one it lands in. Inserting at 14 into a marker
        // from 10 to 20 gives 14 to 20. Without a source it also copies that marker's text and
        // colour; with one, only the end time is taken from it.
        if (auto* covering = getMarker (findMarkerIndexAtTime (t)))
        {
            if (source == nullptr)
                tree.copyPropertiesFrom (covering->getState(), nullptr);
            else
                tree.setProperty (IDs::endTime, covering->getEndTime(), nullptr);
            tree.setProperty (IDs::startTime, t, nullptr);
        }
        else
        {
            // The first marker of an empty lane covers the song, and not beyond its end.
            const double songEnd = totalRange.getEnd() > 0.0 ? totalRange.getEnd() : kEmptySongSeconds;
            tree.setProperty (IDs::startTime, 0.0f, nullptr);
            tree.setProperty (IDs::endTime, (float) juce::jmax (songEnd, (double) t), nullptr);
        }
    }
    else
    {
        tree.setProperty (IDs::startTime, t, nullptr);
        tree.setProperty (IDs::endTime, (float) (t + widthToDuration (kNewFreeMarkerPixels)), nullptr);
    }

    // A label applies only when there is no source, so a copied marker keeps its own text and
    // colour. A default label name leaves the text alone but may still set the colour.
    if (labelIndex >= 0 && source == nullptr && labelSet != nullptr)
    {
        juce::String name, colourText;
        labelSet->getLabelAt (labelIndex, name, colourText);
        if (! MarkerLabelSet::isDefaultLabel (name))
            tree.setProperty (IDs::markerText, name, nullptr);
        if (colourText.isNotEmpty())
            tree.setProperty (IDs::markerColor, colourText, nullptr);
    }

    insertMarkerState (tree);
    packMarkers (undoManager);

    // Packing may have taken the new tree out of the lane again. Then the marker that now covers
    // the time is selected and returned instead.
    auto* added = getMarker (indexOf (tree));
    if (added == nullptr)
        added = getMarkerAtTime (t);
    if (added != nullptr)
    {
        markerAdded (added, source == nullptr);
        deselectAllMarkers();
        selectMarker (added);
    }
    return added;
}

void MarkerTrack::packMarkers (juce::UndoManager* um)
{
    if (! contiguous)
        return;
    MarkerListEdits::packMarkers (parent, um);
    // Requested explicitly, so the layout is refreshed even when packing changed no property.
    requestMarkerLayout (true, true);
}

void MarkerTrack::closeGaps (juce::UndoManager* um)
{
    if (! contiguous)
        return;
    MarkerListEdits::closeGaps (parent, um);
    requestMarkerLayout (true, true);
}

void MarkerTrack::layoutMarker (GenericMarker* marker)
{
    if (marker != nullptr)
        marker->updateBounds (getLocalBounds(), true, true);
}

void MarkerTrack::layoutMarkers (bool positions, bool labels)
{
    if (! positions && ! labels)
        return;
    // The lane's own edits leave the tree tidy, so normally this is geometry only. What an outside
    // writer left untidy (a gap, a free lane out of order) is tidied without undo, as every look-up
    // expects a tiled or sorted list; a drag's tidying is committed with the drag.
    if (contiguous)
        MarkerListEdits::closeGaps (parent, nullptr);
    else
        sortChildrenByStart();
    // Slots without an object are skipped; createNewObject computes the bounds when the marker is
    // made.
    for (auto* m : objects)
        if (m != nullptr)
            m->updateBounds (getLocalBounds(), positions, labels);
    // During a drag the moving marker may be one that is not in the list, so the loop above would
    // miss it.
    if (contiguous && draggedMarker.marker != nullptr && ! objects.contains (draggedMarker.marker))
        draggedMarker.marker->updateBounds (getLocalBounds(), positions, labels);
    if (positions)
        updateLongestMarker();
    // Cleared last on purpose. The tidying above changes trees, whose callbacks set these flags
    // and trigger an update again; left standing, each layout that had something to tidy would
    // cause another one.
    layoutPending = labelsPending = false;
    cancelPendingUpdate();
}

void MarkerTrack::applyLabel (const juce::String& labelName, const juce::String& colourText, GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    // A default label gives the marker its colour only; the text it already has is kept.
    if (! MarkerLabelSet::isDefaultLabel (labelName))
        marker->getState().setProperty (IDs::markerText, labelName, undoManager);
    marker->getState().setProperty (IDs::markerColor, colourText, undoManager);
}

void MarkerTrack::initNewMarkerState (juce::ValueTree tree, float)
{
    // White is the fallback when there is no label set or its first label has no colour.
    juce::String name, colourText ("0xFFFFFFFF");
    if (labelSet != nullptr)
    {
        juce::String first, firstColour;
        labelSet->getFirstLabel (first, firstColour);
        if (firstColour.isNotEmpty())
            colourText = firstColour;
    }
    tree.setProperty (IDs::markerText, "A", nullptr);
    tree.setProperty (IDs::markerColor, colourText, nullptr);
}

//==============================================================================
double MarkerTrack::timeToX (double seconds) const
{
    // Written as a negated comparison so that a NaN length is refused as well as zero. With 10 to
    // 20 s visible in 500 pixels, 12 s lies at (12 - 10) * 500 / 10 = 100, counted from the lane's
    // left edge.
    const double length = visibleRange.getLength();
    if (! (length > 0.0))
        return 0.0;
    return (seconds - visibleRange.getStart()) * getWidth() / length;
}

double MarkerTrack::xToTime (int x) const
{
    if (getWidth() <= 0)
        return 0.0;
    // The inverse of timeToX: with 10 to 20 s visible in 500 pixels, x = 100 gives 100 * 10 / 500
    // + 10 = 12 s.
    return x * visibleRange.getLength() / getWidth() + visibleRange.getStart();
}

double MarkerTrack::durationToWidth (double seconds) const
{
    // Takes no account of the scroll position. Applied to a song time it gives pixels from song
    // time 0, the coordinates in which paint and findMarkerHit work.
    return MarkerLayout::secondsToPixels (seconds, visibleRange.getLength(), getWidth());
}

double MarkerTrack::widthToDuration (int pixels) const
{
    if (getWidth() <= 0)
        return 0.0;
    return pixels * visibleRange.getLength() / getWidth();
}

void MarkerTrack::requestMarkerLayout (bool positions, bool labels)
{
    // Requests add up until a layout has run, so a burst of tree changes costs one pass. A request
    // for labels alone does not cancel an earlier one for positions.
    layoutPending = layoutPending || positions;
    labelsPending = labelsPending || labels;
    if (layoutPending || labelsPending)
        triggerAsyncUpdate();
}

void MarkerTrack::handleAsyncUpdate()
{
    flushPendingLayout();
}

void MarkerTrack::flushPendingLayout()
{
    if (layoutPending || labelsPending)
    {
        layoutMarkers (layoutPending, labelsPending);
        repaint();
    }
}

//==============================================================================
void MarkerTrack::createBarLineDrawer (BarTrack* bars)
{
    barTrack = bars;
    // The old drawer goes first, so if the view area, the transport or the beats are missing the
    // lane is left without bar lines rather than with outdated ones.
    barLineDrawer.reset();
    auto* transport = DataModelStore::TryGet<TransportModel>();
    if (viewArea != nullptr && transport != nullptr && beats != nullptr)
        barLineDrawer = std::make_unique<BarLineDrawer> (*this, bars, *viewArea, *transport, *beats, defaultSnap);
}

int MarkerTrack::findMarkerIndexAtTime (double time, int startHint) const
{
    return MarkerListEdits::findIndexAtTime (parent, time, contiguous, startHint);
}

GenericMarker* MarkerTrack::getMarker (int index) const
{
    if (! juce::isPositiveAndBelow (index, objects.size()))
        return nullptr;
    // Objects are made on first use. One that is not held, in the sense of isMarkerHeld, may be
    // deleted again by releaseDistantMarkers during a paint, so a returned pointer should not be
    // kept for long.
    if (auto* existing = objects.getUnchecked (index))
        return existing;
    const auto tree = parent.getChild (index);
    if (! isSuitableType (tree))
        return nullptr;
    // Making the object changes no marker: the list stays as it is, only its view is filled in.
    auto& self = const_cast<MarkerTrack&> (*this);
    auto* made = self.createNewObject (tree);
    if (made != nullptr)
    {
        self.objects.set (index, made);
        ++self.numMarkerObjects;
    }
    return made;
}

void MarkerTrack::withMarker (int index, const std::function<void (GenericMarker&)>& f) const
{
    if (! juce::isPositiveAndBelow (index, objects.size()))
        return;
    if (auto* existing = objects.getUnchecked (index))
    {
        f (*existing);
        return;
    }
    const auto tree = parent.getChild (index);
    if (! isSuitableType (tree))
        return;
    // This object takes no slot, is not counted and dies when the function returns, so f must not
    // keep a reference to it. That lets paint go through a very dense view without filling the
    // list.
    std::unique_ptr<GenericMarker> passing (const_cast<MarkerTrack&> (*this).createNewObject (tree));
    if (passing != nullptr)
        f (*passing);
}

int MarkerTrack::indexOf (const juce::ValueTree& tree) const
{
    return tree.isValid() && tree.getParent() == parent ? parent.indexOf (tree) : -1;
}

void MarkerTrack::makeMarkerSlots()
{
    jassert (objects.isEmpty());
    // A lane that could never make its markers is refused at once, not at its first paint.
    if (! markerFactory && parent.getNumChildren() > 0)
        throw std::logic_error ("MarkerTrack: no marker factory");
    // One empty slot per child makes an index in objects equal to the child's index in the tree.
    // The callbacks for added, removed and reordered children keep it that way.
    objects.insertMultiple (0, nullptr, parent.getNumChildren());
    updateLongestMarker();
}

void MarkerTrack::updateLongestMarker()
{
    // Reads the trees, not the objects, since many markers have none. The absolute value covers an
    // end that lies before its start.
    double longest = 0.0;
    for (const auto& child : parent)
    {
        const auto* start = child.getPropertyPointer (IDs::startTime);
        const auto* end = child.getPropertyPointer (IDs::endTime);
        if (start != nullptr && end != nullptr)
            longest = juce::jmax (longest, std::abs ((double) *end - (double) *start));
    }
    longestMarkerSeconds = longest;
}

juce::Range<int> MarkerTrack::markerIndexRangeForPixels (double left, double right) const
{
    const int count = objects.size();
    const double length = visibleRange.getLength();
    // Without usable geometry no marker can be ruled out, so the whole list is returned.
    if (count == 0 || getWidth() <= 0 || ! (length > 0.0))
        return { 0, count };
    const double secondsPerPixel = length / getWidth();
    // Labels may reach past a marker's times (by less than a lane's width): that much more is searched.
    const double margin = getWidth() * secondsPerPixel;
    // A marker that starts left of the view can still reach into it, so the search begins earlier
    // by the longest marker. With 0.01 s per pixel, a lane of 1000 pixels, a longest marker of 3 s
    // and pixels 2000 to 3000, starts from 20 - 3 - 10 = 7 s to 30 + 10 = 40 s are searched.
    const double first = left * secondsPerPixel - longestMarkerSeconds - margin;
    const double last = right * secondsPerPixel + margin;
    const auto startOf = [this] (int i)
    {
        const auto* v = parent.getChild (i).getPropertyPointer (IDs::startTime);
        return v != nullptr ? (double) *v : 0.0;
    };
    // The list is sorted by start (contiguous lanes tile, free lanes are kept sorted).
    const auto firstAtOrAfter = [&] (double t, bool strictlyAfter)
    {
        // A binary search that returns count when nothing qualifies. For starts 0, 5, 5, 9 and t =
        // 5 it gives 1 when not strict and 3 when strict, so markers with equal starts are kept
        // together at both ends of the range.
        int lo = 0, hi = count;
        while (lo < hi)
        {
            const int mid = lo + (hi - lo) / 2;
            const double s = startOf (mid);
            if (strictlyAfter ? s <= t : s < t)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    const int from = juce::jmax (0, firstAtOrAfter (first, false) - 1);
    const int to = firstAtOrAfter (last, true);
    return { from, juce::jmax (from, to) };
}

bool MarkerTrack::isMarkerHeld (const GenericMarker* m) const
{
    // Lists the markers that the lane still points at, or whose state exists only in the object,
    // such as the selection. Anything new that stores a marker pointer must be added here, or the
    // marker could be deleted under it.
    return m->isSelected() || m == currentMarker || m == dragSource || m == lastDropTarget || m == draggedMarker.marker
           || m == draggedMarker.neighbour || m->displayState != GenericMarker::displayNormal;
}

void MarkerTrack::releaseDistantMarkers (int first, int last)
{
    // During a drag nothing is released, whatever the count.
    if (numMarkerObjects <= markerBudget || isDragging())
        return;
    // Keeps a surplus on both sides, so that small scrolls do not delete and remake objects. For
    // the range 200 to 230 the spread is 64, and indices 136 to 293 stay.
    const int spread = juce::jmax (last - first, 64);
    const int keepFrom = juce::jmax (0, first - spread), keepTo = juce::jmin (objects.size(), last + spread);
    const auto release = [this] (int from, int to)
    {
        for (int i = from; i < to && numMarkerObjects > markerBudget; ++i)
        {
            auto* m = objects.getUnchecked (i);
            if (m == nullptr || isMarkerHeld (m))
                continue;
            // The slot is emptied, not removed, so the indices still match the tree and getMarker
            // can make the object again later.
            objects.set (i, nullptr);
            --numMarkerObjects;
            delete m;
        }
    };
    release (0, keepFrom);
    release (keepTo, objects.size());
}

GenericMarker* MarkerTrack::getMarkerAtTime (double time) const
{
    return getMarker (findMarkerIndexAtTime (time));
}

MarkerHit MarkerTrack::findMarkerHit (juce::Point<int> point) const
{
    // Marker bounds count from song time 0, so the mouse position is shifted by the part of the
    // song scrolled out on the left.
    const auto song = point.toFloat().translated ((float) durationToWidth (visibleRange.getStart()), 0.0f);
    constexpr double kHitReachPixels = 16.0;
    const auto range = markerIndexRangeForPixels (song.x - kHitReachPixels, song.x + kHitReachPixels);
    // In a view denser than the budget only the markers whose times come near the point are made.
    const bool dense = range.getLength() > markerBudget;
    const double secondsPerPixel = getWidth() > 0 ? visibleRange.getLength() / getWidth() : 0.0;
    const double pointTime = song.x * secondsPerPixel;
    const double reach = kHitReachPixels * secondsPerPixel;
    // Goes backwards because paint draws later markers over earlier ones: where two overlap, the
    // later one is hit.
    for (int i = range.getEnd(); --i >= range.getStart();)
    {
        if (dense && objects.getUnchecked (i) == nullptr)
        {
            const auto tree = parent.getChild (i);
            const double start = tree[IDs::startTime], end = tree[IDs::endTime];
            if (pointTime < juce::jmin (start, end) - reach || pointTime > juce::jmax (start, end) + reach)
                continue;
        }
        auto* m = getMarker (i);
        if (m == nullptr)
            continue;
        // While a drag has a source, the dragged marker is passed over, so the hit can fall on
        // another marker at that point.
        if (m == draggedMarker.marker && dragSource != nullptr)
            continue;
        auto hit = m->getHitZone (song);
        if (! hit.isHit())
            continue;
        if (! contiguous)
            return hit;
        // In a contiguous lane an edge belongs to two markers. With A from 0 to 10 and B from 10
        // to 20, the end of A and the start of B both give the boundary (A, B). The start of the
        // first marker and the end of the last have no neighbour and count as no hit.
        if (hit.zone == MarkerHitZone::endEdge)
        {
            if (auto* next = getMarker (i + 1))
                return { m, MarkerHitZone::boundary, next };
            return {};
        }
        if (hit.zone == MarkerHitZone::startEdge)
        {
            if (auto* previous = getMarker (i - 1))
                return { previous, MarkerHitZone::boundary, m };
            return {};
        }
        return hit;
    }
    return {};
}

//==============================================================================
void MarkerTrack::selectMarker (GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    // In a lane without multiple selection the previous marker is deselected first, so that one
    // stays selected at most.
    if (! multiSelect)
        deselectAllMarkers();
    setCurrentMarker (marker);
    marker->setSelected (true);
    marker->markerChanged();
    retargetEditWindow();
}

void MarkerTrack::deselectMarker (GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    if (currentMarker == marker)
        setCurrentMarker (nullptr);
    marker->setSelected (false);
    // The cached list may still contain this marker. objectRemoved relies on this when the object
    // is about to be deleted.
    selection.erase (std::remove (selection.begin(), selection.end(), marker), selection.end());
    closeEditWindowWhenUnselected();
}

void MarkerTrack::toggleMarkerSelection (GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    if (marker->isSelected())
        deselectMarker (marker);
    else
        selectMarker (marker);
}

void MarkerTrack::deselectAllMarkers()
{
    bool anySelected = false;
    for (auto* m : objects)
        anySelected = anySelected || (m != nullptr && m->isSelected());
    // Leaves early when there is nothing to deselect, which also spares the check of the edit
    // window.
    if (currentMarker == nullptr && ! anySelected)
        return;
    setCurrentMarker (nullptr);
    selection.clear();
    for (auto* m : objects)
        if (m != nullptr && m->isSelected())
            m->setSelected (false);
    closeEditWindowWhenUnselected();
}

// Rebuilds the shared list on each call and returns a reference to it. Deselecting or deleting
// markers changes the same list, so a caller that does so while looping needs a copy.
std::vector<GenericMarker*>& MarkerTrack::getSelectedMarkers()
{
    // Only markers with an object can be selected (a selected one is never let go).
    selection.clear();
    for (auto* m : objects)
        if (m != nullptr && m->isSelected())
            selection.push_back (m);
    return selection;
}

void MarkerTrack::setAllMarkersSelected (bool shouldBeSelected)
{
    // Selection is stored in the objects, so selecting all makes every missing one, and being held
    // they may exceed the budget. Deselecting visits only those that exist.
    for (int i = 0; i < objects.size(); ++i)
        if (auto* m = shouldBeSelected ? getMarker (i) : objects.getUnchecked (i))
            m->setSelected (shouldBeSelected);
}

void MarkerTrack::setMultipleSelection (bool allowed)
{
    multiSelect = allowed;
    if (! allowed)
        deselectAllMarkers();
}

void MarkerTrack::selectOnlyMarker (GenericMarker* marker)
{
    deselectAllMarkers();
    selectMarker (marker);
}

void MarkerTrack::ensureMarkerVisible (GenericMarker* marker)
{
    if (marker == nullptr || viewArea == nullptr)
        return;
    if (auto* transport = DataModelStore::TryGet<TransportModel>())
        if (transport->getPlayState() == TransportModel::Playing)
            return;
    // The view is left alone during playback and while a mouse button is down, as scrolling would
    // then move it away from what the user is following or holding.
    if (viewArea->mouseDownCount != 0)
        return;
    const double start = marker->getStartTime();
    const auto visible = viewArea->visibleRange.get();
    // A start in the last tenth of the view also scrolls. With 10 to 20 s visible, a marker at 18
    // stays put and one at 19.5 is scrolled to.
    if (start < visible.getStart() || start > visible.getStart() + 0.9 * visible.getLength())
        viewArea->scrollToTime (start);
}

double MarkerTrack::moveBoundary (GenericMarker* left, GenericMarker* right, double time, juce::UndoManager* um)
{
    if (left == nullptr)
        return time;
    const int leftIndex = MarkerListEdits::indexOfMarker (parent, left->getState());
    const int rightIndex = right != nullptr ? MarkerListEdits::indexOfMarker (parent, right->getState()) : -1;
    if (leftIndex < 0)
        return time;
    // The returned time is the one actually used, which may differ from the requested one. A null
    // left marker, or one not in this lane, returns the request unchanged.
    const double used = MarkerListEdits::moveBoundary (parent, leftIndex, rightIndex, time, snapTolerance,
                                                       totalRange.getEnd(), um);
    requestMarkerLayout (true, true);
    repaint();
    return used;
}

void MarkerTrack::moveMarkerTo (GenericMarker* marker, int newIndex, juce::UndoManager* um)
{
    if (marker == nullptr)
        return;
    const int current = MarkerListEdits::indexOfMarker (parent, marker->getState());
    if (current >= 0)
        MarkerListEdits::moveToIndex (parent, current, newIndex, um);
}

//==============================================================================
void MarkerTrack::paint (juce::Graphics& g)
{
    const auto background = findColour (backgroundColourId);
    g.fillAll (background);
    if (objects.isEmpty())
    {
        g.setColour (background.contrasting (1.0f).withAlpha (0.2f));
        g.drawFittedText ("No markers", getLocalBounds(), juce::Justification::centred, 1);
    }
    else
    {
        markerFont = getMarkerFont ((int) (getHeight() * 0.9));
        g.setFont (markerFont);
        // Geometry only: the trees are tidied by the deferred layout, never while painting.
        if (layoutPending || labelsPending)
        {
            // Both pending flags stay set, so the deferred layout still runs and does the tidying.
            for (auto* m : objects)
                if (m != nullptr)
                    m->updateBounds (getLocalBounds(), layoutPending, labelsPending);
            if (layoutPending)
                updateLongestMarker();
        }

        const float visibleLeft = (float) durationToWidth (visibleRange.getStart());
        const float visibleRight = (float) durationToWidth (visibleRange.getEnd());
        // Markers outside the area being repainted draw nothing there; the margin covers outlines.
        const auto clip = g.getClipBounds();
        // The clip area is in lane pixels, so the scroll offset is added to get song pixels. With
        // the view starting at 2000 and a clip from 100 to 150, the strip from 2098 to 2152 is
        // painted.
        const float paintLeft = juce::jmax (visibleLeft - 1.0f, visibleLeft + (float) clip.getX() - 2.0f);
        const float paintRight = juce::jmin (visibleRight + 1.0f, visibleLeft + (float) clip.getRight() + 2.0f);
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (-visibleLeft, 0.0f));
        const auto range = markerIndexRangeForPixels (paintLeft, paintRight);
        // More markers in view than objects are kept: those without one are drawn by a passing one.
        const bool dense = range.getLength() > markerBudget;
        const auto paintOne = [&] (GenericMarker& m)
        {
            // The current marker is left out here and drawn after the others, so that no neighbour
            // covers its outline.
            if (&m != currentMarker && m.x <= paintRight && m.x + m.width >= paintLeft)
                m.paint (g, visibleLeft, getWidth(), backgroundColourId);
        };
        for (int i = range.getStart(); i < range.getEnd(); ++i)
        {
            if (dense)
                withMarker (i, paintOne);
            else if (auto* m = getMarker (i))
                paintOne (*m);
        }
        if (currentMarker != nullptr)
            currentMarker->paint (g, visibleLeft, getWidth(), backgroundColourId);
        if (contiguous && draggedMarker.marker != nullptr && ! objects.contains (draggedMarker.marker))
            draggedMarker.marker->paint (g, visibleLeft, getWidth(), backgroundColourId);
        // Comes after all drawing, because it may delete objects that the loop above has just
        // used.
        releaseDistantMarkers (range.getStart(), range.getEnd());
    }
    // The saved graphics state has been restored by now, so the bar lines are drawn in lane pixels
    // without the scroll shift.
    if (barLineDrawer != nullptr)
        barLineDrawer->draw (g);
}

void MarkerTrack::resized()
{
    // Three pixels expressed in seconds: 0.06 s when 1000 pixels show 20 s. A lane of zero width
    // gets a tolerance of 0.
    snapTolerance = xToTime (3) - xToTime (0);
    layoutMarkers (true, true);
}

void MarkerTrack::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    if (auto* view = WorkAreaLink::getWaveformView())
    {
        // Pinch zoom belongs to the waveform view, so the event is passed on in that view's
        // coordinates. Without one the default handling applies.
        view->mouseMagnify (e.getEventRelativeTo (view), scaleFactor);
        return;
    }
    Component::mouseMagnify (e, scaleFactor);
}

//==============================================================================
void MarkerTrack::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    ProgressMonitorSite::showProgressGauge (task);
    // While the job runs the lane takes no input, and editMarkerAt refuses to open a dialog.
    setEnabled (false);
}

void MarkerTrack::hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    ProgressMonitorSite::hideProgressGauge (task);
    // A failed or cancelled job must not leave the lane dead.
    setEnabled (true);
}

//==============================================================================
void MarkerTrack::totalRangeChanged (juce::Range<double> range)
{
    // This only schedules the layout, which runs later and therefore sees the new range set on the
    // next line.
    requestMarkerLayout (true, true);
    totalRange = range;
    repaint();
}

void MarkerTrack::visibleRangeChanged (juce::Range<double> range)
{
    // Scrolling at the same zoom leaves positions from song time 0 unchanged, so a repaint is
    // enough. Only a new length changes the pixels per second and with them the marker bounds.
    const bool lengthChanged = std::abs (range.getLength() - visibleRange.getLength()) > 1.0e-12;
    visibleRange = range;
    if (lengthChanged)
        requestMarkerLayout (true, false);
    repaint();
    snapTolerance = 5.0 * (xToTime (1) - xToTime (0));
}

void MarkerTrack::visibleLengthChanged (double)
{
    requestMarkerLayout (true, true);
}

bool MarkerTrack::isSuitableType (const juce::ValueTree& tree) const
{
    return tree.hasType (IDs::Marker);
}

GenericMarker* MarkerTrack::createNewObject (const juce::ValueTree& tree)
{
    if (! markerFactory)
        throw std::logic_error ("MarkerTrack: no marker factory");
    auto* marker = markerFactory (tree, *this);
    // The bounds are computed at once, because getMarker and withMarker may make a marker in the
    // middle of a paint that draws it right away.
    if (marker != nullptr)
        marker->updateBounds (getLocalBounds(), true, true);
    return marker;
}

void MarkerTrack::deleteObject (GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    // Matches the count raised in getMarker. The pointers the lane holds to this marker are
    // cleared before the delete, so they do not dangle.
    --numMarkerObjects;
    if (currentMarker == marker)
        currentMarker = nullptr;
    if (draggedMarker.marker == marker)
        draggedMarker = {};
    selection.erase (std::remove (selection.begin(), selection.end(), marker), selection.end());
    delete marker;
}

void MarkerTrack::newObjectAdded (GenericMarker* marker)
{
    // The marker is null for an ordinary insertion, as its object is not made yet. After an undo
    // or redo it exists and is selected, to show what came back.
    if (undoManager != nullptr && (undoManager->isPerformingUndoRedo()))
        selectMarker (marker);
    requestMarkerLayout (true, true);
    commandStatusChanged();
    repaint();
}

void MarkerTrack::objectRemoved (GenericMarker* marker)
{
    deselectMarker (marker);
    requestMarkerLayout (true, true);
    repaint();
}

void MarkerTrack::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    if (! isChildTree (child))
        return;
    // A child added at the end (as every import adds its lines) is found without a search.
    const int last = parent.getNumChildren() - 1;
    const int index = parent.getChild (last) == child ? last : parent.indexOf (child);
    // The empty slot goes in at the child's index before anything else, so that getMarker below
    // finds the right child.
    objects.insert (index, nullptr);
    // A marker brought back by an undo is selected, so it needs its object now.
    GenericMarker* marker = nullptr;
    if (undoManager != nullptr && undoManager->isPerformingUndoRedo())
        marker = getMarker (index);
    newObjectAdded (marker);
}

void MarkerTrack::valueTreeChildRemoved (juce::ValueTree& exParent, juce::ValueTree& child, int index)
{
    if (exParent != parent || ! isSuitableType (child))
        return;
    if (! juce::isPositiveAndBelow (index, objects.size()))
        return;
    auto* marker = objects.getUnchecked (index);
    jassert (marker == nullptr || marker->getState() == child);
    // The slot goes first, so that the list matches the tree again while the callbacks run. The
    // object is deselected while still alive and deleted last; both calls accept a null marker.
    objects.remove (index);
    objectRemoved (marker);
    deleteObject (marker);
}

void MarkerTrack::valueTreeChildOrderChanged (juce::ValueTree& tree, int oldIndex, int newIndex)
{
    if (tree != parent)
        return;
    // Handles the move of a single child, whose two indices say exactly what happened.
    if (oldIndex != newIndex && juce::isPositiveAndBelow (oldIndex, objects.size())
        && juce::isPositiveAndBelow (newIndex, objects.size()))
        objects.move (oldIndex, newIndex);
    // A sort reports one change for many moves: the objects go back to their trees' places.
    bool inPlace = true;
    // Empty slots carry no identity and fit anywhere, so only slots with an object are compared
    // with their trees.
    for (int i = 0; i < objects.size() && inPlace; ++i)
        if (auto* m = objects.getUnchecked (i))
            inPlace = parent.getChild (i) == m->getState();
    if (! inPlace)
    {
        std::vector<GenericMarker*> made;
        for (auto* m : objects)
            if (m != nullptr)
                made.push_back (m);
        // The objects are set down again at their trees' indices. If A and C exist in slots 0 and
        // 2 and the tree order becomes c, a, b, the slots end as C, A, empty.
        objects.fill (nullptr);
        for (auto* m : made)
            objects.set (parent.indexOf (m->getState()), m);
    }
    objectOrderChanged();
}

void MarkerTrack::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A marker without an object has nobody listening to its tree but the lane.
    if (tree.getParent() == parent)
    {
        requestMarkerLayout (true, true);
        repaint();
    }
    // Ordinary edits stop here. Only a start time put back by undo or redo goes on to
    // markerTimesChanged, which is then given no undo manager.
    if (property != IDs::startTime || undoManager == nullptr || ! undoManager->isPerformingUndoRedo())
        return;
    if (tree.getParent() != parent)
        return;
    const double newStart = (double) tree[IDs::startTime];
    if (auto* m = getMarkerAtTime (newStart))
        markerTimesChanged (m->getState(), -1.0, newStart, nullptr);
}
