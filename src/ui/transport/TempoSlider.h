#pragma once

#include "ui/transport/SliderOscSender.h"
#include "ui/transport/SliderValueBinding.h"

/** The playback speed slider (0.1 to 2 times the recorded tempo) of the control bar and the
    Tools tab, shown over its "speed" property. Its value box fades in above the thumb while the
    mouse is over the slider; a click or drag on the scale below the track moves in steps of 0.1,
    a drag of the thumb in steps of 0.01; a double-click (or Alt-click) returns to 1.

    The slider writes the property only on the user's gestures (SliderValueBinding). Message
    thread only. */
class TempoSlider : public SliderOscSender
{
public:
    /** speed: the DspDataModel tree's "speed" as a value object. */
    explicit TempoSlider (const juce::Value& speed);
    ~TempoSlider() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    double snapValue (double attemptedValue, juce::Slider::DragMode dragMode) override;

    /** The value text box (the slider's first child). */
    juce::Component* getValueBox() const noexcept { return valueBox; }
    /** The thumb's rectangle as last drawn. */
    juce::Rectangle<float> getThumbArea() const noexcept { return thumbArea; }

    /** The value that a press at the given scale position snaps to: minimum + n x 0.1. */
    static double snapToScale (double value, double minimum);

private:
    void placeValueBox();

    juce::Component* valueBox = nullptr;
    juce::Rectangle<float> thumbArea;
    juce::Point<int> pressPosition;
    bool thumbGrabbed = false;
    SliderValueBinding binding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoSlider)
};
