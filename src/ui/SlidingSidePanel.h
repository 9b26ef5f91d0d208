#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SlidingSidePanel;

/** The sliding panel's title bar: its title, a pin button (dock the panel) and a dismiss button. */
class SidePanelHeader : public juce::Component
{
public:
    explicit SidePanelHeader (SlidingSidePanel& owner);

    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label label;
    juce::DrawableButton pinButton { "Pin", juce::DrawableButton::ImageFitted };
    juce::DrawableButton dismissButton { "Dismiss", juce::DrawableButton::ImageFitted };

private:
    SlidingSidePanel& owner;
};

/** A panel that slides in over its parent's right (or left) edge on demand, with a title bar, a
    content component, a shadow strip on its inner side whose edge resizes it (100 to 550 pixels),
    and that slides away at a press beside it. Message thread only. */
class SlidingSidePanel : public juce::Component,
                         private juce::ComponentListener
{
public:
    SlidingSidePanel (const juce::String& title, int width, bool onLeft, juce::Component* content, bool ownsContent);
    ~SlidingSidePanel() override;

    void setShown (bool shown);
    bool isShown() const noexcept { return shown; }
    void setContent (juce::Component* content, bool owned);
    juce::Component* getContent() const noexcept { return content.getComponent(); }
    juce::Rectangle<int> boundsInParent (const juce::Component& parent) const;
    void setPanelWidth (int width) { panelWidth = juce::jmax (0, width); }
    int getPanelWidth() const noexcept { return panelWidth; }
    int getTitleBarHeight() const noexcept { return titleBarHeight; }
    juce::Colour getBackgroundColour() const { return findColour (juce::SidePanel::backgroundColour); }
    SidePanelHeader& getHeader() noexcept { return *header; }

    std::function<void()> onPin, onDismiss, onMoved;
    std::function<void (bool)> onShownChanged;

    void resized() override;
    void paint (juce::Graphics&) override;
    void parentHierarchyChanged() override;
    void moved() override;

    static constexpr int kShadowWidth = 15;
    static constexpr int kResizeGripExtra = 5;

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    // The mouse events of the whole application (the panel listens to the desktop).
    void globalMouseMove (const juce::MouseEvent&);
    void globalMouseDown (const juce::MouseEvent&);
    void globalMouseDrag (const juce::MouseEvent&);
    void globalMouseUp (const juce::MouseEvent&);

    struct GlobalMouse : juce::MouseListener
    {
        explicit GlobalMouse (SlidingSidePanel& p) : panel (p) {}
        void mouseMove (const juce::MouseEvent& e) override { panel.globalMouseMove (e); }
        void mouseDown (const juce::MouseEvent& e) override { panel.globalMouseDown (e); }
        void mouseDrag (const juce::MouseEvent& e) override { panel.globalMouseDrag (e); }
        void mouseUp (const juce::MouseEvent& e) override { panel.globalMouseUp (e); }
        SlidingSidePanel& panel;
    };
    GlobalMouse globalMouse { *this };

    juce::String title;
    juce::Component::SafePointer<juce::Component> content;
    std::unique_ptr<juce::Component> ownedContent;
    std::unique_ptr<SidePanelHeader> header;
    juce::Component* trackedParent = nullptr;
    juce::Rectangle<int> shadowArea, boundsAtResizeStart;
    int panelWidth;
    int titleBarHeight = 30;
    bool onLeft;
    bool shown = false;
    bool resizing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlidingSidePanel)
};
