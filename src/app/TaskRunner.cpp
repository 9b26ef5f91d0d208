/*
 * Passes tasks from any thread to one worker through a locked queue, with a notification to end
 * the worker's idle wait.
 */
#include "app/TaskRunner.h"

TaskRunner::TaskRunner() : juce::Thread ("TaskRunner") {}

TaskRunner::~TaskRunner()
{
    stopThread (kStopTimeoutMs);
    const juce::ScopedLock sl (lock);
    queue.clear();
}

void TaskRunner::addTask (std::function<void()> task)
{
    if (! task)
        return;
    {
        const juce::ScopedLock sl (lock);
        queue.push_back (std::move (task));
    }
    if (! isThreadRunning())
        startThread();
    notify();
}

int TaskRunner::getNumQueued() const
{
    const juce::ScopedLock sl (lock);
    return (int) queue.size();
}

void TaskRunner::run()
{
    while (! threadShouldExit())
    {
        // Moved out under the lock and run after it is released. A notify() arriving before wait()
        // is remembered, so a new task does not sit out the idle time.
        std::function<void()> next;
        {
            const juce::ScopedLock sl (lock);
            if (! queue.empty())
            {
                next = std::move (queue.front());
                queue.pop_front();
            }
        }
        if (next)
            next();
        else
            wait (kIdleWaitMs);
    }
}
