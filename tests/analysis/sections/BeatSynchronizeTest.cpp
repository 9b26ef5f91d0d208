/*
 * Checks how beat times become frame indices and how the frames between two neighbouring indices
 * are reduced to one output row, by mean or by median. In the ramp input each frame's value is its
 * own index, so an expected value shows directly which frames went in.
 */
#include "analysis/sections/BeatSynchronize.h"

#include <gtest/gtest.h>

namespace
{
// One column whose value is the frame index.
Block2d<float> rampFrames (int frames)
{
    Block2d<float> m (frames, 1);
    for (int f = 0; f < frames; ++f)
        m.at (f, 0) = (float) f;
    return m;
}
} // namespace

TEST (BeatSynchronizeTest, BeatTimesToFrameIndicesDropsRepeatedFrames)
{
    std::vector<int> indices;
    std::vector<double> kept;
    beatTimesToFrameIndices ({ 0.0, 0.5, 1.0, 1.5, 2.0 }, 10.7666, indices, kept);
    EXPECT_EQ (indices, (std::vector<int> { 0, 5, 11, 16, 22 }));
    EXPECT_EQ (kept.size(), 5u);

    indices.clear();
    kept.clear();
    // 1.00 s and 1.01 s fall at frames 10.77 and 10.87, which both round to 11. The first time is
    // kept and the second dropped, so indices and kept times stay paired.
    beatTimesToFrameIndices ({ 1.00, 1.01, 2.0 }, 10.7666, indices, kept);
    EXPECT_EQ (indices, (std::vector<int> { 11, 22 }));
    EXPECT_EQ (kept, (std::vector<double> { 1.00, 2.0 }));
}

TEST (BeatSynchronizeTest, IntervalsByMeanOrUpperMedian)
{
    const auto frames = rampFrames (30);
    Block2d<float> out;
    struct Case
    {
        const char* name;
        std::vector<int> index;
        bool useAverage;
        float neighbourhood;
        std::vector<float> expected;
    };
    const Case cases[] = {
        { "whole intervals by mean", { 0, 4, 10 }, true, 1.0f, { 1.5f, 6.5f } },
        { "whole intervals by upper median", { 0, 4, 10 }, false, 1.0f, { 2.0f, 7.0f } },
        { "0.6 keeps frames 12 to 17", { 10, 20 }, true, 0.6f, { 14.5f } },
        { "one frame kept whole", { 7, 8 }, true, 1.0f, { 7.0f } },
        { "nothing left keeps the first frame", { 10, 12 }, true, 0.0f, { 10.0f } },
        { "past the last frame gives zeros", { 28, 40, 50 }, true, 1.0f, { 28.5f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        beatSynchronize (frames, out, c.index, c.useAverage, c.neighbourhood, 0, 0);
        ASSERT_EQ (out.rows, (int) c.expected.size());
        ASSERT_EQ (out.cols, 1);
        EXPECT_EQ (out.data, c.expected);
    }

    // Unsorted on purpose: in order the values are 1, 2, 3, 5 and the upper of the two middle ones
    // is 3. On the ramp, already in order, a missing sort would not show.
    Block2d<float> values (4, 1);
    values.data = { 3, 1, 2, 5 };
    beatSynchronize (values, out, { 0, 4 }, false, 1.0f, 0, 0);
    EXPECT_EQ (out.data[0], 3.0f);
}
