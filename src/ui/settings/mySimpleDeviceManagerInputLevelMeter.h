#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The device page's input level meter: every 20 ms it reads the device manager's input level
    and repaints when the level moved by more than 0.005; while not on screen it reads nothing and
    holds 0. It draws the look-and-feel's level meter with the cube root of the level, so quiet
    inputs still show. Message thread only. */
class mySimpleDeviceManagerInputLevelMeter : public juce::Component, private juce::Timer
{
public:
    /** Holds a reference to the manager's input level, which makes the manager measure it. */
    explicit mySimpleDeviceManagerInputLevelMeter (juce::AudioDeviceManager& manager);

    /** The level the meter shows (0..1, linear), as of its last refresh. */
    float getLevel() const noexcept { return level; }

    /** One refresh, as the timer runs it. */
    void refresh();

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override { refresh(); }

    juce::AudioDeviceManager::LevelMeter::Ptr inputLevelGetter;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (mySimpleDeviceManagerInputLevelMeter)
};
