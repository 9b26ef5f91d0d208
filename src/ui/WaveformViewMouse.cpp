/*
 * Turns pointer, wheel, pinch and key input on the waveform into changes of the transport and
 * view-area models. A press in the selection zone or with shift opens a selection, drag steps
 * rewrite it in the transport, and the release either makes it the loop or drops it. The selecting
 * flag ties these steps together, and escape clears it to cancel. Both wheel entry points meet in
 * handleWheel, which scrolls or zooms by mode.
 */
#include "ui/WaveformView.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "ui/ProgramAccess.h"

#include <cmath>

// Mouse, wheel, pinch and key handling of the waveform view.

namespace
{
constexpr int kMinLoopWidthPixels = 30;
constexpr double kMinLoopSeconds = 0.01;
} // namespace

void WaveformView::mouseMove (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    lastMousePosition = e.getPosition();
    // Tested before the range cursor because shift alone also satisfies the next branch.
    if ((e.mods.isShiftDown() && e.mods.isCtrlDown() && ! e.mods.isAltDown()) || e.mods.isMiddleButtonDown())
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (isInSelectionZone (e) || e.mods.isShiftDown())
        setMouseCursor (rangeCursor);
    else
        setMouseCursor (getParentComponent() != nullptr ? getParentComponent()->getMouseCursor()
                                                        : juce::MouseCursor::NormalCursor);
}

void WaveformView::collapseSelection()
{
    const auto selected = transport->getSelectedRange();
    transport->setSelectedRange ({ selected.getStart(), selected.getStart() }, nullptr);
}

void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    // A press outside the zone also clears a leftover selection, since this runs before the zone
    // test.
    if (! transport->getSelectedRange().isEmpty())
        collapseSelection();
    if (! isInSelectionZone (e) && ! (e.mods.isShiftDown() && ! e.mods.isCtrlDown()))
        return;

    selecting = true;
    mouseDownPosition = e.getPosition();
    double t = timeForX (e.x);
    if (! e.mods.isShiftDown())
        t = beats->snapTime (t, SnappingValue::songSetting, 0.0);
    // Both edges start at the pressed time, so the range is empty until the pointer moves.
    selectionStart = selectionEnd = (float) t;
    transport->setSelectedRange ({ selectionStart, selectionEnd }, nullptr);
    repaint();
}

void WaveformView::updateSelection (const juce::MouseEvent& e)
{
    double t = timeForX (e.x);
    if (! e.mods.isShiftDown())
        t = beats->snapTime (t, SnappingValue::songSetting, 0.0);
    // The side of the press point decides which edge follows the pointer. The jmax and jmin keep
    // start at or before end when snapping differs between events: a press at 9.6 snapped to 10.0,
    // then a shift-drag right to 9.7, gives 9.7 to 9.7.
    if (e.x < mouseDownPosition.x)
    {
        selectionStart = (float) t;
        selectionEnd = juce::jmax (selectionEnd, (float) t);
    }
    else
    {
        selectionEnd = (float) t;
        selectionStart = juce::jmin (selectionStart, (float) t);
    }
    transport->setSelectedRange ({ selectionStart, selectionEnd }, nullptr);
    repaint();
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    // After escape has cleared the flag, the rest of the same drag is ignored.
    if (e.mods.isRightButtonDown() || ! selecting)
        return;
    updateSelection (e);
}

void WaveformView::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    if (selecting)
    {
        selecting = false;
        updateSelection (e);

        const auto range = transport->getSelectedRange();
        const double pixelsPerSecond = viewArea->getVisibleLength() > 0.0 ? getWidth() / viewArea->getVisibleLength() : 0.0;
        // Width is the difference of the truncated edge positions. With 800 pixels showing 10
        // seconds (80 per second), 1.0 to 1.375 s spans pixels 80 to 110 and just qualifies, while
        // 1.0 to 1.25 s spans 20 and does not. The seconds limit matters at deep zoom, where 30
        // pixels can be shorter than 0.01 s.
        const int widthOnScreen = (int) (range.getEnd() * pixelsPerSecond) - (int) (range.getStart() * pixelsPerSecond);
        if (widthOnScreen >= kMinLoopWidthPixels && range.getLength() > kMinLoopSeconds)
        {
            transport->setLoopRegion (range, nullptr);
            transport->setLoopInnerRegion (range, nullptr);
            transport->setLooping (true, nullptr);
            transport->setPlayheadTime (range.getStart(), nullptr, false);
            transport->getLastPlayheadStartTimeValue() = (double) range.getStart();
            if (auto* commands = getProgramCommandManager())
                commands->commandStatusChanged();
        }
    }
    // The loop has its own copy of the range by now, so the selection can be emptied whether or
    // not it became a loop.
    collapseSelection();
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

bool WaveformView::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && selecting)
    {
        selecting = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        collapseSelection();
        return true;
    }
    return false;
}

void WaveformView::forwardMouseWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isEnabled())
        handleWheel (e, wheel);
}

void WaveformView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isEnabled())
        handleWheel (e, wheel);
}

void WaveformView::handleWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    bool reverse = false;
    if (auto* settings = AppSettings::getInstance())
        reverse = settings->getBool (IDs::AppSettings, IDs::ReverseMouseWheel);
    const float sign = reverse ? -1.0f : 1.0f;
    const float dx = wheel.deltaX, dy = wheel.deltaY;
    const float dxSigned = sign * dx, dySigned = sign * dy;

    int mode = viewArea->mouseWheelAction.get();
    // Shift swaps the two modes for this event only; the stored setting stays as it is.
    if (e.mods.isShiftDown())
        mode = mode == 0 ? 1 : 0;
    lastMousePosition = e.getPosition();

    const double length = songLength();
    if (length <= 0.0)
        return;

    const auto visible = viewArea->visibleRange.get();
    const double visibleLength = visible.getLength();
    // Clamped at zero so that the limits below stay in order when the visible range is longer than
    // the song.
    const double maxStart = juce::jmax (length - visibleLength, 0.0);
    if (mode == 0)
    {
        // Scrolling by the unadjusted deltas: the reverse setting only concerns mode 1.
        const double start = juce::jlimit (0.0, maxStart, visible.getStart() - dx * visibleLength * 0.2);
        viewArea->setVisibleRange ({ start, start + visibleLength }, nullptr);
        // A positive delta shrinks the visible fraction, which zooms in: zoom 0.4 with dy 0.5
        // becomes 0.3.
        if (dy != 0.0f)
            setZoom (zoom - zoom * 0.5 * dy);
    }
    else if (mode == 1)
    {
        const bool continuousWhilePlaying = viewArea->autoScrollType.get() == ViewAreaDataModel::continuousScroll
                                            && transport->getPlayState() == TransportModel::Playing;
        if (! continuousWhilePlaying)
        {
            // The axis with the larger movement wins, the vertical one on a tie. With 20 s
            // visible, a delta of 0.8 moves the start 2 s earlier.
            const float d = std::abs (dxSigned) > std::abs (dySigned) ? dxSigned : dySigned;
            viewArea->setVisibleStart (juce::jlimit (0.0, maxStart, visible.getStart() - d / 8.0 * visibleLength));
        }
    }
    repaint();
}

void WaveformView::mouseMagnify (const juce::MouseEvent&, float scaleFactor)
{
    // Spreading the fingers gives a factor above 1 and so a smaller visible fraction: 0.5 at
    // factor 2 becomes 0.25. The test also keeps zero out of the division.
    if (scaleFactor > 0.0f)
        setZoom (zoom / scaleFactor);
}
