#include "app/BackgroundJob.h"

#include "app/CoreServices.h"
#include "app/HeapPolicy.h"
#include "app/ProgressMonitoredThreadPool.h"

#include <exception>

namespace
{
void logError (const juce::String& jobName, const juce::String& what)
{
    juce::Logger::writeToLog ("ERROR: " + jobName + ": " + what);
}

// Runs fn and turns anything it throws into a logged error; true when nothing was thrown.
template <typename Fn>
bool runCatching (const juce::String& jobName, Fn&& fn)
{
    try
    {
        fn();
        return true;
    }
    catch (const std::exception& e)
    {
        logError (jobName, e.what());
    }
    catch (const char* message)
    {
        logError (jobName, message != nullptr ? message : "unknown error");
    }
    catch (...)
    {
        logError (jobName, "unknown error");
    }
    return false;
}
} // namespace

BackgroundJob::BackgroundJob (const juce::String& nameOfJob)
    : JobWithTaskMonitoring (nameOfJob)
{
}

juce::ThreadPoolJob::JobStatus BackgroundJob::runJob()
{
    const auto name = getJobName();
    const bool processed = runCatching (name, [this] { process(); });
    runCatching (name, [this] { cleanup(); });
    // What the job held is free now; without this the heap of its thread keeps it.
    HeapPolicy::releaseFreePages();

    std::function<void (Outcome)> deliver;
    runCatching (name, [this, &deliver] { deliver = makeDelivery(); });

    return completeJob ([deliver, processed] (bool aborted)
    {
        if (deliver != nullptr)
            deliver (! processed ? Outcome::Failed : aborted ? Outcome::Aborted : Outcome::Completed);
    });
}

std::shared_ptr<ProgressMonitorTask> BackgroundJob::start (std::unique_ptr<BackgroundJob> job, bool runInBackground)
{
    if (job == nullptr)
        return {};

    auto* pool = coreServices().jobPool.load();
    if (runInBackground && pool != nullptr)
    {
        // A job the pool drops before it ran still answers its requester.
        if (auto whenDropped = job->makeDelivery())
            job->setOnDropped ([whenDropped] { whenDropped (Outcome::Aborted); });

        return pool->addJob (job.release(), true);
    }

    job->runJob();
    return {};
}

std::function<bool (int)> BackgroundJob::makeProgressCallback() const
{
    return [this] (int percent)
    {
        if (task == nullptr)
            return false;
        task->setProgress (percent * 0.01);
        return task->wasAbortRequested() || juce::Thread::currentThreadShouldExit() || shouldExit();
    };
}
