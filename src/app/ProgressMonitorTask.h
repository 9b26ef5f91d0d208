#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

/** Milliseconds of the monotonic steady clock; every time stored in a ProgressMonitorTask uses it.
    Any thread. */
std::int64_t steadyClockMillis();

/** The shared progress record of one background job.

    Held by std::shared_ptr (create it with std::make_shared, or through
    ProgressMonitoredThreadPool::createTask / addJob) and shared without a lock by the job's worker
    thread, the code that started the job and the progress displays. Every field but `name` and
    `onAbort` is an atomic that is read and written whole, so any thread may read any field at any
    time; a reader may see the fields of one update only partly applied, which the displays accept.

    Who writes what:
    - the job's worker thread: `progress` and the estimate fields (setProgress, restartEstimate);
    - whoever stops the job (usually the message thread): `abortRequested`, then `onAbort`
      (requestAbort).

    A record is finished from the moment its progress reaches 1.0; every job sets 1.0 when it ends,
    whatever the outcome.
*/
class ProgressMonitorTask
{
public:
    /** Values of `estimateMode`. */
    static constexpr std::uint32_t kNoEstimate = 0;
    /** The record extrapolates a finish time from the progress made since estimation started. */
    static constexpr std::uint32_t kLinearEstimate = 2;

    /** No estimate is given before this much time has passed since estimation started. */
    static constexpr std::int64_t kMinEstimateMillis = 750;

    /** Makes a record with progress 0, no abort request and no estimate. */
    explicit ProgressMonitorTask (std::string taskName);

    ProgressMonitorTask (const ProgressMonitorTask&) = delete;
    ProgressMonitorTask& operator= (const ProgressMonitorTask&) = delete;

    //==============================================================================================
    /** The job's name, fixed for the record's life; progress displays select records by it. */
    const std::string name;

    /** Fraction done. 1.0 is the largest value stored and means finished; a negative value is
        kept as reported (displays show it as "busy"). */
    std::atomic<double> progress { 0.0 };

    /** Set by a stop request; the job ends early when it sees it. */
    std::atomic<bool> abortRequested { false };

    /** kNoEstimate, or kLinearEstimate to have every progress report update the finish estimate.
        Set by the job before it reports. */
    std::atomic<std::uint32_t> estimateMode { kNoEstimate };

    /** Steady-clock ms at which estimation started; -1 while not started. */
    std::atomic<std::int64_t> firstUpdateMillis { -1 };

    /** Progress at the moment estimation started. */
    std::atomic<double> progressAtFirstUpdate { 0.0 };

    /** Steady-clock ms at which the job is expected to end; -1 when there is no estimate. */
    std::atomic<std::int64_t> estimatedFinishMillis { -1 };

    /** Called right after `abortRequested` is set, on the thread that asks for the stop, while the
        job may still be running: what it triggers must be safe from there. Install it before the
        job is queued (JobWithTaskMonitoring::setTaskProgressMonitor) and never change it later. */
    std::function<void()> onAbort;

    //==============================================================================================
    /** The job's progress report: stores min (fraction, 1.0) (not-a-number stores 1.0 and so
        finishes the record; negative values are stored as they are) and, in kLinearEstimate
        mode, updates the finish estimate. Lock-free and allocation-free. Job thread. */
    void setProgress (double fraction) noexcept;

    /** setProgress with an explicit steady-clock time, for callers (and tests) that already have
        the time. */
    void setProgress (double fraction, std::int64_t nowMillis) noexcept;

    /** True when a stop was requested through this record, or when the calling thread or the
        thread-pool job it is running has been told to exit. Jobs poll it between units of work. */
    bool shouldAbort() const noexcept;

    /** Milliseconds until the estimated finish (at least 0), or -1 when there is no estimate. */
    std::int64_t remainingMillis() const noexcept;

    /** remainingMillis measured from the given steady-clock time. */
    std::int64_t remainingMillis (std::int64_t nowMillis) const noexcept;

    /** Starts estimation afresh from now and the current progress, dropping any estimate. Called
        by a job when the timed part of its work begins. Job thread. */
    void restartEstimate() noexcept;

    /** restartEstimate with an explicit steady-clock time. */
    void restartEstimate (std::int64_t nowMillis) noexcept;

    /** Asks the job to stop: sets `abortRequested`, then calls `onAbort` if one is installed.
        Does not wait. Any thread (usually the message thread). */
    void requestAbort();

    /** The current progress. */
    double getProgress() const noexcept { return progress.load (std::memory_order_acquire); }

    /** True once progress has reached 1.0. */
    bool isFinished() const noexcept { return getProgress() >= 1.0; }

    /** True when a stop has been requested through this record. */
    bool wasAbortRequested() const noexcept { return abortRequested.load (std::memory_order_acquire); }
};
