/*
 * Stores the OSC connections and controller messages in value trees and sends OSC messages to the
 * configured outputs. OscConnectionManager keeps an input list and an output list under one root
 * tree and creates an OSC_Sender when an output is first used, caching it by connection name. The
 * cache is emptied when the connections change, so the next send reads the tree again. Failures
 * are reported through RemoteWarnings, once for each destination until a send to it succeeds.
 * MultiMidiOscMessage wraps a tree of controller messages and tells its listeners when that tree
 * changes.
 */
#include "remote/osc/OscConnections.h"

#include "app/Identifiers.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

//==============================================================================
juce::ValueTree OscConnectionInfo::toTree() const
{
    juce::ValueTree t (IDs::OscConnection);
    t.setProperty (IDs::oscConnIsInput, isInput ? 1 : 0, nullptr);
    t.setProperty (IDs::oscConnIsActive, isActive, nullptr);
    t.setProperty (IDs::oscConnName, name, nullptr);
    t.setProperty (IDs::oscConnIP, ip, nullptr);
    t.setProperty (IDs::oscConnPort, port, nullptr);
    t.setProperty (IDs::oscSendLVData, sendLVData, nullptr);
    t.setProperty (IDs::uid, uid, nullptr);
    return t;
}

OscConnectionInfo OscConnectionInfo::fromTree (const juce::ValueTree& t)
{
    OscConnectionInfo info;
    info.isInput = (bool) t.getProperty (IDs::oscConnIsInput, false);
    info.isActive = (bool) t.getProperty (IDs::oscConnIsActive, false);
    info.name = t.getProperty (IDs::oscConnName, "default").toString();
    info.ip = t.getProperty (IDs::oscConnIP, "0.0.0.0").toString();
    info.port = (int) t.getProperty (IDs::oscConnPort, 8000);
    info.sendLVData = (bool) t.getProperty (IDs::oscSendLVData, false);
    info.uid = (int) t.getProperty (IDs::uid, -1);
    return info;
}

juce::ValueTree ControllerOscMessage::toTree() const
{
    juce::ValueTree t (IDs::OscMessage);
    t.setProperty (IDs::connectionName, connectionName, nullptr);
    t.setProperty (IDs::oscAddress, address, nullptr);
    t.setProperty (IDs::oscData, data, nullptr);
    return t;
}

// The connection is referred to by name, which OscConnectionManager::getSender() resolves when the
// message is sent. data is text with one argument on each line, see makeControllerOscMessage().
ControllerOscMessage ControllerOscMessage::fromTree (const juce::ValueTree& t)
{
    ControllerOscMessage m;
    m.connectionName = t.getProperty (IDs::connectionName, "default").toString();
    m.address = t.getProperty (IDs::oscAddress, "/address").toString();
    m.data = t.getProperty (IDs::oscData, "").toString();
    return m;
}

juce::ValueTree ControllerMidiMessage::toTree() const
{
    juce::ValueTree t (IDs::MidiMessage);
    t.setProperty (IDs::connectionName, connectionName, nullptr);
    t.setProperty (IDs::midiMsgType, type, nullptr);
    t.setProperty (IDs::midiMsgParam1, param1, nullptr);
    t.setProperty (IDs::midiMsgParam2, param2, nullptr);
    t.setProperty (IDs::midiMsgChannel, channel, nullptr);
    return t;
}

// A missing parameter reads as -1, which lies outside the MIDI data range of 0 to 127 and so
// cannot be mistaken for a real value.
ControllerMidiMessage ControllerMidiMessage::fromTree (const juce::ValueTree& t)
{
    ControllerMidiMessage m;
    m.connectionName = t.getProperty (IDs::connectionName, "default").toString();
    m.type = (int) t.getProperty (IDs::midiMsgType, 0);
    m.param1 = (int) t.getProperty (IDs::midiMsgParam1, -1);
    m.param2 = (int) t.getProperty (IDs::midiMsgParam2, -1);
    m.channel = (int) t.getProperty (IDs::midiMsgChannel, 1);
    return m;
}

//==============================================================================
namespace RemoteWarnings
{
namespace
{
// A function-local static, so the sink exists from its first use, whatever the order in which
// other static objects are set up.
Sink& sink()
{
    static Sink s;
    return s;
}
} // namespace

void setSink (Sink newSink) { sink() = std::move (newSink); }

// While no sink is set, or after setSink() with an empty function, the warning goes to the log
// instead.
void show (const juce::String& title, const juce::String& text)
{
    if (sink())
        sink() (title, text);
    else
        juce::Logger::writeToLog (title + ": " + text);
}
} // namespace RemoteWarnings

//==============================================================================
namespace
{
bool onlyOf (const juce::String& s, const char* allowed)
{
    // containsOnly() is true for an empty string, so the first test is what keeps an empty item
    // from counting as a number.
    return s.isNotEmpty() && s.containsOnly (allowed);
}

// Chooses the OSC type from the look of the text: "12" becomes an int32, "12.0" a float32,
// anything else a string. Text with an exponent such as "1e3" stays a string, since "e" is not
// among the allowed characters.
juce::OSCArgument controllerArgument (const juce::String& item)
{
    const auto text = item.toStdString();
    if (onlyOf (item, "-+0123456789.") && item.containsChar ('.'))
    {
        char* end = nullptr;
        errno = 0;
        const float f = std::strtof (text.c_str(), &end);
        if (end != text.c_str() && errno == 0 && std::isfinite (f))
            return juce::OSCArgument (f);
    }
    else if (onlyOf (item, "-+0123456789"))
    {
        char* end = nullptr;
        // strtoll() sets errno on overflow but does not clear it on success, so an old error would
        // otherwise be taken for this one. An integer beyond the int32 range, such as 3000000000,
        // is sent as a string and not cut off.
        errno = 0;
        const long long v = std::strtoll (text.c_str(), &end, 10);
        if (end != text.c_str() && *end == 0 && errno == 0 && v >= std::numeric_limits<int32_t>::min()
            && v <= std::numeric_limits<int32_t>::max())
            return juce::OSCArgument ((int32_t) v);
    }
    return juce::OSCArgument (item);
}
} // namespace

// Throws juce::OSCFormatError when the address is not a valid OSC pattern; sendControllerMessage()
// catches it.
juce::OSCMessage makeControllerOscMessage (const juce::String& address, const juce::String& data)
{
    juce::OSCMessage message { juce::OSCAddressPattern (address) };
    const auto trimmed = data.trim();
    if (trimmed.isEmpty())
        return message;
    // Each line is one argument: "1", "0.5" and "verse" on three lines give an int32, a float32
    // and a string. An empty line in between is kept as an empty string, so the later arguments
    // hold their positions.
    for (const auto& line : juce::StringArray::fromTokens (trimmed, "\n", ""))
        message.addArgument (controllerArgument (line.trim()));
    return message;
}

//==============================================================================
bool OSC_Sender::connect (const juce::String& newIp, int newPort)
{
    // UDP has no handshake, so success only means that the local socket is ready, not that anyone
    // listens at the destination. ip and port are changed on success only.
    if (sender.connect (newIp, newPort))
    {
        ip = newIp;
        port = newPort;
        connected = true;
        return true;
    }
    connected = false;
    return false;
}

void OSC_Sender::disconnect()
{
    connected = false;
    sender.disconnect();
}

bool OSC_Sender::send (const juce::OSCMessage& message)
{
    return connected && sender.send (message);
}

bool OSC_Sender::sendControllerMessage (const ControllerOscMessage& m)
{
    if (! connected)
        return false;
    const auto address = m.address.trim();
    // With no address there is nothing to send, which counts as success and leaves the sender
    // connected.
    if (address.isEmpty())
        return true;
    bool ok = false;
    try
    {
        ok = sender.send (makeControllerOscMessage (address, m.data));
    }
    catch (const juce::OSCFormatError&)
    {
        ok = false; // an address the framework does not take (no leading "/", a space)
    }
    // After a failed send or a refused address, further calls return false until connect()
    // succeeds again. getSender() may have handed the same sender out under several names, and all
    // of them are affected.
    if (! ok)
        disconnect();
    return ok;
}

//==============================================================================
OscConnectionManager::OscConnectionManager (juce::ValueTree rootTree) : root (std::move (rootTree))
{
    inputs = root.getOrCreateChildWithName (IDs::OscConnInputs, nullptr);
    outputs = root.getOrCreateChildWithName (IDs::OscConnOutputs, nullptr);
    // Without stored connections: an input on port 8000, switched off, and an output to port 9000
    // that has no address yet.
    const auto addDefault = [] (juce::ValueTree& list, bool input)
    {
        if (list.getNumChildren() > 0)
            return;
        OscConnectionInfo info;
        info.isInput = input;
        info.isActive = ! input;
        info.name = input ? "Lyrovant" : "default";
        info.ip = "";
        info.port = input ? 8000 : 9000;
        list.appendChild (info.toTree(), nullptr);
    };
    addDefault (inputs, true);
    addDefault (outputs, false);
    // Numbered afresh at each construction, inputs first: with one input and two outputs they get
    // 1000, 1001 and 1002. A uid is therefore no lasting key for a connection.
    int uid = 1000;
    for (auto c : inputs)
        c.setProperty (IDs::uid, uid++, nullptr);
    for (auto c : outputs)
        c.setProperty (IDs::uid, uid++, nullptr);

    auto first = inputs.getChild (0);
    auto in = OscConnectionInfo::fromTree (first);
    // The input listens on the address the user entered; without one, on the loopback address.
    if (! first.hasProperty (IDs::oscConnIP) || in.ip.trim().isEmpty())
        in.ip = "127.0.0.1";
    // This must come before disableLoopbackOutputs(), which compares the outputs with
    // inputConnection. The listener is added last, so the changes made during construction are not
    // reported back to this object.
    setInputConnection (in);
    disableLoopbackOutputs();
    root.addListener (this);
}

OscConnectionManager::~OscConnectionManager()
{
    root.removeListener (this);
}

void OscConnectionManager::connectionsTreeChanged()
{
    // Dropping the senders makes the next send look up address and port again. A sender still in
    // use survives, because its user holds a shared_ptr to it.
    senders.clear();
    listeners.call ([this] (Listener& l) { l.oscConnectionsChanged (root); });
}

// An output takes part only when it is active and has oscSendLVData set. One for which no sender
// can be made, for instance without an address, is skipped and does not count as a failure, so the
// result is also true when there was nothing to send to.
bool OscConnectionManager::send (const juce::OSCMessage& message)
{
    bool allSent = true;
    for (const auto& c : juce::ValueTree (outputs))
    {
        if (! (bool) c.getProperty (IDs::oscConnIsActive, false) || ! (bool) c.getProperty (IDs::oscSendLVData, false))
            continue;
        auto sender = getSender (c.getProperty (IDs::oscConnName, "default").toString());
        if (sender == nullptr)
            continue;
        const auto destination = sender->getIp() + ":" + juce::String (sender->getPort());
        if (sender->send (message))
        {
            // Forgetting the destination after a success lets a later failure be reported again.
            warnedDestinations.erase (destination);
            continue;
        }
        allSent = false;
        // Logged and warned once until the destination answers or another one is set: the
        // senders are rebuilt on every change of the connections, the warning is not repeated.
        if (warnedDestinations.insert (destination).second)
        {
            juce::Logger::writeToLog ("Failed to send OSC message to ip=" + sender->getIp());
            RemoteWarnings::show ("OSC Connection error", "Error: could not send OSC messages to " + sender->getIp()
                                                              + ", UDP port " + juce::String (sender->getPort()));
        }
    }
    return allSent;
}

bool OscConnectionManager::sendControllerMessage (const ControllerOscMessage& message)
{
    if (auto sender = getSender (message.connectionName))
        return sender->sendControllerMessage (message);
    return false;
}

std::shared_ptr<OSC_Sender> OscConnectionManager::getSender (const juce::String& name)
{
    // A cached sender is returned without a look at the tree, so the cache must be cleared or the
    // entry erased when a connection changes.
    if (auto it = senders.find (name); it != senders.end())
        return it->second;

    juce::ValueTree found;
    for (const auto& c : juce::ValueTree (outputs))
        if (c.getProperty (IDs::oscConnName, "default").toString() == name && (bool) c.getProperty (IDs::oscConnIsActive, false))
        {
            found = c;
            break;
        }
    if (! found.isValid())
        return nullptr;

    const auto info = OscConnectionInfo::fromTree (found);
    // Two outputs with the same address and port share one sender, stored under both names.
    auto sender = findSenderFor (info.ip, info.port);
    if (sender == nullptr)
    {
        if (info.ip.isEmpty())
            return nullptr;
        sender = std::make_shared<OSC_Sender>();
        if (! sender->connect (info.ip, info.port))
            if (warnedDestinations.insert (info.ip + ":" + juce::String (info.port)).second)
                RemoteWarnings::show ("OSC Connection error", "Error: could not connect to UDP port " + juce::String (info.port));
    }
    // The sender is cached even when connect() failed. It then refuses each message, and no new
    // attempt is made until its entry is removed.
    senders[name] = sender;
    return sender;
}

void OscConnectionManager::setInputConnection (const OscConnectionInfo& info)
{
    inputConnection = info;
    auto stored = info;
    if (stored.ip.trim().isEmpty())
        stored.ip = "127.0.0.1";
    inputConnection.ip = stored.ip;
    if (inputs.getNumChildren() > 0)
    {
        auto first = inputs.getChild (0);
        // Replaces the contents of the existing child instead of the child itself, so handles to
        // it held elsewhere stay valid. Only the first input is the one in use; the others are not
        // touched.
        first.copyPropertiesAndChildrenFrom (stored.toTree(), nullptr);
    }
    else
    {
        inputs.appendChild (stored.toTree(), nullptr);
    }
    listeners.call ([&] (Listener& l) { l.oscInputConnectionChanged (inputConnection); });
}

juce::StringArray OscConnectionManager::getConnectionNames (bool in) const
{
    juce::StringArray names;
    // The true makes the comparison ignore case: with "Desk" and "desk" only the first is listed.
    // findActiveConnection(), in contrast, compares with case.
    for (const auto& c : list (in))
        names.addIfNotAlreadyThere (c.getProperty (IDs::oscConnName).toString(), true);
    return names;
}

// Without a match, out is left as it was.
bool OscConnectionManager::findActiveConnection (bool in, const juce::String& name, OscConnectionInfo& out) const
{
    for (const auto& c : list (in))
        if (c.getProperty (IDs::oscConnName).toString() == name && (bool) c.getProperty (IDs::oscConnIsActive, false))
        {
            out = OscConnectionInfo::fromTree (c);
            return true;
        }
    return false;
}

void OscConnectionManager::getConnection (bool in, int index, OscConnectionInfo& out) const
{
    out = OscConnectionInfo::fromTree (list (in).getChild (index));
}

void OscConnectionManager::addConnection (OscConnectionInfo info, int index)
{
    info.uid = nextFreeUid (info.isInput);
    auto t = info.toTree();
    // An output that points at this program's own input would send its messages straight back to
    // the receiver, so sending is switched off for it when it is added.
    if (! info.isInput && isOwnInputAddress (info.ip, info.port))
        t.setProperty (IDs::oscSendLVData, false, nullptr);
    auto& l = list (info.isInput);
    // An index outside the list means append, and the listeners then receive -1, not the final
    // position. In a list of two, index 2 is already such a case.
    if (index < 0 || index >= l.getNumChildren())
        index = -1;
    l.addChild (t, index, nullptr);
    listeners.call ([&] (Listener& li) { li.oscConnectionAdded (t, index); });
}

void OscConnectionManager::removeConnection (bool in, int index)
{
    auto& l = list (in);
    if (index < 0 || index >= l.getNumChildren())
        return;
    // Taken before the removal, so that listeners can still read the properties of the connection
    // that is gone.
    auto removed = l.getChild (index);
    l.removeChild (index, nullptr);
    listeners.call ([&] (Listener& li) { li.oscConnectionRemoved (removed, index); });
}

void OscConnectionManager::renameConnection (bool in, int index, const juce::String& newName)
{
    auto child = list (in).getChild (index);
    // The cache is keyed by name, so the entry has to go while the old name can still be read.
    senders.erase (child.getProperty (IDs::oscConnName, "").toString());
    child.setProperty (IDs::oscConnName, newName, nullptr);
}

// Gives the lowest free number from 1000 up: with 1000 and 1002 in use the result is 1001. Only
// the one list is searched, so an input and an output can have the same uid.
int OscConnectionManager::nextFreeUid (bool in) const
{
    std::set<int> used;
    for (const auto& c : list (in))
        used.insert ((int) c.getProperty (IDs::uid, -1));
    int uid = 1000;
    while (used.count (uid) > 0)
        ++uid;
    return uid;
}

// The port is compared first, which spares the listing of the network interfaces in most cases.
// The address counts as own when it is the loopback address or one of this machine's IPv4
// addresses.
bool OscConnectionManager::isOwnInputAddress (const juce::String& ip, int port) const
{
    if (port != inputConnection.port)
        return false;
    const juce::IPAddress address (ip.trim());
    if (address == juce::IPAddress::local())
        return true;
    juce::Array<juce::IPAddress> own;
    juce::IPAddress::findAllAddresses (own, false);
    return ! address.isNull() && own.contains (address);
}

// Only oscSendLVData is switched off. The output stays active, so controller messages can still be
// sent through it.
void OscConnectionManager::disableLoopbackOutputs()
{
    for (auto c : outputs)
        if ((bool) c.getProperty (IDs::oscSendLVData, false)
            && isOwnInputAddress (c.getProperty (IDs::oscConnIP).toString(),
                                  (int) std::atol (c.getProperty (IDs::oscConnPort).toString().toRawUTF8())))
            c.setProperty (IDs::oscSendLVData, false, nullptr);
}

std::shared_ptr<OSC_Sender> OscConnectionManager::findSenderFor (const juce::String& ip, int port) const
{
    // The address is compared as text, so two spellings of the same host get separate senders.
    for (const auto& [name, sender] : senders)
        if (sender != nullptr && sender->getPort() == port && sender->getIp() == ip)
            return sender;
    return nullptr;
}

void OscConnectionManager::setRootTree (juce::ValueTree newRoot)
{
    root.removeListener (this);
    root = std::move (newRoot);
    root.addListener (this);
    listeners.call ([this] (Listener& l) { l.oscConnectionsChanged (root); });
}

//==============================================================================
MultiMidiOscMessage::MultiMidiOscMessage() : MultiMidiOscMessage (juce::ValueTree (IDs::ControllerMessages)) {}

MultiMidiOscMessage::MultiMidiOscMessage (juce::ValueTree t) : tree (std::move (t))
{
    tree.addListener (this);
}

MultiMidiOscMessage::~MultiMidiOscMessage()
{
    tree.removeListener (this);
}

void MultiMidiOscMessage::setTree (juce::ValueTree newTree)
{
    // The listener is removed before the assignment and added to the new tree after it, so the
    // swap itself triggers no callback and the explicit call below is what informs the listeners.
    tree.removeListener (this);
    tree = std::move (newTree);
    tree.addListener (this);
    notifyListeners();
}

void MultiMidiOscMessage::copyFrom (const juce::ValueTree& source)
{
    // While this is set, notifyListeners() does nothing, so the listeners hear of the finished
    // copy once and never see the tree half filled.
    updating = true;
    tree.copyPropertiesFrom (source, nullptr);
    // The source must be a different tree, since the children are removed here before they are
    // read from it. They are added as copies because a ValueTree node can have only one parent.
    tree.removeAllChildren (nullptr);
    for (const auto& c : source)
        tree.appendChild (c.createCopy(), nullptr);
    updating = false;
    notifyListeners();
}

// An index out of range gives an invalid child, which has no type, so the result is false.
bool MultiMidiOscMessage::isMidiMessage (int index) const
{
    return tree.getChild (index).hasType (IDs::MidiMessage);
}

void MultiMidiOscMessage::notifyListeners()
{
    if (! updating)
        listeners.call ([this] (Listener& l) { l.controllerMessagesChanged (tree); });
}
