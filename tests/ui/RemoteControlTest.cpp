// The program's side of remote control: every OSC command name reaches a command of the program,
// a controller's invocation carries its wanted state beside it, MIDI controllers on loopback
// devices reach the program's commands, and the External Connections editor edits the OSC and MIDI
// connections and learns MIDI commands.

#include "BuildPaths.h"
#include "ui/RemoteControl.h"

#include "app/Identifiers.h"
#include "app/RemoteCommandState.h"
#include "remote/MidiTestSupport.h"
#include "remote/midi/LoopbackMidiDevices.h"
#include "remote/osc/OscCommandTable.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/TestCoreServices.h"
#include "ui/AnalyzerCommands.h"
#include "ui/AppCommands.h"
#include "ui/ExternalConnectionsWindow.h"

#include <gtest/gtest.h>

namespace
{
/** One command that records how it was invoked. */
struct RecordingTarget : juce::ApplicationCommandTarget
{
    static constexpr int id = 0x7f0001;
    // Registered like the other command but inactive, to show that invoking it has no effect.
    static constexpr int disabledId = 0x7f0002;
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& ids) override { ids.addArray ({ id, disabledId }); }
    void getCommandInfo (juce::CommandID c, juce::ApplicationCommandInfo& info) override
    {
        info.setInfo ("test", "", "Test", 0);
        info.setActive (c == id);
    }
    bool perform (const InvocationInfo& info) override
    {
        // The wanted state has to be read here, during the call, because it is gone once the
        // invocation has returned.
        performed.push_back ({ info.commandID, RemoteCommandState::requested (info.commandID) });
        return true;
    }
    // The command and its wanted state in the order of the calls; an empty state stands for an
    // ordinary invocation.
    std::vector<std::pair<int, std::optional<bool>>> performed;
};

// When this returns, a page that is learning has already taken the messages. A command they
// trigger is still waiting in the message loop, so tests pump before they look at the target.
void playIn (LoopbackMidiDevices& devices, const juce::String& input, const std::vector<juce::MidiMessage>& messages)
{
    remote_testing::playInFromDeviceThread (devices, input, messages);
}

/** The settings' "ExternalConnections" with the MIDI input "default" on the loopback "Keys". */
juce::ValueTree connectionsOnKeys()
{
    juce::ValueTree external (IDs::ExternalConnections);
    external.getOrCreateChildWithName (IDs::MidiConnectionsDefs, nullptr)
        .getOrCreateChildWithName (IDs::MidiConnInputs, nullptr)
        .appendChild (remote_testing::connection (true, "default", "Keys", "keys-1").toTree(), nullptr);
    return external;
}

// The caller hands the devices over to a RemoteControl, which then owns them. The pointer left in
// `out` lets the test plug, unplug and inspect them, and is valid only as long as that owner
// lives.
std::unique_ptr<LoopbackMidiDevices> loopbackDevices (LoopbackMidiDevices*& out)
{
    auto devices = std::make_unique<LoopbackMidiDevices>();
    devices->plugInput ("Keys", "keys-1");
    devices->plugInput ("Pads", "pads-1");
    devices->plugOutput ("Synth", "synth-1");
    out = devices.get();
    return devices;
}

int freePort()
{
    juce::DatagramSocket probe (false);
    // Port 0 lets the system pick an unused port. The probe closes on return, which leaves that
    // port for the receiver to open.
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}
} // namespace

TEST (RemoteControl, EveryOscCommandNameNamesACommandOfTheProgram)
{
    // The three catalogues are asked in turn, and one that knows the id is enough. An OSC name
    // added without a command behind it fails here, with its name and hexadecimal id in the
    // message.
    for (const auto& [name, id] : OscCommands::pairs())
    {
        juce::ApplicationCommandInfo info (id);
        EXPECT_TRUE (AppCommands::find (id) != nullptr || AppCommands::fillApplicationInfo (id, info)
                     || AnalyzerCommands::getCommandInfo (id, info))
            << name << " = 0x" << juce::String::toHexString (id);
    }
}

TEST (RemoteControl, AControllersInvocationCarriesTheWantedStateBesideIt)
{
    juce::ApplicationCommandManager manager;
    RecordingTarget target;
    manager.registerAllCommandsForTarget (&target);
    manager.setFirstCommandTarget (&target);
    // Shared with every posted invocation, which checks it on arrival. Its owner sets it to false
    // when it goes, so that late invocations find out.
    auto alive = std::make_shared<bool> (true);

    RemoteControl::invokeLater (manager, RecordingTarget::id, true, alive);
    RemoteControl::invokeLater (manager, RecordingTarget::id, false, alive);
    RemoteControl::invokeLater (manager, RecordingTarget::id, std::nullopt, alive);
    RemoteControl::invokeLater (manager, RecordingTarget::disabledId, true, alive); // disabled: nothing
    RemoteControl::invokeLater (manager, 0x7f0fff, true, alive);                    // unregistered: nothing
    EXPECT_TRUE (target.performed.empty()); // later, not now
    // Waiting ends at the third call. Running everything still posted then gives the disabled and
    // the unregistered command their chance to show up as a fourth or fifth.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return target.performed.size() >= 3; }, 5000));
    ASSERT_TRUE (remote_testing::runPosted());
    ASSERT_EQ (target.performed.size(), 3u);
    // The invocations arrive in the order they were posted, each with its own state, although all
    // three name the same command.
    EXPECT_EQ (target.performed[0].second, std::optional<bool> (true));
    EXPECT_EQ (target.performed[1].second, std::optional<bool> (false));
    EXPECT_EQ (target.performed[2].second, std::nullopt);
    // The state is gone once the invocation returned.
    EXPECT_EQ (RemoteCommandState::requested (RecordingTarget::id), std::nullopt);

    // An invocation that arrives after its owner went does nothing.
    RemoteControl::invokeLater (manager, RecordingTarget::id, true, alive);
    *alive = false;
    ASSERT_TRUE (remote_testing::runPosted());
    EXPECT_EQ (target.performed.size(), 3u);
    // The target was declared after the manager and is destroyed first, so the manager must let go
    // of it here.
    manager.setFirstCommandTarget (nullptr);
}

TEST (ExternalConnectionsEditor, ReceiveTabSwitchesTheInputOnTheLoopbackAddress)
{
    juce::StringArray warnings;
    // Collects the titles of warnings so that the test can compare them. The sink refers to a
    // local variable and has to be taken out again before the test ends.
    RemoteWarnings::setSink ([&] (const juce::String& title, const juce::String&) { warnings.add (title); });
    juce::ValueTree root (IDs::OscConnectionDefs), settings (IDs::AppSettings);
    OscConnectionManager connections (root);
    Lyrovant_OscReceiver receiver;
    // The connection manager only stores and announces the input; a listener has to open or close
    // the receiver. This one does so directly, which makes the effect of the page visible on the
    // real socket.
    struct Follow : OscConnectionManager::Listener
    {
        explicit Follow (Lyrovant_OscReceiver& r) : receiver (r) {}
        void oscInputConnectionChanged (const OscConnectionInfo& in) override
        {
            if (in.isActive)
                receiver.connectToPort (in.port, in.ip);
            else
                receiver.disconnect();
        }
        Lyrovant_OscReceiver& receiver;
    } follow (receiver);
    connections.addListener (&follow);

    // No MIDI part is passed, so the editor has the two OSC tabs only.
    ExternalConnectionsEditor editor (connections, receiver, settings);
    auto& tabs = editor.getTabs();
    ASSERT_EQ (tabs.getNumTabs(), 2);
    EXPECT_EQ (tabs.getTabNames(), juce::StringArray ({ "Receive OSC", "Send OSC" }));
    auto* page = dynamic_cast<OscReceivePage*> (tabs.getTabContentComponent (0));
    ASSERT_NE (page, nullptr);

    // 70000 lies above the highest UDP port, 65535, so switching on is refused and the stored
    // connection stays inactive.
    page->port.setText ("70000", false);
    page->enabled.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (connections.getInputConnection().isActive);
    EXPECT_TRUE (page->getStatusText().contains ("1 to 65535"));

    const int port = freePort();
    page->port.setText (juce::String (port), false);
    // The switch was already turned on above, so a valid port and apply() are enough to activate
    // the input.
    page->apply();
    EXPECT_TRUE (connections.getInputConnection().isActive);
    EXPECT_EQ (receiver.getListeningPort(), port);
    EXPECT_EQ (receiver.getListeningAddress(), "127.0.0.1");
    EXPECT_EQ (page->getStatusText(), "Listening at 127.0.0.1, UDP port " + juce::String (port) + ".");

    // Another address only when the user confirms it; one this machine does not have is refused.
    page->address.setText ("10.254.253.252", false);
    page->apply (true);
    // The address is stored even though the receiver cannot open it. The failure shows as a
    // listening port of -1 and a single warning.
    EXPECT_EQ (connections.getInputConnection().ip, "10.254.253.252");
    EXPECT_EQ (receiver.getListeningPort(), -1);
    EXPECT_EQ (warnings, juce::StringArray ("OSC Connection error"));
    // Each of the four numbers has to fit into 0 to 255, so 300 is turned down by the page itself.
    page->address.setText ("300.1.1.1", false);
    page->apply (true);
    EXPECT_TRUE (page->getStatusText().contains ("four numbers"));

    page->logMessages.setToggleState (true, juce::sendNotificationSync);
    // A ValueTree is a handle to shared data, so what the editor writes to its copy appears in the
    // test's settings.
    EXPECT_TRUE ((bool) settings[IDs::LogOscMessages]);
    connections.removeListener (&follow);
    RemoteWarnings::setSink ({});
}

TEST (ExternalConnectionsEditor, SendTabAddsEditsAndRemovesOutputs)
{
    juce::ValueTree root (IDs::OscConnectionDefs);
    OscConnectionManager connections (root);
    Lyrovant_OscReceiver receiver;
    ExternalConnectionsEditor editor (connections, receiver, juce::ValueTree (IDs::AppSettings));
    auto* page = dynamic_cast<OscSendPage*> (editor.getTabs().getTabContentComponent (1));
    ASSERT_NE (page, nullptr);
    ASSERT_EQ (page->getNumRows(), 1); // the stored "default" output

    // The click is delivered later through the message loop, so the new row has to be waited for.
    page->add.triggerClick();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return page->getNumRows() == 2; }, 5000));
    // This handle refers to the live list, so the later edits and the removal can be read from it
    // without fetching it again.
    auto outputs = connections.getOutputsTree();
    ASSERT_EQ (outputs.getNumChildren(), 2);

    auto* row = page->getRow (1);
    // The fields are filled without notifying anyone, and commit() then takes the whole row at
    // once.
    row->port.setText ("9123", false);
    row->name.setText ("mixer", false);
    row->commit();
    EXPECT_EQ ((int) outputs.getChild (1)[IDs::oscConnPort], 9123);
    EXPECT_EQ (outputs.getChild (1)[IDs::oscConnName].toString(), "mixer");
    EXPECT_TRUE ((bool) outputs.getChild (1)[IDs::oscSendLVData]);

    // An output to the program's own input does not take its messages.
    row->port.setText (juce::String (connections.getInputConnection().port), false);
    row->commit();
    // Sending to the port the program itself listens on would feed its own messages back to it, so
    // the data switch goes off.
    EXPECT_FALSE ((bool) outputs.getChild (1)[IDs::oscSendLVData]);
    row->port.setText ("0", false);
    row->commit();
    // Port 0 is outside the valid range, so the commit leaves the port stored before.
    EXPECT_EQ ((int) outputs.getChild (1)[IDs::oscConnPort], connections.getInputConnection().port);

    // Removing the output takes its row away too, so the row pointer must not be used after this
    // click.
    row->remove.triggerClick();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return page->getNumRows() == 1; }, 5000));
    EXPECT_EQ (outputs.getNumChildren(), 1);
}

TEST (RemoteControl, KeepsTheConnectionsInTheSettingsAndFollowsTheModels)
{
    testing_support::TestCoreServices services;
    testing_support::RegisteredModels models;
    juce::ApplicationCommandManager manager;
    juce::ValueTree external (IDs::ExternalConnections);
    {
        // Lives in its own block, so that it is gone before a second one is made on the same
        // settings.
        RemoteControl remote (manager, external);
        remote.start();
        const auto defs = external.getChildWithName (IDs::OscConnectionDefs);
        ASSERT_TRUE (defs.isValid());
        // The settings began empty, so this one input was put there by RemoteControl itself.
        EXPECT_EQ (defs.getChildWithName (IDs::OscConnInputs).getNumChildren(), 1);
        EXPECT_EQ (remote.getControllers().getReceiver().getListeningPort(), -1); // stored off

        // A song's controller events are adopted; without a song the list is empty.
        remote.songChanged (nullptr);
        EXPECT_TRUE (remote.getControllers().getState().hasType (IDs::ControllerData));
        EXPECT_EQ (remote.getControllers().getState().getNumChildren(), 0);

        // The model follows the DSP model until shut down.
        models.dsp.setSpeed (0.5f);
        // The speed arrives without pumping messages: the model's change reaches the controllers
        // within the call.
        EXPECT_FLOAT_EQ (remote.getControllers().getSpeed(), 0.5f);
        remote.shutdown();
        models.dsp.setSpeed (0.75f);
        // 0.5 remains although the model now says 0.75, which shows that shutdown() has cut the
        // connection.
        EXPECT_FLOAT_EQ (remote.getControllers().getSpeed(), 0.5f);
    }
    // Made again on the same settings: the same connections, renumbered, nothing added.
    RemoteControl again (manager, external);
    EXPECT_EQ (external.getChildWithName (IDs::OscConnectionDefs).getChildWithName (IDs::OscConnOutputs).getNumChildren(), 1);
}

TEST (RemoteControl, MidiControllersReachTheProgramsCommandsThroughTheStoredMap)
{
    testing_support::TestCoreServices services;
    testing_support::RegisteredModels models;
    juce::ApplicationCommandManager manager;
    RecordingTarget target;
    manager.registerAllCommandsForTarget (&target);
    manager.setFirstCommandTarget (&target);
    auto external = connectionsOnKeys();
    auto map = external.getOrCreateChildWithName (IDs::MidiToCommandMap, nullptr);
    // The ids are stored as hexadecimal text without a prefix, so 7f0001 is the recording target's
    // command. Both commands get the same mapping, so one message would trigger either of them.
    for (const auto* id : { "7f0001", "7f0fff" }) // the second names no command of the program
    {
        juce::ValueTree command (IDs::MidiCmd);
        command.setProperty (IDs::commandId, id, nullptr);
        command.appendChild (remote_testing::mapping (176, 7, 0).toTree(), nullptr); // controller 7, any channel
        map.appendChild (command, nullptr);
    }

    LoopbackMidiDevices* devices = nullptr;
    {
        RemoteControl remote (manager, external, loopbackDevices (devices));
        remote.start();
        // The stored input names this device, and start() opens it without further action.
        EXPECT_TRUE (devices->isInputEnabled ("keys-1"));
        EXPECT_EQ (&remote.getMidiConnections().getDevices(), devices);

        // Sent on channel 5, while the mapping holds channel 0, which matches any channel.
        playIn (*devices, "keys-1", { juce::MidiMessage::controllerEvent (5, 7, 99) });
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return target.performed.size() == 1; }, 5000));
        EXPECT_EQ (target.performed[0].first, RecordingTarget::id);
        EXPECT_EQ (target.performed[0].second, std::nullopt); // an ordinary invocation

        // Shut down: the map is saved (without the unknown command) and no longer hears.
        remote.shutdown();
        playIn (*devices, "keys-1", { juce::MidiMessage::controllerEvent (5, 7, 99) });
        // Runs whatever is still posted, so that the unchanged count really means the message was
        // not heard.
        ASSERT_TRUE (remote_testing::runPosted());
        EXPECT_EQ (target.performed.size(), 1u);
        // The handle still refers to the tree inside the settings, so it shows what shutdown()
        // saved.
        ASSERT_EQ (map.getNumChildren(), 1);
        EXPECT_EQ (map.getChild (0)[IDs::commandId].toString(), "7f0001");
    }
    // Made again on the same settings: the stored connections, nothing added.
    LoopbackMidiDevices* again = nullptr;
    RemoteControl remote (manager, external, loopbackDevices (again));
    EXPECT_EQ (external.getChildWithName (IDs::MidiConnectionsDefs).getChildWithName (IDs::MidiConnInputs).getNumChildren(), 1);
    // The map is read when the object is made: start() has not been called on this one, yet the
    // entry is there.
    EXPECT_EQ (remote.getMidiCommandMap().getNumEntries(), 1);
    manager.setFirstCommandTarget (nullptr);
}

TEST (ExternalConnectionsEditor, MidiTabEditsInputsAndOutputsAndTheDevicesFollow)
{
    testing_support::TestCoreServices services;
    testing_support::RegisteredModels models;
    juce::ApplicationCommandManager manager;
    juce::ValueTree external (IDs::ExternalConnections);
    LoopbackMidiDevices* devices = nullptr;
    RemoteControl remote (manager, external, loopbackDevices (devices));
    remote.start();
    // Handed to the editor by pointer, so it is declared first and outlives it. Passing it adds
    // the two MIDI tabs.
    const MidiEditing midi { remote.getMidiConnections(), remote.getMidiCommandMap(), manager };
    ExternalConnectionsEditor editor (remote.getOscConnections(), remote.getControllers().getReceiver(),
                                      juce::ValueTree (IDs::AppSettings), &midi);
    auto& tabs = editor.getTabs();
    EXPECT_EQ (tabs.getTabNames(), juce::StringArray ({ "Receive OSC", "Send OSC", "MIDI", "MIDI Commands" }));
    auto* page = dynamic_cast<MidiConnectionsPage*> (tabs.getTabContentComponent (2));
    ASSERT_NE (page, nullptr);
    ASSERT_EQ (page->getNumRows (true), 1);
    ASSERT_EQ (page->getNumRows (false), 1);
    // In these calls true stands for the inputs and false for the outputs.
    const auto inputs = remote.getMidiConnections().getListTree (true);
    const auto outputs = remote.getMidiConnections().getListTree (false);

    // Picks a device by its visible text, since the item ids belong to the page. The notification
    // is synchronous, so the connection has followed by the time this returns. The result is false
    // when no such device is offered.
    auto choose = [] (MidiConnectionsPage::Row* row, const juce::String& device)
    {
        for (int i = 0; i < row->device.getNumItems(); ++i)
            if (row->device.getItemText (i) == device)
                row->device.setSelectedId (row->device.getItemId (i), juce::sendNotificationSync);
        return row->device.getText() == device;
    };
    // The input takes Keys, then Pads: the device follows, the previous one goes.
    auto* input = page->getRow (true, 0);
    ASSERT_TRUE (choose (input, "Keys"));
    EXPECT_EQ (inputs.getChild (0)[IDs::midiConnDeviceIdentifier].toString(), "keys-1");
    EXPECT_TRUE (devices->isInputEnabled ("keys-1"));
    EXPECT_EQ (input->status.getText(), "Listening");
    ASSERT_TRUE (choose (input, "Pads"));
    // An input listens to one device at a time, so choosing Pads must also close Keys.
    EXPECT_FALSE (devices->isInputEnabled ("keys-1"));
    EXPECT_TRUE (devices->isInputEnabled ("pads-1"));
    input->active.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (devices->isInputEnabled ("pads-1"));
    EXPECT_EQ (input->status.getText(), "Off");

    // The output takes Synth and opens it.
    auto* output = page->getRow (false, 0);
    ASSERT_TRUE (choose (output, "Synth"));
    EXPECT_EQ (outputs.getChild (0)[IDs::midiConnDeviceName].toString(), "Synth");
    // Exactly one opening: choosing the device must not open it again while the page updates
    // itself.
    EXPECT_EQ (devices->timesOpened ("synth-1"), 1);
    EXPECT_EQ (output->status.getText(), "Open");

    // A pulled-out device stays chosen, marked as not connected.
    devices->unplugOutput ("synth-1");
    // Polling by hand notices the missing device at once, without waiting for the monitor's own
    // timing.
    remote.getMidiConnections().getDeviceMonitor().poll();
    page->refresh();
    // The row is fetched again after the refresh instead of relying on the earlier pointer.
    EXPECT_EQ (page->getRow (false, 0)->device.getText(), "Synth (not connected)");
    EXPECT_EQ (page->getRow (false, 0)->status.getText(), "Not connected");

    page->addInput.triggerClick();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return page->getNumRows (true) == 2; }, 5000));
    EXPECT_EQ (inputs.getChild (1)[IDs::midiConnName].toString(), "input 2");
    EXPECT_EQ ((int) inputs.getChild (1)[IDs::uid], 1001);
    page->getRow (true, 1)->remove.triggerClick();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return page->getNumRows (true) == 1; }, 5000));
    EXPECT_EQ (inputs.getNumChildren(), 1);

    // Renaming an input renames it in the commands learnt on it, and the map is saved.
    RecordingTarget target;
    // A command the manager does not know is left out when the map is saved, so the target is
    // registered before it is given a message.
    manager.registerAllCommandsForTarget (&target);
    remote.getMidiCommandMap().addMidiMessage (RecordingTarget::id, remote_testing::mapping (144, 60, 1, "default"), -1);
    page->getRow (true, 0)->name.setText ("keys", false);
    page->getRow (true, 0)->commit();
    EXPECT_EQ (inputs.getChild (0)[IDs::midiConnName].toString(), "keys");
    // A learnt message stores the name of its connection. If it kept the old name, it would no
    // longer belong to any input after the renaming.
    EXPECT_EQ (remote.getMidiCommandMap().getMidiMessage (RecordingTarget::id, 0).connectionName, "keys");
    const auto map = external.getChildWithName (IDs::MidiToCommandMap);
    ASSERT_EQ (map.getNumChildren(), 1);
    // Nothing was shut down here, so the saved map has followed the renaming by itself.
    EXPECT_EQ (map.getChild (0).getChild (0)[IDs::connectionName].toString(), "keys");
}

TEST (ExternalConnectionsEditor, MidiCommandsTabLearnsTheNextMessageForTheChosenCommand)
{
    testing_support::TestCoreServices services;
    testing_support::RegisteredModels models;
    juce::ApplicationCommandManager manager;
    RecordingTarget target;
    manager.registerAllCommandsForTarget (&target);
    manager.setFirstCommandTarget (&target);
    auto external = connectionsOnKeys();
    LoopbackMidiDevices* devices = nullptr;
    RemoteControl remote (manager, external, loopbackDevices (devices));
    remote.start();
    const MidiEditing midi { remote.getMidiConnections(), remote.getMidiCommandMap(), manager };
    ExternalConnectionsEditor editor (remote.getOscConnections(), remote.getControllers().getReceiver(),
                                      juce::ValueTree (IDs::AppSettings), &midi);
    auto* page = dynamic_cast<MidiCommandsPage*> (editor.getTabs().getTabContentComponent (3));
    ASSERT_NE (page, nullptr);
    const auto map = external.getChildWithName (IDs::MidiToCommandMap);

    // With no command chosen there is nothing to assign a message to, so the page stays idle and
    // says what is needed.
    page->toggleLearn(); // no command chosen yet
    EXPECT_FALSE (page->isLearning());
    EXPECT_EQ (page->getStatusText(), "Choose the command first.");
    ASSERT_TRUE (page->selectCommand (RecordingTarget::id));

    // Learn: a clock is no mapping and a stranger's message is explained; the control change is taken.
    page->toggleLearn();
    ASSERT_TRUE (page->isLearning());
    // A note could be learnt, but no active input uses this device, so it is refused. The page
    // goes on waiting, as the next steps rely on.
    EXPECT_FALSE (page->learn (juce::MidiMessage::noteOn (1, 60, 0.5f), "Stranger"));
    EXPECT_TRUE (page->getStatusText().contains ("Stranger, which no switched-on input uses"));
    // Clock messages stream in without anyone touching a controller, so they must not end the
    // learning.
    playIn (*devices, "keys-1", { juce::MidiMessage::midiClock() });
    EXPECT_TRUE (page->isLearning());
    playIn (*devices, "keys-1", { juce::MidiMessage::controllerEvent (3, 20, 64) });
    EXPECT_FALSE (page->isLearning());
    // The same message must not also run a command while it is being learnt.
    EXPECT_TRUE (target.performed.empty()); // learning took it
    ASSERT_EQ (page->getLines().size(), 1u);
    // The row joins the command's short name, the message and the name of the connection, not that
    // of the device.
    EXPECT_EQ (page->getRowText (0), "test  -  Controller 20, channel 3  -  default");
    ASSERT_EQ (map.getNumChildren(), 1); // saved into the settings at once
    EXPECT_EQ (map.getChild (0)[IDs::commandId].toString(), "7f0001");

    // The learnt message now runs the command; on another channel it does not.
    playIn (*devices, "keys-1", { juce::MidiMessage::controllerEvent (3, 20, 1), juce::MidiMessage::controllerEvent (4, 20, 1) });
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return target.performed.size() == 1; }, 5000));
    ASSERT_TRUE (remote_testing::runPosted());
    EXPECT_EQ (target.performed.size(), 1u);

    // "Any channel" learns channel 0; Cancel stops waiting.
    page->anyChannel.setToggleState (true, juce::dontSendNotification);
    page->toggleLearn();
    playIn (*devices, "keys-1", { juce::MidiMessage::noteOn (9, 61, 0.5f) });
    ASSERT_EQ (page->getLines().size(), 2u);
    // Note 61 lies a semitone above middle C, note 60, which is named C3 here.
    EXPECT_EQ (page->getRowText (1), "test  -  Note on C#3, any channel  -  default");
    {
        // A picture of the page with two learnt commands, to look at.
        editor.getTabs().setCurrentTabIndex (3);
        page->list.selectRow (1);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile ("midi_commands_learnt.png");
        file.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so a picture from an earlier run has to go
        // first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
    }
    // The first call starts waiting and the second cancels it. No message handler may stay
    // registered with the connections afterwards.
    page->toggleLearn();
    page->toggleLearn();
    EXPECT_FALSE (page->isLearning());
    EXPECT_EQ (remote.getMidiConnections().getNumMessageHandlers(), 0);

    // Row 0 is the controller. Removing it must reach the saved map as well, where the command
    // keeps one message, the note.
    page->list.selectRow (0);
    page->removeSelected();
    ASSERT_EQ (page->getLines().size(), 1u);
    ASSERT_EQ (map.getChild (0).getNumChildren(), 1);
    EXPECT_EQ ((int) map.getChild (0).getChild (0)[IDs::midiMsgType], 144);
    // The manager outlives the target, which was declared after it, so the pointer is cleared
    // before the target goes.
    manager.setFirstCommandTarget (nullptr);
}
