/*
 * Keeps the program's named MIDI connections in two lists of a ValueTree and ties them to devices.
 * Outputs are opened on first use and cached by connection name; inputs are enabled for the active
 * connections, and one callback hears them all. An incoming message is posted from the delivering
 * thread to the message thread, where the newest pushed handler takes it or, with no handler
 * present, the mapper does. When the monitor finds changed device lists, the manager drops what
 * vanished, looks up the active connections again and tells its listeners.
 */
#include "remote/midi/MidiConnections.h"

#include "app/Identifiers.h"
#include "remote/midi/MidiToCommandMapper.h"

#include <algorithm>
#include <cmath>
#include <set>

//==============================================================================
juce::ValueTree MidiConnectionInfo::toTree() const
{
    juce::ValueTree t (IDs::MidiConnection);
    t.setProperty (IDs::midiConnIsActive, isActive, nullptr);
    t.setProperty (IDs::midiConnIsInput, isInput ? 1 : 0, nullptr);
    t.setProperty (IDs::midiConnName, name, nullptr);
    t.setProperty (IDs::midiConnDeviceName, deviceName, nullptr);
    t.setProperty (IDs::midiConnDeviceIdentifier, deviceIdentifier, nullptr);
    t.setProperty (IDs::midiConnChannel, channel, nullptr);
    t.setProperty (IDs::uid, uid, nullptr);
    return t;
}

MidiConnectionInfo MidiConnectionInfo::fromTree (const juce::ValueTree& t)
{
    // Missing properties give an inactive input on channel 1 with uid 0.
    MidiConnectionInfo info;
    info.isActive = (bool) t.getProperty (IDs::midiConnIsActive, false);
    info.isInput = (int) t.getProperty (IDs::midiConnIsInput, 1) != 0;
    info.name = t.getProperty (IDs::midiConnName, juce::String()).toString();
    info.deviceName = t.getProperty (IDs::midiConnDeviceName, juce::String()).toString();
    info.deviceIdentifier = t.getProperty (IDs::midiConnDeviceIdentifier, juce::String()).toString();
    info.channel = (int) t.getProperty (IDs::midiConnChannel, 1);
    info.uid = (int) t.getProperty (IDs::uid, 0);
    return info;
}

//==============================================================================
namespace
{
// The 3 is the octave given to middle C, so note 60 reads C3 and note 36 reads C1.
juce::String noteName (int note) { return juce::MidiMessage::getMidiNoteName (note, true, true, 3); }

// The true also counts a note-on with velocity 0 as a note-off.
bool isNoteOff (const juce::MidiMessage& m) { return m.isNoteOff (true); }

juce::MidiMessage stamped (juce::MidiMessage m, double time)
{
    m.setTimeStamp (time);
    return m;
}
} // namespace

juce::String describeMidiMessage (const juce::MidiMessage& m)
{
    // The false leaves out note-ons of velocity 0, so they fall through to the note-off test
    // below.
    if (m.isNoteOn (false))
        return "Note on " + noteName (m.getNoteNumber());
    if (isNoteOff (m))
        return "Note off " + noteName (m.getNoteNumber());
    if (m.isProgramChange())
        return "Program change " + juce::String (m.getProgramChangeNumber());
    if (m.isPitchWheel())
        return "Pitch wheel " + juce::String (m.getPitchWheelValue());
    if (m.isAftertouch())
        return "After touch " + noteName (m.getNoteNumber()) + ": " + juce::String (m.getAfterTouchValue());
    if (m.isChannelPressure())
        return "Channel pressure " + juce::String (m.getChannelPressureValue());
    // All notes off and all sound off are controller messages as well, so they must be tested
    // before isController or they would be described as plain controllers.
    if (m.isAllNotesOff())
        return "All notes off";
    if (m.isAllSoundOff())
        return "All sound off";
    if (m.isMetaEvent())
        return "Meta event";
    if (m.isController())
    {
        const int number = m.getControllerNumber();
        const char* name = juce::MidiMessage::getControllerName (number);
        return "Controller " + (name != nullptr ? juce::String (name) : "[" + juce::String (number) + "]") + ": "
               + juce::String (m.getControllerValue());
    }
    return juce::String::toHexString (m.getRawData(), m.getRawDataSize(), 1);
}

// Turns seconds into hours, minutes, seconds and milliseconds: 3725.5 gives 01:02:05.500. Hours
// wrap at 24, so 90000 seconds read 01:00:00.000.
juce::String formatMidiLogTime (double d)
{
    // NaN and infinity have no integer value, and a negative time comes from a stamp earlier than
    // the start; all of them read as zero.
    if (! std::isfinite (d) || d < 0.0)
        d = 0.0;
    const auto whole = (juce::int64) d;
    return juce::String::formatted ("%02d:%02d:%02d.%03d", (int) ((whole / 3600) % 24), (int) ((whole / 60) % 60),
                                    (int) (whole % 60), (int) (((juce::int64) (d * 1000.0)) % 1000));
}

//==============================================================================
MidiDeviceMonitor::MidiDeviceMonitor (MidiDevices& d) : devices (d)
{
    inputs = devices.getInputs();
    outputs = devices.getOutputs();
    startTimer (pollIntervalMs);
}

MidiDeviceMonitor::~MidiDeviceMonitor()
{
    stopTimer();
}

bool MidiDeviceMonitor::poll()
{
    auto nowIn = devices.getInputs();
    auto nowOut = devices.getOutputs();
    // The arrays compare element by element, by name and identifier, so a renamed device or a
    // different order counts as a change too.
    if (nowIn == inputs && nowOut == outputs)
        return false;
    inputs = std::move (nowIn);
    outputs = std::move (nowOut);
    listeners.call ([] (Listener& l) { l.midiDevicesChanged(); });
    return true;
}

//==============================================================================
class MidiConnectionManager::IncomingMessageCallback : public juce::CallbackMessage
{
public:
    IncomingMessageCallback (std::weak_ptr<CallbackState> s, const juce::MidiMessage& m, const juce::String& source)
        : state (std::move (s)), message (m), sourceName (source)
    {
    }
    void messageCallback() override
    {
        // The message may wait in the queue until after the manager is destroyed; the destructor
        // clears both the manager pointer and its hold on the state, and either one stops the
        // delivery here.
        const auto strong = state.lock();
        if (strong == nullptr)
            return;
        if (auto* manager = strong->manager.load())
            manager->deliverMessage (message, sourceName);
    }

private:
    std::weak_ptr<CallbackState> state;
    juce::MidiMessage message;
    juce::String sourceName;
};

MidiConnectionManager::MidiConnectionManager (juce::ValueTree r, MidiDevices& d)
    : root (r),
      inputsTree (root.getOrCreateChildWithName (IDs::MidiConnInputs, nullptr)),
      outputsTree (root.getOrCreateChildWithName (IDs::MidiConnOutputs, nullptr)),
      devices (d),
      startTime (juce::Time::getMillisecondCounterHiRes() / 1000.0),
      monitor (d),
      callbackState (std::make_shared<CallbackState>())
{
    // Set before any input is activated, since a message may arrive as soon as the callback is
    // registered.
    callbackState->manager = this;
    if (inputsTree.getNumChildren() == 0)
        appendDefault (true);
    if (outputsTree.getNumChildren() == 0)
        appendDefault (false);

    // Numbers run through both lists and replace whatever was stored: two inputs and one output
    // get 1000, 1001 and 1002.
    int uid = 1000;
    for (auto c : inputsTree)
        c.setProperty (IDs::uid, uid++, nullptr);
    for (auto c : outputsTree)
        c.setProperty (IDs::uid, uid++, nullptr);

    // Listening starts only now, so the default connections and new uids above do not come back as
    // edits.
    root.addListener (this);
    monitor.addListener (this);
    activateActiveInputs();
}

MidiConnectionManager::~MidiConnectionManager()
{
    // First the sources of new calls are cut off, then the state that queued messages look at, and
    // last the ports and handlers are released.
    monitor.removeListener (this);
    root.removeListener (this);
    if (inputCallbackRegistered)
        devices.removeInputCallback (this); // no delivery runs after this
    inputCallbackRegistered = false;
    callbackState->manager = nullptr;
    callbackState.reset();
    monitor.stop();
    outputCache.clear();
    handlers.clear();
}

void MidiConnectionManager::appendDefault (bool in)
{
    // The device identifier stays empty, so activateInput skips this placeholder until a device is
    // set in it.
    MidiConnectionInfo info;
    info.isInput = in;
    info.isActive = true;
    info.name = "default";
    info.deviceName = "no device";
    info.channel = 1;
    addConnection (info, -1);
}

juce::StringArray MidiConnectionManager::getConnectionNames (bool in) const
{
    juce::StringArray names;
    for (const auto& c : list (in))
        names.addIfNotAlreadyThere (c.getProperty (IDs::midiConnName).toString(), true);
    return names;
}

// Several connections may share a name; the first active one in list order stands for it. Names
// are compared with case, and out is left untouched when none fits.
bool MidiConnectionManager::findActiveConnection (bool in, const juce::String& name, MidiConnectionInfo& out) const
{
    for (const auto& c : list (in))
    {
        const auto info = MidiConnectionInfo::fromTree (c);
        if (info.name == name && info.isActive)
        {
            out = info;
            return true;
        }
    }
    return false;
}

// Passing the last result plus 1 as start continues the search. Returns the index in the list, or
// -1 with out untouched.
int MidiConnectionManager::findConnectionByDevice (const juce::String& deviceName, bool in, MidiConnectionInfo& out,
                                                   bool activeOnly, int start) const
{
    const auto& l = list (in);
    for (int i = juce::jmax (0, start); i < l.getNumChildren(); ++i)
    {
        const auto info = MidiConnectionInfo::fromTree (l.getChild (i));
        if (info.deviceName == deviceName && (info.isActive || ! activeOnly))
        {
            out = info;
            return i;
        }
    }
    return -1;
}

void MidiConnectionManager::getConnection (bool in, int index, MidiConnectionInfo& out) const
{
    if (index >= 0 && index < list (in).getNumChildren())
        out = MidiConnectionInfo::fromTree (list (in).getChild (index));
}

void MidiConnectionManager::addConnection (MidiConnectionInfo info, int index)
{
    // The caller's uid is replaced, so a copied connection cannot bring a duplicate into its list.
    info.uid = nextFreeUid (info.isInput);
    auto& l = list (info.isInput);
    // A position outside the list means append, and listeners are told -1 rather than the real
    // index: with three children, index 3 becomes -1.
    if (index < 0 || index >= l.getNumChildren())
        index = -1;
    auto tree = info.toTree();
    l.addChild (tree, index, nullptr);
    listeners.call ([&] (Listener& li) { li.midiConnectionAdded (tree, index); });
}

void MidiConnectionManager::removeConnection (bool in, int index)
{
    auto& l = list (in);
    if (index < 0 || index >= l.getNumChildren())
        return;
    // This handle keeps the node alive after the removal, so listeners can still read it; the
    // index they get is its former place.
    auto tree = l.getChild (index);
    l.removeChild (index, nullptr);
    listeners.call ([&] (Listener& li) { li.midiConnectionRemoved (tree, index); });
}

// Takes the lowest free number from 1000 up within one list: with 1000, 1001 and 1003 in use it
// gives 1002. A removed connection's number can be given out again.
int MidiConnectionManager::nextFreeUid (bool in) const
{
    std::set<int> used;
    for (const auto& c : list (in))
        used.insert ((int) c.getProperty (IDs::uid, 0));
    int uid = 1000;
    while (used.count (uid) != 0)
        ++uid;
    return uid;
}

void MidiConnectionManager::outputsEdited (const juce::ValueTree& changed)
{
    // An edit may change names, devices or activity, so the whole cache goes and getOutput
    // resolves each name again at its next use. A port closes once nobody else shares it.
    if (changed == outputsTree || changed.getParent() == outputsTree)
        outputCache.clear();
}

void MidiConnectionManager::sendConnectionsChanged()
{
    listeners.call ([this] (Listener& l) { l.midiConnectionsChanged (root); });
}

//==============================================================================
std::shared_ptr<MidiOutputPort> MidiConnectionManager::getOutput (const juce::String& name, bool reopen)
{
    // A cached null counts as an answer as well: a device that failed to open is not tried again
    // at each message, only on reopen or after the cache is cleared.
    if (const auto it = outputCache.find (name); it != outputCache.end() && ! reopen)
        return it->second;
    MidiConnectionInfo info;
    if (! findActiveConnection (false, name, info))
        return nullptr;
    std::shared_ptr<MidiOutputPort> output;
    for (const auto& d : devices.getOutputs())
    {
        if (d.identifier != info.deviceIdentifier)
            continue;
        // Connections to the same device share one port. A port already open is kept even when
        // reopen is asked for, so an unchanged device is not closed and opened again.
        output = findOpenOutput (d.identifier);
        if (output == nullptr)
            output = devices.openOutput (d.identifier);
        break;
    }
    outputCache[name] = output;
    return output;
}

bool MidiConnectionManager::isOutputConnected (const juce::String& name, bool reopen)
{
    MidiConnectionInfo info;
    // The active test comes first because a cached port says nothing about activity. getOutput may
    // open the device as a side effect.
    return findActiveConnection (false, name, info) && getOutput (name, reopen) != nullptr;
}

std::shared_ptr<MidiOutputPort> MidiConnectionManager::findOpenOutput (const juce::String& identifier) const
{
    for (const auto& [name, output] : outputCache)
        if (output != nullptr && output->getDeviceInfo().identifier == identifier)
            return output;
    return nullptr;
}

void MidiConnectionManager::sendControllerMessage (const ControllerMidiMessage& m)
{
    auto output = getOutput (m.connectionName, false);
    if (output == nullptr)
        return;
    // The types are MIDI status bytes with the channel bits clear. Note-off takes no second
    // parameter, program change uses it as the bank, and other types are dropped.
    switch (m.type)
    {
        case 128: sendNoteOff (output, m.channel, m.param1); break;
        case 144: sendNoteOn (output, m.channel, m.param1, m.param2); break;
        case 176: sendController (output, m.channel, m.param1, m.param2); break;
        case 192: sendProgramChange (output, m.channel, m.param1, m.param2); break;
        default: break;
    }
}

namespace
{
// MIDI channels count from 1 in JUCE; a channel of 0 becomes 1 and 17 becomes 16.
int channelOf (int channel) { return juce::jlimit (1, 16, channel); }
} // namespace

double MidiConnectionManager::sinceStart() const
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0 - startTime;
}

void MidiConnectionManager::sendNoteOn (const std::shared_ptr<MidiOutputPort>& output, int channel, int note, int velocity)
{
    if (output == nullptr)
        return;
    // Velocities from 128 to 255 are held at 127. Velocity 0 stays 0, which receivers take as a
    // note-off.
    const auto v = (juce::uint8) juce::jmin (127, (int) (juce::uint8) velocity);
    output->sendMessageNow (stamped (juce::MidiMessage::noteOn (channelOf (channel), note & 0x7f, v), sinceStart()));
}

void MidiConnectionManager::sendNoteOff (const std::shared_ptr<MidiOutputPort>& output, int channel, int note)
{
    if (output == nullptr)
        return;
    output->sendMessageNow (stamped (juce::MidiMessage::noteOff (channelOf (channel), note & 0x7f, (juce::uint8) 0), sinceStart()));
}

void MidiConnectionManager::sendController (const std::shared_ptr<MidiOutputPort>& output, int channel, int controller, int value)
{
    if (output == nullptr)
        return;
    output->sendMessageNow (stamped (juce::MidiMessage::controllerEvent (channelOf (channel), controller & 0x7f, value & 0x7f), sinceStart()));
}

void MidiConnectionManager::sendProgramChange (const std::shared_ptr<MidiOutputPort>& output, int channel, int program, int bank)
{
    if (output == nullptr)
        return;
    const double t = sinceStart();
    // Bank select (controller 0) must go out before the program change, since receivers apply it
    // with the next program change. A negative bank leaves it out.
    if (bank >= 0)
        output->sendMessageNow (stamped (juce::MidiMessage::controllerEvent (channelOf (channel), 0, bank & 0x7f), t));
    output->sendMessageNow (stamped (juce::MidiMessage::programChange (channelOf (channel), program & 0x7f), t));
}

//==============================================================================
void MidiConnectionManager::activateInput (const juce::String& identifier)
{
    // The state is null only once the destructor has released it. An empty or unlisted identifier
    // is skipped silently, so a connection may name a device that is not plugged in.
    if (callbackState == nullptr || ! isDeviceAvailable (true, identifier))
        return;
    juce::Logger::writeToLog ("Activating Midi Input...");
    if (! devices.isInputEnabled (identifier))
        devices.setInputEnabled (identifier, true);
    // One registration serves all inputs; it stays until the destructor, even when every input is
    // disabled again.
    if (! inputCallbackRegistered)
    {
        devices.addInputCallback (this);
        inputCallbackRegistered = true;
    }
    juce::Logger::writeToLog ("    ...midi input activated");
}

void MidiConnectionManager::deactivateInput (const juce::String& identifier)
{
    if (identifier.isNotEmpty() && devices.isInputEnabled (identifier))
        devices.setInputEnabled (identifier, false);
}

void MidiConnectionManager::activateActiveInputs()
{
    for (const auto& c : inputsTree)
    {
        const auto info = MidiConnectionInfo::fromTree (c);
        if (info.isActive)
            activateInput (info.deviceIdentifier);
    }
}

void MidiConnectionManager::refreshInput (const juce::String& name)
{
    MidiConnectionInfo info;
    if (findActiveConnection (true, name, info))
        activateInput (info.deviceIdentifier);
}

void MidiConnectionManager::releaseInputUnlessUsed (const juce::String& identifier)
{
    // Only active input connections count as users. The tree must already hold the edit, or the
    // edited connection would still count as a user of its old device.
    if (! isDeviceIdentifierInUse (identifier))
        deactivateInput (identifier);
}

void MidiConnectionManager::changeInputDevice (const juce::String& name, const juce::String& previousIdentifier)
{
    MidiConnectionInfo info;
    if (! findActiveConnection (true, name, info))
        return;
    releaseInputUnlessUsed (previousIdentifier);
    activateInput (info.deviceIdentifier); // nothing for a device that is not there
}

void MidiConnectionManager::inputConnectionEdited (const juce::ValueTree& connection, const juce::String& previousIdentifier)
{
    const auto info = MidiConnectionInfo::fromTree (connection);
    // Unlike in changeInputDevice, this step also runs for a connection that is now inactive, so
    // its former device is switched off unless another active connection needs it.
    releaseInputUnlessUsed (previousIdentifier);
    if (info.isActive)
        activateInput (info.deviceIdentifier);
}

bool MidiConnectionManager::isInputConnected (const juce::String& name) const
{
    MidiConnectionInfo info;
    return findActiveConnection (true, name, info) && info.deviceIdentifier.isNotEmpty()
           && devices.isInputEnabled (info.deviceIdentifier);
}

bool MidiConnectionManager::isDeviceAvailable (bool in, const juce::String& identifier) const
{
    if (identifier.isEmpty())
        return false;
    // Asks the devices afresh rather than using the monitor's lists, which may be one poll behind.
    for (const auto& d : in ? devices.getInputs() : devices.getOutputs())
        if (d.identifier == identifier)
            return true;
    return false;
}

bool MidiConnectionManager::anyActiveInput (const std::function<bool (const MidiConnectionInfo&)>& test) const
{
    for (const auto& c : inputsTree)
    {
        const auto info = MidiConnectionInfo::fromTree (c);
        if (info.isActive && test (info))
            return true;
    }
    return false;
}

bool MidiConnectionManager::isDeviceNameInUse (const juce::String& deviceName) const
{
    return anyActiveInput ([&] (const MidiConnectionInfo& info) { return info.deviceName == deviceName; });
}

bool MidiConnectionManager::isDeviceIdentifierInUse (const juce::String& identifier) const
{
    return anyActiveInput ([&] (const MidiConnectionInfo& info) { return info.deviceIdentifier == identifier; });
}

//==============================================================================
void MidiConnectionManager::midiMessageArrived (const juce::String& sourceName, const juce::MidiMessage& message)
{
    // Runs on the delivering thread, so it touches neither handlers nor trees; logging, handlers
    // and mapper wait for the message thread.
    postIncomingMessage (message, sourceName);
}

void MidiConnectionManager::postIncomingMessage (const juce::MidiMessage& message, const juce::String& sourceName)
{
    // The input callback is unregistered before the state goes, so no thread copies it then.
    std::weak_ptr<CallbackState> state = callbackState;
    (new IncomingMessageCallback (std::move (state), message, sourceName))->post();
}

void MidiConnectionManager::deliverMessage (const juce::MidiMessage& message, const juce::String& sourceName)
{
    if (logMessages)
        logIncomingMessage (message, sourceName);
    // While a handler is present the mapper gets nothing, even if the handler has no use for the
    // message.
    if (handlers.empty())
    {
        if (mapper != nullptr)
            mapper->handleMidiMessage (message, sourceName);
        return;
    }
    offerToTopHandler (message, sourceName);
}

bool MidiConnectionManager::offerToTopHandler (const juce::MidiMessage& message, const juce::String& sourceName)
{
    if (handlers.empty())
        return false;
    // A copy: the handler may push or remove handlers while it runs.
    const auto [key, handler] = handlers.back();
    // True from the handler means it is finished and its entry goes. The return value below only
    // says that a handler was called, not what it answered.
    if (handler (message, sourceName))
        removeMessageHandler (key);
    return true;
}

bool MidiConnectionManager::pushMessageHandler (const void* key, MidiMessageHandler handler)
{
    if (! handler)
        return false;
    // A key can be present only once, so removing by key never takes away a second handler.
    for (const auto& h : handlers)
        if (h.first == key)
            return false;
    handlers.emplace_back (key, std::move (handler));
    return true;
}

void MidiConnectionManager::removeMessageHandler (const void* key)
{
    // Removes from any depth of the stack. An unknown key changes nothing, so a handler may remove
    // itself and still return true.
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [key] (const auto& h) { return h.first == key; }),
                    handlers.end());
}

juce::String MidiConnectionManager::incomingMessageLine (const juce::MidiMessage& message, const juce::String& sourceName) const
{
    // JUCE stamps device input in seconds of the same counter that startTime was read from: a
    // start at 100.0 and a stamp of 103.25 read 00:00:03.250.
    auto line = formatMidiLogTime (message.getTimeStamp() - startTime) + "  -  " + describeMidiMessage (message) + " ("
                + sourceName + ")";
    if (isNoteOff (message))
        line << " vel=" << (int) message.getVelocity();
    return line;
}

void MidiConnectionManager::logIncomingMessage (const juce::MidiMessage& message, const juce::String& sourceName) const
{
    juce::Logger::writeToLog (incomingMessageLine (message, sourceName));
}

//==============================================================================
void MidiConnectionManager::midiDevicesChanged()
{
    // In each pair closing comes before reopening, so a vanished device is let go before the
    // active connections are looked up. Listeners are told last and see the finished state.
    closeVanishedDevices (false);
    reopenConnections (false);
    closeVanishedDevices (true);
    reopenConnections (true);
    dumpState();
    sendConnectionsChanged();
}

void MidiConnectionManager::closeVanishedDevices (bool in)
{
    if (! in)
    {
        const auto current = devices.getOutputs();
        for (auto& [name, output] : outputCache)
        {
            if (output == nullptr)
                continue;
            const auto id = output->getDeviceInfo().identifier;
            // Only the port is released; the name stays in the cache with null, so
            // reopenConnections does not take the cache for unused.
            if (std::none_of (current.begin(), current.end(), [&] (const auto& d) { return d.identifier == id; }))
                output.reset();
        }
        return;
    }
    const auto current = devices.getInputs();
    for (const auto& c : inputsTree)
    {
        const auto info = MidiConnectionInfo::fromTree (c);
        if (info.deviceIdentifier.isEmpty() || ! devices.isInputEnabled (info.deviceIdentifier))
            continue;
        const bool present = std::any_of (current.begin(), current.end(), [&] (const auto& d)
                                          { return d.identifier == info.deviceIdentifier && d.name == info.deviceName; });
        // Switching off matters for the device's return, because activateInput enables only what
        // is not enabled already. A listed device whose name no longer matches is switched off
        // too.
        if (! present)
            devices.setInputEnabled (info.deviceIdentifier, false);
    }
}

void MidiConnectionManager::reopenConnections (bool in)
{
    if (! in)
    {
        // An empty cache means no output has been looked up since the last edit, so opening still
        // waits for first use.
        if (outputCache.empty())
            return;
        for (const auto& c : outputsTree)
        {
            const auto info = MidiConnectionInfo::fromTree (c);
            if (info.isActive)
                getOutput (info.name, true);
        }
        return;
    }
    if (inputCallbackRegistered)
        activateActiveInputs();
}

juce::StringArray MidiConnectionManager::stateLines() const
{
    juce::StringArray lines;
    lines.add ("MidiConnectionManager");
    lines.add ("  Output Devices");
    // An entry with null was looked up but has no port: the device was absent, failed to open or
    // has vanished since.
    for (const auto& [name, output] : outputCache)
        lines.add ("    " + name + "     " + (output != nullptr ? output->getDeviceInfo().name : juce::String ("<not opened>")));
    lines.add ("  Output Connections");
    for (const auto& c : outputsTree)
    {
        const auto info = MidiConnectionInfo::fromTree (c);
        lines.add ("    " + info.name + "   " + (info.isActive ? "IsActive" : "NotActive") + "    " + info.deviceName);
    }
    lines.add ("  Input Connections");
    for (const auto& c : inputsTree)
    {
        const auto info = MidiConnectionInfo::fromTree (c);
        lines.add ("    " + info.name + "   " + (info.isActive ? "IsActive" : "NotActive") + "    "
                   + (isInputConnected (info.name) ? "Connected   " : "NotConnected   ") + info.deviceName);
    }
    return lines;
}

void MidiConnectionManager::dumpState() const
{
    // Goes straight to the debug output, not through the logger that writeToLog uses.
    for (const auto& line : stateLines())
        juce::Logger::outputDebugString (line);
}
