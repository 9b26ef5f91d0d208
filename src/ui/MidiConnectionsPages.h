#pragma once

#include "remote/midi/MidiConnections.h"
#include "remote/midi/MidiToCommandMapper.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the MIDI tabs of the External Connections editor edit. */
struct MidiEditing
{
    MidiConnectionManager& connections;
    MidiToCommandMapper& map;
    juce::ApplicationCommandManager& commands;
};

/** The "MIDI" page: the input connections (switched on, name, device, whether it is heard) and
    the output connections (switched on, name, device, whether it is open), each with Remove, an
    Add button per list, and the log switch for incoming messages. Every change is written into
    the connections tree at once (the settings keep it) and the devices follow. */
class MidiConnectionsPage : public juce::Component, private MidiConnectionManager::Listener, private juce::AsyncUpdater,
                            private juce::Timer
{
public:
    /** With the map given, renaming an input renames it in the commands that name it. */
    explicit MidiConnectionsPage (MidiConnectionManager& connections, MidiToCommandMapper* map = nullptr);
    ~MidiConnectionsPage() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** One connection: its fields write into its tree when edited. */
    struct Row : public juce::Component
    {
        Row (MidiConnectionsPage& page, juce::ValueTree connection);
        void resized() override;
        void commit();
        void fillDevices();
        void refreshStatus();
        MidiConnectionsPage& page;
        juce::ValueTree tree;
        bool isInput;
        juce::ToggleButton active;
        juce::TextEditor name;
        juce::ComboBox device;
        juce::Label status;
        juce::TextButton remove { "Remove" };
        juce::Array<juce::MidiDeviceInfo> choices; // item id = index + 2; 1 is "no device"
    };

    void rebuildRows();
    int getNumRows (bool inputs) const { return (inputs ? inputRows : outputRows).size(); }
    Row* getRow (bool inputs, int i) { return (inputs ? inputRows : outputRows)[i]; }
    /** Reads the device lists again and shows what is connected now. */
    void refresh();

    juce::TextButton addInput { "Add input" }, addOutput { "Add output" };
    juce::ToggleButton logMessages { "Log incoming MIDI messages" };
    juce::Label message;

private:
    void midiConnectionAdded (juce::ValueTree, int) override { triggerAsyncUpdate(); }
    void midiConnectionRemoved (juce::ValueTree, int) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { rebuildRows(); }
    void timerCallback() override { refresh(); }
    juce::String newName (bool inputs) const;

    MidiConnectionManager& connections;
    MidiToCommandMapper* map;
    juce::OwnedArray<Row> inputRows, outputRows;
    juce::Array<juce::MidiDeviceInfo> knownInputs, knownOutputs;
};

/** The "MIDI Commands" page: the commands that MIDI messages invoke (command, message, input),
    a Remove button for the chosen one, and Learn: the next note, controller or program change
    from a switched-on input is mapped to the command chosen in the list of the program's
    commands. */
class MidiCommandsPage : public juce::Component, private juce::ListBoxModel, private juce::ChangeListener
{
public:
    explicit MidiCommandsPage (const MidiEditing& editing);
    ~MidiCommandsPage() override;
    void resized() override;

    /** Waits for the next message (a one-shot handler on the MIDI connections); a second call
        stops waiting. */
    void toggleLearn();
    bool isLearning() const noexcept { return learning; }
    /** Maps the chosen command to what the message makes, for the input its device feeds; false
        (and a note why) when it makes no mapping or no switched-on input uses the device. */
    bool learn (const juce::MidiMessage& message, const juce::String& sourceName);
    void removeSelected();
    bool selectCommand (int commandId);

    struct Line
    {
        int commandId;
        int index;
        ControllerMidiMessage message;
    };
    const std::vector<Line>& getLines() const noexcept { return lines; }
    juce::String getRowText (int row) const;
    juce::String getStatusText() const { return status.getText(); }

    juce::ListBox list;
    juce::ComboBox command;
    juce::TextButton learnButton { "Learn" }, removeButton { "Remove" };
    juce::ToggleButton anyChannel { "Any channel" };
    juce::Label status;

private:
    int getNumRows() override { return (int) lines.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshLines(); }
    void refreshLines();
    void stopLearning();

    MidiEditing editing;
    std::vector<Line> lines;
    bool learning = false;
};
