/*
 * Turns a mono signal into a matrix of constant-Q magnitudes, either with bands as rows, highest
 * first, or with frames as rows and the lowest band first. Each call builds its own analyser from
 * a frequency scale and keeps nothing afterwards. The hop becomes a bit shift, so the real frame
 * spacing is a power of two. The float and double entry points share one template, which can drop
 * the upper bands and compresses the values last, once the whole matrix is filled.
 */
#include "analysis/beats/LogFrequencySpectrogram.h"

#include "analysis/beats/ConstantQAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

// For n = 1000, log2 gives about 9.97, the floor is 9 and the result 512.
int prevPowerOfTwo (int n)
{
    // log2 of a negative number is NaN, which has no defined conversion to int.
    if (n <= 0)
        return 0;
    return (int) std::exp2 (std::floor (std::log2 ((double) n)));
}

std::shared_ptr<Block2d<float>> computeConstantQMagnitudes (const float* samples, int count, double sampleRate,
                                                            int hop, int bandsPerOctave, double referenceHz,
                                                            double minimumHz)
{
    // Written as a negated comparison so that a NaN rate is rejected too.
    if (! (sampleRate > 0.0) || hop < 1)
        throw std::invalid_argument ("computeConstantQMagnitudes: invalid sample rate or hop");

    // The scale takes frequencies as fractions of the sample rate, hence the divisions.
    auto scale = std::make_shared<const LogFrequencyScale> ((double) bandsPerOctave, minimumHz / sampleRate,
                                                            referenceHz / sampleRate);
    const ConstantQAnalyzer analyzer (ConstantQSettings (scale, 0.7, 1e-5));

    // A hop of 512 and one of 700 both give shift 9; 44100 samples then make 44100 >> 9 = 86
    // columns.
    const int shift = (int) std::floor (std::log2 ((double) hop));
    auto result = std::make_shared<Block2d<float>>();
    // A null pointer or a negative count is handled as an empty signal.
    const int numSamples = samples != nullptr ? std::max (0, count) : 0;
    result->resize (analyzer.getNumBands(), numSamples >> shift);
    if (result->isEmpty())
        return result;

    analyzer.analyzeAndRender (samples, numSamples, result->data.data(), result->rows, result->cols, shift, 0);
    return result;
}

namespace
{
template <typename Sample>
std::shared_ptr<Block2d<float>> logFrequencySpectrogram (const Sample* samples, int count, const LogFrequencyLayout& layout)
{
    const double sampleRate = layout.sampleRate;
    const int hop = layout.hop, maxBands = layout.maxBands;
    if (! (sampleRate > 0.0) || hop < 1)
        throw std::invalid_argument ("computeConstantQMagnitudes: invalid sample rate or hop");

    auto scale = std::make_shared<const LogFrequencyScale> ((double) layout.bandsPerOctave, layout.minimumHz / sampleRate,
                                                            layout.referenceHz / sampleRate);
    const ConstantQAnalyzer analyzer (ConstantQSettings (scale, 0.7, 1e-5));

    const int shift = (int) std::floor (std::log2 ((double) hop));
    const int numSamples = samples != nullptr ? std::max (0, count) : 0;
    const int numBands = analyzer.getNumBands();
    const int numFrames = numSamples >> shift;
    // A limit above the number of bands is cut to that number; zero or less keeps them all.
    const int kept = maxBands > 0 ? std::min (numBands, maxBands) : numBands;

    // Each band goes straight into its column: no bands x frames matrix beside the result, and
    // the bands above the kept ones are not made.
    auto result = std::make_shared<Block2d<float>>();
    result->resize (numFrames, kept);
    // Band 0 is the highest, so the lowest bands are the last ones: with 100 bands and 84 kept,
    // the range starts at band 16.
    if (! result->isEmpty())
        analyzer.analyzeAndRenderEach (samples, numSamples, numFrames, shift, numBands - kept, kept,
                                       [&result, numBands, numFrames] (int band, const float* row)
                                       {
                                           // Reverses the band order: of 100 bands, band 99 lands
                                           // in column 0 and band 16 in column 83.
                                           const int column = numBands - 1 - band;
                                           for (int t = 0; t < numFrames; ++t)
                                               result->at (t, column) = row[t];
                                       });

    if (layout.logCompression)
        logCompress (result->data.data(), (int) result->data.size());
    return result;
}
} // namespace

std::shared_ptr<Block2d<float>> computeLogFrequencySpectrogram (const float* samples, int count,
                                                                const LogFrequencyLayout& layout)
{
    return logFrequencySpectrogram (samples, count, layout);
}

std::shared_ptr<Block2d<float>> computeLogFrequencySpectrogram (const double* samples, int count,
                                                                const LogFrequencyLayout& layout)
{
    return logFrequencySpectrogram (samples, count, layout);
}

// Zero stays zero and 1 becomes about 2.004. Values must lie above -0.01, where the logarithm's
// argument reaches zero.
void logCompress (float* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = std::log10 (1.0f + 100.0f * values[i]);
}
