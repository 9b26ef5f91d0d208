#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A slider that carries the remote-control name of the value it sets (its OSC address name). It
    sends nothing itself: the remote-control layer composes its messages from the models. The
    owner may rewrite the name at any time (the mixer renumbers its strips). Message thread only. */
class SliderOscSender : public juce::Slider
{
public:
    explicit SliderOscSender (const juce::String& address) : oscAddress (address) {}
    ~SliderOscSender() override = default;

    juce::String oscAddress;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderOscSender)
};

/** The listener-side twin of SliderOscSender: a slider listener that carries such a name. Its
    callbacks do nothing; subclasses override what they need. */
class SliderOscSenderListener : public juce::Slider::Listener
{
public:
    explicit SliderOscSenderListener (const juce::String& address) : oscAddress (address) {}
    ~SliderOscSenderListener() override = default;

    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

    juce::String oscAddress;
};

/** A compact whole-number field for small counts: a slider shown only as its editable number (34 x
    22 pixels), changed by typing or by dragging its buttons up and down. */
class SliderWithOnlyTextField : public juce::Slider
{
public:
    SliderWithOnlyTextField (const juce::String& name, double minimum, double maximum)
        : juce::Slider (name)
    {
        setNumDecimalPlacesToDisplay (0);
        setRange (minimum, maximum, 1.0);
        setSliderStyle (juce::Slider::IncDecButtons);
        setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
        setTextBoxStyle (juce::Slider::TextBoxLeft, false, 34, 22);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWithOnlyTextField)
};
