#include "audio/DspCommandQueue.h"

DspCommandQueue::DspCommandQueue()
    : blocks (new Block[kNumBlocks])
{
}

DspCommandQueue::~DspCommandQueue()
{
    // Owner's thread, with both sides stopped: release what is still queued.
    DspCommand::Ptr c;
    while (pop (c))
        c = nullptr;
}

bool DspCommandQueue::push (DspCommand::Ptr& command) noexcept
{
    if (command == nullptr)
        return false;

    int b = producerBlock.load (std::memory_order_relaxed);
    auto* block = &blocks[(size_t) b];
    int tail = block->tail.value.load (std::memory_order_relaxed);
    int next = (tail + 1) % kBlockSize;

    if (next == block->head.value.load (std::memory_order_acquire))
    {
        // This block is full: move on only when the next block has been emptied by the consumer.
        const int nb = (b + 1) % kNumBlocks;
        auto* nextBlock = &blocks[(size_t) nb];
        if (nb == consumerBlock.load (std::memory_order_acquire)
            || nextBlock->head.value.load (std::memory_order_acquire)
                   != nextBlock->tail.value.load (std::memory_order_relaxed))
            return false;

        producerBlock.store (nb, std::memory_order_release);
        b = nb;
        block = nextBlock;
        tail = block->tail.value.load (std::memory_order_relaxed);
        next = (tail + 1) % kBlockSize;
    }

    auto* raw = command.get();
    raw->incReferenceCount();
    command = nullptr; // drops the caller's reference; the queue's own keeps the command alive
    block->slots[(size_t) tail] = raw;
    block->tail.value.store (next, std::memory_order_release);
    return true;
}

bool DspCommandQueue::pop (DspCommand::Ptr& out) noexcept
{
    jassert (out == nullptr);

    for (int step = 0; step <= kNumBlocks; ++step)
    {
        const int b = consumerBlock.load (std::memory_order_relaxed);
        auto* block = &blocks[(size_t) b];
        const int head = block->head.value.load (std::memory_order_relaxed);

        if (head != block->tail.value.load (std::memory_order_acquire))
        {
            auto* raw = block->slots[(size_t) head];
            block->slots[(size_t) head] = nullptr;
            out = raw; // takes a reference of its own...
            raw->decReferenceCountWithoutDeleting(); // ...and the queue's is handed over, never the last
            block->head.value.store ((head + 1) % kBlockSize, std::memory_order_release);
            return true;
        }

        if (producerBlock.load (std::memory_order_acquire) == b)
            return false;

        // The producer has left this block; its last writes there are visible now, so look once
        // more before following it, or a command pushed just before the move would be skipped.
        if (head != block->tail.value.load (std::memory_order_acquire))
            continue;

        consumerBlock.store ((b + 1) % kNumBlocks, std::memory_order_release);
    }

    return false;
}

bool DspCommandQueue::isEmpty() const noexcept
{
    for (int b = 0; b < kNumBlocks; ++b)
        if (blocks[(size_t) b].head.value.load (std::memory_order_acquire)
            != blocks[(size_t) b].tail.value.load (std::memory_order_acquire))
            return false;
    return true;
}
