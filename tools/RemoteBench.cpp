// lyrovant-bench-remote: the OSC command receiver on the loopback address with the program's
// models behind it. (1) A get and its reply: "/volume" sent, the "/volume" reply received through
// the OSC output; 2,000 round trips, p99 below 5 ms. (2) 2,000 set messages a second for 10 s
// from another thread: every second the messages sent and the ones handled are compared; the
// backlog must not grow (at the end it is below one second's worth, and every message is handled).
// (3) A MIDI controller on in-process loopback devices: a control change played in on the
// device's thread, through the MIDI connections and the MIDI-to-command map, to the command
// running on the message thread; 2,000 messages, p99 below 5 ms.
// (4) Drum mappings: a change and a reload of 200 presets, and 100,000 drum hits to MIDI (alone
// with the argument "drums").

#include "BenchSupport.h"
#include "DrumMappingBench.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "remote/midi/LoopbackMidiDevices.h"
#include "remote/midi/MidiConnections.h"
#include "remote/midi/MidiToCommandMapper.h"
#include "remote/osc/Lyrovant_OscReceiver.h"
#include "services/AppDataModels.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <tuple>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

int freePort()
{
    juce::DatagramSocket probe (false);
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}

/** 2,000 round trips from this thread: each sends message i and waits (a second at most) until
    the count of answers moves. The median and the 99th percentile, in milliseconds. */
std::pair<double, double> timeRoundTrips (const std::function<void (int)>& send, const std::function<long long()>& answers)
{
    std::vector<double> millis;
    for (int i = 0; i < 2000; ++i)
    {
        const auto before = answers();
        const auto start = Clock::now();
        send (i);
        while (answers() == before && Clock::now() - start < std::chrono::seconds (1))
            std::this_thread::yield();
        millis.push_back (bench::msSince (start));
    }
    std::sort (millis.begin(), millis.end());
    return { millis[millis.size() / 2], millis[(size_t) (0.99 * (double) (millis.size() - 1))] };
}

/** Runs a mapped command as the program does: later, on the message thread; counts the runs. */
struct CountingCommands : MidiCommandInvoker
{
    bool isKnownCommand (int) const override { return true; }
    bool canInvoke (int) const override { return true; }
    void invokeLater (int) override
    {
        juce::MessageManager::callAsync ([this] { ++performed; });
    }
    std::atomic<long long> performed { 0 };
};

struct Collector : juce::OSCReceiver::Listener<juce::OSCReceiver::RealtimeCallback>
{
    void oscMessageReceived (const juce::OSCMessage&) override { ++received; }
    std::atomic<long long> received { 0 };
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc > 1 && juce::String (argv[1]) == "drums") // the drum mapping part only
        return runDrumMappingBench() ? 0 : 1;
    DataModelStore store;
    AppDataModels models;
    models.registerIn (store);

    // The program's output, where its replies go.
    juce::DatagramSocket replySocket (false);
    replySocket.bindToPort (0, "127.0.0.1");
    juce::OSCReceiver replies;
    Collector collector;
    replies.addListener (&collector);
    replies.connectToSocket (replySocket);

    juce::ValueTree root (IDs::OscConnectionDefs);
    OscConnectionInfo out;
    out.isInput = false;
    out.isActive = true;
    out.name = "bench";
    out.ip = "127.0.0.1";
    out.port = replySocket.getBoundPort();
    out.sendLVData = true;
    root.getOrCreateChildWithName (IDs::OscConnOutputs, nullptr).appendChild (out.toTree(), nullptr);
    OscConnectionManager connections (root);

    Lyrovant_OscReceiver receiver;
    receiver.setConnectionManager (&connections);
    const int port = freePort();
    if (! receiver.connectToPort (port, "127.0.0.1"))
    {
        std::printf ("the receiver could not listen\n");
        return 1;
    }
    juce::OSCSender sender;
    sender.connect ("127.0.0.1", port);

    // The message thread runs its loop as in the program; the measuring runs on a thread of its own.
    struct Counter : DspDataModel::Listener
    {
        void dspPropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
        {
            if (id == IDs::masterVolume)
                ++handled;
        }
        std::atomic<long long> handled { 0 };
    } counter;
    models.dsp.addListener (&counter);
    // The MIDI controller: input "Bench keys", its control change 7 mapped to a command.
    LoopbackMidiDevices midiDevices;
    midiDevices.plugInput ("Bench keys", "bench-keys");
    juce::ValueTree midiRoot (IDs::MidiConnectionsDefs);
    MidiConnectionInfo keys;
    keys.isActive = true;
    keys.name = "keys";
    keys.deviceName = "Bench keys";
    keys.deviceIdentifier = "bench-keys";
    midiRoot.getOrCreateChildWithName (IDs::MidiConnInputs, nullptr).appendChild (keys.toTree(), nullptr);
    MidiConnectionManager midi (midiRoot, midiDevices);
    CountingCommands commands;
    MidiToCommandMapper map (juce::ValueTree (IDs::MidiToCommandMap), &midi, &commands);
    ControllerMidiMessage fader;
    fader.connectionName = "keys";
    fader.type = 176;
    fader.param1 = 7;
    fader.channel = 0;
    map.addMidiMessage (0x300030, fader, -1);
    midi.setMapper (&map);

    double p50 = 0, p99 = 0, midiP50 = 0, midiP99 = 0;
    long long worstBacklog = 0, lastBacklog = 0;
    std::thread measuring ([&]
    {
        // (1) get -> reply
        std::tie (p50, p99) = timeRoundTrips ([&] (int) { sender.send (juce::OSCMessage ("/volume")); },
                                              [&] { return collector.received.load(); });

        // (2) 2,000 sets a second for 10 s, alternating, so that every one changes the volume.
        const auto start = Clock::now();
        long long sent = 0;
        int second = 1;
        for (long long i = 0; i < 20000; ++i)
        {
            std::this_thread::sleep_until (start + std::chrono::microseconds (500 * i));
            sender.send (juce::OSCMessage ("/volume", (i % 2 == 0) ? 0.25f : 0.75f));
            ++sent;
            if (Clock::now() >= start + std::chrono::seconds (second))
            {
                lastBacklog = sent - counter.handled.load();
                worstBacklog = std::max (worstBacklog, lastBacklog);
                std::printf ("  %2d s: sent %6lld  handled %6lld  backlog %5lld\n", second, sent, counter.handled.load(), lastBacklog);
                ++second;
            }
        }
        std::this_thread::sleep_for (std::chrono::seconds (1));
        lastBacklog = sent - counter.handled.load();
        std::printf ("  end:  sent %6lld  handled %6lld  backlog %5lld\n", sent, counter.handled.load(), lastBacklog);

        // (3) MIDI message -> command
        std::tie (midiP50, midiP99) = timeRoundTrips (
            [&] (int i) { midiDevices.playIn ("bench-keys", juce::MidiMessage::controllerEvent (1 + i % 16, 7, i % 128)); },
            [&] { return commands.performed.load(); });
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    measuring.join();
    models.dsp.removeListener (&counter);

    std::printf ("get -> reply on loopback:        p50 %7.3f ms   p99 %7.3f ms   (target p99 < 5 ms)  %s\n", p50, p99,
                 p99 < 5.0 ? "ok" : "SLOW");
    const bool steady = worstBacklog < 2000 && lastBacklog == 0;
    std::printf ("2,000 messages/s for 10 s:       worst backlog %lld, at the end %lld   (target below one second's, none left)  %s\n",
                 worstBacklog, lastBacklog, steady ? "ok" : "BACKLOG");
    std::printf ("MIDI loopback message -> command: p50 %7.3f ms   p99 %7.3f ms   (target p99 < 5 ms)  %s\n", midiP50,
                 midiP99, midiP99 < 5.0 && commands.performed.load() == 2000 ? "ok" : "SLOW");
    midi.setMapper (nullptr);
    replies.disconnect();
    const bool drumsOk = runDrumMappingBench();
    return (p99 < 5.0 && steady && midiP99 < 5.0 && drumsOk) ? 0 : 1;
}
