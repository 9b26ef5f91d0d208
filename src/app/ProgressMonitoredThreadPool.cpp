#include "app/ProgressMonitoredThreadPool.h"

#include "app/ThreadPoolWorkers.h"

#include <algorithm>
#include <functional>

bool AllButJobSelector::isJobSuitable (juce::ThreadPoolJob* job)
{
    return job != nullptr && job->getJobName().toStdString() != keepName;
}

namespace
{
/** Selects the jobs of another selector (all when null) that no worker has picked up yet. The
    framework pool asks under the lock its workers take a job with, so "not running" stays true
    until the job has left the queue. */
class QueuedJobSelector : public juce::ThreadPool::JobSelector
{
public:
    explicit QueuedJobSelector (juce::ThreadPool::JobSelector* selectorToNarrow) : inner (selectorToNarrow) {}

    bool isJobSuitable (juce::ThreadPoolJob* job) override
    {
        return job != nullptr && ! job->isRunning() && (inner == nullptr || inner->isJobSuitable (job));
    }

private:
    juce::ThreadPool::JobSelector* inner;
};
}

ProgressMonitoredThreadPool::ProgressMonitoredThreadPool (int numThreads)
    : pool (juce::jmax (1, numThreads))
{
}

ProgressMonitoredThreadPool::~ProgressMonitoredThreadPool()
{
    stopTimer();
    endPoolWorkers (pool, kWorkerEndTimeoutMs);
}

std::shared_ptr<ProgressMonitorTask> ProgressMonitoredThreadPool::addJob (JobWithTaskMonitoring* job,
                                                                          bool deleteJobWhenFinished)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (job != nullptr);

    if (job == nullptr)
        return {};

    auto task = createTask (job->getJobName().toStdString());
    job->setTaskProgressMonitor (task);
    listeners.call ([&task] (Listener& l) { l.taskStarted (task); });
    pool.addJob (job, deleteJobWhenFinished);
    return task;
}

std::shared_ptr<ProgressMonitorTask> ProgressMonitoredThreadPool::createTask (std::string name)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto task = std::make_shared<ProgressMonitorTask> (std::move (name));
    tasks.push_back (task);

    // Leave a running poll alone rather than restart its countdown on every new record.
    if (! isTimerRunning())
        startTimer (kPollIntervalMs);

    sendChangeMessage();
    return task;
}

void ProgressMonitoredThreadPool::StopAllJobs (std::string keepName)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // An empty name means "keep nothing": at shutdown a job without a name must stop too, or
    // it would outlive the pool's shorter wait in its destructor.
    const bool keepSome = ! keepName.empty();
    AllButJobSelector selector (keepName);

    const int numBefore = pool.getNumJobs();
    juce::Logger::writeToLog ("v--ProgressMonitoredThreadPool.StopAllJobs: num=" + juce::String (numBefore));

    if (numBefore != 0)
        for (const auto& name : pool.getNamesOfAllJobs (true))
            juce::Logger::writeToLog ("Job: " + name);

    // Drop the queued jobs before any running one is told to stop: a job that ends on its abort
    // frees its worker, which would otherwise pick up the next queued job and start it.
    QueuedJobSelector queuedOnly (keepSome ? &selector : nullptr);
    pool.removeAllJobs (false, 0, &queuedOnly);

    // Copy first: an onAbort handler may start or finish records.
    for (const auto& task : getTasks())
        if (task->getProgress() != 1.0 && ! (keepSome && task->name == keepName))
            task->requestAbort();

    pool.removeAllJobs (true, kStopTimeoutMs, keepSome ? &selector : nullptr);

    juce::Logger::writeToLog ("^--ProgressMonitoredThreadPool.StopAllJobs: num=" + juce::String (pool.getNumJobs()));
}

void ProgressMonitoredThreadPool::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Collect first: a listener may add records (start the next job) while we tell it, and a
    // record may finish on its job's thread meanwhile (it then goes at the next tick).
    std::vector<ProgressMonitorTask*> finished;

    for (const auto& task : getTasks())
    {
        if (! task->isFinished())
            continue;

        listeners.call ([&task] (Listener& l) { l.taskFinished (task); });
        finished.push_back (task.get());
    }

    if (! finished.empty())
    {
        std::sort (finished.begin(), finished.end(), std::less<>());
        const auto wasFinished = [&finished] (const std::shared_ptr<ProgressMonitorTask>& t)
        {
            return std::binary_search (finished.begin(), finished.end(), t.get(), std::less<>());
        };

        tasks.erase (std::remove_if (tasks.begin(), tasks.end(), wasFinished), tasks.end());
        sendChangeMessage();
    }

    if (tasks.empty())
        stopTimer();
}
