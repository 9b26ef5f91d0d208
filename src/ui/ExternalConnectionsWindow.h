#pragma once

#include "remote/osc/Lyrovant_OscReceiver.h"
#include "remote/osc/OscConnections.h"
#include "ui/FloatingToolWindow.h"
#include "ui/MidiConnectionsPages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The "External Connections" editor: the "Receive OSC" tab switches the OSC input on and off and
    sets its port and address (the loopback address unless the user enters another, after a
    warning) and the message log; the "Send OSC" tab lists the outputs (switched on, name,
    address, port, whether the program's replies and feedback go there) with Add and Remove.
    With the MIDI connections given, the "MIDI" tab edits the MIDI inputs and outputs and the
    "MIDI Commands" tab the commands MIDI messages invoke. Every change is written into the
    connections tree at once, which the settings keep. */
class ExternalConnectionsEditor : public juce::Component
{
public:
    ExternalConnectionsEditor (OscConnectionManager& connections, Lyrovant_OscReceiver& receiver, juce::ValueTree appSettings,
                               const MidiEditing* midi = nullptr);
    ~ExternalConnectionsEditor() override;

    void resized() override;

    /** Opens the editor in the slot's window (or brings it to the front). */
    static FloatingToolWindow* show (FloatingToolWindow::OwnerSlot& slot, OscConnectionManager& connections,
                                     Lyrovant_OscReceiver& receiver, juce::ValueTree appSettings,
                                     const MidiEditing* midi = nullptr);

    juce::TabbedComponent& getTabs() noexcept { return tabs; }

    static constexpr const char* receiveTabName = "Receive OSC";
    static constexpr const char* sendTabName = "Send OSC";
    static constexpr const char* midiTabName = "MIDI";
    static constexpr const char* midiCommandsTabName = "MIDI Commands";

    /** Opens the "Drum Mapping" window (the default mapping store, the selection in the settings). */
    juce::TextButton drumMappingButton { "Drum Mapping..." };

private:
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    std::unique_ptr<juce::Component> drumMappingWindow;
};

/** The "Receive OSC" page. */
class OscReceivePage : public juce::Component, private juce::Timer
{
public:
    OscReceivePage (OscConnectionManager& connections, Lyrovant_OscReceiver& receiver, juce::ValueTree appSettings);
    void resized() override;

    /** Takes the fields into the input connection. An address other than the loopback one is
        asked about first (asynchronously); `confirmed` skips the question. */
    void apply (bool confirmed = false);
    juce::String getStatusText() const { return status.getText(); }

    juce::ToggleButton enabled { "Listen for OSC messages" };
    juce::TextEditor port, address;
    juce::ToggleButton logMessages { "Log incoming OSC messages" };

private:
    void timerCallback() override { refreshStatus(); }
    void refreshStatus();
    void loadFields();

    OscConnectionManager& connections;
    Lyrovant_OscReceiver& receiver;
    juce::ValueTree settings;
    juce::Label portLabel { {}, "UDP port" }, addressLabel { {}, "Listen at address" }, status, note;
};

/** The "Send OSC" page. */
class OscSendPage : public juce::Component, private OscConnectionManager::Listener, private juce::AsyncUpdater
{
public:
    explicit OscSendPage (OscConnectionManager& connections);
    ~OscSendPage() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** One output: its fields write into its connection tree when edited. */
    struct Row : public juce::Component
    {
        Row (OscSendPage& page, juce::ValueTree connection);
        void resized() override;
        void commit();
        OscSendPage& page;
        juce::ValueTree tree;
        juce::ToggleButton active, sendData { "Send Lyrovant data" };
        juce::TextEditor name, ip, port;
        juce::TextButton remove { "Remove" };
    };

    void rebuildRows();
    int getNumRows() const { return rows.size(); }
    Row* getRow (int i) { return rows[i]; }
    juce::TextButton add { "Add output" };

private:
    // Rows are rebuilt after the click that added or removed one has returned.
    void oscConnectionAdded (juce::ValueTree, int) override { triggerAsyncUpdate(); }
    void oscConnectionRemoved (juce::ValueTree, int) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { rebuildRows(); }

    OscConnectionManager& connections;
    juce::OwnedArray<Row> rows;
    juce::Label message;
};
