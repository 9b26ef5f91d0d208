/*
 * Runs section detection jobs on synthetic songs and checks the marker list they deliver. A job
 * gets its signal and beat times as shared vectors, works on the fixture's two-thread pool and
 * answers through a callback that fills a local Result while the test pumps the message loop. One
 * test follows a successful run and checks that the markers cover the song; another shows that
 * failures and stops still answer, with an empty list. The settings test needs no job and pins the
 * chroma features that the sections are computed from.
 */
#include "analysis/jobs/SectionDetectJob.h"
#include "app/Identifiers.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "jobs/JobTestSupport.h"
#include "support/SectionTestSongs.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using analysis_test::pumpUntil;
using testing_support::makeSectionTestSong;

namespace
{
struct Result
{
    int calls = 0;
    juce::ValueTree timings;
    // Empty until a delivery, and an empty optional equals no status, so a comparison cannot pass
    // by a default value.
    std::optional<SectionDetectTask::CallbackStatus> status;
    // Gone with the result: a delivery after a failed test (a timeout) finds it so and writes nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

SectionDetectJob::Callback recordInto (Result& r)
{
    return [&r, alive = std::weak_ptr<bool> (r.alive)] (juce::ValueTree& tree, SectionDetectTask::CallbackStatus s)
    {
        if (alive.expired())
            return;
        ++r.calls;
        r.timings = tree;
        r.status = s;
    };
}

// The vectors are shared, not copied: the caller's own pointers stay valid after the move, because
// the parameters are taken by value.
std::unique_ptr<SectionDetectJob> makeJob (const testing_support::SectionTestSong& song,
                                           std::shared_ptr<std::vector<double>> signal,
                                           std::shared_ptr<std::vector<double>> beats, Result& r)
{
    return std::make_unique<SectionDetectJob> (
        SectionDetectJob::Options { .input = { .signal = std::move (signal), .beatTimes = std::move (beats) },
                                    .songLengthSeconds = song.lengthSeconds() },
        recordInto (r));
}

class SectionDetectJobTest : public ::testing::Test
{
protected:
    ~SectionDetectJobTest() override
    {
        // Jobs are stopped and the registered pointer cleared while the pool still exists; the
        // members are destroyed only after this body, in reverse order, the pool before core.
        pool.StopAllJobs ("");
        core.jobPool = nullptr;
    }

    testing_support::TestCoreServices core;
    ProgressMonitoredThreadPool pool { 2 };
    testing_support::SectionTestSong song = makeSectionTestSong ("ABAB", 16); // 32 s sections
};
} // namespace

TEST_F (SectionDetectJobTest, NamedSectionsTileTheSong)
{
    core.jobPool = &pool;
    Result r;
    SectionDetectJob::launch ({ .input = { .signal = song.signalAsDouble(), .beatTimes = song.beatTimes() },
                                .songLengthSeconds = song.lengthSeconds() },
                              recordInto (r));
    // Only a guard against a job that never ends: on a starved machine the job's half second of
    // work has taken over 15 s.
    ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }, 120000));
    ASSERT_EQ (r.status, SectionDetectTask::CallbackStatus::Completed);
    ASSERT_TRUE (r.timings.hasType (IDs::SectionTimings));
    ASSERT_GT (r.timings.getNumChildren(), 1);
    double expectedStart = 0.0;
    for (const auto& marker : r.timings)
    {
        EXPECT_TRUE (marker.hasType (IDs::Marker));
        EXPECT_NEAR ((double) marker[IDs::startTime], expectedStart, 1.0e-3);
        EXPECT_GT ((double) marker[IDs::endTime], (double) marker[IDs::startTime]);
        EXPECT_FALSE (marker[IDs::markerText].toString().isEmpty());
        EXPECT_FALSE (marker.hasProperty (IDs::markerColor)) << "the caller colours the markers";
        // Each marker has to start where the one before it ended, within 1 ms, so neither a gap
        // nor an overlap passes. The first must start at 0, and after the loop the last end is
        // compared with the song's length.
        expectedStart = marker[IDs::endTime];
    }
    EXPECT_NEAR (expectedStart, song.lengthSeconds(), 1.0e-2);
}

TEST_F (SectionDetectJobTest, FailuresAndStopsDeliverAnEmptyList)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<std::vector<double>> signal, beats;
        bool abortFirst;
        SectionDetectTask::CallbackStatus status;
    };
    // Only the status differs between the rows: a missing input is Failed and a stop is Aborted,
    // while the tree keeps its type and has no markers in either case.
    const Case cases[] = {
        { "no signal", std::make_shared<std::vector<double>>(), song.beatTimes(), false,
          SectionDetectTask::CallbackStatus::Failed },
        { "no beats to segment", song.signalAsDouble(), std::make_shared<std::vector<double>>(), false,
          SectionDetectTask::CallbackStatus::Failed },
        { "stopped", song.signalAsDouble(), song.beatTimes(), true, SectionDetectTask::CallbackStatus::Aborted },
    };
    core.jobPool = &pool;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A stop asked for while the job waits behind two busy threads.
        const auto first = analysis_test::occupyPoolThread();
        // The pool has two threads, so both must be taken; with one free, the job could start
        // before requestAbort is called. Each call returns only once its blocker runs.
        const auto second = analysis_test::occupyPoolThread();
        Result r;
        auto task = AnalysisJob::start (makeJob (song, c.signal, c.beats, r), true);
        ASSERT_NE (task, nullptr);
        if (c.abortFirst)
            task->requestAbort();
        // Released only after the abort request, so a stopped job meets the request as soon as it
        // gets a thread.
        first->release.signal();
        second->release.signal();
        ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }, 120000)); // a hang guard, as above
        EXPECT_EQ (r.status, c.status);
        EXPECT_TRUE (r.timings.hasType (IDs::SectionTimings));
        EXPECT_EQ (r.timings.getNumChildren(), 0);
    }
}

TEST (SectionDetectJobSettingsTest, SectionChromaIsBeatSynchronousTwelveBinsFromC1ToC8)
{
    const auto s = SectionDetectJob::sectionFeatureSettings();
    EXPECT_TRUE (s.beatsync);
    EXPECT_EQ (s.cq_bpo, 12);
    // The two limits are seven octaves apart, a factor of 128, which at twelve bins an octave puts
    // one bin on each semitone.
    EXPECT_NEAR (s.cq_minFreq, 32.70, 0.01);
    EXPECT_NEAR (s.cq_maxFreq, 4186.01, 0.01);
    EXPECT_EQ (s.chromaNormalize, NormalizationType::Max);
    EXPECT_EQ (s.beatsyncDoubleBpmIfLessThan, 0);
    EXPECT_FLOAT_EQ (s.beatsync_neighborhood, 0.6f);
    EXPECT_EQ (s.numSubBands, 1);
    EXPECT_FALSE (s.verbose);
}
