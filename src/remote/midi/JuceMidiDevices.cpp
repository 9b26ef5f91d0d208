/*
 * Adapts JUCE's MIDI devices to the program's MidiDevices interface. Listing devices, enabling an
 * input and opening an output first ask isSystemMidiAvailable; without a system MIDI layer they
 * give empty lists, do nothing or return null. Incoming messages travel from the audio device
 * manager through one Forwarder per registered callback. The device manager keeps raw pointers to
 * the forwarders, so each is unregistered before it is destroyed.
 */
#include "remote/midi/JuceMidiDevices.h"

namespace
{
class JuceOutputPort : public MidiOutputPort
{
public:
    // The pointer must not be null: the methods use it unchecked, and openOutput wraps only a
    // device that did open.
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}
    juce::MidiDeviceInfo getDeviceInfo() const override { return output->getDeviceInfo(); }
    void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> output;
};
} // namespace

struct JuceMidiDevices::Forwarder : juce::MidiInputCallback
{
    explicit Forwarder (InputCallback& c) : callback (c) {}
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        // Listeners get a name rather than the device pointer; a null source gives an empty name.
        callback.midiMessageArrived (source != nullptr ? source->getName() : juce::String(), message);
    }
    InputCallback& callback;
};

JuceMidiDevices::JuceMidiDevices (juce::AudioDeviceManager& dm, juce::File seq) : deviceManager (dm), sequencer (std::move (seq))
{
}

JuceMidiDevices::~JuceMidiDevices()
{
    for (auto& [callback, forwarder] : forwarders)
        deviceManager.removeMidiInputDeviceCallback ({}, forwarder.get());
}

bool JuceMidiDevices::isSystemMidiAvailable()
{
#if JUCE_LINUX
    const int now = sequencer.exists() ? 1 : 0;
    if (now != availability)
    {
        // With availability still at -1, a first answer of absent is logged and a first answer of
        // present is not; the second message needs a change from 0 to 1.
        if (now == 0)
            juce::Logger::writeToLog ("MIDI: no ALSA sequencer (" + sequencer.getFullPathName()
                                      + " is missing); no MIDI devices are available");
        else if (availability == 0)
            juce::Logger::writeToLog ("MIDI: the ALSA sequencer is available");
        availability = now;
    }
    return now == 1;
#else
    return true;
#endif
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getInputs()
{
    return isSystemMidiAvailable() ? juce::MidiInput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiDevices::getOutputs()
{
    return isSystemMidiAvailable() ? juce::MidiOutput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
}

bool JuceMidiDevices::isInputEnabled (const juce::String& identifier)
{
    return identifier.isNotEmpty() && deviceManager.isMidiInputDeviceEnabled (identifier);
}

void JuceMidiDevices::setInputEnabled (const juce::String& identifier, bool enabled)
{
    // Only enabling needs the sequencer: disabling still reaches the device manager after it has
    // gone.
    if (identifier.isEmpty() || (enabled && ! isSystemMidiAvailable()))
        return;
    deviceManager.setMidiInputDeviceEnabled (identifier, enabled);
}

void JuceMidiDevices::addInputCallback (InputCallback* callback)
{
    if (callback == nullptr || forwarders.count (callback) != 0)
        return;
    auto forwarder = std::make_unique<Forwarder> (*callback);
    deviceManager.addMidiInputDeviceCallback ({}, forwarder.get());
    // Moving the unique_ptr leaves the Forwarder at its address, so the pointer registered above
    // stays valid.
    forwarders[callback] = std::move (forwarder);
}

void JuceMidiDevices::removeInputCallback (InputCallback* callback)
{
    const auto it = forwarders.find (callback);
    if (it == forwarders.end())
        return;
    // The device manager takes its callback lock while removing: no call is running afterwards.
    deviceManager.removeMidiInputDeviceCallback ({}, it->second.get());
    forwarders.erase (it);
}

std::unique_ptr<MidiOutputPort> JuceMidiDevices::openOutput (const juce::String& identifier)
{
    if (identifier.isEmpty() || ! isSystemMidiAvailable())
        return nullptr;
    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutputPort> (std::move (output));
    return nullptr;
}
