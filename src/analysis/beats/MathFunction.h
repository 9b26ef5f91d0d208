#pragma once

#include <cstddef>

/** Small numeric routines on double arrays shared by the analysis code: a direct-form
    filter, in-place reversal, peak flags and a median by quick selection.

    Procedural and re-entrant: no state between calls, callable on any thread. Bad
    arguments are reported as one line on std::cerr.
*/
namespace math_function
{
    /** Direct-form difference equation with a[0] taken as 1 inside the recursion:
        y[k] = sum b[j] x[k-j] - sum_{j>=1} a[j] y[k-j]. When a[0] differs from 1 the
        whole output is divided by a[0] afterwards. y must hold n values. */
    void filter (const double* b, size_t nb, const double* a, size_t na,
                 const double* x, size_t n, double* y);

    /** Reverses n values in place. */
    void reverse (double* values, size_t n);

    /** flags[i] = 1 where values[i] > values[i-1] and values[i] >= values[i+1];
        the first and last flags are always 0. Needs n >= 1. Always returns true. */
    bool localMaxFlags (const double* values, char* flags, size_t n);

    /** Partitions values[start..end] (end inclusive) around values[pivotIndex]: values
        not greater than the pivot end up before it. Returns the pivot's final index. */
    size_t partition_at (double* values, size_t start, size_t end, size_t pivotIndex);

    /** The k-th smallest value (k 1-based) of values[start..end], rearranging the range.
        Returns -infinity when iterationLimit partitions are not enough. */
    double select_kth (double* values, size_t start, size_t end, size_t k, size_t iterationLimit);

    /** The median of values[start..end] (end inclusive); the mean of the two middle
        values for an even count. Rearranges the range. */
    double median (double* values, size_t start, size_t end, size_t iterationLimit);
}
