#pragma once

#include "ui/PaneResizeBar.h"

#include <functional>
#include <vector>

namespace orvx
{
/** Lays out a row or a column of panes: fixed panes keep their extent, proportional panes share
    what the fixed ones leave, and a PaneResizeBar pane lets the user move the boundary between its
    neighbours. The group owns none of the components: their owner adds them as children and calls
    layout() from its resized handler. The extent is the height in a vertical group, the width in a
    horizontal one. Message thread only. */
class PaneResizingGroup : public PaneResizeBar::Listener
{
public:
    /** One pane. A pane whose component was deleted is skipped everywhere. */
    struct Pane
    {
        /** minimum, maximum and size are scaled (rounded); size >= 0 is a fixed extent in pixels,
            size < 0 a proportional pane taking -size percent of the free space. */
        Pane (juce::Component* component, int minimum, int maximum, int size, float scale = 1.0f);

        juce::Component::SafePointer<juce::Component> component;
        int minSize = 0;
        int maxSize = 0;
        int size = 0;
        float proportion = 0.0f;
        int sizeAtDragStart = 0;
        float scale = 1.0f;

        bool isProportional() const noexcept { return size < 0; }
        int clamp (int extent) const noexcept { return extent < minSize ? minSize : juce::jmin (extent, maxSize); }
    };

    /** orientation 1: panes stacked top to bottom; anything else: side by side, left to right. */
    explicit PaneResizingGroup (int orientation = 1, int gap = 0);
    ~PaneResizingGroup() override;

    /** Appends a pane; a bar pane gets the group as its listener (once). */
    void addPane (Pane pane);
    /** Stops listening to the bars and removes every pane. */
    void clear();
    /** Lays the panes out in the area (normally the owner's local bounds) and calls onLayoutChanged. */
    void layout (juce::Rectangle<int> area);

    void setOrientation (int newOrientation) noexcept { orientation = newOrientation; }
    void setGap (int newGap) noexcept { gap = newGap; }
    bool isVertical() const noexcept { return orientation == 1; }
    juce::Rectangle<int> getBounds() const noexcept { return bounds; }
    const std::vector<Pane>& getPanes() const noexcept { return panes; }

    // PaneResizeBar::Listener
    void resizeBarMoved (PaneResizeBar& bar, int phase, const juce::MouseEvent& e) override;

    /** Called after every layout and every bar movement. */
    std::function<void()> onLayoutChanged;

private:
    int extentOf (const juce::Component& c) const noexcept { return isVertical() ? c.getHeight() : c.getWidth(); }
    int startOf (const juce::Component& c) const noexcept { return isVertical() ? c.getY() : c.getX(); }
    void setSpan (juce::Component& c, int start, int extent) const;

    std::vector<Pane> panes;
    juce::Rectangle<int> bounds;
    int gap = 0;
    int orientation = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaneResizingGroup)
};
} // namespace orvx
