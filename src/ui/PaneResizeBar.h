#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvx
{
/** A bar placed as a pane between two others in a PaneResizingGroup: dragging it moves the
    boundary between its neighbours. It moves itself with the mouse and tells its listeners; the
    group then resizes the neighbours. Message thread only. */
class PaneResizeBar : public juce::Component
{
public:
    /** Told about presses (phase 0), drags (1) and releases (2) on a bar. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void resizeBarMoved (PaneResizeBar& bar, int phase, const juce::MouseEvent& e) = 0;
    };

    enum Phase { pressed = 0, dragged = 1, released = 2 };

    /** orientation 1: a vertical bar that moves left and right; anything else: a horizontal bar
        that moves up and down. */
    explicit PaneResizeBar (int orientation);

    bool isVertical() const noexcept { return orientation == 1; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    bool hasListener (Listener* l) const { return listeners.contains (l); }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::ListenerList<Listener> listeners;
    juce::Rectangle<int> boundsAtDragStart;
    int orientation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaneResizeBar)
};
} // namespace orvx
