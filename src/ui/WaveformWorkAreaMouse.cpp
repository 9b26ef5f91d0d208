// The work area's own gestures: click to move the playhead, grab a loop edge from any lane, pan.
// They run for presses on every child as well (the work area listens to its children's mouse).
#include "ui/WaveformWorkArea.h"

#include "model/BeatsDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveOverlay.h"
#include "ui/WaveformView.h"
#include "ui/tracks/BarTrack.h"

namespace
{
bool isPanModifier (const juce::ModifierKeys& mods)
{
    return mods.isShiftDown() && mods.isCtrlDown() && ! mods.isAltDown();
}

constexpr int kLoopEdgeGrabPixels = 2;
} // namespace

int WaveformWorkArea::snappingValue() const
{
    return (int) beats->getSnapping();
}

bool WaveformWorkArea::pointerOverMainViewer (const juce::MouseEvent& e) const
{
    if (mainViewer == nullptr)
        return false;
    return mainViewer->getLocalBounds().contains (e.getEventRelativeTo (mainViewer).getPosition());
}

// Finds the loop edge within kLoopEdgeGrabPixels of the pointer, measured in overlay coordinates:
// an edge drawn at x 200 answers from 198 to 202. Returns null when looping is off or the lanes
// are not built yet.
BaseMarker* WaveformWorkArea::loopHandleAt (juce::Point<int> posInWorkArea) const
{
    if (! transport->isLooping() || barTrack == nullptr)
        return nullptr;
    const auto p = overlay->getLocalPoint (this, posInWorkArea);
    // The upper half of the bar lane never grabs an edge. With a bar lane 35 px high the limit is
    // 18.5, cut to 18, so y 19 is the first row that can.
    if (p.y >= overlay->getHeight() || p.y <= (int) ((float) barTrack->getHeight() * 0.5f + 1.0f))
        return nullptr;

    auto& loop = barTrack->getLoopPoints();
    const auto inner = transport->getLoopInnerRegion();
    const auto outer = transport->getLoopRegion();
    const std::pair<double, BaseMarker*> edges[] = {
        { inner.getStart(), &loop.getInnerStartHandle() },
        { inner.getEnd(), &loop.getInnerEndHandle() },
        { outer.getStart(), &loop.getOuterStartHandle() },
        { outer.getEnd(), &loop.getOuterEndHandle() },
    };
    // The first match wins, so where inner and outer edges coincide the inner handle is returned.
    for (const auto& [time, handle] : edges)
        if (std::abs (overlay->timeToX (time) - p.x) <= kLoopEdgeGrabPixels)
            return handle;
    return nullptr;
}

// The handle found while hovering is stored in loopHandleUnderMouse; mouseDown, mouseDrag and
// mouseUp act on it without searching again.
void WaveformWorkArea::mouseMove (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);
    if (isPanModifier (e.mods) || e.mods.isMiddleButtonDown())
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }
    // Only x is compared, so the lanes above the viewer take part in the edge search while the
    // header column, at negative x, does not.
    if (mainViewer != nullptr && mainViewer->isVisible() && e.getEventRelativeTo (mainViewer).x >= 0)
    {
        loopHandleUnderMouse = loopHandleAt (e.getPosition());
        setMouseCursor (loopHandleUnderMouse != nullptr ? juce::MouseCursor::LeftRightResizeCursor
                                                        : juce::MouseCursor::NormalCursor);
        return;
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void WaveformWorkArea::mouseDown (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);
    mouseDownInViewer = pointerOverMainViewer (e);

    // Asks the unconverted event, because the converted e names the work area itself as its
    // eventComponent.
    if (auto* lane = dynamic_cast<TrackBaseComponent*> (event.eventComponent); lane != nullptr && lane != activeTrack)
    {
        activeTrack = lane;
        if (auto* commands = getProgramCommandManager())
            commands->setFirstCommandTarget (lane);
        deselectOtherTracks (lane);
    }

    // Counts presses until mouseUp takes them back with the same button test.
    if (e.mods.isLeftButtonDown() || e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown())
        ++viewArea->mouseDownCount;

    const bool withinViewerColumn = mainViewer != nullptr && e.x >= mainViewer->getX() && e.x < mainViewer->getRight();
    // Has to come before the Ctrl check below, since the pan modifier includes Ctrl and would be
    // turned away there. The column test ignores y, so a pan can also start on a lane.
    if (withinViewerColumn && ! panning && e.mods.isLeftButtonDown() && (isPanModifier (e.mods) || e.mods.isMiddleButtonDown()))
    {
        panning = true;
        panStartRange = viewArea->visibleRange.get();
        return;
    }

    if (! mouseDownInViewer || e.mods.isCtrlDown())
        return;

    if (loopHandleUnderMouse != nullptr)
    {
        if (! waveformView->isSelecting())
        {
            barTrack->getLoopPoints().beginLoopDrag (*loopHandleUnderMouse, e);
            return;
        }
        // A selection in progress takes precedence; dropping the handle keeps the following drags
        // from moving the loop.
        loopHandleUnderMouse = nullptr;
    }

    const int snapping = snappingValue();
    bool snap = snapping != 0;
    // Snapping value 0 never snaps, 1 snaps only inside the selection zone, and other values snap
    // everywhere in the viewer. While the transport plays, the playhead is placed unsnapped in
    // each case.
    if (! waveformView->isInSelectionZone (event.getEventRelativeTo (waveformView.get())))
        snap = snap && snapping != 1;
    overlay->setPlayheadFromMouse (e, snap && transport->getPlayState() != TransportModel::Playing);
}

void WaveformWorkArea::mouseDrag (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);
    if (panning)
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        const auto visible = viewArea->visibleRange.get();
        const double w = getWidth();
        auto timeAt = [&] (double x) { return w > 0.0 ? x * visible.getLength() / w + visible.getStart() : 0.0; };
        const double t1 = timeAt (e.x), t0 = timeAt (e.getMouseDownX());
        // Measured from the press and from the range saved there, so steps don't accumulate. The
        // visible start cancels out in t1 - t0: at 1000 px width with 20 s visible, dragging 100
        // px right gives 2 s, and a pan begun at 30 s asks for 28 s.
        viewArea->setVisibleStart (panStartRange.getStart() - (t1 - t0));
        return;
    }

    // Outside the viewer the drag is ignored, so loop edge and playhead stay where the last step
    // inside left them.
    if (e.mods.isCtrlDown() || ! pointerOverMainViewer (e))
        return;

    if (loopHandleUnderMouse != nullptr)
    {
        barTrack->getLoopPoints().dragLoop (*loopHandleUnderMouse, e, ! e.mods.isShiftDown());
        return;
    }

    if (mouseDownInViewer && ! waveformView->isSelecting())
    {
        // Holding Shift turns snapping off for this step; it is read anew on each drag event.
        bool snap = ! e.mods.isShiftDown();
        if (! waveformView->isInSelectionZone (event.getEventRelativeTo (waveformView.get())))
            snap = snap && snappingValue() != 1;
        overlay->setPlayheadFromMouse (e, snap && transport->getPlayState() != TransportModel::Playing);
    }
}

void WaveformWorkArea::mouseUp (const juce::MouseEvent& event)
{
    const auto e = event.getEventRelativeTo (this);
    mouseDownInViewer = false;
    // JUCE still reports the released button as down in mouseUp, so this matches the test in
    // mouseDown. The check against zero keeps the count from going negative.
    if ((e.mods.isLeftButtonDown() || e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown()) && viewArea->mouseDownCount > 0)
        --viewArea->mouseDownCount;

    // Ending a pan excludes ending a loop drag, as a pan returns from mouseDown before any loop
    // drag begins.
    if (panning)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        panning = false;
    }
    else if (! e.mods.isCtrlDown() && pointerOverMainViewer (e) && loopHandleUnderMouse != nullptr && e.mods.isLeftButtonDown())
    {
        // The last step; the loop drag then ends its undo step.
        barTrack->getLoopPoints().endLoopDrag (*loopHandleUnderMouse, e);
    }

    if (transport->isScrubbing())
    {
        // While scrubbing, only the left button's release sets the final playhead position,
        // unsnapped; another button's release leaves the handle in place too.
        if (! e.mods.isLeftButtonDown())
            return;
        overlay->setPlayheadFromMouse (e, false);
    }

    // Cleared last because endLoopDrag above still needs the handle; the next hover over an edge
    // sets it again.
    if (e.mods.isLeftButtonDown())
        loopHandleUnderMouse = nullptr;
}
