#include "audio/HandoverFeeder.h"

#include "audio/StretcherPool.h"

#include <rubberband/RubberBandStretcher.h>

namespace
{
constexpr int kChunk = 1024;
// After a wake, look for work every millisecond for this long (a handover takes about 0.1 s).
constexpr juce::uint32 kBusyMs = 2000;
}

HandoverFeeder::HandoverFeeder (StretcherPool& p)
    : juce::Thread ("Pitch handover feeder"), pool (p)
{
    for (auto& q : queue)
        q.assign ((size_t) kQueueFrames, 0.0f);
    for (auto& s : sink)
        s.assign ((size_t) kChunk, 0.0f);
}

HandoverFeeder::~HandoverFeeder()
{
    stop();
}

void HandoverFeeder::start()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::high);
}

void HandoverFeeder::stop()
{
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread (2000);
    state.store (Idle, std::memory_order_release);
}

void HandoverFeeder::releaseAndWait()
{
    releaseRealTime();
    for (int i = 0; i < 2000 && ! isIdle() && isThreadRunning(); ++i)
        juce::Thread::sleep (1);
    state.store (Idle, std::memory_order_release);
}

void HandoverFeeder::wake()
{
    busyUntilMs.store (juce::Time::getMillisecondCounter() + kBusyMs, std::memory_order_relaxed);
    wakeEvent.signal();
}

// ---------------------------------------------------------------------------------------------
// Audio thread

bool HandoverFeeder::attachRealTime (int i, int silenceFrames) noexcept
{
    auto* s = pool.getStretcher (i).getStretcher();
    if (s == nullptr || ! isThreadRunning() || state.load (std::memory_order_acquire) != Idle)
        return false;
    // Idle: the feeding thread touches neither the queue nor the stretcher.
    stretcher = s;
    slot = i;
    silence = juce::jmax (0, silenceFrames);
    written.store (0, std::memory_order_relaxed);
    read.store (0, std::memory_order_relaxed);
    recalled.store (false, std::memory_order_relaxed);
    state.store (Attached, std::memory_order_release);
    return true;
}

bool HandoverFeeder::pushRealTime (const float* const* channels, int n) noexcept
{
    const auto w = written.load (std::memory_order_relaxed);
    if (n <= 0)
        return true;
    if (w + n - read.load (std::memory_order_acquire) > kQueueFrames)
        return false;
    for (int c = 0; c < 2; ++c)
    {
        const int at = (int) (w % kQueueFrames);
        const int first = juce::jmin (n, kQueueFrames - at);
        std::copy (channels[c], channels[c] + first, queue[c].data() + at);
        std::copy (channels[c] + first, channels[c] + n, queue[c].data());
    }
    written.store (w + n, std::memory_order_release);
    return true;
}

bool HandoverFeeder::takeBackRealTime (int& silenceLeft) noexcept
{
    int expected = Attached;
    if (! state.compare_exchange_strong (expected, Idle, std::memory_order_acq_rel))
    {
        // Inside a call: it stops after its chunk and waits to be taken (next block), so that
        // input coming as fast as it feeds cannot keep it busy for ever.
        recalled.store (true, std::memory_order_release);
        return false;
    }
    // Now the audio thread's: what the feeding thread did not get to is fed here.
    fedOnTakeBack.fetch_add (feedQueued (false), std::memory_order_relaxed);
    silenceLeft = silence;
    stretcher = nullptr;
    slot = -1;
    return true;
}

void HandoverFeeder::releaseRealTime() noexcept
{
    int expected = Attached;
    if (state.compare_exchange_strong (expected, Idle, std::memory_order_acq_rel))
    {
        pool.retireRealTime (slot);
        return;
    }
    // Inside a call: the feeding thread retires it when it stops (see run()).
    if (expected == Feeding)
        state.compare_exchange_strong (expected, Releasing, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------------------------
// Whichever thread owns the stretcher

int HandoverFeeder::feedQueued (bool stopOnRelease) noexcept
{
    int fed = 0;
    auto r = read.load (std::memory_order_relaxed);
    for (auto w = written.load (std::memory_order_acquire); r < w; w = written.load (std::memory_order_acquire))
    {
        const int at = (int) (r % kQueueFrames);
        const int n = (int) juce::jmin ((juce::int64) kChunk, w - r, (juce::int64) (kQueueFrames - at));
        const float* in[2] = { queue[0].data() + at, queue[1].data() + at };
        stretcher->process (in, (size_t) n, false);
        dropSilence();
        r += n;
        fed += n;
        read.store (r, std::memory_order_release);
        if (stopOnRelease && (state.load (std::memory_order_acquire) == Releasing || recalled.load (std::memory_order_acquire)))
            break;
    }
    return fed;
}

void HandoverFeeder::dropSilence() noexcept
{
    float* out[2] = { sink[0].data(), sink[1].data() };
    while (silence > 0 && stretcher->available() > 0)
    {
        const int n = juce::jmin (silence, kChunk, stretcher->available());
        stretcher->retrieve (out, (size_t) n);
        silence -= n;
    }
}

// ---------------------------------------------------------------------------------------------
// Feeding thread

void HandoverFeeder::run()
{
    while (! threadShouldExit())
    {
        int expected = Attached;
        if (! recalled.load (std::memory_order_acquire)
            && state.compare_exchange_strong (expected, Feeding, std::memory_order_acq_rel))
        {
            fedInBackground.fetch_add (feedQueued (true), std::memory_order_relaxed);
            expected = Feeding;
            if (! state.compare_exchange_strong (expected, Attached, std::memory_order_acq_rel))
            {
                // Released meanwhile: back to the pool to be warmed again, then the audio
                // thread's to attach another.
                pool.retireRealTime (slot);
                state.store (Idle, std::memory_order_release);
            }
        }

        const bool expectingWork = state.load (std::memory_order_acquire) != Idle
                                || juce::Time::getMillisecondCounter() < busyUntilMs.load (std::memory_order_relaxed);
        wakeEvent.wait (expectingWork ? 1.0 : 20.0);
    }
}
