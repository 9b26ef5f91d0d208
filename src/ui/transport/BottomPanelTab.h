#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The frame shared by the bottom panel's tabs that hold a row of control groups: the whole tab is
    drawn scaled by the bottom-panel scale factor, and its groups sit side by side in a strip 220
    pixels high that scrolls horizontally when the tab is too narrow. A tab adds its groups to
    getContent() and lays them out in layoutRow(). Message thread only. */
class BottomPanelTab : public juce::Component
{
public:
    static constexpr int kRowHeight = 220;

    BottomPanelTab();
    ~BottomPanelTab() override;

    /** Scales the whole tab (children included) by s and lays it out again; s <= 0 counts as 1. */
    void setScaleFactor (float s);
    float getScaleFactor() const noexcept { return scale; }

    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }

    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    /** Places the groups inside area (the tab's own, unscaled coordinates). */
    virtual void layoutRow (juce::Rectangle<int> area) = 0;
    /** The content's width once the row is laid out: its right-most child's right edge + 2. */
    virtual int contentWidth() const;

private:
    float scale = 1.0f;
    juce::Viewport viewport;
    juce::Component content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomPanelTab)
};
