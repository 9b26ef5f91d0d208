/*
 * Polls a wait check on a timer, then posts a copy of the retry, which stays valid if this object
 * is destroyed first.
 */
#include "ui/AsyncQuitRetrier.h"

AsyncQuitRetrier::AsyncQuitRetrier (std::function<bool()> wait, std::function<void()> onFree)
    : mustWait (std::move (wait)),
      retry (std::move (onFree))
{
    startTimer (kRetryIntervalMs);
}

AsyncQuitRetrier::~AsyncQuitRetrier()
{
    stopTimer();
}

void AsyncQuitRetrier::timerCallback()
{
    if (mustWait && mustWait())
        return;
    stopTimer();
    if (retry)
        juce::MessageManager::callAsync (retry);
}
