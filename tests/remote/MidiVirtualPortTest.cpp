// The framework's MIDI devices through the ALSA sequencer: a virtual port of the framework is
// listed as an input, enabled by a connection and heard by a handler. Needs /dev/snd/seq.

#include "MidiTestSupport.h"

#include "app/Identifiers.h"
#include "remote/midi/JuceMidiDevices.h"

#include <gtest/gtest.h>

using namespace remote_testing;

TEST (MidiConnections, TheFrameworksVirtualPortReachesAHandlerThroughTheSequencer)
{
    // Checked before anything is built: without the sequencer no virtual port can be made, and the
    // assertion on the port would fail on a machine where the code itself works.
    if (! juce::File (JuceMidiDevices::defaultSequencerPath).exists())
        GTEST_SKIP() << "no ALSA sequencer here (" << JuceMidiDevices::defaultSequencerPath
                     << " is missing: no sound modules in this machine), so the framework cannot make virtual MIDI ports";

    juce::AudioDeviceManager deviceManager;
    JuceMidiDevices devices (deviceManager);
    auto port = juce::MidiOutput::createNewDevice ("Lyrovant test keys");
    ASSERT_NE (port, nullptr);
    juce::MidiDeviceInfo found;
    // The device list is asked again on each try, as a new port may take a moment to be listed.
    // found keeps an empty identifier until an input with the port's name turns up, and that ends
    // the wait.
    ASSERT_TRUE (testing_support::pumpUntil ([&]
    {
        for (const auto& d : devices.getInputs())
            if (d.name.contains ("Lyrovant test keys"))
                found = d;
        return found.identifier.isNotEmpty();
    }, 5000));
    juce::ValueTree root (IDs::MidiConnectionsDefs);
    // The connection is stored with the name and identifier from the device list, and stands in
    // the tree before the manager is built on it.
    root.getOrCreateChildWithName (IDs::MidiConnInputs, nullptr)
        .appendChild (connection (true, "keys", found.name, found.identifier).toTree(), nullptr);
    MidiConnectionManager manager (root, devices);
    std::vector<int> notes;
    // The handler fills notes while the wait below runs, so the note is checked after the wait and
    // not right after sending.
    manager.pushMessageHandler (&notes, [&] (const juce::MidiMessage& m, const juce::String&) { notes.push_back (m.getNoteNumber()); return false; });
    port->sendMessageNow (juce::MidiMessage::noteOn (1, 64, 0.5f));
    EXPECT_TRUE (testing_support::pumpUntil ([&] { return ! notes.empty(); }, 5000));
    EXPECT_EQ (notes, std::vector<int> { 64 });
}
