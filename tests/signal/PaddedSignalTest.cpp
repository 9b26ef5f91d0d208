#include "signal/PaddedSignal.h"

#include <gtest/gtest.h>

namespace
{
const std::vector<float> kFour { 1, 2, 3, 4 };
} // namespace

TEST (PaddedSignalTest, MirroredOrZeroPadding)
{
    const auto mirrored = makePaddedSignal (kFour.data(), 4, 2, 2, 1);
    EXPECT_EQ (mirrored.samples, (std::vector<float> { 2, 1, 1, 2, 3, 4, 4, 3 }));
    EXPECT_EQ (mirrored.length, 4);
    EXPECT_EQ (mirrored.offset, 2);
    EXPECT_EQ (makePaddedSignal (kFour.data(), 4, 2, 2, 2).samples, (std::vector<float> { 0, 0, 1, 2, 3, 4, 0, 0 }));

    // Mirrors longer than the signal keep reflecting instead of reading out of range.
    EXPECT_EQ (makePaddedSignal (kFour.data(), 4, 6, 0, 1).samples,
               (std::vector<float> { 3, 4, 4, 3, 2, 1, 1, 2, 3, 4 }));
}
