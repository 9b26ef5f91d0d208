/*
 * Follows a job from its run to the single callback its owner receives. A job ending in
 * completeJob finishes its ProgressMonitorTask record and posts the result to the message thread;
 * one destroyed with the record unfinished goes to the setOnDropped handler instead. Callbacks can
 * arrive after the job is gone, so the outcome is held by shared_ptr, and the tests pump messages
 * before reading it.
 */
#include <gtest/gtest.h>

#include "JobTestSupport.h"
#include "app/JobWithTaskMonitoring.h"

using namespace job_test_support;

namespace
{
/** Reports a few units and completes; counts how its callbacks arrive. */
class CountingJob : public JobWithTaskMonitoring
{
public:
    CountingJob (std::shared_ptr<JobOutcome> o, int numUnits)
        : JobWithTaskMonitoring ("Counting"), outcome (std::move (o)), units (numUnits)
    {
        // Captures the outcome by value and not the job, because the handler is called as a result
        // of the job's destruction and may run after it.
        setOnDropped ([out = outcome] { ++out->deliveries; out->dropped = true; out->aborted = true; });
    }

    JobStatus runJob() override
    {
        outcome->started = true;

        // Dividing by units + 1 keeps progress below 1 until completeJob finishes the record: four
        // units report 0.2, 0.4, 0.6 and 0.8.
        for (int i = 0; i < units && ! shouldAbort(); ++i)
            reportProgress ((i + 1) / (double) (units + 1));

        // Both ways out of the loop end here; completeJob supplies the aborted flag, so an early
        // stop needs no return of its own.
        return completeJob ([out = outcome] (bool aborted)
                            {
                                ++out->deliveries;
                                out->aborted = aborted;
                                out->onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                            });
    }

private:
    std::shared_ptr<JobOutcome> outcome;
    const int units;
};

/** A faulty job that returns without finishing its record or calling anyone back. */
class ForgetfulJob : public JobWithTaskMonitoring
{
public:
    explicit ForgetfulJob (std::shared_ptr<JobOutcome> o) : JobWithTaskMonitoring ("Forgetful"), outcome (std::move (o))
    {
        setOnDropped ([out = outcome] { ++out->deliveries; out->dropped = true; });
    }

    // Skipping completeJob leaves the record unfinished, so the job's destruction is what has to
    // finish it.
    JobStatus runJob() override { reportProgress (0.5); return jobHasFinished; }

private:
    std::shared_ptr<JobOutcome> outcome;
};
}

TEST (JobWithTaskMonitoringTest, CompleteJobFinishesRecordAndPostsResultToMessageThread)
{
    auto outcome = std::make_shared<JobOutcome>();
    auto task = std::make_shared<ProgressMonitorTask> ("Counting");
    {
        // The enclosing block destroys the job before the checks, so the posted result must not
        // depend on it, and a destructor that wrongly fired the dropped handler would be counted.
        CountingJob job (outcome, 4);
        job.setTaskProgressMonitor (task);
        EXPECT_EQ (job.getTask(), task);
        EXPECT_EQ (job.runJob(), juce::ThreadPoolJob::jobHasFinished);
    }

    EXPECT_TRUE (task->isFinished());
    EXPECT_EQ (outcome->deliveries, 0) << "never called back synchronously";

    ASSERT_TRUE (pumpUntil ([&] { return outcome->deliveries > 0; }));
    // Gives a second, unwanted callback time to arrive; without it the count of 1 could be read
    // too early.
    pumpFor (20);
    EXPECT_EQ (outcome->deliveries, 1) << "completion must not also fire the dropped handler";
    EXPECT_FALSE (outcome->aborted);
    EXPECT_FALSE (outcome->dropped);
    EXPECT_TRUE (outcome->onMessageThread);
}

TEST (JobWithTaskMonitoringTest, AbortedRecordIsReportedAsAborted)
{
    auto outcome = std::make_shared<JobOutcome>();
    auto task = std::make_shared<ProgressMonitorTask> ("Counting");
    // Requested before the job runs, so the abort has to be picked up from the record; no pool is
    // involved.
    task->requestAbort();
    {
        CountingJob job (outcome, 1000);
        job.setTaskProgressMonitor (task);
        job.runJob();
    }

    ASSERT_TRUE (pumpUntil ([&] { return outcome->deliveries > 0; }));
    EXPECT_TRUE (outcome->aborted);
    EXPECT_TRUE (task->isFinished());
}

TEST (JobWithTaskMonitoringTest, JobDestroyedBeforeFinishingFinishesRecordAndCallsDroppedHandler)
{
    struct Case { const char* name; bool run; };
    static const Case kCases[] = {
        { "never ran (dropped from the queue)", false },
        { "ran but forgot to finish",           true },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto outcome = std::make_shared<JobOutcome>();
        auto task = std::make_shared<ProgressMonitorTask> ("Forgetful");
        {
            ForgetfulJob job (outcome);
            job.setTaskProgressMonitor (task);

            if (c.run)
                job.runJob();
        }

        EXPECT_TRUE (task->isFinished()) << "the pool's poll and the displays would wait for ever";
        // Marks the finished record as given up, so it cannot be taken for a successful run.
        EXPECT_TRUE (task->abortRequested.load());
        ASSERT_TRUE (pumpUntil ([&] { return outcome->deliveries > 0; }));
        pumpFor (20);
        EXPECT_EQ (outcome->deliveries, 1);
        EXPECT_TRUE (outcome->dropped);
    }
}

TEST (JobWithTaskMonitoringTest, JobWithoutRecordNeverCallsDroppedHandler)
{
    // A job that was never handed to the pool has nobody waiting for it.
    auto outcome = std::make_shared<JobOutcome>();
    { ForgetfulJob job (outcome); }
    // The absence of a callback cannot be waited for by a condition, so this pumps for a fixed
    // time.
    pumpFor (30);
    EXPECT_EQ (outcome->deliveries, 0);
}

TEST (JobWithTaskMonitoringTest, JobToldToExitByThePoolReportsAbortedNotCompleted)
{
    // Removing a job from the framework pool interrupts it without touching the record; the job
    // stopped early, so its result must not be delivered as complete.
    auto outcome = std::make_shared<JobOutcome>();
    // Never signalled here, so the job can leave its loop only through shouldAbort().
    auto gate = makeGate();
    auto task = std::make_shared<ProgressMonitorTask> ("Gated");

    juce::ThreadPool pool (1);
    GatedJob job ("Gated", outcome, gate);
    job.setTaskProgressMonitor (task);
    // Passing false leaves ownership with the test. The job is on the stack, so the pool must let
    // go of it before the scope ends; removeJob below interrupts it and waits up to five seconds.
    pool.addJob (&job, false);

    // A job removed while still queued would never run and would take the dropped path, so the
    // test waits until it has started.
    ASSERT_TRUE (pumpUntil ([&] { return outcome->started.load(); }));
    EXPECT_TRUE (pool.removeJob (&job, true, 5000));

    ASSERT_TRUE (pumpUntil ([&] { return outcome->deliveries > 0; }));
    EXPECT_TRUE (outcome->aborted);
    EXPECT_FALSE (outcome->dropped);
    EXPECT_TRUE (task->isFinished());
    EXPECT_TRUE (task->abortRequested.load());
}
