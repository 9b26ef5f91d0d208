/*
 * Forwards presses, drags and releases to the owner's callbacks while the component is enabled.
 * The subclass's outline is rebuilt on each resize and hitTest() reads that stored path, so before
 * the first resize it is empty and no point hits.
 */
#include "ui/tracks/BaseMarker.h"

BaseMarker::BaseMarker (Callback onDown, Callback onDrag, Callback onUp)
    : onMouseDown (std::move (onDown)), onMouseDrag (std::move (onDrag)), onMouseUp (std::move (onUp))
{
    jassert (onMouseDown && onMouseDrag && onMouseUp);
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void BaseMarker::mouseDown (const juce::MouseEvent& e)
{
    if (isEnabled() && onMouseDown)
        onMouseDown (*this, e);
}

void BaseMarker::mouseDrag (const juce::MouseEvent& e)
{
    if (isEnabled() && onMouseDrag)
        onMouseDrag (*this, e);
}

void BaseMarker::mouseUp (const juce::MouseEvent& e)
{
    if (isEnabled() && onMouseUp)
        onMouseUp (*this, e);
}

bool BaseMarker::hitTest (int x, int y)
{
    return shape.contains ((float) x, (float) y);
}

void BaseMarker::resized()
{
    shape = createShape (getLocalBounds().toFloat());
}
