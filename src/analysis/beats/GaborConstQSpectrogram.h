#pragma once

#include "analysis/beats/ConstQSpectrogramBase.h"
#include "analysis/beats/ConstantQAnalyzer.h"

#include <vector>

/** Chroma folded from a constant-Q spectrogram by GaborConstQSpectrogram::computeChroma. */
struct ConstQChroma
{
    Block2d<float> chroma; // 12 rows (0 = C ... 11 = B) x the spectrogram's columns
    double lowestFrequency = 0.0;
    double highestFrequency = 0.0;
    int suppressedCount = 0;
};

/** The constant-Q spectrogram object over our multi-resolution constant-Q transform.

    Construct with the analysis settings (copied; the scale is shared), the hop as a power
    of two, the sample rate and the signal length; then compute() once per signal. The
    analyzer is built once here, not per compute(). spectrum keeps the size chosen at
    construction: a longer signal renders only that many columns, and columns past the
    end of a shorter signal read 0.
*/
class GaborConstQSpectrogram : public ConstQSpectrogramBase
{
public:
    GaborConstQSpectrogram (const ConstantQSettings& settings, int hopExponent, double sampleRate, int numSamples);

    void compute (const std::vector<double>& samples, float shiftSemitones) override;

    bool isValid() const override { return true; }
    double getSampleRate() const override { return sampleRate; }
    int getBinsPerOctave() const override;
    int getNumBandsOver12() const override { return getNumBands() / 12; }
    int getNumBands() const override { return spectrum.rows; }
    int getHopSize() const override { return hop; }
    int32_t getLatencySamples() const override { return 0; }
    double getMaxFrequency() const override { return 0.5 * sampleRate; }
    double getMinFrequencyRatio() const override;
    double getFirstColumnTime() const override { return 0.0; }

    /** Centre frequency in Hz of each row. */
    std::vector<float> getBandFrequencies() const;

    /** Writes the band table (row, frequency, MIDI note, note name) to std::cout. */
    void printBands() const;

    /** Folds the bands of cq between lowestHz and highestHz into 12 pitch classes.
        With gaussian, bands are weighted by makeGaussianWeights (centreNote, widthSemitones);
        suppressedCount bands after each semitone's centre band are left out when there are
        more than two bands per semitone. Returns false (out.chroma empty) when the weights
        do not match the band count or the spectrogram is empty. */
    static bool computeChroma (ConstQChroma& out, const ConstQSpectrogramBase& cq, double lowestHz, double highestHz,
                               bool gaussian, int centreNote, int widthSemitones, int suppressedCount);

    /** A Gaussian over pitch height centred on MIDI note centreNote with a standard deviation
        of widthSemitones, one weight per band from lowestNote to highestNote (exclusive). */
    static std::vector<float> makeGaussianWeights (int centreNote, int widthSemitones, int bandsPerOctave,
                                                   int lowestNote, int highestNote);

    /** normType 2 divides each column by its Euclidean norm when that exceeds threshold;
        other columns become 1/sqrt(rows) (uniformFill) or fillValue. Other norm types
        leave the matrix unchanged. */
    static void normaliseColumns (Block2d<float>& matrix, int normType, float threshold, bool uniformFill, float fillValue);

private:
    ConstantQSettings params;
    ConstantQAnalyzer analyzer;
    double sampleRate;
    int hopExponent;
    int bandStepExponent = 0;
    int hop;
};
