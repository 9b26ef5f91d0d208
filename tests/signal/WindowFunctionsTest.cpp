/*
 * Compares four-sample windows, chosen by name, with values worked out by hand.
 */
#include "signal/WindowFunctions.h"

#include <gtest/gtest.h>

TEST (WindowFunctionsTest, PeriodicWindowsByName)
{
    struct Case
    {
        const char* name;
        std::vector<float> expected;
    };
    // Periodic means dividing by the length: hann at i = 3 is 0.5 - 0.5 * cos (2 * pi * 3 / 4) =
    // 0.5, where a symmetric window would end at 0. The peak is therefore at index 2.
    const Case cases[] = {
        { "hann", { 0.0f, 0.5f, 1.0f, 0.5f } },
        { "hamming", { 0.08f, 0.54f, 1.0f, 0.54f } },
        { "bartlett", { 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 2.0f / 3.0f } },
        { "rectangle", { 1.0f, 1.0f, 1.0f, 1.0f } },
        { "", { 0.0f, 0.0f, 0.0f, 0.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto w = makeWindow (c.name, 4);
        ASSERT_EQ (w.size(), 4u);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (w[i], c.expected[i], 1e-6f) << i;
    }
    EXPECT_EQ (makeWindow ("", 8), std::vector<float> (8, 0.0f));
}
