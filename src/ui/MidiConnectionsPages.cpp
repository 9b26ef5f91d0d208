/*
 * Two settings pages: one edits the list of MIDI connections, the other ties MIDI messages to
 * program commands. On the first, each Row holds a ValueTree from the manager's list, writes the
 * user's edits straight into it and then tells the manager. The second learns a mapping by pushing
 * a message handler onto the same manager, and shows the stored mappings as a flat list. The pages
 * meet in the connection name: a learnt mapping is stored under the name of its input, so renaming
 * an input on the first page must also rename it in the map.
 */
#include "ui/MidiConnectionsPages.h"

#include "app/Identifiers.h"

#include <iterator>

namespace
{
// The MIDI page's columns: on, name, device, status, remove.
constexpr int columnWidths[] = { 30, 130, 220, 110, 80 };
constexpr int columnGap = 6;
// Item ids start at 1 because a ComboBox uses 0 for "nothing selected". Devices follow from 2, so
// the device at index i of choices has the id i + 2.
constexpr int noDeviceItem = 1;
} // namespace

//==============================================================================
MidiConnectionsPage::MidiConnectionsPage (MidiConnectionManager& c, MidiToCommandMapper* m) : connections (c), map (m)
{
    for (auto* comp : std::initializer_list<juce::Component*> { &addInput, &addOutput, &logMessages, &message })
        addAndMakeVisible (comp);
    addInput.setComponentID ("midiAddInput");
    addOutput.setComponentID ("midiAddOutput");
    const auto add = [this] (bool inputs)
    {
        // A new connection starts switched on but without a device identifier, so its row says "No
        // device" until the user picks one.
        MidiConnectionInfo info;
        info.isInput = inputs;
        info.isActive = true;
        info.name = newName (inputs);
        info.deviceName = "no device";
        info.channel = 1;
        connections.addConnection (info, -1);
    };
    addInput.onClick = [add] { add (true); };
    addOutput.onClick = [add] { add (false); };
    // Set silently, so that showing the stored value does not write it back through onClick.
    logMessages.setToggleState (connections.getLogMessages(), juce::dontSendNotification);
    logMessages.onClick = [this] { connections.setLogMessages (logMessages.getToggleState()); };
    connections.addListener (this);
    // Must be filled before rebuildRows, because every new row takes its device choices from these
    // lists.
    knownInputs = connections.getDevices().getInputs();
    knownOutputs = connections.getDevices().getOutputs();
    rebuildRows();
    startTimer (1000);
}

MidiConnectionsPage::~MidiConnectionsPage()
{
    connections.removeListener (this);
}

// Starts at the count plus one and goes up until the name is free, ignoring case. With "input 1"
// and "input 3" left after a removal, the count is 2, "input 3" is taken and the result is "input
// 4".
juce::String MidiConnectionsPage::newName (bool inputs) const
{
    const auto names = connections.getConnectionNames (inputs);
    for (int n = connections.getNumConnections (inputs) + 1;; ++n)
    {
        const auto name = juce::String (inputs ? "input " : "output ") + juce::String (n);
        if (! names.contains (name, true))
            return name;
    }
}

// Deletes every row and makes new ones, so no pointer to a Row may be kept across this call. A
// ValueTree copy refers to the same data, which is why a row's edits reach the manager's list.
void MidiConnectionsPage::rebuildRows()
{
    inputRows.clear();
    outputRows.clear();
    for (const bool inputs : { true, false })
        for (const auto& c : connections.getListTree (inputs))
            addAndMakeVisible ((inputs ? inputRows : outputRows).add (new Row (*this, c)));
    refresh();
    resized();
}

// Compares the devices present now with those seen last time, and refills the device boxes only on
// a difference; the status texts are renewed on every call.
void MidiConnectionsPage::refresh()
{
    const auto inputsNow = connections.getDevices().getInputs();
    const auto outputsNow = connections.getDevices().getOutputs();
    const bool devicesChanged = inputsNow != knownInputs || outputsNow != knownOutputs;
    knownInputs = inputsNow;
    knownOutputs = outputsNow;
    for (auto* rows : { &inputRows, &outputRows })
        for (auto* r : *rows)
        {
            // A box whose popup is open is left alone, so its items do not change under the user's
            // pointer. Its choices stay unchanged too and so still match the items shown.
            if (devicesChanged && ! r->device.isPopupActive())
                r->fillDevices();
            r->refreshStatus();
        }
    // The message label is shared with other texts, so it is emptied only when it shows this
    // notice, known by how it begins.
    if (knownInputs.isEmpty() && knownOutputs.isEmpty())
        message.setText ("No MIDI devices found. Connect a device; it shows here within a few seconds.", juce::dontSendNotification);
    else if (message.getText().startsWith ("No MIDI devices"))
        message.setText ({}, juce::dontSendNotification);
}

void MidiConnectionsPage::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (14.0f);
    const char* titles[] = { "On", "Name", "Device", "Status" };
    for (const bool inputs : { true, false })
    {
        const auto& rows = inputs ? inputRows : outputRows;
        // The headings are placed from the first row, so a section without rows has none.
        if (rows.isEmpty())
            continue;
        // The first input row sits at y 32, which puts its heading at y 10, inside the 24 pixels
        // that resized leaves free above the rows.
        auto header = rows[0]->getBounds().withY (rows[0]->getY() - 22).withHeight (20);
        // The section title takes the place of the "On" and "Name" headings. It spans 30 + 130 + 6
        // = 166 pixels, and the gap removed next brings "Device" to 172, where the device box of a
        // row begins.
        g.drawText (inputs ? "Inputs (controllers)" : "Outputs (instruments, lights)", header.removeFromLeft (columnWidths[0] + columnWidths[1] + columnGap), juce::Justification::centredLeft);
        header.removeFromLeft (columnGap);
        for (size_t i = 2; i < std::size (titles); ++i)
            g.drawText (titles[i], header.removeFromLeft (columnWidths[i] + columnGap), juce::Justification::centredLeft);
    }
}

// Each section takes 60 pixels plus 30 for each row. With two inputs that is 120, so the output
// section starts at y 128 and its first row at y 152. The 24 pixels on top belong to the headings
// drawn in paint.
void MidiConnectionsPage::resized()
{
    auto area = getLocalBounds().reduced (16, 8);
    for (const bool inputs : { true, false })
    {
        area.removeFromTop (24);
        for (auto* r : inputs ? inputRows : outputRows)
            r->setBounds (area.removeFromTop (30));
        area.removeFromTop (4);
        (inputs ? addInput : addOutput).setBounds (area.removeFromTop (26).removeFromLeft (110));
        area.removeFromTop (6);
    }
    logMessages.setBounds (area.removeFromTop (26).removeFromLeft (260));
    message.setBounds (area.removeFromTop (40));
}

MidiConnectionsPage::Row::Row (MidiConnectionsPage& p, juce::ValueTree connection)
    : page (p), tree (connection), isInput (MidiConnectionInfo::fromTree (connection).isInput)
{
    const auto info = MidiConnectionInfo::fromTree (tree);
    active.setToggleState (info.isActive, juce::dontSendNotification);
    name.setText (info.name, false);
    for (auto* comp : std::initializer_list<juce::Component*> { &active, &name, &device, &status, &remove })
        addAndMakeVisible (comp);
    // The controls are filled before the callbacks are set, so building a row does not commit it.
    fillDevices();
    name.onReturnKey = [this] { commit(); };
    name.onFocusLost = [this] { commit(); };
    active.onClick = [this] { commit(); };
    device.onChange = [this] { commit(); };
    remove.onClick = [this]
    {
        auto& owner = page; // this row goes with the rebuild
        // Everything needed after the removal is copied to locals first, because the row and its
        // members may be gone by then.
        const auto previous = MidiConnectionInfo::fromTree (tree);
        const bool input = isInput;
        owner.connections.removeConnection (input, owner.connections.getListTree (input).indexOf (tree));
        // Asked after the removal, so the removed connection no longer counts as a user of the
        // device.
        if (input)
            owner.connections.releaseInputUnlessUsed (previous.deviceIdentifier);
    };
}

// Rebuilds the items and choices together, since commit turns the selected id back into an index
// of choices. Nothing is notified, so a refill does not count as an edit by the user.
void MidiConnectionsPage::Row::fillDevices()
{
    const auto info = MidiConnectionInfo::fromTree (tree);
    choices = isInput ? page.knownInputs : page.knownOutputs;
    device.clear (juce::dontSendNotification);
    device.addItem ("(no device)", noDeviceItem);
    int selected = noDeviceItem;
    for (int i = 0; i < choices.size(); ++i)
    {
        device.addItem (choices[i].name, i + 2);
        // The check for an empty identifier keeps a connection without a device from matching a
        // device that reports none.
        if (choices[i].identifier == info.deviceIdentifier && info.deviceIdentifier.isNotEmpty())
            selected = i + 2;
    }
    if (selected == noDeviceItem && info.deviceIdentifier.isNotEmpty())
    {
        // Keep a device that is unplugged now: it comes back when plugged in again.
        choices.add ({ info.deviceName, info.deviceIdentifier });
        // The id is index + 2 here as well: with two devices present, the missing one becomes
        // index 2 of choices, the size is 3 and the id is 4.
        selected = choices.size() + 1;
        device.addItem (info.deviceName + " (not connected)", selected);
    }
    device.setSelectedId (selected, juce::dontSendNotification);
}

// The first match wins, so a switched-off connection says "Off" whatever its device. An input must
// be both enabled and available to be "Listening", while an output is looked up by its connection
// name.
void MidiConnectionsPage::Row::refreshStatus()
{
    const auto info = MidiConnectionInfo::fromTree (tree);
    juce::String text;
    if (! info.isActive)
        text = "Off";
    else if (info.deviceIdentifier.isEmpty())
        text = "No device";
    else if (isInput)
        text = page.connections.getDevices().isInputEnabled (info.deviceIdentifier)
                       && page.connections.isDeviceAvailable (true, info.deviceIdentifier)
                   ? "Listening"
                   : "Not connected";
    else
        text = page.connections.isOutputConnected (info.name, false) ? "Open" : "Not connected";
    status.setText (text, juce::dontSendNotification);
}

// Any edit in the row writes all of its fields, so Return, loss of focus, the switch and the
// device box share this one path.
void MidiConnectionsPage::Row::commit()
{
    auto& connections = page.connections;
    // Read before the tree is changed: the old identifier and the old name are both needed further
    // down.
    const auto before = MidiConnectionInfo::fromTree (tree);
    const auto newName = name.getText().trim();
    // An empty name is not accepted: the editor gets the stored name back and the name in the tree
    // is left as it is.
    if (newName.isEmpty())
        name.setText (before.name, false);
    juce::String deviceName ("no device"), identifier;
    // Id 1 gives index -1 and no selection (0) gives -2; both leave "no device" and an empty
    // identifier. Id 2 is the first device.
    if (const int index = device.getSelectedId() - 2; index >= 0 && index < choices.size())
    {
        deviceName = choices[index].name;
        identifier = choices[index].identifier;
    }
    tree.setProperty (IDs::midiConnIsActive, active.getToggleState(), nullptr);
    // Has to come before the rename check below. With the new name already stored, the old one is
    // found among the inputs only if another input carries it, and then the learnt commands stay
    // with that one.
    if (newName.isNotEmpty())
        tree.setProperty (IDs::midiConnName, newName, nullptr);
    tree.setProperty (IDs::midiConnDeviceName, deviceName, nullptr);
    tree.setProperty (IDs::midiConnDeviceIdentifier, identifier, nullptr);
    if (isInput)
    {
        // Told once all properties are written, together with the device used before, which the
        // tree no longer holds.
        connections.inputConnectionEdited (tree, before.deviceIdentifier);
        // The commands learnt on this input follow its new name (unless another input keeps the old one).
        if (page.map != nullptr && newName.isNotEmpty() && newName != before.name
            && ! connections.getConnectionNames (true).contains (before.name)
            && page.map->renameConnection (before.name, newName))
            page.map->saveToTree();
    }
    else if (active.getToggleState())
        connections.getOutput (tree[IDs::midiConnName].toString(), true);
    page.message.setText ({}, juce::dontSendNotification);
    refreshStatus();
}

void MidiConnectionsPage::Row::resized()
{
    auto area = getLocalBounds().reduced (0, 2);
    // The order must match columnWidths, as the index picks the width. The cells start at x 0, 36,
    // 172, 398 and 514, and paint relies on the same widths for its headings.
    juce::Component* const cells[] = { &active, &name, &device, &status, &remove };
    for (size_t i = 0; i < std::size (cells); ++i)
    {
        cells[i]->setBounds (area.removeFromLeft (columnWidths[i]));
        area.removeFromLeft (columnGap);
    }
}

//==============================================================================
MidiCommandsPage::MidiCommandsPage (const MidiEditing& e) : editing (e)
{
    for (auto* comp : std::initializer_list<juce::Component*> { &list, &command, &learnButton, &removeButton, &anyChannel, &status })
        addAndMakeVisible (comp);
    list.setModel (this);
    list.setComponentID ("midiCommandList");
    command.setComponentID ("midiCommand");
    learnButton.setComponentID ("midiLearn");
    command.setTextWhenNothingSelected ("Choose a command");
    auto& commands = editing.commands;
    for (const auto& category : commands.getCommandCategories())
    {
        command.addSectionHeading (category);
        // The command id serves as the item id, so the selection can be used as a command
        // directly; 0 remains free for "none chosen", which toggleLearn tests.
        for (auto id : commands.getCommandsInCategory (category))
            command.addItem (commands.getNameOfCommand (id), id);
    }
    learnButton.onClick = [this] { toggleLearn(); };
    removeButton.onClick = [this] { removeSelected(); };
    status.setText ("Choose a command, press Learn, then press a key or move a control on your MIDI device.",
                    juce::dontSendNotification);
    editing.map.addChangeListener (this);
    refreshLines();
}

// Learning ends first, so that the manager is not left with a handler for this page. The list
// member outlives this body, so it is also told to stop using the page as its model.
MidiCommandsPage::~MidiCommandsPage()
{
    stopLearning();
    editing.map.removeChangeListener (this);
    list.setModel (nullptr);
}

// Returns false, and leaves the selection alone, for a command that the box does not list.
bool MidiCommandsPage::selectCommand (int commandId)
{
    if (command.indexOfItemId (commandId) < 0)
        return false;
    command.setSelectedId (commandId);
    return true;
}

// One button both starts and cancels: while learning it stops the wait, otherwise it needs a
// chosen command before it starts one.
void MidiCommandsPage::toggleLearn()
{
    if (learning)
    {
        stopLearning();
        status.setText ("Stopped waiting.", juce::dontSendNotification);
        return;
    }
    if (command.getSelectedId() == 0)
    {
        status.setText ("Choose the command first.", juce::dontSendNotification);
        return;
    }
    juce::Component::SafePointer<MidiCommandsPage> self (this);
    // The handler answers true when a message was used, and also when the page no longer exists;
    // false means it goes on waiting. The safe pointer is what lets it notice that the page is
    // gone.
    learning = editing.connections.pushMessageHandler (this, [self] (const juce::MidiMessage& m, const juce::String& source)
    {
        return self == nullptr || self->learn (m, source);
    });
    // When the manager does not accept the handler, the button and the status text stay as they
    // were.
    if (! learning)
        return;
    learnButton.setButtonText ("Cancel");
    status.setText ("Waiting for a MIDI message for \"" + command.getText() + "\"...", juce::dontSendNotification);
}

bool MidiCommandsPage::learn (const juce::MidiMessage& message, const juce::String& sourceName)
{
    MidiConnectionInfo input;
    // The message names a device, but a mapping needs a connection. A device without a switched-on
    // input is therefore refused with an explanation, and the wait goes on.
    if (editing.connections.findConnectionByDevice (sourceName, true, input, true, 0) < 0)
    {
        status.setText ("The message came from " + sourceName
                            + ", which no switched-on input uses: choose it as an input's device on the MIDI tab.",
                        juce::dontSendNotification);
        return false;
    }
    auto mapped = MidiToCommandMapper::mappingFor (message, input.name);
    if (! mapped.has_value())
        return false; // clock, pitch wheel, ...: keep waiting
    // Channel 0 makes the mapping hold for any channel instead of only the one the message came
    // on.
    if (anyChannel.getToggleState())
        mapped->channel = 0;
    // The command is the one selected when the message arrives.
    const int id = command.getSelectedId();
    editing.map.addMidiMessage (id, *mapped, -1);
    editing.map.saveToTree();
    // The state is cleared here without stopLearning, because the true returned below already
    // reports the message as used.
    learning = false;
    learnButton.setButtonText ("Learn");
    status.setText (MidiToCommandMapper::describeMapping (*mapped) + " from \"" + input.name + "\" now runs \""
                        + editing.commands.getNameOfCommand (id) + "\".",
                    juce::dontSendNotification);
    refreshLines();
    return true;
}

// The handler is removed only while learning is on; at other times the call just puts the button
// text back.
void MidiCommandsPage::stopLearning()
{
    if (learning)
        editing.connections.removeMessageHandler (this);
    learning = false;
    learnButton.setButtonText ("Learn");
}

void MidiCommandsPage::removeSelected()
{
    const int row = list.getSelectedRow();
    if (row < 0 || row >= (int) lines.size())
    {
        status.setText ("Choose the mapping to remove in the list.", juce::dontSendNotification);
        return;
    }
    // Copied, because refreshLines empties the vector it comes from.
    const auto line = lines[(size_t) row];
    editing.map.removeMidiMessage (line.commandId, line.index);
    editing.map.saveToTree();
    // Needed after each removal: the remaining lines hold positions within their command's
    // messages, and taking out the message at 1 of three moves the one at 2 down.
    refreshLines();
}

// Flattens the map to one line for each message. A command with two messages followed by one with
// a single message gives the rows (first, 0), (first, 1) and (second, 0), and removeSelected uses
// these pairs to find the mapping again.
void MidiCommandsPage::refreshLines()
{
    lines.clear();
    for (int e = 0; e < editing.map.getNumEntries(); ++e)
    {
        const auto* entry = editing.map.getEntry (e);
        for (size_t i = 0; i < entry->messages.size(); ++i)
            lines.push_back ({ entry->commandId, (int) i, entry->messages[i] });
    }
    list.updateContent();
    // Repainted as well, since the texts can change while the number of rows stays the same.
    list.repaint();
}

juce::String MidiCommandsPage::getRowText (int row) const
{
    if (row < 0 || row >= (int) lines.size())
        return {};
    const auto& line = lines[(size_t) row];
    auto name = editing.commands.getNameOfCommand (line.commandId);
    // A stored command that the command manager has no name for is shown by its id in hexadecimal,
    // so 8193 reads "0x2001" and the mapping can still be recognised and removed.
    if (name.isEmpty())
        name = "0x" + juce::String::toHexString (line.commandId);
    return name + "  -  " + MidiToCommandMapper::describeMapping (line.message) + "  -  " + line.message.connectionName;
}

void MidiCommandsPage::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId));
    g.setColour (findColour (juce::Label::textColourId));
    // The text grows with the row: a height of 22 gives a font of 13.2.
    g.setFont ((float) height * 0.6f);
    g.drawText (getRowText (row), 6, 0, width - 12, height, juce::Justification::centredLeft);
}

void MidiCommandsPage::resized()
{
    auto area = getLocalBounds().reduced (16, 8);
    // Laid out from the bottom up so that the list takes the height that is left. The fixed parts
    // and margins use 98 pixels, so a page 400 high leaves 302 for the list.
    auto bottom = area.removeFromBottom (44);
    status.setBounds (bottom);
    area.removeFromBottom (4);
    auto controls = area.removeFromBottom (28);
    command.setBounds (controls.removeFromLeft (260));
    controls.removeFromLeft (6);
    learnButton.setBounds (controls.removeFromLeft (80));
    controls.removeFromLeft (6);
    anyChannel.setBounds (controls.removeFromLeft (120));
    removeButton.setBounds (controls.removeFromRight (80));
    area.removeFromBottom (6);
    list.setBounds (area);
}
