#include "audio/StretcherPool.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <vector>

namespace
{
// Silence a spare stretcher processes while warming up, in input frames at speed 1: enough for
// several analysis hops, so the resampler and every lazily sized buffer exist before the swap.
constexpr int kSpareWarmFrames = 8192;
}

void StretcherPool::prepare (const juce::dsp::ProcessSpec& newSpec, double speed, float pitch)
{
    const juce::ScopedLock sl (lock);
    spec = newSpec;
    spec.numChannels = 2;
    for (auto& slot : slots)
    {
        slot.state.store (Free, std::memory_order_relaxed);
        slot.built = false;
    }
    activeSlot.store (0, std::memory_order_relaxed);
    auto& first = slots[0];
    first.stretcher->prepare (spec);
    first.stretcher->setSpeed ((float) speed);
    first.stretcher->setPitchScale (pitch);
    first.pitch = pitch;
    first.timeRatio = 1.0 / speed;
    first.built = true;
    first.state.store (Active, std::memory_order_release);
    publishedPitch.store (pitch, std::memory_order_relaxed);
    publishedTimeRatio.store (1.0 / speed, std::memory_order_relaxed);
    ready = true;
}

StretcherPool::SlotState StretcherPool::getState (int slot) const noexcept
{
    if (slot < 0 || slot >= kNumStretchers)
        return Free;
    return (SlotState) slots[(size_t) slot].state.load (std::memory_order_acquire);
}

int StretcherPool::countSpares (float pitch) const noexcept
{
    int n = 0;
    for (const auto& slot : slots)
        if (slot.state.load (std::memory_order_acquire) == Spare && slot.pitch == pitch)
            ++n;
    return n;
}

bool StretcherPool::hasSpare() const noexcept
{
    return countSpares (publishedPitch.load (std::memory_order_relaxed)) > 0;
}

int StretcherPool::warmUpSilenceAt (int i, double ratio) const noexcept
{
    const auto& slot = slots[(size_t) i];
    return juce::jmax (0, slot.dropFrames + (int) std::lround (slot.unanalysedFrames * (ratio - slot.timeRatio)));
}

// ---------------------------------------------------------------------------------------------
// Audio thread

int StretcherPool::takeSpareRealTime (float pitch, SlotState as) noexcept
{
    const int current = activeSlot.load (std::memory_order_relaxed);
    for (int i = 0; i < kNumStretchers; ++i)
    {
        if (i == current)
            continue;
        auto& slot = slots[(size_t) i];
        int expected = Spare;
        if (! slot.state.compare_exchange_strong (expected, as, std::memory_order_acq_rel))
            continue;
        if (slot.pitch == pitch)
            return i;
        slot.state.store (Spare, std::memory_order_release);
    }
    return -1;
}

bool StretcherPool::claimRealTime (int i, SlotState from, float pitch) noexcept
{
    if (i < 0 || i >= kNumStretchers)
        return false;
    auto& slot = slots[(size_t) i];
    int expected = from;
    if (! slot.state.compare_exchange_strong (expected, Claimed, std::memory_order_acq_rel))
        return false;
    if (slot.pitch == pitch)
        return true;
    slot.state.store (Spare, std::memory_order_release);
    return false;
}

void StretcherPool::releaseReservationRealTime (int i) noexcept
{
    if (i < 0 || i >= kNumStretchers)
        return;
    int expected = Reserved;
    slots[(size_t) i].state.compare_exchange_strong (expected, Spare, std::memory_order_acq_rel);
}

void StretcherPool::returnToSparesRealTime (int i) noexcept
{
    slots[(size_t) i].state.store (Spare, std::memory_order_release);
}

void StretcherPool::retireRealTime (int i) noexcept
{
    slots[(size_t) i].state.store (Retired, std::memory_order_release);
}

void StretcherPool::activateRealTime (int i) noexcept
{
    const int current = activeSlot.load (std::memory_order_relaxed);
    if (i != current)
        slots[(size_t) current].state.store (Retired, std::memory_order_release);
    slots[(size_t) i].state.store (Active, std::memory_order_release);
    activeSlot.store (i, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Message thread

void StretcherPool::maintain()
{
    const juce::ScopedLock sl (lock);
    if (! ready)
        return;

    const float pitch = publishedPitch.load (std::memory_order_relaxed);
    const double ratio = publishedTimeRatio.load (std::memory_order_relaxed);

    // Empty slots and spares at a pitch no one asks for first. Spares at a pitch a command in
    // flight will ask for stay as they are. Warming takes milliseconds of this thread, so a call
    // does at most two; seeks and pitch changes warm what they need themselves.
    constexpr int kMaxWarmsPerCall = 2;
    int warms = 0;
    for (int i = 0; i < kNumStretchers && warms < kMaxWarmsPerCall; ++i)
    {
        auto& slot = slots[(size_t) i];
        int state = slot.state.load (std::memory_order_acquire);
        const bool wrongPitch = state == Spare && ! isWantedPitch (slot.pitch, pitch);
        if (state != Free && state != Retired && ! wrongPitch)
            continue;
        if (! slot.state.compare_exchange_strong (state, Preparing, std::memory_order_acq_rel))
            continue; // the audio thread took it meanwhile
        warm (i, pitch, ratio);
        slot.state.store (Spare, std::memory_order_release);
        ++warms;
    }

    // A spare warmed at another speed still works (see warmUpSilenceAt()), but its leftover
    // silence is then only estimated: re-warm one such spare per call, so that dragging the
    // speed control does not stall this thread, and never the only spare at its pitch, which a
    // seek may need while it is being warmed.
    for (int i = 0; i < kNumStretchers && warms < kMaxWarmsPerCall; ++i)
    {
        auto& slot = slots[(size_t) i];
        int state = slot.state.load (std::memory_order_acquire);
        const float slotPitch = slot.pitch;
        if (state != Spare || slot.timeRatio.load() == ratio)
            continue;
        if (countSpares (slotPitch) < 2)
            continue;
        if (! slot.state.compare_exchange_strong (state, Preparing, std::memory_order_acq_rel))
            continue;
        warm (i, slotPitch, ratio);
        slot.state.store (Spare, std::memory_order_release);
        break;
    }
}

bool StretcherPool::isWantedPitch (float slotPitch, float published) const
{
    if (slotPitch == published)
        return true;
    for (const auto& slot : slots)
    {
        const int state = slot.state.load (std::memory_order_acquire);
        if ((state == Reserved || state == Claimed) && slot.pitch == slotPitch)
            return true;
    }
    return false;
}

int StretcherPool::takeSlotToWarm (float pitch)
{
    const float published = publishedPitch.load (std::memory_order_relaxed);
    const int publishedSpares = countSpares (published);

    // Free or retired slots first, then spares at a pitch no one waits for, then one of several
    // spares at the pitch playing now (one stays for the seeks until the pitch command lands).
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int i = 0; i < kNumStretchers; ++i)
        {
            auto& slot = slots[(size_t) i];
            int state = slot.state.load (std::memory_order_acquire);
            const float slotPitch = slot.pitch;
            bool fits;
            if (pass == 0)
                fits = state == Free || state == Retired;
            else if (pass == 1)
                fits = state == Spare && slotPitch != pitch && ! isWantedPitch (slotPitch, published);
            else
                fits = state == Spare && slotPitch == published && slotPitch != pitch && publishedSpares > 1;
            if (fits && slot.state.compare_exchange_strong (state, Preparing, std::memory_order_acq_rel))
                return i;
        }
    }
    return -1;
}

void StretcherPool::ensureSpare()
{
    const juce::ScopedLock sl (lock);
    if (! ready)
        return;

    // A seek lands at the pitch playing now or at one a command in flight is bringing.
    std::array<float, kNumStretchers + 1> pitches {};
    int numPitches = 0;
    pitches[(size_t) numPitches++] = publishedPitch.load (std::memory_order_relaxed);
    for (const auto& slot : slots)
    {
        const int state = slot.state.load (std::memory_order_acquire);
        if (state == Reserved || state == Claimed)
            pitches[(size_t) numPitches++] = slot.pitch;
    }

    for (int p = 0; p < numPitches; ++p)
    {
        const float pitch = pitches[(size_t) p];
        if (countSpares (pitch) > 0)
            continue;
        const int i = takeSlotToWarm (pitch);
        if (i < 0)
            return;
        warm (i, pitch, publishedTimeRatio.load (std::memory_order_relaxed));
        slots[(size_t) i].state.store (Spare, std::memory_order_release);
    }
}

int StretcherPool::reserveForPitch (float pitch)
{
    if (! (pitch > 0.0f && std::isfinite (pitch)))
        return 0;

    const juce::ScopedLock sl (lock);
    if (! ready)
        return 0;

    // A spare already warmed at this pitch serves as it is.
    for (int i = 0; i < kNumStretchers; ++i)
    {
        auto& slot = slots[(size_t) i];
        int expected = Spare;
        // Only this thread changes a slot's pitch (under the lock), so the check holds after the exchange.
        if (slot.pitch == pitch && slot.state.compare_exchange_strong (expected, Reserved, std::memory_order_acq_rel))
            return i + 1;
    }

    const int reserved = takeSlotToWarm (pitch);
    if (reserved < 0)
        return 0;
    warm (reserved, pitch, publishedTimeRatio.load (std::memory_order_relaxed));
    slots[(size_t) reserved].state.store (Reserved, std::memory_order_release);
    return reserved + 1;
}

void StretcherPool::warm (int index, float pitch, double timeRatio)
{
    auto& slot = slots[(size_t) index];
    auto& ts = *slot.stretcher;
    if (! slot.built)
    {
        ts.prepare (spec);
        slot.built = true;
    }

    auto* rb = ts.getStretcher();
    rb->reset();
    // Kept exactly as published, so that the next call finds this spare up to date.
    const double ratio = juce::jlimit (kMinTimeRatio, kMaxTimeRatio, timeRatio);
    rb->setTimeRatio (ratio);
    rb->setPitchScale (pitch);

    // Prime it as the processor primes a reset stretcher, then run silence through it so that
    // everything Rubber Band sizes on first use exists; the silence still inside is counted in
    // output frames and discarded by the audio thread after the swap.
    const int block = (int) juce::jmax (1u, spec.maximumBlockSize);
    std::vector<float> zeros ((size_t) block, 0.0f), sinkL ((size_t) block), sinkR ((size_t) block);
    const float* in[2] = { zeros.data(), zeros.data() };
    float* out[2] = { sinkL.data(), sinkR.data() };

    for (int left = juce::jmax (0, (int) rb->getPreferredStartPad()); left > 0;)
    {
        const int chunk = juce::jmin (left, block);
        rb->process (in, (size_t) chunk, false);
        left -= chunk;
    }
    const int startDelay = (int) rb->getStartDelay();
    slot.unanalysedFrames = juce::jmax (0, (int) rb->getPreferredStartPad());

    const int warmFrames = (int) std::ceil (kSpareWarmFrames * juce::jmax (1.0, 1.0 / ratio));
    juce::int64 retrieved = 0;
    for (int left = warmFrames; left > 0;)
    {
        const int chunk = juce::jmin (left, block);
        rb->process (in, (size_t) chunk, false);
        left -= chunk;
        while (rb->available() > 0)
        {
            const int got = (int) rb->retrieve (out, (size_t) juce::jmin (block, rb->available()));
            if (got <= 0)
                break;
            retrieved += got;
        }
    }

    slot.pitch = pitch;
    slot.timeRatio = ratio;
    slot.dropFrames = (int) juce::jmax ((juce::int64) 0,
                                        (juce::int64) std::llround (startDelay + warmFrames * ratio) - retrieved);
}
