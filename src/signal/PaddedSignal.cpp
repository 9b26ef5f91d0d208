/*
 * Copies a signal into a longer buffer and fills the margins with zeros or, through
 * symmetricIndex, with mirrored samples.
 */
#include "signal/PaddedSignal.h"

#include <algorithm>

int symmetricIndex (int j, int n)
{
    // The mirrored signal repeats every 2n positions. With n = 4, j = -1 becomes 7 and gives 8 - 1
    // - 7 = 0, while j = 4 gives 3.
    const int period = 2 * n;
    j %= period;
    if (j < 0)
        j += period;
    return j < n ? j : period - 1 - j;
}

PaddedSignal makePaddedSignal (const float* samples, int length, int padBefore, int padAfter, int mode)
{
    PaddedSignal padded;
    length = samples != nullptr ? std::max (0, length) : 0;
    padBefore = std::max (0, padBefore);
    padAfter = std::max (0, padAfter);
    padded.length = length;
    padded.offset = padBefore;
    padded.samples.assign ((size_t) (length + padBefore + padAfter), 0.0f);
    std::copy (samples, samples + length, padded.samples.begin() + padBefore);
    if (mode != 1 || length == 0)
        return padded;

    for (int i = 0; i < padBefore; ++i)
        padded.samples[(size_t) i] = samples[symmetricIndex (i - padBefore, length)];
    for (int i = 0; i < padAfter; ++i)
        padded.samples[(size_t) (padBefore + length + i)] = samples[symmetricIndex (length + i, length)];
    return padded;
}
