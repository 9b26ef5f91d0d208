/*
 * Checks that DspCommandQueue keeps order, refuses when full and hands over references without
 * leaking or duplicating them. A successful push empties the caller's pointer, while a refused one
 * leaves it set, and the retry code below depends on that. The stress test sends commands to a
 * second thread and takes them back through a second queue.
 */
#include "audio/DspCommandQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

namespace
{
// The number travels as a float, which is exact for whole numbers up to 16777216, well above the
// 200000 used below.
DspCommand::Ptr numbered (int n)
{
    return DspCommand::makeParameter (DspParameterType::TransportInt, (float) n);
}
}

TEST (DspCommandQueueTest, KeepsOrderAcrossBlocksAndRefusesWhenFull)
{
    DspCommandQueue queue;
    int pushed = 0;
    // Ends only when push refuses, so pushed is then the count of accepted commands.
    for (;; ++pushed)
    {
        auto c = numbered (pushed);
        if (! queue.push (c))
        {
            EXPECT_NE (c, nullptr) << "a refused command stays with the caller";
            break;
        }
        EXPECT_EQ (c, nullptr);
    }
    EXPECT_GE (pushed, 1024);
    EXPECT_GE (pushed, DspCommandQueue::minimumCapacity());

    for (int i = 0; i < pushed; ++i)
    {
        DspCommand::Ptr c;
        ASSERT_TRUE (queue.pop (c));
        ASSERT_EQ ((int) c->value, i);
    }
    DspCommand::Ptr none;
    EXPECT_FALSE (queue.pop (none));
    EXPECT_TRUE (queue.isEmpty());
}

TEST (DspCommandQueueTest, TheQueueHoldsExactlyOneReference)
{
    DspCommandQueue queue;
    auto c = numbered (7);
    DspCommand* raw = c.get();
    auto keep = c;
    ASSERT_TRUE (queue.push (c));
    // One reference is keep's and one the queue's; a push that copied without emptying c would
    // give 3.
    EXPECT_EQ (raw->getReferenceCount(), 2);
    DspCommand::Ptr out;
    ASSERT_TRUE (queue.pop (out));
    // Now keep and out; a reference left behind in the queue would make it 3.
    EXPECT_EQ (raw->getReferenceCount(), 2);
}

// Run under ThreadSanitizer for the data-race check (see the playback notes in the report).
TEST (DspCommandQueueTest, ProducerAndConsumerThreadsUnderStress)
{
    DspCommandQueue commands, returns;
    constexpr int kTotal = 200000;
    std::atomic<bool> consumerDone { false };
    std::atomic<int> outOfOrder { 0 };

    std::thread audio ([&]
    {
        int expected = 0;
        DspCommand::Ptr parked;
        while (expected < kTotal)
        {
            // A refused return is retried before another command is taken, so at most one is ever
            // parked.
            if (parked != nullptr && ! returns.push (parked))
            {
                std::this_thread::yield();
                continue;
            }
            DspCommand::Ptr c;
            if (! commands.pop (c))
            {
                std::this_thread::yield();
                continue;
            }
            if ((int) c->value != expected)
                ++outOfOrder;
            ++expected;
            c->done = true;
            if (! returns.push (c))
                parked = std::move (c);
        }
        // The last command may still be parked; without this flush, released would stop one short
        // and the main loop would never end.
        while (parked != nullptr && ! returns.push (parked))
            std::this_thread::yield();
        consumerDone = true;
    });

    int sent = 0, released = 0;
    std::deque<DspCommand::Ptr> overflow;
    while (released < kTotal)
    {
        while (sent < kTotal && overflow.size() < 64)
            overflow.push_back (numbered (sent++));
        while (! overflow.empty())
        {
            // A copy, so that the deque still holds the command if push refuses it.
            auto c = overflow.front();
            if (! commands.push (c))
                break;
            overflow.pop_front();
        }
        DspCommand::Ptr r;
        while (returns.pop (r))
        {
            EXPECT_TRUE (r->done);
            // Drops the reference here, on the sending thread, before the next pop.
            r = nullptr;
            ++released;
        }
    }

    audio.join();
    EXPECT_TRUE (consumerDone.load());
    EXPECT_EQ (outOfOrder.load(), 0);
    EXPECT_EQ (released, kTotal);
}
