#include "ui/opengl/WaveformFrameState.h"

#include <gtest/gtest.h>

#include <atomic>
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
    // frames: a torn read would pair one range's start with another's length.
    WaveformFrameState state;
    state.setRange (1, 2);
    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        for (juce::int64 s = 2; s < 200000; ++s)
            state.setRange (s, 2 * s);
        done = true;
    });
    int mismatches = 0, rebuilds = 0;
    while (! done)
    {
        const auto frame = state.takeFrame();
        mismatches += frame.count == 2 * frame.start ? 0 : 1;
        rebuilds += frame.rebuild ? 1 : 0;
    }
    writer.join();
    EXPECT_EQ (mismatches, 0);
    EXPECT_GT (rebuilds, 0);
    // The last change is never lost to a frame taken while it was made.
    const auto last = state.takeFrame();
    EXPECT_EQ (last.start, 199999);
    EXPECT_EQ (last.count, 2 * 199999);
}
}
