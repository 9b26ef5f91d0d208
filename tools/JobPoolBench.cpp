// Measures what the job pool adds to every background job: the cost of addJob on the message
// thread, the delay until a worker starts the job, and the round trip to the completion callback
// on the message thread. Runs inside the real message loop (as the application does), so the
// callbacks arrive as soon as they are posted. Target: below 50 us of dispatch overhead per job.

#include "app/ProgressMonitoredThreadPool.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double microsBetween (Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro> (b - a).count();
}

/** Does no work: everything measured is the pool's own overhead. */
class EmptyJob : public JobWithTaskMonitoring
{
public:
    EmptyJob (std::function<void (Clock::time_point startedAt)> onDelivered)
        : JobWithTaskMonitoring ("Bench"), delivered (std::move (onDelivered))
    {
        setOnDropped ([d = delivered] { d (Clock::now()); });
    }

    JobStatus runJob() override
    {
        const auto startedAt = Clock::now();
        reportProgress (0.5);
        return completeJob ([d = delivered, startedAt] (bool) { d (startedAt); });
    }

private:
    std::function<void (Clock::time_point)> delivered;
};

double percentile (std::vector<double> v, double p)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min (v.size() - 1, (size_t) (p * (double) v.size()))];
}

/** Runs the phases one after another from the message loop; each phase starts the next from
    the callback of its last job. */
class Bench
{
public:
    static constexpr int kRounds = 200, kPerRound = 50, kBurst = 5000, kSingles = 2000;

    void start() { steadyStart = Clock::now(); runRound(); }

    void print() const
    {
        const double steadyPerJob = microsBetween (steadyStart, steadyEnd) / (kRounds * kPerRound);
        const double overhead = percentile (toCallback, 0.5);
        std::printf ("Job pool dispatch (3 workers, empty jobs, real message loop)\n");
        std::printf ("  single job: addJob to runJob median %.1f us (p95 %.1f)\n",
                     percentile (toStart, 0.5), percentile (toStart, 0.95));
        std::printf ("  single job: addJob to callback median %.1f us (p95 %.1f)\n",
                     overhead, percentile (toCallback, 0.95));
        std::printf ("  throughput, %d bursts of %d: addJob %.2f us/job, addJob to callback %.2f us/job\n",
                     kRounds, kPerRound, addMicros / (kRounds * kPerRound), steadyPerJob);
        std::printf ("  throughput, one burst of %d: addJob to last callback %.2f us/job\n",
                     kBurst, microsBetween (burstStart, burstEnd) / kBurst);
        std::printf ("dispatch overhead per job (addJob to callback, median): %.2f us (target < 50 us) %s\n",
                     overhead, overhead < 50.0 ? "OK" : "ABOVE TARGET");
    }

private:
    // Steady state: bursts of a few dozen jobs, more than the application ever queues at once.
    void runRound()
    {
        if (round++ == kRounds)
        {
            steadyEnd = Clock::now();
            runBurst();
            return;
        }

        delivered = 0;
        const auto t0 = Clock::now();

        for (int i = 0; i < kPerRound; ++i)
            pool.addJob (new EmptyJob ([this] (Clock::time_point) { if (++delivered == kPerRound) runRound(); }), true);

        addMicros += microsBetween (t0, Clock::now());
    }

    // One large burst: the framework pool's queue is a locked array scanned per job, so this
    // shows where queue length starts to cost.
    void runBurst()
    {
        delivered = 0;
        burstStart = Clock::now();

        for (int i = 0; i < kBurst; ++i)
            pool.addJob (new EmptyJob ([this] (Clock::time_point)
                                       {
                                           if (++delivered == kBurst)
                                           {
                                               burstEnd = Clock::now();
                                               runSingle();
                                           }
                                       }), true);
    }

    // Latency: one job at a time, as the application starts them.
    void runSingle()
    {
        if ((int) toCallback.size() == kSingles)
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }

        const auto t0 = Clock::now();
        pool.addJob (new EmptyJob ([this, t0] (Clock::time_point startedAt)
                                   {
                                       toStart.push_back (microsBetween (t0, startedAt));
                                       toCallback.push_back (microsBetween (t0, Clock::now()));
                                       runSingle();
                                   }), true);
    }

    ProgressMonitoredThreadPool pool;
    int round = 0, delivered = 0;
    double addMicros = 0.0;
    Clock::time_point steadyStart, steadyEnd, burstStart, burstEnd;
    std::vector<double> toStart, toCallback;
};
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    Bench bench;
    juce::MessageManager::callAsync ([&bench] { bench.start(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    bench.print();
    return 0;
}
