#pragma once

#include "ui/transport/ComboBoxNoButton.h"
#include "ui/transport/MixerComponent.h"
#include "ui/transport/TempoSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** One sheet of the program's widgets as the look-and-feel draws them: the tempo slider, a knob,
    linear sliders and a fader, the named button styles, toggles, combo boxes, a text field, labels
    (the tempo box among them), a group, tabs, progress bars (a value, a text, the busy stripes),
    scroll bars, a menu bar with an open item, a popup menu, a tooltip, a call-out box, a bubble,
    resizer bars, file browser and file list rows, the clear button and the script face. It shows a
    theme at a glance (the widget images of the tests and the paint benchmark). Message thread only. */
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
    double progressValue = 0.62, textProgressValue = 0.35;
    juce::ProgressBar progress { progressValue }, textProgress { textProgressValue };
    juce::ScrollBar scrollBar { false }, verticalScrollBar { true };
    juce::Label tempoBox { "xxTempo", "0.85" };
    std::unique_ptr<juce::Button> clearButton;
    juce::OwnedArray<juce::Component> tabPages;
    /** The drawn samples (menus, tooltip, rows, resizer bars, script text), the bubble and the
        call-out box with its content. */
    juce::OwnedArray<juce::Component> samples;
    std::unique_ptr<juce::Component> callOutContent;
    std::unique_ptr<juce::CallOutBox> callOut;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetGallery)
};
