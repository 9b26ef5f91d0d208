#pragma once

#include "app/JobWithTaskMonitoring.h"

#include <functional>
#include <memory>

/** The one frame of background work (analyses, file loads, and every job added later).

    A job is started with start(): with runInBackground it goes to the program's pool
    (CoreServices::jobPool, which then owns it), otherwise, or without a pool, it runs at once on
    the calling thread and is deleted. Either way its results reach the requester on the message
    thread, when the message loop next dispatches.

    Lifecycle of a run (runJob, on a pool thread or the caller's):
    1. process() does the work on the job's own copies of its inputs; it may poll shouldAbort()
       or hand makeProgressCallback() to a computation that reports percent;
    2. cleanup() always runs next, also after an abort or an exception;
    3. the progress record goes to 1.0 and makeDelivery()'s function is posted to the message
       thread with the outcome: Failed when process() threw, else Aborted when a stop was asked
       for (through the record or the pool), else Completed.
    Nothing thrown by process() or cleanup() escapes the job: it is logged with an "ERROR: " line.

    A job that is dropped from the queue before it ran delivers the Aborted outcome with its
    results as they were when it was started, so a waiting requester always hears back. The
    subclass only writes process(), cleanup() and makeDelivery(); it never calls completeJob or
    setOnDropped itself.
*/
class BackgroundJob : public JobWithTaskMonitoring
{
public:
    /** How a run ended; each job maps it onto its own status. */
    enum class Outcome
    {
        Completed,
        Aborted,
        Failed
    };

    /** nameOfJob names the job and its progress record. */
    explicit BackgroundJob (const juce::String& nameOfJob);

    /** Runs the lifecycle above. */
    JobStatus runJob() final;

    /** Starts a job: on the pool with runInBackground (the pool deletes it after its run; the
        pool's record is returned), else at once on the calling thread, after which the job is
        deleted (an empty pointer is returned: a job run so has no record). Without a pool a
        background job also runs on the calling thread. Message thread. */
    static std::shared_ptr<ProgressMonitorTask> start (std::unique_ptr<BackgroundJob> job, bool runInBackground);

protected:
    /** The work. Runs once, on the job's thread; may throw (the outcome is then Failed). */
    virtual void process() = 0;

    /** Releases what process() took (temporary files, buffers). Runs after every process(),
        whatever its outcome; must not throw. */
    virtual void cleanup() {}

    /** A function that hands the job's current results and the outcome to the requester's
        callback. Called on the job's thread after cleanup() (and once when the job is started, for
        the dropped case); the function is posted to the message thread and must capture copies,
        never `this`. */
    virtual std::function<void (Outcome)> makeDelivery() = 0;

    /** A percent progress callback for computations that take one: stores percent / 100 in the
        record and returns true (stop) once a stop is asked for. Without a record it returns false
        at once. Valid while the job runs; job thread. */
    std::function<bool (int percent)> makeProgressCallback() const;
};
