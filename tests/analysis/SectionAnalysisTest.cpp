// The section analysis of a song in the program: the section step of the analysis sequence and
// "Re-Analyze Sections", on a generated song with a known verse/chorus form.
#include "analysis/AlgoController.h"
#include "analysis/AnalysisServices.h"
#include "analysis/Analyzers.h"
#include "analysis/BarGridFitter.h"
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
#include "music/ExactBeatTimes.h"
#include "support/RecordingExtraLane.h"
#include "support/RegisteredModels.h"
#include "support/SectionTestSongs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <cmath>

using analysis_test::pumpUntil;

namespace
{
constexpr double kBoundaryTolerance = 1.0; // seconds: two beats
constexpr int kWaitMs = 15000;

// Lists the marker start times in child order, as floats. The order is kept because
// expectTheFormIn takes the front entry as the start of the song.
std::vector<float> startsOf (const juce::ValueTree& markers)
{
    std::vector<float> starts;
    for (const auto& marker : markers)
        starts.push_back ((float) marker.getProperty (IDs::startTime));
    return starts;
}

// The tolerance is inclusive on both sides: for a boundary at 16 s, starts at 15.0 and 17.0 both
// count and 17.5 does not. An empty list gives false.
bool hasStartNear (const std::vector<float>& starts, double t)
{
    return std::any_of (starts.begin(), starts.end(), [t] (float s) { return std::abs (s - t) <= kBoundaryTolerance; });
}

// Gives the label of the section that covers t: each marker starting at or before t overwrites the
// text, so the last such marker wins. With starts 0, 16 and 32, t = 24 gives the text of the
// marker at 16. This needs markers in time order; if none starts by t, the text stays empty.
juce::String textAt (const juce::ValueTree& markers, double t)
{
    juce::String text;
    for (const auto& marker : markers)
        if ((double) marker.getProperty (IDs::startTime) <= t)
            text = marker[IDs::markerText].toString();
    return text;
}

// Joins real data models, a job pool and test core services, so that a section analysis runs as a
// job and delivers its result through the message loop. A test calls loadSong first, then fitBars
// if the analysis is to have bars, then startDocument if it needs an undo history or an open song.
class SectionAnalysisTest : public ::testing::Test
{
protected:
    SectionAnalysisTest()
    {
        beats.setTimeSignatureDataModel (&signatures);
        sections.setBeatsModel (&beats);
        addAnalysisServices (core);
        core.jobPool = &pool;
        // The lambda reads `document` each time it is called, so it yields null until
        // startDocument has run and again after a test resets the pointer. That lets a test close
        // its song in the middle of an analysis.
        core.showSongs ([this] { return document.get(); });
        Analyzers::setCommandsEnabled (true);
        // The method is static state that outlives the fixture. It is set here and again in the
        // destructor, so a test that picks method 2 does not change the tests that run after it.
        Analyzers::sectionMethod = 0;
    }

    ~SectionAnalysisTest() override
    {
        // The order matters. The controller goes first so that it cannot start another step, then
        // the pool is emptied while the core still points to it, and only then are the core's
        // links cut. The models are members, so they are still alive while late results arrive.
        controller.reset();
        pool.StopAllJobs ("");
        EXPECT_TRUE (pumpUntil ([this] { return pool.getNumJobs() == 0; }, kWaitMs));
        // Results still queued for the message thread belong to this test's models.
        analysis_test::pumpFor (50);
        core.jobPool = nullptr;
        core.showSongs ({});
        Analyzers::sectionMethod = 0;
        // The running flag is static too. Left set by a test that ended early, it would make
        // computeSections ignore the next test's request.
        Analyzers::setAnalysisRunning (Analyzers::sectionsKind, false);
    }

    /** Loads the verse/chorus song (16 s sections, 64 s, unless the test asks for other
        lengths) as the song's audio, with its length. */
    void loadSong()
    {
        // `form` and `barsPerSection` are read here, so a test that wants another song must change
        // them before it calls loadSong.
        song = testing_support::makeSectionTestSong (form, barsPerSection, 44100);
        // Both channels get the same samples, so a mono mix carries the same song as either
        // channel.
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, (int) song.samples.size());
        for (int c = 0; c < 2; ++c)
            buffer->copyFrom (c, 0, song.samples.data(), (int) song.samples.size());
        ASSERT_TRUE (audio.loadExtractedVideoAudio (folder.get().getChildFile ("song.mp4").getFullPathName(), buffer, 44100.0)
                         .wasOk());
        // The audio is ready only some time after the load call returns, so the messages are
        // pumped until the length is there, with 10 ms of slack for rounding, and then until the
        // mono buffer exists. An analysis started earlier could find no audio.
        ASSERT_TRUE (pumpUntil ([this] { return audio.getAudioLength() > song.lengthSeconds() - 0.01; }, kWaitMs));
        ASSERT_TRUE (pumpUntil ([this] { return audio.getAudioBufferMono11k (true) != nullptr; }, kWaitMs));
        beats.setAudioLength (song.lengthSeconds());
        beats.setSampleRate (44100.0f);
    }

    /** Bars on the song's beats, as the analysis sequence fits them after the beat step. */
    void fitBars()
    {
        // The bars are fitted from the generated song's own beat times with four as the only
        // candidate meter. The section tests therefore depend on known bars and not on the quality
        // of beat detection.
        auto beatTimes = song.beatTimes();
        auto exact = ExactBeatTimes::fromBeatTimes (*beatTimes, song.lengthSeconds());
        ASSERT_NE (exact, nullptr);
        ASSERT_TRUE (fitBarGrid (beatTimes, { 4 }, {}, {}, exact, nullptr));
    }

    /** The song's form in the main sections: every boundary, and verse and chorus told apart. */
    void expectTheFormIn (const juce::ValueTree& markers)
    {
        // The probe times below are the middles of 16 s sections: in ABAB, 24 s and 56 s lie in
        // the two B parts and 40 s in the second A. They fit only the default eight bars per
        // section, so a test with longer sections must not use this helper.
        const auto starts = startsOf (markers);
        ASSERT_FALSE (starts.empty());
        EXPECT_EQ (starts.front(), 0.0f);
        for (double boundary : song.boundaries)
            EXPECT_TRUE (hasStartNear (starts, boundary)) << "boundary " << boundary << " in " << juce::JSON::toString (juce::var (juce::Array<juce::var> (starts.data(), (int) starts.size())));
        // Only equality of the labels is compared, not their wording, so the analysis may name the
        // sections as it likes as long as repeated parts share a name.
        EXPECT_EQ (textAt (markers, 24.0), textAt (markers, 56.0)) << "both choruses alike";
        EXPECT_NE (textAt (markers, 40.0), textAt (markers, 24.0)) << "verse and chorus differ";
    }

    void startDocument() { document = std::make_unique<SongDocument> (audio, nullptr, 0); }

    // Declaration order is part of the design. Members are destroyed in reverse, so the controller
    // and the document go before the pool, and the pool before the models. The references below
    // are bound to `models`, which must therefore stay declared above them.
    testing_support::ScopedAppPaths paths;
    testing_support::TestCoreServices core;
    testing_support::TempFolder folder;
    testing_support::RegisteredModels models;
    AudioDataModel& audio = models.audio;
    TimeSignatureDataModel& signatures = models.timeSignatures;
    BeatsDataModel& beats = models.beats;
    ChordsDataModel& chords = models.chords;
    SectionsDataModel& sections = models.sections;
    DspDataModel& dsp = models.dsp;
    ProgressMonitoredThreadPool pool { 2 };
    std::unique_ptr<SongDocument> document;
    std::unique_ptr<AlgoController> controller;
    std::string form = "ABAB";
    // A bar lasts 2 s here, so eight bars make a 16 s section and the four sections of ABAB make
    // 64 s.
    int barsPerSection = 8;
    testing_support::SectionTestSong song;
};
} // namespace

// Runs the whole sequence through AlgoController with two steps replaced by instant answers, then
// checks that it ends by itself, clears its requested steps and leaves a section hierarchy that
// shows the song's form.
TEST_F (SectionAnalysisTest, NewSongGetsItsSectionsAfterItsBeatsWithoutUserAction)
{
    loadSong();
    // Tuning and beats answer at once (they are measured elsewhere); the section step is the
    // program's own job.
    AlgoController::Hooks hooks;
    // The answer is posted to the message loop instead of being given inside the launch call, so
    // the controller sees it arrive later, as it would from a job.
    hooks.launchTuning = [] (std::shared_ptr<std::vector<double>>, double, AlgoController::TuningDone done)
    { juce::MessageManager::callAsync ([done] { done (440.0, 0.0, TuningEstimator::CallbackStatus::Completed); }); };
    hooks.launchBeats = [this] (std::shared_ptr<std::vector<double>>, AlgoController::BeatsDone done)
    {
        // The beat times are fetched at launch and kept in the capture, so the posted callback
        // does not need the fixture.
        juce::MessageManager::callAsync ([done, b = song.beatTimes()]
                                         { done (b, nullptr, BarDetectorTask::CallbackStatus::Completed); });
    };
    hooks.launchSections = AlgoController::defaultHooks().launchSections;
    ASSERT_TRUE (hooks.launchSections != nullptr);

    controller = std::make_unique<AlgoController> (true, false, true, false, true, nullptr, hooks);
    EXPECT_NE (controller->getRequestedSteps() & AlgoController::sectionsBit, 0u);
    controller->start();
    ASSERT_TRUE (pumpUntil ([this] { return ! controller->isRunning(); }, kWaitMs));

    EXPECT_EQ (controller->getRequestedSteps(), 0u);
    EXPECT_TRUE (Analyzers::commandsEnabled);
    EXPECT_GE (sections.getHierarchy().getNumChildren(), 2);
    EXPECT_EQ (sections.getMainIndex(), sections.getDefaultMainLevelIndex());
    EXPECT_GE (sections.getSubIndex(), sections.getMainIndex());
    EXPECT_GT (sections.getSubSectionTimings().getNumChildren(), 0);
    expectTheFormIn (sections.getSectionTimings());
}

// The bars, the reset to one section and the cleared history come first, so the analysis is the
// only thing that a single undo can take back. Undo must then lead from the many found sections to
// that one section.
TEST_F (SectionAnalysisTest, ReAnalyzingSectionsIsOneUndoStepAndIgnoredWhileItRuns)
{
    loadSong();
    fitBars();
    startDocument();
    sections.resetToSingleSection (true, nullptr);
    auto& undo = document->getUndoManager();
    undo.clearUndoHistory();

    Analyzers::computeSections (true);
    EXPECT_TRUE (Analyzers::sectionsRunning);
    EXPECT_EQ (pool.getNumJobs(), 1);
    Analyzers::computeSections (true);
    EXPECT_EQ (pool.getNumJobs(), 1) << "a second request while one runs is ignored";

    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::sectionsRunning; }, kWaitMs));
    expectTheFormIn (sections.getSectionTimings());
    EXPECT_EQ (undo.getUndoDescription(), "Analyze Sections");

    undo.undo();
    EXPECT_EQ (sections.getSectionTimings().getNumChildren(), 1) << "one undo brings the old sections back";
}

// Uses method 2, which is held to a looser standard than method 0: starts must lie on bar lines
// and carry a name, but only two of the song's boundaries have to be found.
TEST_F (SectionAnalysisTest, NoveltyMethodStoresNamedSectionsOnBarLines)
{
    barsPerSection = 16; // 32 s sections: the novelty kernel (12 beats either side) also cuts their phrases
    loadSong();
    fitBars();
    startDocument();
    sections.resetToSingleSection (true, nullptr);
    Analyzers::sectionMethod = 2;

    Analyzers::computeSections (true);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::sectionsRunning; }, kWaitMs));
    const auto& markers = sections.getSectionTimings();
    ASSERT_GT (markers.getNumChildren(), 1);
    for (const auto& marker : markers)
    {
        const double start = marker.getProperty (IDs::startTime);
        // Bars start every 2 s, so half the start time must be a whole number: 34.0 gives 17 and
        // passes, while 33.0 gives 16.5, half a bar from the nearest line, and fails.
        EXPECT_NEAR (start / 2.0, std::round (start / 2.0), 1.0e-3) << "on a bar line: " << start;
        EXPECT_FALSE (marker[IDs::markerText].toString().isEmpty());
    }
    // The novelty segmenter is the rougher method: most of the form, not all of it.
    const auto starts = startsOf (markers);
    const auto found = std::count_if (song.boundaries.begin(), song.boundaries.end(),
                                      [&starts] (double b) { return hasStartNear (starts, b); });
    juce::String listed;
    for (float s : starts)
        listed << s << " ";
    EXPECT_GE (found, 2) << "section starts: " << listed;
    EXPECT_EQ (document->getUndoManager().getUndoDescription(), "Analyze Sections");
}

// Covers two ways in which a run must leave no trace: an analysis that fails for want of beats,
// and one whose song is closed before its result arrives.
TEST_F (SectionAnalysisTest, FailedAnalysisAndResultsOfAClosedSongChangeNothing)
{
    loadSong();
    startDocument();
    sections.resetToSingleSection (true, nullptr);
    // A deep copy, since the live tree would change along with the model and always equal itself.
    const auto before = sections.getState().createCopy();

    // A song without beats cannot be divided by either method: a failure, which leaves the
    // sections as they were.
    for (int method : { 0, 2 })
    {
        SCOPED_TRACE (method);
        Analyzers::sectionMethod = method;
        Analyzers::computeSections (true);
        ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::sectionsRunning; }, kWaitMs));
        EXPECT_TRUE (sections.getState().isEquivalentTo (before));
        EXPECT_FALSE (document->getUndoManager().canUndo());
    }

    // The song closes while the analysis runs: its result must not land in the next song.
    fitBars();
    // The comparison state is taken again after the bars are fitted, so that a difference found at
    // the end can come only from the late result.
    const auto withBars = sections.getState().createCopy();
    Analyzers::sectionMethod = 0;
    Analyzers::computeSections (true);
    // From here on the core's song lambda returns null while the job may still be at work. The
    // wait below also shows that the running flag is cleared although no song is left to receive
    // the result.
    document.reset();
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::sectionsRunning; }, kWaitMs));
    EXPECT_TRUE (sections.getState().isEquivalentTo (withBars));
}

TEST_F (SectionAnalysisTest, ReAnalyzingIntoANewLaneLeavesTheSongsSections)
{
    loadSong();
    fitBars();
    startDocument();
    sections.resetToSingleSection (true, nullptr);
    const auto before = sections.getState().createCopy();
    auto& undo = document->getUndoManager();
    undo.clearUndoHistory();
    testing_support::ExtraLaneRecorder lanes (core);
    // With this flag set, the result goes to a separate lane and the song's own section tree must
    // stay equal to the copy taken above.
    sections.newTrack = true;

    Analyzers::computeSections (true);
    // No messages have been pumped yet, so the lane has to be made inside computeSections itself
    // and not when the result arrives.
    ASSERT_EQ (lanes.made.size(), 1u);
    EXPECT_EQ (lanes.made[0]->kind, ExtraLane::Kind::sections);
    ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::sectionsRunning; }, kWaitMs));

    EXPECT_TRUE (lanes.removed.empty());
    ASSERT_TRUE (lanes.made[0]->markers.isValid());
    expectTheFormIn (lanes.made[0]->markers);
    // The lane is written with the open document's undo manager, which ties the new markers to the
    // song's history.
    EXPECT_EQ (lanes.made[0]->lastUndo, &undo);
    EXPECT_TRUE (sections.getState().isEquivalentTo (before)) << "the song keeps its sections and levels";
}

// A lane is made before the outcome is known, so a failure has to take it away again. In each
// round the lane removed last must be the one made last, without markers, and the song must gain
// no undo step.
TEST_F (SectionAnalysisTest, AFailedRunIntoANewLaneRemovesItsLane)
{
    loadSong(); // no beats: both methods fail
    startDocument();
    testing_support::ExtraLaneRecorder lanes (core);
    sections.newTrack = true;
    for (int method : { 0, 2 })
    {
        SCOPED_TRACE (method);
        Analyzers::sectionMethod = method;
        Analyzers::computeSections (true);
        ASSERT_TRUE (pumpUntil ([] { return ! Analyzers::sectionsRunning; }, kWaitMs));
        ASSERT_EQ (lanes.made.size(), lanes.removed.size());
        EXPECT_EQ (lanes.removed.back(), lanes.made.back());
        EXPECT_FALSE (lanes.made.back()->markers.isValid());
    }
    EXPECT_FALSE (document->getUndoManager().canUndo());
}
