#pragma once

#include "remote/midi/MidiDevices.h"

#include <vector>

/** In-process MIDI devices: devices are plugged in and pulled out by calls, an input's messages
    are played in from any thread (as a device's own thread would deliver them), and what the
    program sends to an output is kept as bytes. Stands in for the system's MIDI layer where there
    is none (tests, benchmarks, machines without a sequencer). Thread-safe. */
class LoopbackMidiDevices : public MidiDevices
{
public:
    LoopbackMidiDevices();
    ~LoopbackMidiDevices() override;

    void plugInput (const juce::String& name, const juce::String& identifier);
    void plugOutput (const juce::String& name, const juce::String& identifier);
    /** Pulls a device out; an enabled input stays enabled in name (as the framework keeps it) but
        delivers nothing; an opened output swallows what is sent afterwards. */
    void unplugInput (const juce::String& identifier);
    void unplugOutput (const juce::String& identifier);

    /** The input plays a message in: every input callback hears it, on the calling thread, when
        the input is plugged in and enabled. False when nobody could hear it. */
    bool playIn (const juce::String& inputIdentifier, const juce::MidiMessage& message);

    /** The bytes sent to an output since it was plugged in (or cleared), message after message. */
    std::vector<juce::uint8> sentBytes (const juce::String& outputIdentifier) const;
    void clearSent (const juce::String& outputIdentifier);
    /** How many times an output was opened, and how many of its ports are open now. */
    int timesOpened (const juce::String& outputIdentifier) const;
    int openPorts (const juce::String& outputIdentifier) const;

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    bool isInputEnabled (const juce::String& identifier) override;
    void setInputEnabled (const juce::String& identifier, bool enabled) override;
    void addInputCallback (InputCallback* callback) override;
    void removeInputCallback (InputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

private:
    class Port;
    struct Output
    {
        juce::MidiDeviceInfo info;
        bool plugged = true;
        std::vector<juce::uint8> bytes;
        int opened = 0, open = 0;
    };
    Output* findOutput (const juce::String& identifier) const;

    mutable juce::CriticalSection lock;
    juce::Array<juce::MidiDeviceInfo> inputs;
    juce::StringArray enabledInputs;
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<InputCallback*> callbacks;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
