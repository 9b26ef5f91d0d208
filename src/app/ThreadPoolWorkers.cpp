#include "app/ThreadPoolWorkers.h"

#include <memory>
#include <mutex>
#include <vector>

namespace
{
struct Ending
{
    std::mutex lock;
    std::vector<juce::Thread*> workers;
    juce::WaitableEvent allTaken { true }, release { true };
    int expected = 0;
};

/** Holds its worker until every worker has one (so none takes two), then tells the worker's
    thread to end once the job returns. */
class EndWorkerJob : public juce::ThreadPoolJob
{
public:
    explicit EndWorkerJob (std::shared_ptr<Ending> e) : juce::ThreadPoolJob ("end worker"), ending (std::move (e)) {}

    JobStatus runJob() override
    {
        auto* thread = juce::Thread::getCurrentThread();
        {
            const std::lock_guard<std::mutex> hold (ending->lock);
            ending->workers.push_back (thread);
            if ((int) ending->workers.size() == ending->expected)
                ending->allTaken.signal();
        }
        ending->release.wait (-1.0);
        if (thread != nullptr)
            thread->signalThreadShouldExit();
        return jobHasFinished;
    }

private:
    std::shared_ptr<Ending> ending;
};
} // namespace

void endPoolWorkers (juce::ThreadPool& pool, int jobStopTimeoutMs)
{
    pool.removeAllJobs (true, jobStopTimeoutMs);

    auto ending = std::make_shared<Ending>();
    ending->expected = pool.getNumThreads();
    for (int i = 0; i < ending->expected; ++i)
        pool.addJob (new EndWorkerJob (ending), true);
    ending->allTaken.wait (jobStopTimeoutMs);

    std::vector<juce::Thread*> taken;
    {
        const std::lock_guard<std::mutex> hold (ending->lock);
        taken = ending->workers;
    }
    ending->release.signal();
    for (auto* worker : taken)
        if (worker != nullptr)
            worker->waitForThreadToExit (-1);
    // Any end-worker job not taken goes with the pool.
    pool.removeAllJobs (false, 0);
}
