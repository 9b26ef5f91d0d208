#pragma once

#include "remote/midi/MidiConnections.h"

#include <optional>
#include <vector>

/** What the map asks of the program to run a command: the window side implements it with the
    application's command manager. */
class MidiCommandInvoker
{
public:
    virtual ~MidiCommandInvoker() = default;
    /** A command some target registered. */
    virtual bool isKnownCommand (int commandId) const = 0;
    /** A target takes the command now and does not report it disabled. */
    virtual bool canInvoke (int commandId) const = 0;
    /** Invokes the command later on the message thread, as an ordinary invocation. */
    virtual void invokeLater (int commandId) = 0;
};

/** The MIDI messages that invoke one application command. */
struct MidiCommandEntry
{
    int commandId = 0;
    std::vector<ControllerMidiMessage> messages;
};

/** Lets a MIDI controller drive the application's commands: for each command a list of MIDI
    messages (note on or off, control change, program change; a channel or 0 for every channel;
    the input connection whose device must send it). A matching message from that device invokes
    the command, asynchronously, through the program's commands. The map lives in a tree ("MidiCmd"
    children with the command ID in hexadecimal, "MidiMessage" grandchildren); edits change the
    entries until saveToTree() writes them back, and each edit sends a change message.
    Message thread. */
class MidiToCommandMapper : public juce::ChangeBroadcaster
{
public:
    MidiToCommandMapper (juce::ValueTree map, MidiConnectionManager* midiConnections, MidiCommandInvoker* commands);
    ~MidiToCommandMapper() override;

    /** Throws the entries away and reads the tree again; returns the number of commands in it.
        Commands the program does not know, and IDs of more than eight hexadecimal digits,
        are dropped. */
    int loadFromTree();
    void saveToTree();
    juce::ValueTree getTree() const { return tree; }

    /** Inserts the message into the command's list at index (-1 appends); a new command is taken
        only when the program knows it. An index outside the list does nothing. */
    void addMidiMessage (int commandId, const ControllerMidiMessage& message, int index);
    std::vector<ControllerMidiMessage> getMidiMessages (int commandId) const;
    /** The message at index of the command's list; a default message for an index outside it. */
    ControllerMidiMessage getMidiMessage (int commandId, int index) const;
    /** Removes the message at index (nothing for an index outside the list); the entry stays. */
    void removeMidiMessage (int commandId, int index);
    void removeCommand (int commandId);
    /** Messages of the input connection `oldName` now name `newName` (the connection was
        renamed); true when any did. */
    bool renameConnection (const juce::String& oldName, const juce::String& newName);
    void clear (bool onlyWhenNotEmpty = false);
    int getNumEntries() const { return entries.size(); }
    const MidiCommandEntry* getEntry (int index) const { return entries[index]; }

    /** Invokes every command with a matching message from that device; true when any was. */
    bool handleMidiMessage (const juce::MidiMessage& message, const juce::String& sourceName);
    static bool matches (const juce::MidiMessage& message, const ControllerMidiMessage& mapped);

    /** The mapping a message makes (its kind, number, value and channel) for an input connection;
        none for messages that never match (pitch wheel, clock, system messages). */
    static std::optional<ControllerMidiMessage> mappingFor (const juce::MidiMessage& message,
                                                           const juce::String& connectionName);
    /** "Note on C3, channel 1", "Controller 7, any channel", ... */
    static juce::String describeMapping (const ControllerMidiMessage& mapped);
    /** The command ID of a "commandId" text: its hexadecimal digits in order (others skipped);
        none for more than eight digits after the leading zeros (beyond 32 bits). */
    static std::optional<int> parseCommandId (const juce::String& text);

private:
    MidiCommandEntry* findEntry (int commandId) const;

    juce::ValueTree tree;
    MidiCommandInvoker* commands;
    MidiConnectionManager* connections;
    juce::OwnedArray<MidiCommandEntry> entries;

    JUCE_DECLARE_NON_COPYABLE (MidiToCommandMapper)
};
