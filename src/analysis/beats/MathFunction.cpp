/*
 * Works on plain double arrays owned by the caller: recursive filtering, reversal, peak marking
 * and order statistics. The median rests on select_kth, which narrows a range by repeated calls to
 * partition_at. These three reorder the array they are given, so a caller that needs the original
 * order must pass a copy.
 */
#include "analysis/beats/MathFunction.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

namespace math_function
{
// x and y must not overlap: later outputs still read earlier inputs, which writing y would have
// replaced.
void filter (const double* b, size_t nb, const double* a, size_t na,
             const double* x, size_t n, double* y)
{
    if (b == nullptr || a == nullptr || nb == 0 || na == 0)
    {
        std::cerr << "Error in function filter (math_function): parameter errors!\n";
        return;
    }
    if (x == nullptr || y == nullptr || n == 0)
    {
        std::cerr << "Error in function filter (math_function): input/output errors!\n";
        return;
    }

    y[0] = b[0] * x[0];
    for (size_t k = 1; k < n; ++k)
    {
        double acc = 0.0;
        // Stopping at k treats samples before the start as zero. nb - 1 cannot wrap, since nb = 0
        // was turned away above.
        for (size_t j = 0; j <= std::min (k, nb - 1); ++j)
            acc += b[j] * x[k - j];
        for (size_t j = 1; j <= std::min (k, na - 1); ++j)
            acc -= a[j] * y[k - j];
        y[k] = acc;
    }

    // Scaling comes last, so the feedback terms above use the undivided outputs.
    if (a[0] != 1.0)
        for (size_t k = 0; k < n; ++k)
            y[k] /= a[0];
}

void reverse (double* values, size_t n)
{
    if (values == nullptr || n == 0)
    {
        std::cerr << "Error in function reverse (math_function): the input size is 0.\n";
        return;
    }
    for (size_t i = 0; i < n / 2; ++i)
        std::swap (values[i], values[n - 1 - i]);
}

bool localMaxFlags (const double* values, char* flags, size_t n)
{
    if (n == 0)
        return true;
    flags[0] = 0;
    flags[n - 1] = 0;
    // Strict on the left only, so a flat top is marked once: in 1, 3, 3, 2 the first 3 gets the
    // flag.
    for (size_t i = 1; i + 1 < n; ++i)
        flags[i] = (values[i] > values[i - 1] && values[i] >= values[i + 1]) ? 1 : 0;
    return true;
}

// The pivot waits at the end while store marks the boundary: everything before it is not greater
// than the pivot.
size_t partition_at (double* values, size_t start, size_t end, size_t pivotIndex)
{
    std::swap (values[pivotIndex], values[end]);
    const double pivot = values[end];
    size_t store = start;
    for (size_t i = start; i < end; ++i)
    {
        if (! (pivot < values[i]))
        {
            std::swap (values[i], values[store]);
            ++store;
        }
    }
    std::swap (values[end], values[store]);
    return store;
}

double select_kth (double* values, size_t start, size_t end, size_t k, size_t iterationLimit)
{
    if (start == end)
        return values[start];

    for (size_t iteration = 0; iteration < iterationLimit; ++iteration)
    {
        const size_t j = partition_at (values, start, end, (start + end) / 2);
        const size_t c = j - start + 1;
        if (c == k)
            return values[j];
        if (k < c)
        {
            if (j == start) // k < 1 cannot happen for valid k; stop rather than wrap
                break;
            end = j - 1;
        }
        else
        {
            // The c smallest values are discarded, so k is counted afresh from the new start: k =
            // 5 with c = 3 becomes 2.
            start = j + 1;
            k -= c;
        }
    }
    return -std::numeric_limits<double>::infinity();
}

double median (double* values, size_t start, size_t end, size_t iterationLimit)
{
    const size_t count = end - start + 1;
    if (count % 2 == 1)
        return select_kth (values, start, end, (count + 1) / 2, iterationLimit);

    // The second selection may run on the reordered range because its values are the same. If
    // either returns -infinity, so does the mean.
    const double lower = select_kth (values, start, end, count / 2, iterationLimit);
    const double upper = select_kth (values, start, end, count / 2 + 1, iterationLimit);
    return 0.5 * (lower + upper);
}
}
