#pragma once

#include "ui/transport/ComboBoxNoButton.h"
#include "ui/transport/MixerComponent.h"
#include "ui/transport/TempoSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One sheet of the program's widgets as the look-and-feel draws them: the tempo slider, a knob,
    linear sliders and a fader, the named button styles, toggles, combo boxes, a text field, a
    group, tabs, a progress bar and a scroll bar. It shows a theme at a glance (the widget images
    of the tests and the paint benchmark). Message thread only. */
class WidgetGallery : public juce::Component
{
public:
    WidgetGallery();
    ~WidgetGallery() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Value speed { juce::var (0.85) };
    TempoSlider tempo { speed };
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider linear { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Slider bar { juce::Slider::LinearBar, juce::Slider::NoTextBox };
    juce::Slider vertical { juce::Slider::LinearVertical, juce::Slider::TextBoxBelow };
    VolumeFader fader;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::ToggleButton toggleOn { "Toggle on" }, toggleOff { "Toggle off" };
    juce::ComboBox combo { "combo" };
    ComboBoxNoButton comboNoButton { "toolbarCombo" };
    juce::TextEditor editor { "editor" };
    juce::Label label { "label", "Label text" };
    juce::GroupComponent group { "group", "Group" };
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    double progressValue = 0.62;
    juce::ProgressBar progress { progressValue };
    juce::ScrollBar scrollBar { false };
    juce::OwnedArray<juce::Component> tabPages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetGallery)
};
