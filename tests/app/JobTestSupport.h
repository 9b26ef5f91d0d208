#pragma once

#include "app/JobWithTaskMonitoring.h"
#include "support/PumpUntil.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace job_test_support
{
using testing_support::pumpFor;
using testing_support::pumpUntil;

/** What the test sees of one job. Atomics are written by the worker; the rest only on the
    message thread by the delivered callbacks. */
struct JobOutcome
{
    std::atomic<bool> started { false };
    std::atomic<bool> exitedLoop { false };
    int deliveries = 0;
    bool aborted = false;
    bool dropped = false;
    bool onMessageThread = false;
};

/** Threads currently inside runJob, and the most seen at once. */
struct Concurrency
{
    std::atomic<int> running { 0 };
    std::atomic<int> maxRunning { 0 };
};

/** A job that works until its gate opens or it is told to stop, then completes through
    completeJob; it reports "dropped" through the base's handler if it never gets to run. */
class GatedJob : public JobWithTaskMonitoring
{
public:
    GatedJob (const juce::String& name,
              std::shared_ptr<JobOutcome> outcomeToUse,
              std::shared_ptr<juce::WaitableEvent> gateToUse,
              std::shared_ptr<Concurrency> concurrencyToUse = {},
              bool ignoreAbort = false)
        : JobWithTaskMonitoring (name),
          outcome (std::move (outcomeToUse)),
          gate (std::move (gateToUse)),
          concurrency (std::move (concurrencyToUse)),
          keepRunningWhenAborted (ignoreAbort)
    {
        setOnDropped ([out = outcome]
                      {
                          ++out->deliveries;
                          out->dropped = true;
                          out->aborted = true;
                          out->onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                      });
    }

    JobStatus runJob() override
    {
        outcome->started = true;

        if (concurrency != nullptr)
        {
            const int now = ++concurrency->running;
            int seen = concurrency->maxRunning.load();

            while (now > seen && ! concurrency->maxRunning.compare_exchange_weak (seen, now)) {}
        }

        int units = 0;

        while (! gate->wait (2))
        {
            reportProgress (std::min (0.9, ++units * 0.01));

            if (! keepRunningWhenAborted && shouldAbort())
                break;
        }

        outcome->exitedLoop = true;

        if (concurrency != nullptr)
            --concurrency->running;

        return completeJob ([out = outcome] (bool wasAborted)
                            {
                                ++out->deliveries;
                                out->aborted = wasAborted;
                                out->onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                            });
    }

private:
    std::shared_ptr<JobOutcome> outcome;
    std::shared_ptr<juce::WaitableEvent> gate;
    std::shared_ptr<Concurrency> concurrency;
    const bool keepRunningWhenAborted;
};

inline std::shared_ptr<juce::WaitableEvent> makeGate()
{
    return std::make_shared<juce::WaitableEvent> (true); // manual reset: stays open once signalled
}
}
