/*
 * Checks the numeric routines in math_function: a recursive filter, in-place reversal, peak flags,
 * and order statistics by selection. They work on raw pointers with lengths or index ranges. The
 * filter and reverse tests expect bad arguments to be reported as a message on stderr, so a helper
 * captures that stream. Output buffers are often filled with an unlikely value beforehand to show
 * what was written.
 */
#include "analysis/beats/MathFunction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr double kTolerance = 1e-12;

// GoogleTest allows one stderr capture at a time, so calls must not be nested, and fetching the
// text is what ends the capture.
std::string captureStdErr (const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}
}

TEST (MathFunctionTest, FilterImplementsDirectFormDifferenceEquation)
{
    struct Case
    {
        const char* name;
        std::vector<double> b, a, x, expected;
    };
    // The DC blocker gives 1, then 1 - 1 + 0.99 * 1 = 0.99, then 0.99 * 0.99 = 0.9801. In the last
    // case the feedback uses the output before the division by a0: the second value is (2 - 0.5 *
    // 2) / 2 = 0.5, where feeding back the divided output would give 0.75.
    static const Case kCases[] = {
        { "identity copies the input", { 1.0 }, { 1.0 }, { 3.0, -1.0, 2.5 }, { 3.0, -1.0, 2.5 } },
        { "dc blocker", { 1.0, -1.0 }, { 1.0, -0.99 }, { 1.0, 1.0, 1.0 }, { 1.0, 0.99, 0.9801 } },
        { "a0 divides the finished output", { 2.0 }, { 2.0, 0.5 }, { 1.0, 1.0 }, { 1.0, (2.0 - 0.5 * 2.0) / 2.0 } },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        std::vector<double> y (c.x.size(), -7.0);
        math_function::filter (c.b.data(), c.b.size(), c.a.data(), c.a.size(), c.x.data(), c.x.size(), y.data());
        for (size_t i = 0; i < y.size(); ++i)
            EXPECT_NEAR (y[i], c.expected[i], kTolerance) << "index " << i;
    }
}

TEST (MathFunctionTest, FilterReportsBadArgumentsAndLeavesOutputAlone)
{
    const double b[] = { 1.0 };
    const double x[] = { 1.0, 2.0 };
    double y[] = { 5.0, 5.0 };

    auto message = captureStdErr ([&] { math_function::filter (b, 1, nullptr, 1, x, 2, y); });
    EXPECT_EQ (message, "Error in function filter (math_function): parameter errors!\n");

    // Here b serves as a valid denominator too, so the zero length is the one thing left to
    // complain about, and it has a message of its own.
    message = captureStdErr ([&] { math_function::filter (b, 1, b, 1, x, 0, y); });
    EXPECT_EQ (message, "Error in function filter (math_function): input/output errors!\n");
    EXPECT_EQ (y[0], 5.0);
    EXPECT_EQ (y[1], 5.0);
}

TEST (MathFunctionTest, ReverseSwapsInPlaceAndReportsEmptyInput)
{
    // An even and an odd length, because with an odd one the middle element has no partner and
    // must stay where it is.
    std::vector<double> even { 1, 2 }, odd { 1, 2, 3 };
    math_function::reverse (even.data(), even.size());
    math_function::reverse (odd.data(), odd.size());
    EXPECT_EQ (even, (std::vector<double> { 2, 1 }));
    EXPECT_EQ (odd, (std::vector<double> { 3, 2, 1 }));

    const auto message = captureStdErr ([] { math_function::reverse (nullptr, 0); });
    EXPECT_EQ (message, "Error in function reverse (math_function): the input size is 0.\n");
}

TEST (MathFunctionTest, LocalMaxFlagsMarkStrictRisesOnly)
{
    struct Case
    {
        const char* name;
        std::vector<double> values;
        std::vector<char> expected;
    };
    // A flag needs a strict rise from the left and no rise to the right. In 0, 2, 2, 1 the first 2
    // qualifies, while the second does not rise above its neighbour.
    static const Case kCases[] = {
        { "plateau flags its first element", { 0, 2, 2, 1 }, { 0, 1, 0, 0 } },
        { "single peak", { 0, 1, 0 }, { 0, 1, 0 } },
        { "ends never flagged", { 5, 1, 5 }, { 0, 0, 0 } },
        { "one value", { 3 }, { 0 } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // Filled with 9 so that an element left unwritten cannot pass for a 0.
        std::vector<char> flags (c.values.size(), 9);
        EXPECT_TRUE (math_function::localMaxFlags (c.values.data(), flags.data(), c.values.size()));
        EXPECT_EQ (flags, c.expected);
    }
}

TEST (MathFunctionTest, MedianAndSelectionFindOrderStatistics)
{
    std::vector<double> odd { 3, 1, 2 };
    // The range bounds are inclusive, so three elements are 0 to 2. For an even count the two
    // middle values are averaged: 2 and 3 give 2.5.
    EXPECT_DOUBLE_EQ (math_function::median (odd.data(), 0, 2, 3), 2.0);

    std::vector<double> even { 4, 1, 3, 2 };
    EXPECT_DOUBLE_EQ (math_function::median (even.data(), 0, 3, 4), 2.5);

    std::vector<double> values { 9, -1, 7, 3, 3, 0, 12 };
    // k counts from 1, hence sorted[k - 1]. The duplicate 3 must be returned for both k = 3 and k
    // = 4.
    for (size_t k = 1; k <= values.size(); ++k)
    {
        // Selection may reorder the array it works on, so each k starts from a fresh copy.
        auto copy = values;
        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_DOUBLE_EQ (math_function::select_kth (copy.data(), 0, copy.size() - 1, k, copy.size()), sorted[k - 1])
            << "k " << k;
    }

    // The extreme values lie outside the range 1 to 3: they must neither influence the median nor
    // be moved.
    std::vector<double> sub { 100, 5, 4, 6, -100 };
    EXPECT_DOUBLE_EQ (math_function::median (sub.data(), 1, 3, 3), 5.0);
    EXPECT_EQ (sub[0], 100.0);
    EXPECT_EQ (sub[4], -100.0);
}

TEST (MathFunctionTest, SelectionGivesMinusInfinityWhenIterationsRunOut)
{
    std::vector<double> two { 2, 1 };
    // The last argument limits the iterations. With 0 there is no attempt at all, and minus
    // infinity tells the caller that no value was found.
    EXPECT_EQ (math_function::select_kth (two.data(), 0, 1, 1, 0), -std::numeric_limits<double>::infinity());
}

TEST (MathFunctionTest, PartitionPutsSmallerOrEqualValuesBeforePivot)
{
    std::vector<double> values { 5, 1, 4, 4, 9, 2 };
    // The pivot is named by its index, so index 2 picks the value 4. Four elements are less than
    // or equal to it, including the second 4, so it ends up at index 3.
    const size_t pivot = math_function::partition_at (values.data(), 0, values.size() - 1, 2);
    EXPECT_EQ (values[pivot], 4.0);
    for (size_t i = 0; i < pivot; ++i)
        EXPECT_LE (values[i], 4.0);
    for (size_t i = pivot + 1; i < values.size(); ++i)
        EXPECT_GT (values[i], 4.0);
}
