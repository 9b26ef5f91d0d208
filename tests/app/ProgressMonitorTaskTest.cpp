/*
 * Pins down how a progress record stores reports, decides that it is finished, extrapolates a
 * finish time and passes on abort requests. The estimate cases feed in made-up times counted from
 * kT0, so results come out as exact milliseconds without waiting. An estimate depends on a start
 * time, the progress held at that start and the latest report, so the order of setProgress() and
 * restartEstimate() calls matters. The last two cases use real time: one runs a job in a
 * juce::ThreadPool, the other samples the clock.
 */
#include <gtest/gtest.h>

#include "app/ProgressMonitorTask.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kT0 = 1'000'000; // an arbitrary steady-clock time
}

TEST (ProgressMonitorTaskTest, NewRecordStartsUnfinishedWithoutEstimate)
{
    ProgressMonitorTask t ("Load");
    EXPECT_EQ (t.name, "Load");
    EXPECT_EQ (t.progress.load(), 0.0);
    EXPECT_FALSE (t.abortRequested.load());
    EXPECT_EQ (t.estimateMode.load(), ProgressMonitorTask::kNoEstimate);
    // -1 means "not set" in both time fields, and remainingMillis() returns the same value when it
    // has no estimate to work from.
    EXPECT_EQ (t.firstUpdateMillis.load(), -1);
    EXPECT_EQ (t.progressAtFirstUpdate.load(), 0.0);
    EXPECT_EQ (t.estimatedFinishMillis.load(), -1);
    EXPECT_FALSE (t.onAbort);
    EXPECT_FALSE (t.isFinished());
    EXPECT_EQ (t.remainingMillis(), -1);
}

TEST (ProgressMonitorTaskTest, SetProgressClampsAboveOneAndFinishesOnNotANumber)
{
    struct Case { const char* name; double reported; double stored; bool finished; };
    // NaN is stored as 1.0, so a job whose progress calculation breaks down counts as finished. A
    // negative value is stored unchanged and counts as unfinished.
    static const Case kCases[] = {
        { "inside range",     0.25,  0.25, false },
        { "exactly one",      1.0,   1.0,  true },
        { "above one",        1.5,   1.0,  true },
        { "plus infinity",    kInf,  1.0,  true },
        { "not a number",     kNaN,  1.0,  true },
        { "negative is kept", -0.2, -0.2,  false },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        ProgressMonitorTask t ("x");
        t.setProgress (c.reported);
        EXPECT_EQ (t.getProgress(), c.stored);
        EXPECT_EQ (t.isFinished(), c.finished);
    }
}

TEST (ProgressMonitorTaskTest, WithoutEstimateModeReportsLeaveEstimateFieldsAlone)
{
    ProgressMonitorTask t ("x");
    // A planted value shows that the two reports neither compute an estimate nor reset this field
    // to -1 while the mode is kNoEstimate.
    t.estimatedFinishMillis = 1234;
    t.setProgress (0.5, kT0);
    t.setProgress (0.6, kT0 + 5000);
    EXPECT_EQ (t.firstUpdateMillis.load(), -1);
    EXPECT_EQ (t.estimatedFinishMillis.load(), 1234);
}

TEST (ProgressMonitorTaskTest, LinearEstimateExtrapolatesAfterWarmUp)
{
    ProgressMonitorTask t ("x");
    t.estimateMode = ProgressMonitorTask::kLinearEstimate;

    // First report fixes the start with a baseline of 0, even at 0.3.
    t.setProgress (0.3, kT0);
    EXPECT_EQ (t.firstUpdateMillis.load(), kT0);
    EXPECT_EQ (t.progressAtFirstUpdate.load(), 0.0);
    EXPECT_EQ (t.estimatedFinishMillis.load(), -1);

    // Still inside the 750 ms warm-up: no estimate.
    t.setProgress (0.4, kT0 + 749);
    EXPECT_EQ (t.estimatedFinishMillis.load(), -1);
    EXPECT_EQ (t.remainingMillis (kT0 + 749), -1);

    // 0.5 gained in 1000 ms: the remaining 0.5 takes another 1000 ms.
    t.setProgress (0.5, kT0 + 1000);
    EXPECT_EQ (t.estimatedFinishMillis.load(), kT0 + 2000);
    EXPECT_EQ (t.remainingMillis (kT0 + 1000), 1000);
    // Asking for the remaining time does not move the estimate: the finish stays at kT0 + 2000, so
    // at kT0 + 1600 there are 400 ms left.
    EXPECT_EQ (t.remainingMillis (kT0 + 1600), 400);
    EXPECT_EQ (t.remainingMillis (kT0 + 9000), 0) << "never negative once overdue";

    // Truncated to whole milliseconds: 0.3 in 1000 ms leaves 0.7 -> 2333.33 ms.
    ProgressMonitorTask u ("y");
    u.estimateMode = ProgressMonitorTask::kLinearEstimate;
    u.setProgress (0.1, kT0);
    u.setProgress (0.3, kT0 + 1000);
    EXPECT_EQ (u.estimatedFinishMillis.load(), kT0 + 1000 + 2333);
}

TEST (ProgressMonitorTaskTest, LinearEstimateGivesNoneAtEndsOrWithoutGain)
{
    struct Case { const char* name; double baseline; double reported; };
    static const Case kCases[] = {
        { "progress zero",              0.0, 0.0 },
        { "progress one",               0.0, 1.0 },
        { "not a number",               0.0, kNaN },
        { "negative",                   0.0, -0.5 },
        { "no gain past baseline",      0.5, 0.5 },
        { "fell below baseline",        0.5, 0.4 },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        ProgressMonitorTask t ("x");
        t.estimateMode = ProgressMonitorTask::kLinearEstimate;
        // The baseline has to be reported before restartEstimate(), which takes the progress held
        // at that moment as its starting point and kT0 as its start time, replacing what this
        // untimed report left behind.
        t.setProgress (c.baseline);
        t.restartEstimate (kT0);
        t.estimatedFinishMillis = 42; // a stale estimate must be cleared
        // 2000 ms is well past the 750 ms warm-up, so a missing estimate here comes from the
        // reported progress and not from the elapsed time.
        t.setProgress (c.reported, kT0 + 2000);
        EXPECT_EQ (t.estimatedFinishMillis.load(), -1);
        EXPECT_EQ (t.remainingMillis (kT0 + 2000), -1);
    }
}

TEST (ProgressMonitorTaskTest, RestartEstimateMeasuresFromCurrentProgress)
{
    ProgressMonitorTask t ("Separate Tracks");
    t.estimateMode = ProgressMonitorTask::kLinearEstimate;
    t.setProgress (0.25, kT0);
    t.setProgress (0.5, kT0 + 1000);
    // Without an estimate in place at this point, the check for -1 after the restart would prove
    // nothing.
    ASSERT_NE (t.estimatedFinishMillis.load(), -1);

    t.restartEstimate (kT0 + 5000);
    EXPECT_EQ (t.firstUpdateMillis.load(), kT0 + 5000);
    EXPECT_EQ (t.progressAtFirstUpdate.load(), 0.5);
    EXPECT_EQ (t.estimatedFinishMillis.load(), -1);

    // 0.25 more in 2000 ms from 0.5: 0.25 left -> 2000 ms more.
    t.setProgress (0.75, kT0 + 7000);
    // Had the baseline stayed at 0, the gain would count as 0.75 in 2000 ms and the finish would
    // come out at about kT0 + 7666 instead.
    EXPECT_EQ (t.estimatedFinishMillis.load(), kT0 + 9000);
}

TEST (ProgressMonitorTaskTest, RequestAbortSetsFlagBeforeCallingOnAbort)
{
    ProgressMonitorTask t ("x");
    int calls = 0;
    bool flagSeenInCallback = false;
    // The flag is read inside the callback because code run from onAbort may itself ask whether an
    // abort is pending. Setting the flag after the call would make it see false.
    t.onAbort = [&] { ++calls; flagSeenInCallback = t.abortRequested.load(); };

    EXPECT_FALSE (t.shouldAbort());
    t.requestAbort();
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (flagSeenInCallback);
    EXPECT_TRUE (t.shouldAbort());
    EXPECT_TRUE (t.wasAbortRequested());

    ProgressMonitorTask withoutHandler ("y");
    withoutHandler.requestAbort(); // no onAbort: only the flag
    EXPECT_TRUE (withoutHandler.shouldAbort());
}

TEST (ProgressMonitorTaskTest, ShouldAbortSeesThePoolTellingTheRunningJobToExit)
{
    // The framework pool interrupts a job through the job's flag, not the thread's: a job that
    // polls only its record must still stop when removed from the pool.
    auto task = std::make_shared<ProgressMonitorTask> ("Polling");
    // Written on the pool's thread and read on the test's thread, hence atomic.
    std::atomic<bool> running { false }, sawAbort { false };

    struct PollingJob : juce::ThreadPoolJob
    {
        PollingJob (std::shared_ptr<ProgressMonitorTask> t, std::atomic<bool>& r, std::atomic<bool>& s)
            : juce::ThreadPoolJob ("Polling"), task (std::move (t)), runningFlag (r), sawAbortFlag (s) {}

        JobStatus runJob() override
        {
            runningFlag = true;
            // The deadline ends the loop after 10 s even if shouldAbort() stays false, so a
            // failure shows up as a failed check and not as a hang.
            const auto end = juce::Time::getMillisecondCounter() + 10000;

            while (juce::Time::getMillisecondCounter() < end)
            {
                if (task->shouldAbort()) { sawAbortFlag = true; break; }
                juce::Thread::sleep (1);
            }

            return jobHasFinished;
        }

        std::shared_ptr<ProgressMonitorTask> task;
        std::atomic<bool>& runningFlag;
        std::atomic<bool>& sawAbortFlag;
    };

    juce::ThreadPool pool (1);
    PollingJob job (task, running, sawAbort);
    // false leaves ownership with the test, since the job lives on the stack. It is declared after
    // the pool and so destroyed before it, which is why removeJob() below has to wait for it to
    // end.
    pool.addJob (&job, false);

    // The job must be inside runJob() before it is removed. A job still in the queue would just be
    // taken out, and the polling loop would not run.
    while (! running)
        juce::Thread::sleep (1);

    // true makes the pool tell the running job to exit, and 5000 ms is the longest wait for it to
    // return.
    EXPECT_TRUE (pool.removeJob (&job, true, 5000));
    EXPECT_TRUE (sawAbort);
    EXPECT_FALSE (task->abortRequested.load()) << "the record's own flag is not touched";
}

TEST (ProgressMonitorTaskTest, SteadyClockIsMonotonicMilliseconds)
{
    const auto a = steadyClockMillis();
    juce::Thread::sleep (20);
    const auto b = steadyClockMillis();
    // 15 rather than 20 leaves room for coarse timers and rounding. The upper bound catches a
    // wrong unit: in microseconds the difference would be about 20000.
    EXPECT_GE (b - a, 15);
    EXPECT_LT (b - a, 5000);
}
