#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Listens to a window's components (addMouseListener (&watch, true)) for a mouse-enter whose
    position is not where the pointer stands, and then tells the window's peer where the pointer
    is, as a move of the pointer to where it stands would (not while a button is down or with the
    pointer outside the window).

    The framework turns the position of a mouse event into a screen position with the window's
    place when it handles the event. A window opened under a pointer that stands still gets its
    enter event with the place it was made at and may handle it after being moved to its own, so
    the framework holds the pointer that far off where it is until the pointer moves. A tooltip
    shown for the component at that point can then cover the point, hide because of it and show
    again: it blinks for as long as the pointer stands still. Message thread. */
class StalePointerWatch final : public juce::MouseListener
{
public:
    explicit StalePointerWatch (juce::Component& watched) : window (watched) {}

    void mouseEnter (const juce::MouseEvent& event) override;

private:
    juce::Component& window;
};
