#pragma once

#include "analysis/jobs/AnalysisJob.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

#include <functional>

namespace analysis_test
{
/** Pumps the message loop until done() holds or timeoutMs passed; true when done() held. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Pumps the message loop for a while (lets posted callbacks run). */
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Occupies a pool thread until released (or told to stop), so that the jobs queued after it
    wait: lets a test act on a queued job before it runs. */
class BlockerJob : public AnalysisJob
{
public:
    struct Control
    {
        std::atomic<bool> started { false };
        juce::WaitableEvent release;
    };

    explicit BlockerJob (std::shared_ptr<Control> c) : AnalysisJob ("Blocker"), control (std::move (c)) {}

protected:
    void process() override
    {
        control->started = true;
        while (! control->release.wait (5))
            if (shouldAbort())
                return;
    }

    std::function<void (Outcome)> makeDelivery() override { return {}; }

private:
    std::shared_ptr<Control> control;
};

/** Starts a blocker on the registered pool and waits until it runs. */
inline std::shared_ptr<BlockerJob::Control> occupyPoolThread()
{
    auto control = std::make_shared<BlockerJob::Control>();
    AnalysisJob::start (std::make_unique<BlockerJob> (control), true);
    pumpUntil ([&] { return control->started.load(); });
    return control;
}
} // namespace analysis_test
