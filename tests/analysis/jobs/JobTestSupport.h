#pragma once

#include "analysis/jobs/AnalysisJob.h"
#include "support/PumpUntil.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

#include <functional>

namespace analysis_test
{
using testing_support::pumpFor;
using testing_support::pumpUntil;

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
