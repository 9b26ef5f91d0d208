// The small vector operations of chroma extraction: normalisation, windows, smoothing and
// compression. Declared in ChromaFeatureExtractor.h.

#include "analysis/chords/ChromaFeatureExtractor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

// The type picks a norm and a fallback value in the switch, and the shared tail then either
// divides by the norm or writes the fallback everywhere.
void normalizeVector (float* values, int count, NormalizationType type, float threshold, bool uniformFill,
                      float fillValue)
{
    if (type == NormalizationType::None || values == nullptr || count <= 0)
        return;

    float* const end = values + count;
    double norm = 0.0;
    float fill = 0.0f;
    switch (type)
    {
        case NormalizationType::L1:
        {
            for (const float* v = values; v != end; ++v)
                norm += std::abs (*v);
            fill = uniformFill ? 1.0f / (float) count : fillValue;
            break;
        }
        case NormalizationType::L2:
        {
            for (const float* v = values; v != end; ++v)
                norm += (double) *v * *v;
            norm = std::sqrt (norm);
            fill = uniformFill ? 1.0f / std::sqrt ((float) count) : fillValue;
            break;
        }
        case NormalizationType::MinMax:
        case NormalizationType::Max:
        {
            const auto [low, high] = std::minmax_element (values, end);
            // The extremes are copied out because low and high point into the array that the
            // subtraction below overwrites.
            const float minimum = *low;
            const float maximum = *high;
            // The norm is taken from the values before the shift. For 2 and 6, MinMax divides by 4
            // and gives 0 and 1, while Max divides by 6 and gives 0 and 0.67. With a negative
            // minimum Max can pass 1: -3 and 1 become 0 and 1.33.
            norm = type == NormalizationType::MinMax ? (double) maximum - minimum
                                                       : std::max (std::abs ((double) minimum), (double) maximum);
            for (float* v = values; v != end; ++v)
                *v -= minimum;
            break;
        }
        case NormalizationType::None:
        default:
            break;
    }

    // The comparison is strict, so an all-zero vector with threshold 0 takes the fill instead of
    // dividing by zero. A NaN sum in L1 or L2 fails the test too and is filled over.
    if (norm > (double) threshold)
    {
        for (float* v = values; v != end; ++v)
            *v = (float) (*v / norm);
    }
    else
    {
        std::fill (values, end, fill);
    }
}

std::vector<float> makeNormalizedHammingWindow (int n)
{
    if (n <= 0)
        return {};
    // One point needs its own case, since the formula below divides by n - 1.
    if (n == 1)
        return { 1.0f };

    std::vector<float> window ((size_t) n);
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // For n = 3 the raw points are 0.08, 1 and 0.08, which the sum 1.16 scales to about 0.069,
        // 0.862 and 0.069.
        window[(size_t) i] = (float) (0.54 - 0.46 * std::cos (2.0 * kPi * i / (n - 1)));
        sum += window[(size_t) i];
    }
    for (auto& w : window)
        w = (float) (w / sum);
    return window;
}

std::vector<float> makeGaussianNoteWindow (int centreNote, int width, int firstNote, int endNote)
{
    std::vector<float> weights;
    for (int m = firstNote; m < endNote; ++m)
    {
        const double d = m - centreNote;
        // Width 0 keeps the centre note alone and avoids 0 / 0 there. With width 2, a note two
        // semitones off gets exp (-0.5), about 0.61.
        weights.push_back (width != 0 ? (float) std::exp (-d * d / (2.0 * width * width)) : (d == 0.0 ? 1.0f : 0.0f));
    }
    return weights;
}

std::vector<float> makeBandMask (int subFirst, int subEnd, int firstNote, int endNote)
{
    std::vector<float> mask;
    for (int m = firstNote; m < endNote; ++m)
        mask.push_back (m >= subFirst && m < subEnd ? 1.0f : 0.0f);
    return mask;
}

std::vector<float> convolveSameHoldEdges (const std::vector<float>& values, const std::vector<float>& kernel)
{
    const int n = (int) values.size();
    const int k = (int) kernel.size();
    std::vector<float> out ((size_t) n, 0.0f);
    if (k == 0 || k > n)
        return out;

    const int half = k / 2;
    // Here i is the last value under the kernel, so only full overlaps are summed. With n = 5 and
    // k = 3, i runs from 2 to 4 and fills out[1] to out[3]; the fills below then copy out[1] to
    // out[0] and out[3] to out[4].
    for (int i = k - 1; i < n; ++i)
    {
        double sum = 0.0;
        for (int j = 0; j < k; ++j)
            sum += (double) kernel[(size_t) j] * values[(size_t) (i - j)];
        out[(size_t) (i - half)] = (float) sum;
    }
    std::fill (out.begin(), out.begin() + half, out[(size_t) half]);
    std::fill (out.end() - half, out.end(), out[(size_t) (n - half - 1)]);
    return out;
}

void logCompress (std::vector<float>& values, float gamma)
{
    // The added 1 maps 0 to 0 and keeps the logarithm finite for non-negative input.
    for (auto& v : values)
        v = std::log10 (gamma * v + 1.0f);
}

// The frequency must be above 0, or there is no finite logarithm to convert. For 261.63 Hz the
// difference is about -0.75 octaves, thus -9 semitones from 69, which gives note 60.
int chromaNoteOfFrequency (double frequencyHz)
{
    // 8.78136 stands for log2 (440); std::round rounds halves away from zero.
    return (int) std::round ((std::log2 (frequencyHz) - 8.78136) * 12.0 + 69.0);
}
