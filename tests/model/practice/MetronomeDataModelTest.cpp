/*
 * Checks how the metronome model turns transport changes, playhead moves, settings and loaded song
 * state into its own values and listener notices. A recorder writes the callbacks down as short
 * strings, so a test can compare their order as well as their content. The fixture links the beat,
 * meter and transport models, and start() initialises the metronome before it attaches the
 * recorder, which keeps start-up notices out of the list. Tests that look at a single step clear
 * the events just before it.
 */
#include "app/AppSettings.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "support/DummyAudioDevice.h"
#include "support/TempFolder.h"
#include "support/RegisteredModels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Turns callbacks into text that can be compared. In "run 10" the first digit is the running flag
// and the second the stopped flag, so "run 11" is a metronome clicking while the transport stands
// still, and "run 00" is one that is off.
struct Recorder : MetronomeDataModel::Listener
{
    std::vector<std::string> events;
    void add (std::string e) { events.push_back (std::move (e)); }
    static std::string b (bool v) { return v ? "1" : "0"; }

    void runStateChanged (bool running, bool stopped) override { add ("run " + b (running) + b (stopped)); }
    // Cuts the tempo to a whole number, so 119.9 would read "bpm 119"; the second argument is
    // dropped.
    void bpmChanged (float bpm, float) override { add ("bpm " + std::to_string ((int) bpm)); }
    void timeSignatureChanged (int n, int d) override { add ("meter " + std::to_string (n) + "/" + std::to_string (d)); }
    // std::to_string gives six decimals and the first three characters are kept: 0.3 becomes
    // "0.300000" and then "0.3". The value is cut, not rounded.
    void volumeChanged (float v) override { add ("volume " + std::to_string (v).substr (0, 3)); }
    void panChanged (double p) override { add ("pan " + std::to_string (p).substr (0, 3)); }
    void enabledChanged (bool on) override { add ("enabled " + b (on)); }
    void autoOnPlayChanged (bool on) override { add ("auto " + b (on)); }
    void countInChanged (bool on) override { add ("countin " + b (on)); }
    void soundChanged (int slot, int sound) override { add ("sound " + std::to_string (slot) + "=" + std::to_string (sound)); }
    void subdivisionsChanged (int n) override { add ("subdivisions " + std::to_string (n)); }
};

/** The metronome with the models it finds at start-up: a transport, a bar list of four 4/4 bars
    at 120 BPM from 1 s, and 3/4 from 5 s. */
class MetronomeDataModelTest : public ::testing::Test
{
protected:
    MetronomeDataModelTest()
    {
        beats.setTimeSignatureDataModel (&timeSigs);
        timeSigs.setBeatsDataModel (&beats);
        transport.audioDeviceStateChanged (&device);
    }

    void loadBars()
    {
        std::vector<BarBeatEntry> entries;
        // Five downbeats two seconds apart, at 1, 3, 5, 7 and 9 s; the fifth closes the fourth
        // bar. Four beats in two seconds give 120 BPM. The last field is the same time in samples,
        // so bar 2 sits at 5 * 44100 = 220500.
        for (int bar = 0; bar <= 4; ++bar)
            entries.push_back ({ 1.0f + 2.0f * (float) bar, bar, 1, (int32_t) ((1.0 + 2.0 * bar) * 44100) });
        beats.setBeatTimings (std::make_shared<const BeatTimings> (entries), false, nullptr, false);
        timeSigs.addTimeSignature ({ 0.0, 4, 4, 0, false }, nullptr, false);
        // This change falls on the downbeat of bar 2, at 1 + 2 * 2 = 5 s, so a playhead at 6 s is
        // in 3/4.
        timeSigs.addTimeSignature ({ 5.0, 3, 4, 2, false }, nullptr, false);
    }

    MetronomeDataModel& start()
    {
        // Bars and settings that the model should find at start-up have to be in place before this
        // call.
        metronome.initialise();
        metronome.addListener (&recorder);
        return metronome;
    }

    // The order of these members matters. The settings are built after the scoped paths and
    // destroyed before them, and the references further down bind to parts of models, which must
    // therefore come first.
    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::DummyAudioDevice device;
    testing_support::RegisteredModels models;
    TransportModel& transport = models.transport;
    TimeSignatureDataModel& timeSigs = models.timeSignatures;
    BeatsDataModel& beats = models.beats;
    MetronomeDataModel& metronome = models.metronome;
    Recorder recorder;
};

using Events = std::vector<std::string>;
}

TEST_F (MetronomeDataModelTest, StoppingSwitchesTheMetronomeOffAndSaysSoTwice)
{
    auto& m = start();
    transport.setPlayState (TransportModel::Playing);
    m.setEnabled (true);
    recorder.events.clear();

    transport.setPlayState (TransportModel::Stopped);
    // The switch-off is reported before the run state, and listeners must cope with hearing the
    // same run state twice.
    EXPECT_EQ (recorder.events, (Events { "enabled 0", "run 00", "run 00" }));
    EXPECT_FALSE (m.isEnabled());

    recorder.events.clear();
    // The metronome is off by now, so this second stop must still report the run state but not
    // another "enabled 0".
    transport.setPlayState (TransportModel::Playing);
    transport.setPlayState (TransportModel::Stopped);
    EXPECT_EQ (recorder.events.back(), "run 00");
    EXPECT_EQ (std::count (recorder.events.begin(), recorder.events.end(), "enabled 0"), 0);
}

TEST_F (MetronomeDataModelTest, StartingWithAutoOnPlayClicksOnTheSongNeverFree)
{
    auto& m = start();
    transport.setPlayState (TransportModel::Stopped);
    // Set while stopped, so that the change to Playing is what switches the metronome on.
    m.setAutoOnPlay (true);
    recorder.events.clear();

    transport.setPlayState (TransportModel::Playing);
    EXPECT_TRUE (m.isEnabled());
    EXPECT_NE (std::find (recorder.events.begin(), recorder.events.end(), "run 10"), recorder.events.end());
    // A free-running start would click once before the song's beats take over.
    EXPECT_EQ (std::find (recorder.events.begin(), recorder.events.end(), "run 11"), recorder.events.end());
}

TEST_F (MetronomeDataModelTest, SwitchingOnWhilePausedRunsFreeInTheMeterAtThePlayhead)
{
    loadBars();
    auto& m = start();
    transport.setPlayState (TransportModel::Stopped);
    transport.setPlayheadTime (6.0, nullptr, false);
    recorder.events.clear();

    m.setEnabled (true);
    ASSERT_GE (recorder.events.size(), 3u);
    // The first and last notices are fixed and the meter has to come between them, so a listener
    // that starts clicking on the run notice already knows the bar length.
    EXPECT_EQ (recorder.events.front(), "enabled 1");
    EXPECT_NE (std::find (recorder.events.begin(), recorder.events.end(), "meter 3/4"), recorder.events.end());
    EXPECT_EQ (recorder.events.back(), "run 11");
    EXPECT_EQ (m.getBeatsPerBar(), 3);
}

TEST_F (MetronomeDataModelTest, TempoFollowsThePlayheadAndIsZeroOutsideTheGrid)
{
    loadBars();
    auto& m = start();
    // 2 s lies in the first bar, while 30 s is far past the last downbeat at 9 s, where no tempo
    // can be derived.
    transport.setPlayheadTime (2.0, nullptr, false);
    EXPECT_NEAR (m.getBpm(), 120.0f, 0.5f);
    transport.setPlayheadTime (30.0, nullptr, false);
    EXPECT_EQ (m.getBpm(), 0.0f);

    // The playhead is still outside the grid here, so the 90 BPM and five beats can come from the
    // arguments alone. The call also switches the metronome on.
    m.startFixedTempo (90.0f, 5);
    EXPECT_TRUE (m.isFixedTempo());
    EXPECT_EQ (m.getBpm(), 90.0f);
    EXPECT_EQ (m.getBeatsPerBar(), 5);
    EXPECT_TRUE (m.isEnabled());
}

TEST_F (MetronomeDataModelTest, SoundListsReadLimitedAndWriteWithATrailingComma)
{
    struct Case { const char* text; std::array<int, 4> sounds; };
    // Missing entries become 0, and numbers are held to 0 to 20, so "30,-2,1,1" gives 20, 0, 1, 1.
    // A line break separates like a comma, and a fifth number is dropped. An item that is empty or
    // not a number reads as 0 but still takes up its slot, which keeps the later ones in place.
    const Case cases[] = {
        { "0,1,2,5", { 0, 1, 2, 5 } },
        { "3,4", { 3, 4, 0, 0 } },
        { "30,-2,1,1", { 20, 0, 1, 1 } },
        { "7\n8,9,10,11", { 7, 8, 9, 10 } },
        { "x,2,,3", { 0, 2, 0, 3 } },
        { "", { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (MetronomeDataModel::parseSounds (c.text), c.sounds);
    }

    auto& m = start();
    m.setSound (2, 7);
    // The whole list is written, not just the changed slot; the other three keep their start-up
    // values 0, 1 and 5.
    EXPECT_EQ (settings->getAppSettingsTree()[IDs::MetroSnds].toString(), "0,1,7,5,");
    EXPECT_EQ (recorder.events.back(), "sound 2=7");
}

TEST_F (MetronomeDataModelTest, SettingsAreLimitedWhenReadButSettersStoreWhatTheyGet)
{
    // A juce::ValueTree is a handle to shared data, so what is set here is what the model reads,
    // and later reads through it see what the model wrote.
    auto tree = settings->getAppSettingsTree();
    tree.setProperty (IDs::MetroSubdivisions, 12, nullptr);
    tree.setProperty (IDs::CountInNumBars, 0, nullptr);
    tree.setProperty (IDs::CountIn, true, nullptr);
    tree.setProperty (IDs::MetroSnds, "4,6", nullptr);
    auto& m = start();
    EXPECT_EQ (m.getSubdivisions(), 8);
    EXPECT_EQ (m.getCountInBars(), 1);
    EXPECT_TRUE (m.isCountInEnabled());
    EXPECT_EQ (m.getSound (1), 6);

    // The model keeps what it was given; the settings hold every number to its range, so an
    // out-of-range value never survives a restart.
    m.setSubdivisions (12);
    EXPECT_EQ (m.getSubdivisions(), 12);
    EXPECT_EQ ((int) tree[IDs::MetroSubdivisions], 8);

    // Unlike the subdivisions, the bar count is limited in the setter too, so model and settings
    // agree on 8.
    m.setCountInBars (12);
    EXPECT_EQ (m.getCountInBars(), 8);
    EXPECT_EQ ((int) tree[IDs::CountInNumBars], 8);

    recorder.events.clear();
    m.setCountIn (true); // notifies even when unchanged
    m.setCountIn (false);
    EXPECT_EQ (recorder.events, (Events { "countin 1", "countin 0" }));
    EXPECT_FALSE ((bool) tree[IDs::CountIn]);
}

TEST_F (MetronomeDataModelTest, LoadingASongWithoutMetronomeSettingsWritesAndReportsTheDefaults)
{
    auto& m = start();
    // Moves the volume off its default first, so that the 1.0 found later must come from the load.
    m.getState().setProperty (IDs::MetronomeVolume, 0.3f, nullptr);
    recorder.events.clear();

    m.loadState (juce::ValueTree (IDs::Metronome));
    // The defaults have to be written into the state as properties, not merely assumed when a
    // value is missing.
    for (auto* id : { &IDs::MetronomeEnabled, &IDs::MetronomeAutoOnPlay, &IDs::MetronomeVolume, &IDs::MetronomePan, &IDs::MetronomeBPM })
        EXPECT_TRUE (m.getState().hasProperty (*id)) << id->toString();
    EXPECT_EQ (m.getVolume(), 1.0f);
    for (auto* e : { "volume 1.0", "pan 0.0", "bpm 110", "subdivisions 1" })
        EXPECT_NE (std::find (recorder.events.begin(), recorder.events.end(), e), recorder.events.end()) << e;
    // Loading does not switch the metronome.
    EXPECT_EQ (std::find (recorder.events.begin(), recorder.events.end(), "enabled 0"), recorder.events.end());
}
