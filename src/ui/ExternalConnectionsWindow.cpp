/*
 * Builds the tabbed editor for the OSC and MIDI connections and implements its two OSC pages. The
 * receive page checks its fields, hands a changed copy of the input connection to the manager, and
 * shows what the receiver then reports, polled by a timer. The send page keeps one row per output;
 * a row writes its edits into that output's tree, while adding, removing and renaming go through
 * the manager. The manager's callbacks for added and removed outputs rebuild all rows
 * asynchronously. Both pages share the port and address checks.
 */
#include "ui/ExternalConnectionsWindow.h"

#include "app/Identifiers.h"
#include "ui/drums/DrumMappingSelection.h"

#include <iterator>

namespace
{
// Accepts 1 to 65535 with spaces around it. An empty text needs its own test, because
// containsOnly() is true for it. The limit of five digits keeps the number well inside an int:
// "99999" converts correctly and then fails the range test, while "00080" passes as 80.
bool isValidPortText (const juce::String& text)
{
    return text.trim().containsOnly ("0123456789") && text.trim().isNotEmpty() && text.trim().length() <= 5
           && text.getIntValue() >= 1 && text.getIntValue() <= 65535;
}

bool isIPv4Text (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text.trim(), ".", "");
    if (parts.size() != 4)
        return false;
    for (const auto& p : parts)
        if (p.isEmpty() || p.length() > 3 || ! p.containsOnly ("0123456789") || p.getIntValue() > 255)
            return false;
    return true;
}

// The Send OSC page's columns: on, name, address, port, replies and feedback, remove.
constexpr int columnWidths[] = { 30, 120, 120, 60, 150, 80 };
// Follows each cell, in the header and in the rows alike. The six widths add up to 560 and the
// five gaps between them to 30, so a full row needs 590 pixels.
constexpr int columnGap = 6;
} // namespace

//==============================================================================
ExternalConnectionsEditor::ExternalConnectionsEditor (OscConnectionManager& connections, Lyrovant_OscReceiver& receiver,
                                                      juce::ValueTree appSettings, const MidiEditing* midi)
{
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    // The true at the end lets the tabs delete the page, so nobody else may own or delete it.
    tabs.addTab (receiveTabName, background, new OscReceivePage (connections, receiver, appSettings), true);
    tabs.addTab (sendTabName, background, new OscSendPage (connections), true);
    // Without MIDI editing the editor has just the two OSC tabs; code that looks up a tab by index
    // must allow for that.
    if (midi != nullptr)
    {
        tabs.addTab (midiTabName, background, new MidiConnectionsPage (midi->connections, &midi->map), true);
        tabs.addTab (midiCommandsTabName, background, new MidiCommandsPage (*midi), true);
    }
    addAndMakeVisible (tabs);
    drumMappingButton.setComponentID ("drumMapping");
    drumMappingButton.onClick = [this] { DrumMidi::showProgramMappingDialog (drumMappingWindow, *this); };
    addAndMakeVisible (drumMappingButton);
    // Triggers resized(), so it stands after the tabs and the button have been added.
    setSize (640, 380);
}

ExternalConnectionsEditor::~ExternalConnectionsEditor() = default;

void ExternalConnectionsEditor::resized()
{
    auto area = getLocalBounds().reduced (4);
    // The bottom strip is taken off first and the tabs get what remains. The button ends up 140
    // wide and 32 - 2 * 3 = 26 high.
    drumMappingButton.setBounds (area.removeFromBottom (32).removeFromRight (140).reduced (0, 3));
    tabs.setBounds (area);
}

// Keeps to one window per slot: while the slot holds one, that window is brought forward with the
// focus and the other arguments go unused. A new window gets the slot as its ownerSlot, and the
// result is read back from there, so the caller should hold on to the slot rather than the
// returned pointer.
FloatingToolWindow* ExternalConnectionsEditor::show (FloatingToolWindow::OwnerSlot& slot, OscConnectionManager& connections,
                                                     Lyrovant_OscReceiver& receiver, juce::ValueTree appSettings,
                                                     const MidiEditing* midi)
{
    if (auto* existing = slot.get())
    {
        existing->toFront (true);
        return existing;
    }
    new FloatingToolWindow ({ .title = "External Connections",
                              .positionKey = "ExtConnPos",
                              .content = new ExternalConnectionsEditor (connections, receiver, appSettings, midi),
                              .ownerSlot = &slot,
                              .resizable = true,
                              .width = 640,
                              .height = 380,
                              .minWidth = 520,
                              .minHeight = 300,
                              .maxWidth = 1200,
                              .maxHeight = 900,
                              .forwardKeysToMainWindow = true });
    return slot.get();
}

//==============================================================================
OscReceivePage::OscReceivePage (OscConnectionManager& c, Lyrovant_OscReceiver& r, juce::ValueTree appSettings)
    : connections (c), receiver (r), settings (appSettings)
{
    for (auto* comp : std::initializer_list<juce::Component*> { &enabled, &portLabel, &port, &addressLabel, &address,
                                                                &status, &logMessages, &note })
        addAndMakeVisible (comp);
    enabled.setComponentID ("oscReceiveEnabled");
    port.setComponentID ("oscReceivePort");
    address.setComponentID ("oscReceiveAddress");
    // Limits typing to five digits, which still lets 0 or 99999 through; apply() checks the value
    // itself.
    port.setInputRestrictions (5, "0123456789");
    address.setInputRestrictions (15, "0123456789.");
    note.setText ("Controllers on this computer reach Lyrovant at 127.0.0.1. Enter another address only to "
                  "be controlled from other computers on your network.",
                  juce::dontSendNotification);
    note.setJustificationType (juce::Justification::topLeft);
    // Fills the fields before the callbacks below are set, so loading cannot write anything back.
    loadFields();

    enabled.onClick = [this] { apply(); };
    port.onReturnKey = [this] { apply(); };
    // Leaving a field counts as entering it. Each of these callbacks applies the switch, the port
    // and the address together, not just the field that was left.
    port.onFocusLost = [this] { apply(); };
    address.onReturnKey = [this] { apply(); };
    address.onFocusLost = [this] { apply(); };
    // Independent of apply(): the setting keeps the choice for later, and the receiver call makes
    // it take effect now.
    logMessages.onClick = [this]
    {
        settings.setProperty (IDs::LogOscMessages, logMessages.getToggleState(), nullptr);
        receiver.setLogOscMessages (logMessages.getToggleState());
    };
    refreshStatus();
    // The receiver's state is polled twice a second, so a change made outside this page also
    // reaches the status line.
    startTimer (500);
}

void OscReceivePage::loadFields()
{
    const auto& input = connections.getInputConnection();
    enabled.setToggleState (input.isActive, juce::dontSendNotification);
    port.setText (juce::String (input.port), false);
    address.setText (input.ip.isEmpty() ? juce::String ("127.0.0.1") : input.ip, false);
    logMessages.setToggleState ((bool) settings.getProperty (IDs::LogOscMessages, false), juce::dontSendNotification);
}

// Works on a copy of the input connection and hands it over only at the end, so each early return
// leaves the stored connection as it was. The port is checked first, then the address, and a
// rejected field gets its stored value back.
void OscReceivePage::apply (bool confirmed)
{
    auto input = connections.getInputConnection();
    if (! isValidPortText (port.getText()))
    {
        status.setText ("The port must be a number from 1 to 65535.", juce::dontSendNotification);
        port.setText (juce::String (input.port), false);
        return;
    }
    // An emptied address field means the loopback address, matching what loadFields() shows for an
    // empty stored one.
    const auto newAddress = address.getText().trim().isEmpty() ? juce::String ("127.0.0.1") : address.getText().trim();
    if (! isIPv4Text (newAddress))
    {
        status.setText ("The address must be four numbers from 0 to 255 with dots between them.", juce::dontSendNotification);
        address.setText (input.ip, false);
        return;
    }
    // Asks only when the address is new and not the loopback one. Changing the port or the switch
    // while a network address is already stored raises no question.
    if (newAddress != "127.0.0.1" && newAddress != input.ip && ! confirmed)
    {
        // The box is asynchronous, so the page may have been deleted by the time it is answered;
        // the SafePointer is then null and the answer is dropped.
        juce::Component::SafePointer<OscReceivePage> self (this);
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, "Listen on the network?",
            "Listening at " + newAddress + " lets other computers on your network control Lyrovant (play, change "
                + "volumes, run any command). Only do so on a network you trust.",
            "Listen there", "Cancel", nullptr, juce::ModalCallbackFunction::create ([self, newAddress] (int result)
            {
                if (self == nullptr)
                    return;
                // The result is 0 for Cancel. OK starts apply() over with the question skipped, so
                // the checks above run again before anything is stored.
                if (result != 0)
                    self->apply (true);
                else
                    self->address.setText (self->connections.getInputConnection().ip, false);
            }));
        return;
    }
    input.isActive = enabled.getToggleState();
    input.port = port.getText().getIntValue();
    input.ip = newAddress;
    if (input.ip != "127.0.0.1")
        juce::Logger::writeToLog ("OSC: the input listens at " + input.ip + ", reachable from the network");
    connections.setInputConnection (input);
    refreshStatus();
}

// Both field errors begin with "The " and none of the ordinary status texts does, so that prefix
// is how an error is recognised. It survives the timer only while the port or address field has
// the focus. Keep the wording in step with apply(): a status text that began with "The " would be
// held in the same way.
void OscReceivePage::refreshStatus()
{
    if (status.getText().startsWith ("The "))
        if (port.hasKeyboardFocus (true) || address.hasKeyboardFocus (true))
            return; // keep a field's error while it is being corrected
    // Three cases: switched off, switched on but without an open port (the receiver reports -1),
    // and listening. The last one shows the receiver's own address and port, not the text in the
    // fields.
    const auto& input = connections.getInputConnection();
    juce::String text;
    if (! input.isActive)
        text = "Not listening.";
    else if (receiver.getListeningPort() == -1)
        text = "Could not listen on port " + juce::String (input.port) + ".";
    else
        text = "Listening at " + receiver.getListeningAddress() + ", UDP port " + juce::String (receiver.getListeningPort()) + ".";
    status.setText (text, juce::dontSendNotification);
}

void OscReceivePage::resized()
{
    auto area = getLocalBounds().reduced (16);
    enabled.setBounds (area.removeFromTop (28));
    area.removeFromTop (8);
    auto row = area.removeFromTop (28);
    portLabel.setBounds (row.removeFromLeft (140));
    port.setBounds (row.removeFromLeft (100));
    area.removeFromTop (8);
    row = area.removeFromTop (28);
    addressLabel.setBounds (row.removeFromLeft (140));
    address.setBounds (row.removeFromLeft (160));
    area.removeFromTop (8);
    status.setBounds (area.removeFromTop (28));
    area.removeFromTop (8);
    logMessages.setBounds (area.removeFromTop (28));
    area.removeFromTop (8);
    note.setBounds (area.removeFromTop (48));
}

//==============================================================================
OscSendPage::OscSendPage (OscConnectionManager& c) : connections (c)
{
    addAndMakeVisible (add);
    addAndMakeVisible (message);
    add.setComponentID ("oscAddOutput");
    // Only adds the connection. Its row appears later, when the manager's callback has triggered
    // the asynchronous rebuild.
    add.onClick = [this]
    {
        OscConnectionInfo info;
        info.isInput = false;
        info.isActive = true;
        info.name = "output " + juce::String (connections.getNumConnections (false) + 1);
        info.ip = "127.0.0.1";
        info.port = 9000;
        info.sendLVData = true;
        connections.addConnection (info, -1);
    };
    connections.addListener (this);
    rebuildRows();
}

OscSendPage::~OscSendPage()
{
    // Pairs with addListener() in the constructor; the manager would otherwise go on calling a
    // deleted page.
    connections.removeListener (this);
}

// Deletes every row and creates new ones from the outputs tree, so text typed but not yet
// committed is lost. It must not run inside a row's own callback, since that row would be
// destroyed under it.
void OscSendPage::rebuildRows()
{
    rows.clear();
    // A ValueTree is a handle to shared data, so what the row writes to its copy lands in the
    // connections tree.
    for (const auto& c : connections.getOutputsTree())
        addAndMakeVisible (rows.add (new Row (*this, c)));
    resized();
}

void OscSendPage::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (14.0f);
    // Has the same left inset as the rows, so titles and cells line up: "Address" starts at 16 +
    // 36 + 126 = 178, as does the address field below it.
    auto header = getLocalBounds().reduced (16, 8).removeFromTop (20);
    const char* titles[] = { "On", "Name", "Address", "Port", "Replies and feedback" };
    for (size_t i = 0; i < std::size (titles); ++i)
        g.drawText (titles[i], header.removeFromLeft (columnWidths[i] + columnGap), juce::Justification::centredLeft);
}

void OscSendPage::resized()
{
    auto area = getLocalBounds().reduced (16, 8);
    // Leaves room for the titles that paint() draws. With two rows the Add button starts at 8 + 24
    // + 2 * 30 + 8 = 100.
    area.removeFromTop (24);
    for (auto* r : rows)
        r->setBounds (area.removeFromTop (30));
    area.removeFromTop (8);
    add.setBounds (area.removeFromTop (28).removeFromLeft (120));
    message.setBounds (area.removeFromTop (40));
}

OscSendPage::Row::Row (OscSendPage& p, juce::ValueTree connection) : page (p), tree (connection)
{
    const auto info = OscConnectionInfo::fromTree (tree);
    active.setToggleState (info.isActive, juce::dontSendNotification);
    sendData.setToggleState (info.sendLVData, juce::dontSendNotification);
    name.setText (info.name, false);
    ip.setText (info.ip, false);
    port.setText (juce::String (info.port), false);
    port.setInputRestrictions (5, "0123456789");
    ip.setInputRestrictions (15, "0123456789.");
    for (auto* comp : std::initializer_list<juce::Component*> { &active, &name, &ip, &port, &sendData, &remove })
        addAndMakeVisible (comp);
    // Set after the fields have been filled. Return, loss of focus and both switches all commit
    // the whole row.
    for (auto* editor : { &name, &ip, &port })
    {
        editor->onReturnKey = [this] { commit(); };
        editor->onFocusLost = [this] { commit(); };
    }
    active.onClick = [this] { commit(); };
    sendData.onClick = [this] { commit(); };
    remove.onClick = [this]
    {
        auto& owner = page; // this row goes with the rebuild
        // The index is looked up at the click, because a stored one would go stale once an earlier
        // output was removed.
        owner.connections.removeConnection (false, owner.connections.getOutputsTree().indexOf (tree));
    };
}

// Saves the row into its tree. Unlike the receive page's apply(), a rejected value does not stop
// the rest: the field gets its old text back, and the writes below read the fields again, so a bad
// port ends up as the stored port once more.
void OscSendPage::Row::commit()
{
    const auto index = page.connections.getOutputsTree().indexOf (tree);
    // The output may already be out of the tree while its row waits for the rebuild, and a field
    // losing focus then still calls this.
    if (index < 0)
        return;
    const auto before = OscConnectionInfo::fromTree (tree);
    juce::String problem;
    if (! isValidPortText (port.getText()))
    {
        problem = "The port must be a number from 1 to 65535.";
        port.setText (juce::String (before.port), false);
    }
    else if (ip.getText().trim().isNotEmpty() && ! isIPv4Text (ip.getText()))
    {
        problem = "The address must be four numbers from 0 to 255 with dots between them.";
        ip.setText (before.ip, false);
    }
    const auto newName = name.getText().trim();
    // The name goes through the manager and not straight into the tree; an empty or unchanged one
    // is skipped.
    if (newName.isNotEmpty() && newName != before.name)
        page.connections.renameConnection (false, index, newName);
    // The null undo manager keeps these edits out of any undo history. Setting a property to the
    // value it already has notifies no listeners.
    tree.setProperty (IDs::oscConnIsActive, active.getToggleState(), nullptr);
    tree.setProperty (IDs::oscConnIP, ip.getText().trim(), nullptr);
    tree.setProperty (IDs::oscConnPort, port.getText().getIntValue(), nullptr);
    bool send = sendData.getToggleState();
    // Replies sent to the program's own input would come back in as new messages, so the switch is
    // turned off again, in the field and in the tree.
    if (send && page.connections.isOwnInputAddress (ip.getText().trim(), port.getText().getIntValue()))
    {
        send = false;
        sendData.setToggleState (false, juce::dontSendNotification);
        problem = "This output is Lyrovant's own input: replies and feedback are not sent there.";
    }
    tree.setProperty (IDs::oscSendLVData, send, nullptr);
    // An empty text clears the message of an earlier commit.
    page.message.setText (problem, juce::dontSendNotification);
}

void OscSendPage::Row::resized()
{
    auto area = getLocalBounds().reduced (0, 2);
    // The order has to match columnWidths, which is read by the same index.
    juce::Component* const cells[] = { &active, &name, &ip, &port, &sendData, &remove };
    for (size_t i = 0; i < std::size (cells); ++i)
    {
        cells[i]->setBounds (area.removeFromLeft (columnWidths[i]));
        area.removeFromLeft (columnGap);
    }
}
