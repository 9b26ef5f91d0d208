#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

/** A fixed-capacity single-producer single-consumer queue of 64-bit click events (the metronome's
    audio thread writes, the message thread reads). Lock- and allocation-free; holds Capacity - 1
    events. Self-contained (no framework code), so that a thread sanitizer sees every access.
*/
template <size_t Capacity>
class ClickEventQueue
{
    static_assert (Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    /** Producer: false (event dropped) when full. */
    bool push (uint64_t event) noexcept
    {
        const size_t tail = writeIndex.load (std::memory_order_relaxed);
        const size_t next = (tail + 1) & (Capacity - 1);
        if (next == readIndex.load (std::memory_order_acquire))
            return false;
        slots[tail] = event;
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    /** Consumer: false when empty. */
    bool pop (uint64_t& event) noexcept
    {
        const size_t head = readIndex.load (std::memory_order_relaxed);
        if (head == writeIndex.load (std::memory_order_acquire))
            return false;
        event = slots[head];
        readIndex.store ((head + 1) & (Capacity - 1), std::memory_order_release);
        return true;
    }

    /** Consumer: drops everything queued now. */
    void clear() noexcept
    {
        readIndex.store (writeIndex.load (std::memory_order_acquire), std::memory_order_release);
    }

private:
    std::array<uint64_t, Capacity> slots {};
    std::atomic<size_t> writeIndex { 0 }, readIndex { 0 };
};
