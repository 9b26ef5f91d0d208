/*
 * Runs a small probe job through the analysis job frame and checks how it starts, stops, fails and
 * answers. The test starts a probe in place or on a one-thread pool, the probe records its
 * progress in a shared log, and the closure it hands over writes the outcome to the same log once
 * messages are dispatched. Tests therefore have to pump messages before they look at the delivery
 * fields. The pool is a local of each test that needs one, and the fixture clears the pointer to
 * it afterwards.
 */
#include "analysis/jobs/AnalysisJob.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "jobs/JobTestSupport.h"
#include "support/TestCoreServices.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using analysis_test::pumpFor;
using analysis_test::pumpUntil;

namespace
{
/** What the requester of a probe job saw and what the probe did. */
struct ProbeLog
{
    // The first three fields are atomic because a pool thread writes them while the test thread
    // polls them. The delivery fields further down are plain, as they are written and read on the
    // message thread.
    std::atomic<int> chunksDone { 0 };
    std::atomic<bool> cleanedUp { false };
    std::atomic<bool> processStarted { false };
    juce::WaitableEvent release;                // the probe waits for it before its chunks
    int deliveries = 0;                          // message thread
    AnalysisJob::Outcome outcome = AnalysisJob::Outcome::Completed;
    // Starts at -1 so that a delivery after zero chunks can be told from no delivery.
    int deliveredChunks = -1;
    bool deliveredOnMessageThread = false;
    juce::ValueTree published { "Published" };  // what a requester stores on Completed only
};

enum class Behaviour
{
    work,
    waitForRelease,
    throwStdException,
    throwText
};

/** Works in chunks through the frame's percent callback, like an analysis that takes one. */
class ProbeJob : public AnalysisJob
{
public:
    static constexpr int kChunks = 50;

    ProbeJob (const std::string& name, std::shared_ptr<ProbeLog> logToUse, Behaviour how)
        : AnalysisJob (jobNameOr (name, "Probe 1")), log (std::move (logToUse)), behaviour (how)
    {
    }

protected:
    // Ends in one of three ways: by throwing before any chunk, by returning early when the
    // progress callback asks for it, or after all 50 chunks.
    void process() override
    {
        log->processStarted = true;
        if (behaviour == Behaviour::throwStdException)
            throw std::runtime_error ("model failed");
        if (behaviour == Behaviour::throwText)
            throw "DataModelStore::Get: data model name was not found.";
        if (behaviour == Behaviour::waitForRelease)
            while (! log->release.wait (5))
                if (shouldAbort())
                    break;

        const auto progress = makeProgressCallback();
        for (int i = 0; i < kChunks; ++i)
        {
            // Reports 0, 2, 4 up to 98 percent. A true result means stop, and the return leaves
            // the chunk count at what was really finished.
            if (progress ((i * 100) / kChunks))
                return;
            juce::Thread::sleep (2);
            ++chunks;
            log->chunksDone = chunks;
        }
    }

    void cleanup() override { log->cleanedUp = true; }

    std::function<void (Outcome)> makeDelivery() override
    {
        // The closure shares ownership of the log and copies the chunk count, so it needs nothing
        // from the job itself when it runs later. The count is the one at the moment the closure
        // is made, which is why it has to be made after the work to report all 50 chunks.
        return [logCopy = log, done = chunks] (Outcome outcome)
        {
            ++logCopy->deliveries;
            logCopy->outcome = outcome;
            logCopy->deliveredChunks = done;
            logCopy->deliveredOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            if (outcome == Outcome::Completed)
                logCopy->published.setProperty ("chunks", done, nullptr);
        };
    }

private:
    std::shared_ptr<ProbeLog> log;
    Behaviour behaviour;
    int chunks = 0;
};

class AnalysisJobTest : public ::testing::Test
{
protected:
    testing_support::TestCoreServices core;
    // A pool declared in a test body is already destroyed when this runs, so the pointer is reset
    // before core is torn down.
    void TearDown() override { core.jobPool = nullptr; }

    std::shared_ptr<ProbeLog> log = std::make_shared<ProbeLog>();
};
} // namespace

TEST_F (AnalysisJobTest, EmptyNameGetsTheDefaultAndAGivenNameIsKept)
{
    EXPECT_EQ (AnalysisJob::jobNameOr ("", "Bars 1"), "Bars 1");
    EXPECT_EQ (AnalysisJob::jobNameOr ("Bars 2", "Bars 1"), "Bars 2");

    ProgressMonitoredThreadPool pool (1);
    core.jobPool = &pool;
    const auto named = AnalysisJob::start (std::make_unique<ProbeJob> ("Bars 7", log, Behaviour::work), true);
    ASSERT_NE (named, nullptr);
    EXPECT_EQ (named->name, "Bars 7");

    auto otherLog = std::make_shared<ProbeLog>();
    const auto unnamed = AnalysisJob::start (std::make_unique<ProbeJob> ("", otherLog, Behaviour::work), true);
    ASSERT_NE (unnamed, nullptr);
    EXPECT_EQ (unnamed->name, "Probe 1");

    // Both deliveries are awaited before the test ends, since the jobs run one after the other on
    // the single worker.
    ASSERT_TRUE (pumpUntil ([&] { return log->deliveries == 1 && otherLog->deliveries == 1; }));
    EXPECT_TRUE (named->isFinished());
}

TEST_F (AnalysisJobTest, ForegroundJobRunsAtOnceButDeliversOnlyWhenMessagesAreDispatched)
{
    const auto record = AnalysisJob::start (std::make_unique<ProbeJob> ("", log, Behaviour::work), false);

    EXPECT_EQ (record, nullptr);                    // a job run in place has no record
    EXPECT_EQ (log->chunksDone.load(), ProbeJob::kChunks);
    EXPECT_TRUE (log->cleanedUp.load());
    // The work and the cleanup are done, yet nothing was delivered: the answer waits in the
    // message queue until the pump below.
    EXPECT_EQ (log->deliveries, 0);

    pumpFor (20);
    EXPECT_EQ (log->deliveries, 1);
    EXPECT_TRUE (log->deliveredOnMessageThread);
    EXPECT_EQ (log->outcome, AnalysisJob::Outcome::Completed);
    EXPECT_EQ (static_cast<int> (log->published.getProperty ("chunks")), ProbeJob::kChunks);
}

TEST_F (AnalysisJobTest, BackgroundJobWithoutPoolRunsInPlace)
{
    // No pool is put into core here, so the request for a background run is carried out on the
    // calling thread and the chunks are complete on return.
    AnalysisJob::start (std::make_unique<ProbeJob> ("", log, Behaviour::work), true);
    EXPECT_EQ (log->chunksDone.load(), ProbeJob::kChunks);
    ASSERT_TRUE (pumpUntil ([&] { return log->deliveries == 1; }));
    EXPECT_EQ (log->outcome, AnalysisJob::Outcome::Completed);
}

TEST_F (AnalysisJobTest, CancelMidwayStopsEarlyCleansUpAndPublishesNothing)
{
    ProgressMonitoredThreadPool pool (1);
    core.jobPool = &pool;

    const auto record = AnalysisJob::start (std::make_unique<ProbeJob> ("", log, Behaviour::work), true);
    ASSERT_NE (record, nullptr);
    // Three finished chunks prove that the work is under way. The remaining 47 take at least 2 ms
    // each, which leaves time for the abort to arrive before the end.
    ASSERT_TRUE (pumpUntil ([&] { return log->chunksDone.load() >= 3; }));
    record->requestAbort();

    ASSERT_TRUE (pumpUntil ([&] { return log->deliveries == 1; }));
    EXPECT_EQ (log->outcome, AnalysisJob::Outcome::Aborted);
    EXPECT_TRUE (log->cleanedUp.load());
    EXPECT_LT (log->deliveredChunks, ProbeJob::kChunks);
    EXPECT_FALSE (log->published.hasProperty ("chunks"));
    EXPECT_TRUE (record->isFinished());
}

TEST_F (AnalysisJobTest, ThrownErrorsNeverEscapeAndReportFailed)
{
    // The second kind throws a plain character pointer, which a handler for std::exception does
    // not catch, so the frame needs a broader handler as well.
    for (auto how : { Behaviour::throwStdException, Behaviour::throwText })
    {
        SCOPED_TRACE (how == Behaviour::throwText ? "text" : "std::exception");
        auto thisLog = std::make_shared<ProbeLog>();
        AnalysisJob::start (std::make_unique<ProbeJob> ("", thisLog, how), false);
        ASSERT_TRUE (pumpUntil ([&] { return thisLog->deliveries == 1; }));
        EXPECT_EQ (thisLog->outcome, AnalysisJob::Outcome::Failed);
        EXPECT_TRUE (thisLog->cleanedUp.load());
        EXPECT_FALSE (thisLog->published.hasProperty ("chunks"));
    }
}

TEST_F (AnalysisJobTest, JobDroppedFromTheQueueStillAnswersAborted)
{
    ProgressMonitoredThreadPool pool (1);
    core.jobPool = &pool;

    auto blockerLog = std::make_shared<ProbeLog>();
    AnalysisJob::start (std::make_unique<ProbeJob> ("Blocker", blockerLog, Behaviour::waitForRelease), true);
    // The only worker must be busy with the blocker before the second job is added, otherwise that
    // job could start at once.
    ASSERT_TRUE (pumpUntil ([&] { return blockerLog->processStarted.load(); }));

    const auto queued = AnalysisJob::start (std::make_unique<ProbeJob> ("Queued", log, Behaviour::work), true);
    // A slow abort handler gives the blocker time to end on its abort and free the worker: the
    // queued job must already be out of the queue by then.
    queued->onAbort = [] { juce::Thread::sleep (200); };
    pool.StopAllJobs ("");

    ASSERT_TRUE (pumpUntil ([&] { return log->deliveries == 1 && blockerLog->deliveries == 1; }));
    // The queued job never entered its process method, but its requester is still told that it was
    // aborted.
    EXPECT_FALSE (log->processStarted.load());
    EXPECT_EQ (log->outcome, AnalysisJob::Outcome::Aborted);
    EXPECT_EQ (blockerLog->outcome, AnalysisJob::Outcome::Aborted);
    EXPECT_TRUE (queued->isFinished());
}
