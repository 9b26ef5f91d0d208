/*
 * Draws a movable frame over a song overview and turns drags on its body and edges into changes of
 * the view area's visible range. The three handles forward their mouse events to RegionMarker,
 * which tells them apart by address. A press records the pointer and the range, and each drag
 * event computes a fresh range from that record, so rounding does not build up. The lens is not
 * moved by the drag code itself but follows the model's visibleRangeChanged. Automatic scrolling
 * is suspended by the first drag event and restored later, tracked by restorePending.
 */
#include "ui/tracks/RegionMarker.h"

namespace
{
constexpr float kHoverBrightness = 0.4f;
constexpr int kEdgeHandleWidth = 8;
} // namespace

//==============================================================================
RegionPointMarker::RegionPointMarker (bool left, juce::Colour c, Callback onDown, Callback onDrag, Callback onUp)
    : BaseMarker (std::move (onDown), std::move (onDrag), std::move (onUp)), isLeft (left), colour (c)
{
    // The width is kept, since layoutLens reads it back for its offsets. The height is only a
    // start value that layoutLens replaces.
    setSize (kEdgeHandleWidth, 100);
    setRepaintsOnMouseActivity (true);
}

void RegionPointMarker::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void RegionPointMarker::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

juce::Path RegionPointMarker::createShape (juce::Rectangle<float> b)
{
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // For a handle 8 wide and 60 high at the origin, r is 5 and a is 10. The bar covers x 5 to 7,
    // and the wing leaves it at y 10, reaches x 0 at y 18, stays there until y 42 and rejoins the
    // bar at y 50.
    const float r = x + w - 3.0f, a = h / 6.0f;
    juce::Path p;
    p.startNewSubPath (r, y);
    p.lineTo (r, y + a);
    p.lineTo (x, y + a + w);
    p.lineTo (x, y + h - a - w);
    p.lineTo (r, y + h - a);
    p.lineTo (r, y + h - 1.0f);
    p.lineTo (x + w - 1.0f, y + h - 1.0f);
    p.lineTo (x + w - 1.0f, y);
    p.closeSubPath();
    if (! isLeft)
    {
        // Mirrored about the vertical line through the middle of the bar and the wing.
        const float axis = (x + r) / 2.0f + 1.0f;
        // With x 0 and r 5 the axis is 3.5, so each x becomes 7 - x: the bar moves to 0 to 2, next
        // to the body, and the wing points right to 7.
        p.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f, axis, 0.0f));
    }
    return p;
}

void RegionPointMarker::paint (juce::Graphics& g)
{
    const auto fill = hovered ? colour.brighter (kHoverBrightness) : colour;
    g.setColour (fill);
    g.fillPath (shape);
    // While hovered the outline takes the fill colour, so the black edge disappears.
    g.setColour (hovered ? fill : juce::Colours::black);
    g.strokePath (shape, juce::PathStrokeType (0.25f));
}

//==============================================================================
RegionCenterMarker::RegionCenterMarker (juce::Colour c, Callback onDown, Callback onDrag, Callback onUp)
    : BaseMarker (std::move (onDown), std::move (onDrag), std::move (onUp)), colour (c)
{
    setSize (100, 100);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void RegionCenterMarker::mouseMove (const juce::MouseEvent& e)
{
    // Repaints only when the pointer crosses between the clickable and the other half, not on
    // every move.
    const bool now = hitTest (e.x, e.y);
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void RegionCenterMarker::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

bool RegionCenterMarker::hitTest (int, int y)
{
    return y < getHeight() / 2;
}

juce::Path RegionCenterMarker::createShape (juce::Rectangle<float> b)
{
    juce::Path p;
    // The half-pixel inset takes one pixel off each dimension, and the clamp keeps a body narrower
    // than that from getting a negative size.
    p.addRectangle (b.getX() + 0.5f, b.getY() + 0.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f),
                    juce::jmax (b.getHeight() - 1.0f, 0.0f));
    return p;
}

void RegionCenterMarker::paint (juce::Graphics& g)
{
    const float thickness = hovered ? 2.0f : 1.0f;
    g.setColour (hovered ? colour.brighter (kHoverBrightness) : colour);
    const auto w = (float) getWidth();
    g.fillRect (0.0f, 0.0f, w, thickness);
    // The lower line ends one pixel above the bottom at either thickness, so hovering makes it
    // grow upwards.
    g.fillRect (0.0f, (float) getHeight() - 1.0f - thickness, w, thickness);
}

//==============================================================================
OverviewLens::OverviewLens (juce::Colour colour, RegionMarkerBase& owner)
    : leftHandle (true, colour, [&owner] (BaseMarker& m, const juce::MouseEvent& e) { owner.handleMouseDown (m, e); },
                  [&owner] (BaseMarker& m, const juce::MouseEvent& e) { owner.handleDrag (m, e); },
                  [&owner] (BaseMarker& m, const juce::MouseEvent& e) { owner.handleMouseUp (m, e); }),
      rightHandle (false, colour, [&owner] (BaseMarker& m, const juce::MouseEvent& e) { owner.handleMouseDown (m, e); },
                   [&owner] (BaseMarker& m, const juce::MouseEvent& e) { owner.handleDrag (m, e); },
                   [&owner] (BaseMarker& m, const juce::MouseEvent& e) { owner.handleMouseUp (m, e); }),
      body (colour, [&owner] (BaseMarker& m, const juce::MouseEvent& e) { owner.handleMouseDown (m, e); },
            [&owner] (BaseMarker& m, const juce::MouseEvent& e) { owner.handleDrag (m, e); },
            [&owner] (BaseMarker& m, const juce::MouseEvent& e) { owner.handleMouseUp (m, e); })
{
    // Clicks that miss the handles fall through the lens. The body is added last and therefore
    // lies in front where layoutLens makes it overlap the edge handles.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (leftHandle);
    addAndMakeVisible (rightHandle);
    addAndMakeVisible (body);
}

//==============================================================================
RegionMarker::RegionMarker (ViewAreaDataModel* viewAreaModel, BeatsDataModel* beatsModel, TransportModel* transportModel,
                            juce::Colour c, juce::UndoManager* um)
    : viewArea (viewAreaModel), beats (beatsModel), transport (transportModel), lens (c, *this), colour (c),
      undoManager (um)
{
    juce::ignoreUnused (beats);
    setInterceptsMouseClicks (false, true);
    if (viewArea != nullptr)
        viewArea->addListener (this);
    if (transport != nullptr)
        transport->addListener (this);
    addAndMakeVisible (lens);
    // The strip usually has no width yet, so this is a provisional layout that resized repeats
    // with the real usable width.
    if (viewArea != nullptr)
        layoutLens (viewArea->visibleRange.get());
}

RegionMarker::~RegionMarker()
{
    if (viewArea != nullptr)
        viewArea->removeListener (this);
    if (transport != nullptr)
        transport->removeListener (this);
}

double RegionMarker::totalLength() const
{
    return viewArea != nullptr ? viewArea->totalRange.get().getLength() : 0.0;
}

// Scales the song length to the width between the margins. In a strip 216 wide, usableWidth is
// 200, so second 25 of a 100 second song lies at 200 x 25 / 100 + 8 = 58.
double RegionMarker::timeToLensX (double t) const
{
    const double length = totalLength();
    return length > 0.0 ? usableWidth * t / length + kMargin : (double) kMargin;
}

// Inverse of timeToLensX: with the same strip, x 58 gives (58 - 8) x 100 / 200 = 25 seconds. The
// result is not clamped, so an x inside a margin gives a time outside the song.
double RegionMarker::xToLensTime (double x) const
{
    // No usable width (a strip narrower than its margins) maps everything to the song start.
    return usableWidth > 0 ? (x - kMargin) * totalLength() / usableWidth : 0.0;
}

// Lays the handles out from x 0 inside the lens and then shifts the whole lens into place. For 25
// to 50 seconds of 100 in a strip 216 wide, xs is 58 and w is 50: the left handle takes 0 to 8,
// the body 6 to 57 and the right handle starts at 56. The shift of 58 - 8 + 1 = 51 puts the left
// bar at 56 to 58 and the right bar at 107 to 109.
void RegionMarker::layoutLens (juce::Range<double> visible)
{
    const bool hasLength = totalLength() > 0.0;
    const double xs = hasLength ? timeToLensX (visible.getStart()) : 0.0;
    const double xe = hasLength ? timeToLensX (visible.getEnd()) : 0.0;
    const int c = getHeight() - 1;
    const int w = juce::roundToInt (xe - xs);

    auto& left = lens.leftHandle;
    if (left.getWidth() == 0)
        left.setSize (kEdgeHandleWidth, c);
    left.setBounds (0, 0, left.getWidth(), c);
    lens.body.setBounds (left.getRight() - 2, 0, w + 1, c);
    lens.rightHandle.setBounds (lens.body.getRight() - 1, 0, lens.rightHandle.getWidth(), c);
    lens.setSize (lens.rightHandle.getRight(), c);
    // A translation keeps the lens at fractional positions while the view scrolls smoothly.
    lens.setTransform (juce::AffineTransform::translation ((float) (xs - left.getWidth() + 1), 1.0f));
}

void RegionMarker::paint (juce::Graphics& g)
{
    const bool hasLength = totalLength() > 0.0;
    const auto visible = viewArea != nullptr ? viewArea->visibleRange.get() : juce::Range<double>();
    // These edges match the handle bars from layoutLens. For 25 to 50 seconds of 100 in a strip
    // 216 wide, the shade ends at 57 and resumes at 109. Without a song length both are 0 and
    // nearly the whole strip is shaded.
    const float a = hasLength ? (float) timeToLensX (visible.getStart()) - 1.0f : 0.0f;
    const float b = hasLength ? (float) timeToLensX (visible.getEnd()) : 0.0f;
    const float left = 0.0f, width = (float) getWidth();
    const float top = 1.0f, h = (float) juce::jmax (getHeight() - 2, 0);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    g.fillRect (juce::jmin (left, a), top, juce::jmax (a - left, 0.0f), h);
    g.fillRect (b + 1.0f, top, juce::jmax (width + left - (b + 1.0f), 0.0f), h);
}

void RegionMarker::resized()
{
    // Must be set before layoutLens, which places the lens through timeToLensX and so through this
    // width.
    usableWidth = juce::jmax (getWidth() - 2 * kMargin, 0);
    if (viewArea != nullptr)
        layoutLens (viewArea->visibleRange.get());
}

//==============================================================================
void RegionMarker::handleMouseDown (BaseMarker&, const juce::MouseEvent& e)
{
    // Measured in this component rather than in the handle, because the handle moves along with
    // the lens during the drag.
    pressX = e.getEventRelativeTo (this).position.x;
    if (viewArea != nullptr)
        rangeAtPress = viewArea->visibleRange.get();
    // Starts a new undo step at the press, so the range changes of the coming drag do not join an
    // earlier action.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void RegionMarker::handleDrag (BaseMarker& handle, const juce::MouseEvent& e)
{
    if (viewArea == nullptr)
        return;
    // Only a real drag suspends automatic scrolling; a plain click leaves it alone.
    if (! dragging)
    {
        dragging = true;
        // If an earlier drag is still waiting for its restore, the view is already at noScroll,
        // and saving again would lose the user's mode.
        if (! restorePending)
        {
            savedAutoScroll = viewArea->autoScrollType.get();
            viewArea->setAutoScrollType (ViewAreaDataModel::noScroll);
            restorePending = true;
        }
    }

    const double L = totalLength();
    const double U = usableWidth;
    if (! (L > 0.0) || usableWidth <= 0)
        return; // nothing to map the pointer onto
    const auto total = viewArea->totalRange.get();
    const double T0 = total.getStart(), T1 = total.getEnd();
    const double s0 = rangeAtPress.getStart(), e0 = rangeAtPress.getEnd();
    const double x = e.getEventRelativeTo (this).position.x;
    const double t = juce::jlimit (T0, T1, xToLensTime (x));
    // Movement since the press, in seconds. In a strip 216 wide over 100 seconds, a drag from x 58
    // to 78 gives 35 - 25 = 10.
    const double delta = t - xToLensTime (pressX);
    // Asks the saved mode, because the view itself is set to noScroll by now. In continuous mode
    // an edge drag moves the opposite edge the other way, so the range grows or shrinks on both
    // sides.
    const bool continuous = savedAutoScroll == ViewAreaDataModel::continuousScroll;
    auto px = [&] (double v) { return juce::roundToInt (U * v / L) + kMargin; };
    // Smallest range for continuous mode: one pixel wide around the centre of the range at the
    // press. With 100 seconds over 200 pixels, a centre of 37.5 gives 37.25 to 37.75.
    auto centredPixel = [&] (double& s, double& en)
    {
        const double p = timeToLensX ((s0 + e0) / 2.0);
        s = (p - kMargin - 0.5) * L / U;
        en = (p - kMargin + 0.5) * L / U;
    };

    double s = s0, en = e0;
    if (&handle == &lens.body)
    {
        s = s0 + delta;
        en = e0 + delta;
        // The overshoot is moved to the other end to keep the length: 25 to 50 dragged by -30
        // gives -5 to 20, which becomes 0 to 25.
        if (s < 0.0)
        {
            en = juce::jmax (en - s, 0.0);
            s = 0.0;
        }
        en = juce::jmax (en, s);
        // The same at the song end: 70 to 95 dragged by 10 in a 100 second song gives 80 to 105,
        // which becomes 75 to 100.
        if (en > T1)
        {
            s -= en - T1;
            en = juce::jmax (T1, s);
        }
    }
    else if (&handle == &lens.leftHandle)
    {
        const double fixedEnd = continuous ? juce::jlimit (T0, T1, e0 - delta) : e0;
        // Compared in whole pixels, so the edges stay at least one pixel apart instead of meeting
        // or crossing.
        if (px (t) < px (fixedEnd))
        {
            s = t;
            en = juce::jmax (fixedEnd, t);
        }
        else if (continuous)
        {
            centredPixel (s, en);
        }
        else
        {
            // Stops one pixel before the fixed end. With 100 seconds over 200 pixels and an end of
            // 50, px gives 108, so the start becomes 99 x 100 / 200 = 49.5.
            s = (px (e0) - kMargin - 1) * L / U;
            en = juce::jmax (e0, s);
        }
    }
    else
    {
        const double fixedStart = continuous ? juce::jlimit (T0, T1, s0 - delta) : s0;
        if (px (fixedStart) < px (t))
        {
            s = fixedStart;
            en = juce::jmax (t, fixedStart);
        }
        else if (continuous)
        {
            centredPixel (s, en);
        }
        else
        {
            // Stops one pixel after the fixed start: with the same scale and a start of 25, px
            // gives 58 and the end becomes 51 x 100 / 200 = 25.5.
            en = (px (s0) - kMargin + 1) * L / U;
            s = s0;
        }
    }
    viewArea->setVisibleRange ({ s, en }, undoManager);
}

void RegionMarker::handleMouseUp (BaseMarker& handle, const juce::MouseEvent&)
{
    if (&handle == &lens.body)
        handle.setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    if (! dragging)
        return;
    dragging = false;
    // If the playhead is outside the visible range, the restore stays pending and
    // playheadTimeChanged or playStateChanged completes it.
    if (restorePending && transport != nullptr && viewArea != nullptr
        && viewArea->visibleRange.get().contains (transport->getPlayheadTime()))
        restoreAutoScroll();
}

void RegionMarker::restoreAutoScroll()
{
    // Cleared before the switch, so autoScrollTypeChanged does not take the resulting notification
    // for a new choice by the user.
    restorePending = false;
    if (viewArea != nullptr)
        viewArea->setAutoScrollType ((ViewAreaDataModel::AutoScrollType) savedAutoScroll);
}

//==============================================================================
void RegionMarker::totalRangeChanged (juce::Range<double>)
{
    if (viewArea != nullptr)
        layoutLens (viewArea->visibleRange.get());
    repaint();
}

void RegionMarker::visibleRangeChanged (juce::Range<double> range)
{
    layoutLens (range);
    // The lens moves by itself, but the shading around it is painted here and needs its own
    // repaint.
    repaint();
}

void RegionMarker::autoScrollTypeChanged (ViewAreaDataModel::AutoScrollType type)
{
    // A choice the user makes during the suspension is the one restored; our own switch to
    // "none" arrives before restorePending is set.
    if (restorePending)
        savedAutoScroll = type;
}

void RegionMarker::playheadTimeChanged (double t)
{
    if (! dragging && restorePending && viewArea != nullptr && viewArea->visibleRange.get().contains (t))
        restoreAutoScroll();
}

void RegionMarker::playStateChanged (TransportModel::PlayState)
{
    // Unlike a playhead move, a change of play state restores the mode even when the playhead is
    // out of view.
    if (! dragging && restorePending)
        restoreAutoScroll();
}
