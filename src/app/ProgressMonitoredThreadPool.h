#pragma once

#include "app/JobWithTaskMonitoring.h"
#include "app/ProgressMonitorTask.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <vector>

/** Selects every job whose framework name differs from keepName (exact, case-sensitive). */
class AllButJobSelector : public juce::ThreadPool::JobSelector
{
public:
    /** nameToKeep: the framework job name of the jobs to leave alone. */
    explicit AllButJobSelector (std::string nameToKeep) : keepName (std::move (nameToKeep)) {}

    /** True for every job whose name is not keepName. Called by the framework pool under its lock. */
    bool isJobSuitable (juce::ThreadPoolJob* job) override;

    /** The name of the jobs that are not selected. */
    const std::string keepName;
};

/** The one pool of worker threads that runs every long operation, with the list of live
    progress records.

    Message thread only (addJob, createTask, StopAllJobs, the timer and the listener callbacks),
    so the record list takes no lock. While records exist a 100 ms timer polls them, drops those
    that reached 1.0 and tells the listeners. Change messages (asynchronous) are sent whenever
    the record list grows or shrinks.
*/
class ProgressMonitoredThreadPool : public juce::ChangeBroadcaster,
                                    public juce::Timer
{
public:
    /** Told when a record is added and when it finishes. Message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A record was added (before its job can start). */
        virtual void taskStarted (std::shared_ptr<ProgressMonitorTask> task) = 0;

        /** A record reached 1.0 and is about to leave the pool's list. */
        virtual void taskFinished (std::shared_ptr<ProgressMonitorTask> task) = 0;
    };

    /** Worker threads of the application's pool. */
    static constexpr int kNumThreads = 3;
    /** Interval of the record poll while records exist. */
    static constexpr int kPollIntervalMs = 100;
    /** How long StopAllJobs waits for running jobs to end. */
    static constexpr int kStopTimeoutMs = 40000;
    /** How long the destructor waits for running jobs to end (as the framework pool's own). */
    static constexpr int kWorkerEndTimeoutMs = 5000;

    /** Starts the worker threads (kNumThreads by default). */
    explicit ProgressMonitoredThreadPool (int numThreads = kNumThreads);

    /** Drops the listeners, then stops the threads (queued jobs are dropped, running ones are told
        to exit; each worker then ends by itself, see endPoolWorkers), then releases the records.
        Call StopAllJobs first for the logged, longer wait. */
    ~ProgressMonitoredThreadPool() override;

    //==============================================================================================
    /** Starts a job: makes its record (named after the job), hands it to the job, tells the
        listeners, then queues the job. Returns the record, which the caller keeps to follow or
        abort the job; an empty pointer for a null job. With deleteJobWhenFinished the pool
        deletes the job once it has ended or been dropped. */
    std::shared_ptr<ProgressMonitorTask> addJob (JobWithTaskMonitoring* job, bool deleteJobWhenFinished);

    /** Makes and registers a record without a job (for work done elsewhere); starts the poll
        timer and sends a change message. */
    std::shared_ptr<ProgressMonitorTask> createTask (std::string name);

    /** Stops every job except those named keepName (an empty name keeps nothing): asks their
        unfinished records to abort (flag, then onAbort), drops queued jobs (their records finish
        as aborted, see JobWithTaskMonitoring), tells running ones to exit and waits up to 40 s for
        them. Logs the job counts before and after. Does not report whether every job ended.
        The application passes "" at shutdown and "Saving Stems" when another song becomes
        current, so a stem save survives the switch. */
    void StopAllJobs (std::string keepName);

    /** A copy of the live records, in order of creation. */
    std::vector<std::shared_ptr<ProgressMonitorTask>> getTasks() const { return tasks; }

    /** Registers a listener (registering twice changes nothing). */
    void addListener (Listener* listener)    { listeners.add (listener); }

    /** Unregisters a listener. */
    void removeListener (Listener* listener) { listeners.remove (listener); }

    /** The framework pool, for its own queries (getNumJobs, isJobRunning, ...). Jobs must be
        added through addJob, never directly. */
    juce::ThreadPool& getPool() noexcept { return pool; }

    /** Number of jobs queued or running. Any thread. */
    int getNumJobs() const noexcept { return pool.getNumJobs(); }

    /** The poll: drops finished records (telling the listeners first), sends a change message
        when the list shrank and stops the timer when it is empty. */
    void timerCallback() override;

private:
    std::vector<std::shared_ptr<ProgressMonitorTask>> tasks;
    juce::ThreadPool pool;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressMonitoredThreadPool)
};
