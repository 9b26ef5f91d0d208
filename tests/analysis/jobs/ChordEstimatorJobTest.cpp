/*
 * Tests chord estimation from a generated chord song to the marker tree that the callback
 * receives, and the recognizer that the chords model keeps afterwards. The fixture provides the
 * registered models and a one-thread pool, a test launches a job with a request, and pumping
 * messages brings the delivery. Besides the normal run, the tests cover an abort, a signal that
 * cannot be analysed, a song replaced during the run and chord model settings that cannot be used.
 * The recognizer is expected in the model only after a completed run whose song is still the
 * current one.
 */
#include "analysis/jobs/ChordEstimatorJob.h"
#include "app/AppPaths.h"
#include "app/Identifiers.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "jobs/JobTestSupport.h"
#include "model/ChordsDataModel.h"
#include "music/ChordLabels.h"
#include "support/ChordSignals.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <thread>

using analysis_test::pumpUntil;

namespace
{
constexpr int kRate = ChordEstimatorJob::kAnalysisRate;
constexpr double kChordSeconds = 2.0;

struct Delivery
{
    int calls = 0;
    juce::ValueTree chords;
    // Starts as Completed, so the tests that expect Failed or Aborted pass only if the callback
    // really delivered that status.
    ChordEstimatorTask::CallbackStatus status = ChordEstimatorTask::CallbackStatus::Completed;
};

std::shared_ptr<std::vector<double>> beatsEvery (double seconds, double until)
{
    auto beats = std::make_shared<std::vector<double>>();
    // The end is exclusive: steps of 0.5 up to 2.0 give 0, 0.5, 1.0 and 1.5.
    for (double t = 0.0; t < until; t += seconds)
        beats->push_back (t);
    return beats;
}

/** Root pitch class of the chord sounding at time t in a delivered tree, -1 for none or "N". */
int rootAt (const juce::ValueTree& chords, double t)
{
    for (const auto& marker : chords)
        if ((double) marker[IDs::startTime] <= t && t < (double) marker[IDs::endTime])
        {
            int root = -1, bass = -1;
            std::string quality;
            ChordQualityTemplate definition;
            parseChordLabel (marker[IDs::markerText].toString().toStdString(), root, quality, bass, definition);
            return root;
        }
    return -1;
}

class ChordEstimatorJobTest : public ::testing::Test
{
protected:
    ChordEstimatorJobTest()
    {
        core.jobPool = &pool;
    }

    ~ChordEstimatorJobTest() override
    {
        // Jobs are stopped while core still points at the pool and the models exist. The pointer
        // is cleared afterwards, before the members are destroyed.
        pool.StopAllJobs ("");
        core.jobPool = nullptr;
    }

    ChordEstimatorJob::Callback recordInto (Delivery& d)
    {
        return [&d] (const juce::ValueTree& chords, ChordEstimatorTask::CallbackStatus s)
        {
            ++d.calls;
            // A ValueTree is a handle to shared data, so a deep copy keeps later changes to the
            // delivered tree out of the record.
            d.chords = chords.createCopy();
            d.status = s;
        };
    }

    std::shared_ptr<std::vector<double>> song (int rounds = 2)
    {
        return std::make_shared<std::vector<double>> (
            testing_support::makeChordSong (testing_support::popProgression (kChordSeconds, rounds), kRate));
    }

    testing_support::TestCoreServices core;
    testing_support::RegisteredModels models;
    // Refers into the member above, which therefore has to be declared first.
    ChordsDataModel& model = models.chords;
    ProgressMonitoredThreadPool pool { 1 };
};
} // namespace

TEST (ChordEstimatorJobTreeTest, SegmentsBecomeMarkersWithTimesAsText)
{
    const auto tree = ChordEstimatorJob::makeChordsTree ({ { 0.0, 1.5, "N" }, { 1.5, 3.25, "Am" } });
    EXPECT_TRUE (tree.hasType (IDs::Chords));
    ASSERT_EQ (tree.getNumChildren(), 2);
    const auto am = tree.getChild (1);
    EXPECT_TRUE (am.hasType (IDs::Marker));
    // Times are stored as text, and the check below makes sure that the property is a string and
    // not a number that merely prints the same.
    EXPECT_EQ (am[IDs::startTime].toString(), "1.5");
    EXPECT_TRUE (am[IDs::startTime].isString());
    EXPECT_EQ (am[IDs::endTime].toString(), "3.25");
    EXPECT_EQ (am[IDs::markerText].toString(), "Am");
}

TEST_F (ChordEstimatorJobTest, GeneratedSongGetsItsChordsAndTheModelTheRecognizer)
{
    Delivery d;
    const auto signal = song();
    const double length = (double) signal->size() / kRate;
    // Tuning 0: the job estimates it itself.
    ChordEstimatorJob::launch ({ .signal = signal, .chordModel = "Best", .beatTimes = beatsEvery (0.5, length) },
                               recordInto (d));
    ASSERT_TRUE (pumpUntil ([&] { return d.calls > 0; }, 120000));
    EXPECT_EQ (d.calls, 1);
    ASSERT_EQ (d.status, ChordEstimatorTask::CallbackStatus::Completed);
    ASSERT_GE (d.chords.getNumChildren(), 4);

    // Segments follow each other in time order.
    double previousEnd = 0.0;
    for (const auto& marker : d.chords)
    {
        // Each start is compared with the end before it, and the first with 0, so gaps, overlaps
        // and a late first chord all fail.
        EXPECT_NEAR ((double) marker[IDs::startTime], previousEnd, 1.0e-6);
        previousEnd = marker[IDs::endTime];
    }

    // Mid-chord the roots are C, G, A, F.
    const int roots[] { 0, 7, 9, 5 };
    int right = 0, total = 0;
    // Samples the middle of each two-second chord: i = 0 looks at 1.0 s, i = 1 at 3.0 s and i = 7
    // at 15.0 s. Borders found slightly early or late therefore do not matter.
    for (int i = 0; i < 8; ++i, ++total)
        right += rootAt (d.chords, (i + 0.5) * kChordSeconds) == roots[i % 4] ? 1 : 0;
    // One of the eight chords may be wrong.
    EXPECT_GE (right, total - 1);

    EXPECT_NE (model.getLastRecognizer(), nullptr);
}

TEST_F (ChordEstimatorJobTest, AbortWhileRecognisingDeliversNoChords)
{
    Delivery d;
    ChordEstimatorJob::launch ({ .signal = song (24), .chordModel = "Best", .tuningFrequency = 440.0f, .jobName = "Chord test" },
                               recordInto (d));
    // The shared pointer keeps the task record valid for the watcher, even if the pool lets go of
    // the task.
    std::shared_ptr<ProgressMonitorTask> record;
    for (auto& task : pool.getTasks())
        if (task->name == "Chord test")
            record = task;
    ASSERT_NE (record, nullptr);

    // A watcher of its own stops the job as soon as it reports progress, while the message thread
    // is busy waiting; over three minutes of music the recognition is then far from done.
    double progressAtAbort = -1.0;
    std::thread watcher ([&]
    {
        while (record->getProgress() <= 0.0)
            std::this_thread::yield();
        progressAtAbort = record->getProgress();
        record->requestAbort();
    });
    // Joining blocks the message thread until the abort has been requested, so no delivery can be
    // dispatched before that. It also makes it safe to read progressAtAbort without a lock.
    watcher.join();
    ASSERT_LT (progressAtAbort, 0.9) << "the job had nearly finished before it was stopped";

    ASSERT_TRUE (pumpUntil ([&] { return d.calls > 0; }, 60000));
    EXPECT_EQ (d.status, ChordEstimatorTask::CallbackStatus::Aborted);
    // An aborted run still delivers a tree of the usual type, only without markers, so the
    // callback need not handle an invalid tree.
    EXPECT_TRUE (d.chords.hasType (IDs::Chords));
    EXPECT_EQ (d.chords.getNumChildren(), 0);
    EXPECT_EQ (model.getLastRecognizer(), nullptr);
}

TEST_F (ChordEstimatorJobTest, RecognitionThatCannotRunIsAFailureNotAnAbort)
{
    // Covers both a null pointer and a vector without samples. Neither can be analysed, and nobody
    // asked for a stop, so Aborted would be the wrong answer.
    for (auto signal : { std::shared_ptr<std::vector<double>>(), std::make_shared<std::vector<double>>() })
    {
        Delivery d;
        ChordEstimatorJob::launch ({ .signal = signal, .chordModel = "Best", .tuningFrequency = 440.0f }, recordInto (d));
        ASSERT_TRUE (pumpUntil ([&] { return d.calls > 0; }, 60000));
        EXPECT_EQ (d.status, ChordEstimatorTask::CallbackStatus::Failed);
        EXPECT_EQ (d.chords.getNumChildren(), 0);
    }
    EXPECT_EQ (model.getLastRecognizer(), nullptr);
}

TEST_F (ChordEstimatorJobTest, RecognizerOfASongThatWasReplacedIsNotKept)
{
    Delivery d;
    ChordEstimatorJob::launch ({ .signal = song (1), .chordModel = "Best", .tuningFrequency = 440.0f }, recordInto (d));
    // This happens after the launch but before messages are pumped, so the state has changed by
    // the time the result is delivered. The chords still arrive as Completed, while the recognizer
    // of the old song is not stored.
    model.setChordsState (juce::ValueTree (IDs::Tonal), nullptr); // another song opens meanwhile
    ASSERT_TRUE (pumpUntil ([&] { return d.calls > 0; }, 120000));
    EXPECT_EQ (d.status, ChordEstimatorTask::CallbackStatus::Completed);
    EXPECT_EQ (model.getLastRecognizer(), nullptr);
}

namespace
{
/** Collects log lines while it is the current logger. */
struct LogLines : juce::Logger
{
    // Remembers the logger that was active and puts it back on destruction, so nothing logs to
    // this object once it is gone.
    LogLines() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& m) override
    {
        // Jobs may log from the pool thread while the test thread searches the lines, so both
        // sides take the lock.
        const juce::ScopedLock hold (lock);
        lines.add (m);
    }
    juce::StringArray containing (const juce::String& text)
    {
        const juce::ScopedLock hold (lock);
        juce::StringArray found;
        for (auto& l : lines)
            if (l.contains (text))
                found.add (l);
        return found;
    }
    juce::CriticalSection lock;
    juce::StringArray lines;
    juce::Logger* previous;
};
}

// The song's automatic analysis asks for the built-in models when the "ChordModel" setting names
// no usable bundle: a name leaving the models folder, a model that is not there, a damaged bundle.
TEST_F (ChordEstimatorJobTest, AnUnusableChordModelSettingFallsBackToTheBuiltInModelsWhenAsked)
{
    // Has to exist before the application data folder is asked for, because the model files below
    // are written there.
    testing_support::ScopedAppPaths paths;
    const auto modelFolder = AppPaths::getAppDataFolder().getChildFile ("models");
    ASSERT_TRUE (modelFolder.createDirectory().wasOk());
    ASSERT_TRUE (modelFolder.getChildFile ("Broken.cm").replaceWithText ("not a chord model"));
    // A bundle beside the models folder, which "../" would reach.
    ASSERT_TRUE (modelFolder.getSiblingFile ("Outside.cm").replaceWithText ("not a chord model either"));

    for (const char* setting : { "../Outside", "Broken", "NotInstalled" })
    {
        SCOPED_TRACE (setting);
        // A new collector for each setting starts with no lines, so the count below covers this
        // run alone.
        LogLines log;
        Delivery fallback;
        ChordEstimatorJob::launch ({ .signal = song (1), .chordModel = setting, .tuningFrequency = 440.0f,
                                     .builtInWhenUnusable = true },
                                   recordInto (fallback));
        ASSERT_TRUE (pumpUntil ([&] { return fallback.calls > 0; }, 120000));
        EXPECT_EQ (fallback.status, ChordEstimatorTask::CallbackStatus::Completed);
        EXPECT_GE (fallback.chords.getNumChildren(), 2);
        // Returns a copy of the matching lines, taken before the strict run starts, so that run
        // cannot add to the count.
        const auto said = log.containing ("the built-in chord model is used instead");
        ASSERT_EQ (said.size(), 1) << "said once";
        EXPECT_TRUE (said[0].contains (setting)) << said[0];

        // Without the fallback (the user's explicit choice of a model) the run fails.
        Delivery strict;
        // The request differs from the one above only in leaving out builtInWhenUnusable, so the
        // changed outcome comes from that flag.
        ChordEstimatorJob::launch ({ .signal = song (1), .chordModel = setting, .tuningFrequency = 440.0f },
                                   recordInto (strict));
        ASSERT_TRUE (pumpUntil ([&] { return strict.calls > 0; }, 120000));
        EXPECT_EQ (strict.status, ChordEstimatorTask::CallbackStatus::Failed);
        EXPECT_EQ (strict.chords.getNumChildren(), 0);
    }
}
