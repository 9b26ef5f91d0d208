#include "ui/opengl/WaveformFrameState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
TEST (WaveformFrameStateTest, TheSameRangeTwiceAsksForNoRebuild)
{
    WaveformFrameState state;
    EXPECT_TRUE (state.setRange (100, 1000));
    EXPECT_TRUE (state.takeFrame().rebuild);
    EXPECT_FALSE (state.setRange (100, 1000));
    EXPECT_FALSE (state.takeFrame().rebuild);
    EXPECT_TRUE (state.setRange (100, 1001));
    const auto frame = state.takeFrame();
    EXPECT_TRUE (frame.rebuild);
    EXPECT_EQ (frame.start, 100);
    EXPECT_EQ (frame.count, 1001);
}

TEST (WaveformFrameStateTest, ASizeChangeOrAMarkAsksForARebuildOnce)
{
    WaveformFrameState state;
    state.takeFrame();
    state.setSize (640, 200);
    auto frame = state.takeFrame();
    EXPECT_TRUE (frame.rebuild);
    EXPECT_FALSE (frame.samplesChanged);
    EXPECT_EQ (frame.widthPixels, 640);
    EXPECT_EQ (frame.heightPixels, 200);
    EXPECT_FALSE (state.takeFrame().rebuild);
    state.markSamplesChanged();
    frame = state.takeFrame();
    EXPECT_TRUE (frame.rebuild);
    EXPECT_TRUE (frame.samplesChanged);
    frame = state.takeFrame();
    EXPECT_FALSE (frame.rebuild);
    EXPECT_FALSE (frame.samplesChanged);
}

TEST (WaveformFrameStateTest, AFrameNeverSeesAStartWithAnotherRangesLength)
{
    // The message thread sets ranges whose length is twice their start while the GL thread takes
    // frames: a torn read would pair one range's start with another's length. The two threads
    // overlap by construction, whichever is faster: the writer starts once the reader runs and
    // keeps changing the range until the reader has taken many frames mid-change.
    // No count of ranges bounds the writer: on a loaded machine the reader may not run for a
    // long while. The minute is only a guard against a state that never reports a rebuild.
    constexpr int kRebuildsWanted = 2000;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    WaveformFrameState state;
    state.setRange (1, 2);
    std::atomic<bool> readerRunning { false }, done { false };
    std::atomic<int> rebuilds { 0 };
    juce::int64 lastStart = 1;
    std::thread writer ([&]
    {
        while (! readerRunning)
            std::this_thread::yield();
        juce::int64 s = 2;
        for (; rebuilds.load() < kRebuildsWanted; ++s)
        {
            state.setRange (s, 2 * s);
            if ((s & 0xffff) == 0 && std::chrono::steady_clock::now() > giveUp)
                break;
        }
        lastStart = s - 1;
        done = true;
    });
    int mismatches = 0;
    readerRunning = true;
    while (! done)
    {
        const auto frame = state.takeFrame();
        mismatches += frame.count == 2 * frame.start ? 0 : 1;
        if (frame.rebuild)
            ++rebuilds;
    }
    writer.join();
    EXPECT_EQ (mismatches, 0);
    EXPECT_GE (rebuilds.load(), kRebuildsWanted);
    // The last change is never lost to a frame taken while it was made.
    const auto last = state.takeFrame();
    EXPECT_EQ (last.start, lastStart);
    EXPECT_EQ (last.count, 2 * lastStart);
}
}
