#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Holds back a quit that cannot proceed yet and tries it again: every 500 ms it asks whether the
    quit must still wait; once not, it stops and posts the retry to the message loop (so the retry
    may destroy this object). Message thread only.
*/
class AsyncQuitRetrier : private juce::Timer
{
public:
    static constexpr int kRetryIntervalMs = 500;

    /** Starts ticking. mustWait is asked on every tick; retry runs once, posted, when it says no. */
    AsyncQuitRetrier (std::function<bool()> mustWait, std::function<void()> retry);
    ~AsyncQuitRetrier() override;

private:
    void timerCallback() override;

    std::function<bool()> mustWait;
    std::function<void()> retry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncQuitRetrier)
};
