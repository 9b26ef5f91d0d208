// Turning a spectrogram's steady inharmonic lines (a ride cymbal's fixed partials) down before
// the chroma is taken.

#include "analysis/chords/ChromaFeatureExtractor.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace
{
/** Each bin's quietest tenth over the window of 2 halfWindow + 1 frames around every anchor
    (the window moved inside the recording at its ends). */
Block2d<float> quietFloors (const Block2d<float>& spectrum, int halfWindow, int step, int numAnchors)
{
    const int numFrames = spectrum.cols;
    const int length = 2 * halfWindow + 1;
    Block2d<float> floors (spectrum.rows, numAnchors);
    std::vector<float> values;
    for (int b = 0; b < spectrum.rows; ++b)
    {
        const float* row = spectrum.rowPointer (b);
        for (int a = 0; a < numAnchors; ++a)
        {
            const int from = std::clamp (a * step - halfWindow, 0, numFrames - length);
            values.assign (row + from, row + from + length);
            const auto quiet = values.begin() + (std::ptrdiff_t) ((values.size() - 1) / 10);
            std::nth_element (values.begin(), quiet, values.end());
            floors.at (b, a) = *quiet;
        }
    }
    return floors;
}

/** The gain that brings each bin's floor down to lineFactor times the median floor of the bins
    within half an octave; 1 where it stands below that. */
Block2d<float> lineGains (const Block2d<float>& floors, int binsPerOctave, float lineFactor)
{
    const int halfNeighbourhood = std::max (1, binsPerOctave / 2);
    Block2d<float> gains (floors.rows, floors.cols);
    gains.fill (1.0f);
    std::vector<float> values;
    for (int b = 0; b < floors.rows; ++b)
        for (int a = 0; a < floors.cols; ++a)
        {
            const float floor = floors.at (b, a);
            if (! (floor > 0.0f))
                continue;
            values.clear();
            for (int n = std::max (0, b - halfNeighbourhood); n <= std::min (floors.rows - 1, b + halfNeighbourhood); ++n)
                values.push_back (floors.at (n, a));
            const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
            std::nth_element (values.begin(), middle, values.end());
            const float limit = lineFactor * *middle;
            if (floor > limit)
                gains.at (b, a) = limit / floor;
        }
    return gains;
}

/** How many of the lines at anchor a (bins with a gain under 1, reduced to their peaks) lie at
    or above lowBinsKept and are no harmonic (2 to 8 times, within 30 cents) of a lower line.
    `toBin` maps a position rising with frequency to the spectrum's row. */
template <typename ToBin>
int inharmonicLineCount (const Block2d<float>& floors, const Block2d<float>& gains, int a, int binsPerOctave,
                         int lowBinsKept, ToBin toBin)
{
    const int numBins = floors.rows;
    const int peakReach = std::max (1, binsPerOctave / 30);
    const double tolerance = binsPerOctave / 40.0;
    const auto isLine = [&] (int f) { return gains.at (toBin (f), a) < 1.0f; };

    std::vector<int> peaks; // lowest first
    for (int f = 0; f < numBins; ++f)
    {
        if (! isLine (f))
            continue;
        bool peak = true;
        for (int n = std::max (0, f - peakReach); n <= std::min (numBins - 1, f + peakReach) && peak; ++n)
            if (n != f && isLine (n))
            {
                const float here = floors.at (toBin (f), a), there = floors.at (toBin (n), a);
                peak = here > there || (here == there && f < n);
            }
        if (peak)
            peaks.push_back (f);
    }

    // Bins from a fundamental up to its 2nd to 8th harmonics.
    double harmonicOffsets[7];
    for (int k = 2; k <= 8; ++k)
        harmonicOffsets[k - 2] = binsPerOctave * std::log2 ((double) k);

    int inharmonic = 0;
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        if (peaks[i] < lowBinsKept)
            continue;
        bool harmonic = false;
        for (size_t j = 0; j < i && ! harmonic; ++j)
            harmonic = std::any_of (std::begin (harmonicOffsets), std::end (harmonicOffsets), [&] (double offset)
                                    { return std::abs ((double) (peaks[i] - peaks[j]) - offset) <= tolerance; });
        if (! harmonic)
            ++inharmonic;
    }
    return inharmonic;
}

/** Scales every frame by its bin's gain, interpolated between the anchors around it. */
void applyGains (Block2d<float>& spectrum, const Block2d<float>& gains, int step)
{
    const int numAnchors = gains.cols;
    for (int b = 0; b < spectrum.rows; ++b)
    {
        const float* gain = gains.rowPointer (b);
        if (std::all_of (gain, gain + numAnchors, [] (float g) { return g == 1.0f; }))
            continue;
        float* row = spectrum.rowPointer (b);
        for (int t = 0; t < spectrum.cols; ++t)
        {
            const int a = std::min (t / step, numAnchors - 1);
            const int next = std::min (a + 1, numAnchors - 1);
            const float share = next > a ? (float) (t - a * step) / (float) step : 0.0f;
            row[t] *= gain[a] + share * (gain[next] - gain[a]);
        }
    }
}
} // namespace

void ChromaFeatureExtractor::suppressSteadyLines (Block2d<float>& spectrum, int binsPerOctave, double framesPerSecond,
                                                  bool binsRise, int lowBinsKept, float lineFactor)
{
    const int numBins = spectrum.rows;
    const int numFrames = spectrum.cols;
    if (numBins < 3 || numFrames < 2 || ! (framesPerSecond > 0.0) || ! (lineFactor > 0.0f))
        return;

    // A recording shorter than the span is left as it is: a chord held through all of it is
    // not a line under other chords.
    const int halfWindow = std::max (1, (int) std::lround (0.5 * kSteadyLineSpanSeconds * framesPerSecond));
    if (numFrames < 2 * halfWindow + 1)
        return;

    // Floors are taken every `step` frames and interpolated between.
    const int step = std::max (1, halfWindow / 4);
    const int numAnchors = (numFrames - 1) / step + 1;
    const auto floors = quietFloors (spectrum, halfWindow, step, numAnchors);
    // Every line's gain, the kept low bins' too: they explain harmonics above them.
    auto gains = lineGains (floors, binsPerOctave, lineFactor);

    // A ride's partials stand at inharmonic ratios (1, 1.48, 1.71, 2.13, 2.76, 3.31), a held
    // note's at whole multiples of its fundamental. So lines are turned down only where at
    // least kSteadyLinesAtOnce of them sound at once that no lower line explains as its
    // harmonic: more than the notes of a held triad, fewer than a ride's partials.
    const auto toBin = [numBins, binsRise] (int f) { return binsRise ? f : numBins - 1 - f; };
    for (int a = 0; a < numAnchors; ++a)
    {
        const bool ride = inharmonicLineCount (floors, gains, a, binsPerOctave, lowBinsKept, toBin) >= kSteadyLinesAtOnce;
        for (int f = 0; f < numBins; ++f)
            if (! ride || f < lowBinsKept)
                gains.at (toBin (f), a) = 1.0f;
    }

    applyGains (spectrum, gains, step);
}
