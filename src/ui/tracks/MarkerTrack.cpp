#include "ui/tracks/MarkerTrack.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/TheApp.h"
#include "model/MarkerLabelSet.h"
#include "model/practice/TransportModel.h"
#include "ui/BarLineDrawer.h"
#include "ui/WaveformView.h"
#include "ui/tracks/WorkAreaLink.h"
#include "ui/tracks/BarTrack.h"

namespace
{
/** Exact comparison of stored times (a written value reads back unchanged). */
bool sameTime (float a, float b) { return ! (a < b) && ! (b < a); }

constexpr double kEmptySongSeconds = 100.0;
constexpr int kNewFreeMarkerPixels = 30;

/** Sorts "Marker" children by "startTime". */
struct StartTimeOrder
{
    static int compareElements (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        const double sa = a[IDs::startTime], sb = b[IDs::startTime];
        return sa < sb ? -1 : (sb < sa ? 1 : 0);
    }
};

} // namespace

MarkerTrack::MarkerTrack (juce::ValueTree stateTree, const juce::String& kindName, ViewAreaDataModel* viewAreaModel,
                          BeatsDataModel* beatsModel, MarkerFactory factory, int backgroundId, const juce::String& title,
                          bool isContiguous, const juce::String& jobFilterText, const juce::String& gaugeTitle)
    : ValueTreeObjectList<GenericMarker> (stateTree),
      ProgressMonitorSite (jobFilterText, gaugeTitle, *this, ProgressMonitorSite::applicationJobPool()),
      viewArea (viewAreaModel), beats (beatsModel), markerKindName (kindName), markerTitle (title),
      backgroundColourId (backgroundId), markerFactory (std::move (factory)), contiguous (isContiguous)
{
    if (viewArea != nullptr)
    {
        viewArea->addListener (this);
        visibleRange = viewArea->visibleRange.get();
        totalRange = viewArea->totalRange.get();
    }
    // TODO(lyrovant): the block-move cursor comes with the marker gestures.
}

MarkerTrack::~MarkerTrack()
{
    cancelPendingUpdate();
    WorkAreaLink::trackDeleted (this);
    if (viewArea != nullptr)
        viewArea->removeListener (this);
    freeObjects();
    barLineDrawer.reset();
}

void MarkerTrack::finishSetup()
{
    sortChildrenByStart();
    rebuildObjects();
    sortChildrenByStart();
    setWantsKeyboardFocus (true);
    if (auto* app = getTheApp())
        app->getCommandManager().registerAllCommandsForTarget (this);
}

void MarkerTrack::sortChildrenByStart()
{
    // The tree tells its listeners about every sort, even one that moves nothing, so sort only
    // when something is out of order.
    StartTimeOrder order;
    for (int i = 1; i < parent.getNumChildren(); ++i)
    {
        if (order.compareElements (parent.getChild (i - 1), parent.getChild (i)) > 0)
        {
            parent.sort (order, nullptr, false);
            return;
        }
    }
}

void MarkerTrack::commandStatusChanged()
{
    if (auto* app = getTheApp())
        app->getCommandManager().commandStatusChanged();
}

juce::UndoManager* MarkerTrack::activeUndoManager() const
{
    return undoManager;
}

//==============================================================================
void MarkerTrack::setState (juce::ValueTree newState, juce::UndoManager* um)
{
    if (um != nullptr)
        undoManager = um;
    if (newState != parent)
    {
        // TODO(lyrovant): close the marker edit dialog here once it exists.
        deselectAllMarkers();
        freeObjects();
        retarget (newState);
        rebuildObjects();
        sortChildrenByStart();
        if (contiguous)
            closeGaps (nullptr);
    }
    requestMarkerLayout (true, true);
    repaint();
}

void MarkerTrack::insertMarkerState (juce::ValueTree tree)
{
    const double s = (double) tree[IDs::startTime];
    const int coveringIndex = findMarkerIndexAtTime (s);
    int insertIndex = coveringIndex + 1;

    if (contiguous)
    {
        if (auto* c = getMarker (coveringIndex))
        {
            const double cStart = c->getStartTime();
            const double e = juce::jmax ((double) c->getEndTime(), cStart);
            if (s - cStart > kSameTimeSeconds)
            {
                // The new marker takes the covering marker's tail.
                c->getState().setProperty (IDs::endTime, (float) s, undoManager);
                tree.setProperty (IDs::endTime, (float) e, undoManager);
            }
            else
            {
                // Same start: the new marker keeps the head, the old one starts later.
                const double ownEnd = (double) tree[IDs::endTime];
                const double newEnd = juce::jmax (s, juce::jmin (e - snapTolerance, ownEnd));
                tree.setProperty (IDs::endTime, (float) newEnd, nullptr);
                c->getState().setProperty (IDs::startTime, (float) newEnd, undoManager);
                // The new head goes before the marker it pushed back; after it the list would be out
                // of order and packing would shift every later marker.
                insertIndex = coveringIndex;
            }
        }
    }
    else
    {
        sortChildrenByStart();
    }
    parent.addChild (tree, juce::jlimit (0, parent.getNumChildren(), insertIndex), undoManager);
    commandStatusChanged();
}

void MarkerTrack::deleteMarker (GenericMarker* m)
{
    const int index = objects.indexOf (m);
    if (index < 0)
        return;
    if (contiguous)
    {
        if (auto* previous = getMarker (index - 1))
        {
            const float end = m->getTimeRange().getEnd();
            previous->getState().setProperty (IDs::endTime, end, undoManager);
            if (previous->getStartTime() > end)
                previous->getState().setProperty (IDs::startTime, end, undoManager);
        }
        else if (auto* next = getMarker (index + 1))
        {
            next->getState().setProperty (IDs::startTime, m->getStartTime(), undoManager);
        }
    }
    if (draggedMarker.marker == m)
        draggedMarker = {};
    parent.removeChild (m->getState(), undoManager);
    commandStatusChanged();
}

void MarkerTrack::deleteAllMarkers()
{
    deselectAllMarkers();
    for (int i = objects.size(); --i >= 0;)
        if (auto* m = getMarker (i))
            if (canDeleteMarker (m))
                deleteMarker (m);
    if (contiguous)
    {
        addMarker (0.0f, -1, 0, nullptr);
        requestMarkerLayout (true, true);
    }
}

GenericMarker* MarkerTrack::cloneMarker (GenericMarker* marker)
{
    return marker != nullptr ? new GenericMarker (*marker) : nullptr;
}

void MarkerTrack::dragMarker (juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* um)
{
    // TODO(lyrovant): contiguous drags (boundaries, reordering, block moves) come with the marker gestures.
    if (! contiguous)
        dragMarkerFree (position, mods, um);
}

void MarkerTrack::dragMarkerFree (juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* um)
{
    // TODO(lyrovant): free drags come with the marker gestures.
    juce::ignoreUnused (position, mods, um);
}

juce::Component* MarkerTrack::editMarkerAt (double time)
{
    if (! isEnabled())
        return nullptr;
    if (auto* m = getMarker (findMarkerIndexAtTime (time)))
        selectOnlyMarker (m);
    // TODO(lyrovant): open the marker edit dialog for the selection once it exists.
    return nullptr;
}

void MarkerTrack::tidyMarkerTimings (int snapValue, bool newTransaction)
{
    if (objects.isEmpty() || beats == nullptr)
        return;
    if (snapValue == (int) SnappingValue::songSetting)
        snapValue = (int) beats->getSnapping();
    if (snapValue == 0 || snapValue == 1)
        snapValue = (int) SnappingValue::halfNote;
    if (newTransaction && undoManager != nullptr)
        undoManager->beginNewTransaction ("Tidy up timings");

    auto& selected = getSelectedMarkers();
    if (objects.size() < 2 || selected.empty() || (int) selected.size() == objects.size())
    {
        const bool noneSelected = selected.empty();
        if (noneSelected)
            setAllMarkersSelected (true);
        beats->snapMarkersToGrid (parent, (SnappingValue) snapValue, snapTolerance, undoManager);
        if (noneSelected)
            setAllMarkersSelected (false);
    }
    else
    {
        std::vector<juce::ValueTree> trees;
        for (auto* m : selected)
            if (m->draggable)
                trees.push_back (m->getState());
        beats->snapSelectedMarkersToGrid (trees, (SnappingValue) snapValue, snapTolerance, undoManager);
    }
    if (contiguous)
        closeGaps (undoManager);
    requestMarkerLayout (true, true);
    if (newTransaction && undoManager != nullptr)
        undoManager->beginNewTransaction();
}

GenericMarker* MarkerTrack::addMarker (float t, int labelIndex, int, GenericMarker* source)
{
    if (! canPlaceMarker (nullptr, t))
        return nullptr;

    juce::ValueTree tree (IDs::Marker);
    initNewMarkerState (tree, t);
    if (source != nullptr)
        tree.copyPropertiesFrom (source->getState(), nullptr);

    if (contiguous)
    {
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
            const double length = totalRange.getLength() > 0.0 ? totalRange.getLength() : kEmptySongSeconds;
            tree.setProperty (IDs::startTime, 0.0f, nullptr);
            tree.setProperty (IDs::endTime, (float) (t + length), nullptr);
        }
    }
    else
    {
        tree.setProperty (IDs::startTime, t, nullptr);
        tree.setProperty (IDs::endTime, (float) (t + widthToDuration (kNewFreeMarkerPixels)), nullptr);
    }

    if (labelIndex >= 0 && source == nullptr && labelSet != nullptr)
    {
        juce::String name, colourText;
        labelSet->getLabelAt (labelIndex, name, colourText);
        if (! MarkerLabelSet::isDefaultLabel (name))
            tree.setProperty (IDs::markerText, name, nullptr);
        if (colourText.isNotEmpty())
            tree.setProperty (IDs::markerColor, colourText, nullptr);
    }

    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("add " + markerKindName + " marker");
    insertMarkerState (tree);
    packMarkers (undoManager);

    auto* added = getMarker (indexOf (tree));
    if (added == nullptr)
        added = getMarkerAtTime (t);
    if (added != nullptr)
    {
        markerAdded (added, source == nullptr);
        deselectAllMarkers();
        selectMarker (added);
    }
    commandStatusChanged();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    return added;
}

void MarkerTrack::packMarkers (juce::UndoManager* um)
{
    if (! contiguous)
        return;
    for (int i = 1; i < objects.size(); ++i)
    {
        auto* previous = objects.getUnchecked (i - 1);
        auto* m = objects.getUnchecked (i);
        const float start = previous->getEndTime();
        const float length = m->getTimeRange().getLength();
        if (! sameTime (m->getStartTime(), start) || ! sameTime (m->getEndTime(), start + length))
            m->setTimeRange (start, start + length, um);
    }
    requestMarkerLayout (true, true);
}

void MarkerTrack::closeGaps (juce::UndoManager* um)
{
    if (! contiguous)
        return;
    for (int i = 0; i + 1 < objects.size(); ++i)
    {
        auto* m = objects.getUnchecked (i);
        const float nextStart = objects.getUnchecked (i + 1)->getStartTime();
        if (! sameTime (m->getEndTime(), nextStart))
            m->getState().setProperty (IDs::endTime, nextStart, um);
        if (m->getStartTime() > nextStart)
            m->getState().setProperty (IDs::startTime, nextStart, um);
    }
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
    // Tidy the tree first, so that the bounds below already see the tidied times.
    if (contiguous)
        closeGaps (nullptr);
    else
        sortChildrenByStart();
    for (auto* m : objects)
        m->updateBounds (getLocalBounds(), positions, labels);
    if (contiguous && draggedMarker.marker != nullptr && ! objects.contains (draggedMarker.marker))
        draggedMarker.marker->updateBounds (getLocalBounds(), positions, labels);
    // The tidying above asked for another layout; this one already covers it.
    layoutPending = labelsPending = false;
    cancelPendingUpdate();
}

void MarkerTrack::applyLabel (const juce::String& labelName, const juce::String& colourText, GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    if (! MarkerLabelSet::isDefaultLabel (labelName))
        marker->getState().setProperty (IDs::markerText, labelName, undoManager);
    marker->getState().setProperty (IDs::markerColor, colourText, undoManager);
}

void MarkerTrack::initNewMarkerState (juce::ValueTree tree, float)
{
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
    const double length = visibleRange.getLength();
    if (! (length > 0.0))
        return 0.0;
    return (seconds - visibleRange.getStart()) * getWidth() / length;
}

double MarkerTrack::xToTime (int x) const
{
    if (getWidth() <= 0)
        return 0.0;
    return x * visibleRange.getLength() / getWidth() + visibleRange.getStart();
}

double MarkerTrack::durationToWidth (double seconds) const
{
    const double length = visibleRange.getLength();
    const int w = getWidth();
    if (w <= 0 || ! (length > 0.0) || ! std::isfinite (length) || ! std::isfinite (seconds))
        return 0.0;
    return w * seconds / length;
}

double MarkerTrack::widthToDuration (int pixels) const
{
    if (getWidth() <= 0)
        return 0.0;
    return pixels * visibleRange.getLength() / getWidth();
}

void MarkerTrack::requestMarkerLayout (bool positions, bool labels)
{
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
    barLineDrawer.reset();
    auto* transport = DataModelStore::TryGet<TransportModel>();
    if (viewArea != nullptr && transport != nullptr && beats != nullptr)
        barLineDrawer = std::make_unique<BarLineDrawer> (*this, bars, *viewArea, *transport, *beats, defaultSnap);
}

int MarkerTrack::findMarkerIndexAtTime (double time, int startHint) const
{
    const int n = objects.size();
    if (n == 0)
        return -1;
    int i = (startHint >= 0 && startHint < n && objects.getUnchecked (startHint)->getStartTime() <= time) ? startHint : 0;
    int answer = i - 1;
    for (; i < n; ++i)
    {
        const double start = objects.getUnchecked (i)->getStartTime();
        if (std::abs (start - time) < kSameTimeSeconds)
            return i;
        if (start > time)
            break;
        answer = i;
    }
    return answer;
}

GenericMarker* MarkerTrack::getMarker (int index) const
{
    return juce::isPositiveAndBelow (index, objects.size()) ? objects.getUnchecked (index) : nullptr;
}

GenericMarker* MarkerTrack::getMarkerAtTime (double time) const
{
    return getMarker (findMarkerIndexAtTime (time));
}

MarkerHit MarkerTrack::findMarkerHit (juce::Point<int> point) const
{
    const auto song = point.toFloat().translated ((float) durationToWidth (visibleRange.getStart()), 0.0f);
    for (int i = objects.size(); --i >= 0;)
    {
        auto* m = objects.getUnchecked (i);
        if (m == draggedMarker.marker && dragSource != nullptr)
            continue;
        auto hit = m->getHitZone (song);
        if (! hit.isHit())
            continue;
        if (! contiguous)
            return hit;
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
    if (! multiSelect)
        deselectAllMarkers();
    setCurrentMarker (marker);
    marker->setSelected (true);
    marker->markerChanged();
    // TODO(lyrovant): re-target the open edit dialog at the new selection once it exists.
}

void MarkerTrack::deselectMarker (GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    if (currentMarker == marker)
        setCurrentMarker (nullptr);
    marker->setSelected (false);
    selection.erase (std::remove (selection.begin(), selection.end(), marker), selection.end());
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
        anySelected = anySelected || m->isSelected();
    if (currentMarker == nullptr && ! anySelected)
        return;
    setCurrentMarker (nullptr);
    selection.clear();
    for (auto* m : objects)
        if (m->isSelected())
            m->setSelected (false);
}

std::vector<GenericMarker*>& MarkerTrack::getSelectedMarkers()
{
    selection.clear();
    for (auto* m : objects)
        if (m->isSelected())
            selection.push_back (m);
    return selection;
}

void MarkerTrack::setAllMarkersSelected (bool shouldBeSelected)
{
    for (auto* m : objects)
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
    if (viewArea->mouseDownCount != 0)
        return;
    const double start = marker->getStartTime();
    const auto visible = viewArea->visibleRange.get();
    if (start < visible.getStart() || start > visible.getStart() + 0.9 * visible.getLength())
        viewArea->scrollToTime (start);
}

double MarkerTrack::moveBoundary (GenericMarker* left, GenericMarker* right, double time, juce::UndoManager* um)
{
    if (left == nullptr || right == nullptr)
        return time;
    // A boundary stays between the outer edges of the two markers.
    const double t = juce::jlimit ((double) left->getStartTime(), (double) right->getTimeRange().getEnd(), time);
    left->getState().setProperty (IDs::endTime, (float) t, um);
    right->getState().setProperty (IDs::startTime, (float) t, um);
    requestMarkerLayout (true, false);
    return t;
}

void MarkerTrack::moveMarkerTo (GenericMarker* marker, int newIndex, juce::UndoManager* um)
{
    if (marker == nullptr)
        return;
    const int current = parent.indexOf (marker->getState());
    if (current < 0)
        return;
    parent.moveChild (current, juce::jlimit (0, parent.getNumChildren() - 1, newIndex), um);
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
            for (auto* m : objects)
                m->updateBounds (getLocalBounds(), layoutPending, labelsPending);

        const float visibleLeft = (float) durationToWidth (visibleRange.getStart());
        const float visibleRight = (float) durationToWidth (visibleRange.getEnd());
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (-visibleLeft, 0.0f));
        for (auto* m : objects)
        {
            if (m == currentMarker)
                continue;
            if (m->x > visibleRight + 1.0f)
                break;
            if (m->x + m->width < visibleLeft - 1.0f)
                continue;
            m->paint (g, visibleLeft, getWidth(), backgroundColourId);
        }
        if (currentMarker != nullptr)
            currentMarker->paint (g, visibleLeft, getWidth(), backgroundColourId);
        if (contiguous && draggedMarker.marker != nullptr && ! objects.contains (draggedMarker.marker))
            draggedMarker.marker->paint (g, visibleLeft, getWidth(), backgroundColourId);
    }
    if (barLineDrawer != nullptr)
        barLineDrawer->draw (g);
}

void MarkerTrack::resized()
{
    snapTolerance = xToTime (3) - xToTime (0);
    layoutMarkers (true, true);
}

bool MarkerTrack::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey)
    {
        auto selected = getSelectedMarkers();
        if (! selected.empty())
        {
            if (undoManager != nullptr)
                undoManager->beginNewTransaction ("Delete marker(s)");
            for (auto it = selected.rbegin(); it != selected.rend(); ++it)
                if (canDeleteMarker (*it))
                    deleteMarker (*it);
            if (undoManager != nullptr)
                undoManager->beginNewTransaction();
        }
        return true;
    }
    return false;
}

void MarkerTrack::mouseDown (const juce::MouseEvent& e)
{
    // TODO(lyrovant): the full marker gestures (drags, edge moves, double-click editing, context menu)
    // come with their own issue; until then a click selects the marker under the pointer.
    mouseDownPos = e.getPosition();
    if (! isEnabled() || ! e.mods.isLeftButtonDown())
        return;
    const auto hit = findMarkerHit (e.getPosition());
    auto* marker = hit.zone == MarkerHitZone::boundary ? hit.neighbour : hit.marker;
    if (marker == nullptr)
    {
        deselectAllMarkers();
    }
    else if (e.mods.isCommandDown())
    {
        toggleMarkerSelection (marker);
    }
    else
    {
        selectOnlyMarker (marker);
    }
    WorkAreaLink::deselectOtherTracks (this);
    repaint();
}

void MarkerTrack::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    if (auto* view = WorkAreaLink::getWaveformView())
    {
        view->mouseMagnify (e.getEventRelativeTo (view), scaleFactor);
        return;
    }
    Component::mouseMagnify (e, scaleFactor);
}

//==============================================================================
juce::ApplicationCommandTarget* MarkerTrack::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void MarkerTrack::getAllCommands (juce::Array<juce::CommandID>&)
{
    // TODO(lyrovant): the marker lanes' commands (cut, copy, paste, delete, select all, tidy) come with
    // the marker commands and clipboard.
}

void MarkerTrack::getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&)
{
}

bool MarkerTrack::perform (const InvocationInfo&)
{
    return false;
}

void MarkerTrack::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    ProgressMonitorSite::showProgressGauge (task);
    setEnabled (false);
}

//==============================================================================
void MarkerTrack::totalRangeChanged (juce::Range<double> range)
{
    requestMarkerLayout (true, true);
    totalRange = range;
    repaint();
}

void MarkerTrack::visibleRangeChanged (juce::Range<double> range)
{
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
    if (marker != nullptr)
        marker->updateBounds (getLocalBounds(), true, true);
    return marker;
}

void MarkerTrack::deleteObject (GenericMarker* marker)
{
    if (currentMarker == marker)
        currentMarker = nullptr;
    if (draggedMarker.marker == marker)
        draggedMarker = {};
    selection.erase (std::remove (selection.begin(), selection.end(), marker), selection.end());
    delete marker;
}

void MarkerTrack::newObjectAdded (GenericMarker* marker)
{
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

void MarkerTrack::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != IDs::startTime || undoManager == nullptr || ! undoManager->isPerformingUndoRedo())
        return;
    if (tree.getParent() != parent)
        return;
    const double newStart = (double) tree[IDs::startTime];
    if (auto* m = getMarkerAtTime (newStart))
        markerTimesChanged (m->getState(), -1.0, newStart, nullptr);
}
