#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace testing_support
{
/** Pumps the message loop until done() holds or timeoutMs passed. Returns done()'s last value:
    it is asked once more at the deadline, so a condition met during the last dispatch counts. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** Pumps the message loop for ms milliseconds (lets posted callbacks run). */
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
}
