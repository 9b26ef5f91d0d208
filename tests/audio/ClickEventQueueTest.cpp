// Built with the thread sanitizer (its own program, no framework code): the click-event queue
// carries events from a producer thread to a consumer thread without a data race, in order,
// dropping only when full.

#include "audio/ClickEventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (ClickEventQueueTest, HoldsOneLessThanItsCapacityAndKeepsTheOrder)
{
    ClickEventQueue<8> q;
    for (uint64_t i = 0; i < 7; ++i)
        EXPECT_TRUE (q.push (i));
    EXPECT_FALSE (q.push (99)) << "full: dropped";
    uint64_t v = 0;
    for (uint64_t i = 0; i < 7; ++i)
    {
        ASSERT_TRUE (q.pop (v));
        EXPECT_EQ (v, i);
    }
    EXPECT_FALSE (q.pop (v));

    q.push (1);
    q.push (2);
    q.clear();
    EXPECT_FALSE (q.pop (v));
}

TEST (ClickEventQueueTest, EventsCrossThreadsInOrderWithoutARace)
{
    ClickEventQueue<128> q;
    constexpr uint64_t kEvents = 200000;
    std::atomic<bool> done { false };
    std::vector<uint64_t> got;
    got.reserve (kEvents);

    std::thread producer ([&]
    {
        for (uint64_t i = 0; i < kEvents; ++i)
            while (! q.push ((i << 32) | (i & 0xffff)))
                std::this_thread::yield();
        done.store (true);
    });

    uint64_t v = 0;
    while (got.size() < kEvents)
    {
        if (q.pop (v))
            got.push_back (v);
        else if (done.load() && ! q.pop (v))
            continue;
        else
            std::this_thread::yield();
    }
    producer.join();

    for (uint64_t i = 0; i < kEvents; ++i)
        ASSERT_EQ (got[i], (i << 32) | (i & 0xffff)) << "event " << i;
}
