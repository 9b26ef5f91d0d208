/*
 * Checks that a task runner executes its tasks one after another on a separate thread, accepts new
 * tasks from within a running one, and drops waiting tasks when destroyed.
 */
#include <gtest/gtest.h>

#include "app/TaskRunner.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

TEST (TaskRunner, RunsTasksInOrderOnItsOwnThreadAndTasksMayAddMore)
{
    TaskRunner runner;
    std::mutex m;
    std::vector<int> order;
    std::atomic<bool> otherThread { true };
    juce::WaitableEvent done;
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 5; ++i)
        runner.addTask ([&, i]
                        {
                            if (std::this_thread::get_id() == caller)
                                otherThread = false;
                            const std::lock_guard<std::mutex> l (m);
                            order.push_back (i);
                        });
    // The inner task is queued behind the five numbered ones, so once it signals, they have
    // finished and order can be read without the lock.
    runner.addTask ([&] { runner.addTask ([&] { done.signal(); }); });
    ASSERT_TRUE (done.wait (5000));
    EXPECT_TRUE (otherThread);
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST (TaskRunner, DestructionDiscardsQueuedTasks)
{
    std::atomic<int> ran { 0 };
    juce::WaitableEvent started;
    {
        TaskRunner runner;
        // The running task ends only once the destructor has asked the thread to stop.
        runner.addTask ([&]
                        {
                            started.signal();
                            while (! juce::Thread::currentThreadShouldExit())
                                juce::Thread::sleep (1);
                            ++ran;
                        });
        ASSERT_TRUE (started.wait (5000));
        // Adding 10 makes a wrongly run task visible: the total would be 11, 21 or 31 instead of
        // 1.
        for (int i = 0; i < 3; ++i)
            runner.addTask ([&] { ran += 10; });
        // The task that is already running no longer counts as queued.
        EXPECT_EQ (runner.getNumQueued(), 3);
    }
    EXPECT_EQ (ran.load(), 1);
}
