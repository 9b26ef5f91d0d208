#pragma once

#include "model/DspDataModel.h"
#include "ui/transport/ComboBoxNoButton.h"
#include "ui/transport/PitchChangeControl.h"
#include "ui/transport/TempoSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A toolbar button with a recolourable icon: the icons are drawn in white and recoloured to the
    theme's "On ControlBar" colour, the normal image darkened a little when there is a separate
    toggled image so that "off" reads dimmer than "on". Never takes the keyboard focus. */
class ButtonToolbarItemComponent : public juce::ToolbarButton
{
public:
    ButtonToolbarItemComponent (int itemId, const juce::String& label, std::unique_ptr<juce::Drawable> normalImage,
                                std::unique_ptr<juce::Drawable> toggledImage, int itemSize = 36);

    /** Recolours both images from the colour applied last to newColour (the normal one darkened
        by darkening when that is not 0). */
    void setIconColour (juce::Colour newColour, float darkening);
    juce::Colour getIconColour() const noexcept { return iconColour; }
    float getOffDarkening() const noexcept { return offDarkening; }

    /** Non-zero: the look-and-feel shows the on state with a background (for icons whose toggled
        image is the normal one). */
    void setToggledBackground (float amount) { toggledBackground = amount; repaint(); }
    float getToggledBackground() const noexcept { return toggledBackground; }

    void lookAndFeelChanged() override;
    bool getToolbarItemSizes (int toolbarDepth, bool isVertical, int& preferredSize, int& minSize, int& maxSize) override;
    /** The command's tooltip with its keys, less the keys that have no name here (a media key
        the framework cannot name shows as "[]"). */
    juce::String getTooltip() override;

    // A right-click does not press the button: it is the control bar's menu (the bar listens).
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    ButtonToolbarItemComponent (int itemId, const juce::String& label, juce::Drawable* normalRaw, juce::Drawable* toggledRaw,
                                std::unique_ptr<juce::Drawable>&& normalImage, std::unique_ptr<juce::Drawable>&& toggledImage,
                                int itemSize);

    juce::Drawable* normal;
    juce::Drawable* toggled;
    juce::Colour iconColour { juce::Colours::white };
    float offDarkening = 0.0f;
    float toggledBackground = 0.0f;
    int itemSize;
};

/** A toolbar item holding a ComboBoxNoButton (the snap-to choice). Horizontal toolbars only. */
class ComboBoxToolbarItem : public juce::ToolbarItemComponent
{
public:
    ComboBoxToolbarItem (int itemId, const juce::String& comboName, int preferred, int minimum, int maximum);

    ComboBoxNoButton& getComboBox() noexcept { return combo; }

    bool getToolbarItemSizes (int toolbarDepth, bool isVertical, int& preferredSize, int& minSize, int& maxSize) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& newArea) override;

private:
    ComboBoxNoButton combo;
    int preferredSize, minimumSize, maximumSize;
};

/** The tempo slider's toolbar item (240 preferred, 140 to 400 wide). */
class TempoSliderToolbarItem : public juce::ToolbarItemComponent
{
public:
    TempoSliderToolbarItem (int itemId, const juce::Value& speed);

    TempoSlider& getSlider() noexcept { return *slider; }

    bool getToolbarItemSizes (int toolbarDepth, bool isVertical, int& preferredSize, int& minSize, int& maxSize) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& newArea) override;

private:
    std::unique_ptr<TempoSlider> slider;
};

/** The pitch control's toolbar item (80 preferred, 60 to 100 wide). */
class PitchControlToolbarItem : public juce::ToolbarItemComponent
{
public:
    PitchControlToolbarItem (int itemId, DspDataModel& dsp);

    PitchChangeControl& getControl() noexcept { return *control; }

    bool getToolbarItemSizes (int toolbarDepth, bool isVertical, int& preferredSize, int& minSize, int& maxSize) override;
    void paintButtonArea (juce::Graphics&, int, int, bool, bool) override {}
    void contentAreaChanged (const juce::Rectangle<int>& newArea) override;

private:
    std::unique_ptr<PitchChangeControl> control;
    DspDataModel* dsp;
};

/** Builds the control bar's toolbar items: the command buttons of its table, the snap-to choice,
    the master volume, the tempo slider, the pitch control and the logo. toolbarIndex picks the default
    set (0 left, 1 right). Message thread only. */
class ControlBarItemFactory : public juce::ToolbarItemFactory
{
public:
    ControlBarItemFactory (DspDataModel& dsp, juce::ApplicationCommandManager& commandManager);

    void getAllToolbarItemIds (juce::Array<int>& ids) override;
    void getDefaultItemSet (juce::Array<int>& ids) override;
    juce::ToolbarItemComponent* createItem (int itemId) override;

    int toolbarIndex = 0;

    /** Item ids. */
    enum ItemIds
    {
        save = 3, logo = 8, play = 9, playFromLast = 10, gotoBeginning = 11, prevSection = 12, nextSection = 13,
        prevBar = 14, nextBar = 15, loop = 16, snapTo = 17, masterVolume = 18, tempoScale = 19, semitones = 20,
        sidePanel = 21, bottomPanel = 22, spaceMode = 23, wave = 24, mixer = 25, video = 28, countIn = 29,
        grid = 30, countInOptions = 31
    };

    /** The snap-to entries: (text, id) with id = SnappingValue + 1. */
    static const std::vector<std::pair<juce::String, int>>& snapEntries();

private:
    ButtonToolbarItemComponent* createButtonItem (int itemId, const juce::String& label, const void* image, size_t imageSize,
                                                  const void* toggledImage, size_t toggledSize);

    juce::ApplicationCommandManager* commandManager;
    DspDataModel& dsp;
};
