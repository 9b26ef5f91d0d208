/*
 * Keeps a job's progress, its abort flag and an estimate of when it will finish. The job's reports
 * go through setProgress, which stores the fraction first and then, in linear mode, extrapolates a
 * finish time that remainingMillis turns into a countdown. A job can call restartEstimate to move
 * the starting point of that extrapolation, and polls shouldAbort to learn of a stop.
 */
#include "app/ProgressMonitorTask.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>

std::int64_t steadyClockMillis()
{
    using namespace std::chrono;
    // The clock's starting point is arbitrary, so only differences between two of these values
    // mean anything.
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

ProgressMonitorTask::ProgressMonitorTask (std::string taskName)
    : name (std::move (taskName))
{
}

void ProgressMonitorTask::setProgress (double fraction) noexcept
{
    setProgress (fraction, steadyClockMillis());
}

void ProgressMonitorTask::setProgress (double fraction, std::int64_t nowMillis) noexcept
{
    // Not-a-number must finish the record rather than leave it running for ever.
    const double stored = std::isnan (fraction) ? 1.0 : std::min (fraction, 1.0);
    // The release store pairs with the acquire load in getProgress: a thread that sees 1.0 also
    // sees what the job wrote before reporting it.
    progress.store (stored, std::memory_order_release);

    if (estimateMode.load (std::memory_order_relaxed) != kLinearEstimate)
        return;

    // Zero, negative and finished values give nothing to extrapolate from; they drop the estimate
    // and do not start its clock.
    if (! std::isfinite (stored) || stored <= 0.0 || stored >= 1.0)
    {
        estimatedFinishMillis.store (-1, std::memory_order_relaxed);
        return;
    }

    // Reached when restartEstimate has not run: the first fraction between 0 and 1 starts the
    // clock, with a baseline of zero.
    if (firstUpdateMillis.load (std::memory_order_relaxed) < 0)
    {
        firstUpdateMillis.store (nowMillis, std::memory_order_relaxed);
        progressAtFirstUpdate.store (0.0, std::memory_order_relaxed);
    }

    const auto elapsed = nowMillis - firstUpdateMillis.load (std::memory_order_relaxed);
    const double gained = stored - progressAtFirstUpdate.load (std::memory_order_relaxed);

    if (elapsed > 0 && gained > 0.0 && elapsed >= kMinEstimateMillis)
    {
        // Restarted at 0.2 and now at 0.4 after 1000 ms, the job gained 0.2, so the remaining 0.6
        // takes about 1000 / 0.2 * 0.6 = 3000 ms.
        const double remaining = std::max (0.0, (double) elapsed / gained * (1.0 - stored));
        estimatedFinishMillis.store (nowMillis + (std::int64_t) remaining, std::memory_order_relaxed);
    }
    else
    {
        estimatedFinishMillis.store (-1, std::memory_order_relaxed);
    }
}

bool ProgressMonitorTask::shouldAbort() const noexcept
{
    if (wasAbortRequested() || juce::Thread::currentThreadShouldExit())
        return true;

    // The framework pool interrupts a running job through the job's own flag, not its thread's.
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();

    return false;
}

std::int64_t ProgressMonitorTask::remainingMillis() const noexcept
{
    return remainingMillis (steadyClockMillis());
}

std::int64_t ProgressMonitorTask::remainingMillis (std::int64_t nowMillis) const noexcept
{
    const auto finish = estimatedFinishMillis.load (std::memory_order_relaxed);

    if (finish < 0)
        return -1;

    // An overdue job gives 0, because a negative result would be mistaken for the -1 that means no
    // estimate.
    return std::max<std::int64_t> (0, finish - nowMillis);
}

void ProgressMonitorTask::restartEstimate() noexcept
{
    restartEstimate (steadyClockMillis());
}

void ProgressMonitorTask::restartEstimate (std::int64_t nowMillis) noexcept
{
    // A start time that is not negative also keeps setProgress from resetting the baseline to
    // zero.
    firstUpdateMillis.store (nowMillis, std::memory_order_relaxed);
    progressAtFirstUpdate.store (getProgress(), std::memory_order_relaxed);
    estimatedFinishMillis.store (-1, std::memory_order_relaxed);
}

void ProgressMonitorTask::requestAbort()
{
    // The flag is set first so that onAbort, and whatever it wakes, already finds the stop
    // requested. A repeated request calls onAbort again.
    abortRequested.store (true, std::memory_order_release);

    if (onAbort)
        onAbort();
}
