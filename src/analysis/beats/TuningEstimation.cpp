#include "analysis/beats/TuningEstimation.h"

#include "analysis/beats/FePackage.h"
#include "analysis/beats/InstantaneousFrequency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

namespace
{
constexpr int kNumEdges = 103;
constexpr double kExcluded = std::numeric_limits<double>::max();

std::optional<double> estimate (const double* samples, int count, int sampleRate, int fftLength, double minFreqLow,
                                double minFreqHigh, double maxFreqLow, double maxFreqHigh)
{
    const auto pitches = ifptrack (samples, count, fftLength, sampleRate, minFreqLow, minFreqHigh, maxFreqLow,
                                   maxFreqHigh);
    if (pitches.empty())
    {
        std::cerr << "Estimate tuning didn't find any pitches!" << std::endl;
        return std::nullopt;
    }

    const size_t n = pitches.size() / 2;
    std::vector<double> magnitudes (n);
    for (size_t i = 0; i < n; ++i)
        magnitudes[i] = pitches[2 * i + 1];

    // Median by selection on a copy.
    auto copy = magnitudes;
    const auto middle = copy.begin() + (std::ptrdiff_t) (n / 2);
    std::nth_element (copy.begin(), middle, copy.end());
    double threshold = *middle;
    if (n % 2 == 0)
        threshold = 0.5 * (threshold + *std::max_element (copy.begin(), middle));

    std::vector<double> deviations (n, kExcluded);
    bool anyIncluded = false;
    for (size_t i = 0; i < n; ++i)
    {
        if (! (magnitudes[i] > threshold))
            continue;
        const double semitones = 12.0 * FE_package::hz2oct (pitches[2 * i]);
        deviations[i] = semitones - std::floor (semitones + 0.5);
        anyIncluded = true;
    }

    // A histogram with nothing in it has no winner: that is no estimate, not the lowest bin.
    if (! anyIncluded)
        return std::nullopt;

    std::array<double, kNumEdges> edges {};
    edges[0] = kExcluded;
    edges[kNumEdges - 1] = kExcluded;
    for (int k = 1; k <= 101; ++k)
        edges[(size_t) k] = (k - 1) * 0.01 - 0.505;

    std::array<int, kNumEdges - 1> counts {};
    if (! FE_package::histc (edges.data(), kNumEdges, deviations.data(), (int) n, counts.data()))
    {
        std::cerr << "Error in estimate_tuning: histogram problem." << std::endl;
        return std::nullopt;
    }

    size_t best = 0;
    for (size_t j = 1; j < counts.size(); ++j)
        if (counts[j] > counts[best])
            best = j;
    if (counts[best] == 0)
        return std::nullopt;

    if (best == 0)
        return -0.501;
    if (best == counts.size() - 1)
        return 0.501;
    return -0.51 + 0.01 * (double) best;
}
}

std::optional<double> estimateTuningDeviation (const double* samples, int count, int sampleRate,
                                               const TuningEstimateParams& params)
{
    return estimate (samples, count, sampleRate, params.fftLength, params.minFreqLow, params.minFreqHigh,
                     params.maxFreqLow, params.maxFreqHigh);
}

double estimateTuning (const double* samples, int count, int sampleRate, const TuningEstimateParams& params)
{
    return estimateTuningDeviation (samples, count, sampleRate, params).value_or (0.0);
}

double estimate_tuning (const double* samples, int count, int sampleRate, int fftLength, double minFreqLow,
                        double minFreqHigh, double maxFreqLow, double maxFreqHigh)
{
    return estimate (samples, count, sampleRate, fftLength, minFreqLow, minFreqHigh, maxFreqLow, maxFreqHigh)
        .value_or (0.0);
}

double estimateTuningAround (const double* samples, int count, int sampleRate, int fftLength, double centreHz,
                             double spreadOctaves)
{
    const double centre = FE_package::hz2oct (centreHz);
    return estimate_tuning (samples, count, sampleRate, fftLength,
                            FE_package::oct2hz (centre - 2.0 * spreadOctaves), FE_package::oct2hz (centre - spreadOctaves),
                            FE_package::oct2hz (centre + spreadOctaves), FE_package::oct2hz (centre + 2.0 * spreadOctaves));
}
