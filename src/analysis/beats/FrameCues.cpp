/*
 * Turns per-frame network output, band energies and beat positions into simple cues, with no state
 * between calls; the median works on the differences intervalsOf returns.
 */
#include "analysis/beats/FrameCues.h"

#include "analysis/beats/MathFunction.h"

#include <algorithm>

namespace frame_cues
{
float peakNear (const std::vector<float>& values, long frame, long reach)
{
    const long size = (long) values.size();
    const long from = std::clamp (frame - reach, 0L, size);
    // One past the last frame read: frame 5 with reach 2 covers 3 to 7. Clamping both ends to size
    // makes the range empty when the window misses the values.
    const long to = std::clamp (frame + reach + 1, 0L, size);
    return from < to ? *std::max_element (values.begin() + from, values.begin() + to) : 0.0f;
}

std::vector<float> rise (const Block2d<float>& spectrogram, int bands)
{
    bands = std::min (bands, spectrogram.cols);
    std::vector<float> out ((size_t) std::max (0, spectrogram.rows), 0.0f);
    // Falls are clipped band by band, so a band that fades cannot cancel another's rise.
    for (int t = 1; t < spectrogram.rows; ++t)
        for (int b = 0; b < bands; ++b)
            out[(size_t) t] += std::max (0.0f, spectrogram.at (t, b) - spectrogram.at (t - 1, b));
    return out;
}

std::vector<double> intervalsOf (const std::vector<size_t>& beatFrames)
{
    std::vector<double> intervals;
    for (size_t i = 1; i < beatFrames.size(); ++i)
        intervals.push_back ((double) beatFrames[i] - (double) beatFrames[i - 1]);
    return intervals;
}

double medianInterval (const std::vector<size_t>& beatFrames)
{
    auto intervals = intervalsOf (beatFrames);
    return intervals.empty() ? 0.0
                             : math_function::median (intervals.data(), 0, intervals.size() - 1, intervals.size());
}
}
