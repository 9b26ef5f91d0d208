/*
 * Moves a bar along one axis with the mouse and reports press, drag and release to its listeners.
 * A drag moves the bar before calling them, so they find the wanted position in its bounds and may
 * correct it.
 */
#include "ui/PaneResizeBar.h"

namespace orvx
{
PaneResizeBar::PaneResizeBar (int orientationToUse)
    : orientation (orientationToUse)
{
    setName ("PaneResizeBar");
    setRepaintsOnMouseActivity (true);
    setMouseCursor (isVertical() ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::UpDownResizeCursor);
}

void PaneResizeBar::paint (juce::Graphics& g)
{
    getLookAndFeel().drawStretchableLayoutResizerBar (g, getWidth(), getHeight(), isVertical(),
                                                      isMouseOver(), isMouseButtonDown());
}

void PaneResizeBar::mouseDown (const juce::MouseEvent& e)
{
    boundsAtDragStart = getBounds();
    // A listener may delete the bar; the checker then ends the calls.
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [&] (Listener& l) { l.resizeBarMoved (*this, pressed, e); });
}

void PaneResizeBar::mouseDrag (const juce::MouseEvent& e)
{
    // Measured from the press, so a listener's correction doesn't add up over a drag: pressed at x
    // 100 and 30 px along gives 130.
    if (isVertical())
        setTopLeftPosition (boundsAtDragStart.getX() + e.getDistanceFromDragStartX(), getY());
    else
        setTopLeftPosition (getX(), boundsAtDragStart.getY() + e.getDistanceFromDragStartY());
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [&] (Listener& l) { l.resizeBarMoved (*this, dragged, e); });
}

void PaneResizeBar::mouseUp (const juce::MouseEvent& e)
{
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [&] (Listener& l) { l.resizeBarMoved (*this, released, e); });
}
} // namespace orvx
