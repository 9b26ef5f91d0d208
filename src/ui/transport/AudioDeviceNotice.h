#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

/** Shown in the readout's place while no audio device is open: it says that nothing can play and
    where to choose a device, and a click opens the audio settings (onClick). Without it the play
    button and Space would seem to do nothing. Message thread only. */
class AudioDeviceNotice : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    AudioDeviceNotice();

    /** The two lines it shows. */
    static const juce::String& headline();
    static const juce::String& hint();

    /** Called on a left click; the control bar opens the audio settings from it. */
    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceNotice)
};
