#pragma once

#include "app/JobWithTaskMonitoring.h"

#include <functional>
#include <memory>
#include <string>

class ProgressMonitoredThreadPool;

/** The common frame of the analysis and file jobs.

    A job is made by its class's static `launch`, which names it (an empty name becomes the job's
    default) and calls start(): with runInBackground the job goes to the analysis pool (which then
    owns it), otherwise it runs at once on the calling thread and is deleted. Either way its
    callback runs later, on the message thread, when the message loop next dispatches.

    Lifecycle of a run (runJob, on a pool thread or the caller's):
    1. process() does the work on the job's own copies of its inputs; it may poll shouldAbort()
       or hand makeProgressCallback() to an analysis that reports percent;
    2. cleanup() always runs next, also after an abort or an exception;
    3. the progress record goes to 1.0 and makeDelivery()'s function is posted to the message
       thread with the outcome: Failed when process() threw, else Aborted when a stop was asked
       for (through the record or the pool), else Completed.
    Nothing thrown by process() or cleanup() escapes the job: it is logged with an "ERROR: " line.

    A job that is dropped from the queue before it ran delivers the Aborted outcome with empty
    results, so a waiting requester always hears back.
*/
class AnalysisJob : public JobWithTaskMonitoring
{
public:
    /** How a run ended; each job maps it onto its own status enum. */
    enum class Outcome
    {
        Completed,
        Aborted,
        Failed
    };

    /** nameOfJob names the job and its progress record. */
    explicit AnalysisJob (const juce::String& nameOfJob);

    /** Runs the lifecycle above. */
    JobStatus runJob() final;

    //==============================================================================================
    /** The pool that background jobs go to (the application's). Message thread, at start-up and in
        tests; null (the default) runs every job on the calling thread. The pool must outlive its
        registration: unregister (pass null) before destroying it. */
    static void setJobPool (ProgressMonitoredThreadPool* pool);

    /** The registered pool, or null. */
    static ProgressMonitoredThreadPool* getJobPool();

    /** Starts a job: on the registered pool with runInBackground (the pool deletes it after its
        run; the pool's record is returned), else at once on the calling thread, after which the
        job is deleted (an empty pointer is returned: a job run so has no record). Without a
        registered pool a background job also runs on the calling thread. Message thread. */
    static std::shared_ptr<ProgressMonitorTask> start (std::unique_ptr<AnalysisJob> job, bool runInBackground);

    /** `name` as a job name, or `defaultName` when it is empty. */
    static juce::String jobNameOr (const std::string& name, const juce::String& defaultName);

    /** A file factory's signal: the whole file mixed to mono and resampled to rate. Null, with
        the reason in error, when the file cannot be read. Any thread. */
    static std::shared_ptr<std::vector<double>> readMonoSignal (const juce::String& path, int rate, juce::String& error);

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

    /** A percent progress callback for analyses that take one: stores percent / 100 in the
        record and returns true (stop) once a stop is asked for. Without a record it returns false
        at once. Valid while the job runs; job thread. */
    std::function<bool (int percent)> makeProgressCallback() const;
};
