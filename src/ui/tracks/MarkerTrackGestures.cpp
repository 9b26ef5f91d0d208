// The marker lane's mouse gestures: selection clicks, adding, and the drags that move, resize,
// re-tile and reorder markers. A drag writes without undo while it follows the mouse; its release
// commits the whole change as one undo step, and a drag that loses its release is put back.
#include "ui/tracks/MarkerTrack.h"

#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/MarkerListEdits.h"
#include "model/practice/SongSheetDataModel.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/WorkAreaLink.h"

namespace
{
// The pointer has to be more than 3 pixels from the press point before a drag starts, so a click
// with a slightly unsteady hand changes only the selection.
constexpr int kDragThresholdPixels = 3;
const juce::String kMoveUndoName ("Move Marker");

// Shift is not looked at, so Ctrl+Alt+Shift passes as well.
bool ctrlAlt (const juce::ModifierKeys& m) { return m.isCtrlDown() && m.isAltDown(); }

/** An arrow pointing left onto a small box: the block-move cursor. */
juce::MouseCursor makeBlockMoveCursor()
{
    // The image starts fully transparent, so only the arrow and the box show. The hot spot at (16,
    // 16) is the centre of the image and lies on the arrow's shaft.
    juce::Image image (juce::Image::ARGB, 32, 32, true);
    juce::Graphics g (image);
    juce::Path arrow;
    arrow.startNewSubPath (4.0f, 16.0f);
    arrow.lineTo (12.0f, 9.0f);
    arrow.lineTo (12.0f, 14.0f);
    arrow.lineTo (20.0f, 14.0f);
    arrow.lineTo (20.0f, 18.0f);
    arrow.lineTo (12.0f, 18.0f);
    arrow.lineTo (12.0f, 23.0f);
    arrow.closeSubPath();
    g.setColour (juce::Colours::white);
    g.fillPath (arrow);
    g.setColour (juce::Colours::black);
    g.strokePath (arrow, juce::PathStrokeType (1.0f));
    g.drawRect (21, 11, 8, 10, 2);
    return juce::MouseCursor (image, 16, 16);
}
} // namespace

// The press, drag, release and double-click handlers ask this first. It refuses the middle button,
// the right button without Alt, and the left button with Shift+Ctrl but no Alt. Adding Alt lets
// the last two through.
bool MarkerTrack::isIgnoredCombination (const juce::ModifierKeys& m)
{
    if (m.isMiddleButtonDown())
        return true;
    if (m.isRightButtonDown() && ! m.isAltDown())
        return true;
    return m.isLeftButtonDown() && m.isShiftDown() && m.isCtrlDown() && ! m.isAltDown();
}

// Returns the time unchanged when snapping is not wanted, when the lane has no beats, or when the
// effective snapping is 0. Callers can therefore pass every pointer time through here without
// testing for beats themselves.
float MarkerTrack::snapWhenWanted (double t, bool wanted) const
{
    if (! wanted || beats == nullptr)
        return (float) t;
    const int v = getEffectiveSnap();
    return v == 0 ? (float) t : beats->snapTime (t, (SnappingValue) v, snapTolerance);
}

//==============================================================================
void MarkerTrack::mouseMove (const juce::MouseEvent& e)
{
    // A drag still running when the mouse moves with no button held has lost its release.
    if (draggedMarker.marker != nullptr && ! e.mods.isAnyMouseButtonDown())
        cancelDrag();
    // This test comes after the cancel above, so a stale drag is cleaned up even in a disabled
    // lane.
    if (! isEnabled())
        return;
    const auto& m = e.mods;
    if ((m.isShiftDown() && m.isCtrlDown() && ! m.isAltDown()) || m.isMiddleButtonDown())
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }
    // Alt alone announces what a left press would do here: mouseDown adds a marker for the same
    // combination, even on top of an existing one.
    if (m.isAltDown() && ! m.isShiftDown() && ! m.isCtrlDown())
    {
        setMouseCursor (juce::MouseCursor::CopyingCursor);
        return;
    }
    // A default-constructed cursor stands for "not built yet", so the image is drawn once, on the
    // first move that gets this far.
    if (blockMoveCursor == juce::MouseCursor())
        blockMoveCursor = makeBlockMoveCursor();
    const auto hit = findMarkerHit (e.getPosition());
    switch (hit.zone)
    {
        case MarkerHitZone::boundary:
            // The cursor must promise the same thing startDrag will do. A block move needs a
            // contiguous lane and Ctrl+Alt, and on a marker's body the marker must also be
            // selected already.
            setMouseCursor (contiguous && ctrlAlt (m) ? blockMoveCursor : juce::MouseCursor::LeftRightResizeCursor);
            break;
        case MarkerHitZone::startEdge:
            setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor);
            break;
        case MarkerHitZone::endEdge:
            setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor);
            break;
        case MarkerHitZone::body:
            setMouseCursor (contiguous && ctrlAlt (m) && hit.marker->isSelected() ? blockMoveCursor
                                                                                   : juce::MouseCursor::NormalCursor);
            break;
        case MarkerHitZone::none:
            setMouseCursor (juce::MouseCursor::NormalCursor);
            break;
    }
}

void MarkerTrack::mouseDown (const juce::MouseEvent& e)
{
    // A drag whose release never came is put back before anything else happens.
    cancelDrag();
    // cancelDrag returns early when nothing was grabbed, so the hit is emptied here in any case. A
    // press that grabs nothing then leaves a null marker, which is what makes mouseDrag do
    // nothing.
    draggedMarker = {};
    if (! isEnabled() || isIgnoredCombination (e.mods))
    {
        // A right press without Alt counts as ignored for dragging, yet it opens the context menu
        // from here.
        if (isEnabled() && e.mods.isRightButtonDown() && ! e.mods.isAltDown())
        {
            // The menu's handlers read this position later, for example to find the section under
            // the press, so it must be stored before the menu opens.
            mouseDownPos = e.getPosition();
            const auto hit = findMarkerHit (e.getPosition());
            // A right press on a marker that is already selected keeps the whole selection, so the
            // menu can act on all of it. A press on a boundary also leaves the selection alone.
            if (hit.marker != nullptr && hit.zone != MarkerHitZone::boundary && ! hit.marker->isSelected())
                selectOnlyMarker (hit.marker);
            else if (hit.marker == nullptr && ! contiguous)
                deselectAllMarkers();
            WorkAreaLink::deselectOtherTracks (this);
            repaint();
            showContextMenu();
        }
        return;
    }
    mouseDownPos = e.getPosition();
    const auto& m = e.mods;

    if (m.isLeftButtonDown() && m.isAltDown() && ! m.isShiftDown() && ! m.isCtrlDown())
    {
        // The new marker goes to the pointer's time, snapped if the lane has beats. The handler
        // returns straight after adding, so this press neither changes the selection here nor arms
        // a drag.
        double t = xToTime (e.x);
        if (beats != nullptr)
        {
            const int songSnap = (int) beats->getSnapping();
            // A song snapping of 1 or songSetting gives way to the lane's own defaultSnap, which
            // the notes lane sets to 4. Other values are used as they are.
            const int v = (songSnap == 1 || songSnap == (int) SnappingValue::songSetting) ? defaultSnap : songSnap;
            t = beats->snapTime (t, (SnappingValue) v, snapTolerance);
        }
        addMarker ((float) t, -1, -1, nullptr);
        return;
    }
    // A right press with Alt gets past the ignored test and ends here.
    if (! m.isLeftButtonDown())
        return;

    const auto hit = findMarkerHit (e.getPosition());
    // A boundary belongs to two markers, so its selection is settled further down, where the drag
    // is armed.
    if (hit.zone != MarkerHitZone::boundary)
    {
        // Ctrl+Alt and Shift+Alt match none of the branches below, so the selection stays as it
        // was. A Ctrl+Alt drag depends on this, because it moves the markers selected before the
        // press.
        const bool shift = m.isShiftDown(), ctrl = m.isCtrlDown(), alt = m.isAltDown();
        if (hit.marker == nullptr)
            deselectAllMarkers();
        else if (shift && ! ctrl && ! alt)
        {
            if (hit.marker->isSelected())
                deselectMarker (hit.marker);
            else if (currentMarker != nullptr)
            {
                // Selects everything between the current marker and the clicked one, both included
                // and in either direction: with the current marker at index 5 and a click on index
                // 2, markers 2 to 5 are selected.
                const int a = objects.indexOf (currentMarker), b = objects.indexOf (hit.marker);
                auto* keep = currentMarker;
                for (int i = juce::jmin (a, b); i <= juce::jmax (a, b); ++i)
                    getMarker (i)->setSelected (true);
                // The anchor remains the current marker, so another Shift click ranges from the
                // same place.
                setCurrentMarker (keep);
            }
            else
                selectMarker (hit.marker);
        }
        else if (ctrl && ! shift && ! alt)
            toggleMarkerSelection (hit.marker);
        else if (! shift && ! ctrl && ! alt)
            selectOnlyMarker (hit.marker);
    }
    WorkAreaLink::deselectOtherTracks (this);

    if (hit.marker != nullptr && hit.marker->draggable)
    {
        if (hit.zone == MarkerHitZone::boundary)
        {
            // A boundary drag selects the markers it is going to move. Ctrl+Alt in a contiguous
            // lane takes everything from the right-hand neighbour to the end of the lane;
            // otherwise it is the two markers that share the boundary.
            deselectAllMarkers();
            if (contiguous && ctrlAlt (m))
            {
                for (int i = objects.indexOf (hit.neighbour); i >= 0 && i < objects.size(); ++i)
                    selectMarker (getMarker (i));
            }
            else
            {
                selectMarker (hit.marker);
                selectMarker (hit.neighbour);
            }
        }
        // A click that has just deselected the last selected marker arms no drag.
        if (! getSelectedMarkers().empty())
        {
            draggedMarker = hit;
            lastDropTarget = nullptr;
            // Body drags are measured from these press-time values and not from the marker's
            // latest position, so rounding and snapping do not add up from one mouse event to the
            // next.
            dragStartTimes = hit.marker->getTimeRange();
            markerDragStarted (hit.marker);
            // Dragging a tile by its body changes its place in the order rather than setting a
            // time, so the bar lane shows no reference line for it.
            const bool bodyInTiles = contiguous && hit.zone == MarkerHitZone::body;
            if (barTrack != nullptr && ! bodyInTiles)
            {
                barTrack->setDragReferenceTime (hit.zone == MarkerHitZone::boundary ? hit.neighbour->getStartTime()
                                                                                    : hit.marker->getStartTime());
                barTrack->setDragReferenceVisible (true);
            }
        }
    }
    repaint();
}

// Runs once per drag, when mouseDrag sees the threshold passed. It records all that is needed to
// put the lane back, so it has to finish before dragMarker writes anything.
void MarkerTrack::startDrag (const juce::MouseEvent& e)
{
    dragStarted = true;
    // Paired with resumeSongSheet, which both mouseUp and cancelDrag call.
    suspendSongSheet();
    const bool bodyInTiles = contiguous && draggedMarker.zone == MarkerHitZone::body;
    if (barTrack != nullptr && ! bodyInTiles)
        barTrack->setDragReferenceVisible (true);

    auto& selected = getSelectedMarkers();
    blockMove = false;
    if (contiguous && ctrlAlt (e.mods)
        && (draggedMarker.zone == MarkerHitZone::boundary
            || (draggedMarker.zone == MarkerHitZone::body && draggedMarker.marker->isSelected())))
    {
        // A block must be an unbroken run of draggable markers in list order, in a lane of more
        // than two. Indices 2, 3, 4 pass; 2, 4 fail because 4 is not 2 + 1. Without a block, a
        // Ctrl+Alt drag in a contiguous lane changes no times unless it holds an outer edge.
        bool consecutive = objects.size() > 2 && ! selected.empty();
        for (size_t i = 0; consecutive && i < selected.size(); ++i)
            consecutive = selected[i]->draggable
                          && (i == 0 || objects.indexOf (selected[i]) == objects.indexOf (selected[i - 1]) + 1);
        blockMove = consecutive;
        if (blockMove)
            for (auto* m : selected)
                m->displayState = GenericMarker::displayDragCopy;
    }

    // These are detached copies, so the writes made during the drag do not reach them.
    dragSnapshot.clear();
    for (auto* m : selected)
        dragSnapshot.push_back (m->getState().createCopy());
    // Covers every marker and not just the selected ones, because re-tiling and boundary moves
    // also write to the neighbours. The entries stand in list order, and restoreDragOriginals uses
    // an entry's position as the place to return its marker to. The tree is a reference to the
    // live marker, while the two times are stored values.
    dragOriginals.clear();
    for (const auto& tree : MarkerListEdits::markers (parent))
        dragOriginals.push_back ({ tree, tree[IDs::startTime], tree[IDs::endTime] });
    dragIndex = objects.indexOf (draggedMarker.marker);
    // The kind of drag is fixed by the modifiers held at its start, so letting go of Ctrl or Alt
    // midway does not change it. Only Shift is read live, to switch snapping off.
    dragStartMods = e.mods;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void MarkerTrack::mouseDrag (const juce::MouseEvent& e)
{
    // The null test covers presses that armed nothing, and it must come before startDrag, which
    // uses the marker without checking it.
    if (draggedMarker.marker == nullptr || ! isEnabled() || isIgnoredCombination (e.mods))
        return;
    if (! dragStarted)
    {
        if (e.getPosition().getDistanceFrom (mouseDownPos) <= kDragThresholdPixels)
            return;
        startDrag (e);
    }
    dragMarker (e.getPosition(), e.mods, nullptr);
}

void MarkerTrack::mouseUp (const juce::MouseEvent& e)
{
    // Comes before the early return, so the song sheet's update is ended whatever modifiers the
    // release carries.
    resumeSongSheet();
    if (isIgnoredCombination (e.mods))
        return;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (barTrack != nullptr)
        barTrack->setDragReferenceVisible (false);
    // A press that never passed the threshold skips the commit and leaves no undo step.
    if (draggedMarker.marker != nullptr && dragStarted)
        commitMarkerMove (e);
    // Cleared only after the commit, which still needs the originals to put the lane back before
    // it writes the result.
    dragSnapshot.clear();
    dragOriginals.clear();
    draggedMarker = {};
    dragStarted = false;
    blockMove = false;
}

void MarkerTrack::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled() || isIgnoredCombination (e.mods))
        return;
    mouseDownPos = e.getPosition();
    const auto hit = findMarkerHit (e.getPosition());
    if (hit.zone == MarkerHitZone::boundary)
        return;
    if (hit.marker != nullptr)
    {
        // The presses of the double click may have toggled the marker off, for example with Ctrl
        // held, so it is selected again to give the dialog something to edit.
        if (getSelectedMarkers().empty())
            selectMarker (hit.marker);
        editMarkerInDialog (getSelectedMarkers(), 0);
        return;
    }
    // In a contiguous lane a double click beside the markers adds nothing.
    if (contiguous)
        return;
    addMarkerOnDoubleClick (xToTime (e.x));
}

// Snaps to the bar when the song's snapping is automatic or songSetting. With any other setting
// the new marker starts exactly at the time passed in. Contrast the Alt click in mouseDown, which
// falls back to the lane's defaultSnap.
void MarkerTrack::addMarkerOnDoubleClick (double t)
{
    if (beats != nullptr)
    {
        const int songSnap = (int) beats->getSnapping();
        if (songSnap == (int) SnappingValue::autoSnap || songSnap == (int) SnappingValue::songSetting)
            t = beats->snapTime (t, SnappingValue::bar, snapTolerance);
    }
    addMarker ((float) t, -1, -1, nullptr);
}

void MarkerTrack::enablementChanged()
{
    if (! isEnabled())
        cancelDrag();
}

//==============================================================================
void MarkerTrack::dragMarker (juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* um)
{
    if (! contiguous)
    {
        dragMarkerFree (position, mods, um);
        return;
    }
    auto* marker = draggedMarker.marker;
    if (marker == nullptr)
        return;
    const double t = xToTime (position.x);
    // Tiles dragged by the body follow the pointer freely, since only their order will change.
    // Edges and boundaries snap unless Shift is held.
    const bool snap = draggedMarker.zone != MarkerHitZone::body && ! mods.isShiftDown();
    const float f = snapWhenWanted (t, snap);
    // Both ends are read before anything is written, so the edge that is not being dragged keeps
    // its time.
    const float s = marker->getStartTime(), e = marker->getTimeRange().getEnd();
    const auto songStart = (float) totalRange.getStart(), songEnd = (float) totalRange.getEnd();

    if (blockMove && ctrlAlt (dragStartMods))
        dragBlock (f);
    else if (draggedMarker.zone == MarkerHitZone::startEdge)
    {
        // The outer jmax keeps the limits in order for jlimit even if the song range is inverted.
        // A start dragged to within snapTolerance of the end is pushed back to that distance: with
        // a tolerance of 0.1 and an end at 10, a pointer at 9.95 gives 9.9.
        float start = juce::jlimit (songStart, juce::jmax (songStart, songEnd), juce::jmin (e, f));
        if (e - start < snapTolerance)
            start = e - (float) snapTolerance;
        marker->setTimeRange (start, juce::jmax (e, start), um);
    }
    else if (draggedMarker.zone == MarkerHitZone::endEdge)
    {
        // The mirror case. With a start at 4 and a tolerance of 0.1, a pointer at 3 is first held
        // at 4 and the end then becomes 4.1, so the marker can't be turned inside out.
        const float end = juce::jlimit (songStart, juce::jmax (songStart, songEnd), juce::jmax (s, f));
        float start = juce::jmin (s, end);
        float finalEnd = end - start < snapTolerance ? start + (float) snapTolerance : end;
        marker->setTimeRange (start, finalEnd, um);
    }
    else if (draggedMarker.zone == MarkerHitZone::boundary && ! ctrlAlt (dragStartMods))
        moveBoundary (marker, draggedMarker.neighbour, f, um);
    else if (draggedMarker.zone == MarkerHitZone::body && ! ctrlAlt (dragStartMods) && ! dragStartMods.isShiftDown()
             && ! dragStartMods.isCtrlDown() && ! dragStartMods.isAltDown())
        dragContiguousBody ((float) t);

    if (barTrack != nullptr && draggedMarker.zone != MarkerHitZone::body)
        barTrack->setDragReferenceTime (f);
    requestMarkerLayout (true, false);
    repaint();
}

void MarkerTrack::dragContiguousBody (float f)
{
    // On the first move the real marker stays in the lane as the source, and a clone owned by
    // dragCopy follows the mouse in its place. draggedMarker then points at the clone until
    // finishDragDisplay switches it back.
    if (dragSource == nullptr)
    {
        dragSource = draggedMarker.marker;
        dragSource->displayState = GenericMarker::displayDragSource;
        dragCopy.reset (cloneMarker (dragSource));
        if (dragCopy == nullptr)
        {
            // If no clone could be made, the source is forgotten again so that the next mouse move
            // makes a fresh attempt.
            dragSource = nullptr;
            return;
        }
        dragCopy->setSelected (true);
        dragCopy->displayState = GenericMarker::displayDragCopy;
        draggedMarker.marker = dragCopy.get();
    }
    auto* copy = dragCopy.get();
    // The copy moves by the distance from the press point. A tile from 8 to 12 pressed at 9 with
    // the pointer now at 14 shifts by 5 and shows at 13 to 17.
    const float shift = f - (float) xToTime (mouseDownPos.x);
    const float start = dragStartTimes.getStart() + shift;
    copy->setTimeRange (start, juce::jmax (start, dragStartTimes.getEnd() + shift), nullptr);
    markerTimesChanged (copy->getState(), dragStartTimes.getStart(), start, nullptr);

    // The drop target is the marker under the copy's start. The source itself does not count,
    // since dropping it on itself changes nothing.
    auto* target = getMarkerAtTime (start);
    if (target == dragSource)
        target = nullptr;
    // One stay over a target causes one move. While the copy remains over it, lastDropTarget
    // blocks further moves, which would otherwise swap the two tiles back and forth with each
    // mouse event. Leaving the target clears it, so coming back works again.
    if (target != lastDropTarget)
        lastDropTarget = nullptr;
    auto* first = getMarker (0);
    bool reordered = false;
    // A start before the first tile lies over no earlier marker to aim at, so it is handled apart
    // and puts the source at index 0.
    if (first != nullptr && start < first->getStartTime() && dragSource != first && objects.size() >= 2)
    {
        moveMarkerTo (dragSource, 0, nullptr);
        reordered = true;
    }
    else if (target != nullptr && lastDropTarget == nullptr)
    {
        lastDropTarget = target;
        moveMarkerTo (dragSource, objects.indexOf (target), nullptr);
        reordered = true;
    }
    if (reordered && ! dragOriginals.empty())
    {
        // Re-tile from where the lane started, each marker keeping its length.
        auto list = MarkerListEdits::markers (parent);
        // The lane keeps its original start whichever tile is now first. With A at 0 to 4 and B at
        // 4 to 10, moving B to the front gives B 0 to 6, and packing then lays A at 6 to 10.
        const float origin = (float) dragOriginals.front().start;
        MarkerListEdits::setTimeRange (list.front(), origin, origin + MarkerListEdits::endOf (list.front())
                                                                      - MarkerListEdits::startOf (list.front()), nullptr);
        MarkerListEdits::packMarkers (parent, nullptr);
        copy->updateBounds (getLocalBounds(), true, true);
    }
}

void MarkerTrack::dragBlock (float f)
{
    // This is a copy of the selection, so taking a marker out below does not deselect it.
    auto moved = getSelectedMarkers();
    // The lane's first marker has no boundary before it that could move, so it stays and the block
    // begins with the next one.
    if (! moved.empty() && moved.front() == getMarker (0))
        moved.erase (moved.begin());
    if (moved.empty() || dragSnapshot.empty())
        return;
    auto snapshotOf = [this] (GenericMarker* m) -> juce::Range<float>
    {
        // Looks up the times recorded when the drag started, by tree, because the marker's own
        // times already hold the previous mouse event's result.
        for (auto& o : dragOriginals)
            if (o.tree == m->getState())
                return { (float) o.start, juce::jmax ((float) o.end, (float) o.start) };
        return m->getTimeRange();
    };
    const auto firstSnap = snapshotOf (moved.front()), lastSnap = snapshotOf (moved.back());
    // The pointer gives the block's wanted start, and delta is the distance from its original
    // start. The two boundary moves below may shorten it.
    float delta = f - firstSnap.getStart();
    const int firstIndex = objects.indexOf (moved.front()), lastIndex = objects.indexOf (moved.back());

    // Restore the block first, so the boundary limits are measured from where it started.
    for (auto* m : moved)
    {
        const auto r = snapshotOf (m);
        m->setTimeRange (r.getStart(), r.getEnd(), nullptr);
    }
    if (auto* before = getMarker (firstIndex - 1))
    {
        // moveBoundary returns where the boundary really landed, and the shortfall is taken off
        // the shift. With a block start at 10 and a pointer at 6, delta is -4; if the boundary
        // stops at 7, delta becomes -4 + (7 - 6) = -3.
        const float asked = firstSnap.getStart() + delta;
        delta += (float) moveBoundary (before, moved.front(), asked, nullptr) - asked;
    }
    {
        // The end is asked for with the shift already limited by the start, so both neighbours
        // have their say before the block is written.
        const float asked = lastSnap.getEnd() + delta;
        delta += (float) moveBoundary (moved.back(), getMarker (lastIndex + 1), asked, nullptr) - asked;
    }
    for (auto* m : moved)
    {
        // All markers in the block get their original range plus the same shift, which keeps their
        // lengths and overwrites what the boundary moves did to the block's ends.
        const auto r = snapshotOf (m);
        m->setTimeRange (r.getStart() + delta, r.getEnd() + delta, nullptr);
        markerTimesChanged (m->getState(), r.getStart(), r.getStart() + delta, nullptr);
    }
    MarkerListEdits::closeGaps (parent, nullptr);
}

void MarkerTrack::dragMarkerFree (juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* um)
{
    auto* marker = draggedMarker.marker;
    if (marker == nullptr)
        return;
    const bool snap = beats != nullptr && beats->getSnapping() != SnappingValue::none && ! mods.isShiftDown();
    const double delta = xToTime (position.x) - xToTime (mouseDownPos.x);
    // The grabbed marker alone decides whether the position is acceptable; the others follow it.
    // Starts are held at 0 or later.
    const float newStart = juce::jmax (0.0f, snapWhenWanted (dragStartTimes.getStart() + delta, snap));
    if (canPlaceMarker (marker, newStart))
    {
        for (auto* m : getSelectedMarkers())
        {
            // Matched by tree, not by position: the list may have been re-sorted since the press.
            auto original = std::find_if (dragOriginals.begin(), dragOriginals.end(),
                                          [m] (const DragOriginal& o) { return o.tree == m->getState(); });
            if (original == dragOriginals.end())
                continue;
            const float oldStart = (float) original->start;
            // Each marker is snapped from its own original start, so with snapping on the
            // distances within a group may change to suit the grid.
            const float start = juce::jmax (0.0f, snapWhenWanted (oldStart + delta, snap));
            const float length = m->getTimeRange().getLength();
            m->setTimeRange (start, start + length, um);
            markerTimesChanged (m->getState(), oldStart, start, um);
        }
        marker->displayState = GenericMarker::displayDragCopy;
    }
    else
    {
        // Nothing is written for a refused position: the markers wait at the last accepted one,
        // and the next accepted move sets the display back.
        marker->displayState = GenericMarker::displayRefused;
    }
    if (barTrack != nullptr)
        barTrack->setDragReferenceTime (newStart);
    requestMarkerLayout (true, false);
    repaint();
}

//==============================================================================
void MarkerTrack::restoreDragOriginals()
{
    // Times first, then the order, all without undo.
    for (auto& o : dragOriginals)
    {
        // A marker that has left the lane since the drag began is not touched.
        if (o.tree.getParent() != parent)
            continue;
        if (o.tree[IDs::startTime] != o.start)
            o.tree.setProperty (IDs::startTime, o.start, nullptr);
        if (o.tree[IDs::endTime] != o.end)
            o.tree.setProperty (IDs::endTime, o.end, nullptr);
    }
    for (int i = 0; i < (int) dragOriginals.size(); ++i)
    {
        // Places are settled from the front, so those before i are already right. If A B C has
        // become B C A, moving A from 2 to 0 restores the order and the remaining steps find
        // nothing to do.
        const int current = MarkerListEdits::indexOfMarker (parent, dragOriginals[(size_t) i].tree);
        if (current >= 0 && current != i)
            MarkerListEdits::moveToIndex (parent, current, i, nullptr);
    }
}

void MarkerTrack::finishDragDisplay()
{
    for (auto* m : objects)
        if (m != nullptr)
            m->displayState = GenericMarker::displayNormal;
    if (dragCopy != nullptr)
    {
        // The pointer goes back to the real marker before the copy is destroyed, so draggedMarker
        // never points at a deleted object.
        draggedMarker.marker = dragSource;
        dragCopy.reset();
    }
    dragSource = nullptr;
    lastDropTarget = nullptr;
}

void MarkerTrack::commitMarkerMove (const juce::MouseEvent&)
{
    // For a tile dragged by its body the marker that counts is the source in the lane, not the
    // copy. This is read first because finishDragDisplay clears dragSource.
    auto* moved = dragSource != nullptr ? dragSource : draggedMarker.marker;
    markerMoveCommitted (moved);
    const bool boundaryDrag = draggedMarker.zone == MarkerHitZone::boundary;

    // Note where everything ended, put it back silently, then write the difference through the
    // undo manager, so the history holds one step from the old state to the new one.
    struct Final
    {
        juce::ValueTree tree;
        juce::var start, end;
    };
    // Collected in the list's current order, so an entry's index is also the place its marker has
    // to end up in.
    std::vector<Final> finals;
    for (const auto& tree : MarkerListEdits::markers (parent))
        finals.push_back ({ tree, tree[IDs::startTime], tree[IDs::endTime] });
    // The undo manager records the value it finds at each write, so the old values must be back in
    // place first. Otherwise an undo would return to the last mouse position and not to the state
    // before the drag.
    restoreDragOriginals();
    finishDragDisplay();

    if (undoManager != nullptr)
    {
        undoManager->beginNewTransaction (kMoveUndoName);
    }
    for (auto& fin : finals)
    {
        // Only real differences are written. A drag that ends where it began adds no action, which
        // the check on the refused drop below relies on.
        if (fin.tree[IDs::startTime] != fin.start)
            fin.tree.setProperty (IDs::startTime, fin.start, undoManager);
        if (fin.tree[IDs::endTime] != fin.end)
            fin.tree.setProperty (IDs::endTime, fin.end, undoManager);
    }
    // The same front-to-back walk as in restoreDragOriginals, this time with undo.
    for (int i = 0; i < (int) finals.size(); ++i)
    {
        const int current = MarkerListEdits::indexOfMarker (parent, finals[(size_t) i].tree);
        if (current >= 0 && current != i)
            MarkerListEdits::moveToIndex (parent, current, i, undoManager);
    }
    if (! contiguous)
    {
        // Sorted through the undo manager, so an undo brings the old order back too.
        if (! MarkerListEdits::isSortedByStart (parent))
        {
            struct Order
            {
                // Compares by start time alone: negative when a comes first, positive when b does,
                // zero for equal starts.
                static int compareElements (const juce::ValueTree& a, const juce::ValueTree& b)
                {
                    const double sa = a[IDs::startTime], sb = b[IDs::startTime];
                    return sa < sb ? -1 : (sb < sa ? 1 : 0);
                }
            } order;
            parent.sort (order, undoManager, false);
        }
    }

    // These drags selected markers only as a means of moving them, so the selection is dropped
    // afterwards.
    if (boundaryDrag || blockMove)
        deselectAllMarkers();
    // Must be read before beginNewTransaction, after which the count refers to a new, empty
    // transaction.
    const bool wroteSomething = undoManager != nullptr && undoManager->getNumActionsInCurrentTransaction() > 0;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    // A drop the lane refuses takes back its own step, and only when there is one.
    if (moved != nullptr && objects.contains (moved) && ! canPlaceMarker (moved, moved->getStartTime()) && wroteSomething)
        undoManager->undo();

    dragIndex = -1;
    requestMarkerLayout (true, false);
    repaint();
    commandStatusChanged();
}

// The flag allows one beginUpdate at a time and is set only if a sheet was there to suspend, so
// resumeSongSheet never ends an update this lane did not begin.
void MarkerTrack::suspendSongSheet()
{
    if (songSheetSuspended)
        return;
    if (auto* sheet = DataModelStore::TryGet<SongSheetDataModel>())
    {
        sheet->beginUpdate();
        songSheetSuspended = true;
    }
}

void MarkerTrack::resumeSongSheet()
{
    if (! songSheetSuspended)
        return;
    // Cleared even when the sheet has gone in the meantime, so the next drag can suspend again.
    songSheetSuspended = false;
    if (auto* sheet = DataModelStore::TryGet<SongSheetDataModel>())
        sheet->endUpdate();
}

void MarkerTrack::cancelDrag()
{
    // Also reached from the destructor: a lane destroyed mid-drag gives its suspension back.
    resumeSongSheet();
    // Makes the call harmless when nothing is grabbed, which is the usual case for mouseDown.
    if (draggedMarker.marker == nullptr && dragCopy == nullptr)
        return;
    // Before the threshold is passed nothing has been written and no originals exist, so there is
    // nothing to restore.
    if (dragStarted)
        restoreDragOriginals();
    finishDragDisplay();
    if (barTrack != nullptr)
        barTrack->setDragReferenceVisible (false);
    dragSnapshot.clear();
    dragOriginals.clear();
    draggedMarker = {};
    dragStarted = false;
    blockMove = false;
    dragIndex = -1;
    requestMarkerLayout (true, false);
    repaint();
}
