#pragma once

#include "audio/DspCommand.h"

#include <array>
#include <atomic>
#include <memory>

/** Bounded single-producer single-consumer FIFO of command references.

    A circular chain of four blocks of 512 slots; each block is a ring that keeps one slot empty
    to tell full from empty. The producer stays in its block until that block is full and moves on
    only when the next block is empty, so the queue holds at least 4 x 511 commands. Storage is
    allocated once by the constructor; push and pop are wait-free index updates with acquire and
    release ordering and never allocate, lock or release a command's last reference.

    One thread pushes and one thread pops. Holding an element holds one reference to its command.
*/
class DspCommandQueue
{
public:
    static constexpr int kNumBlocks = 4;
    static constexpr int kBlockSize = 512;

    DspCommandQueue();
    ~DspCommandQueue();

    /** Producer: moves the command into the queue; false (command left with the caller) when full. */
    bool push (DspCommand::Ptr& command) noexcept;

    /** Consumer: moves the oldest command into out (which must be empty); false when empty. */
    bool pop (DspCommand::Ptr& out) noexcept;

    /** Either side: true when nothing is queued (a momentary answer). */
    bool isEmpty() const noexcept;

    /** Commands the queue is sure to take when empty. */
    static constexpr int minimumCapacity() noexcept { return kNumBlocks * (kBlockSize - 1); }

private:
    struct alignas (64) Index
    {
        std::atomic<int> value { 0 };
    };

    struct Block
    {
        std::array<DspCommand*, kBlockSize> slots {};
        Index head; // consumer's next read slot
        Index tail; // producer's next write slot
    };

    std::unique_ptr<Block[]> blocks;
    alignas (64) std::atomic<int> producerBlock { 0 };
    alignas (64) std::atomic<int> consumerBlock { 0 };

    JUCE_DECLARE_NON_COPYABLE (DspCommandQueue)
};
