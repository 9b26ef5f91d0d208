#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_osc/juce_osc.h>

#include <functional>
#include <map>
#include <memory>
#include <set>

/** One OSC connection: where the program listens (the input) or where it sends (an output), as
    stored in an "OscConnection" tree. */
struct OscConnectionInfo
{
    bool isInput = true;
    bool isActive = false;
    juce::String name;
    juce::String ip { "0.0.0.0" };
    int port = 8000;
    bool sendLVData = false;
    int uid = -1;

    juce::ValueTree toTree() const;
    /** Reads a connection tree; a missing property takes the stored default (name "default",
        ip "0.0.0.0", port 8000, inactive, not an input, uid -1). */
    static OscConnectionInfo fromTree (const juce::ValueTree& tree);
};

/** One OSC message of a controller event: an output's name, an address and its data (one
    argument a line). */
struct ControllerOscMessage
{
    juce::String connectionName { "default" };
    juce::String address { "/address" };
    juce::String data;

    juce::ValueTree toTree() const;
    static ControllerOscMessage fromTree (const juce::ValueTree& tree);
};

/** One MIDI message of a controller event: an output's name, a type code, two parameters and a
    channel. What they make is the MIDI connections' business. */
struct ControllerMidiMessage
{
    juce::String connectionName { "default" };
    int type = 0;
    int param1 = -1;
    int param2 = -1;
    int channel = 1;

    juce::ValueTree toTree() const;
    static ControllerMidiMessage fromTree (const juce::ValueTree& tree);
};

/** Where the remote-control layer's warnings go: the program shows a message box, tests record,
    and without a sink they are logged. Message thread. */
namespace RemoteWarnings
{
using Sink = std::function<void (const juce::String& title, const juce::String& text)>;
void setSink (Sink sink);
void show (const juce::String& title, const juce::String& text);
} // namespace RemoteWarnings

/** The arguments of a controller message's data text, one a line: a number with a point is a
    float32, one without an int32, anything else (also a number that does not convert: an empty
    line, a lone sign, a value beyond 32 bits) goes as the line's text. */
juce::OSCMessage makeControllerOscMessage (const juce::String& address, const juce::String& data);

/** One UDP sender, shared by the outputs with the same destination. */
class OSC_Sender
{
public:
    OSC_Sender() = default;
    ~OSC_Sender() { disconnect(); }

    /** Connects to ip and port; false (not connected) when the framework refuses. */
    bool connect (const juce::String& ip, int port);
    void disconnect();
    bool isConnected() const noexcept { return connected; }
    const juce::String& getIp() const noexcept { return ip; }
    int getPort() const noexcept { return port; }

    /** Sends one message; false when not connected or when the datagram could not be written. */
    bool send (const juce::OSCMessage& message);
    /** Sends a controller event's OSC item; a failed send leaves the sender unconnected. An empty
        address sends nothing and succeeds. */
    bool sendControllerMessage (const ControllerOscMessage& message);

private:
    juce::OSCSender sender;
    juce::String ip;
    int port = 0;
    bool connected = false;
};

/** The OSC connections under a root tree ("OscConnInputs": the input first; "OscConnOutputs"),
    the senders of the outputs (made when first used, dropped on every change under the root) and
    the sending of the program's messages to every active output that takes them. Message thread. */
class OscConnectionManager : private juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void oscConnectionAdded (juce::ValueTree, int) {}
        virtual void oscConnectionRemoved (juce::ValueTree, int) {}
        virtual void oscConnectionUnused() {}
        virtual void oscConnectionsChanged (juce::ValueTree) {}
        virtual void oscInputConnectionChanged (const OscConnectionInfo&) {}
    };

    explicit OscConnectionManager (juce::ValueTree root);
    ~OscConnectionManager() override;

    /** Sends to every active output with "oscSendLVData" on. False when any output's send failed
        (each failing sender is logged once until the connections change). */
    bool send (const juce::OSCMessage& message);
    /** Sends a controller event's OSC item to the active output of its connection name. */
    bool sendControllerMessage (const ControllerOscMessage& message);

    std::shared_ptr<OSC_Sender> getSender (const juce::String& name);
    void setInputConnection (const OscConnectionInfo& info);
    const OscConnectionInfo& getInputConnection() const noexcept { return inputConnection; }
    juce::StringArray getConnectionNames (bool in) const;
    bool findActiveConnection (bool in, const juce::String& name, OscConnectionInfo& out) const;
    void getConnection (bool in, int index, OscConnectionInfo& out) const;
    int getNumConnections (bool in) const { return list (in).getNumChildren(); }
    void addConnection (OscConnectionInfo info, int index);
    void removeConnection (bool in, int index);
    void renameConnection (bool in, int index, const juce::String& newName);
    int nextFreeUid (bool in) const;
    bool isOwnInputAddress (const juce::String& ip, int port) const;
    void disableLoopbackOutputs();
    std::shared_ptr<OSC_Sender> findSenderFor (const juce::String& ip, int port) const;
    void clearSenders() { senders.clear(); }
    void setRootTree (juce::ValueTree newRoot);
    juce::ValueTree getRootTree() const { return root; }
    juce::ValueTree getOutputsTree() const { return outputs; }
    juce::ValueTree getInputsTree() const { return inputs; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    juce::ValueTree& list (bool in) { return in ? inputs : outputs; }
    const juce::ValueTree& list (bool in) const { return in ? inputs : outputs; }
    void connectionsTreeChanged();

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { connectionsTreeChanged(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { connectionsTreeChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { connectionsTreeChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { connectionsTreeChanged(); }
    void valueTreeParentChanged (juce::ValueTree&) override { connectionsTreeChanged(); }
    void valueTreeRedirected (juce::ValueTree&) override { connectionsTreeChanged(); }

    juce::ValueTree root, inputs, outputs;
    OscConnectionInfo inputConnection;
    std::map<juce::String, std::shared_ptr<OSC_Sender>> senders;
    // The destinations ("ip:port") that could not be reached, warned about once each: the senders
    // are rebuilt on every change, the warning comes again only for another destination or after
    // the destination took a message.
    std::set<juce::String> warnedDestinations;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (OscConnectionManager)
};

/** A controller event's list of outgoing MIDI and OSC items ("ControllerMessages" tree, or any
    tree given), sent in child order. Every edit of the tree notifies the listeners. */
class MultiMidiOscMessage : private juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void controllerMessagesChanged (juce::ValueTree) = 0;
    };

    MultiMidiOscMessage();
    explicit MultiMidiOscMessage (juce::ValueTree tree);
    ~MultiMidiOscMessage() override;

    juce::ValueTree getTree() const { return tree; }
    void setTree (juce::ValueTree newTree);
    /** Copies the source's properties and items; notifies once. */
    void copyFrom (const juce::ValueTree& source);
    int size() const { return tree.getNumChildren(); }
    bool isMidiMessage (int index) const;
    void getMidiMessage (int index, ControllerMidiMessage& out) const { out = ControllerMidiMessage::fromTree (tree.getChild (index)); }
    void getOscMessage (int index, ControllerOscMessage& out) const { out = ControllerOscMessage::fromTree (tree.getChild (index)); }
    void insertMidiMessage (const ControllerMidiMessage& m, int index) { tree.addChild (m.toTree(), index, nullptr); }
    void insertOscMessage (const ControllerOscMessage& m, int index) { tree.addChild (m.toTree(), index, nullptr); }
    void notifyListeners();

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { notifyListeners(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { notifyListeners(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { notifyListeners(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { notifyListeners(); }
    void valueTreeParentChanged (juce::ValueTree&) override { notifyListeners(); }
    void valueTreeRedirected (juce::ValueTree&) override { notifyListeners(); }

    juce::ValueTree tree;
    bool updating = false;
    juce::ListenerList<Listener> listeners;
};
