#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** One opened MIDI output device; closed when the last holder lets go. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual juce::MidiDeviceInfo getDeviceInfo() const = 0;
    /** Sends at once, on the calling thread. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** The system's MIDI devices as the MIDI connections see them: the device lists, which inputs are
    enabled, one callback that hears every enabled input, and opening outputs. The program uses
    the framework's devices (`JuceMidiDevices`); tests and benchmarks use in-process loopback
    devices (`LoopbackMidiDevices`). Everything but the input callback runs on the message thread;
    the callback is called on the device's own thread. */
class MidiDevices
{
public:
    /** Hears the messages of every enabled input, on the input's thread. */
    class InputCallback
    {
    public:
        virtual ~InputCallback() = default;
        virtual void midiMessageArrived (const juce::String& sourceName, const juce::MidiMessage& message) = 0;
    };

    virtual ~MidiDevices() = default;

    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    virtual bool isInputEnabled (const juce::String& identifier) = 0;
    virtual void setInputEnabled (const juce::String& identifier, bool enabled) = 0;
    virtual void addInputCallback (InputCallback* callback) = 0;
    /** When this returns, the callback is not running and will not be called again. */
    virtual void removeInputCallback (InputCallback* callback) = 0;
    /** Null when the device is gone or cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;
};
