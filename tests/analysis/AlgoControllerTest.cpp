/*
 * Runs whole song analyses through AlgoController against real data models and checks which
 * results arrive, in what order, and what stays untouched when a step fails, is stopped or never
 * starts. Each run begins from a synthetic 24 s song; its launch hooks either start the real
 * estimators and jobs or give scripted answers. What the models publish and what the run's hooks
 * report land in one list of strings, so order is tested by comparing positions in that list.
 * Answers travel through the JUCE message loop, so a test has to pump it before a pending result
 * can show, and also before it may claim that no result came. The fixture owns the models, the
 * thread pool and the controller, and takes them down in a fixed order.
 */
#include "analysis/AlgoController.h"
#include "analysis/AnalysisServices.h"
#include "analysis/Analyzers.h"
#include "analysis/BarGridFitter.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "app/Identifiers.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "jobs/JobTestSupport.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/TimeSignatureDataModel.h"
#include "music/ChordLabels.h"
#include "music/KeyNames.h"
#include "support/ChordMarkerList.h"
#include "support/ChordSignals.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using analysis_test::pumpFor;
using analysis_test::pumpUntil;

namespace
{
constexpr double kSongSeconds = 24.0;
constexpr double kClickBpm = 120.0;
constexpr double kFirstClick = 0.5;
constexpr double kBeatTolerance = 0.07;

/** Stereo 44.1 kHz noise-burst clicks at kClickBpm from kFirstClick on, fixed seed. */
std::shared_ptr<juce::AudioBuffer<float>> clickTrack()
{
    // At 120 BPM the interval is 60 / 120 = 0.5 s, so clicks fall at 0.5, 1.0, 1.5 s and so on.
    // The end is held 0.5 s before the end of the song, the same bound the scripted beats use, so
    // that the two line up.
    const testing_support::ClickTrack track { .seconds = kSongSeconds, .firstSeconds = kFirstClick,
                                              .intervalSeconds = 60.0 / kClickBpm, .endSeconds = kSongSeconds - 0.5,
                                              .seed = 5 };
    return testing_support::makeClickTrackBuffer (2, track);
}

// Each pair is a start time in seconds and a chord label. The song length goes along so that the
// list can cover the whole song.
juce::ValueTree chordMarkers (const std::vector<std::pair<double, const char*>>& chords)
{
    return testing_support::chordMarkerList (chords, kSongSeconds);
}

/** A chord step that answers on the next dispatch with these chords, instead of recognising them. */
std::function<void (const AlgoController::StepInput&, AlgoController::ChordsDone)>
    chordsAnswering (std::vector<std::pair<double, const char*>> list)
{
    return [list = std::move (list)] (const AlgoController::StepInput&, AlgoController::ChordsDone done)
    {
        auto tree = chordMarkers (list);
        // Posting the answer means that done runs after the launcher has returned, as it would for
        // a real job, and not inside the controller's own launch call. The tree is built
        // beforehand and captured by value, so nothing here refers to the list any more when the
        // message is dispatched.
        juce::MessageManager::callAsync ([done, tree] { done (tree, AlgoController::StepStatus::Completed); });
    };
}

/** Records, in order, what reaches the models. */
struct StepRecorder : ChordsDataModel::Listener, BeatsDataModel::Listener
{
    void estimatedTuningChanged (float, float) override { steps.push_back ("tuning"); }
    void keyChanged (const juce::String&, int, const juce::String& key) override { steps.push_back ("key " + key.toStdString()); }
    void chordsChanged (juce::ValueTree&, juce::UndoManager*) override { steps.push_back ("chords"); }
    void beatTimingsChanged (std::shared_ptr<const BeatTimings>, bool isPreview, bool) override
    {
        // Previews are left out, so that "bars" stands for a final result and its position can be
        // compared with those of the other steps.
        if (! isPreview)
            steps.push_back ("bars");
    }
    std::vector<std::string> steps;

    // Whole strings are compared, so a key has to be asked for with its name, as in "key C".
    bool contains (const std::string& s) const { return std::find (steps.begin(), steps.end(), s) != steps.end(); }
    // Gives the position of the first match, or -1 when the step never came. Since -1 is below any
    // real position, a test that compares two positions should first assert that they are not
    // negative.
    int indexOf (const std::string& s) const
    {
        const auto it = std::find (steps.begin(), steps.end(), s);
        return it == steps.end() ? -1 : (int) (it - steps.begin());
    }
};

// Declared early because loadChordSong in the fixture calls it. The definition stands in the
// second unnamed namespace further down, which is the same namespace within one translation unit.
std::shared_ptr<juce::AudioBuffer<float>> chordSongTrack();

class AlgoControllerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initKeySpellingMap(); }

    AlgoControllerTest()
    {
        // The beats model is tied to the signatures model here, so that tests can read the meter
        // of a fitted grid back through signatures.
        beats.setTimeSignatureDataModel (&signatures);
        ChordsDataModel::Hooks chordHooks;
        // The chords model asks for the song length through this hook; it is the constant, so it
        // holds even in tests that load no audio.
        chordHooks.songLength = [] { return kSongSeconds; };
        chords.setHooks (chordHooks);

        addAnalysisServices (core);
        core.jobPool = &pool;
        // No network is installed in the test tree: beats come from the older estimator.
        core.setBeatModelFile (folder.get().getChildFile ("no-network.onnx"));
        // The tracker is a shared instance, so a network loaded earlier in the same process would
        // still be there. Unloading it makes the model file set above count.
        RnnBeatTracker::getInstance().unload();
        // The enabled flag is static and outlives a single test. Setting it here keeps a run that
        // another test left unfinished from deciding this test's result.
        Analyzers::setCommandsEnabled (true);

        chords.addListener (&recorder);
        beats.addListener (&recorder);
    }

    ~AlgoControllerTest() override
    {
        // The controller goes first: its hooks capture the fixture, and jobs that are stopped
        // below may still try to report to it.
        controller.reset();
        // The recorder is declared after the models and so is destroyed before them. Without these
        // two calls the models would keep pointers to a dead listener.
        chords.removeListener (&recorder);
        beats.removeListener (&recorder);
        pool.StopAllJobs ("");
        // The pool is a later member than core and is destroyed earlier, so the pointer held by
        // core is cleared while the pool still exists.
        core.jobPool = nullptr;
        core.setBeatModelFile ({});
    }

    void loadClickTrack()
    {
        ASSERT_TRUE (audio.loadExtractedVideoAudio (folder.get().getChildFile ("clicks.mp4").getFullPathName(),
                                                    clickTrack(), 44100.0)
                         .wasOk());
        // Loading finishes in the background, so the loop is pumped until the length is known. The
        // 0.01 s margin allows for a decoded length slightly under 24 s.
        ASSERT_TRUE (pumpUntil ([this] { return audio.getAudioLength() > kSongSeconds - 0.01; }, 20000));
        // A run started before the mono analysis signal exists would have nothing to estimate
        // from, so loading counts as done when that buffer is there.
        ASSERT_TRUE (pumpUntil ([this] { return audio.getAudioBufferMono11k (true) != nullptr; }, 20000));
        // The beats model is told the length and the sample rate by hand; the bar fitting needs
        // them to turn beats into a grid over the song.
        beats.setAudioLength (kSongSeconds);
        beats.setSampleRate (44100.0f);
    }

    /** The chord song (chordSongTrack) as the loaded song, with its length in the beats model. */
    void loadChordSong()
    {
        ASSERT_TRUE (audio.loadExtractedVideoAudio (folder.get().getChildFile ("chords.mp4").getFullPathName(),
                                                    chordSongTrack(), 44100.0)
                         .wasOk());
        ASSERT_TRUE (pumpUntil ([this] { return audio.getAudioLength() > kSongSeconds - 0.01; }, 20000));
        beats.setAudioLength (kSongSeconds);
        beats.setSampleRate (44100.0f);
    }

    /** Hooks that record the run's end and its lane tidying. */
    AlgoController::Hooks recordingHooks()
    {
        // The launchers stay unset here. Tuning and beats then run with the real estimators, while
        // chords and sections are not requested at all; tests that want those two steps add the
        // launchers to the returned hooks.
        AlgoController::Hooks h;
        h.songUndoManager = [this] { return &songUndo; };
        h.finished = [this] { recorder.steps.push_back ("finished"); };
        // Counted apart from the recorded steps, because it comes some time after "finished" and
        // would otherwise no longer leave "finished" as the last entry.
        h.clearSongHistory = [this] { ++historyClears; };
        h.tidyLanes = [this] { recorder.steps.push_back ("tidy"); };
        return h;
    }

    /** recordingHooks whose tuning and beat steps answer at once, on the next dispatch, with
        A = 442 Hz and the click track's beats, instead of running the estimators: for the tests of
        the steps' order and of aborting, which do not measure the estimators. */
    AlgoController::Hooks scriptedHooks()
    {
        auto h = recordingHooks();
        h.launchTuning = [] (std::shared_ptr<std::vector<double>>, double, AlgoController::TuningDone done)
        {
            // The second value is the deviation from 440 Hz in semitones: 12 * log2 (442 / 440) is
            // about 0.079.
            juce::MessageManager::callAsync ([done]
            { done (442.0, 12.0 * std::log2 (442.0 / 440.0), TuningEstimator::CallbackStatus::Completed); });
        };
        h.launchBeats = [] (std::shared_ptr<std::vector<double>>, AlgoController::BeatsDone done)
        {
            auto beatTimes = std::make_shared<std::vector<double>>();
            // Gives 46 beats, from 0.5 s to 23.0 s. Steps of 0.5 s are exact in binary, so the
            // times do not drift and can be compared with the computed chord times.
            for (double t = kFirstClick; t < kSongSeconds - 0.5; t += 60.0 / kClickBpm)
                beatTimes->push_back (t);
            // The null second argument means that no downbeat strengths come with the beats, so
            // the bars have to be placed from other evidence.
            juce::MessageManager::callAsync ([done, beatTimes]
            { done (beatTimes, nullptr, BarDetectorTask::CallbackStatus::Completed); });
        };
        return h;
    }

    /** Lets the pool's jobs end (their callbacks run as the loop is pumped). */
    void waitForJobs (int timeoutMs)
    {
        // An empty pool is not the end of the story: callbacks that the jobs posted may still be
        // queued, which is why callers pump the loop again before they check that nothing arrived.
        EXPECT_TRUE (pumpUntil ([this] { return pool.getNumJobs() == 0; }, timeoutMs));
    }

    // Needs a controller that was started. A timeout is a fatal failure but returns from this
    // helper alone, so the calling test goes on to its own checks.
    void runToEnd (int timeoutMs = 60000)
    {
        ASSERT_TRUE (pumpUntil ([this] { return ! controller->isRunning(); }, timeoutMs));
    }

    testing_support::ScopedAppPaths paths;
    testing_support::TestCoreServices core;
    testing_support::TempFolder folder;
    testing_support::RegisteredModels models;
    // The references are shorthand for members of models and are bound during construction, so
    // models has to be declared above them.
    AudioDataModel& audio = models.audio;
    TimeSignatureDataModel& signatures = models.timeSignatures;
    BeatsDataModel& beats = models.beats;
    ChordsDataModel& chords = models.chords;
    SectionsDataModel& sections = models.sections;
    DspDataModel& dsp = models.dsp;
    // Two threads, which is the number that a test has to occupy with blockers when it wants a job
    // to stay queued.
    ProgressMonitoredThreadPool pool { 2 };
    juce::UndoManager songUndo;
    StepRecorder recorder;
    int historyClears = 0;
    std::unique_ptr<AlgoController> controller;
};
} // namespace

// Takes the real tuning and beat estimators through a full run and checks the order: tuning, bars,
// key, lane tidying, end. The key needs chords to work from, so markers are stored beforehand.
TEST_F (AlgoControllerTest, NewSongRunsTuningBeatsBarsAndKeyAndLeavesChordsAndSectionsUnanalysed)
{
    loadClickTrack();
    // Chord markers from an earlier edit: the key comes from them; no chord recognition runs yet.
    chords.replaceChords (chordMarkers ({ { 0.0, "C" }, { 2.5, "F" }, { 4.5, "G" }, { 6.5, "C" }, { 8.5, "Am" },
                                          { 10.5, "F" }, { 12.5, "G" }, { 14.5, "C" } }),
                          nullptr);
    // Storing the markers has itself recorded "chords". Clearing the list makes the later check,
    // that the run leaves the chords alone, speak about the run.
    recorder.steps.clear();

    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, recordingHooks());
    EXPECT_EQ (controller->getRequestedSteps() & (AlgoController::chordsBit | AlgoController::sectionsBit), 0u)
        << "without their launchers the chord and section steps are not requested";
    controller->start();
    // The analysis commands are off from start() until the run ends, so that the user cannot start
    // a second analysis over a running one.
    EXPECT_FALSE (Analyzers::commandsEnabled);
    runToEnd();

    EXPECT_TRUE (Analyzers::commandsEnabled);
    // A bit is cleared when its step is done, so zero at the end means that nothing requested was
    // left over.
    EXPECT_EQ (controller->getRequestedSteps(), 0u);
    const int tuning = recorder.indexOf ("tuning");
    const int bars = recorder.indexOf ("bars");
    const int key = recorder.indexOf ("key C");
    const int tidy = recorder.indexOf ("tidy");
    const int finished = recorder.indexOf ("finished");
    // These checks have to come before the comparisons: a missing step has position -1 and would
    // pass as being earlier than the others.
    ASSERT_GE (tuning, 0);
    ASSERT_GE (bars, 0);
    ASSERT_GE (key, 0);
    ASSERT_GE (tidy, 0);
    EXPECT_LT (tuning, bars);
    EXPECT_LT (bars, key);
    EXPECT_LT (key, tidy);
    EXPECT_EQ (finished, (int) recorder.steps.size() - 1);
    EXPECT_FALSE (recorder.contains ("chords")) << "the chord markers are left alone";

    // The bar grid lies on the clicks, one bar line every four beats.
    const auto timings = beats.getBeatTimings();
    ASSERT_NE (timings->exactGrid, nullptr);
    const auto& grid = *timings->exactGrid;
    ASSERT_GE (grid.getNumBars(), 10u);
    // The first and the last bar are passed over, as they may be cut short by the edges of the
    // song; the lookup of b + 1 below also needs a following bar.
    for (size_t b = 1; b + 1 < grid.getNumBars(); ++b)
    {
        const double t = grid.getBoundaryTime (b);
        if (t < kFirstClick + 1.0 || t > kSongSeconds - 2.0)
            continue;
        // Counts beats from the first click: a bar line at 4.5 s gives (4.5 - 0.5) * 120 / 60 = 8.
        // A value near a whole number means that the line lies on a click.
        const double beatIndex = (t - kFirstClick) * kClickBpm / 60.0;
        EXPECT_NEAR (beatIndex, std::round (beatIndex), kBeatTolerance * kClickBpm / 60.0) << "bar line at " << t;
        // Bar starts are beat indices into the grid, so the distance between two neighbours has to
        // equal the numerator of the bar between them.
        EXPECT_EQ (grid.barStarts[b + 1] - grid.barStarts[b], grid.bars[b].numerator);
    }

    // The automatic analysis leaves no undo history: it is cleared 300 ms after the end.
    EXPECT_EQ (historyClears, 0);
    ASSERT_TRUE (pumpUntil ([this] { return historyClears == 1; }, 3000));
}

// The chord and section launchers keep their callbacks instead of answering. The test can then
// finish the two steps by hand, in the order it chooses, and look at the controller between them.
TEST_F (AlgoControllerTest, ChordAndSectionStepsRunSideBySideAfterTheBeatsAndTheKeyFollowsTheChords)
{
    loadClickTrack();
    auto hooks = scriptedHooks();
    std::vector<AlgoController::StepInput> chordInputs;
    AlgoController::ChordsDone chordsDone;
    AlgoController::SectionsDone sectionsDone;
    hooks.launchChords = [&] (const AlgoController::StepInput& in, AlgoController::ChordsDone done)
    {
        recorder.steps.push_back ("chords started");
        chordInputs.push_back (in);
        chordsDone = std::move (done);
    };
    hooks.launchSections = [&] (const AlgoController::StepInput&, AlgoController::SectionsDone done)
    {
        recorder.steps.push_back ("sections started");
        sectionsDone = std::move (done);
    };

    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, hooks);
    controller->start();
    // Both callbacks being held at the same time proves that neither step waits for the other's
    // result.
    ASSERT_TRUE (pumpUntil ([&] { return chordsDone != nullptr && sectionsDone != nullptr; }, 60000));
    ASSERT_EQ (chordInputs.size(), 1u);
    EXPECT_GT (chordInputs[0].tuningHz, 0.0) << "chords start after the tuning";
    ASSERT_NE (chordInputs[0].beatTimes, nullptr);
    EXPECT_GE (chordInputs[0].beatTimes->size(), 20u) << "and after the beats";
    // Directly neighbouring entries: nothing reached the models between the two launches.
    EXPECT_EQ (recorder.indexOf ("sections started"), recorder.indexOf ("chords started") + 1);

    // Chords change on the bar lines at 4.5 s, 6.5 s, ...: the final fit keeps them on bar lines.
    chordsDone (chordMarkers ({ { 0.0, "G" }, { 0.5, "G" }, { 4.5, "C" }, { 8.5, "D" }, { 12.5, "G" },
                                { 16.5, "C" }, { 20.5, "D" } }),
                AlgoController::StepStatus::Completed);
    EXPECT_TRUE (recorder.contains ("key G")) << "the key follows the chords at once";
    EXPECT_TRUE (controller->isRunning()) << "the bar fitting waits for the sections";
    EXPECT_FALSE (recorder.contains ("tidy"));

    // A deep copy is needed, because a ValueTree is a handle to shared data and a plain copy would
    // change along with the model.
    const auto sectionsBefore = sections.getSectionTimings().createCopy();
    // The callback is called directly, so the final bar fit, the tidying and the end of the run
    // all happen inside this call. That is why the checks below need no pumping.
    sectionsDone ({}, AlgoController::StepStatus::Failed);
    EXPECT_FALSE (controller->isRunning());
    EXPECT_TRUE (Analyzers::commandsEnabled);
    EXPECT_EQ (controller->getRequestedSteps(), 0u) << "the failed sections leave the final bar fitting to run";
    EXPECT_TRUE (recorder.contains ("tidy"));
    EXPECT_TRUE (sections.getSectionTimings().isEquivalentTo (sectionsBefore)) << "the song keeps its sections";
}

// Runs the same beats with three chord patterns and reads the meter of the final fit. One held
// chord or a change on each beat favours no bar length, so the bars stay at four; changes every
// three beats turn them into 3.
TEST_F (AlgoControllerTest, FinalBarFitKeepsFourBeatsWhereTheChordsDoNotTellTheMeterAndReportsEachStep)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, const char*>> chords;
        uint32_t meter;
    };
    // The scripted beats: one every 0.5 s from kFirstClick on.
    const double beat = 60.0 / kClickBpm;
    std::vector<std::pair<double, const char*>> everyBeat, everyThird;
    for (int i = 0; i < 40; ++i)
        everyBeat.push_back ({ kFirstClick + i * beat, i % 2 == 0 ? "C" : "G" });
    // Chords fall on beats 1, 4, 7 and so on, that is at 1.0, 2.5, 4.0 s, 1.5 s apart. Starting at
    // beat 1 and not at beat 0 makes the fit find the position of the bars as well as their
    // length.
    for (int i = 0; i < 13; ++i)
        everyThird.push_back ({ kFirstClick + (1 + 3 * i) * beat, i % 2 == 0 ? "C" : "G" });
    const Case cases[] = {
        { "one chord all through", { { 0.0, "A" } }, 4 },
        { "a chord on every beat", everyBeat, 4 },
        { "chords every three beats", everyThird, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadClickTrack();
        auto hooks = scriptedHooks();
        std::vector<std::pair<uint32_t, AlgoController::StepStatus>> ended;
        // The list is local to the iteration and captured by reference, so the run has to be over,
        // which runToEnd waits for, before the iteration ends.
        hooks.stepEnded = [&ended] (uint32_t bit, AlgoController::StepStatus s) { ended.emplace_back (bit, s); };
        hooks.launchChords = chordsAnswering (c.chords);
        hooks.launchSections = [] (const AlgoController::StepInput&, AlgoController::SectionsDone done)
        { juce::MessageManager::callAsync ([done] { done ({}, AlgoController::StepStatus::Failed); }); };

        controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, hooks);
        controller->start();
        runToEnd();

        const auto timings = beats.getBeatTimings();
        ASSERT_NE (timings, nullptr);
        ASSERT_NE (timings->exactGrid, nullptr);
        const auto& grid = *timings->exactGrid;
        // Looks up 0.51 s and not 0.5 s, so that the time falls inside the bar that holds the
        // first click and rounding at a bar line cannot pick its neighbour. The signature model
        // has to agree with the grid.
        EXPECT_EQ (grid.bars[grid.findBarAt (kFirstClick + 0.01)].numerator, c.meter);
        EXPECT_EQ (signatures.getBeatsPerBarAt (kFirstClick + 0.01), (int) c.meter);

        // Every step's end is reported once, in the run's order, before the run acts on it.
        using S = AlgoController::StepStatus;
        // The whole list is compared, so a missing, doubled or reordered report fails. The key
        // step and the final fit have no entry of their own.
        const std::vector<std::pair<uint32_t, S>> expected {
            { AlgoController::tuningBit, S::Completed }, { AlgoController::beatsBit, S::Completed },
            { AlgoController::chordsBit, S::Completed }, { AlgoController::sectionsBit, S::Failed } };
        EXPECT_EQ (ended, expected);
    }
}

// Checks that sections published during the run follow the bars when the final fit changes the
// meter afterwards.
TEST_F (AlgoControllerTest, SectionsOfTheRunEndOnTheBarLinesOfTheFinalFit)
{
    // The scripted beats come every 0.5 s from 0.5 s; the beat step's bars have four of them.
    // Chords every three beats make the final fit 3/4, so the sections, which came in on the
    // 4-beat bar lines, must move onto the new ones.
    const double beat = 60.0 / kClickBpm;
    std::vector<std::pair<double, const char*>> everyThird;
    for (int i = 0; i < 13; ++i)
        everyThird.push_back ({ kFirstClick + (1 + 3 * i) * beat, i % 2 == 0 ? "C" : "G" });
    // Without this link the sections model has no bar lines to move its sections to.
    sections.setBeatsModel (&beats); // as the program's models are wired
    loadClickTrack();
    auto hooks = scriptedHooks();
    hooks.launchChords = chordsAnswering (everyThird);
    hooks.launchSections = [] (const AlgoController::StepInput&, AlgoController::SectionsDone done)
    {
        juce::ValueTree hierarchy (IDs::Hierarchy);
        juce::ValueTree level (IDs::Level);
        level.setProperty (IDs::Id, 5, nullptr);
        // Both inner times are bar lines while bars have four beats from 0.5 s on: 4.5 s is beat 8
        // and 12.5 s is beat 24. With bars of three on the chord changes, lines fall at 1.0 + 1.5
        // * n, so 4.5 s lies between 4.0 and 5.5 and 12.5 s between 11.5 and 13.0. Neither can
        // stay where it is.
        level.setProperty (IDs::Times, "0,4.5,12.5", nullptr);
        level.setProperty (IDs::Labels, "A|B|A", nullptr);
        hierarchy.appendChild (level, nullptr);
        juce::MessageManager::callAsync ([done, hierarchy] { done (hierarchy, AlgoController::StepStatus::Completed); });
    };

    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, hooks);
    controller->start();
    runToEnd();

    // If the meter had stayed at four, the sections would already lie on bar lines and the checks
    // below would prove nothing.
    ASSERT_EQ (signatures.getBeatsPerBarAt (kFirstClick + 0.01), 3);
    const auto& shown = sections.getSectionTimings();
    ASSERT_EQ (shown.getNumChildren(), 3);
    // Starts at 1 because the first section begins at the start of the song, which need not be a
    // bar line.
    for (int i = 1; i < shown.getNumChildren(); ++i)
    {
        const auto start = (float) shown.getChild (i)[IDs::startTime];
        // Snapping to bars gives back a time unchanged just when it already lies on a bar line, so
        // the comparison tests the position without knowing which line was picked.
        EXPECT_FLOAT_EQ (beats.snapTime (start, SnappingValue::bar, 0.0), start) << "section " << i << " starts on a bar line";
    }
    for (int i = 0; i + 1 < shown.getNumChildren(); ++i)
        EXPECT_FLOAT_EQ ((float) shown.getChild (i)[IDs::endTime], (float) shown.getChild (i + 1)[IDs::startTime])
            << "section " << i << " ends where the next starts";
}

// Analyses the chords anew on a song whose grid already consists of eighths. The run has no beat
// step, so it works on the stored grid, and it has to move the bars without dividing the beats a
// second time.
TEST_F (AlgoControllerTest, ChordsReanalysedOnASixEightSongKeepItsEighthsAndItsMeter)
{
    loadClickTrack();
    // The song's bars are 6/8 (its dotted-quarter beats every 0.75 s divided in three), as a
    // first analysis leaves a song whose beats divide in three.
    std::vector<double> dottedQuarters;
    // Gives 31 beats, at 0.5, 1.25, 2.0 s and so on. Divided in three, each holds eighths of 0.25
    // s.
    for (double t = kFirstClick; t < kSongSeconds - 0.5; t += 0.75)
        dottedQuarters.push_back (t);
    const auto exact = ExactBeatTimes::fromBeatTimes (dottedQuarters, kSongSeconds);
    ASSERT_NE (exact, nullptr);
    BeatAccents inThree;
    // Equal accents on all beats favour no beat as the start of a bar. What remains is the
    // subdivision ratio, which has the fit divide the beats in three.
    inThree.full.assign (dottedQuarters.size(), 1.0f);
    inThree.low.assign (dottedQuarters.size(), 1.0f);
    inThree.subdivisionRatio = 2.0f;
    ASSERT_TRUE (fitBarGrid (std::make_shared<std::vector<double>> (dottedQuarters), { 4, 3, 2 }, {}, {}, exact,
                             nullptr, &inThree));
    // Confirms the starting point: without a 6/8 song here, the checks after the run would not
    // test what they are meant to.
    ASSERT_EQ (signatures.getTimeSignatures().front().denominator, 8);
    // Counted before the run as the reference. Dividing the eighths again would make the grid
    // longer.
    const size_t eighths = beats.getBeatTimings()->exactGrid->exactBeatTimes->size();

    // Chords on every second dotted quarter from the second one: the bars move there.
    std::vector<std::pair<double, const char*>> everyBar;
    // The times are 1.25, 2.75, 4.25 s and so on. They are 1.5 s apart, which is two dotted
    // quarters or one 6/8 bar, and i % 4 alternates C and G so that each marker is a real change.
    for (size_t i = 1; i < dottedQuarters.size(); i += 2)
        everyBar.push_back ({ dottedQuarters[i], i % 4 == 1 ? "C" : "G" });
    auto hooks = recordingHooks();
    hooks.launchChords = chordsAnswering (everyBar);
    controller = std::make_unique<AlgoController> (false, true, false, true, false, nullptr, hooks);
    controller->start();
    runToEnd();

    const auto timings = beats.getBeatTimings();
    ASSERT_NE (timings, nullptr);
    ASSERT_NE (timings->exactGrid, nullptr);
    const auto& grid = *timings->exactGrid;
    EXPECT_EQ (grid.exactBeatTimes->size(), eighths) << "the eighths are kept, not divided again";
    const auto first = signatures.getTimeSignatures().front();
    EXPECT_EQ (first.numerator, 6);
    EXPECT_EQ (first.denominator, 8);
    // Index 3 is 0.5 + 3 * 0.75 = 2.75 s, the second chord change. The nearest bar line has to lie
    // on it and not an eighth (0.25 s) away.
    const size_t bar = grid.findNearestBarLine (dottedQuarters[3]);
    EXPECT_NEAR (grid.getBoundaryTime (bar), dottedQuarters[3], 1.0e-6) << "a bar line on a chord change";
}

// The reverse order of the side-by-side test: sections fail while the chords are still out. The
// failure must neither end the run nor throw away the chords that arrive later.
TEST_F (AlgoControllerTest, SectionsThatFailFirstKeepTheChordsStillComingAndTheFinalBarFit)
{
    loadClickTrack();
    auto hooks = scriptedHooks();
    AlgoController::ChordsDone chordsDone;
    AlgoController::SectionsDone sectionsDone;
    hooks.launchChords = [&] (const AlgoController::StepInput&, AlgoController::ChordsDone done) { chordsDone = std::move (done); };
    hooks.launchSections = [&] (const AlgoController::StepInput&, AlgoController::SectionsDone done) { sectionsDone = std::move (done); };

    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, hooks);
    controller->start();
    ASSERT_TRUE (pumpUntil ([&] { return chordsDone != nullptr && sectionsDone != nullptr; }, 60000));
    // Drops the entries of the tuning and of the first bars, so that the positions below belong to
    // what happens after the two steps were launched.
    recorder.steps.clear();

    sectionsDone ({}, AlgoController::StepStatus::Failed);
    EXPECT_TRUE (controller->isRunning()) << "the chords are still on their way";
    EXPECT_FALSE (recorder.contains ("finished"));

    // The last outstanding answer. Storing the chords, the key, the bar fit and the end of the run
    // follow within this call, so the state can be checked right after it.
    chordsDone (chordMarkers ({ { 0.0, "G" }, { 4.5, "C" }, { 8.5, "D" }, { 12.5, "G" } }), AlgoController::StepStatus::Completed);
    EXPECT_FALSE (controller->isRunning());
    EXPECT_EQ (controller->getRequestedSteps(), 0u);
    const int chordStep = recorder.indexOf ("chords");
    ASSERT_GE (chordStep, 0) << "the chord result is stored";
    EXPECT_TRUE (recorder.contains ("key G"));
    EXPECT_GT (recorder.indexOf ("tidy"), chordStep) << "the final bar fit and the lane tidying follow";
    EXPECT_GT (recorder.indexOf ("finished"), chordStep);
    EXPECT_EQ (chords.getChords().getNumChildren(), 4);
}

TEST_F (AlgoControllerTest, CancelMidwayPublishesNothing)
{
    loadClickTrack();
    // The model hands out a shared pointer to its current timings. Comparing pointers later shows
    // whether anything was published, even if the new bars had equal contents.
    const auto barsBefore = beats.getBeatTimings();
    const float tuningBefore = chords.EstimatedTuning.get();
    recorder.steps.clear();

    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, scriptedHooks());
    controller->start();
    // The loop has not been pumped since start(), so no scripted answer has been delivered yet:
    // whatever comes from now on is late and has to be dropped.
    controller->AbortProcessing();
    // Time for dropped answers to arrive, then for jobs to end, then for callbacks those jobs
    // posted. Checking at once would pass even if a late result were still on its way.
    pumpFor (1500);
    waitForJobs (30000);
    pumpFor (200);

    EXPECT_TRUE (recorder.steps.empty());
    EXPECT_EQ (beats.getBeatTimings(), barsBefore);
    EXPECT_EQ (chords.EstimatedTuning.get(), tuningBefore);
    EXPECT_EQ (historyClears, 0);
}

// Aborts from inside the notification that announces the tuning, so the controller is stopped in
// the middle of handling one of its own steps. The tuning is stored by then, but the beats must
// not follow.
TEST_F (AlgoControllerTest, AbortAfterTheTuningKeepsTheBeatsOut)
{
    loadClickTrack();
    const auto barsBefore = beats.getBeatTimings();
    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, scriptedHooks());
    struct AbortOnTuning : ChordsDataModel::Listener
    {
        AlgoController* c = nullptr;
        void estimatedTuningChanged (float, float) override { c->AbortProcessing(); }
    } aborter;
    // The listener needs the controller's address, so it is filled in after construction and
    // before start(), when the first notification can come.
    aborter.c = controller.get();
    chords.addListener (&aborter);
    controller->start();
    ASSERT_TRUE (pumpUntil ([&] { return controller->isAborted(); }, 30000));
    pumpFor (500);
    waitForJobs (60000);
    pumpFor (200);
    // The listener is a local and has to leave the model before it goes out of scope.
    chords.removeListener (&aborter);

    EXPECT_EQ (beats.getBeatTimings(), barsBefore);
    EXPECT_FALSE (recorder.contains ("bars"));
    EXPECT_FALSE (recorder.contains ("finished")) << "an aborted run never finishes";
    EXPECT_EQ (historyClears, 0) << "so it never clears the history of whatever song is current";
}

TEST_F (AlgoControllerTest, DestroyedControllerDropsLateResults)
{
    loadClickTrack();
    const auto barsBefore = beats.getBeatTimings();
    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, scriptedHooks());
    controller->start();
    // The scripted tuning answer is still queued at this point. Its callback outlives the
    // controller and has to do nothing when the loop delivers it.
    controller.reset();
    waitForJobs (60000);
    pumpFor (300);
    EXPECT_EQ (beats.getBeatTimings(), barsBefore);
    EXPECT_FALSE (recorder.contains ("bars"));
}

// No song is loaded, so the beat step has nothing to work on. The run must still reach its end and
// enable the commands again, and the beat bit stays set to show that the step was not done.
TEST_F (AlgoControllerTest, SongWithoutAudioEndsAfterTheBeatsWithStepsLeft)
{
    recorder.steps.clear();
    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, recordingHooks());
    controller->start();
    runToEnd (30000);
    EXPECT_TRUE (Analyzers::commandsEnabled);
    EXPECT_NE (controller->getRequestedSteps() & AlgoController::beatsBit, 0u);
    EXPECT_FALSE (recorder.contains ("bars"));
    EXPECT_EQ (recorder.steps.back(), "finished");
}

// With no step requested there is nothing to wait for, so the run begins and ends within start()
// without pumping. The history is still cleared afterwards, with the usual delay.
TEST_F (AlgoControllerTest, ControllerWithNothingToDoFinishesInsideStart)
{
    controller = std::make_unique<AlgoController> (false, false, false, false, false, nullptr, recordingHooks());
    controller->start();
    EXPECT_FALSE (controller->isRunning());
    EXPECT_TRUE (Analyzers::commandsEnabled);
    EXPECT_TRUE (recorder.contains ("finished"));
    ASSERT_TRUE (pumpUntil ([this] { return historyClears == 1; }, 3000));
}

TEST_F (AlgoControllerTest, ControllerDestroyedRightAfterFinishingNeverClearsTheHistory)
{
    controller = std::make_unique<AlgoController> (false, false, false, false, false, nullptr, recordingHooks());
    controller->start();
    controller.reset();
    // 600 ms is well past the 300 ms delay, so a clear that was still scheduled would have shown
    // by now.
    pumpFor (600);
    EXPECT_EQ (historyClears, 0);
}

// The sixth argument makes the run undoable. Its changes are then meant to stay in the history, so
// the delayed clear that follows a run without an undo manager must not come.
TEST_F (AlgoControllerTest, RunWithUndoManagerKeepsItsHistory)
{
    controller = std::make_unique<AlgoController> (false, false, false, false, false, &songUndo, recordingHooks());
    controller->start();
    pumpFor (600);
    EXPECT_EQ (historyClears, 0);
}

// Of the five step flags the last one alone is set, which selects the tuning. The beats are not
// started and no bars appear.
TEST_F (AlgoControllerTest, TuningOnlyRunStoresTheTuningAndThePlaybackCents)
{
    loadClickTrack();
    controller = std::make_unique<AlgoController> (false, false, false, false, true, nullptr, recordingHooks());
    controller->start();
    runToEnd();
    EXPECT_TRUE (recorder.contains ("tuning"));
    EXPECT_FALSE (recorder.contains ("bars"));
    EXPECT_EQ (controller->getRequestedSteps(), 0u);
    // The expected value is worked out from the tuning stored in the chords model, so the test
    // holds for whatever frequency the estimator finds.
    EXPECT_EQ (dsp.tuningCents.get(), AlgoController::playbackCentsForTuning (chords.EstimatedTuning.get()));
}

TEST (AlgoControllerTuningTest, PlaybackCentsCancelTheSongsDeviation)
{
    struct Case
    {
        float hz;
        int cents;
    };
    static const Case kCases[] = { { 440.0f, 0 }, { 446.0f, -23 }, { 432.0f, 32 }, { 441.0f, -4 }, { 439.0f, 4 },
                                   { 440.7f, 0 }, { 439.3f, 0 }, { 0.0f, 0 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.hz);
        EXPECT_EQ (AlgoController::playbackCentsForTuning (c.hz), c.cents);
    }
}

TEST_F (AlgoControllerTest, TheBeatNetworksDownbeatsPlaceTheBarsOfTheBeatStep)
{
    // The clicks are struck alike and there are no chords: only the network's downbeats, when
    // the beat step gives them, tell which click starts a bar.
    loadClickTrack();
    struct Case
    {
        const char* name;
        // Neither case uses phase 0, so bars that simply started on the first beat would fail
        // both.
        int networkPhase; ///< the beats (mod 4) the network marks as downbeats
    };
    const Case cases[] = { { "the network marks every fourth click from the second", 1 },
                           { "the network marks every fourth click from the third", 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto h = recordingHooks();
        h.launchBeats = [phase = c.networkPhase] (std::shared_ptr<std::vector<double>>, AlgoController::BeatsDone done)
        {
            auto beatTimes = std::make_shared<std::vector<double>>();
            for (double t = kFirstClick; t < kSongSeconds - 0.5; t += 60.0 / kClickBpm)
                beatTimes->push_back (t);
            // One strength per beat, low apart from each fourth one. For phase 1 the high values
            // are at beats 1, 5 and 9, which is at 1.0, 3.0 and 5.0 s.
            auto downbeats = std::make_shared<std::vector<float>> (beatTimes->size(), 0.05f);
            for (size_t i = (size_t) phase; i < downbeats->size(); i += 4)
                (*downbeats)[i] = 0.95f;
            juce::MessageManager::callAsync ([done, beatTimes, downbeats]
                                             { done (beatTimes, downbeats, BarDetectorTask::CallbackStatus::Completed); });
        };
        controller = std::make_unique<AlgoController> (false, false, true, false, false, nullptr, h);
        controller->start();
        runToEnd();

        const auto timings = beats.getBeatTimings();
        ASSERT_NE (timings->exactGrid, nullptr);
        const auto& grid = *timings->exactGrid;
        int barLines = 0;
        for (size_t b = 1; b + 1 < grid.getNumBars(); ++b)
        {
            const double t = grid.getBoundaryTime (b);
            // Leaves out lines before the first click, whose beat index would be negative, and
            // those near the end of the song, where the clicks stop.
            if (t < kFirstClick || t > kSongSeconds - 1.0)
                continue;
            const auto beatIndex = (int) std::lround ((t - kFirstClick) * kClickBpm / 60.0);
            EXPECT_EQ (beatIndex % 4, c.networkPhase) << "bar line at " << t;
            EXPECT_EQ (grid.bars[b].numerator, 4u);
            ++barLines;
        }
        // Without a lower bound on the count, a grid with too few bars would pass because the loop
        // had nothing to check.
        EXPECT_GE (barLines, 8);
    }
}

// Calls fitBarGrid directly, without a controller and without exact beat times. The bars are then
// published as plain entries, with no exact grid.
TEST_F (AlgoControllerTest, PlainBeatFitSetsBarsOnTheDownbeatsAndTheMeterOfTheFirstSignature)
{
    beats.setAudioLength (kSongSeconds);
    beats.setSampleRate (44100.0f);
    auto beatTimes = std::make_shared<std::vector<double>>();
    for (double t = 0.5; t < kSongSeconds - 1.0; t += 0.5)
        beatTimes->push_back (t);
    // Chords change every three beats from beat 1 on.
    juce::ValueTree chordTree (IDs::Chords);
    // The markers carry start times and no labels, since the fit is meant to work from where the
    // chords change. They are at beats 1, 4, 7, which is 1.0, 2.5, 4.0 s.
    for (size_t i = 1; i < beatTimes->size(); i += 3)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, (*beatTimes)[i], nullptr);
        chordTree.appendChild (marker, nullptr);
    }

    // Three comes first in the list of allowed meters, and the changes three beats apart support
    // it; the expected signature is 3.
    ASSERT_TRUE (fitBarGrid (beatTimes, { 3, 4 }, chordTree, {}, nullptr, &songUndo));
    EXPECT_EQ (signatures.getBeatsPerBarAt (0.0), 3);
    const auto timings = beats.getBeatTimings();
    EXPECT_EQ (timings->exactGrid, nullptr);
    // Stops before the last chord change, because the bar there may not be complete.
    for (size_t i = 1; i + 3 < beatTimes->size(); i += 3)
    {
        const float t = (float) (*beatTimes)[i];
        // Exact comparison works because the times are multiples of 0.5, which float represents
        // without rounding.
        const bool found = std::any_of (timings->entries.begin(), timings->entries.end(),
                                        [t] (const BarBeatEntry& e) { return e.time == t && e.beat == 1; });
        EXPECT_TRUE (found) << "bar line at " << t;
    }
    EXPECT_TRUE (songUndo.canUndo()) << "the bars go in through the song's undo manager";
    // A single beat gives no interval and hence no bars, so the fit reports false.
    EXPECT_FALSE (fitBarGrid (std::make_shared<std::vector<double>> (1, 0.5), { 4 }, chordTree, {}, nullptr, &songUndo));
}

// Starts the run through the document, as the program does, and not through a controller the test
// owns. Aborting the document's work has to end the run at once and give the commands back,
// without any pumping.
TEST_F (AlgoControllerTest, SongDocumentStartsReportsAndAbortsItsRun)
{
    ASSERT_NE (core.documentServices.analysisRuns, nullptr);
    loadClickTrack();
    SongDocument document { audio, nullptr, 0 };

    document.runAllAlgorithms (false);
    ASSERT_NE (document.getAnalysisRun(), nullptr);
    EXPECT_TRUE (document.isAnalysisRunning());
    EXPECT_FALSE (Analyzers::commandsEnabled);

    document.abortBackgroundWork();
    EXPECT_FALSE (document.isAnalysisRunning());
    EXPECT_TRUE (Analyzers::commandsEnabled) << "a closed song's run must not leave the commands disabled";
    waitForJobs (60000);
    pumpFor (200);
    EXPECT_FALSE (recorder.contains ("bars"));
}

// Stops the first job of a run the way the progress display would, through the task itself, and
// not through the controller. Unlike an aborted controller, such a run still reports its end.
TEST_F (AlgoControllerTest, StepTheUserAbortsEndsTheRunAndReenablesTheCommands)
{
    loadClickTrack();
    struct Case
    {
        const char* jobName;
        bool tuning;
    };
    static const Case kCases[] = { { "Estimate Tuning", true }, { "Bars 1", false } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.jobName);
        recorder.steps.clear();
        // Both pool threads are held, so the job started below stays in the queue and cannot
        // finish before the abort is requested.
        auto blockerA = analysis_test::occupyPoolThread();
        auto blockerB = analysis_test::occupyPoolThread();
        controller = std::make_unique<AlgoController> (false, false, true, false, c.tuning, nullptr, recordingHooks());
        controller->start();
        bool found = false;
        for (auto& task : pool.getTasks())
            if (task->name == c.jobName)
            {
                task->requestAbort();
                found = true;
            }
        // If no job with this name were queued, no abort would be requested and the checks below
        // would fail for a misleading reason.
        EXPECT_TRUE (found);
        blockerA->release.signal();
        blockerB->release.signal();
        runToEnd();
        EXPECT_TRUE (Analyzers::commandsEnabled);
        EXPECT_FALSE (recorder.contains ("bars"));
        EXPECT_TRUE (recorder.contains ("finished"));
        // Empties the pool before the next case takes its threads again.
        waitForJobs (60000);
    }
}

//==================================================================================================
// The chord step with the chord job

namespace
{
/** The click track with held chords over it: C, G, Am, F, one bar (2 s) each, from 0.5 s on. */
std::shared_ptr<juce::AudioBuffer<float>> chordSongTrack()
{
    auto buffer = clickTrack();
    // Each chord lasts 4 * 60 / 120 = 2 s, and three rounds of four chords make 24 s. Starting at
    // 0.5 s they would run past the buffer, so the loop below cuts the last chord short.
    const auto tones = testing_support::makeChordSong (testing_support::popProgression (4.0 * 60.0 / kClickBpm, 3), 44100);
    // 0.5 s is 22050 samples, which puts each chord change on a click.
    const int offset = (int) std::lround (kFirstClick * 44100);
    for (size_t i = 0; i < tones.size() && offset + (int) i < buffer->getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer->addSample (ch, offset + (int) i, (float) tones[i]);
    return buffer;
}

/** Pitch classes of the chord roots in a chord tree, in marker order ("N" left out). */
std::vector<int> rootsOf (const juce::ValueTree& chords)
{
    std::vector<int> roots;
    for (const auto& marker : chords)
    {
        // Starts at -1, meaning no root, so a label such as "N" is skipped below.
        int root = -1, bass = -1;
        std::string quality;
        ChordQualityTemplate definition;
        parseChordLabel (marker[IDs::markerText].toString().toStdString(), root, quality, bass, definition);
        if (root >= 0)
            roots.push_back (root);
    }
    return roots;
}
} // namespace

// Runs the real tuning, beat and chord steps on a song with a known progression. The chords have
// to arrive as one result, be followed by the key, and lead to a second set of bars.
TEST_F (AlgoControllerTest, NewSongGetsItsChordsAsOneResultThenTheKeyAndTheRefittedBars)
{
    loadChordSong();
    recorder.steps.clear();

    auto hooks = recordingHooks();
    hooks.launchChords = AlgoController::defaultHooks().launchChords; // the real chord job
    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, hooks);
    ASSERT_NE (controller->getRequestedSteps() & AlgoController::chordsBit, 0u);
    controller->start();
    runToEnd (120000);

    EXPECT_EQ (controller->getRequestedSteps(), 0u);
    EXPECT_EQ (std::count (recorder.steps.begin(), recorder.steps.end(), "chords"), 1) << "one result, stored once";
    const int chordStep = recorder.indexOf ("chords");
    const int key = recorder.indexOf ("key C");
    ASSERT_GE (chordStep, 0);
    ASSERT_GE (key, 0);
    EXPECT_LT (chordStep, key);
    // The first bars come before the chords, the refit on the chord changes after them.
    EXPECT_LT (recorder.indexOf ("bars"), chordStep);
    // The search starts at the chord entry, because the first "bars" in the list comes from the
    // beat step and says nothing about the refit.
    EXPECT_NE (std::find (recorder.steps.begin() + chordStep, recorder.steps.end(), "bars"), recorder.steps.end());

    const auto stored = chords.getChords();
    ASSERT_GE (stored.getNumChildren(), 8);
    // Together with the end of the last marker this shows that the chords cover the song from 0 to
    // 24 s.
    EXPECT_EQ ((double) stored.getChild (0)[IDs::startTime], 0.0);
    EXPECT_NEAR ((double) stored.getChild (stored.getNumChildren() - 1)[IDs::endTime], kSongSeconds, 1.0e-6);
    // The progression's roots in order, each change once (a short stray segment may sit between).
    const auto roots = rootsOf (stored);
    // Pitch classes count semitones from C, so C, G, A and F are 0, 7, 9 and 5, three times over.
    const std::vector<int> expected { 0, 7, 9, 5, 0, 7, 9, 5, 0, 7, 9, 5 };
    size_t next = 0;
    // Matches in order and skips extra roots: 0, 7, 2, 9 still advances by three. A chord missing
    // in the middle holds the match up until the same root comes round again, so allowing one miss
    // mainly forgives the last chord.
    for (int r : roots)
        if (next < expected.size() && r == expected[next])
            ++next;
    EXPECT_GE (next, expected.size() - 1);
}

// A "ChordModel" setting naming a bundle outside the models folder (or a damaged one) does not
// leave the new song without chords and sections: the run's chord step takes the built-in models.
TEST_F (AlgoControllerTest, AChordModelSettingThatNamesNoUsableModelFallsBackToTheBuiltInOne)
{
    loadChordSong();
    recorder.steps.clear();

    auto hooks = scriptedHooks();
    std::string modelAsked;
    hooks.launchChords = [&modelAsked] (const AlgoController::StepInput& in, AlgoController::ChordsDone done)
    {
        // The input is const, so a copy carries the changed model name. The rest of it, signal and
        // beats included, goes to the real chord job as the controller gave it.
        auto escaping = in;
        escaping.chordModel = "../../etc/Outside";
        modelAsked = escaping.chordModel;
        AlgoController::defaultHooks().launchChords (escaping, std::move (done));
    };
    bool sectionsAsked = false;
    hooks.launchSections = [&sectionsAsked] (const AlgoController::StepInput&, AlgoController::SectionsDone done)
    {
        sectionsAsked = true;
        juce::MessageManager::callAsync ([done = std::move (done)]
        {
            done ({}, AlgoController::StepStatus::Failed); // the song keeps its sections
        });
    };
    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, hooks);
    controller->start();
    runToEnd (120000);

    // Proves that the replaced launcher ran, so the chords below come from a request with the
    // unusable name.
    EXPECT_EQ (modelAsked, "../../etc/Outside");
    EXPECT_TRUE (recorder.contains ("chords")) << "the built-in models gave the chords";
    EXPECT_GE (chords.getChords().getNumChildren(), 8);
    EXPECT_TRUE (sectionsAsked);
    EXPECT_GE (recorder.indexOf ("key C"), 0) << "the steps after the chords ran";
    EXPECT_TRUE (recorder.contains ("finished"));
}

// Tuning and beats are scripted and need no pool thread, so the run reaches the chord step
// although both threads are held. The chord job then waits in the queue, where it can be stopped
// before it has done any work.
TEST_F (AlgoControllerTest, ChordJobTheUserStopsEndsTheRunWithoutChords)
{
    loadClickTrack();
    const auto before = chords.getChords().createCopy();
    recorder.steps.clear();
    auto blockerA = analysis_test::occupyPoolThread();
    auto blockerB = analysis_test::occupyPoolThread();

    auto hooks = scriptedHooks();
    hooks.launchChords = AlgoController::defaultHooks().launchChords;
    controller = std::make_unique<AlgoController> (false, true, true, true, true, nullptr, hooks);
    controller->start();
    std::shared_ptr<ProgressMonitorTask> chordJob;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (auto& task : pool.getTasks())
            if (task->name == "Chord 1")
                chordJob = task;
        // Keeping the shared pointer lets the test abort the job after the search, whatever the
        // pool does with its list meanwhile.
        return chordJob != nullptr;
    }, 30000));
    chordJob->requestAbort();
    blockerA->release.signal();
    blockerB->release.signal();
    runToEnd();

    EXPECT_TRUE (Analyzers::commandsEnabled);
    EXPECT_FALSE (recorder.contains ("chords"));
    EXPECT_TRUE (chords.getChords().isEquivalentTo (before));
    // The bit stays set because the step did not complete, so the song can still be seen to lack
    // its chord analysis.
    EXPECT_NE (controller->getRequestedSteps() & AlgoController::chordsBit, 0u);
    waitForJobs (60000);
}

// A chord step that fails, as opposed to one the user stops, must also end the run: the commands
// come back, the old chords stay and the chord bit remains set.
TEST_F (AlgoControllerTest, ChordRecognitionThatFailsEndsTheRunInsteadOfHangingIt)
{
    loadClickTrack();
    const auto before = chords.getChords().createCopy();
    recorder.steps.clear();

    auto hooks = scriptedHooks();
    // The job over a song that has no analysis signal: the recognition cannot run.
    hooks.launchChords = [] (const AlgoController::StepInput& in, AlgoController::ChordsDone done)
    {
        auto noSignal = in;
        noSignal.signal = std::make_shared<std::vector<double>>();
        AlgoController::defaultHooks().launchChords (noSignal, std::move (done));
    };
    controller = std::make_unique<AlgoController> (false, true, true, true, true, nullptr, hooks);
    controller->start();
    runToEnd();

    EXPECT_TRUE (Analyzers::commandsEnabled);
    EXPECT_TRUE (recorder.contains ("finished"));
    EXPECT_FALSE (recorder.contains ("chords"));
    EXPECT_TRUE (chords.getChords().isEquivalentTo (before));
    EXPECT_NE (controller->getRequestedSteps() & AlgoController::chordsBit, 0u);
}

TEST_F (AlgoControllerTest, ChordsWithoutARootNameNoKeyButTheKeyStepIsDone)
{
    // A drums-only song: the chord step finds no chord ("N"); the song keeps its key, and the
    // key step still reports that it ran, so the song counts as analysed.
    loadClickTrack();
    auto hooks = scriptedHooks();
    AlgoController::ChordsDone chordsDone;
    hooks.launchChords = [&] (const AlgoController::StepInput&, AlgoController::ChordsDone done) { chordsDone = std::move (done); };
    AlgoController::SectionsDone sectionsDone;
    hooks.launchSections = [&] (const AlgoController::StepInput&, AlgoController::SectionsDone done) { sectionsDone = std::move (done); };
    // Counts the hook that tells that the key step ran without finding a key; it has to fire once
    // and not once per chord marker.
    int keyNotFound = 0;
    hooks.keyNotFound = [&] { ++keyNotFound; };

    controller = std::make_unique<AlgoController> (true, true, true, true, true, nullptr, hooks);
    controller->start();
    ASSERT_TRUE (pumpUntil ([&] { return chordsDone != nullptr && sectionsDone != nullptr; }, 60000));
    chordsDone (chordMarkers ({ { 0.0, "N" } }), AlgoController::StepStatus::Completed);
    EXPECT_EQ (keyNotFound, 1);
    EXPECT_FALSE (recorder.contains ("key "));
    // The cleared bit marks the step as done. Leaving it set would make the song look as if its
    // key had never been analysed.
    EXPECT_EQ (controller->getRequestedSteps() & AlgoController::keyBit, 0u);
    ASSERT_NE (sectionsDone, nullptr);
    // Answers the last open step, so that the run can end while the locals that the hooks capture
    // by reference still exist.
    sectionsDone ({}, AlgoController::StepStatus::Failed);
}
