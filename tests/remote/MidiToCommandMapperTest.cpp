// The MIDI-to-command map on loopback devices: which incoming messages invoke which commands,
// how the map is stored and read back, and the index operations.

#include "MidiTestSupport.h"

#include "app/Identifiers.h"

#include <gtest/gtest.h>

using namespace remote_testing;

namespace
{
// The tests check which commands a MidiToCommandMapper invokes and how it edits, saves and loads
// its entries. MapOnLoopback wires it to a MidiConnectionManager on loopback devices and to
// commands that record their invocations. A played message passes from the device's thread to the
// message thread, then to a pending handler if there is one, otherwise to the mapper, which looks
// for matching entries. Other tests call the mapper directly. The fixture knows three of these
// four ids; the last is left out so that its refusal can be seen.
constexpr int commandA = 0x300034, commandB = 0x300030, disabledCommand = 0x300050, unknownCommand = 0x7fff01;

/** Loopback devices "Keys" and "Pads", plugged in before the connections see them. */
struct KeysAndPads : LoopbackMidiDevices
{
    KeysAndPads()
    {
        plugInput ("Keys", "keys-1");
        plugInput ("Pads", "pads-1");
    }
};

/** The active input "default" names Keys, the active "pads" Pads; "switched off" is off. */
juce::ValueTree inputsOnKeysAndPads()
{
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    auto inputs = root.getOrCreateChildWithName (IDs::MidiConnInputs, nullptr);
    inputs.appendChild (connection (true, "default", "Keys", "keys-1").toTree(), nullptr);
    inputs.appendChild (connection (true, "pads", "Pads", "pads-1").toTree(), nullptr);
    // Its device is the one that "pads" keeps enabled, so messages from it do arrive. A mapping on
    // this connection can then fail only because the connection itself is off.
    inputs.appendChild (connection (true, "switched off", "Pads", "pads-1", false).toTree(), nullptr);
    return root;
}

struct MapOnLoopback
{
    MapOnLoopback()
    {
        // The disabled command has to be known as well: the mapper refuses unknown ids when a
        // message is added, and the disabled case would never be reached.
        commands.known = { commandA, commandB, disabledCommand };
        commands.disabled = { disabledCommand };
        manager.setMapper (&mapper);
    }
    // The mapper is the last member and so is destroyed first. Unhooking it here keeps the manager
    // from holding a pointer to it in between.
    ~MapOnLoopback() { manager.setMapper (nullptr); }

    // The order of the members matters, since they are built from top to bottom. The manager needs
    // the plugged-in devices and the filled tree, and the mapper takes the addresses of the
    // manager and the commands.
    KeysAndPads devices;
    juce::ValueTree root = inputsOnKeysAndPads();
    MidiConnectionManager manager { root, devices };
    RecordingCommands commands;
    juce::ValueTree map { IDs::MidiToCommandMap };
    MidiToCommandMapper mapper { map, &manager, &commands };
};
} // namespace

TEST (MidiToCommandMap, IncomingMessagesInvokeTheCommandsTheyAreMappedTo)
{
    struct Mapped
    {
        int command;
        ControllerMidiMessage message;
    };
    struct Row
    {
        const char* what;
        std::vector<Mapped> map;
        const char* input;
        std::vector<juce::MidiMessage> played;
        std::vector<int> invoked;
    };
    const auto cc = [] (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); };
    const auto on = [] (int channel, int note, int velocity) { return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity); };
    const auto off = [] (int channel, int note) { return juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0); };
    const auto pc = juce::MidiMessage::programChange;
    // A mapping matches on type, number and channel, where channel 0 stands for every channel. Its
    // param2 is left at -1 and does not restrict the value: controller 7 fires for 0, 127 and 64,
    // while controller 8 does not, which makes three invocations. A note on with velocity 0 fires
    // neither a mapped note on nor a mapped note off. Where two commands share a note, commandA
    // comes first although its id is the larger, in the order of adding.
    const Row rows[] = {
        { "controller 7 on channel 0 fires for every value on every channel, once a message",
          { { commandA, mapping (176, 7, 0) } }, "keys-1",
          { cc (1, 7, 0), cc (16, 7, 127), cc (9, 7, 64), cc (1, 8, 64) }, { commandA, commandA, commandA } },
        { "a moving fader invokes its command once per message",
          { { commandA, mapping (176, 1, 1) } }, "keys-1",
          { cc (1, 1, 10), cc (1, 1, 11), cc (1, 1, 12), cc (1, 1, 13), cc (2, 1, 14) }, { commandA, commandA, commandA, commandA } },
        { "a mapped note on does not fire for a note on with velocity 0",
          { { commandA, mapping (144, 60, 1) } }, "keys-1", { on (1, 60, 0), on (1, 61, 90), on (1, 60, 90) }, { commandA } },
        { "a mapped note off does not fire for a note on with velocity 0, but for a note off",
          { { commandA, mapping (128, 60, 1) } }, "keys-1", { on (1, 60, 0), off (1, 60) }, { commandA } },
        { "two commands mapped to one note both fire",
          { { commandA, mapping (144, 60, 1) }, { commandB, mapping (144, 60, 1) } }, "keys-1", { on (1, 60, 100) }, { commandA, commandB } },
        { "a command with the same message twice is invoked twice",
          { { commandA, mapping (144, 60, 1) }, { commandA, mapping (144, 60, 1) } }, "keys-1", { on (1, 60, 100) }, { commandA, commandA } },
        { "a disabled command is not invoked",
          { { disabledCommand, mapping (144, 60, 1) } }, "keys-1", { on (1, 60, 100) }, {} },
        { "a program change fires whatever bank was selected before",
          { { commandA, mapping (192, 5, 2) } }, "keys-1", { cc (2, 0, 3), pc (2, 5), pc (3, 5), pc (2, 6) }, { commandA } },
        { "a program change on channel 0 fires on every channel",
          { { commandA, mapping (192, 5, 0) } }, "keys-1", { pc (2, 5), pc (16, 5) }, { commandA, commandA } },
        { "a message from another device than the connection's is ignored",
          { { commandA, mapping (144, 60, 1) } }, "pads-1", { on (1, 60, 100) }, {} },
        { "the connection named in the mapping chooses the device",
          { { commandA, mapping (144, 60, 1, "pads") } }, "pads-1", { on (1, 60, 100) }, { commandA } },
        { "a mapping on a switched-off connection is ignored",
          { { commandA, mapping (144, 60, 1, "switched off") } }, "pads-1", { on (1, 60, 100) }, {} },
        { "a mapping on a connection nobody has is ignored",
          { { commandA, mapping (144, 60, 1, "nobody") } }, "keys-1", { on (1, 60, 100) }, {} },
        { "pitch wheel, aftertouch and clock never match",
          { { commandA, mapping (224, 0, 0) }, { commandA, mapping (160, 60, 0) }, { commandA, mapping (240, -1, 0) } }, "keys-1",
          { juce::MidiMessage::pitchWheel (1, 0), juce::MidiMessage::aftertouchChange (1, 60, 5), juce::MidiMessage::midiClock() }, {} },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // A new fixture for each row, so that neither entries nor recorded invocations carry over.
        MapOnLoopback fixture;
        for (const auto& m : row.map)
            fixture.mapper.addMidiMessage (m.command, m.message, -1);
        // Stops if a message was not taken by the device. Without this, the rows that expect no
        // invocation would pass even if nothing had been played in.
        ASSERT_TRUE (playInFromDeviceThread (fixture.devices, row.input, row.played));
        EXPECT_EQ (fixture.commands.invoked, row.invoked);
    }
}

TEST (MidiToCommandMap, HandlingTellsWhetherAnythingWasInvoked)
{
    MapOnLoopback fixture;
    fixture.mapper.addMidiMessage (disabledCommand, mapping (144, 60, 1), -1);
    fixture.mapper.addMidiMessage (commandA, mapping (144, 61, 1), -1);
    // The note matches an entry, but its command is disabled. A match alone does not count as
    // handled.
    EXPECT_FALSE (fixture.mapper.handleMidiMessage (juce::MidiMessage::noteOn (1, 60, 0.5f), "Keys"));
    EXPECT_TRUE (fixture.mapper.handleMidiMessage (juce::MidiMessage::noteOn (1, 61, 0.5f), "Keys"));
    // Same note as above, but the entry belongs to the connection "default", whose device is Keys.
    EXPECT_FALSE (fixture.mapper.handleMidiMessage (juce::MidiMessage::noteOn (1, 61, 0.5f), "Pads"));
}

TEST (MidiToCommandMap, APendingHandlerTakesTheMessageBeforeTheMap)
{
    MapOnLoopback fixture;
    fixture.mapper.addMidiMessage (commandA, mapping (144, 60, 1), -1);
    std::optional<ControllerMidiMessage> learnt;
    // The optional serves both as the result and, by its address, as the handler's key. The clock
    // yields no mapping, so the handler returns false and stays. The first note fills the
    // optional, and returning true ends the handler before the second note arrives.
    fixture.manager.pushMessageHandler (&learnt, [&] (const juce::MidiMessage& m, const juce::String&)
    {
        learnt = MidiToCommandMapper::mappingFor (m, "default");
        return learnt.has_value();
    });
    playInFromDeviceThread (fixture.devices, "keys-1",
                            { juce::MidiMessage::midiClock(), juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90),
                              juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) });
    ASSERT_TRUE (learnt.has_value());
    EXPECT_EQ (learnt->type, 144);
    EXPECT_EQ (learnt->param1, 60);
    // The velocity is recorded as param2 when a message is learnt, although the matching rows
    // above fire for any value.
    EXPECT_EQ (learnt->param2, 90);
    EXPECT_EQ (learnt->channel, 1);
    // The handler took the clock (kept waiting) and the first note; only the second reached the map.
    EXPECT_EQ (fixture.commands.invoked, std::vector<int> { commandA });
}

TEST (MidiToCommandMap, SavingWritesCommandsWithMessagesAndLoadingReadsThemBack)
{
    MapOnLoopback fixture;
    auto& mapper = fixture.mapper;
    // A param2 other than the default -1, so that a value lost in saving would be noticed below.
    mapper.addMidiMessage (commandA, mapping (176, 7, 0, "default", 5), -1);
    mapper.addMidiMessage (commandA, mapping (144, 60, 2), -1);
    mapper.addMidiMessage (commandB, mapping (192, 5, 3), -1);
    // This leaves commandB with an entry but no messages. Saving has to skip it, which is why the
    // tree ends up with one child and not two.
    mapper.removeMidiMessage (commandB, 0); // its only message
    mapper.addMidiMessage (unknownCommand, mapping (144, 1, 1), -1); // refused
    mapper.saveToTree();

    ASSERT_EQ (fixture.map.getNumChildren(), 1);
    const auto command = fixture.map.getChild (0);
    EXPECT_TRUE (command.hasType (IDs::MidiCmd));
    // The id is stored as hexadecimal digits without a prefix: 0x300034 becomes "300034".
    EXPECT_EQ (command[IDs::commandId].toString(), "300034");
    ASSERT_EQ (command.getNumChildren(), 2);
    EXPECT_TRUE (command.getChild (0).hasType (IDs::MidiMessage));
    EXPECT_EQ ((int) command.getChild (0)[IDs::midiMsgParam2], 5);

    // Loading replaces what is in memory and does not add to it. The mapper still held commandA's
    // two messages, so merging would give four, and the emptied entry of commandB would still be
    // there.
    EXPECT_EQ (mapper.loadFromTree(), 1);
    EXPECT_EQ (mapper.getNumEntries(), 1);
    EXPECT_TRUE (mapper.getMidiMessages (commandB).empty());
    ASSERT_EQ (mapper.getMidiMessages (commandA).size(), 2u);
    EXPECT_EQ (mapper.getMidiMessage (commandA, 1).type, 144);
    EXPECT_EQ (mapper.getMidiMessage (commandA, 1).channel, 2);
}

TEST (MidiToCommandMap, CommandIdsAreReadFromTheirHexadecimalDigits)
{
    struct Row
    {
        const char* text;
        std::optional<int> id;
    };
    // Characters that are not hexadecimal digits are skipped, even in the middle, and leading
    // zeros are not counted. "0x300034" thus loses its zero and its x and leaves six digits. With
    // no digits left the id is 0. More than eight counted digits give no id at all, which is
    // different from 0.
    const Row rows[] = {
        { "300034", 0x300034 },
        { "0x300034", 0x300034 },
        { "  300034 ", 0x300034 },
        { "30 00 34", 0x300034 },
        { "ABCDEF", 0xabcdef },
        { "00000000000300034", 0x300034 }, // leading zeros do not count
        { "", 0 },
        { "zz", 0 },
        { "fffffffff", std::nullopt }, // nine digits: beyond 32 bits
        { "1234567890abcdef", std::nullopt },
    };
    for (const auto& row : rows)
        EXPECT_EQ (MidiToCommandMapper::parseCommandId (row.text), row.id) << row.text;

    // Loading: the same command from each spelling; unknown, missing and over-long ids are dropped.
    MapOnLoopback fixture;
    // Three spellings of commandA and three ids to drop. The last has thirteen digits, of which
    // the lowest eight are 00300034: a parser that simply cut off the upper bits would take it for
    // commandA and make the count below four.
    for (const auto* text : { "300034", "0x300034", " 300034 ", "7fff01", "", "1000000300034" })
    {
        juce::ValueTree command (IDs::MidiCmd);
        // For the empty text the property is not set at all, which makes this the record with a
        // missing id.
        if (juce::String (text).isNotEmpty())
            command.setProperty (IDs::commandId, text, nullptr);
        command.appendChild (mapping (144, 60, 1).toTree(), nullptr);
        fixture.map.appendChild (command, nullptr);
    }
    // The result counts the command records read, including the dropped ones: six here, though a
    // single entry with three messages remains.
    EXPECT_EQ (fixture.mapper.loadFromTree(), 6);
    EXPECT_EQ (fixture.mapper.getNumEntries(), 1);
    EXPECT_EQ (fixture.mapper.getMidiMessages (commandA).size(), 3u);
    EXPECT_TRUE (fixture.mapper.getMidiMessages (unknownCommand).empty());
}

TEST (MidiToCommandMap, IndexOperationsOutsideTheListAreIgnored)
{
    MapOnLoopback fixture;
    auto& mapper = fixture.mapper;
    mapper.addMidiMessage (commandA, mapping (144, 60, 1), -1);
    // Inserting at 0 gives the notes 62, 60. Index 2 then equals the size and is still valid, so
    // 64 goes to the end: 62, 60, 64.
    mapper.addMidiMessage (commandA, mapping (144, 62, 1), 0); // inserted before
    mapper.addMidiMessage (commandA, mapping (144, 64, 1), 2); // at the end
    EXPECT_EQ (mapper.getMidiMessage (commandA, 0).param1, 62);
    EXPECT_EQ (mapper.getMidiMessage (commandA, 2).param1, 64);

    struct Row
    {
        const char* what;
        std::function<void()> call;
    };
    // The indexes lie just outside what is allowed. With three messages 3 would still append, so 4
    // is tried, and because -1 means append when adding, -2 is tried. For removal -1 has no
    // special meaning and must not take the last message.
    const Row rows[] = {
        { "insert beyond the end", [&] { mapper.addMidiMessage (commandA, mapping (144, 1, 1), 4); } },
        { "insert before the start", [&] { mapper.addMidiMessage (commandA, mapping (144, 1, 1), -2); } },
        { "remove beyond the end", [&] { mapper.removeMidiMessage (commandA, 3); } },
        { "remove before the start", [&] { mapper.removeMidiMessage (commandA, -1); } },
        { "remove from a command without entry", [&] { mapper.removeMidiMessage (commandB, 0); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        row.call();
        // The rows work on the same mapper, so the test stops at the first call that changes the
        // number of messages, before later rows are misjudged.
        ASSERT_EQ (mapper.getMidiMessages (commandA).size(), 3u);
    }
    // Reading outside the list gives a default message.
    EXPECT_EQ (mapper.getMidiMessage (commandA, 3).type, 0);
    // commandB has no entry at all, and reading from it still returns a default message, whose
    // param1 is -1.
    EXPECT_EQ (mapper.getMidiMessage (commandB, 0).param1, -1);

    // Removing a command's last message keeps its entry until saved and loaded.
    for (int i = 0; i < 3; ++i)
        mapper.removeMidiMessage (commandA, 0);
    EXPECT_EQ (mapper.getNumEntries(), 1);
    mapper.removeCommand (commandA);
    EXPECT_EQ (mapper.getNumEntries(), 0);
}

TEST (MidiToCommandMap, EditsAreAnnouncedAsOneCoalescedChange)
{
    MapOnLoopback fixture;
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    fixture.mapper.addChangeListener (&counter);
    // All twenty edits happen before the message thread gets to run, so their notifications merge
    // into one callback.
    for (int note = 0; note < 20; ++note)
        fixture.mapper.addMidiMessage (commandA, mapping (144, note, 1), -1);
    ASSERT_TRUE (runPosted());
    EXPECT_EQ (counter.count, 1);
    fixture.mapper.clear (true);
    fixture.mapper.clear (true); // nothing left: no change
    ASSERT_TRUE (runPosted());
    // The count is never reset: one callback for the twenty edits and one for the clearing make 2.
    EXPECT_EQ (counter.count, 2);
    // The counter was declared after the fixture and is destroyed before it, so it has to be taken
    // off the mapper's listeners here.
    fixture.mapper.removeChangeListener (&counter);
}
