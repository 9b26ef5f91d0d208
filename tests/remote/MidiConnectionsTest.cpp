// The MIDI connections on in-process loopback devices: defaults and uids, what a controller
// message sends, shared and vanishing outputs, inputs heard from a device's own thread, the
// one-shot handlers, the log line, and a missing sequencer.

#include "MidiTestSupport.h"

#include "app/Identifiers.h"
#include "remote/midi/JuceMidiDevices.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace remote_testing;

namespace
{
// Up to the last, the tests build loopback devices and a connections tree, put a
// MidiConnectionManager over both, and compare what the manager reports with what the fake ports
// saw. Outgoing messages run from sendControllerMessage through a connection's name to the port of
// its device. Incoming ones start on another thread and reach the handlers once the message thread
// has run its posted messages. The devices are declared before the manager because they have to
// outlive it. Notifications gathers the listener calls, and a test registers and removes it by
// hand. The last test leaves the manager out and asks JuceMidiDevices directly.
struct Notifications : MidiConnectionManager::Listener
{
    void midiConnectionAdded (juce::ValueTree, int index) override { added.push_back (index); }
    void midiConnectionRemoved (juce::ValueTree, int index) override { removed.push_back (index); }
    void midiConnectionsChanged (juce::ValueTree) override { ++changed; }
    std::vector<int> added, removed;
    int changed = 0;
};
} // namespace

// Both devices are plugged in before the manager exists, so the test shows that the default
// connections leave present devices alone instead of picking one.
TEST (MidiConnections, AnEmptyRootGetsOneDefaultInputAndOutputAndOpensNothing)
{
    LoopbackMidiDevices devices;
    devices.plugInput ("Keys", "keys-1");
    devices.plugOutput ("Synth", "synth-1");
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    MidiConnectionManager manager (root, devices);

    for (const bool input : { true, false })
    {
        SCOPED_TRACE (input ? "input" : "output");
        ASSERT_EQ (manager.getNumConnections (input), 1);
        MidiConnectionInfo info;
        manager.getConnection (input, 0, info);
        EXPECT_EQ (info.isInput, input);
        EXPECT_TRUE (info.isActive);
        EXPECT_EQ (info.name, "default");
        EXPECT_EQ (info.deviceName, "no device");
        EXPECT_EQ (info.deviceIdentifier, "");
        EXPECT_EQ (info.channel, 1);
        // The uids run on from one list to the other: the single input takes 1000 and the output
        // after it takes 1001.
        EXPECT_EQ (info.uid, input ? 1000 : 1001);
    }
    EXPECT_FALSE (manager.isInputCallbackRegistered());
    EXPECT_FALSE (devices.isInputEnabled ("keys-1"));
    // The mapping names no connection, so it goes to "default". That output exists and is active
    // but has no device, so the send must end without a port being opened.
    manager.sendControllerMessage (mapping (144, 60, 1));
    EXPECT_EQ (devices.timesOpened ("synth-1"), 0);
}

TEST (MidiConnections, StoredUidsAreRenumberedAndNewOnesTakeTheSmallestFreeOfTheirList)
{
    LoopbackMidiDevices devices;
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    auto inputs = root.getOrCreateChildWithName (IDs::MidiConnInputs, nullptr);
    auto outputs = root.getOrCreateChildWithName (IDs::MidiConnOutputs, nullptr);
    // Two inputs with the same uid: keeping stored values would leave the duplicate in place.
    for (int uid : { 7, 7 })
        inputs.appendChild (connection (true, "in" + juce::String (uid), "", "", false).toTree().setProperty (IDs::uid, uid, nullptr), nullptr);
    // The stored 1000 is the number the first input is about to get. No stored uid here, whether
    // low, high or already in the new range, may survive the constructor.
    for (int uid : { 3, 99, 1000 })
        outputs.appendChild (connection (false, "out" + juce::String (uid), "", "", false).toTree().setProperty (IDs::uid, uid, nullptr), nullptr);

    MidiConnectionManager manager (root, devices);
    struct Row
    {
        bool input;
        std::vector<int> uids;
    };
    // Numbering starts at 1000 with the inputs and carries on through the outputs: two inputs give
    // 1000 and 1001, three outputs give 1002 to 1004. The order within each list stays as stored.
    for (const auto& row : { Row { true, { 1000, 1001 } }, Row { false, { 1002, 1003, 1004 } } })
        for (size_t i = 0; i < row.uids.size(); ++i)
            EXPECT_EQ ((int) manager.getListTree (row.input).getChild ((int) i)[IDs::uid], row.uids[i]);

    // The search looks at one list at a time. The inputs hold 1000 and 1001, so 1002 is free there
    // although an output has it. The outputs start at 1002, so 1000 is free there although an
    // input has it. After an addition a uid therefore identifies a connection only together with
    // its list.
    EXPECT_EQ (manager.nextFreeUid (true), 1002);
    EXPECT_EQ (manager.nextFreeUid (false), 1000);
    manager.addConnection (connection (false, "new", "", ""), -1);
    EXPECT_EQ ((int) outputs.getChild (3)[IDs::uid], 1000);
}

TEST (MidiConnections, AddingBeyondTheListAppendsAndRemovingBeyondItDoesNothing)
{
    LoopbackMidiDevices devices;
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    MidiConnectionManager manager (root, devices);
    // Added before the listener is registered, so this addition is not among the recorded ones.
    // The first input is the default one made by the constructor.
    manager.addConnection (connection (true, "second", "", ""), -1); // two inputs now
    Notifications seen;
    manager.addListener (&seen);

    manager.addConnection (connection (true, "third", "", ""), 9);
    // The listener is told -1, not the index 2 at which the connection really ended up. A listener
    // that needs the position has to read -1 as "at the end".
    EXPECT_EQ (seen.added, std::vector<int> { -1 });
    EXPECT_EQ (manager.getListTree (true).getChild (2)[IDs::midiConnName].toString(), "third");

    manager.removeConnection (true, 2);
    // The valid removal just above has been announced, so its traces are wiped. Whatever is
    // recorded from here on comes from the two calls with an index outside the list.
    seen.changed = 0;
    seen.removed.clear();
    manager.removeConnection (true, 5);
    manager.removeConnection (true, -1);
    EXPECT_EQ (manager.getNumConnections (true), 2);
    EXPECT_TRUE (seen.removed.empty());
    EXPECT_EQ (seen.changed, 0);
    // The listener was declared after the manager and dies first, so it has to be taken off the
    // manager before the scope ends.
    manager.removeListener (&seen);
}

TEST (MidiConnections, ControllerMessagesSendTheBytesOfTheirType)
{
    LoopbackMidiDevices devices;
    devices.plugOutput ("Synth", "synth-1");
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    MidiConnectionManager manager (root, devices);
    manager.addConnection (connection (false, "synth", "Synth", "synth-1"), -1);
    // This output names the same device as the active one. If its off state were ignored, the
    // bytes would show up at the port the test watches.
    manager.addConnection (connection (false, "off", "Synth", "synth-1", false), -1);

    struct Row
    {
        const char* what;
        ControllerMidiMessage message;
        std::vector<juce::uint8> sent;
    };
    // The status byte is the type plus the channel less one: 176 on channel 16 gives 176 + 15 =
    // 0xbf. A note's velocity is first cut to one byte and then limited to 127, so 200 becomes 127
    // while 300 becomes 300 - 256 = 44 = 0x2c. Controller data is masked instead: 0x87 becomes
    // 0x07. For a program change param2 is the bank, sent ahead of the program as controller 0,
    // and -1 leaves it out.
    const Row rows[] = {
        { "note on, velocity -1 gives 127", mapping (144, 60, 1, "synth", -1), bytes ({ 0x90, 0x3c, 0x7f }) },
        { "note on, velocity above 127 is limited", mapping (144, 60, 1, "synth", 200), bytes ({ 0x90, 0x3c, 0x7f }) },
        { "note on, velocity as an unsigned byte", mapping (144, 60, 1, "synth", 300), bytes ({ 0x90, 0x3c, 0x2c }) },
        { "note off has velocity 0", mapping (128, 60, 2, "synth", 99), bytes ({ 0x81, 0x3c, 0x00 }) },
        { "control change", mapping (176, 7, 16, "synth", 100), bytes ({ 0xbf, 0x07, 0x64 }) },
        { "a channel above 16 is 16", mapping (176, 7, 40, "synth", 100), bytes ({ 0xbf, 0x07, 0x64 }) },
        { "a channel below 1 is 1", mapping (176, 7, -3, "synth", 1), bytes ({ 0xb0, 0x07, 0x01 }) },
        { "data bytes keep their low 7 bits", mapping (176, 0x87, 1, "synth", 0x81), bytes ({ 0xb0, 0x07, 0x01 }) },
        { "program change with a bank", mapping (192, 5, 3, "synth", 2), bytes ({ 0xb2, 0x00, 0x02, 0xc2, 0x05 }) },
        { "program change without a bank", mapping (192, 5, 3, "synth", -1), bytes ({ 0xc2, 0x05 }) },
        { "another type sends nothing", mapping (224, 5, 3, "synth", 1), {} },
        { "an inactive output sends nothing", mapping (144, 60, 1, "off", 1), {} },
        { "an unknown output sends nothing", mapping (144, 60, 1, "nobody", 1), {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The rows share one manager and one port, so bytes of the previous row would otherwise be
        // counted with this one. A program change with a bank is compared as the joined bytes of
        // its two messages.
        devices.clearSent ("synth-1");
        manager.sendControllerMessage (row.message);
        EXPECT_EQ (devices.sentBytes ("synth-1"), row.sent);
    }
}

// Sharing is checked by comparing the pointers: two connection names on one device identifier have
// to lead to the same open port.
TEST (MidiConnections, OutputsOfOneDeviceShareOnePort)
{
    LoopbackMidiDevices devices;
    devices.plugOutput ("Synth", "synth-1");
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    MidiConnectionManager manager (root, devices);
    manager.addConnection (connection (false, "lead", "Synth", "synth-1"), -1);
    manager.addConnection (connection (false, "pads", "Synth", "synth-1"), -1);
    manager.addConnection (connection (false, "gone", "Drums", "drums-1"), -1);

    EXPECT_EQ (manager.getOutput ("lead", false), manager.getOutput ("pads", false));
    // The count covers both lookups above: the first opens the port and the second has to find it
    // already open.
    EXPECT_EQ (devices.timesOpened ("synth-1"), 1);
    EXPECT_TRUE (manager.isOutputConnected ("pads", false));
    // This lookup goes by the device's identifier, while getOutput goes by the connection's name.
    // Both have to arrive at the same object.
    EXPECT_EQ (manager.findOpenOutput ("synth-1"), manager.getOutput ("lead", false));
    // A connection without its device is cached empty.
    EXPECT_EQ (manager.getOutput ("gone", false), nullptr);
    EXPECT_FALSE (manager.isOutputConnected ("gone", false));
    // The first section lists the cached outputs in name order, so "gone" comes first and shows
    // its empty entry. "default", which no lookup above asked for, is not among them. The
    // connection sections follow the order of their lists, which puts "gone" last. Calling
    // getOutput for other names before this line would change the expected text.
    EXPECT_EQ (manager.stateLines(), juce::StringArray ({ "MidiConnectionManager", "  Output Devices",
                                                          "    gone     <not opened>", "    lead     Synth",
                                                          "    pads     Synth", "  Output Connections",
                                                          "    default   IsActive    no device",
                                                          "    lead   IsActive    Synth", "    pads   IsActive    Synth",
                                                          "    gone   IsActive    Drums", "  Input Connections",
                                                          "    default   IsActive    NotConnected   no device" }));
}

TEST (MidiConnections, AnOutputSwitchedOffRenamedOrRemovedReceivesNothingMore)
{
    LoopbackMidiDevices devices;
    devices.plugOutput ("Synth", "synth-1");
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    MidiConnectionManager manager (root, devices);
    manager.addConnection (connection (false, "synth", "Synth", "synth-1"), -1);
    // Index 1, because the manager has already put its default output at index 0.
    auto output = manager.getListTree (false).getChild (1);
    // Each call clears the port's record first, so the result holds just the bytes of this one
    // send. The name is the connection's, not the device's.
    const auto sentAfter = [&] (const juce::String& name)
    {
        devices.clearSent ("synth-1");
        manager.sendControllerMessage (mapping (144, 60, 1, name, 100));
        return devices.sentBytes ("synth-1");
    };
    const auto noteOn = bytes ({ 0x90, 0x3c, 0x64 });
    // This first send opens the port. Without it the steps below would have no open port to let go
    // of, and the counts of 0 would prove nothing.
    ASSERT_EQ (sentAfter ("synth"), noteOn);

    // The property is written straight into the tree, not through the manager, which has to notice
    // the change by itself.
    output.setProperty (IDs::midiConnIsActive, false, nullptr);
    EXPECT_TRUE (sentAfter ("synth").empty()) << "switched off";
    // Silence is not enough: the port has to be closed too, so that a switched-off connection does
    // not hold on to the device.
    EXPECT_EQ (devices.openPorts ("synth-1"), 0);
    output.setProperty (IDs::midiConnIsActive, true, nullptr);
    EXPECT_EQ (sentAfter ("synth"), noteOn) << "switched on again";

    // The device stays the same and only the name changes. The old name must stop finding the
    // port, even though it was in use a moment ago, and the new one must find it.
    output.setProperty (IDs::midiConnName, "lead", nullptr);
    EXPECT_TRUE (sentAfter ("synth").empty()) << "the old name";
    EXPECT_EQ (sentAfter ("lead"), noteOn);

    manager.removeConnection (false, 1);
    EXPECT_TRUE (sentAfter ("lead").empty()) << "removed";
    EXPECT_EQ (devices.openPorts ("synth-1"), 0);
}

TEST (MidiConnections, DevicesThatComeAndGoAreLetGoAndTakenBackWithinAPoll)
{
    LoopbackMidiDevices devices;
    devices.plugOutput ("Synth", "synth-1");
    devices.plugInput ("Keys", "keys-1");
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    // The input is in the tree before the manager is built, so the constructor finds an active
    // input whose device is present and enables it.
    root.getOrCreateChildWithName (IDs::MidiConnInputs, nullptr)
        .appendChild (connection (true, "keys", "Keys", "keys-1").toTree(), nullptr);
    MidiConnectionManager manager (root, devices);
    manager.addConnection (connection (false, "synth", "Synth", "synth-1"), -1);
    int heard = 0;
    // Returning false keeps the handler on the stack, so the same one is still there to count the
    // note played after the device has come back.
    manager.pushMessageHandler (&heard, [&] (const juce::MidiMessage&, const juce::String&) { ++heard; return false; });
    // The lookup is needed for its effect as well: it opens the port and caches it, which gives
    // the device poll something to let go of and take back.
    ASSERT_NE (manager.getOutput ("synth", false), nullptr);
    ASSERT_TRUE (devices.isInputEnabled ("keys-1"));

    // Pulled out: within about two seconds the output's entry is empty and the input is disabled.
    devices.unplugOutput ("synth-1");
    devices.unplugInput ("keys-1");
    const auto pulled = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return manager.getOutput ("synth", false) == nullptr; }, 5000));
    // The wait above allows five seconds so that a slow machine fails here with a number instead
    // of timing out. The bound is one poll interval plus a second of slack. The counter is
    // unsigned, so the difference holds even if it wraps in between.
    EXPECT_LE (juce::Time::getMillisecondCounter() - pulled, (juce::uint32) MidiDeviceMonitor::pollIntervalMs + 1000);
    EXPECT_FALSE (devices.isInputEnabled ("keys-1"));
    EXPECT_EQ (devices.openPorts ("synth-1"), 0); // closed with its last holder
    // Sent while the device is away. The check after replugging expects the three bytes of a
    // single note, so this one must not be kept and delivered late.
    manager.sendControllerMessage (mapping (144, 60, 1, "synth"));

    // Plugged back: reopened (the cache was not empty), enabled again, and both work.
    devices.plugOutput ("Synth", "synth-1");
    devices.plugInput ("Keys", "keys-1");
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return manager.getOutput ("synth", false) != nullptr; }, 5000));
    // There is no second wait for the input: by the time the output is back, the input has to be
    // enabled as well.
    EXPECT_TRUE (devices.isInputEnabled ("keys-1"));
    manager.sendControllerMessage (mapping (144, 60, 1, "synth"));
    // The mapping leaves param2 at -1, which goes out as full velocity, 0x7f.
    EXPECT_EQ (devices.sentBytes ("synth-1"), bytes ({ 0x90, 0x3c, 0x7f }));
    EXPECT_TRUE (playInFromDeviceThread (devices, "keys-1", { juce::MidiMessage::noteOn (1, 60, 0.5f) }));
    EXPECT_EQ (heard, 1);
}

TEST (MidiConnections, ActiveInputsWithTheirDeviceAreEnabledAndHeardFromTheDevicesThread)
{
    LoopbackMidiDevices devices;
    devices.plugInput ("Keys", "keys-1");
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    auto inputs = root.getOrCreateChildWithName (IDs::MidiConnInputs, nullptr);
    inputs.appendChild (connection (true, "keys", "Keys", "keys-1").toTree(), nullptr);
    inputs.appendChild (connection (true, "pads", "Pads", "pads-1").toTree(), nullptr); // absent
    // The log has to be in place before the manager is built, because the activation lines are
    // written by its constructor. One pair of lines is expected for two active inputs, since the
    // device of "pads" is absent.
    LogLines log;
    MidiConnectionManager manager (root, devices);
    EXPECT_EQ (log.lines, juce::StringArray ({ "Activating Midi Input...", "    ...midi input activated" }));
    EXPECT_TRUE (devices.isInputEnabled ("keys-1"));
    EXPECT_FALSE (devices.isInputEnabled ("pads-1"));
    EXPECT_TRUE (manager.isInputConnected ("keys"));
    EXPECT_FALSE (manager.isInputConnected ("pads"));

    std::vector<int> notes;
    const auto onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    ASSERT_TRUE (onMessageThread);
    // The notes are played on a thread of their own, yet the handler has to run on the message
    // thread. That is why it can fill the vector without a lock. The source it gets is the
    // device's name "Keys", not the connection "keys" or the identifier "keys-1".
    manager.pushMessageHandler (&notes, [&] (const juce::MidiMessage& m, const juce::String& source)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        EXPECT_EQ (source, "Keys");
        notes.push_back (m.getNoteNumber());
        return false;
    });
    std::vector<juce::MidiMessage> played;
    // Every note number occurs once and in rising order, so a lost, doubled or swapped message
    // shows up as a wrong entry.
    for (int n = 0; n < 128; ++n)
        played.push_back (juce::MidiMessage::noteOn (1, n, 0.5f));
    EXPECT_TRUE (playInFromDeviceThread (devices, "keys-1", played));
    // An assertion that stops the test, because the loop below indexes the vector up to 127.
    ASSERT_EQ (notes.size(), 128u);
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ (notes[(size_t) n], n);
}

TEST (MidiConnections, ChangingAnInputsDeviceLetsThePreviousOneGoByItsIdentifier)
{
    // Two units of the same keyboard have one name and two identifiers.
    LoopbackMidiDevices devices;
    devices.plugInput ("Keys", "keys-1");
    devices.plugInput ("Keys", "keys-2");
    devices.plugInput ("Pads", "pads-1");
    struct Row
    {
        const char* what;
        const char* otherDevice; // the device of a second active input
        bool previousStaysEnabled;
    };
    // The second row tells identifiers from names: if the previous device were looked up as
    // "Keys", the other unit would wrongly keep keys-1 enabled. In the third row "other" still
    // points at keys-1 after "main" has moved, so that device has to stay on.
    const Row rows[] = {
        { "nobody else uses it", "", false },
        { "another unit of the same name does not keep it", "keys-2", false },
        { "another input on the same unit keeps it", "keys-1", true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The devices are shared by the rows, so what an earlier manager enabled is switched off
        // first. Otherwise the assertion on keys-1 below could pass without this row's manager
        // doing anything.
        for (auto id : { "keys-1", "keys-2", "pads-1" })
            devices.setInputEnabled (id, false);
        juce::ValueTree root (IDs::MidiConnectionsDefs);
        auto inputs = root.getOrCreateChildWithName (IDs::MidiConnInputs, nullptr);
        inputs.appendChild (connection (true, "main", "Keys", "keys-1").toTree(), nullptr);
        if (juce::String (row.otherDevice).isNotEmpty())
            inputs.appendChild (connection (true, "other", "Keys", row.otherDevice).toTree(), nullptr);
        MidiConnectionManager manager (root, devices);
        ASSERT_TRUE (devices.isInputEnabled ("keys-1"));

        // The tree is changed first and the manager told afterwards. By then the tree no longer
        // knows the old device, which is why changeInputDevice has to be given its identifier,
        // "keys-1".
        inputs.getChild (0).setProperty (IDs::midiConnDeviceName, "Pads", nullptr);
        inputs.getChild (0).setProperty (IDs::midiConnDeviceIdentifier, "pads-1", nullptr);
        manager.changeInputDevice ("main", "keys-1");
        EXPECT_EQ (devices.isInputEnabled ("keys-1"), row.previousStaysEnabled);
        EXPECT_TRUE (devices.isInputEnabled ("pads-1"));
        EXPECT_TRUE (manager.isInputConnected ("main"));
    }
}

TEST (MidiConnections, TheTopHandlerTakesEveryMessageUntilItIsDone)
{
    LoopbackMidiDevices devices;
    devices.plugInput ("Keys", "keys-1");
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    root.getOrCreateChildWithName (IDs::MidiConnInputs, nullptr)
        .appendChild (connection (true, "keys", "Keys", "keys-1").toTree(), nullptr);
    MidiConnectionManager manager (root, devices);

    std::vector<juce::String> takers;
    int firstKey = 0, secondKey = 0;
    // The returned handler outlives this call, so it copies the name and refers only to the
    // vector, which lives as long as the test.
    const auto takeAll = [&] (const char* who) { return [&takers, who] (const juce::MidiMessage&, const juce::String&) { takers.push_back (who); return false; }; };
    // The keys are just addresses of local variables, used to tell handlers apart. Their values
    // are never read.
    ASSERT_TRUE (manager.pushMessageHandler (&firstKey, takeAll ("first")));
    int secondTook = 0;
    ASSERT_TRUE (manager.pushMessageHandler (&secondKey, [&] (const juce::MidiMessage&, const juce::String&)
    {
        takers.push_back ("second");
        // False for the first message and true for the second, which takes this handler off the
        // stack. Four controller messages are therefore split two and two between the second
        // handler and the first.
        return ++secondTook == 2; // done after two messages
    }));
    // Refused: a second handler under a key on the stack, and an empty handler.
    EXPECT_FALSE (manager.pushMessageHandler (&firstKey, takeAll ("again")));
    // The address of the vector is not yet in use as a key, so the refusal can only be due to the
    // empty handler.
    EXPECT_FALSE (manager.pushMessageHandler (&takers, MidiMessageHandler()));
    EXPECT_EQ (manager.getNumMessageHandlers(), 2);

    const auto cc = juce::MidiMessage::controllerEvent (1, 7, 10);
    playInFromDeviceThread (devices, "keys-1", { cc, cc, cc, cc });
    EXPECT_EQ (takers, (std::vector<juce::String> { "second", "second", "first", "first" }));
    EXPECT_EQ (manager.getNumMessageHandlers(), 1);

    manager.removeMessageHandler (&firstKey);
    EXPECT_EQ (manager.getNumMessageHandlers(), 0);
    // With no handler and no map the message goes nowhere.
    playInFromDeviceThread (devices, "keys-1", { cc });
    EXPECT_EQ (takers.size(), 4u);
}

// The inner scope ends with a message posted but not yet delivered. The delivery that follows must
// notice that the manager is gone and not touch it.
TEST (MidiConnections, AMessageArrivingAfterTheManagerWentIsDropped)
{
    LoopbackMidiDevices devices;
    // Declared outside the scope, so a handler that did run late would be counted here instead of
    // writing to a dead variable.
    int heard = 0;
    {
        juce::ValueTree root (IDs::MidiConnectionsDefs);
        MidiConnectionManager manager (root, devices);
        manager.pushMessageHandler (&heard, [&] (const juce::MidiMessage&, const juce::String&) { ++heard; return false; });
        // Joining ensures the message has been posted while the manager still exists. Nothing runs
        // the message thread's queue before the scope closes.
        std::thread device ([&] { manager.postIncomingMessage (juce::MidiMessage::noteOn (1, 60, 0.5f), "Keys"); });
        device.join();
    }
    ASSERT_TRUE (runPosted());
    EXPECT_EQ (heard, 0);
}

TEST (MidiConnections, IncomingMessagesAreLoggedWithTimeDescriptionAndSource)
{
    LoopbackMidiDevices devices;
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    MidiConnectionManager manager (root, devices);
    const double t0 = manager.getStartTime();
    // Stamps sit a fraction of a millisecond past the shown time: t0 + s - t0 can lose a few
    // 1e-11 s to rounding (more when the sum crosses a power of two), and the line truncates
    // to whole milliseconds (1.0009 s shows as 01.000).
    auto at = [t0] (juce::MidiMessage m, double seconds) { m.setTimeStamp (t0 + seconds); return m; };

    struct Row
    {
        juce::MidiMessage message;
        const char* line;
    };
    // The time is counted from the manager's start: 3725.5 s is 1 h 2 min 5.5 s. Hours wrap after
    // a day, so 90000 s, which is 25 h, shows as 01. Note 60 is written C3. A note on with
    // velocity 0 reads as a note off, and of the note lines only the note offs show a velocity. A
    // controller without a name appears as its number in brackets, and the clock as its raw byte.
    const Row rows[] = {
        { at (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), 3725.5004), "01:02:05.500  -  Note off C3 (Keys) vel=0" },
        { at (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0.2504), "00:00:00.250  -  Note off C3 (Keys) vel=0" },
        { at (juce::MidiMessage::noteOff (2, 61, (juce::uint8) 64), 1.0009), "00:00:01.000  -  Note off C#3 (Keys) vel=64" },
        { at (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 90000.0004), "01:00:00.000  -  Note on C4 (Keys)" },
        { at (juce::MidiMessage::programChange (1, 5), 0.0004), "00:00:00.000  -  Program change 5 (Keys)" },
        { at (juce::MidiMessage::pitchWheel (1, 8192), 0.0004), "00:00:00.000  -  Pitch wheel 8192 (Keys)" },
        { at (juce::MidiMessage::aftertouchChange (1, 60, 33), 0.0004), "00:00:00.000  -  After touch C3: 33 (Keys)" },
        { at (juce::MidiMessage::channelPressureChange (1, 44), 0.0004), "00:00:00.000  -  Channel pressure 44 (Keys)" },
        { at (juce::MidiMessage::allNotesOff (1), 0.0004), "00:00:00.000  -  All notes off (Keys)" },
        { at (juce::MidiMessage::allSoundOff (1), 0.0004), "00:00:00.000  -  All sound off (Keys)" },
        { at (juce::MidiMessage::controllerEvent (1, 7, 100), 0.0004), "00:00:00.000  -  Controller Volume (coarse): 100 (Keys)" },
        { at (juce::MidiMessage::controllerEvent (1, 3, 9), 0.0004), "00:00:00.000  -  Controller [3]: 9 (Keys)" },
        { at (juce::MidiMessage::midiClock(), 0.0004), "00:00:00.000  -  f8 (Keys)" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (manager.incomingMessageLine (row.message, "Keys"), row.line);

    LogLines log;
    manager.setLogMessages (true);
    // Delivered directly on this thread, so the line is there at once without running posted
    // messages. Logging has to be switched on first.
    manager.deliverMessage (rows[0].message, "Keys");
    EXPECT_EQ (log.lines, juce::StringArray (rows[0].line));
}

TEST (MidiConnections, AMissingSequencerIsLoggedOnceNotAtEveryPoll)
{
    testing_support::TempFolder folder;
    juce::AudioDeviceManager deviceManager;
    // The sequencer path points into a new temporary folder where nothing was created, so the
    // result does not depend on whether the machine running the test has MIDI.
    JuceMidiDevices devices (deviceManager, (folder / "snd").getChildFile ("seq"));
    LogLines log;
    for (int poll = 0; poll < 50; ++poll)
    {
        EXPECT_TRUE (devices.getInputs().isEmpty());
        EXPECT_TRUE (devices.getOutputs().isEmpty());
    }
    // Opening and enabling also run into the missing sequencer. They come before the log is
    // counted, so they must not add a line either.
    EXPECT_EQ (devices.openOutput ("anything"), nullptr);
    devices.setInputEnabled ("anything", true);
    EXPECT_FALSE (devices.isInputEnabled ("anything"));
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].startsWith ("MIDI: no ALSA sequencer")) << log.lines[0];
}
