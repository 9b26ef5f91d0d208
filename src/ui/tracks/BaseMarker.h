#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A draggable handle whose owner decides what its mouse gestures do (loop handles, the overview
    strip's region handles). Its outline is also its hit area. */
class BaseMarker : public juce::Component
{
public:
    using Callback = std::function<void (BaseMarker&, const juce::MouseEvent&)>;

    /** All three callbacks are required. */
    BaseMarker (Callback onDown, Callback onDrag, Callback onUp);

    const juce::Path& getShape() const noexcept { return shape; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void resized() override;

protected:
    /** The outline to fill for these local bounds. */
    virtual juce::Path createShape (juce::Rectangle<float> bounds) = 0;

    juce::Path shape;
    Callback onMouseDown, onMouseDrag, onMouseUp;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BaseMarker)
};
