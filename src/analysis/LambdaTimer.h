#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** A timer that calls one function on the message thread; nothing when none is set. */
class LambdaTimer : public juce::Timer
{
public:
    LambdaTimer() = default;
    explicit LambdaTimer (std::function<void()> f) : function (std::move (f)) {}
    ~LambdaTimer() override { stopTimer(); }

    void setFunction (std::function<void()> f) { function = std::move (f); }

    void timerCallback() override
    {
        if (function)
            function();
    }

private:
    std::function<void()> function;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LambdaTimer)
};
