/*
 * Turns a beat-by-beat distance matrix into a symmetric affinity graph and weighs such a graph
 * against a chain linking neighbouring beats. Each row's k-th smallest distance is its link cutoff
 * and also feeds the bandwidth, so the cutoffs must come before the scaling. Until the final
 * exponential, affinity holds plain distances with -1 for no link, which lets the mirrored minimum
 * drop one-sided links.
 */
#include "analysis/sections/BeatGraphs.h"

#include <algorithm>
#include <cmath>
#include <limits>

void recurrenceFromDistances (Block2d<float>& distances, int neighbours, int width, float bandwidth,
                              Block2d<float>& affinity)
{
    const int n = distances.rows;
    affinity.resize (0, 0);
    affinity.resize (n, n);
    affinity.fill (-1.0f);
    if (n == 0)
        return;

    float largest = -std::numeric_limits<float>::infinity();
    for (float v : distances.data)
        if (v > largest)
            largest = v;

    auto inBand = [width] (int i, int j) { return std::abs (i - j) <= width; };
    // Raised to the maximum, band cells do not use up a row's k nearest places. A row with too few
    // cells outside the band can still link them, hence the second clearing below.
    if (width > 0)
        for (int i = 0; i < n; ++i)
            for (int j = std::max (0, i - width); j <= std::min (n - 1, i + width); ++j)
                distances.at (i, j) = largest;

    const int k = std::clamp (neighbours, 1, n);
    std::vector<float> thresholds ((size_t) n);
    std::vector<float> row ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float threshold = kthSmallestInRow (distances, i, k, row);
        thresholds[(size_t) i] = threshold;
        for (int j = 0; j < n; ++j)
            if (distances.at (i, j) <= threshold)
                affinity.at (i, j) = distances.at (i, j);
    }

    if (width > 0)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (inBand (i, j))
                    affinity.at (i, j) = -1.0f;

    keepSmallerOfMirroredCells (affinity);

    if (bandwidth == -1.0f)
    {
        auto sorted = thresholds;
        // For an even n this is the upper middle value: the third smallest of four.
        std::nth_element (sorted.begin(), sorted.begin() + n / 2, sorted.end());
        bandwidth = sorted[(size_t) (n / 2)];
    }
    // The negated test also catches NaN; an infinite cutoff arises where a row has fewer than k
    // real numbers.
    if (! (bandwidth > 0.0f) || ! std::isfinite (bandwidth))
    {
        // Half or more of the beats have an identical neighbour (silence, steady tones, exact
        // loops): scale by the typical non-zero distance instead of dividing by zero.
        double sum = 0.0;
        int count = 0;
        for (float t : thresholds)
            if (t > 0.0f && std::isfinite (t))
            {
                sum += t;
                ++count;
            }
        bandwidth = count > 0 ? (float) (sum / count) : 1.0f;
    }

    // Distance 0 gives 1, a distance equal to the bandwidth about 0.37, and the -1 marker 0.
    for (auto& v : affinity.data)
        v = v >= 0.0f ? std::exp (v / -bandwidth) : 0.0f;
}

int recurrenceNeighbourCount (int setting, int n, int width)
{
    int k = 2;
    // For n = 100: 2 x 6.64 rounds up to 14, plus 1 is 15 links.
    if (setting == -2)
        k = (int) std::ceil (2.0 * std::log2 ((double) std::max (1, n))) + 1;
    else if (setting == -1)
        k = 2 * width + 1 < n ? 2 * (int) std::ceil (std::sqrt ((double) (n - 2 * width + 1))) : 2;
    else if (setting >= 0)
        k = setting;
    return std::max (1, std::min (k, n - 1));
}

float computePathWeight (const Block2d<float>& recurrence, const std::vector<float>& path)
{
    const int n = recurrence.rows;
    float pathDotSum = 0.0f;
    float sumDotSum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float degRecurrence = 0.0f;
        for (int j = 0; j < recurrence.cols; ++j)
            degRecurrence += recurrence.at (i, j);
        float degPath = 0.0f;
        // path[i] joins beats i and i + 1, so an inner beat counts two entries and the end beats
        // one.
        if (i < n - 1 && (size_t) i < path.size())
            degPath += path[(size_t) i];
        if (i > 0 && (size_t) (i - 1) < path.size())
            degPath += path[(size_t) (i - 1)];
        const float s = degRecurrence + degPath;
        pathDotSum += degPath * s;
        sumDotSum += s * s;
    }
    const float mu = pathDotSum / sumDotSum;
    // Two beats with recurrence degree 3 and path degree 1 give 8 / 32 = 0.25.
    return sumDotSum > 0.0f && std::isfinite (mu) ? mu : 0.5f;
}

void keepSmallerOfMirroredCells (Block2d<float>& matrix)
{
    const int n = std::min (matrix.rows, matrix.cols);
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j)
        {
            float& a = matrix.at (i, j);
            float& b = matrix.at (j, i);
            if (a != b)
                a = b = std::min (a, b);
        }
}

float kthSmallestInRow (const Block2d<float>& distances, int row, int k, std::vector<float>& scratch)
{
    const int n = distances.cols;
    scratch.resize ((size_t) n);
    for (int j = 0; j < n; ++j)
    {
        const float v = distances.at (row, j);
        // NaN has no consistent order, which std::nth_element requires.
        scratch[(size_t) j] = std::isnan (v) ? std::numeric_limits<float>::infinity() : v;
    }
    const int index = std::clamp (k, 1, n) - 1;
    std::nth_element (scratch.begin(), scratch.begin() + index, scratch.end());
    return scratch[(size_t) index];
}
