#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

/** An audio device type for tests on machines without a sound card: its one device ("Test
    Output", 2 outputs unless the control asks for more, 44.1 or 48 kHz, blocks of 512) is a thread that calls the device callback
    every block, paced to real time (after a stall of more than
    4 blocks it goes on from the present, as a real device after an underrun) or free-running. When the control gives it inputs, the input
    device "Test Input" is offered too; its open input channels carry a constant signal. */
class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
    struct Control
    {
        std::atomic<int> failOpens { 0 };      ///< the next n opens fail
        std::atomic<bool> paced { true };      ///< sleep a block's duration between callbacks
        std::atomic<double> rate { 44100.0 };
        std::atomic<int> outputLatency { 256 }; ///< the output latency the device reports, in frames
        std::atomic<int> opens { 0 };
        std::atomic<juce::int64> callbacks { 0 };
        std::atomic<int> numOutputs { 2 };     ///< 2: "Left", "Right"; more: "Out 1", "Out 2", ...
        std::atomic<bool> hasControlPanel { false };
        /** What showing the control panel does: 0 nothing changed, 1 settings changed, 2 throws. */
        std::atomic<int> controlPanelAnswer { 0 };
        std::atomic<int> controlPanelShows { 0 };
        std::atomic<bool> throwOnStop { false }; ///< the next stop throws (closing the device stops it)
        std::atomic<bool> throwOddOnStop { false }; ///< the next stop throws an object that is no std::exception
        /** What the next open throws: 0 nothing, 1 a std::runtime_error, 2 an object that is no std::exception. */
        std::atomic<int> throwOnOpen { 0 };
        std::atomic<int> numInputs { 0 };      ///< "Input 1", "Input 2", ... of the input device "Test Input"
        std::atomic<float> inputLevel { 0.0f }; ///< every sample of every open input channel
        std::atomic<bool> separateInputs { true }; ///< false: inputs open with the output device
        /** Sees every block the callbacks wrote (device thread): channels, count, samples. Set it
            before the device opens. */
        std::function<void (const float* const*, int, int)> onBlock;
    };

    explicit TestAudioDeviceType (Control& c, const juce::String& typeName = "Test") : juce::AudioIODeviceType (typeName), control (c) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        if (wantInputNames)
            return control.numInputs.load() > 0 ? juce::StringArray ("Test Input") : juce::StringArray();
        return juce::StringArray ("Test Output");
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    /** 0 for the device (as input: when it was opened with the input device), else -1. */
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return control.separateInputs.load(); }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override;

    Control& control;
};
