#include "analysis/beats/TuningEstimation.h"

#include "analysis/beats/FePackage.h"
#include "analysis/beats/InstantaneousFrequency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <unordered_map>
#include <vector>

namespace
{
// Bins 1..100 hold deviations of -0.505 ... 0.495 semitones, one cent each; bin 101 holds 0.495 and
// above (a tuning half a semitone sharp); bin 0 stays empty.
constexpr size_t kNumBins = 102;
constexpr int kSmoothingBins = 3;

size_t binOf (double deviation)
{
    if (deviation >= 0.495)
        return kNumBins - 1;
    const auto bin = static_cast<long> (std::floor ((deviation + 0.505) / 0.01)) + 1;
    return static_cast<size_t> (std::clamp (bin, 1L, 100L));
}

// A stronger-than-median sinusoid: its distance from the nearest semitone and its pitch to the cent.
struct Sinusoid
{
    double deviation;
    long absoluteCents;
};

// The vote of the sinusoids. All sinusoids at one exact pitch (to the cent) together add
// log (1 + n), not n: a steady tone such as mains hum, a drone or a synthesiser's fixed partial sits
// at one frequency through the whole song and would otherwise outvote the music's many notes.
std::array<double, kNumBins> weightedHistogram (const std::vector<Sinusoid>& sinusoids)
{
    std::unordered_map<long, int> occurrences;
    for (const auto& s : sinusoids)
        ++occurrences[s.absoluteCents];

    std::array<double, kNumBins> histogram {};
    for (const auto& s : sinusoids)
    {
        const double count = occurrences[s.absoluteCents];
        histogram[binOf (s.deviation)] += std::log1p (count) / count;
    }
    return histogram;
}

// A triangular window over +-3 cents: the notes of one tuning spread over a few cents (vibrato,
// the tracker's own scatter) and must add up, while a lone peak keeps its own bin.
std::array<double, kNumBins> smoothOverNeighbourBins (const std::array<double, kNumBins>& histogram)
{
    std::array<double, kNumBins> smoothed {};
    for (int j = 1; j < (int) kNumBins; ++j)
        for (int k = -kSmoothingBins; k <= kSmoothingBins; ++k)
        {
            const int source = j + k;
            if (source >= 1 && source < (int) kNumBins)
                smoothed[(size_t) j] += (kSmoothingBins + 1 - std::abs (k)) * histogram[(size_t) source];
        }
    return smoothed;
}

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

    std::vector<Sinusoid> sinusoids;
    for (size_t i = 0; i < n; ++i)
    {
        if (! (magnitudes[i] > threshold))
            continue;
        const double semitones = 12.0 * FE_package::hz2oct (pitches[2 * i]);
        sinusoids.push_back ({ semitones - std::floor (semitones + 0.5), std::lround (100.0 * semitones) });
    }

    // A histogram with nothing in it has no winner: that is no estimate, not the lowest bin.
    if (sinusoids.empty())
        return std::nullopt;

    const auto histogram = weightedHistogram (sinusoids);
    const auto smoothed = smoothOverNeighbourBins (histogram);

    // The first of equal maxima: the flatter tuning.
    size_t best = 1;
    for (size_t j = 2; j < smoothed.size(); ++j)
        if (smoothed[j] > smoothed[best])
            best = j;
    if (smoothed[best] <= 0.0)
        return std::nullopt;

    if (best == kNumBins - 1)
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
