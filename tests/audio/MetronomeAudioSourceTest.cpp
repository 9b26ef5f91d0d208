/*
 * Checks the metronome's click source by rendering short blocks and comparing the audio, the
 * recorded click positions and the delivered beat callbacks with values worked out by hand.
 * Free-running tests go through one helper that sets the source up and keeps an output sample
 * count; song-following tests call renderBlock themselves with the song position of each span. In
 * both, the recorder's spanBase has to be set before a span is rendered, since recorded output
 * samples count from it. A fixture with linked data models covers the controller, which turns
 * model and run state changes into source settings and, for songs without an exact grid, into time
 * signature commands.
 */
#include "app/CoreServices.h"
#include "audio/DspProcessor.h"
#include "audio/MetronomeAudioSource.h"
#include "model/AudioDataModel.h"
#include "model/DspDataModel.h"
#include "model/practice/SongModelsTimeline.h"
#include "model/practice/TransportModel.h"
#include "music/BeatSamplePositions.h"
#include "music/BeatTimings.h"
#include "playback/MetronomeController.h"
#include "services/DspCommunicator.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/TestCoreServices.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Samples per rendered block, about 11.6 ms at 44.1 kHz. Expected click counts in the tests follow
// from it: 40 blocks are 20,480 samples.
constexpr int kBlock = 512;

/** A source prepared at 44.1 kHz with a click list, running free at the given settings. */
struct FreeRun
{
    // Running is switched on last, so the first rendered block already has the tempo, meter and
    // recorder in place and click 0 falls on output sample 0. The source is given the address of
    // this object's own recorder, so a FreeRun has to stay where it was built.
    FreeRun (float bpm, int beatsPerBar, int subdivisions)
    {
        clicks.prepareToPlay (kBlock, 44100.0);
        clicks.setClickRecorder (&recorder);
        clicks.setTempo (bpm);
        clicks.setTimeSignature (beatsPerBar, 4);
        clicks.setSubdivisions (subdivisions);
        clicks.setFollowTransport (false);
        clicks.setRunning (true);
    }

    // Renders whole blocks one after the other. The running total goes into spanBase first, which
    // makes recorded clicks count from the first block of the run and not from the current one.
    // After the call, out holds the last block only.
    void render (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            recorder.spanBase = rendered;
            out.clear();
            // The position stays 0.0 for every block: a free-running source keeps its own time and
            // does not take it from the song position.
            clicks.renderBlock (out, 0, kBlock, 0.0, 1.0);
            rendered += kBlock;
        }
    }

    MetronomeAudioSource clicks;
    MetronomeAudioSource::ClickRecorder recorder { 100000 };
    juce::AudioBuffer<float> out { 2, kBlock };
    juce::int64 rendered = 0;
};

// Decodes a built-in sound to its raw samples at the file's own rate, so the 48 kHz sound is not
// converted here. Notes count from 1 and the list from 0, hence the minus one. The reader is used
// unchecked, so the note must name a sound that decodes.
std::vector<float> wavSamples (int note)
{
    const auto d = MetronomeAudioSource::getBuiltInSounds()[(size_t) note - 1];
    juce::WavAudioFormat wav;
    // The stream reads the built-in bytes in place (false: no copy), and the reader factory
    // deletes it if the data is no WAV (true).
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (d.data, (size_t) d.dataSize, false), true));
    juce::AudioBuffer<float> b (1, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, false);
    return { b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples() };
}
}

TEST (MetronomeAudioSourceTest, BuiltInSoundsHaveTheirNamesLengthsRatesAndAnAttackAtTheStart)
{
    struct Sound { const char* name; int frames; double rate; };
    const Sound table[] = { { "clave lo", 5090, 44100 }, { "clave hi", 5090, 44100 }, { "snap", 4882, 44100 },
                            { "tambourine", 4119, 44100 }, { "stick lo", 10962, 44100 }, { "stick hi", 11961, 48000 },
                            { "block", 7480, 44100 }, { "thud", 7480, 44100 }, { "blip lo", 7480, 44100 },
                            { "blip hi", 7480, 44100 }, { "pop lo", 7480, 44100 }, { "pop hi", 7480, 44100 },
                            { "click", 459, 44100 }, { "soft click", 167, 44100 } };
    const auto defs = MetronomeAudioSource::getBuiltInSounds();
    // Stops the test on a different count, since the loop below indexes the 14-row table by the
    // position in this list.
    ASSERT_EQ (defs.size(), 14u);
    for (size_t i = 0; i < defs.size(); ++i)
    {
        SCOPED_TRACE (table[i].name);
        EXPECT_EQ (defs[i].name, table[i].name);
        EXPECT_EQ (defs[i].note, (int) i + 1);
        ASSERT_NE (defs[i].data, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (defs[i].data, (size_t) defs[i].dataSize, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 1u);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->lengthInSamples, table[i].frames);
        EXPECT_EQ (reader->sampleRate, table[i].rate);

        // A sharp attack: the first millisecond reaches a quarter of the peak.
        const auto s = wavSamples ((int) i + 1);
        float peak = 0, early = 0;
        for (size_t k = 0; k < s.size(); ++k)
        {
            peak = std::max (peak, std::abs (s[k]));
            // The limit is cut to whole samples: 44 at 44.1 kHz and 48 at 48 kHz.
            if (k < (size_t) (table[i].rate / 1000))
                early = std::max (early, std::abs (s[k]));
        }
        EXPECT_GT (early, 0.25f * peak);
    }
}

TEST (MetronomeAudioSourceTest, EachSoundPlaysAtItsOwnPitch)
{
    // The sampler must not transpose sound n by n semitones: a 44.1 kHz click comes out sample
    // for sample, the 48 kHz one only converted to the output rate.
    for (int note : { 9, 6 })
    {
        SCOPED_TRACE (note);
        // At 20 BPM the beats are 132,300 samples apart, so the one rendered block holds a single
        // click, at sample 0, and nothing else mixes into the comparison.
        FreeRun run (20.0f, 4, 1);
        // Slot 0 sounds on the first beat of a bar, which is where a free run begins.
        run.clicks.setSound (0, note);
        run.render (1);
        const auto s = wavSamples (note);
        const float gain = 2.0f; // volume 1 doubled, no pan set yet
        // Source samples advanced per output sample. Sound 6 is the 48 kHz one, so its step is
        // about 1.0884: output sample 10 reads position 10.884, which is 11.6 % of sample 10 plus
        // 88.4 % of sample 11.
        const double step = note == 6 ? 48000.0 / 44100.0 : 1.0;
        for (int i = 0; i < kBlock; ++i)
        {
            const double pos = i * step;
            const auto k = (size_t) pos;
            // Linear interpolation between neighbours; with step 1 the fraction is 0 and the
            // sample comes through unchanged. The highest index read is 557, well inside both
            // sounds.
            const float want = (s[k] + (s[k + 1] - s[k]) * (float) (pos - (double) k)) * gain;
            ASSERT_NEAR (run.out.getSample (0, i), want, 1.0e-5f) << "sample " << i;
        }
    }
}

TEST (MetronomeAudioSourceTest, AClickSoundingWhenTheStreamIsPreparedAgainDoesNotRingIntoIt)
{
    // Live clicks ran free while stopped, then an export re-prepared the chain: the export's
    // first samples hold no tail of the live click.
    FreeRun run (20.0f, 4, 1);
    run.clicks.setSound (0, 9);
    run.render (1);
    // Makes sure there is a tail to lose: sound 9 is 7,480 samples long, so 6,968 of them are
    // still to come after this block.
    ASSERT_GT (run.out.getMagnitude (0, 0, kBlock), 0.01f) << "the first click sounds";

    run.clicks.setTempo (0.0f); // no new clicks: only a ringing one could be heard
    run.clicks.prepareToPlay (kBlock, 44100.0);
    run.render (1);
    // Exact zero is meant here: even a faint rest of the old click fails.
    EXPECT_EQ (run.out.getMagnitude (0, 0, kBlock), 0.0f);
}

TEST (MetronomeAudioSourceTest, VolumeAndPanAreLimited)
{
    MetronomeAudioSource clicks;
    struct Case { float pan, left, right; };
    // The pan law keeps the power constant: the centre gives each side the square root of one
    // half, and the squares add up to 1. The last case shows that a pan beyond 1 is held at 1.
    for (const auto& c : { Case { 0.0f, 0.70710677f, 0.70710677f }, Case { -1.0f, 1.0f, 0.0f },
                           Case { 1.0f, 0.0f, 1.0f }, Case { 5.0f, 0.0f, 1.0f } })
    {
        clicks.setPan (c.pan);
        EXPECT_NEAR (clicks.getLeftGain(), c.left, 1.0e-5f) << c.pan;
        EXPECT_NEAR (clicks.getRightGain(), c.right, 1.0e-5f) << c.pan;
    }
    // Volume is held to the range 0 to 2 and, unlike pan, is read back as the limited value
    // itself.
    clicks.setVolume (3.0f);
    EXPECT_EQ (clicks.getVolume(), 2.0f);
    clicks.setVolume (-1.0f);
    EXPECT_EQ (clicks.getVolume(), 0.0f);
}

TEST (MetronomeAudioSourceTest, DegenerateSettingsNeitherStallNorDivideByZero)
{
    // Tempo 0 (a playhead outside the beat grid), 0 beats per bar, 0 or too many subdivisions.
    struct Case { const char* name; float bpm; int beatsPerBar, subdivisions; size_t clicksIn2s; };
    // Expected counts are for 172 blocks, 88,064 samples. At 120 BPM the beats fall on 0, 22,050,
    // 44,100 and 66,150, which makes 4. Twelve subdivisions are held at 8, so 4 beats give 32
    // clicks. At 1000 BPM with 8 subdivisions a click comes every 330.75 samples, which makes 267
    // and puts more than one click into some blocks.
    const Case cases[] = {
        { "tempo 0", 0.0f, 4, 1, 0 },
        { "tempo NaN", std::nanf (""), 4, 1, 0 },
        { "negative tempo", -60.0f, 4, 1, 0 },
        { "0 beats per bar", 120.0f, 0, 1, 4 },
        { "0 subdivisions", 120.0f, 4, 0, 4 },
        { "12 subdivisions", 120.0f, 4, 12, 32 },
        { "very fast", 1000.0f, 1, 8, 267 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FreeRun run (c.bpm, c.beatsPerBar, c.subdivisions);
        run.render ((int) (2.0 * 44100 / kBlock));
        // One click of slack allows for a click that falls near the end of the run.
        EXPECT_NEAR ((double) run.recorder.clicks.size(), (double) c.clicksIn2s, 1.0);
    }
}

TEST (MetronomeAudioSourceTest, ClickEventsReachTheCallbackInOrderAndNotAfterItWasCleared)
{
    FreeRun run (600.0f, 4, 2); // a click every 2,205 samples
    std::vector<int> got;
    run.clicks.setBeatCallback ([&got] (int i) { got.push_back (i); });
    run.render (40); // 20,480 samples: 10 clicks
    // Callbacks arrive only while the message loop is pumped, so the test has to pump and cannot
    // just look after rendering. The index passed on counts all clicks, subdivisions included.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return got.size() >= 10; }, 5000));
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ (got[i], (int) i);

    // Renders clicks 10 to 18 without pumping, so they are still waiting when the callback is
    // cleared on the next line.
    run.render (40);
    run.clicks.clearBeatCallback(); // the queued clicks must never arrive
    const auto before = got.size();
    testing_support::pumpFor (100);
    EXPECT_EQ (got.size(), before);

    // A callback installed later hears only clicks rendered after it.
    std::vector<int> later;
    // Clicks 19 to 23 are rendered while no callback is installed; delivering them to the one set
    // next would be wrong.
    run.render (20);
    run.clicks.setBeatCallback ([&later] (int i) { later.push_back (i); });
    testing_support::pumpFor (50);
    EXPECT_TRUE (later.empty());
    // The callback refers to a local vector that is destroyed before run, so it has to be taken
    // out first.
    run.clicks.clearBeatCallback();
}

TEST (MetronomeAudioSourceTest, ChangingSubdivisionsDuringAnExactGridResynchronisesAtTheNextSpan)
{
    std::vector<double> times;
    for (int i = 0; i <= 32; ++i)
        times.push_back (0.5 * i);
    std::vector<uint32_t> starts;
    // Nine starts for eight bars: the last one, beat 32, only closes the final bar.
    for (uint32_t b = 0; b <= 8; ++b)
        starts.push_back (4 * b);
    auto grid = ExactBeatGrid::create (ExactBeatTimes::create (times, 0, times.size()), starts, std::vector<BarMeter> (8, { 4, 4, 0 }));
    std::shared_ptr<const BeatTimings> timings = BeatTimings::fromExactGrid (grid);
    auto positions = BeatSamplePositions::create (std::make_shared<const std::vector<double>> (times), 44100.0);

    MetronomeAudioSource clicks;
    MetronomeAudioSource::ClickRecorder recorder (1000);
    clicks.prepareToPlay (kBlock, 44100.0);
    clicks.setClickRecorder (&recorder);
    clicks.setSubdivisions (1);
    clicks.setBeats (timings, positions);
    clicks.setFollowTransport (true);
    clicks.setRunning (true);

    juce::AudioBuffer<float> out (2, kBlock);
    auto render = [&] (juce::int64 from, juce::int64 to)
    {
        for (juce::int64 at = from; at < to; at += kBlock)
        {
            recorder.spanBase = at;
            // With step 1 and the position equal to the output sample, song samples and output
            // samples are the same numbers, so the expected values below can be read as either.
            clicks.renderBlock (out, 0, kBlock, (double) at, 1.0);
        }
    };
    render (0, 51200);
    clicks.setSubdivisions (2);
    render (51200, 102400);

    std::vector<juce::int64> before, after;
    for (const auto& c : recorder.clicks)
        (c.outputSample < 51200 ? before : after).push_back (c.outputSample);
    EXPECT_EQ (before, (std::vector<juce::int64> { 0, 22050, 44100 }));
    // Half beats are 11,025 samples apart. The change comes at 51,200, between beat 2 (44,100) and
    // beat 3 (66,150), so the first new click is the half beat at 55,125; the beat already played
    // is not repeated.
    EXPECT_EQ (after, (std::vector<juce::int64> { 55125, 66150, 77175, 88200, 99225 }));
}

//==============================================================================
namespace
{
// Links the beats and time signature models to each other before a test starts. The tests create
// the controller as a local, so it is destroyed before the models and the source it works on.
class MetronomeControllerTest : public ::testing::Test
{
protected:
    MetronomeControllerTest()
    {
        beats.setTimeSignatureDataModel (&timeSigs);
        timeSigs.setBeatsDataModel (&beats);
    }

    testing_support::RegisteredModels models;
    DspDataModel& dsp = models.dsp;
    TimeSignatureDataModel& timeSigs = models.timeSignatures;
    BeatsDataModel& beats = models.beats;
    MetronomeDataModel& metronome = models.metronome;
    MetronomeAudioSource clicks;
};

struct BpmRecorder : MetronomeDataModel::Listener
{
    std::vector<float> bpms;
    // Stores the product, the tempo actually heard, so the test needs no separate check of the
    // speed.
    void bpmChanged (float bpm, float speed) override { bpms.push_back (bpm * speed); }
};
}

TEST_F (MetronomeControllerTest, FreeRunningTempoIsTheModelsTimesTheSongSpeed)
{
    // Set before the controller exists, so the test also shows that the controller takes over a
    // tempo already in the model.
    metronome.getState().setProperty (IDs::MetronomeBPM, 100.0f, nullptr);
    MetronomeController controller (&clicks);
    BpmRecorder heard;
    metronome.addListener (&heard);

    // The first argument switches the clicks on, the second chooses free running over following
    // the song.
    controller.runStateChanged (true, true);
    EXPECT_TRUE (clicks.isRunning());
    EXPECT_TRUE (clicks.isFreeRunning());
    EXPECT_FLOAT_EQ (clicks.getTempo(), 100.0f);

    dsp.setSpeed (0.5f);
    EXPECT_FLOAT_EQ (clicks.getTempo(), 50.0f);
    ASSERT_FALSE (heard.bpms.empty());
    EXPECT_FLOAT_EQ (heard.bpms.back(), 50.0f);

    // Play: the same clicks follow the song's beats without being switched on again.
    controller.runStateChanged (true, false);
    EXPECT_FALSE (clicks.isFreeRunning());
    EXPECT_TRUE (clicks.isRunning());
    controller.runStateChanged (false, false);
    EXPECT_FALSE (clicks.isRunning());
    metronome.removeListener (&heard);
}

TEST_F (MetronomeControllerTest, SoundSlotsMapOneDownAndSettingsReachTheSource)
{
    MetronomeController controller (&clicks);
    EXPECT_EQ (clicks.getSound (0), 1);
    EXPECT_EQ (clicks.getSound (1), 2);
    EXPECT_EQ (clicks.getSound (2), 5);

    // Model slots count from 1 and source slots from 0, so model slot 2 changes source slot 1 and
    // must leave its neighbours alone.
    metronome.setSound (2, 7);
    EXPECT_EQ (clicks.getSound (0), 1);
    EXPECT_EQ (clicks.getSound (1), 7);
    EXPECT_EQ (clicks.getSound (2), 5);

    metronome.setSubdivisions (3);
    EXPECT_EQ (clicks.getSubdivisions(), 3);
    metronome.setVolume (0.25f);
    EXPECT_FLOAT_EQ (clicks.getVolume(), 0.25f);
    metronome.setPan (-1.0);
    // The volume is 0.25 at this point and the left gain still 1: pan gains do not include the
    // volume.
    EXPECT_FLOAT_EQ (clicks.getLeftGain(), 1.0f);
}

TEST (MetronomeAudioSourceTest, ClickEventsCrossFromARenderingThreadInOrder)
{
    // The audio thread renders free-running clicks (one every 441 samples) while the message
    // thread delivers them: every delivered index is newer than the one before, and once the
    // renderer waits for the deliveries none is lost.
    FreeRun run (1200.0f, 4, 5);
    std::vector<int> got; // message thread only
    std::atomic<int> delivered { 0 }, recorded { 0 };
    // Runs on the message thread while it pumps. The vector stays private to that thread; the
    // renderer sees only the atomic count.
    run.clicks.setBeatCallback ([&] (int i)
    {
        got.push_back (i);
        delivered.store ((int) got.size());
    });

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        for (int b = 0; b < 2000 && ! stop.load(); ++b)
        {
            run.render (1);
            // The recorder belongs to the rendering thread until the join, so its click count is
            // passed on through an atomic and the message thread never reads the list itself.
            recorded.store ((int) run.recorder.clicks.size());
            // At most a few blocks ahead of the deliveries, so the queue never fills.
            while (! stop.load() && recorded.load() > delivered.load() + 60)
                std::this_thread::yield();
        }
        // Doubles as the end mark: the wait below needs it together with equal counts, as the
        // counts may also match for a moment in mid-run.
        stop.store (true);
    });
    const bool finished = testing_support::pumpUntil ([&] { return stop.load() && delivered.load() == recorded.load(); }, 20000);
    // Frees the renderer if the wait timed out; it could otherwise spin for deliveries that no
    // longer come, and the join would hang. The join comes before the assertion because leaving
    // the test with a joinable thread ends the process.
    stop.store (true);
    audio.join();
    ASSERT_TRUE (finished);
    // 2,000 blocks are 1,024,000 samples, which at one click per 441 samples gives 2,322 clicks.
    EXPECT_GT (got.size(), 2000u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ (got[i], (int) i);
    run.clicks.clearBeatCallback();
}

TEST_F (MetronomeControllerTest, TimeSignaturesTravelOnlyForSongsWithoutAnExactGrid)
{
    testing_support::TestCoreServices core;
    DspProcessor processor;
    AudioDataModel audio { juce::ValueTree (IDs::AudioData) };
    SongModelsTimeline timeline;
    TransportModel transport { juce::ValueTree (IDs::Transport), timeline };
    DspCommunicator communicator (&processor, audio, dsp, transport);
    core.dspCommunicator = &communicator;
    MetronomeController controller (&clicks);
    // Empties the command queue and counts the time signature commands in it. Calls that ignore
    // the result are there to drop what loading the beats has queued, so the next count covers one
    // change only.
    auto sentMeters = [&]
    {
        int n = 0;
        DspCommand::Ptr c;
        while (processor.getCommandQueue().pop (c))
            n += c->getParameterType() == DspParameterType::TimeSignatures ? 1 : 0;
        return n;
    };

    std::vector<BarBeatEntry> bars { { 0.0f, 0, 1, 0 }, { 2.0f, 1, 1, 88200 }, { 4.0f, 2, 1, 176400 } };
    beats.setBeatTimings (std::make_shared<const BeatTimings> (bars), false, nullptr, false);
    sentMeters();
    timeSigs.addTimeSignature ({ 2.0, 3, 4, 1, false }, nullptr, true);
    EXPECT_EQ (sentMeters(), 1);

    std::vector<double> times;
    for (int i = 0; i <= 8; ++i)
        times.push_back (0.5 * i);
    beats.setExactGrid (ExactBeatGrid::create (ExactBeatTimes::create (times, 0, times.size()), { 0, 4, 8 },
                                               std::vector<BarMeter> (2, { 4, 4, 0 })), nullptr);
    sentMeters();
    timeSigs.addTimeSignature ({ 2.0, 2, 4, 1, false }, nullptr, true);
    EXPECT_EQ (sentMeters(), 0);
    // The communicator is destroyed before core, so the pointer to it must not stay behind.
    core.dspCommunicator = nullptr;
}

TEST (MetronomeAudioSourceTest, ABarListWithoutTimeSignaturesClicksFourBeatsABar)
{
    std::vector<BarBeatEntry> bars { { 1.0f, 0, 1, 44100 }, { 3.0f, 1, 1, 132300 }, { 5.0f, 2, 1, 220500 } };
    std::shared_ptr<const BeatTimings> timings = std::make_shared<const BeatTimings> (bars);
    std::shared_ptr<const BeatSamplePositions> none;
    MetronomeAudioSource clicks;
    MetronomeAudioSource::ClickRecorder recorder (100);
    clicks.prepareToPlay (kBlock, 44100.0);
    clicks.setClickRecorder (&recorder);
    clicks.setSubdivisions (1);
    clicks.setBeats (timings, none);
    clicks.setFollowTransport (true);
    clicks.setRunning (true);
    juce::AudioBuffer<float> out (2, kBlock);
    // Goes on to 6 s, one second past the last bar line, to show that the final entry gets its
    // accent but no beats after it.
    for (juce::int64 at = 0; at < 264600; at += kBlock)
    {
        recorder.spanBase = at;
        clicks.renderBlock (out, 0, kBlock, (double) at, 1.0);
    }
    std::vector<juce::int64> got;
    std::vector<int> levels;
    for (const auto& c : recorder.clicks)
    {
        got.push_back (c.outputSample);
        levels.push_back (c.level);
    }
    // Bars are 2 s long, so four beats each are 22,050 samples apart, beginning at the first entry
    // and not at the start of the song.
    EXPECT_EQ (got, (std::vector<juce::int64> { 44100, 66150, 88200, 110250, 132300, 154350, 176400, 198450, 220500 }));
    EXPECT_EQ (levels, (std::vector<int> { 2, 1, 1, 1, 2, 1, 1, 1, 2 }));
}

TEST (MetronomeAudioSourceTest, SoundsWithoutBuiltInDataComeFromTheDataFolder)
{
    // metro_audio/NAME.wav in the data folder; a file that is no WAV, or none, leaves the sound silent.
    const auto folder = juce::File::createTempFile ("data");
    const auto sounds = folder.getChildFile ("metro_audio");
    ASSERT_TRUE (sounds.createDirectory());
    const auto builtIn = MetronomeAudioSource::getBuiltInSounds();
    ASSERT_TRUE (sounds.getChildFile ("clave lo.wav").replaceWithData (builtIn[0].data, (size_t) builtIn[0].dataSize));
    ASSERT_TRUE (sounds.getChildFile ("snap.wav").replaceWithText ("RIFF but no wave"));

    // Null data with size 0 sends the source to the folder. The files are written beforehand
    // because the sounds are checked straight after construction.
    std::vector<ClickSoundDef> defs { { "clave lo", 1, nullptr, 0 }, { "clave hi", 2, nullptr, 0 }, { "snap", 3, nullptr, 0 } };
    MetronomeAudioSource clicks (defs, folder);
    EXPECT_TRUE (clicks.hasSound (1));
    EXPECT_FALSE (clicks.hasSound (2));
    EXPECT_FALSE (clicks.hasSound (3));
    folder.deleteRecursively();
}

// Bars at 1, 3 and 5 s (4 beats each), rendered in spans that the test positions: a seek into a
// bar clicks only its remaining beats; a span ending exactly on a bar line leaves that click to the
// next span, at its offset 0; a span continuing the last one within 1e-6 samples is no seek.
TEST (MetronomeAudioSourceTest, SeeksAndSpanEdgesOnABarList)
{
    std::vector<BarBeatEntry> bars { { 1.0f, 0, 1, 44100 }, { 3.0f, 1, 1, 132300 }, { 5.0f, 2, 1, 220500 } };
    const auto song = std::make_shared<const BeatTimings> (bars);

    struct Span
    {
        double position;
        int length;
    };
    struct Case
    {
        const char* name;
        std::vector<Span> spans; // rendered one after the other into the output
        std::vector<juce::int64> clicks; // output samples
        std::vector<int> levels;
    };
    // In the first case the seek lands on 162,300, after the beats at 132,300 and 154,350; those
    // at 176,400, 198,450 and 220,500 remain, at outputs 14,100, 36,150 and 58,200. In the last
    // case the second span starts 0.5e-6 samples after the bar line at 132,300; taken as a seek,
    // it would skip that click, which neither span would then play.
    const Case cases[] = {
        { "a seek into the middle of bar 1 clicks its last two beats",
          { { 132300.0 + 30000.0, 30000 }, { 192300.0, 30000 } },
          { 176400 - 162300, 198450 - 162300, 220500 - 162300 },
          { 1, 1, 2 } },
        { "a span ending on a bar line leaves it to the next span's offset 0",
          { { 131300.0, 1000 }, { 132300.0, 1000 } },
          { 1000 },
          { 2 } },
        { "a span continuing within 1e-6 samples is no seek",
          { { 120000.0, 12300 }, { 132300.0 + 0.5e-6, 1000 } },
          { 12300 },
          { 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MetronomeAudioSource clicks;
        MetronomeAudioSource::ClickRecorder recorder (100);
        // Prepared for more than the longest span, 30,000 samples, so that each span is one
        // renderBlock call.
        clicks.prepareToPlay (32768, 44100.0);
        clicks.setClickRecorder (&recorder);
        clicks.setSubdivisions (1);
        std::shared_ptr<const BeatTimings> timings = song; // the source swaps in what it is given
        std::shared_ptr<const BeatSamplePositions> none;
        clicks.setBeats (timings, none);
        clicks.setFollowTransport (true);
        clicks.setRunning (true);
        juce::AudioBuffer<float> out (2, 32768);
        juce::int64 rendered = 0;
        for (const auto& span : c.spans)
        {
            recorder.spanBase = rendered;
            clicks.renderBlock (out, 0, span.length, span.position, 1.0);
            rendered += span.length;
        }
        std::vector<juce::int64> got;
        std::vector<int> levels;
        for (const auto& click : recorder.clicks)
        {
            got.push_back (click.outputSample);
            levels.push_back (click.level);
        }
        EXPECT_EQ (got, c.clicks);
        EXPECT_EQ (levels, c.levels);
    }
}

// Free running with 2 subdivisions: the clicks between the beats take the subdivision sound; with
// sound number 0 there they are silent, and the output is the one without subdivisions.
TEST (MetronomeAudioSourceTest, SubdivisionClicksTakeTheirSoundAndSoundZeroIsSilent)
{
    auto render = [] (int subdivisions, int subdivisionSound)
    {
        FreeRun run (120.0f, 4, subdivisions);
        run.clicks.setSound (2, subdivisionSound);
        juce::AudioBuffer<float> all (2, 44100);
        all.clear();
        run.recorder.spanBase = 0; // the output sample counts from the buffer's start
        // Only whole blocks are rendered: 86 of them, 44,032 samples. The last 68 samples stay at
        // the zeros set above, equal in all the runs compared.
        for (int at = 0; at + kBlock <= 44100; at += kBlock)
            run.clicks.renderBlock (all, at, kBlock, 0.0, 1.0);
        std::vector<int> levels;
        for (const auto& c : run.recorder.clicks)
            levels.push_back (c.level);
        return std::pair { all, levels };
    };

    const auto [withSound, levels] = render (2, 5);
    EXPECT_EQ (levels, (std::vector<int> { 2, 0, 1, 0 }));
    const auto [silent, silentLevels] = render (2, 0);
    const auto [plain, plainLevels] = render (1, 5);
    EXPECT_EQ (plainLevels, (std::vector<int> { 2, 1 }));
    float withSoundPeak = 0.0f;
    // The first subdivision click falls on 11,025. Subtracting the run without subdivisions
    // removes whatever the beat click adds there, so the peak measures the subdivision sound
    // alone.
    for (int i = 11025; i < 11025 + 2000; ++i)
        withSoundPeak = std::max (withSoundPeak, std::abs (withSound.getSample (0, i) - plain.getSample (0, i)));
    EXPECT_GT (withSoundPeak, 0.01f) << "the subdivision click sounds";
    // Sample-exact equality also shows that a silent click does not cut off or alter a beat sound
    // that is still ringing.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < silent.getNumSamples(); ++i)
            ASSERT_EQ (silent.getSample (ch, i), plain.getSample (ch, i)) << "sample " << i;
}
