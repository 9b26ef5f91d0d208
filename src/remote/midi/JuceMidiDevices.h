#pragma once

#include "remote/midi/MidiDevices.h"

#include <map>

/** The framework's MIDI devices (the ALSA sequencer on Linux) behind an audio device manager,
    which enables the inputs and delivers their messages.

    Without a sequencer (no /dev/snd/seq: containers, machines without sound modules) the lists
    are empty and the framework is not asked at all, so the sequencer library's error lines do
    not repeat at every poll; the absence and a later appearance are logged once each. */
class JuceMidiDevices : public MidiDevices
{
public:
    explicit JuceMidiDevices (juce::AudioDeviceManager& deviceManager,
                              juce::File sequencer = juce::File (defaultSequencerPath));
    ~JuceMidiDevices() override;

    static constexpr const char* defaultSequencerPath = "/dev/snd/seq";

    /** Whether the system's MIDI layer can be asked (logs a change of answer once). */
    bool isSystemMidiAvailable();

    juce::Array<juce::MidiDeviceInfo> getInputs() override;
    juce::Array<juce::MidiDeviceInfo> getOutputs() override;
    bool isInputEnabled (const juce::String& identifier) override;
    void setInputEnabled (const juce::String& identifier, bool enabled) override;
    void addInputCallback (InputCallback* callback) override;
    void removeInputCallback (InputCallback* callback) override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;

private:
    struct Forwarder;

    juce::AudioDeviceManager& deviceManager;
    juce::File sequencer;
    int availability = -1; // unknown, 0 absent, 1 present
    std::map<InputCallback*, std::unique_ptr<Forwarder>> forwarders;
};
