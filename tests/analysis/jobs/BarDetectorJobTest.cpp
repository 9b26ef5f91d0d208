/*
 * Tests bar detection on synthetic click tracks, from launching a job to the beats it delivers. A
 * generated signal goes in, the job tracks it with a small network model or with the older
 * estimator, and the callback stores the result for comparison with the known click times. The
 * network tracker is a shared instance, so the fixture unloads it before and after each test and
 * sets the model file path back to empty. Tests that need the network are skipped when ONNX
 * Runtime or the generated model is not available. The estimator behind the fallback is also
 * called directly, without a job.
 */
#include "analysis/beats/RnnBeatTracker.h"
#include "analysis/jobs/BarDetectorJob.h"
#include "analysis/jobs/RunHpaBeatTracker.h"
#include "app/Identifiers.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "beats/TestBeatModels.h"
#include "jobs/JobTestSupport.h"
#include "separation/OrtApiLoader.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "support/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

using analysis_test::pumpUntil;

namespace
{
constexpr int kRate = 11025;
constexpr double kMatchWindowSeconds = 0.07;

/** Noise bursts (fixed seed) at a steady tempo from 1 s on, as a mono 11025 Hz signal. */
std::shared_ptr<std::vector<double>> clickTrack (double bpm, double seconds, std::vector<double>& clickTimes)
{
    // At 120 BPM the interval is 60 / 120 = 0.5 s. The generator also fills in the click times,
    // which serve as the reference for recall.
    const testing_support::ClickTrack track { .sampleRate = kRate, .seconds = seconds, .firstSeconds = 1.0,
                                              .intervalSeconds = 60.0 / bpm, .endSeconds = seconds - 0.5,
                                              .burstSamples = 110, .decaySamples = 25.0, .seed = 42 };
    return std::make_shared<std::vector<double>> (testing_support::makeClickSamples<double> (track, &clickTimes));
}

/** Share of reference clicks with a detected beat within the match window. */
double recall (const std::vector<double>& detected, const std::vector<double>& reference)
{
    int hits = 0;
    for (double r : reference)
        for (double d : detected)
            if (std::abs (d - r) <= kMatchWindowSeconds)
            {
                ++hits;
                // A reference click counts once, however many detected beats lie near it. Surplus
                // detections do not lower the result, so this measures missed clicks only.
                break;
            }
    // An empty reference gives 0, which avoids dividing by zero and makes a threshold check fail
    // instead of passing with nothing compared.
    return reference.empty() ? 0.0 : (double) hits / (double) reference.size();
}

// Holds what the job's callback received. The status starts as Failed, so a test expecting
// Completed can pass only if the callback set it.
struct Delivery
{
    int calls = 0;
    juce::ValueTree tree;
    std::shared_ptr<std::vector<double>> beats;
    std::shared_ptr<const std::vector<float>> downbeats;
    BarDetectorTask::CallbackStatus status = BarDetectorTask::CallbackStatus::Failed;
};

class BarDetectorJobTest : public ::testing::Test
{
protected:
    testing_support::TestCoreServices core;
    BarDetectorJobTest()
    {
        // The tracker outlives a single test, so a model loaded by an earlier one is dropped here.
        // The pool is a member and is already constructed when its address is taken below.
        RnnBeatTracker::getInstance().unload();
        core.jobPool = &pool;
    }

    ~BarDetectorJobTest() override
    {
        // This body runs before the members are destroyed, so core stops pointing at the pool, and
        // at a model inside the temporary folder, while both still exist.
        core.jobPool = nullptr;
        core.setBeatModelFile ({});
        RnnBeatTracker::getInstance().unload();
    }

    // Launches a background job and pumps messages until its callback has run, which makes the
    // asynchronous call look like a plain function. The lambda writes into a local by reference,
    // so the wait has to come before the return.
    Delivery run (std::shared_ptr<std::vector<double>> signal)
    {
        Delivery d;
        BarDetectorJob::launch (std::move (signal), nullptr, { 0.0, 0.0 }, 0, true, {},
                                [&d] (juce::ValueTree t, std::shared_ptr<std::vector<double>> b,
                                      std::shared_ptr<const std::vector<float>> db,
                                      BarDetectorTask::CallbackStatus s)
                                {
                                    ++d.calls;
                                    d.tree = t;
                                    d.beats = std::move (b);
                                    d.downbeats = std::move (db);
                                    d.status = s;
                                });
        EXPECT_TRUE (pumpUntil ([&] { return d.calls > 0; }, 60000));
        return d;
    }

    testing_support::TempFolder folder;
    ProgressMonitoredThreadPool pool { 1 };
};
} // namespace

TEST_F (BarDetectorJobTest, WithoutAModelFileTheOlderEstimatorFindsTheBeats)
{
    // The file is never created, so the path is set but there is no network to load, and the job
    // has to choose the older estimator.
    core.setBeatModelFile (folder.get().getChildFile ("missing.onnx"));
    std::vector<double> clicks;
    const auto d = run (clickTrack (120.0, 20.0, clicks));
    EXPECT_EQ (d.calls, 1);
    EXPECT_EQ (d.status, BarDetectorTask::CallbackStatus::Completed);
    EXPECT_EQ (BarDetectorJob::getLastMethod(), BarDetectorJob::Method::olderEstimator);
    EXPECT_TRUE (d.tree.hasType ("BeatTimings"));
    EXPECT_EQ (d.tree.getNumProperties(), 0);
    // Null, not an empty list, is how the absence of downbeat values is reported.
    EXPECT_EQ (d.downbeats, nullptr);
    ASSERT_NE (d.beats, nullptr);
    EXPECT_GE (recall (*d.beats, clicks), 0.9);
}

TEST_F (BarDetectorJobTest, NetworkBeatsArriveOneFrameLaterThanTheirFrames)
{
    if (! OrtApiLoader::isAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    juce::String whyNot;
    const auto model = test_beat_models::make ("onset", folder.get(), whyNot);
    // An empty file object means that the model could not be made, and the reason is passed on as
    // the skip message.
    if (model == juce::File())
        GTEST_SKIP() << whyNot;
    core.setBeatModelFile (model);

    std::vector<double> clicks;
    const auto signal = clickTrack (120.0, 20.0, clicks);
    const auto d = run (signal);
    EXPECT_EQ (d.status, BarDetectorTask::CallbackStatus::Completed);
    EXPECT_EQ (BarDetectorJob::getLastMethod(), BarDetectorJob::Method::network);
    ASSERT_NE (d.beats, nullptr);
    EXPECT_GE (recall (*d.beats, clicks), 0.9);

    // The same signal tracked directly: every delivered beat is its frame time plus 512/44100 s.
    std::vector<float> samples (signal->begin(), signal->end());
    const auto direct = RnnBeatTracker::getInstance().TrackBeats (samples, kRate);
    ASSERT_NE (direct, nullptr);
    // Equal sizes are required first, because the loop below indexes both lists with the same
    // position.
    ASSERT_EQ (direct->size(), d.beats->size());
    // The shift is 512 / 44100 = 0.01161 s. A beat tracked at 1.000 s is thus delivered at about
    // 1.01161 s, and the tolerance allows only for rounding.
    for (size_t i = 0; i < direct->size(); ++i)
        EXPECT_NEAR ((*d.beats)[i], (*direct)[i] + 512.0 / 44100.0, 1.0e-12);
    // Frame times do not go below zero, so even a beat in the very first frame would be delivered
    // no earlier than the shift itself.
    EXPECT_GE (d.beats->front(), 0.0116);
    EXPECT_EQ (d.downbeats, nullptr) << "the network has no downbeat output";
}

TEST_F (BarDetectorJobTest, BrokenNetworkIsReportedAndTheOlderEstimatorTakesOver)
{
    if (! OrtApiLoader::isAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    // "wrongname" has no "beats" output, "baddownbeats" a "downbeats" output of three dimensions.
    for (const char* kind : { "wrongname", "baddownbeats" })
    {
        SCOPED_TRACE (kind);
        juce::String whyNot;
        const auto wrong = test_beat_models::make (kind, folder.get(), whyNot);
        if (wrong == juce::File())
            GTEST_SKIP() << whyNot;
        // Without this, the second pass could still be using the state that the tracker kept from
        // the first broken model.
        RnnBeatTracker::getInstance().unload();
        core.setBeatModelFile (wrong);

        std::vector<double> clicks;
        const auto d = run (clickTrack (100.0, 16.0, clicks));
        // A network that cannot be used is not a failure for the requester: the status is
        // Completed, and only the recorded method shows which way the beats were found.
        EXPECT_EQ (d.status, BarDetectorTask::CallbackStatus::Completed);
        EXPECT_EQ (BarDetectorJob::getLastMethod(), BarDetectorJob::Method::olderEstimator);
        EXPECT_EQ (d.downbeats, nullptr);
        ASSERT_NE (d.beats, nullptr);
        EXPECT_GE (recall (*d.beats, clicks), 0.9);
    }
}

TEST_F (BarDetectorJobTest, TheNetworksDownbeatsArriveWithTheirBeats)
{
    if (! OrtApiLoader::isAvailable())
        GTEST_SKIP() << "ONNX Runtime library not available";
    juce::String whyNot;
    const auto model = test_beat_models::make ("downbeats", folder.get(), whyNot);
    if (model == juce::File())
        GTEST_SKIP() << whyNot;
    core.setBeatModelFile (model);

    std::vector<double> clicks;
    const auto signal = clickTrack (120.0, 20.0, clicks);
    const auto d = run (signal);
    EXPECT_EQ (BarDetectorJob::getLastMethod(), BarDetectorJob::Method::network);
    ASSERT_NE (d.beats, nullptr);
    ASSERT_NE (d.downbeats, nullptr);

    // Each beat's value is the network's output at the frame it was found at, not the frame of
    // its delivered (one frame later) time.
    std::vector<float> samples (signal->begin(), signal->end());
    BeatTrackingResult direct;
    // The activations are computed again outside the job, and the tracker's own helper then picks
    // the downbeat value at each beat, giving the list that the job should have delivered.
    ASSERT_TRUE (RnnBeatTracker::getInstance().ComputeActivations (samples.data(), (unsigned) samples.size(), kRate,
                                                                   direct));
    EXPECT_EQ (*d.downbeats, RnnBeatTracker::downbeatsAtBeats (direct, RnnBeatTracker::getInstance().getFrameRate()));
    // The two lists run in parallel, with one downbeat value for each beat, so a reader can use
    // the same index for both.
    ASSERT_EQ (d.downbeats->size(), d.beats->size());
}

TEST_F (BarDetectorJobTest, NoSignalGivesAnEmptyResultNotAFailure)
{
    core.setBeatModelFile (folder.get().getChildFile ("missing.onnx"));
    const auto d = run (nullptr);
    EXPECT_EQ (d.status, BarDetectorTask::CallbackStatus::Completed);
    // Either no list or one with fewer than two beats is accepted, since a single beat does not
    // define an interval.
    EXPECT_TRUE (d.beats == nullptr || d.beats->size() < 2);
}

TEST_F (BarDetectorJobTest, AbortedWhileTrackingDeliversWithAbortedStatus)
{
    core.setBeatModelFile (folder.get().getChildFile ("missing.onnx"));
    // The pool has one thread. Keeping it occupied holds the new job in the queue, so it can be
    // found by name and aborted before it gets to run.
    auto blocker = analysis_test::occupyPoolThread();
    std::vector<double> clicks;
    Delivery d;
    BarDetectorJob::launch (clickTrack (120.0, 10.0, clicks), nullptr, { 0.0, 0.0 }, 0, true, "Bars test",
                            [&d] (juce::ValueTree, std::shared_ptr<std::vector<double>> b,
                                       std::shared_ptr<const std::vector<float>>,
                                  BarDetectorTask::CallbackStatus s)
                            {
                                ++d.calls;
                                d.beats = std::move (b);
                                d.status = s;
                            });
    for (auto& task : pool.getTasks())
        if (task->name == "Bars test")
            task->requestAbort();
    // Released only after the abort was requested. In the reverse order the job might finish first
    // and report Completed.
    blocker->release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return d.calls > 0; }, 60000));
    EXPECT_EQ (d.status, BarDetectorTask::CallbackStatus::Aborted);
}

//==================================================================================================
TEST (RunHpaBeatTrackerTest, NumbersBeatsInBarsOfThree)
{
    std::vector<double> clicks;
    const auto signal = clickTrack (120.0, 12.0, clicks);
    juce::ValueTree tree ("Beats");
    auto times = std::make_shared<std::vector<double>>();
    ASSERT_TRUE (RunHpaBeatTracker (*signal, kRate, nullptr, tree, times));
    // Six beats make two full bars, enough to see the bar number rise and the beat number start
    // again.
    ASSERT_GE (tree.getNumChildren(), 6);
    ASSERT_EQ ((size_t) tree.getNumChildren(), times->size());
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild (i);
        EXPECT_TRUE (child.hasType (IDs::BarBeat));
        // Both numbers count from 1. For i = 4 the bar is 4 / 3 + 1 = 2 and the beat is 4 % 3 + 1
        // = 2.
        EXPECT_EQ ((int) child[IDs::bar], i / 3 + 1);
        EXPECT_EQ ((int) child[IDs::beat], i % 3 + 1);
        EXPECT_DOUBLE_EQ ((double) child[IDs::time], (*times)[(size_t) i]);
    }
}

TEST (RunHpaBeatTrackerTest, FailingEstimateLeavesTheTreeUnchanged)
{
    // 100 samples at 11025 Hz are about 9 ms of silence, too little to estimate a tempo from.
    const std::vector<double> tooShort (100, 0.0);
    juce::ValueTree tree ("Beats");
    EXPECT_FALSE (RunHpaBeatTracker (tooShort, kRate, nullptr, tree, std::make_shared<std::vector<double>>()));
    EXPECT_EQ (tree.getNumChildren(), 0);
}

TEST_F (BarDetectorJobTest, FileFactoryReadsTheFileAndFailsClearlyWhenItCannot)
{
    core.setBeatModelFile (folder.get().getChildFile ("missing.onnx"));
    std::vector<double> clicks;
    const auto signal = clickTrack (120.0, 12.0, clicks);
    const auto wav = folder.get().getChildFile ("clicks.wav");
    {
        juce::AudioBuffer<float> buffer (1, (int) signal->size());
        for (size_t i = 0; i < signal->size(); ++i)
            buffer.setSample (0, (int) i, (float) (*signal)[i]);
        juce::WavAudioFormat format;
        // The writer takes over the output stream. The enclosing block ends its life before the
        // job opens the file, because destroying the writer completes the WAV header and closes
        // the stream.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (wav), kRate, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    struct Case
    {
        juce::File file;
        BarDetectorTask::CallbackStatus status;
    };
    // The missing file must still lead to a callback, with Failed as its status. A factory that
    // simply returned would leave the requester waiting.
    const Case cases[] = { { wav, BarDetectorTask::CallbackStatus::Completed },
                           { folder.get().getChildFile ("absent.wav"), BarDetectorTask::CallbackStatus::Failed } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        Delivery d;
        BarDetectorJob::launchForFile (c.file.getFullPathName(), { 0.0, 0.0 }, 0, true,
                                       [&d] (juce::ValueTree, std::shared_ptr<std::vector<double>> b,
                                       std::shared_ptr<const std::vector<float>>,
                                             BarDetectorTask::CallbackStatus s)
                                       {
                                           ++d.calls;
                                           d.beats = std::move (b);
                                           d.status = s;
                                       });
        ASSERT_TRUE (pumpUntil ([&] { return d.calls > 0; }, 60000));
        EXPECT_EQ (d.status, c.status);
        if (c.status == BarDetectorTask::CallbackStatus::Completed)
        {
            ASSERT_NE (d.beats, nullptr);
            EXPECT_GE (recall (*d.beats, clicks), 0.9);
        }
    }
}
