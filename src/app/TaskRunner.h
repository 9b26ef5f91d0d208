#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

/** A thread that runs queued tasks one after another, oldest first. Adding a task starts the
    thread when needed and wakes it; tasks run outside the queue's lock, so a task may add more.
    The destructor stops the thread (5 s time-out) and discards what is still queued. */
class TaskRunner : private juce::Thread
{
public:
    TaskRunner();
    ~TaskRunner() override;

    /** Queues a task. Any thread. */
    void addTask (std::function<void()> task);

    /** Tasks queued and not yet started. Any thread. */
    int getNumQueued() const;

    static constexpr int kIdleWaitMs = 1000;
    static constexpr int kStopTimeoutMs = 5000;

private:
    void run() override;

    juce::CriticalSection lock;
    std::deque<std::function<void()>> queue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaskRunner)
};
