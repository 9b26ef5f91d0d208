/*
 * Keeps a table of commands and the MIDI messages that trigger them, read from a ValueTree and
 * written back only when saveToTree is called. Edits work on the table in memory and send a change
 * message when they alter something. An incoming message goes through handleMidiMessage, which
 * tests it against each mapping with matches, checks that it came from the device behind the
 * mapping's named connection, and then hands the command to the invoker. In the other direction,
 * mappingFor turns a received message into a mapping that can be stored.
 */
#include "remote/midi/MidiToCommandMapper.h"

#include "app/Identifiers.h"

// ValueTree copies share their data, so saveToTree writes into the tree the caller passed. The
// invoker must know its commands by now, because loading drops ids it doesn't recognise; with a
// null invoker the table starts empty.
MidiToCommandMapper::MidiToCommandMapper (juce::ValueTree map, MidiConnectionManager* midiConnections,
                                          MidiCommandInvoker* invoker)
    : tree (std::move (map)), commands (invoker), connections (midiConnections)
{
    loadFromTree();
}

MidiToCommandMapper::~MidiToCommandMapper() = default;

// Reads hex leniently: characters that aren't hex digits are skipped, so "0x1F" gives 31. Text
// without digits gives 0, and more than eight digits after the leading zeros gives nullopt. Eight
// digits can set the top bit, so "ffffffff" becomes -1.
std::optional<int> MidiToCommandMapper::parseCommandId (const juce::String& text)
{
    juce::uint32 value = 0;
    int digits = 0;
    for (auto c : text)
    {
        const int d = juce::CharacterFunctions::getHexDigitValue (c);
        if (d < 0 || (d == 0 && digits == 0))
            continue; // not a digit, or a leading zero
        if (++digits > 8)
            return std::nullopt;
        value = (value << 4) | (juce::uint32) d;
    }
    return (int) value;
}

// Replaces the table, not the tree. Two tree nodes with the same id merge into one entry, since
// addMidiMessage appends to an existing one. The result counts the tree's children, including
// those skipped here.
int MidiToCommandMapper::loadFromTree()
{
    entries.clear();
    for (const auto& command : tree)
    {
        const auto id = parseCommandId (command.getProperty (IDs::commandId).toString());
        if (! id.has_value())
            continue;
        for (const auto& message : command)
            addMidiMessage (*id, ControllerMidiMessage::fromTree (message), -1);
    }
    return tree.getNumChildren();
}

void MidiToCommandMapper::saveToTree()
{
    tree.removeAllChildren (nullptr);
    for (const auto* entry : entries)
    {
        // An entry whose last message was removed stays in the table but is not stored.
        if (entry->messages.empty())
            continue;
        juce::ValueTree command (IDs::MidiCmd);
        command.setProperty (IDs::commandId, juce::String::toHexString (entry->commandId), nullptr);
        for (const auto& m : entry->messages)
            command.appendChild (m.toTree(), nullptr);
        tree.appendChild (command, nullptr);
    }
}

MidiCommandEntry* MidiToCommandMapper::findEntry (int commandId) const
{
    for (int i = entries.size(); --i >= 0;)
        if (entries[i]->commandId == commandId)
            return entries[i];
    return nullptr;
}

// An index of -1 appends, 0 up to the current size inserts, and anything else is ignored without a
// change message. For a command without an entry the index plays no part, and the invoker must
// know the id.
void MidiToCommandMapper::addMidiMessage (int commandId, const ControllerMidiMessage& message, int index)
{
    if (auto* entry = findEntry (commandId))
    {
        if (index == -1)
            entry->messages.push_back (message);
        else if (index >= 0 && index <= (int) entry->messages.size())
            entry->messages.insert (entry->messages.begin() + index, message);
        else
            return;
        sendChangeMessage();
        return;
    }
    if (commands == nullptr || ! commands->isKnownCommand (commandId))
        return;
    auto* entry = entries.add (new MidiCommandEntry());
    entry->commandId = commandId;
    entry->messages.push_back (message);
    sendChangeMessage();
}

std::vector<ControllerMidiMessage> MidiToCommandMapper::getMidiMessages (int commandId) const
{
    for (const auto* entry : entries)
        if (entry->commandId == commandId)
            return entry->messages;
    return {};
}

ControllerMidiMessage MidiToCommandMapper::getMidiMessage (int commandId, int index) const
{
    const auto messages = getMidiMessages (commandId);
    if (index < 0 || index >= (int) messages.size())
        return {};
    return messages[(size_t) index];
}

void MidiToCommandMapper::removeMidiMessage (int commandId, int index)
{
    auto* entry = findEntry (commandId);
    if (entry == nullptr || index < 0 || index >= (int) entry->messages.size())
        return;
    entry->messages.erase (entry->messages.begin() + index);
    sendChangeMessage();
}

void MidiToCommandMapper::removeCommand (int commandId)
{
    // Walks backwards so that a removal doesn't shift the entries still to be visited.
    bool removed = false;
    for (int i = entries.size(); --i >= 0;)
        if (entries[i]->commandId == commandId)
        {
            entries.remove (i);
            removed = true;
        }
    if (removed)
        sendChangeMessage();
}

// Mappings refer to a connection by name, so they must follow a rename or handleMidiMessage no
// longer finds their device.
bool MidiToCommandMapper::renameConnection (const juce::String& oldName, const juce::String& newName)
{
    bool renamed = false;
    for (auto* entry : entries)
        for (auto& m : entry->messages)
            if (m.connectionName == oldName)
            {
                m.connectionName = newName;
                renamed = true;
            }
    if (renamed)
        sendChangeMessage();
    return renamed;
}

void MidiToCommandMapper::clear (bool onlyWhenNotEmpty)
{
    const bool hadEntries = ! entries.isEmpty();
    entries.clear();
    if (hadEntries || ! onlyWhenNotEmpty)
        sendChangeMessage();
}

bool MidiToCommandMapper::matches (const juce::MidiMessage& m, const ControllerMidiMessage& mapped)
{
    // Shorter messages have no first data byte to compare.
    if (m.getRawDataSize() < 2)
        return false;
    // Masks out the channel bits: status 0x92 gives 144, a note on, while its channel 3 is
    // compared separately below. A mapped channel of 0 accepts every channel.
    const int status = m.getRawData()[0] & 0xf0;
    if (status != mapped.type)
        return false;
    if (! (m.isNoteOnOrOff() || m.isController() || m.isProgramChange()))
        return false;
    if (mapped.channel != 0 && mapped.channel != m.getChannel())
        return false;
    // A note on with velocity 0 means a release, so it must not trigger a note-on mapping. Its
    // status is still 144, so it doesn't match a note-off mapping either.
    if (mapped.type == 144 && m.getVelocity() == 0)
        return false;
    if (m.isNoteOnOrOff())
        return mapped.param1 == m.getNoteNumber();
    if (m.isProgramChange())
        return mapped.param1 == m.getProgramChangeNumber();
    // The value (param2) is not compared, so a moving controller matches with each message it
    // sends.
    return mapped.param1 == m.getControllerNumber();
}

bool MidiToCommandMapper::handleMidiMessage (const juce::MidiMessage& message, const juce::String& sourceName)
{
    bool invoked = false;
    for (const auto* entry : entries)
    {
        for (const auto& mapped : entry->messages)
        {
            if (! matches (message, mapped))
                continue;
            MidiConnectionInfo connection; // "no device" when no active input has that name
            if (connections != nullptr)
                connections->findActiveConnection (true, mapped.connectionName, connection);
            if (connection.deviceName != sourceName)
                continue;
            if (commands == nullptr || ! commands->isKnownCommand (entry->commandId) || ! commands->canInvoke (entry->commandId))
                continue;
            // The loop goes on after a match, so one message can invoke several commands, or the
            // same command once per matching mapping.
            commands->invokeLater (entry->commandId);
            invoked = true;
        }
    }
    return invoked;
}

std::optional<ControllerMidiMessage> MidiToCommandMapper::mappingFor (const juce::MidiMessage& m, const juce::String& connectionName)
{
    ControllerMidiMessage mapped;
    mapped.connectionName = connectionName;
    mapped.channel = m.getChannel();
    // Passing false keeps velocity-0 note ons out of both note branches, so releasing a key that
    // way yields no mapping.
    if (m.isNoteOn (false))
    {
        mapped.type = 144;
        mapped.param1 = m.getNoteNumber();
        mapped.param2 = m.getVelocity();
    }
    else if (m.isNoteOff (false))
    {
        mapped.type = 128;
        mapped.param1 = m.getNoteNumber();
        mapped.param2 = m.getVelocity();
    }
    else if (m.isController())
    {
        mapped.type = 176;
        mapped.param1 = m.getControllerNumber();
        mapped.param2 = m.getControllerValue();
    }
    else if (m.isProgramChange())
    {
        mapped.type = 192;
        mapped.param1 = m.getProgramChangeNumber();
    }
    else
    {
        return std::nullopt;
    }
    return mapped;
}

juce::String MidiToCommandMapper::describeMapping (const ControllerMidiMessage& m)
{
    juce::String text;
    switch (m.type)
    {
        // The mask keeps the note within 0 to 127, and the final 3 sets the octave of middle C:
        // type 144 with note 60 and channel 0 reads "Note on C3, any channel".
        case 128: text = "Note off " + juce::MidiMessage::getMidiNoteName (m.param1 & 0x7f, true, true, 3); break;
        case 144: text = "Note on " + juce::MidiMessage::getMidiNoteName (m.param1 & 0x7f, true, true, 3); break;
        case 176: text = "Controller " + juce::String (m.param1); break;
        case 192: text = "Program change " + juce::String (m.param1); break;
        default: text = "Unknown message " + juce::String (m.type); break;
    }
    return text + (m.channel == 0 ? juce::String (", any channel") : ", channel " + juce::String (m.channel));
}
