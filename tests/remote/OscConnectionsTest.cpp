// OSC connections: defaults and renumbering, own-address outputs, shared senders, controller
// messages, a failing send reported and warned about once per change.

#include "remote/osc/OscConnections.h"

#include "app/Identifiers.h"
#include "UdpCollector.h"

#include <gtest/gtest.h>

using namespace remote_testing;

namespace
{
// Builds the stored form through OscConnectionInfo::toTree, so the tests need not know which
// properties it writes. The connection is active in each case, and without a uid argument it gets
// 7, so several of them in one tree start with equal uids.
juce::ValueTree connection (bool input, const juce::String& name, const juce::String& ip, int port, bool send, int uid = 7)
{
    OscConnectionInfo info;
    info.isInput = input;
    info.isActive = true;
    info.name = name;
    info.ip = ip;
    info.port = port;
    info.sendLVData = send;
    info.uid = uid;
    return info.toTree();
}

// Collects the warnings for as long as it lives, each as "title: text". The sink is global and
// holds a pointer to this object, so the object has to outlive whatever may still warn.
struct Warnings
{
    Warnings()
    {
        RemoteWarnings::setSink ([this] (const juce::String& title, const juce::String& text) { shown.add (title + ": " + text); });
    }
    // Puts an empty sink in place; otherwise the next warning would write into a destroyed object.
    ~Warnings() { RemoteWarnings::setSink ({}); }
    juce::StringArray shown;
};
} // namespace

TEST (OscConnections, AnEmptyRootGetsTheDefaultInputAndOutput)
{
    juce::ValueTree root (IDs::OscConnectionDefs);
    // A ValueTree is a handle to shared data, so the lists and defaults which the constructor adds
    // are visible through root afterwards.
    OscConnectionManager manager (root);
    const auto in = root.getChildWithName (IDs::OscConnInputs).getChild (0);
    const auto out = root.getChildWithName (IDs::OscConnOutputs).getChild (0);
    EXPECT_EQ (in[IDs::oscConnName].toString(), "Lyrovant");
    EXPECT_FALSE ((bool) in[IDs::oscConnIsActive]);
    EXPECT_EQ ((int) in[IDs::oscConnPort], 8000);
    EXPECT_EQ (in[IDs::oscConnIP].toString(), "127.0.0.1");
    EXPECT_EQ (out[IDs::oscConnName].toString(), "default");
    EXPECT_TRUE ((bool) out[IDs::oscConnIsActive]);
    EXPECT_EQ ((int) out[IDs::oscConnPort], 9000);
    EXPECT_EQ (out[IDs::oscConnIP].toString(), "");
    // The default output is active but has an empty IP and does not take the program's own
    // messages. The send below therefore has no destination and still returns true: having nobody
    // to send to is no failure.
    EXPECT_FALSE ((bool) out[IDs::oscSendLVData]);
    EXPECT_TRUE (manager.send (juce::OSCMessage ("/volume"))); // reaches nobody, fails nowhere
}

TEST (OscConnections, UidsAreRenumberedAndNewOnesTakeTheSmallestFree)
{
    juce::ValueTree root (IDs::OscConnectionDefs);
    auto ins = root.getOrCreateChildWithName (IDs::OscConnInputs, nullptr);
    auto outs = root.getOrCreateChildWithName (IDs::OscConnOutputs, nullptr);
    // The stored uids are out of order, and the outputs below share 99. The manager ignores these
    // values and counts from 1000 through the inputs, then on through the outputs: 55 and 3 become
    // 1000 and 1001, the three 99s become 1002 to 1004.
    ins.appendChild (connection (true, "a", "127.0.0.1", 8000, false, 55), nullptr);
    ins.appendChild (connection (true, "b", "127.0.0.1", 8001, false, 3), nullptr);
    for (int i = 0; i < 3; ++i)
        outs.appendChild (connection (false, "o" + juce::String (i), "10.0.0.1", 9000 + i, false, 99), nullptr);
    OscConnectionManager manager (root);
    EXPECT_EQ ((int) ins.getChild (0)[IDs::uid], 1000);
    EXPECT_EQ ((int) ins.getChild (1)[IDs::uid], 1001);
    EXPECT_EQ ((int) outs.getChild (0)[IDs::uid], 1002);
    EXPECT_EQ ((int) outs.getChild (2)[IDs::uid], 1004);
    // 1000 belongs to an input, yet it is free here: the search covers the outputs alone, which
    // hold 1002 to 1004.
    EXPECT_EQ (manager.nextFreeUid (false), 1000);
    manager.removeConnection (false, 5); // out of range: nothing
    EXPECT_EQ (outs.getNumChildren(), 3);
}

TEST (OscConnections, AnOutputToTheOwnInputDoesNotGetTheProgramsMessages)
{
    juce::ValueTree root (IDs::OscConnectionDefs);
    root.getOrCreateChildWithName (IDs::OscConnInputs, nullptr).appendChild (connection (true, "in", "127.0.0.1", 8123, false), nullptr);
    auto outs = root.getOrCreateChildWithName (IDs::OscConnOutputs, nullptr);
    // Same IP and port as the input above, so the program would hear its own messages. The manager
    // clears the send switch when it is built; the output on 8124 differs in the port alone and
    // keeps it.
    outs.appendChild (connection (false, "loop", "127.0.0.1", 8123, true), nullptr);
    outs.appendChild (connection (false, "other", "127.0.0.1", 8124, true), nullptr);
    OscConnectionManager manager (root);
    EXPECT_FALSE ((bool) outs.getChild (0)[IDs::oscSendLVData]);
    EXPECT_TRUE ((bool) outs.getChild (1)[IDs::oscSendLVData]);

    OscConnectionInfo added;
    added.isInput = false;
    added.isActive = true;
    added.name = "again";
    added.ip = "127.0.0.1";
    added.port = 8123;
    added.sendLVData = true;
    // The rule also applies to a connection added later: it asks for the program's messages, but
    // points at the input on 8123.
    manager.addConnection (added, 7);
    EXPECT_FALSE ((bool) outs.getChild (2)[IDs::oscSendLVData]);
}

TEST (OscConnections, TwoOutputsToOneDestinationShareTheSenderAndBothSend)
{
    // The collector comes first because its port is needed for the outputs' settings.
    UdpCollector collector;
    juce::ValueTree root (IDs::OscConnectionDefs);
    auto outs = root.getOrCreateChildWithName (IDs::OscConnOutputs, nullptr);
    outs.appendChild (connection (false, "a", "127.0.0.1", collector.port(), true), nullptr);
    outs.appendChild (connection (false, "b", "127.0.0.1", collector.port(), true), nullptr);
    OscConnectionManager manager (root);
    EXPECT_TRUE (manager.send (msg ("/volume", 0.5f)));
    // Both names lead to the same sender object, but sharing it does not merge the messages: the
    // collector gets the volume twice, once for each output.
    EXPECT_EQ (manager.getSender ("a"), manager.getSender ("b"));
    EXPECT_EQ (collector.waitFor (2), juce::StringArray ({ "/volume f: 0.500", "/volume f: 0.500" }));

    // A change of any property: the next send connects anew with the current settings.
    UdpCollector second;
    auto before = manager.getSender ("a");
    // Only b moves to the second collector; a keeps its destination. The manager sees the change
    // through the shared tree, without being told.
    outs.getChild (1).setProperty (IDs::oscConnPort, second.port(), nullptr);
    EXPECT_TRUE (manager.send (msg ("/play", 1)));
    EXPECT_NE (manager.getSender ("b"), before);
    EXPECT_EQ (second.waitFor (1), juce::StringArray ("/play i: 1"));
}

TEST (OscConnections, ControllerDataBecomesTypedArguments)
{
    // Each line of the data becomes one argument. "1.5" has a point and becomes a float, "42" and
    // "-7" become int32, and "1.2.3" is read as far as 1.2. The empty line, "+" and "fast" stay
    // text, and so does 99999999999, which is beyond the int32 range.
    const auto m = makeControllerOscMessage ("/cue", "1.5\n42\n-7\nfast\n1.2.3\n\n+\n99999999999");
    EXPECT_EQ (describe (m), "/cue f,i,i,s,f,s,s,s: 1.500 42 -7 'fast' 1.200 '' '+' '99999999999'");
    // Data of blanks alone gives no arguments at all, while an empty line between others, as
    // above, gives an empty string.
    EXPECT_EQ (describe (makeControllerOscMessage ("/bare", "  ")), "/bare : ");

    UdpCollector collector;
    juce::ValueTree root (IDs::OscConnectionDefs);
    // The last argument leaves the switch for the program's messages off. Controller messages go
    // out all the same, as they name their connection themselves.
    root.getOrCreateChildWithName (IDs::OscConnOutputs, nullptr)
        .appendChild (connection (false, "default", "127.0.0.1", collector.port(), false), nullptr);
    OscConnectionManager manager (root);
    EXPECT_TRUE (manager.sendControllerMessage ({ "default", "  ", "1" })); // empty address: nothing, fine
    EXPECT_TRUE (manager.sendControllerMessage ({ "default", " /go ", "1.5\n42" }));
    // A name that matches no output is a failure, unlike the blank address above, which counts as
    // nothing to do.
    EXPECT_FALSE (manager.sendControllerMessage ({ "nobody", "/go", "" }));
    // The first datagram to arrive is the one for /go, which shows that the blank address sent
    // nothing. The blanks around " /go " are gone.
    EXPECT_EQ (collector.waitFor (1), juce::StringArray ("/go f,i: 1.500 42"));
}

TEST (OscConnections, ItemsReadWithTheirDefaults)
{
    // The tree has the right type but no properties, so each value read from it is a default.
    const auto osc = ControllerOscMessage::fromTree (juce::ValueTree (IDs::OscMessage));
    EXPECT_EQ (osc.connectionName, "default");
    EXPECT_EQ (osc.address, "/address");
    EXPECT_EQ (osc.data, "");
    const auto midi = ControllerMidiMessage::fromTree (juce::ValueTree (IDs::MidiMessage));
    EXPECT_EQ (midi.type, 0);
    EXPECT_EQ (midi.param1, -1);
    EXPECT_EQ (midi.param2, -1);
    EXPECT_EQ (midi.channel, 1);

    // Counts the notifications: copying three items must tell the listeners once, not once for
    // each item.
    struct Count : MultiMidiOscMessage::Listener
    {
        void controllerMessagesChanged (juce::ValueTree) override { ++n; }
        int n = 0;
    } count;
    juce::ValueTree source (IDs::ControllerMessages);
    for (int i = 0; i < 3; ++i)
        source.appendChild (ControllerOscMessage {}.toTree(), nullptr);
    MultiMidiOscMessage list;
    list.addListener (&count);
    list.copyFrom (source);
    EXPECT_EQ (count.n, 1);
    EXPECT_EQ (list.size(), 3);
    list.removeListener (&count);
}

TEST (OscConnections, AnUnreachableOutputWarnsOncePerChangeAndSendReportsFailure)
{
    // Stands before the manager, so that the sink is in place before the first send and is removed
    // after the manager is gone.
    Warnings warnings;
    juce::ValueTree root (IDs::OscConnectionDefs);
    auto outs = root.getOrCreateChildWithName (IDs::OscConnOutputs, nullptr);
    outs.appendChild (connection (false, "bad", "not.a.host.invalid", 9000, true), nullptr);
    OscConnectionManager manager (root);
    EXPECT_FALSE (manager.send (msg ("/volume", 0.5f)));
    // Each unrelated change rebuilds the senders: no new warning for the same destination.
    for (int i = 0; i < 5; ++i)
    {
        // A ValueTree reports a property only when its value changes, so each round writes a
        // different number.
        root.setProperty ("touched", i, nullptr);
        EXPECT_FALSE (manager.send (msg ("/volume", 0.5f)));
    }
    // Six sends have failed by now, one before the loop and five in it, and they gave a single
    // warning.
    EXPECT_EQ (warnings.shown, juce::StringArray ("OSC Connection error: Error: could not send OSC messages to "
                                                  "not.a.host.invalid, UDP port 9000"));
    // Another port makes another destination, so the next failure is worth a second warning.
    outs.getChild (0).setProperty (IDs::oscConnPort, 9001, nullptr);
    EXPECT_FALSE (manager.send (msg ("/volume", 0.5f)));
    EXPECT_EQ (warnings.shown.size(), 2);
}
