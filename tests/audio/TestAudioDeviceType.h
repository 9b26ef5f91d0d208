#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/** An audio device type for tests on machines without a sound card: its one device ("Test
    Output", 2 outputs unless the control asks for more, 44.1 or 48 kHz, blocks of 512) is a thread that calls the device callback
    every block, paced to real time or free-running. */
class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
    struct Control
    {
        std::atomic<int> failOpens { 0 };      ///< the next n opens fail
        std::atomic<bool> paced { true };      ///< sleep a block's duration between callbacks
        std::atomic<double> rate { 44100.0 };
        std::atomic<int> opens { 0 };
        std::atomic<juce::int64> callbacks { 0 };
        std::atomic<int> numOutputs { 2 };     ///< 2: "Left", "Right"; more: "Out 1", "Out 2", ...
        std::atomic<bool> hasControlPanel { false };
        /** What showing the control panel does: 0 nothing changed, 1 settings changed, 2 throws. */
        std::atomic<int> controlPanelAnswer { 0 };
        std::atomic<int> controlPanelShows { 0 };
        std::atomic<bool> throwOnStop { false }; ///< the next stop throws (closing the device stops it)
    };

    explicit TestAudioDeviceType (Control& c) : juce::AudioIODeviceType ("Test"), control (c) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray ("Test Output");
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return (d != nullptr && ! asInput) ? 0 : -1;
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override;

    Control& control;
};
