#include "app/JobWithTaskMonitoring.h"

#include <juce_events/juce_events.h>

namespace
{
// Runs fn on the message thread later; silently dropped once the message loop has shut down.
void postToMessageThread (std::function<void()> fn)
{
    if (fn != nullptr)
        juce::MessageManager::callAsync (std::move (fn));
}
}

JobWithTaskMonitoring::JobWithTaskMonitoring (const juce::String& nameOfJob)
    : juce::ThreadPoolJob (nameOfJob)
{
}

JobWithTaskMonitoring::~JobWithTaskMonitoring()
{
    // A job dropped from the queue never ran: finish its record and tell the requester, or the
    // displays, the poll timer and the requester would wait for it for ever.
    if (task != nullptr && ! completed.load() && ! task->isFinished())
    {
        task->abortRequested.store (true, std::memory_order_release);
        task->setProgress (1.0);
        postToMessageThread (std::move (onDropped));
    }

    task.reset();
}

void JobWithTaskMonitoring::setTaskProgressMonitor (std::shared_ptr<ProgressMonitorTask> newTask)
{
    task = std::move (newTask);
}

void JobWithTaskMonitoring::reportProgress (double fraction) const noexcept
{
    if (task != nullptr)
        task->setProgress (fraction);
}

bool JobWithTaskMonitoring::shouldAbort() const noexcept
{
    return shouldExit() || (task != nullptr && task->shouldAbort());
}

bool JobWithTaskMonitoring::wasAborted() const noexcept
{
    return task != nullptr && task->wasAbortRequested();
}

juce::ThreadPoolJob::JobStatus JobWithTaskMonitoring::completeJob (std::function<void (bool)> deliver)
{
    completed.store (true);

    // A job the pool told to exit stopped early too: say so, rather than report it completed.
    if (shouldExit() && task != nullptr)
        task->abortRequested.store (true, std::memory_order_release);

    reportProgress (1.0);

    const bool aborted = wasAborted();

    if (deliver != nullptr)
        postToMessageThread ([fn = std::move (deliver), aborted] { fn (aborted); });

    return jobHasFinished;
}

void JobWithTaskMonitoring::setOnDropped (std::function<void()> handler)
{
    onDropped = std::move (handler);
}
