/*
 * Simulates MIDI inputs and outputs in memory. playIn passes a message straight to the registered
 * callbacks on the caller's thread, while messages sent through an opened port are appended to
 * that output's byte record. One re-entrant lock guards the lists, the records and the callbacks.
 * Ports look up their output by identifier at each call and hold a weak reference to the alive
 * token, which tells them whether the devices object still exists.
 */
#include "remote/midi/LoopbackMidiDevices.h"

class LoopbackMidiDevices::Port : public MidiOutputPort
{
public:
    Port (LoopbackMidiDevices& d, juce::MidiDeviceInfo i) : devices (d), info (std::move (i)), alive (d.alive) {}
    ~Port() override
    {
        // Once the devices object is gone the reference to it must not be touched, and there is no
        // count left to lower.
        if (alive.expired())
            return;
        const juce::ScopedLock sl (devices.lock);
        if (auto* o = devices.findOutput (info.identifier))
            --o->open;
    }
    juce::MidiDeviceInfo getDeviceInfo() const override { return info; }
    void sendMessageNow (const juce::MidiMessage& message) override
    {
        if (alive.expired())
            return;
        const juce::ScopedLock sl (devices.lock);
        // Only the raw MIDI bytes are kept, with no time stamp or separator: a note-on followed by
        // a note-off adds six bytes. An unplugged output drops the message.
        if (auto* o = devices.findOutput (info.identifier); o != nullptr && o->plugged)
            o->bytes.insert (o->bytes.end(), message.getRawData(), message.getRawData() + message.getRawDataSize());
    }

private:
    LoopbackMidiDevices& devices;
    juce::MidiDeviceInfo info;
    std::weak_ptr<bool> alive;
};

LoopbackMidiDevices::LoopbackMidiDevices() = default;

LoopbackMidiDevices::~LoopbackMidiDevices()
{
    const juce::ScopedLock sl (lock);
    alive.reset();
}

void LoopbackMidiDevices::plugInput (const juce::String& name, const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    for (const auto& i : inputs)
        if (i.identifier == identifier)
            return;
    inputs.add ({ name, identifier });
}

void LoopbackMidiDevices::plugOutput (const juce::String& name, const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    // Plugging an output in again reuses its entry: the bytes start afresh, but the open counts
    // carry on, and ports opened before the unplugging record again.
    if (auto* o = findOutput (identifier))
    {
        o->info.name = name;
        o->plugged = true;
        o->bytes.clear();
        return;
    }
    auto o = std::make_unique<Output>();
    o->info = { name, identifier };
    outputs.push_back (std::move (o));
}

void LoopbackMidiDevices::unplugInput (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    // Walking backwards keeps the indices still to be visited valid after a removal.
    for (int i = inputs.size(); --i >= 0;)
        if (inputs.getReference (i).identifier == identifier)
            inputs.remove (i);
}

void LoopbackMidiDevices::unplugOutput (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    // The entry stays, so its bytes and counts can still be read and open ports can still find it.
    if (auto* o = findOutput (identifier))
        o->plugged = false;
}

bool LoopbackMidiDevices::playIn (const juce::String& inputIdentifier, const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);
    juce::String name;
    bool plugged = false;
    for (const auto& i : inputs)
        if (i.identifier == inputIdentifier)
        {
            name = i.name;
            plugged = true;
        }
    if (! plugged || ! enabledInputs.contains (inputIdentifier) || callbacks.empty())
        return false;
    // Delivery runs with the lock held. A callback may query the devices, as the lock is
    // re-entrant, but must not add or remove callbacks, which would change the vector being
    // walked.
    for (auto* c : callbacks)
        c->midiMessageArrived (name, message);
    return true;
}

std::vector<juce::uint8> LoopbackMidiDevices::sentBytes (const juce::String& outputIdentifier) const
{
    const juce::ScopedLock sl (lock);
    if (auto* o = findOutput (outputIdentifier))
        return o->bytes;
    return {};
}

void LoopbackMidiDevices::clearSent (const juce::String& outputIdentifier)
{
    const juce::ScopedLock sl (lock);
    if (auto* o = findOutput (outputIdentifier))
        o->bytes.clear();
}

int LoopbackMidiDevices::timesOpened (const juce::String& outputIdentifier) const
{
    const juce::ScopedLock sl (lock);
    auto* o = findOutput (outputIdentifier);
    return o != nullptr ? o->opened : 0;
}

int LoopbackMidiDevices::openPorts (const juce::String& outputIdentifier) const
{
    const juce::ScopedLock sl (lock);
    auto* o = findOutput (outputIdentifier);
    return o != nullptr ? o->open : 0;
}

juce::Array<juce::MidiDeviceInfo> LoopbackMidiDevices::getInputs()
{
    const juce::ScopedLock sl (lock);
    return inputs;
}

juce::Array<juce::MidiDeviceInfo> LoopbackMidiDevices::getOutputs()
{
    const juce::ScopedLock sl (lock);
    juce::Array<juce::MidiDeviceInfo> result;
    for (const auto& o : outputs)
        if (o->plugged)
            result.add (o->info);
    return result;
}

bool LoopbackMidiDevices::isInputEnabled (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    return enabledInputs.contains (identifier);
}

void LoopbackMidiDevices::setInputEnabled (const juce::String& identifier, bool enabled)
{
    const juce::ScopedLock sl (lock);
    // Plugging is not checked: an input can be enabled before it appears, and playIn tests both
    // conditions.
    if (enabled)
        enabledInputs.addIfNotAlreadyThere (identifier);
    else
        enabledInputs.removeString (identifier);
}

void LoopbackMidiDevices::addInputCallback (InputCallback* callback)
{
    const juce::ScopedLock sl (lock);
    if (callback != nullptr && std::find (callbacks.begin(), callbacks.end(), callback) == callbacks.end())
        callbacks.push_back (callback);
}

void LoopbackMidiDevices::removeInputCallback (InputCallback* callback)
{
    const juce::ScopedLock sl (lock); // waits for a delivery in progress
    callbacks.erase (std::remove (callbacks.begin(), callbacks.end(), callback), callbacks.end());
}

std::unique_ptr<MidiOutputPort> LoopbackMidiDevices::openOutput (const juce::String& identifier)
{
    const juce::ScopedLock sl (lock);
    auto* o = findOutput (identifier);
    if (o == nullptr || ! o->plugged)
        return nullptr;
    // The opened count only grows, while open is lowered again by the port's destructor.
    ++o->opened;
    ++o->open;
    return std::make_unique<Port> (*this, o->info);
}

// The caller holds the lock. Entries are never erased and each has its own allocation, so the
// pointer stays valid when the vector grows. Null means the identifier was never plugged in as an
// output.
LoopbackMidiDevices::Output* LoopbackMidiDevices::findOutput (const juce::String& identifier) const
{
    for (const auto& o : outputs)
        if (o->info.identifier == identifier)
            return o.get();
    return nullptr;
}
