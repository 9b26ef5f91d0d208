#include "PianoBarDeviceRig.h"

#include "app/AppSettings.h"
#include "audio/synth/LvSynth.h"
#include "model/ChordsDataModel.h"
#include "music/ChordVoicing.h"
#include "support/DummyAudioDevice.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <thread>

using namespace piano_bar_test;

namespace
{
void runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop while the device plays the given time: counted in its blocks, not by the
    clock, which on a starved machine runs on while the device plays nothing. */
void playFor (DeviceRig& rig, double seconds)
{
    const auto blocks = rig.control.callbacks.load() + (juce::int64) std::ceil (seconds * rig.rate() / 512.0);
    const auto hangGuard = juce::Time::getMillisecondCounter() + 60000;
    while (rig.control.callbacks.load() < blocks && juce::Time::getMillisecondCounter() < hangGuard)
        runFor (5);
}
} // namespace

// The sound runs whenever the bar shows or an external keyboard may play it.
TEST (PianoBarDevice, TheSoundRunsWhileShownOrPlayedByAnExternalKeyboard)
{
    DeviceRig rig;
    ASSERT_TRUE (rig.opened);
    rig.connect();
    EXPECT_TRUE (rig.piano.isAudioRunning()) << "by default an external keyboard plays it, shown or not";

    struct Step { const char* what; bool shown, external, running; };
    const Step steps[] = {
        { "hidden, external on", false, true, true },
        { "external off while hidden", false, false, false },
        { "shown", true, false, true },
        { "hidden again", false, false, false },
        { "external on while hidden", false, true, true },
    };
    for (const auto& s : steps)
    {
        rig.piano.setShown (s.shown);
        rig.piano.getSettingsTree().setProperty (IDs::PB_UseExtController, s.external, nullptr);
        EXPECT_EQ (rig.piano.isAudioRunning(), s.running) << s.what;
        EXPECT_EQ (rig.piano.getKeyboardCallback().getSampleRate() > 0, s.running) << s.what;
    }
}

// A note from the external keyboard arrives on the MIDI input thread: it sounds once, at its pitch,
// and lights its key until its note-off.
TEST (PianoBarDevice, AnInjectedMidiNoteSoundsOnceAtItsPitchAndLightsItsKey)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        DeviceRig rig (rate);
        ASSERT_TRUE (rig.opened);
        rig.connect();
        auto* synth = rig.piano.getKeyboardSynth();
        ASSERT_NE (synth, nullptr);

        auto fromInputThread = [synth] (const juce::MidiMessage& m)
        {
            std::thread input ([synth, m] { synth->collector.handleIncomingMidiMessage (nullptr, m); });
            input.join();
        };
        runFor (100);
        rig.recording = true;
        fromInputThread (juce::MidiMessage::noteOn (1, 64, 0.8f));
        playFor (rig, 0.15);
        EXPECT_TRUE (rig.piano.getKeyboardState().isNoteOn (1, 64)) << rate;
        EXPECT_EQ (voicesPlaying (synth->getSynthesiser(), 64), 1) << "one voice: the lit key does not play it again";
        playFor (rig, 0.6);
        fromInputThread (juce::MidiMessage::noteOff (1, 64));
        playFor (rig, 0.15);
        rig.recording = false;
        EXPECT_FALSE (rig.piano.getKeyboardState().isNoteOn (1, 64)) << rate;
        EXPECT_EQ (voicesPlaying (synth->getSynthesiser(), 64), 1) << "struck once: its one voice plays out its release";

        const auto audio = rig.take();
        ASSERT_GT (audio.size(), (size_t) (rate * 0.6));
        EXPECT_GT (peakOf (audio), 0.05f) << rate;
        EXPECT_NEAR (centsFrom (fundamentalFrequency (audio, (size_t) (rate * 0.1), rate), 64), 0.0, 20.0) << rate;
    }
}

// With "AutoPlayChords" on, the playhead's reports (many per chord) sound each chord once on the
// device, through the chord synth; stopping releases the last one.
TEST (PianoBarDevice, AutoPlayChordsPlaysEachChordOnce)
{
    testing_support::ScopedAppPaths paths;
    auto settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    settings->getAppSettingsTree().setProperty ("AutoPlayChords", true, nullptr);
    testing_support::RegisteredModels models;
    testing_support::DummyAudioDevice device;
    models.transport.audioDeviceStateChanged (&device);
    auto chords = models.chords.getChords();
    chords.removeAllChildren (nullptr);
    const char* labels[] = { "C:maj", "F:maj", "G:maj" };
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree m (IDs::Marker);
        m.setProperty (IDs::startTime, 0.6 * i, nullptr);
        m.setProperty (IDs::endTime, 0.6 * (i + 1), nullptr);
        m.setProperty (IDs::markerText, labels[i], nullptr);
        chords.appendChild (m, nullptr);
    }

    DeviceRig rig;
    ASSERT_TRUE (rig.opened);
    rig.piano.initialise();
    rig.connect();
    models.transport.setPlayState (TransportModel::Playing);
    runFor (100);

    rig.recording = true;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::vector<int> voicesPerChord;
    for (int tick = 0; tick < 36; ++tick) // reports every 50 ms, as the display refresh gives them
    {
        rig.piano.playheadTimeChanged (tick * 0.05);
        if (tick % 12 == 8)
        {
            int sounding = 0;
            auto& synth = rig.piano.getChordSynth()->getSynthesiser();
            for (int v = 0; v < synth.getNumVoices(); ++v)
                sounding += synth.getVoice (v)->isKeyDown() ? 1 : 0;
            voicesPerChord.push_back (sounding);
        }
        const auto next = started + (tick + 1) * 50.0;
        runFor ((int) juce::jmax (1.0, next - juce::Time::getMillisecondCounterHiRes()));
    }
    runFor (100);
    rig.recording = false;

    // Each chord's notes were struck once: a note holds as many voices as chords that have it.
    std::map<int, int> struck;
    for (int i = 0; i < 3; ++i)
    {
        std::vector<int> notes;
        chordSymbolToMidiNotes (labels[i], notes);
        EXPECT_EQ (voicesPerChord[(size_t) i], (int) notes.size()) << labels[i] << " is held while the playhead is in it";
        for (int n : notes)
            ++struck[n];
    }
    for (auto [note, times] : struck)
        EXPECT_EQ (voicesPlaying (rig.piano.getChordSynth()->getSynthesiser(), note), times) << note;
    EXPECT_GT (peakOf (rig.take()), 0.05f);

    models.transport.setPlayState (TransportModel::Stopped);
    EXPECT_TRUE (rig.piano.getHeldNotes().empty());
    rig.piano.shutdown();
}
