#pragma once

#include "remote/midi/MidiDevices.h"
#include "remote/osc/OscConnections.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class MidiToCommandMapper;

/** One named MIDI connection (an input from a controller or an output to an instrument), as
    stored in a "MidiConnection" tree. A default record is what a lookup leaves when it finds
    nothing: an inactive input on "no device". */
struct MidiConnectionInfo
{
    bool isInput = true;
    bool isActive = false;
    juce::String name;
    juce::String deviceName { "no device" };
    juce::String deviceIdentifier;
    int channel = 0;
    int uid = 0;

    juce::ValueTree toTree() const;
    /** Reads a connection tree; a missing property takes the stored default (inactive input,
        empty name and device, channel 1, uid 0). */
    static MidiConnectionInfo fromTree (const juce::ValueTree& tree);
};

/** The text of a MIDI message as the log shows it ("Note on C3", "Controller Volume (coarse): 64",
    "Program change 5", ...); note 60 is C3. */
juce::String describeMidiMessage (const juce::MidiMessage& message);
/** "hh:mm:ss.mmm" of seconds (hours counted modulo 24). */
juce::String formatMidiLogTime (double seconds);

/** Polls the system's MIDI input and output lists every two seconds and tells its listeners when
    either changed (count, a name or an identifier at a position; a new order counts).
    Message thread. */
class MidiDeviceMonitor : private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void midiDevicesChanged() = 0;
    };

    explicit MidiDeviceMonitor (MidiDevices& devices);
    ~MidiDeviceMonitor() override;

    static constexpr int pollIntervalMs = 2000;

    /** Reads both lists now; true (and the listeners told) when they changed. */
    bool poll();
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    void stop() { stopTimer(); }

private:
    void timerCallback() override { poll(); }

    MidiDevices& devices;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    juce::ListenerList<Listener> listeners;
};

/** A one-shot taker of incoming MIDI: returns true when done (and is then removed). */
using MidiMessageHandler = std::function<bool (const juce::MidiMessage& message, const juce::String& sourceName)>;

/** The program's named MIDI connections under a root tree ("MidiConnInputs", "MidiConnOutputs"):
    enables the input devices of the active inputs and hears them all, opens and shares the
    output devices of the outputs on demand (and lets them go when the outputs are edited),
    follows devices that come and go, and brings every
    incoming message from the device's thread to the message thread, where the newest one-shot
    handler takes it or, without one, the MIDI-to-command map. Message thread, but for the input
    callback. */
class MidiConnectionManager : private juce::ValueTree::Listener,
                              private MidiDevices::InputCallback,
                              private MidiDeviceMonitor::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void midiConnectionAdded (juce::ValueTree, int) {}
        virtual void midiConnectionRemoved (juce::ValueTree, int) {}
        virtual void midiConnectionsChanged (juce::ValueTree) {}
    };

    MidiConnectionManager (juce::ValueTree root, MidiDevices& devices);
    ~MidiConnectionManager() override;

    // Connections
    juce::StringArray getConnectionNames (bool inputs) const;
    bool findActiveConnection (bool inputs, const juce::String& name, MidiConnectionInfo& out) const;
    int findConnectionByDevice (const juce::String& deviceName, bool inputs, MidiConnectionInfo& out, bool activeOnly,
                                int start) const;
    void getConnection (bool inputs, int index, MidiConnectionInfo& out) const;
    int getNumConnections (bool inputs) const { return list (inputs).getNumChildren(); }
    juce::ValueTree getListTree (bool inputs) const { return list (inputs); }
    void addConnection (MidiConnectionInfo info, int index);
    void removeConnection (bool inputs, int index);
    int nextFreeUid (bool inputs) const;
    void sendConnectionsChanged();

    // Outputs
    std::shared_ptr<MidiOutputPort> getOutput (const juce::String& name, bool reopen);
    bool isOutputConnected (const juce::String& name, bool reopen);
    std::shared_ptr<MidiOutputPort> findOpenOutput (const juce::String& identifier) const;
    void sendControllerMessage (const ControllerMidiMessage& message);
    void sendNoteOn (const std::shared_ptr<MidiOutputPort>& output, int channel, int note, int velocity);
    void sendNoteOff (const std::shared_ptr<MidiOutputPort>& output, int channel, int note);
    void sendController (const std::shared_ptr<MidiOutputPort>& output, int channel, int controller, int value);
    void sendProgramChange (const std::shared_ptr<MidiOutputPort>& output, int channel, int program, int bank);

    // Inputs
    void activateInput (const juce::String& identifier);
    void deactivateInput (const juce::String& identifier);
    void activateActiveInputs();
    void refreshInput (const juce::String& name);
    /** Lets go of the input device (by its identifier) unless an active input still uses it. */
    void releaseInputUnlessUsed (const juce::String& identifier);
    /** After the input connection `name` took another device: lets go of the previous device
        (by its identifier) unless an active input still uses it, then enables the new one. */
    void changeInputDevice (const juce::String& name, const juce::String& previousIdentifier);
    /** After an input connection was edited in any way (switched, renamed, another device): the
        previous device goes when no active input uses it, the connection's device comes when it
        is active. */
    void inputConnectionEdited (const juce::ValueTree& connection, const juce::String& previousIdentifier);
    bool isInputConnected (const juce::String& name) const;
    bool isDeviceAvailable (bool inputs, const juce::String& identifier) const;
    bool isDeviceNameInUse (const juce::String& deviceName) const;
    bool isDeviceIdentifierInUse (const juce::String& identifier) const;
    bool isInputCallbackRegistered() const noexcept { return inputCallbackRegistered; }

    // Incoming messages
    /** From any thread: the message goes to the message thread as if the device sent it. */
    void postIncomingMessage (const juce::MidiMessage& message, const juce::String& sourceName);
    void deliverMessage (const juce::MidiMessage& message, const juce::String& sourceName);
    /** Offers the message to the top handler only; true when there was one. */
    bool offerToTopHandler (const juce::MidiMessage& message, const juce::String& sourceName);
    /** Puts a handler on top. False (nothing changes) for an empty handler or a key already on
        the stack, whose handler stays where it is. */
    bool pushMessageHandler (const void* key, MidiMessageHandler handler);
    void removeMessageHandler (const void* key);
    int getNumMessageHandlers() const noexcept { return (int) handlers.size(); }
    void setMapper (MidiToCommandMapper* m) noexcept { mapper = m; }
    MidiToCommandMapper* getMapper() const noexcept { return mapper; }
    /** Log every incoming message (logIncomingMessage) as it is delivered. */
    void setLogMessages (bool on) noexcept { logMessages = on; }
    bool getLogMessages() const noexcept { return logMessages; }
    void logIncomingMessage (const juce::MidiMessage& message, const juce::String& sourceName) const;
    juce::String incomingMessageLine (const juce::MidiMessage& message, const juce::String& sourceName) const;
    double getStartTime() const noexcept { return startTime; }

    // Device changes
    void midiDevicesChanged() override;
    void closeVanishedDevices (bool inputs);
    void reopenConnections (bool inputs);
    juce::StringArray stateLines() const;
    void dumpState() const;
    MidiDeviceMonitor& getDeviceMonitor() noexcept { return monitor; }
    MidiDevices& getDevices() noexcept { return devices; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    struct CallbackState
    {
        std::atomic<MidiConnectionManager*> manager { nullptr };
    };
    class IncomingMessageCallback;

    juce::ValueTree& list (bool inputs) { return inputs ? inputsTree : outputsTree; }
    const juce::ValueTree& list (bool inputs) const { return inputs ? inputsTree : outputsTree; }
    void appendDefault (bool inputs);
    bool anyActiveInput (const std::function<bool (const MidiConnectionInfo&)>& test) const;
    /** Seconds since the manager was made: the time stamp of what it sends. */
    double sinceStart() const;

    void midiMessageArrived (const juce::String& sourceName, const juce::MidiMessage& message) override;

    /** A change under the outputs list lets go of the opened outputs: an output switched off,
        renamed, moved to another device or removed keeps nothing open under its old state, and
        the next send looks its connection up again. */
    void outputsEdited (const juce::ValueTree& changed);

    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier&) override { outputsEdited (t); sendConnectionsChanged(); }
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { outputsEdited (parent); sendConnectionsChanged(); }
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { outputsEdited (parent); sendConnectionsChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendConnectionsChanged(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendConnectionsChanged(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendConnectionsChanged(); }

    juce::ValueTree root, inputsTree, outputsTree;
    MidiDevices& devices;
    bool inputCallbackRegistered = false;
    double startTime = 0.0;
    juce::ListenerList<Listener> listeners;
    std::vector<std::pair<const void*, MidiMessageHandler>> handlers;
    std::map<juce::String, std::shared_ptr<MidiOutputPort>> outputCache;
    MidiToCommandMapper* mapper = nullptr;
    MidiDeviceMonitor monitor;
    std::shared_ptr<CallbackState> callbackState;
    bool logMessages = false;

    JUCE_DECLARE_NON_COPYABLE (MidiConnectionManager)
};
