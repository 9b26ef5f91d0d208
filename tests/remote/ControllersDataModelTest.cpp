// The feedback model: every feedback row, controller events on playhead steps, the event-time
// lookups, and the receiver kept on the OSC input connection.

#include "remote/ControllersDataModel.h"

#include "MidiTestSupport.h"

#include "app/Identifiers.h"
#include "model/BeatsTestSupport.h"
#include "support/RegisteredModels.h"
#include "support/StemMixes.h"
#include "support/TestCoreServices.h"
#include "UdpCollector.h"

#include <gtest/gtest.h>

using namespace remote_testing;

namespace
{
// Builds an event that starts at the given time. With an address it also gets an OSC item whose
// value is the start time with one decimal, so a received "/cue f: 5.000" tells which event was
// sent. Without an address the event has no items, which is enough for the time lookups.
juce::ValueTree eventAt (double start, const juce::String& address = {})
{
    juce::ValueTree e ("ControllerEvent");
    e.setProperty (IDs::startTime, start, nullptr);
    if (address.isNotEmpty())
        e.appendChild (ControllerOscMessage { "default", address, juce::String (start, 1) }.toTree(), nullptr);
    return e;
}

// Connects the model to real connection managers and receives its OSC output on a local UDP
// socket, so the tests compare the messages that actually arrive. The MIDI side runs on loopback
// devices.
class ControllersDataModelTest : public ::testing::Test
{
protected:
    ControllersDataModelTest()
    {
        // Collects the titles of warnings. The function captures the fixture, so the destructor
        // has to replace it before the fixture is gone.
        RemoteWarnings::setSink ([this] (const juce::String& title, const juce::String&) { warnings.add (title); });
        auto outputs = connectionsTree.getOrCreateChildWithName (IDs::OscConnOutputs, nullptr);
        OscConnectionInfo out;
        out.isInput = false;
        out.isActive = true;
        out.name = "default";
        out.ip = "127.0.0.1";
        // The port is taken from the collector, so whatever the model sends to this output arrives
        // there.
        out.port = collector.port();
        out.sendLVData = true;
        outputs.appendChild (out.toTree(), nullptr);
        // Created once the tree already holds the output, so the manager has it from the start.
        connections = std::make_unique<OscConnectionManager> (connectionsTree);
        model.initialise();
        model.setConnectionManagers (&midiConnections, connections.get());
    }
    // The model is shut down while the connection managers still exist; as members declared before
    // it, they are destroyed after it.
    ~ControllersDataModelTest() override
    {
        model.shutdown();
        RemoteWarnings::setSink ({});
    }

    // Runs the change and returns the messages that follow it, waiting for the expected number.
    // Clearing first keeps messages of earlier steps out of the result. Tests pass 0 where they
    // expect nothing to arrive.
    juce::StringArray feedback (const std::function<void()>& change, int expected)
    {
        collector.clear();
        change();
        return collector.waitFor (expected);
    }

    testing_support::TestCoreServices services;
    // The model is not handed these, yet a change to one of them has to show up as feedback.
    testing_support::RegisteredModels models;
    UdpCollector collector;
    juce::ValueTree connectionsTree { IDs::OscConnectionDefs };
    std::unique_ptr<OscConnectionManager> connections;
    LoopbackMidiDevices midiDevices;
    juce::ValueTree midiConnectionsTree { IDs::MidiConnectionsDefs };
    MidiConnectionManager midiConnections { midiConnectionsTree, midiDevices };
    // Declared after both connection managers, so it is destroyed before them.
    ControllersDataModel model;
    juce::StringArray warnings;
};
} // namespace

TEST_F (ControllersDataModelTest, FeedbackRows)
{
    // One change and the messages it must cause. The change either calls the model's own
    // notification method or alters an application model that it follows.
    struct Row
    {
        const char* what;
        std::function<void (ControllersDataModel&, AppDataModels&)> change;
        juce::StringArray expected;
    };
    // Numbers are cut to three decimals, not rounded: -0.9999 gives -0.999 and 0.77777 gives
    // 0.777. Stem indices count from 0 but the messages from 1, both in the address and in the
    // last argument, so index 2 becomes "/stemTrack3Pan" with a 3. The isolation pan is announced
    // under two addresses. The states without a song or a device send nothing.
    const Row rows[] = {
        { "playing", [] (auto& m, auto&) { m.playStateChanged (TransportModel::Playing); }, { "/play i: 1" } },
        { "stopped", [] (auto& m, auto&) { m.playStateChanged (TransportModel::Stopped); }, { "/play i: 0" } },
        { "no song", [] (auto& m, auto&) { m.playStateChanged (TransportModel::NoAudio); }, {} },
        { "no device", [] (auto& m, auto&) { m.playStateChanged (TransportModel::DeviceUnavailable); }, {} },
        { "loop", [] (auto& m, auto&) { m.loopingChanged (true); }, { "/loopEnable i: 1" } },
        { "no mixer", [] (auto& m, auto&) { m.stemsMixerChanged (nullptr, false); }, { "/stemMixerNumTracks i: 0" } },
        { "four stems", [] (auto& m, auto&) { m.stemsMixerChanged (testing_support::fourStemMix (64), true); },
          { "/stemMixerNumTracks i: 4" } },
        { "stems on", [] (auto& m, auto&) { m.stemsEnabledChanged (true, true); }, { "/stemMixerEnable i: 1" } },
        { "stems unavailable", [] (auto& m, auto&) { m.stemsEnabledChanged (false, true); }, { "/stemMixerEnable i: 0" } },
        { "stem volume", [] (auto& m, auto&) { m.stemVolumeChanged (0, 0.12345f); }, { "/stemTrack1Volume f,i: 0.123 1" } },
        { "stem pan", [] (auto& m, auto&) { m.stemPanChanged (2, -0.9999f); }, { "/stemTrack3Pan f,i: -0.999 3" } },
        { "stem mute", [] (auto& m, auto&) { m.stemMuteChanged (1, true); }, { "/stemTrack2Mute i,i: 1 2" } },
        { "stem solo", [] (auto& m, auto&) { m.stemSoloChanged (3, false); }, { "/stemTrack4Solo i,i: 0 4" } },
        { "speed", [] (auto&, auto& a) { a.dsp.setSpeed (0.5f); }, { "/speed f: 0.500" } },
        { "volume", [] (auto&, auto& a) { a.dsp.setMasterVolume (0.12345f); }, { "/volume f: 0.123" } },
        { "song volume", [] (auto&, auto& a) { a.dsp.setSongVolume (1.5f); }, { "/songVolume f: 1.500" } },
        { "pitch", [] (auto&, auto& a) { a.dsp.setTuning (0, 3, 0); }, { "/pitch i: 3" } },
        { "pan", [] (auto&, auto& a) { a.dsp.setIsoPan (-0.5f); }, { "/pan f: -0.500", "/songPan f: -0.500" } },
        { "muted", [] (auto&, auto& a) { a.dsp.state.setProperty (IDs::songMuted, true, nullptr); }, { "/songMuted i: 1" } },
        { "metronome", [] (auto& m, auto&) { m.enabledChanged (true); }, { "/metronomeEnable i: 1" } },
        { "metro volume", [] (auto&, auto& a) { a.metronome.setVolume (0.4444f); }, { "/metroVolume f: 0.444" } },
        { "metro pan", [] (auto&, auto& a) { a.metronome.setPan (-0.25); }, { "/metroPan f: -0.250" } },
        { "key", [] (auto& m, auto&) { m.keyChanged ("C", 2, "D"); }, { "/key s: 'D'" } },
        { "keyboard volume", [] (auto&, auto& a) { a.pianoBar.getState().setProperty (IDs::PB_Volume, 0.77777, nullptr); },
          { "/keybdVolume f: 0.777" } },
        { "keyboard pan", [] (auto&, auto& a) { a.pianoBar.getState().setProperty (IDs::PB_Pan, 0.5, nullptr); },
          { "/keybdPan f: 0.500" } },
        { "keyboard mute", [] (auto&, auto& a) { a.pianoBar.getState().setProperty (IDs::PB_Mute, true, nullptr); },
          { "/keybdMuted i: 1" } },
    };
    // The rows share one model, so what a row sets stays in force for the rows after it.
    for (const auto& row : rows)
    {
        const auto got = feedback ([&] { row.change (model, models); }, row.expected.size());
        EXPECT_EQ (got, row.expected) << row.what << ": " << got.joinIntoString (" | ");
    }
    // The speed is remembered unrounded.
    EXPECT_FLOAT_EQ (model.getSpeed(), 0.5f);
}

TEST_F (ControllersDataModelTest, ABarBeatCarriesTheTempoTimesTheSpeed)
{
    // The first report announces bar, beat and time signature (they differ from the initial
    // -1, 0 and -1, 0); a later one with the same values sends nothing.
    models.dsp.setSpeed (0.5f);
    // Takes in the message about the speed before the next step clears the collector; arriving
    // later, it would be counted with that step.
    collector.waitFor (1);
    // No beats are loaded, so the tempo is 0 and stays 0 whatever the speed.
    const auto got = feedback ([&] { model.playheadTimeChanged (1.0); }, 2);
    EXPECT_EQ (got, juce::StringArray ({ "/barBeat i,i,f: 0 1 0.000", "/timeSig i,i: 4 4" }));
    EXPECT_TRUE (feedback ([&] { model.playheadTimeChanged (2.0); }, 0).isEmpty());
}

TEST_F (ControllersDataModelTest, BarBeatOnABeatGridAtHalfSpeed)
{
    // Bars every 2 s in 4/4: 120 beats per minute, announced at half speed as 60.
    beats_test::Song song (models.beats, models.timeSignatures);
    song.load ({ 0.0, 2.0, 4.0, 6.0, 8.0 }, 9.0);
    models.dsp.setSpeed (0.5f);
    collector.waitFor (1);
    // With beats every 0.5 s, 2.6 s lies in the second beat of the bar that starts at 2.0, which
    // runs from 2.5 to 3.0. So 2.7 is still the same beat, while 3.1 is in the third.
    const auto first = feedback ([&] { model.playheadTimeChanged (2.6); }, 2);
    ASSERT_FALSE (first.isEmpty());
    // Checks just the start of the message and its tempo; the bar and beat numbers are compared
    // further down by their change.
    EXPECT_TRUE (first[0].startsWith ("/barBeat i,i,f: ")) << first.joinIntoString (" | ");
    EXPECT_TRUE (first[0].endsWith (" 60.000")) << first.joinIntoString (" | ");
    // Within the same beat: nothing; the next beat: its number.
    EXPECT_TRUE (feedback ([&] { model.playheadTimeChanged (2.7); }, 0).isEmpty());
    const auto next = feedback ([&] { model.playheadTimeChanged (3.1); }, 1);
    ASSERT_EQ (next.size(), 1);
    EXPECT_TRUE (next[0].startsWith ("/barBeat i,i,f: ")) << next[0];
    EXPECT_NE (next[0], first[0]);
}

TEST_F (ControllersDataModelTest, WithoutAManagerNothingIsSent)
{
    // The output itself stays active and the collector keeps listening, so silence here comes from
    // the model having no manager.
    model.setConnectionManagers (nullptr, nullptr);
    EXPECT_TRUE (feedback ([&] { model.playStateChanged (TransportModel::Playing); }, 0).isEmpty());
}

TEST_F (ControllersDataModelTest, EventsAreSentWhenThePlayheadReachesThem)
{
    juce::ValueTree data (IDs::ControllerData);
    for (double t : { 1.0, 3.0, 5.0, 7.0 })
        data.appendChild (eventAt (t, "/cue"), nullptr);
    model.setState (data, nullptr);

    auto step = [&] (double t, int expected) { return feedback ([&] { model.playheadTimeChanged (t); }, expected); };
    // Keeps the event messages alone, since the first report also brings the bar and the time
    // signature.
    auto cues = [] (const juce::StringArray& lines)
    {
        juce::StringArray out;
        for (const auto& l : lines)
            if (l.startsWith ("/cue"))
                out.add (l);
        return out;
    };
    EXPECT_TRUE (cues (step (0.5, 0)).isEmpty());
    EXPECT_EQ (cues (step (1.0, 1)), juce::StringArray ("/cue f: 1.000"));     // within reach counts
    EXPECT_TRUE (cues (step (1.2, 0)).isEmpty());                              // sent once
    EXPECT_EQ (cues (step (5.5, 1)), juce::StringArray ("/cue f: 5.000"));     // passes two: only the last
    // The step back from 5.5 to 1.5 changes the current event from the one at 5.0 to the one at
    // 1.0, and that change sends it again. The next step, to 1.2, stays behind the same start and
    // sends nothing.
    EXPECT_EQ (cues (step (1.5, 1)), juce::StringArray ("/cue f: 1.000"));     // loop wrap back into event 0
    EXPECT_TRUE (cues (step (1.2, 0)).isEmpty());                              // back within the same event
    // Lands a hair behind the start. The message still says 3.000 because its value comes from the
    // stored item and not from the playhead.
    EXPECT_EQ (cues (step (3.0 + 5e-6, 1)), juce::StringArray ("/cue f: 3.000"));

    // Switched off in the tree: no events.
    data.setProperty (IDs::sendingMessagesEnabled, false, nullptr);
    EXPECT_TRUE (cues (step (7.5, 0)).isEmpty());
}

TEST_F (ControllersDataModelTest, TheFirstReportSendsTheEventAtOrBeforeThePlayhead)
{
    juce::ValueTree data (IDs::ControllerData);
    data.appendChild (eventAt (1.0, "/cue"), nullptr);
    data.appendChild (eventAt (3.0, "/cue"), nullptr);
    model.setState (data, nullptr);
    // The remembered time starts at -1: the event at 1 s lies between.
    const auto first = feedback ([&] { model.playheadTimeChanged (2.0); }, 3);
    EXPECT_TRUE (first.contains ("/cue f: 1.000")) << first.joinIntoString (" | ");
    // An event starting exactly at the previous time is not sent again.
    EXPECT_TRUE (feedback ([&] { model.playheadTimeChanged (3.0); }, 1).contains ("/cue f: 3.000"));
    EXPECT_TRUE (feedback ([&] { model.playheadTimeChanged (3.0); }, 0).isEmpty());

    // Sending switched off: no events, but the bar and time signature still go.
    ControllersDataModel off;
    // Works on a copy, so switching off does not change the tree that the fixture's model holds.
    off.setState (data.createCopy().setProperty (IDs::sendingMessagesEnabled, false, nullptr), nullptr);
    off.initialise();
    off.setConnectionManagers (&midiConnections, connections.get());
    // The time 2.0 lies past the event at 1 s, which the first model did send from the same kind
    // of step.
    const auto got = feedback ([&] { off.playheadTimeChanged (2.0); }, 2);
    EXPECT_EQ (got, juce::StringArray ({ "/barBeat i,i,f: 0 1 0.000", "/timeSig i,i: 4 4" }));
    off.shutdown();
}

TEST_F (ControllersDataModelTest, AnEventsMidiItemsGoToTheirMidiOutputsAndItsOscItemsToOsc)
{
    LoopbackMidiDevices devices;
    devices.plugOutput ("Lights", "lights-1");
    juce::ValueTree midiTree (IDs::MidiConnectionsDefs);
    auto outputs = midiTree.getOrCreateChildWithName (IDs::MidiConnOutputs, nullptr);
    outputs.appendChild (connection (false, "default", "Lights", "lights-1").toTree(), nullptr);
    MidiConnectionManager midi (midiTree, devices);
    // Replaces the fixture's MIDI manager by one whose output is plugged in, so the sent bytes can
    // be read back.
    model.setConnectionManagers (&midi, connections.get());

    juce::ValueTree data (IDs::ControllerData);
    auto event = eventAt (1.0, "/cue");
    // Writes into the event's own tree, so the items inserted here are part of the event when it
    // is appended below.
    MultiMidiOscMessage items (event);
    items.insertMidiMessage (mapping (144, 60, 1), 0);
    items.insertMidiMessage (mapping (192, 5, 3, "default", 2), -1);
    data.appendChild (event, nullptr);
    model.setState (data, nullptr);

    const auto sent = feedback ([&] { model.playheadTimeChanged (1.0); }, 3);
    EXPECT_TRUE (sent.contains ("/cue f: 1.000")) << sent.joinIntoString (" | ");
    // The note comes first: 0x90 is note-on for channel 1, with key 60 and full velocity. The
    // program change on channel 3 carries bank 2, so a bank select goes ahead of it: controller 0
    // with value 2 (0xb2 0x00 0x02), then program 5 (0xc2 0x05). In the other order the bank would
    // come too late for that program.
    EXPECT_EQ (devices.sentBytes ("lights-1"), (std::vector<juce::uint8> { 0x90, 0x3c, 0x7f, 0xb2, 0x00, 0x02, 0xc2, 0x05 }));

}

TEST_F (ControllersDataModelTest, AnEventGoesOutOnlyWithBothConnectionManagers)
{
    // A cue of one OSC and one MIDI item: with either manager missing none of its items go, not
    // even those whose own connections are there; the feedback still goes with the OSC manager.
    LoopbackMidiDevices devices;
    devices.plugOutput ("Lights", "lights-1");
    juce::ValueTree midiTree (IDs::MidiConnectionsDefs);
    midiTree.getOrCreateChildWithName (IDs::MidiConnOutputs, nullptr)
        .appendChild (connection (false, "default", "Lights", "lights-1").toTree(), nullptr);
    MidiConnectionManager midi (midiTree, devices);

    juce::ValueTree data (IDs::ControllerData);
    auto event = eventAt (1.0, "/cue");
    MultiMidiOscMessage (event).insertMidiMessage (mapping (144, 60, 1), -1);
    data.appendChild (event, nullptr);

    struct Case
    {
        const char* name;
        bool withMidi, withOsc;
        bool cueSent;
    };
    const Case cases[] = {
        { "both", true, true, true },
        { "OSC only", false, true, false },
        { "MIDI only", true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Drops the bytes of the case before; otherwise those of "both" would make "OSC only" look
        // as if it had sent the note.
        devices.clearSent ("lights-1");
        // Each case gets a new model, so the remembered playhead time and the announced bar start
        // afresh.
        ControllersDataModel controllers (data, nullptr);
        controllers.initialise();
        controllers.setConnectionManagers (c.withMidi ? &midi : nullptr, c.withOsc ? connections.get() : nullptr);
        // Bar and time signature make two messages and the cue a third; without the OSC manager
        // nothing can arrive.
        const int expected = c.withOsc ? (c.cueSent ? 3 : 2) : 0;
        // The first step lies before the event and the second exactly on it, so the cue belongs to
        // the second one.
        const auto sent = feedback ([&] { controllers.playheadTimeChanged (0.5); controllers.playheadTimeChanged (1.0); },
                                    expected);
        EXPECT_EQ (sent.contains ("/cue f: 1.000"), c.cueSent) << sent.joinIntoString (" | ");
        EXPECT_EQ (! devices.sentBytes ("lights-1").empty(), c.cueSent);
        // The bar and time signature of the first report go with the OSC manager alone.
        EXPECT_EQ (sent.contains ("/timeSig i,i: 4 4"), c.withOsc) << sent.joinIntoString (" | ");
        controllers.shutdown();
    }
}

TEST_F (ControllersDataModelTest, WithOnlyOneOfTheTwoManagersTheReceiverDoesNotListen)
{
    auto input = connections->getInputConnection();
    input.isActive = true;
    input.port = freeUdpPort();
    connections->setInputConnection (input);
    // Shows that the receiver does listen while both managers are set, so the -1 below is due to
    // the missing one.
    ASSERT_EQ (model.getReceiver().getListeningPort(), input.port);

    model.setConnectionManagers (nullptr, connections.get());
    EXPECT_EQ (model.getReceiver().getListeningPort(), -1);
    // Not following the OSC manager either: switching the input again changes nothing.
    input.port = freeUdpPort();
    connections->setInputConnection (input);
    EXPECT_EQ (model.getReceiver().getListeningPort(), -1);

    LoopbackMidiDevices devices;
    juce::ValueTree midiTree (IDs::MidiConnectionsDefs);
    MidiConnectionManager midi (midiTree, devices);
    model.setConnectionManagers (&midi, connections.get());
    // The port was changed while the model was not following, so it has to read the current input
    // again when both managers are back.
    EXPECT_EQ (model.getReceiver().getListeningPort(), input.port);
    // The local MIDI manager is gone before the fixture's destructor runs, so the model lets go of
    // it here. The destructor then calls `shutdown` a second time, which must do no harm.
    model.shutdown();
}

TEST_F (ControllersDataModelTest, PreviousAndNextEventTimes)
{
    juce::ValueTree data (IDs::ControllerData);
    for (double t : { 1.0, 5.0, 9.0 })
        data.appendChild (eventAt (t), nullptr);
    model.setState (data, nullptr);
    EXPECT_FLOAT_EQ (model.getPreviousEventTime (7.0, false), 5.0f);
    // An event exactly at the given time does not count as previous, so 5.0 leads to 1.0.
    EXPECT_FLOAT_EQ (model.getPreviousEventTime (5.0, false), 1.0f);
    // With nothing earlier, the flag decides: false stays on the first event, even when that lies
    // after the given time as for 0.5, and true goes to 0.
    EXPECT_FLOAT_EQ (model.getPreviousEventTime (1.0, false), 1.0f);
    EXPECT_FLOAT_EQ (model.getPreviousEventTime (1.0, true), 0.0f);
    EXPECT_FLOAT_EQ (model.getPreviousEventTime (0.5, true), 0.0f);
    EXPECT_FLOAT_EQ (model.getPreviousEventTime (0.5, false), 1.0f);
    EXPECT_FLOAT_EQ (model.getNextEventTime (7.0), 9.0f);
    // Past the last event the lookup stays on that event, so the result is a real event time here
    // as well.
    EXPECT_FLOAT_EQ (model.getNextEventTime (9.5), 9.0f);
    EXPECT_FLOAT_EQ (model.getNextEventTime (0.5), 1.0f);
    EXPECT_EQ (model.getEventIndexAt (0.5), -1);
    // The valid indices are 0 to 2; one beyond them gives -1 and not the last event.
    EXPECT_DOUBLE_EQ (model.getEventTime (3), -1.0);
    EXPECT_EQ (model.indexOfEvent (data.getChild (2)), 2);
}

TEST_F (ControllersDataModelTest, TheReceiverFollowsTheInputConnectionOnTheLoopbackAddress)
{
    EXPECT_EQ (model.getReceiver().getListeningPort(), -1); // the stored input is off
    auto input = connections->getInputConnection();
    input.isActive = true;
    input.port = freeUdpPort();
    connections->setInputConnection (input);
    // Checked without waiting, so the receiver has to be listening by the time
    // `setInputConnection` returns.
    EXPECT_EQ (model.getReceiver().getListeningPort(), input.port);
    EXPECT_EQ (model.getReceiver().getListeningAddress(), "127.0.0.1");

    // A real get over UDP: the reply reaches the output.
    models.dsp.setMasterVolume (0.5f);
    collector.waitFor (1); // the feedback of that change
    collector.clear();
    juce::OSCSender sender;
    ASSERT_TRUE (sender.connect ("127.0.0.1", input.port));
    // A message without arguments asks for the value instead of setting it. The answer goes to the
    // configured output, where the collector listens, and not back to this sender.
    ASSERT_TRUE (sender.send (msg ("/volume")));
    EXPECT_EQ (collector.waitFor (1), juce::StringArray ("/volume f: 0.500"));

    input.isActive = false;
    connections->setInputConnection (input);
    EXPECT_EQ (model.getReceiver().getListeningPort(), -1);
    // Opening and closing the port in the normal way must not raise a warning.
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (ControllersDataModelTest, APortInUseIsReportedAndAnInvalidOneRefused)
{
    juce::DatagramSocket taken (false);
    // Port 0 lets the system choose a free one. The socket holds it until the end of the test, so
    // the receiver cannot bind to the same port.
    ASSERT_TRUE (taken.bindToPort (0, "127.0.0.1"));
    auto input = connections->getInputConnection();
    input.isActive = true;
    input.port = taken.getBoundPort();
    connections->setInputConnection (input);
    EXPECT_EQ (model.getReceiver().getListeningPort(), -1);
    EXPECT_EQ (warnings, juce::StringArray ("OSC Connection error"));
    // Port numbers end at 65535, so this one is refused with a warning of its own.
    input.port = 70000;
    connections->setInputConnection (input);
    // The list grows over the whole test, so the first warning is still in it and must not have
    // been repeated.
    EXPECT_EQ (warnings, juce::StringArray ({ "OSC Connection error", "Invalid port number" }));
}
