#include "app/ThreadPoolWorkers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace
{
/** A job whose deletion, on its worker after the job has ended, takes longer than the 500 ms the
    framework pool's destructor allows a worker before cancelling it. */
struct SlowToDeleteJob : juce::ThreadPoolJob
{
    SlowToDeleteJob (juce::WaitableEvent& ranToSignal, juce::Thread*& workerToNote)
        : juce::ThreadPoolJob ("slow to delete"), ran (ranToSignal), worker (workerToNote)
    {
    }
    ~SlowToDeleteJob() override { juce::Thread::sleep (1500); }

    JobStatus runJob() override
    {
        worker = juce::Thread::getCurrentThread();
        ran.signal();
        return jobHasFinished;
    }

    juce::WaitableEvent& ran;
    juce::Thread*& worker;
};

/** Runs until told to stop; notes the worker it ran on. */
struct EndlessJob : juce::ThreadPoolJob
{
    EndlessJob (std::mutex& l, std::set<juce::Thread*>& w) : juce::ThreadPoolJob ("endless"), lock (l), workers (w) {}

    JobStatus runJob() override
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            workers.insert (juce::Thread::getCurrentThread());
        }
        while (! shouldExit())
            juce::Thread::sleep (1);
        return jobHasFinished;
    }

    std::mutex& lock;
    std::set<juce::Thread*>& workers;
};
} // namespace

TEST (ThreadPoolWorkersTest, AWorkerStillDeletingItsLastJobEndsByItselfInsteadOfBeingCancelled)
{
    // A cancelled worker aborts the process, so the pool lives and dies in a child process.
    // The worker has ended before the pool's destructor runs, so the destructor has nothing to
    // cancel (exit code 2 when it would have had to).
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            {
                juce::WaitableEvent ran;
                juce::Thread* worker = nullptr;
                juce::ThreadPool pool (1);
                pool.addJob (new SlowToDeleteJob (ran, worker), true);
                ran.wait (-1.0);
                endPoolWorkers (pool, 60000);
                if (worker == nullptr || worker->isThreadRunning())
                    std::_Exit (2);
            }
            std::_Exit (0);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (ThreadPoolWorkersTest, RunningJobsAreToldToStopQueuedOnesAreDroppedAndEveryWorkerEnds)
{
    std::mutex lock;
    std::set<juce::Thread*> workers;
    juce::ThreadPool pool (3);
    for (int i = 0; i < 6; ++i)
        pool.addJob (new EndlessJob (lock, workers), true);
    for (;;) // until the three workers run a job each
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (workers.size() == 3)
                break;
        }
        juce::Thread::sleep (1);
    }

    endPoolWorkers (pool, 60000);
    EXPECT_EQ (pool.getNumJobs(), 0);
    // No worker is left for the pool's own destructor to wait for or cancel.
    const std::lock_guard<std::mutex> hold (lock);
    ASSERT_EQ (workers.size(), 3u);
    for (auto* worker : workers)
        EXPECT_FALSE (worker->isThreadRunning());
}
