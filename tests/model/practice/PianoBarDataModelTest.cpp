/*
 * Checks the piano model's chord playing, its mix and its choice of keyboard instrument. Chords go
 * in by label, by playhead time or as blocks of song samples, and come out as MIDI caught by a
 * note sink, as lit keys in a colour table, or as audio. The first fixture calls a lone model
 * directly, while the follow fixture lets transport, chord lane and settings drive it. The mix
 * tests feed a held note through the keyboard callback and measure the outputs. The held chord is
 * the state to watch: whatever ends it must release the notes as they were started.
 */
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "audio/synth/LvSynth.h"
#include "audio/synth/SynthBase.h"
#include "model/ChordsDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "music/ChordVoicing.h"
#include "support/DummyAudioDevice.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <functional>
#include <tuple>

namespace
{
/** One MIDI message the chord synth would have received. */
struct Note
{
    bool on;
    int number;
    float velocity;
    // Compares velocities exactly, so an expected value has to go through the same rounding to a
    // MIDI byte as the one that was sent.
    bool operator== (const Note&) const = default;
};

class PianoBarDataModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        piano.setChordNoteSink ([this] (const juce::MidiMessage& m, double stamp)
                                {
                                    EXPECT_EQ (m.getChannel(), 1);
                                    // Releases are stored with velocity 0, so comparisons do not
                                    // depend on the release velocity the message carries.
                                    sent.push_back ({ m.isNoteOn(), m.getNoteNumber(), m.isNoteOn() ? m.getFloatVelocity() : 0.0f });
                                    stamps.push_back (stamp);
                                });
        // Without running audio, playChord() sends nothing when its third argument is true.
        piano.setAudioRunning (true);
    }

    // Takes the expected notes from the voicing function instead of fixed numbers, so the tests
    // check how a chord is played, not how it is voiced.
    static std::vector<int> notesOf (const char* label)
    {
        std::vector<int> notes;
        chordSymbolToMidiNotes (label, notes);
        return notes;
    }

    PianoBarDataModel piano { juce::ValueTree (IDs::PianoBar) };
    std::vector<Note> sent;
    std::vector<double> stamps;
};
} // namespace

TEST_F (PianoBarDataModelTest, AChordSoundsTransposedAndTheNextReleasesItWithItsOwnTranspose)
{
    const auto c = notesOf ("C:maj");
    ASSERT_GE (c.size(), 3u);
    // The arguments are the label, the transpose in semitones, whether to sound only while audio
    // runs, and a delay in seconds.
    piano.playChord ("C:maj", 2, true, 0.0);
    ASSERT_EQ (sent.size(), c.size());
    // The first note is softer than the rest. MIDI has 7-bit velocities, so 0.64 is sent as 81 /
    // 127 and 0.8 as 102 / 127, and the expected values are rounded the same way.
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ (sent[i], (Note { true, c[i] + 2, juce::MidiMessage::floatValueToMidiByte (i == 0 ? 0.64f : 0.8f) / 127.0f }))
            << i;
    // The held notes are kept without the transpose although they were sent 2 higher, so the
    // transpose of the sounding chord has to be remembered apart from them.
    EXPECT_EQ (piano.getHeldNotes(), c);

    sent.clear();
    const auto a = notesOf ("A:min");
    // The new chord has transpose -1, yet the old notes were started at +2. Releasing them with
    // the new value would name other keys and leave the old ones hanging. The releases also have
    // to come first, since the two chords may share notes.
    piano.playChord ("A:min", -1, true, 0.0);
    ASSERT_EQ (sent.size(), c.size() + a.size());
    for (size_t i = 0; i < c.size(); ++i)
        EXPECT_EQ (sent[i], (Note { false, c[i] + 2, 0.0f })); // released as it was started
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ (sent[c.size() + i].number, a[i] - 1);

    sent.clear();
    piano.playChord ({}, 5, true, 0.0); // an empty label only releases
    ASSERT_EQ (sent.size(), a.size());
    EXPECT_FALSE (sent.front().on);
    EXPECT_TRUE (piano.getHeldNotes().empty());
}

TEST_F (PianoBarDataModelTest, NothingSoundsWithoutAudioOrSynthAndUnreadableLabelsOnlyRelease)
{
    piano.setAudioRunning (false);
    piano.playChord ("C:maj", 0, true, 0.0);
    EXPECT_TRUE (sent.empty()); // only while running
    // The stamps are in seconds on the clock of the high-resolution counter, which counts
    // milliseconds, hence the factor 0.001. The clock is read on both sides of the call because
    // the exact moment inside it cannot be known; the stamp must fall between the two readings
    // plus the delay.
    const double before = juce::Time::getMillisecondCounterHiRes() * 0.001;
    piano.playChord ("C:maj", 0, false, 0.5);
    const double after = juce::Time::getMillisecondCounterHiRes() * 0.001;
    EXPECT_FALSE (sent.empty()); // unless asked to sound anyway
    for (double stamp : stamps) // half a second from now
    {
        EXPECT_GE (stamp, before + 0.5);
        EXPECT_LE (stamp, after + 0.5);
    }

    sent.clear();
    piano.playChord ("N", 0, false, 0.0); // no notes: the old chord goes, nothing new sounds
    for (const auto& n : sent)
        EXPECT_FALSE (n.on);
    EXPECT_EQ (sent.size(), notesOf ("C:maj").size());
    EXPECT_TRUE (piano.getHeldNotes().empty());

    sent.clear();
    // Nothing can reach the list once the sink is gone, so what this shows is that playChord()
    // copes with an empty std::function, which would throw if it were called.
    piano.setChordNoteSink ({}); // no chord synth
    piano.playChord ("C:maj", 0, false, 0.0);
    EXPECT_TRUE (sent.empty());
}

// The sounding chord lights its keys (as heard, transposed) through the key colour table, since its
// notes never reach the keyboard state: each chord replaces the last one's keys, a release, a
// no-chord label or allNotesOff darkens them, and a new colour recolours the lit keys.
TEST_F (PianoBarDataModelTest, TheSoundingChordLightsItsKeysInTheKeyColourTable)
{
    struct Recorder : PianoBarDataModel::Listener
    {
        void noteColoursChanged (const juce::Colour* t) override
        {
            // Keeps the pointer it is given, so that the steps can check that listeners receive
            // the model's own table and not a copy.
            table = t;
            ++calls;
        }
        const juce::Colour* table = nullptr;
        int calls = 0;
    } recorder;
    piano.addListener (&recorder);
    const auto colour = juce::Colour (0xff123456);
    piano.setChordKeyColour (colour);

    // Collects the lit keys in rising order; a key counts as lit when its colour is not fully
    // transparent. On the way it checks that they share one colour by comparing each with the
    // first key found, which is compared with itself.
    auto litKeys = [this]
    {
        std::vector<int> keys;
        for (int k = 0; k < 128; ++k)
            if (! piano.getKeyColours()[k].isTransparent())
            {
                EXPECT_EQ (piano.getKeyColours()[k], piano.getKeyColours()[keys.empty() ? k : keys.front()]);
                keys.push_back (k);
            }
        return keys;
    };
    auto shifted = [] (std::vector<int> notes, int by)
    {
        for (auto& n : notes)
            n += by;
        // The voicing need not list its notes in rising order, but litKeys() returns them that
        // way.
        std::sort (notes.begin(), notes.end());
        return notes;
    };

    struct Step { const char* what; std::function<void()> act; std::vector<int> lit; };
    // The steps build on each other: each one starts from the keys the previous step left lit, so
    // their order cannot be changed freely.
    const Step steps[] = {
        { "C:maj +2", [&] { piano.playChord ("C:maj", 2, true, 0.0); }, shifted (notesOf ("C:maj"), 2) },
        { "A:min -1 replaces it", [&] { piano.playChord ("A:min", -1, true, 0.0); }, shifted (notesOf ("A:min"), -1) },
        { "a release", [&] { piano.playChord ({}, 0, true, 0.0); }, {} },
        { "G:7", [&] { piano.playChord ("G:7", 0, false, 0.0); }, shifted (notesOf ("G:7"), 0) },
        { "no chord", [&] { piano.playChord ("N", 0, false, 0.0); }, {} },
        { "F:maj", [&] { piano.playChord ("F:maj", 0, false, 0.0); }, shifted (notesOf ("F:maj"), 0) },
        { "all notes off", [&] { piano.allNotesOff(); }, {} },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        // Replacing a chord darkens some keys and lights others, but listeners must hear of it
        // once, when the table is complete.
        const int callsBefore = recorder.calls;
        step.act();
        EXPECT_EQ (litKeys(), step.lit);
        EXPECT_EQ (recorder.calls, callsBefore + 1) << "one notice per change";
        EXPECT_EQ (recorder.table, piano.getKeyColours());
        if (! step.lit.empty())
            EXPECT_EQ (piano.getKeyColours()[step.lit.front()], colour);
    }

    piano.playChord ("C:maj", 0, true, 0.0);
    // No chord is played after this, so the keys that are already lit must change colour by
    // themselves.
    piano.setChordKeyColour (juce::Colours::red); // a theme change
    EXPECT_EQ (litKeys(), shifted (notesOf ("C:maj"), 0));
    EXPECT_EQ (piano.getKeyColours()[notesOf ("C:maj").front()], juce::Colours::red);
    // The recorder is local to this test while the model lives on in the fixture, so it must be
    // removed before it goes out of scope.
    piano.removeListener (&recorder);
}

//==============================================================================
// Mix: pan law, limits, mute and the device callback's channels

TEST (PianoBarMix, PanGivesEqualPowerGainsAndSettersClampToTheirRanges)
{
    PianoBarDataModel piano { juce::ValueTree (IDs::PianoBar) };
    struct Case { float pan, left, right; };
    // The pan range is spread over a quarter circle, with the cosine for the left and the sine for
    // the right. Pan 0.5 is three quarters of the way, 67.5 degrees, which gives 0.38268 and
    // 0.92388. The squares of the two gains add up to 1, so the power stays the same. A pan of -5
    // behaves like -1.
    for (const auto& c : { Case { -1.0f, 1.0f, 0.0f }, Case { 1.0f, 0.0f, 1.0f }, Case { 0.0f, 0.70711f, 0.70711f },
                           Case { -5.0f, 1.0f, 0.0f }, Case { 0.5f, 0.38268f, 0.92388f } })
    {
        piano.setPan (c.pan);
        EXPECT_NEAR (piano.getLeftGain(), c.left, 1e-4) << c.pan;
        EXPECT_NEAR (piano.getRightGain(), c.right, 1e-4) << c.pan;
    }
    piano.setPan (-5.0f);
    // The limited value is also what goes into the state, so what gets saved is in range too.
    EXPECT_FLOAT_EQ ((float) piano.getState()[IDs::PB_Pan], -1.0f);

    struct VolumeCase { float given, stored; };
    for (const auto& c : { VolumeCase { 3.0f, 2.0f }, VolumeCase { -1.0f, 0.0f }, VolumeCase { 0.5f, 0.5f } })
    {
        piano.setVolume (c.given);
        EXPECT_FLOAT_EQ ((float) piano.getState()[IDs::PB_Volume], c.stored) << c.given;
    }
}

namespace
{
/** A sine synth holding a note, played through the model's keyboard callback into n channels. */
struct CallbackRig
{
    CallbackRig()
    {
        // The synth is prepared for the block size that block() uses, its collector is active
        // before the note goes in, and it is attached last, so the first block already finds the
        // note waiting.
        synth.prepareToPlay (512, 44100.0);
        synth.collector.setActive (true);
        synth.collector.addMessage (juce::MidiMessage::noteOn (1, 69, 1.0f));
        piano.getKeyboardCallback().setSynth (&synth);
    }
    // The synth is declared after the model and so destroyed before it; detaching it keeps the
    // callback from holding a pointer to a dead synth.
    ~CallbackRig() { piano.getKeyboardCallback().setSynth (nullptr); }

    /** Peak of each of `channels` outputs after one block. */
    std::vector<float> block (int channels)
    {
        juce::AudioBuffer<float> out (channels, 512);
        out.clear();
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c), 0.5f, 512); // stale data is cleared
        // Calls the device callback directly with no inputs, so no audio device or second thread
        // takes part and the result is there on return.
        piano.getKeyboardCallback().audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), channels,
                                                                       512, {});
        std::vector<float> peaks;
        for (int c = 0; c < channels; ++c)
            peaks.push_back (out.getMagnitude (c, 0, 512));
        return peaks;
    }

    PianoBarDataModel piano { juce::ValueTree (IDs::PianoBar) };
    SynthBase synth { nullptr, true };
};
} // namespace

TEST (PianoBarMix, TheCallbackAppliesPanToItsTwoChannelsAndAOneChannelDeviceGetsTheLeft)
{
    struct Case { float pan; int channels; bool leftSounds, rightSounds; };
    // With one output the left gain decides: pan 1 gives a left gain of 0 and so silence, although
    // the note is playing, while pan -1 gives full level.
    for (const auto& c : { Case { -1.0f, 2, true, false }, Case { 1.0f, 2, false, true }, Case { 0.0f, 2, true, true },
                           Case { 1.0f, 1, false, false }, Case { -1.0f, 1, true, false }, Case { 0.0f, 3, true, true } })
    {
        CallbackRig rig;
        rig.piano.setPan (c.pan);
        rig.block (c.channels); // the note starts
        const auto peaks = rig.block (c.channels);
        // The limit of 0.01 tells sound from silence without asking for an exact zero, which the
        // cosine at full pan may just miss.
        EXPECT_EQ (peaks[0] > 0.01f, c.leftSounds) << c.pan << " " << c.channels;
        if (c.channels > 1)
        {
            EXPECT_EQ (peaks[1] > 0.01f, c.rightSounds) << c.pan << " " << c.channels;
        }
        if (c.channels > 2)
        {
            // An exact zero is right here: block() filled this channel with 0.5, so it has to be
            // cleared and then left alone.
            EXPECT_EQ (peaks[2], 0.0f) << "a third output stays silent";
        }
    }
}

TEST (PianoBarMix, MuteSilencesTheOutputWhileTheNoteRunsOnAndUnmutingIsHeardAtOnce)
{
    CallbackRig rig;
    rig.block (2);
    rig.piano.setMute (true);
    EXPECT_EQ (rig.block (2), (std::vector<float> { 0.0f, 0.0f }));
    EXPECT_EQ (rig.synth.getSynthesiser().getVoice (0)->getCurrentlyPlayingNote(), 69) << "the synth keeps playing";
    rig.piano.getState().setProperty (IDs::PB_Mute, false, nullptr); // as the mixer strip or a remote does
    // No new note is sent after unmuting. The held voice went on running during the mute, so this
    // very block must be audible, and the change made through the state tree must have reached the
    // callback.
    const auto peaks = rig.block (2);
    EXPECT_GT (peaks[0], 0.01f);
    EXPECT_GT (peaks[1], 0.01f);
}

//==============================================================================
// Chord following

namespace
{
/** Registered models with a chord lane C, F, G (10 s each, from 0 s), a 5 s gap, then A:min; the
    transport on a device; "AutoPlayChords" on. The chord synth's notes are recorded. */
class PianoBarFollowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings->getAppSettingsTree().setProperty ("AutoPlayChords", true, nullptr);
        auto chords = models.chords.getChords();
        // Starts from an empty lane, so the children are numbered 0 to 3 in the order added below;
        // a later test edits them by these numbers.
        chords.removeAllChildren (nullptr);
        for (auto [start, end, label] : { std::tuple { 0.0f, 10.0f, "C:maj" }, { 10.0f, 20.0f, "F:maj" },
                                          { 20.0f, 30.0f, "G:7" }, { 35.0f, 45.0f, "A:min" } })
        {
            juce::ValueTree m (IDs::Marker);
            m.setProperty (IDs::startTime, start, nullptr);
            m.setProperty (IDs::endTime, end, nullptr);
            m.setProperty (IDs::markerText, label, nullptr);
            chords.appendChild (m, nullptr);
        }
        models.transport.audioDeviceStateChanged (&device);
        // The lane, the setting and the device are in place before this call, and the recording
        // sink is set after it, so the sink is the one in force when the tests begin.
        piano.initialise();
        piano.setChordNoteSink ([this] (const juce::MidiMessage& m, double)
                                { played.add ((m.isNoteOn() ? "on " : "off ") + juce::String (m.getNoteNumber())); });
        piano.setAudioRunning (true);
    }

    // Runs while the fixture's members are all still alive, so the model can still reach the
    // transport, the lane and the settings as it shuts down.
    void TearDown() override { piano.shutdown(); }

    static juce::StringArray notes (const char* label, bool on, int transpose = 0)
    {
        std::vector<int> n;
        chordSymbolToMidiNotes (label, n);
        juce::StringArray out;
        for (int x : n)
            out.add ((on ? "on " : "off ") + juce::String (x + transpose));
        return out;
    }

    // Puts the releases and the starts of a chord change into one list, so a comparison also
    // checks that the releases come first.
    static juce::StringArray join (std::initializer_list<juce::StringArray> parts)
    {
        juce::StringArray out;
        for (const auto& p : parts)
            out.addArray (p);
        return out;
    }

    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::DummyAudioDevice device;
    testing_support::RegisteredModels models;
    PianoBarDataModel& piano = models.pianoBar;
    juce::StringArray played;
};
} // namespace

TEST_F (PianoBarFollowTest, EachChordSoundsOnceAsThePlayheadReachesItAndAGapKeepsTheLastOne)
{
    models.transport.setPlayState (TransportModel::Playing);
    ASSERT_EQ (models.transport.getPlayState(), TransportModel::Playing);

    struct Step { double time; juce::StringArray expected; };
    // The steps run in order, each starting from the chord left sounding by the one before. 10.0 s
    // is both the end of C:maj and the start of F:maj, and the new chord wins, so a chord's end
    // does not belong to it. At 25.0 s the playhead is already halfway through G:7, which must
    // still sound.
    const Step steps[] = {
        { 0.5, notes ("C:maj", true) },
        { 3.0, {} },                                                // the same chord: nothing
        { 9.9, {} },
        { 10.0, join ({ notes ("C:maj", false), notes ("F:maj", true) }) },
        { 15.0, {} },
        { 25.0, join ({ notes ("F:maj", false), notes ("G:7", true) }) }, // reports may skip a chord's start
        { 32.0, {} },                                               // the gap: G:7 keeps sounding
        { 36.0, join ({ notes ("G:7", false), notes ("A:min", true) }) },
    };
    for (const auto& s : steps)
    {
        played.clear();
        // The test reports the time itself instead of letting the transport run, so the times are
        // exact.
        piano.playheadTimeChanged (s.time);
        EXPECT_EQ (played, s.expected) << s.time;
    }
}

TEST_F (PianoBarFollowTest, NothingFollowsWhenOffOrStoppedAndStoppingOrRetuningReleasesTheChord)
{
    piano.playheadTimeChanged (1.0);
    EXPECT_TRUE (played.isEmpty()) << "the transport does not play";

    models.transport.setPlayState (TransportModel::Playing);
    // The setting is changed after initialise(), so the model has to respect its current value and
    // not one read at start-up.
    settings->getAppSettingsTree().setProperty ("AutoPlayChords", false, nullptr);
    piano.playheadTimeChanged (1.0);
    EXPECT_TRUE (played.isEmpty()) << "chord following is off";

    settings->getAppSettingsTree().setProperty ("AutoPlayChords", true, nullptr);
    models.chords.setUserTranspose (2, nullptr);
    piano.playheadTimeChanged (1.0);
    EXPECT_EQ (played, notes ("C:maj", true, 2)) << "the lane's transpose";

    played.clear();
    // The release must follow from the stop alone, with no further playhead report, and it uses
    // the transpose of 2 the chord was started with.
    models.transport.setPlayState (TransportModel::Stopped);
    EXPECT_EQ (played, notes ("C:maj", false, 2));

    models.transport.setPlayState (TransportModel::Playing);
    played.clear();
    // The playhead is still in C:maj, the chord played last. It sounds again because stopping also
    // has to forget which chord was current; otherwise this would count as no change.
    piano.playheadTimeChanged (1.5);
    EXPECT_EQ (played, notes ("C:maj", true, 2)) << "playing again sounds the chord under the playhead";

    played.clear();
    // A tuning change releases the sounding notes at once and starts nothing in their place; the
    // next chord is left to a later playhead report.
    models.dsp.getState().setProperty (IDs::tuning_semitones, 3, nullptr);
    EXPECT_EQ (played, notes ("C:maj", false, 2));
}

// The export renders the chord lane's chords where the song's samples reach them, at any speed and
// as fast as it likes: the first chord (A:min at 35 s) after a gap starts exactly at its sample.
TEST_F (PianoBarFollowTest, ExportChordsStartAtTheSongSampleOfTheirChord)
{
    piano.setAudioDeviceManager (nullptr); // the synths, without a device
    piano.setPan (-1.0f);                  // the left channel at full gain, as the reference below
    // Gives the first sample at or after `from` whose left channel exceeds 0.001 in size, or -1
    // when there is none.
    auto firstSound = [] (const juce::AudioBuffer<float>& audio, int from)
    {
        for (int i = from; i < audio.getNumSamples(); ++i)
            if (std::abs (audio.getSample (0, i)) > 1e-3f)
                return i;
        return -1;
    };
    // The piano samples begin with a few milliseconds of their own before the sound.
    int lead = -1;
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        LvSynth reference (nullptr, &formats);
        reference.loadSampleSet ("piano", getSynthSampleSet ("piano"));
        reference.prepareToPlay (4410, 44100.0);
        std::vector<int> chord;
        chordSymbolToMidiNotes ("A:min", chord);
        juce::MidiBuffer midi;
        // The same notes and velocities that playChord() uses, all at sample 0, so the first
        // audible sample found in this render is the delay that belongs to the sample set. The
        // buffer holds 100 ms and has to be longer than that delay.
        for (size_t i = 0; i < chord.size(); ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, chord[i], i == 0 ? 0.64f : 0.8f), 0);
        juce::AudioBuffer<float> audio (2, 4410);
        reference.renderWithMidi (audio, midi, 4410);
        lead = firstSound (audio, 0);
        ASSERT_GE (lead, 0);
    }
    struct Case { double speed; double fromSeconds; };
    for (const auto& c : { Case { 1.0, 33.0 }, Case { 2.0, 31.0 }, Case { 0.5, 34.0 } })
    {
        piano.prepareSynth (441, 44100);
        const auto first = (juce::int64) (c.fromSeconds * 44100.0);
        // 400 blocks of 441 samples, 10 ms each, make 4 s of output at any speed.
        juce::AudioBuffer<float> out (2, 441 * (int) (4.0 * 100));
        out.clear();
        // Kept as a double because a block can cover a fraction of a sample: at speed 0.5 it moves
        // the song by 220.5, and rounding at every step would add up to a drift.
        double pos = (double) first;
        for (int at = 0; at + 441 <= out.getNumSamples(); at += 441)
        {
            juce::AudioBuffer<float> block (2, 441);
            block.clear();
            const auto r = (juce::int64) std::llround (pos);
            // The second argument is the last song sample, inclusive. At speed 0.5 the length is
            // ceil (220.5) = 221, so the range is r to r + 220. Rounding up lets neighbouring
            // ranges overlap by a sample but leaves no hole in which a chord's start could be
            // missed.
            piano.renderChordsForBlock (r, r + (juce::int64) std::ceil (441 * c.speed) - 1, 0, 441, block, c.speed);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, at, block, ch, 0, 441);
            pos += 441 * c.speed;
        }
        // The range starts in the gap between G:7 (to 30 s) and A:min (from 35 s).
        const int expected = (int) std::llround ((35.0 - c.fromSeconds) * 44100.0 / c.speed);
        // The search begins 2000 samples early, so a chord that starts too soon is found as well.
        // The delay of the samples themselves is added, and one sample is allowed for rounding.
        EXPECT_NEAR (firstSound (out, expected - 2000), expected + lead, 1) << "speed " << c.speed;
        EXPECT_EQ (out.getMagnitude (0, expected - 2000, 1900), 0.0f) << "before it, the gap";
        // Ends A:min, so that the next speed does not begin with a chord still held.
        piano.allNotesOff();
    }
}

// The export plays the chord lane as it was when the export began: its thread never reads the
// lane's tree, which the message thread may change meanwhile (here: A:min moved and G:7 renamed).
TEST_F (PianoBarFollowTest, ExportPlaysTheChordsAsTheyWereWhenItBegan)
{
    piano.setAudioDeviceManager (nullptr);
    piano.setPan (-1.0f);
    // Renders the given stretch at normal speed in 10 ms blocks that follow each other without
    // overlap, and keeps the left channel alone, which is why the pan is set fully left.
    auto render = [this] (double fromSeconds, double seconds)
    {
        juce::AudioBuffer<float> out (2, (int) (seconds * 100) * 441);
        out.clear();
        const auto first = (juce::int64) (fromSeconds * 44100.0);
        for (int at = 0; at + 441 <= out.getNumSamples(); at += 441)
        {
            juce::AudioBuffer<float> block (2, 441);
            block.clear();
            piano.renderChordsForBlock (first + at, first + at + 440, 0, 441, block, 1.0);
            out.copyFrom (0, at, block, 0, 0, 441);
        }
        return out;
    };
    // Changes a chord in the lane by its position, where 2 is G:7 and 3 is A:min.
    auto edit = [this] (int index, const juce::Identifier& property, const juce::var& value)
    { models.chords.getChords().getChild (index).setProperty (property, value, nullptr); };

    // The reference: the lane untouched, from 29 s (G:7, its gap, A:min at 35 s).
    piano.prepareSynth (441, 44100);
    const auto expected = render (29.0, 8.0);
    piano.allNotesOff();
    // The render starts at 29 s, so 6 s into it is 35 s. Without this check two silent renders
    // would compare as equal and the test would prove nothing.
    ASSERT_GT (expected.getMagnitude (0, 6 * 44100, 44100), 0.0f) << "A:min sounds from 35 s";

    // The edits come after this call and before the first block, so the chords must be captured
    // here. If they were read while rendering, A:min would start 4 s early, at 31 s, and the first
    // second would play E:maj instead of G:7.
    piano.prepareSynth (441, 44100);
    edit (3, IDs::startTime, 31.0f);
    edit (3, IDs::endTime, 41.0f);
    edit (2, IDs::markerText, "E:maj");
    const auto got = render (29.0, 8.0);
    piano.allNotesOff();
    // The samples must match exactly, which requires both renders to start from the same synth
    // state; hence the same prepareSynth() before each and allNotesOff() after.
    for (int i = 0; i < expected.getNumSamples(); ++i)
        ASSERT_EQ (got.getSample (0, i), expected.getSample (0, i)) << "sample " << i;
}

// An export's chords are its own: after an export that ended in A:min, playing from A:min sounds it.
TEST_F (PianoBarFollowTest, AfterAnExportPlayingSoundsTheChordUnderThePlayhead)
{
    piano.setAudioDeviceManager (nullptr);
    piano.prepareSynth (441, 44100);
    juce::AudioBuffer<float> block (2, 441);
    // 36 s lies inside A:min, so the export takes up a chord that began before its first block.
    const auto first = (juce::int64) (36.0 * 44100.0);
    piano.renderChordsForBlock (first, first + 440, 0, 441, block, 1.0);
    piano.allNotesOff(); // as the export's end does

    models.transport.setPlayState (TransportModel::Playing);
    played.clear();
    // If the exported chord still counted as the current one, A:min would look unchanged here and
    // nothing would be played.
    piano.playheadTimeChanged (36.5);
    EXPECT_EQ (played, notes ("A:min", true));
}

// A pitch group's MIDI sound picks what the keys play: the drums synth (every hit plays out, a
// release is ignored) for a drum group, the piano for any other.
TEST_F (PianoBarFollowTest, APitchGroupsSoundChoosesTheKeyboardsInstrument)
{
    piano.setAudioDeviceManager (nullptr);
    for (const char* name : { "drums", "Vocals" })
    {
        juce::ValueTree group ("Group");
        group.setProperty (IDs::GroupName, name, nullptr);
        models.pitch.getState().appendChild (group, nullptr);
    }
    struct Case { const char* group; juce::String set; bool drums; };
    // The drum group comes up a second time after a piano group, so switching back is tested as
    // well as the first choice.
    for (const auto& c : { Case { "drums", "drums", true }, Case { "Vocals", "piano", false }, Case { "drums", "drums", true },
                           Case { "", "piano", false } })
    {
        piano.pitchGroupSoundChanged (c.group, true);
        ASSERT_NE (piano.getKeyboardSynth(), nullptr);
        EXPECT_EQ (piano.getKeyboardSynth()->getSampleSetName(), c.set) << c.group;
        EXPECT_EQ (piano.getKeyboardSynth()->isDrumMode(), c.drums) << c.group;
        // The keys reach a synth through its collector, so each switch must leave the collector of
        // the newly chosen one active.
        EXPECT_TRUE (piano.getKeyboardSynth()->collector.isActive()) << "the chosen synth hears the keys";
    }
}
