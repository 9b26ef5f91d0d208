/*
 * Checks the constant-Q spectrogram that GaborConstQSpectrogram computes and the chroma derived
 * from it. A helper builds a spectrogram of fixed size from a frequency scale, and the tests then
 * either call compute on a sine or write straight into the public spectrum matrix. Row 0 is the
 * highest band and the last row the lowest, so tests that count bands from the bottom have to turn
 * the index round.
 */
#include "analysis/beats/GaborConstQSpectrogram.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 11025.0;
constexpr double kC1 = 32.703195662574829;

// The scale takes its lowest and reference frequencies as fractions of the sample rate, hence the
// divisions. The number of samples given here fixes the number of columns, whatever length is
// passed to compute later.
std::unique_ptr<GaborConstQSpectrogram> makeSpectrogram (int bandsPerOctave, int numSamples, double minimumHz = kC1)
{
    auto scale = std::make_shared<const LogFrequencyScale> (bandsPerOctave, minimumHz / kSampleRate, 440.0 / kSampleRate);
    return std::make_unique<GaborConstQSpectrogram> (ConstantQSettings (scale), 8, kSampleRate, numSamples);
}

std::vector<double> sine (double frequency, int count)
{
    std::vector<double> samples ((size_t) count);
    for (int i = 0; i < count; ++i)
        samples[(size_t) i] = 0.3 * std::sin (2.0 * kPi * frequency * i / kSampleRate);
    return samples;
}

// The strict comparison keeps the topmost of equal rows, so a column of equal values gives row 0.
int peakRow (const Block2d<float>& m, int column)
{
    int best = 0;
    for (int r = 1; r < m.rows; ++r)
        if (m.at (r, column) > m.at (best, column))
            best = r;
    return best;
}
}

TEST (GaborConstQSpectrogramTest, DescribesItsLayout)
{
    const auto cq = makeSpectrogram (36, 11025);
    EXPECT_EQ (cq->getBinsPerOctave(), 36);
    EXPECT_EQ (cq->getHopSize(), 256);
    // One column for each full hop of 256 samples: 11025 >> 8 = 43, and the remaining 17 samples
    // get no column.
    EXPECT_EQ (cq->spectrum.cols, 11025 >> 8);
    EXPECT_EQ (cq->getNumBands(), cq->spectrum.rows);
    EXPECT_EQ (cq->getNumBandsOver12(), cq->getNumBands() / 12);
    EXPECT_DOUBLE_EQ (cq->getMaxFrequency(), 5512.5);
    EXPECT_DOUBLE_EQ (cq->getMinFrequencyRatio(), kC1 / kSampleRate);
    EXPECT_TRUE (cq->isValid());

    const auto frequencies = cq->getBandFrequencies();
    ASSERT_EQ ((int) frequencies.size(), cq->getNumBands());
    // The last row is the lowest band, which is the minimum frequency the scale was built with.
    EXPECT_NEAR (frequencies.back(), kC1, 1e-3);
    for (size_t i = 1; i < frequencies.size(); ++i)
        EXPECT_LT (frequencies[i], frequencies[i - 1]);
}

TEST (GaborConstQSpectrogramTest, ShiftMovesContentByRoundedBandCount)
{
    struct Case
    {
        const char* name;
        float shift;
        int bandsMoved; // positive: content moves up (towards row 0)
    };
    // With 36 bands per octave a semitone is 3 bands, and the product is rounded: 0.5 * 3 = 1.5
    // moves 2 bands, -0.1 * 3 = -0.3 moves none and -1 * 3 moves 3 down.
    static const Case kCases[] = {
        { "no shift", 0.0f, 0 },
        { "half a semitone up is two bands", 0.5f, 2 },
        { "a tenth down rounds to nothing", -0.1f, 0 },
        { "one semitone down", -1.0f, -3 },
    };

    const int length = (int) kSampleRate * 2;
    const auto samples = sine (440.0, length);
    auto reference = makeSpectrogram (36, length);
    reference->compute (samples, 0.0f);
    // The middle column keeps the peak search away from the start and end of the sine, where the
    // filters reach past the signal.
    const int column = reference->spectrum.cols / 2;
    const int toneRow = peakRow (reference->spectrum, column);
    EXPECT_NEAR (reference->getBandFrequencies()[(size_t) toneRow], 440.0, 0.01);

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto cq = makeSpectrogram (36, length);
        cq->compute (samples, c.shift);
        // Moving up means a smaller row number, so the moved bands are subtracted.
        EXPECT_EQ (peakRow (cq->spectrum, column), toneRow - c.bandsMoved);

        const int rows = cq->spectrum.rows;
        // The rows that the shift vacates must be zero: the bottom two after moving up by 2, rows
        // 0 to 2 after moving down by 3. Without a shift both bounds are 0 and the loop does
        // nothing.
        const int firstZero = c.bandsMoved > 0 ? rows - c.bandsMoved : 0;
        const int endZero = c.bandsMoved > 0 ? rows : -c.bandsMoved;
        for (int r = firstZero; r < endZero; ++r)
            for (int t = 0; t < cq->spectrum.cols; ++t)
                ASSERT_EQ (cq->spectrum.at (r, t), 0.0f) << "row " << r;
    }
}

TEST (GaborConstQSpectrogramTest, LongerSignalRendersOnlyTheConstructedColumns)
{
    // The object is built for 4096 samples, which is 4096 / 256 = 16 columns. The 20000 samples
    // passed in would fill 78, so the surplus must be ignored and not make the matrix grow.
    auto cq = makeSpectrogram (12, 4096, 30.0);
    cq->compute (sine (440.0, 20000), 0.0f);
    EXPECT_EQ (cq->spectrum.cols, 16);
}

TEST (GaborConstQSpectrogramTest, NormaliseColumnsHandlesZeroAndRegularColumns)
{
    // Column 0 holds 3 and 4, whose Euclidean length is 5, giving 0.6 and 0.8. Column 1 stays at
    // zero and has no direction to normalise.
    Block2d<float> m (2, 2);
    m.at (0, 0) = 3.0f;
    m.at (1, 0) = 4.0f;
    auto uniform = m;
    // With the flag true a zero column becomes a uniform one of length 1, which for two rows is 1
    // / sqrt (2) in each.
    GaborConstQSpectrogram::normaliseColumns (uniform, 2, 0.0f, true, 0.0f);
    EXPECT_FLOAT_EQ (uniform.at (0, 0), 0.6f);
    EXPECT_FLOAT_EQ (uniform.at (1, 0), 0.8f);
    EXPECT_FLOAT_EQ (uniform.at (0, 1), 1.0f / std::sqrt (2.0f));

    auto filled = m;
    // With the flag false the zero column is filled with the last argument instead.
    GaborConstQSpectrogram::normaliseColumns (filled, 2, 0.0f, false, -1.0f);
    EXPECT_FLOAT_EQ (filled.at (1, 1), -1.0f);

    auto untouched = m;
    // With 1 in place of 2 as the second argument the matrix must come back unchanged.
    GaborConstQSpectrogram::normaliseColumns (untouched, 1, 0.0f, true, 0.0f);
    EXPECT_EQ (untouched.data, m.data);
}

TEST (GaborConstQSpectrogramTest, ChromaFoldsBandsIntoPitchClassesFromTheLowestBand)
{
    auto cq = makeSpectrogram (36, 2048);
    const int bands = cq->getNumBands();
    struct Case
    {
        int bandFromBottom;
        int pitchClass;
    };
    // Three bands make one pitch class, centred on the note: the class is (band + 1) / 3 modulo
    // 12. Bands 0 and 1 give 0, band 2 already belongs to class 1, and band 35 gives 36 / 3 = 12,
    // which wraps to 0.
    static const Case kCases[] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 4, 1 }, { 5, 2 }, { 7, 2 }, { 32, 11 }, { 34, 11 }, { 35, 0 }, { 37, 0 }, { 38, 1 } };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.bandFromBottom);
        // The matrix is shared by the cases, so the band set by the previous one must be cleared
        // or it would show up in this chroma too.
        std::fill (cq->spectrum.data.begin(), cq->spectrum.data.end(), 0.0f);
        cq->spectrum.at (bands - 1 - c.bandFromBottom, 3) = 2.0f;

        ConstQChroma chroma;
        ASSERT_TRUE (GaborConstQSpectrogram::computeChroma (chroma, *cq, kC1, 4000.0, false, 60, 12, 0));
        ASSERT_EQ (chroma.chroma.rows, 12);
        ASSERT_EQ (chroma.chroma.cols, cq->spectrum.cols);
        for (int pc = 0; pc < 12; ++pc)
            EXPECT_FLOAT_EQ (chroma.chroma.at (pc, 3), pc == c.pitchClass ? 2.0f : 0.0f) << "pitch class " << pc;
    }

    // Suppressing one band per semitone drops bands 1, 4, 7, ...
    std::fill (cq->spectrum.data.begin(), cq->spectrum.data.end(), 1.0f);
    ConstQChroma suppressed, full;
    ASSERT_TRUE (GaborConstQSpectrogram::computeChroma (full, *cq, kC1, 4000.0, false, 60, 12, 0));
    ASSERT_TRUE (GaborConstQSpectrogram::computeChroma (suppressed, *cq, kC1, 4000.0, false, 60, 12, 1));
    EXPECT_EQ (suppressed.suppressedCount, 1);
    // Class 0 loses band 1 and its octaves, so with all bands at 1 its sum has to be smaller.
    EXPECT_LT (suppressed.chroma.at (0, 0), full.chroma.at (0, 0));
}

TEST (GaborConstQSpectrogramTest, GaussianWeightsCentreOnTheNoteAndMustMatchTheBands)
{
    const auto weights = GaborConstQSpectrogram::makeGaussianWeights (60, 12, 36, 24, 96);
    // The weights cover notes 24 to 95 with three bands each, 216 in all, and note n starts at
    // index (n - 24) * 3.
    ASSERT_EQ (weights.size(), (size_t) ((96 - 24) * 3));
    EXPECT_FLOAT_EQ (weights[(size_t) ((60 - 24) * 3)], 1.0f);
    // Note 72 is 12 semitones from the centre, exactly one width, so the Gaussian has fallen to
    // exp (-0.5), about 0.607.
    EXPECT_NEAR (weights[(size_t) ((72 - 24) * 3)], std::exp (-0.5), 1e-6);

    auto cq = makeSpectrogram (36, 2048);
    ConstQChroma chroma;
    // With the weighting on and 100 Hz as the upper limit the call must fail and leave the chroma
    // empty, so callers have to look at the return value.
    EXPECT_FALSE (GaborConstQSpectrogram::computeChroma (chroma, *cq, kC1, 100.0, true, 60, 12, 0));
    EXPECT_EQ (chroma.chroma.rows, 0);
}

TEST (GaborConstQSpectrogramTest, PrintsItsBandTable)
{
    auto cq = makeSpectrogram (12, 2048, 30.0);
    testing::internal::CaptureStdout();
    cq->printBands();
    // The trailing line break is trimmed first, as it could otherwise count as an extra empty line
    // in the check of the line count.
    const auto lines = juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());
    ASSERT_EQ (lines.size(), cq->getNumBands() + 2);
    EXPECT_EQ (lines[0], "Frequency bands:");
    EXPECT_EQ (lines[1], "  bin      freq midi");
    // The lowest band is B0, 30.87 Hz, MIDI note 23.
    EXPECT_TRUE (lines[lines.size() - 1].startsWith (juce::String (cq->getNumBands() - 1).paddedLeft (' ', 5) + "     30.87   23"))
        << lines[lines.size() - 1];
}
