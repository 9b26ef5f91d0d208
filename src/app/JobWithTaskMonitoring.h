#pragma once

#include "app/ProgressMonitorTask.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** The pool-facing base of the jobs that ProgressMonitoredThreadPool runs.

    New jobs derive from BackgroundJob (app/BackgroundJob.h), which builds on this class and
    does steps 2 to 4 below and the dropped handler for them: they write only process(),
    cleanup() and makeDelivery(). What follows is the contract BackgroundJob fulfils, for reading
    it and the few jobs that still derive from this class directly.

    The pool hands the job its progress record (setTaskProgressMonitor) before it queues it, so
    a job always runs with a record. What every job does in runJob, on a worker thread:
    1. work in units; after each, report through `task->setProgress` (or reportProgress) and stop
       working when shouldAbort() is true;
    2. whatever the outcome (done, failed or aborted), set the progress to 1.0 before returning:
       only then does the pool drop the record and the displays take their gauge away;
    3. hand the result, with a status that tells an aborted job from a completed one, to the
       requester's callback on the message thread (posted, never called from the worker);
    4. return jobHasFinished.
    completeJob() does steps 2 to 4 in one call.

    A job can be destroyed without finishing its run: StopAllJobs drops jobs that are still
    queued, and a pool that is destroyed drops everything. So that nobody waits for ever on such a
    job, the destructor then marks the record aborted and finished and posts the handler given to
    setOnDropped to the message thread. A job that carries a completion callback should install
    a dropped handler that calls it with an "aborted" status.

    The contract by hand (a new job gets all this from BackgroundJob):
    @code
    class LoadJob : public JobWithTaskMonitoring
    {
    public:
        LoadJob (juce::File f, std::function<void (Result, bool aborted)> done)
            : JobWithTaskMonitoring ("Load " + f.getFileName()), file (f), onDone (std::move (done))
        {
            setOnDropped ([cb = onDone] { cb ({}, true); });
        }

        JobStatus runJob() override
        {
            Result r;
            for (int i = 0; i < n && ! shouldAbort(); ++i) { ...; reportProgress ((i + 1) / (double) n); }
            return completeJob ([cb = onDone, r] (bool aborted) { cb (r, aborted); });
        }
    };
    @endcode
*/
class JobWithTaskMonitoring : public juce::ThreadPoolJob
{
public:
    /** nameOfJob is the framework job name; the pool names the job's record after it. */
    explicit JobWithTaskMonitoring (const juce::String& nameOfJob);

    /** If the job is destroyed before it finished (dropped from the queue, or a run that never
        reached 1.0), marks its record aborted and finished and posts the dropped handler to the
        message thread. Then releases the record. */
    ~JobWithTaskMonitoring() override;

    /** The job body, run on a worker thread; see the class comment for its duties. */
    JobStatus runJob() override = 0;

    /** Receives the job's record. Called by ProgressMonitoredThreadPool::addJob on the message
        thread before the job is queued; never call it while the job runs. The default stores the
        record in `task`; jobs that can interrupt a long inner computation override it to also
        install the record's onAbort (and must call this base version). */
    virtual void setTaskProgressMonitor (std::shared_ptr<ProgressMonitorTask> newTask);

    /** The job's record; empty until the pool hands one over. */
    std::shared_ptr<ProgressMonitorTask> getTask() const { return task; }

protected:
    /** Reports progress on the record (nothing happens without one). Job thread. */
    void reportProgress (double fraction) const noexcept;

    /** True when the record asks for a stop or the pool has told this job to exit. Job thread. */
    bool shouldAbort() const noexcept;

    /** True when a stop has been requested through the record. */
    bool wasAborted() const noexcept;

    /** Ends the run: sets the progress to 1.0, reads the abort flag and posts
        deliver (wasAborted) to the message thread. Call it once, as the last step of runJob:
        `return completeJob (...);`. The callback must not capture `this` (the pool deletes the
        job as soon as runJob returns). */
    JobStatus completeJob (std::function<void (bool wasAborted)> deliver);

    /** Sets what must happen on the message thread if the job is destroyed before it finished,
        typically calling the requester's callback with an "aborted" status. Call it from the
        constructor; the handler must not capture `this`. */
    void setOnDropped (std::function<void()> handler);

    /** The job's record; set by the pool before the job is queued. */
    std::shared_ptr<ProgressMonitorTask> task;

private:
    std::function<void()> onDropped;
    std::atomic<bool> completed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobWithTaskMonitoring)
};
