#pragma once

#include "analysis/beats/ConstantQSettings.h"

#include <functional>
#include <vector>

/** Coefficient magnitudes of one constant-Q analysis, one sequence per band at the
    band's own time resolution (high bands are sampled densely, low bands sparsely). */
struct ConstantQCoefficients
{
    struct Band
    {
        double step = 1.0;            // samples between consecutive values
        std::vector<float> magnitudes; // value n belongs to sample time n * step
    };

    int signalLength = 0;
    std::vector<Band> bands; // band 0 is the highest
};

/** Our multi-resolution constant-Q transform.

    Each bandpass band is a zero-phase Gaussian filter in frequency whose width grows with
    its centre frequency (constant Q). The whole signal is transformed once; every band's
    analytic output is then computed from just the bins under its filter, with an inverse
    FFT as short as its bandwidth allows, so each band keeps its own time resolution.
    Magnitudes are scaled so that a sine of amplitude A at a band's centre reads A there.

    Band numbering follows the scale from the top: band 0 is the highest band, the last
    band lies at or just above the scale's minimum frequency. The top band stays far
    enough below Nyquist for its filter to fit.

    An analyzer is immutable after construction; analyze() and render() may run on several
    threads at once.
*/
class ConstantQAnalyzer
{
public:
    explicit ConstantQAnalyzer (const ConstantQSettings& settings);

    /** Number of bandpass bands. */
    int getNumBands() const noexcept { return (int) centreFrequencies.size(); }

    /** Centre frequency of a band as a fraction of the sample rate; 0 outside the range. */
    double getBandFrequency (int band) const noexcept;

    /** Analyses samples[0 ... count-1] into out (replacing its contents). */
    void analyze (const float* samples, int count, ConstantQCoefficients& out) const;

    /** Renders magnitudes onto a regular grid: column c is sample time c << hopShift,
        row r shows band firstBand + r; rows whose band does not exist and times after the
        analysed signal read 0. dest holds rows * cols values, row-major. Where a band has
        several values inside one hop they are averaged; where it has fewer, the two
        nearest are interpolated. */
    void render (const ConstantQCoefficients& coefficients, float* dest, int rows, int cols,
                 int hopShift, int firstBand) const;

    /** analyze() and render() in one pass, band by band, keeping no coefficients: the
        memory-light path for callers that only want the grid. */
    void analyzeAndRender (const float* samples, int count, float* dest, int rows, int cols, int hopShift,
                           int firstBand) const;

    /** analyzeAndRender() for the bands firstBand ... firstBand + bandCount - 1 (those that
        exist), each rendered into one row of cols values and handed to sink (band, row) before
        the next is made: for callers that lay the rows out in their own order. */
    void analyzeAndRenderEach (const float* samples, int count, int cols, int hopShift, int firstBand, int bandCount,
                               const std::function<void (int, const float*)>& sink) const;

    /** The same from double samples, each taken as the float it rounds to (as a float copy
        of them would give): no float copy of a long signal beside its spectrum. */
    void analyzeAndRenderEach (const double* samples, int count, int cols, int hopShift, int firstBand, int bandCount,
                               const std::function<void (int, const float*)>& sink) const;

private:
    class SignalSpectrum;
    template <typename Sample>
    void renderEach (const Sample* samples, int count, int cols, int hopShift, int firstBand, int bandCount,
                     const std::function<void (int, const float*)>& sink) const;
    int fftSizeFor (int count) const;
    void computeBand (SignalSpectrum& signal, int band, int count, ConstantQCoefficients::Band& target) const;
    static void renderBand (const ConstantQCoefficients::Band& source, int signalLength, float* row, int cols,
                            int hopShift);

    std::vector<double> centreFrequencies; // fraction of sample rate, band 0 highest
    std::vector<double> bandwidths;        // Gaussian standard deviation, same unit
    double cutoffSigmas = 4.8;
};
