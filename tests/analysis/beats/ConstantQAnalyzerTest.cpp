/*
 * Runs the constant-Q analyzer on made-up signals whose right answer is known, such as sines at
 * band centres and single-sample clicks. analyze fills a coefficient object, and render turns that
 * into a matrix with a row per band and a column per hop. analyzeAndRender and
 * analyzeAndRenderEach do both in one call and must give exactly the same values. Band 0 is the
 * highest. Frequencies go in and out as fractions of the sample rate, so the tests multiply by
 * kSampleRate to get Hz.
 */
#include "analysis/beats/Block2d.h"
#include "analysis/beats/ConstantQAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kSampleRate = 11025.0;
constexpr float kAmplitudeTolerance = 0.02f; // relative, for a steady sine at a band centre

struct Layout
{
    const char* name;
    int bandsPerOctave;
    double minimumHz;
};

const Layout kLayouts[] = {
    { "beat tracker, 12 per octave from 30 Hz", 12, 30.0 },
    { "sections and chords, 36 per octave from C1", 36, 32.703195662574829 },
};

ConstantQAnalyzer makeAnalyzer (const Layout& layout)
{
    // 440 Hz fixes the grid, and the minimum only limits it. From 30 Hz at 12 per octave, the
    // lowest band is 46 steps below 440 Hz, about 30.87 Hz.
    auto scale = std::make_shared<const LogFrequencyScale> (layout.bandsPerOctave, layout.minimumHz / kSampleRate,
                                                            440.0 / kSampleRate);
    return ConstantQAnalyzer (ConstantQSettings (scale));
}

Block2d<float> analyseAndRender (const ConstantQAnalyzer& analyzer, const std::vector<float>& samples, int hopShift)
{
    ConstantQCoefficients coefficients;
    analyzer.analyze (samples.data(), (int) samples.size(), coefficients);
    // Only whole hops get a column: 33075 samples with a shift of 7 give 258. render writes into
    // the caller's buffer, so the block needs its full size beforehand.
    Block2d<float> m (analyzer.getNumBands(), (int) samples.size() >> hopShift);
    analyzer.render (coefficients, m.data.data(), m.rows, m.cols, hopShift, 0);
    return m;
}
}

TEST (ConstantQAnalyzerTest, BandsLieOnTheReferenceGridFromTheTopDown)
{
    for (const auto& layout : kLayouts)
    {
        SCOPED_TRACE (layout.name);
        const auto analyzer = makeAnalyzer (layout);
        const int n = analyzer.getNumBands();
        ASSERT_GE (n, layout.bandsPerOctave == 12 ? 81 : 252);

        const double lowest = analyzer.getBandFrequency (n - 1) * kSampleRate;
        // C1 lies on the grid itself, 135 steps of 1/36 octave below 440 Hz, so rounding may put
        // that band a hair under the minimum. The slack covers this.
        EXPECT_GE (lowest, layout.minimumHz - 1e-6);
        EXPECT_LT (lowest / layout.minimumHz, std::exp2 (1.0 / layout.bandsPerOctave));
        // 0.5 cycles per sample is half the sample rate, the highest frequency the signal can
        // hold.
        EXPECT_LT (analyzer.getBandFrequency (0), 0.5);
        for (int b = 0; b < n; ++b)
        {
            const double steps = layout.bandsPerOctave * std::log2 (analyzer.getBandFrequency (b) * kSampleRate / 440.0);
            EXPECT_NEAR (steps, std::round (steps), 1e-9) << "band " << b;
            if (b > 0)
            {
                EXPECT_NEAR (steps, layout.bandsPerOctave * std::log2 (analyzer.getBandFrequency (b - 1) * kSampleRate / 440.0) - 1.0, 1e-9);
            }
        }
        EXPECT_EQ (analyzer.getBandFrequency (-1), 0.0);
        EXPECT_EQ (analyzer.getBandFrequency (n), 0.0);
    }
}

TEST (ConstantQAnalyzerTest, PureTonesPeakInTheirOwnBandAcrossEveryBand)
{
    // One tone per octave in each signal; a signal per band offset covers every band.
    constexpr int kHopShift = 7;
    const int length = (int) (3.0 * kSampleRate);

    for (const auto& layout : kLayouts)
    {
        SCOPED_TRACE (layout.name);
        const auto analyzer = makeAnalyzer (layout);
        const int n = analyzer.getNumBands();
        const int perOctave = layout.bandsPerOctave;

        for (int offset = 0; offset < perOctave; ++offset)
        {
            std::vector<float> samples ((size_t) length, 0.0f);
            std::vector<int> bands;
            for (int b = offset; b < n; b += perOctave)
            {
                bands.push_back (b);
                const double f = analyzer.getBandFrequency (b) * kSampleRate;
                for (int i = 0; i < length; ++i)
                    samples[(size_t) i] += (float) (0.1 * std::sin (2.0 * kPi * f * i / kSampleRate));
            }

            const auto m = analyseAndRender (analyzer, samples, kHopShift);
            // The middle column, 129 of 258 or sample 16512, is farthest from both ends, where the
            // tones break off and the level is not steady.
            const int column = m.cols / 2;
            for (int b : bands)
            {
                // The other tones are equally loud and sit whole octaves away from b. Half an
                // octave each way keeps them out of the search.
                const int from = std::max (0, b - perOctave / 2);
                const int to = std::min (n - 1, b + perOctave / 2);
                int peak = from;
                for (int r = from; r <= to; ++r)
                    if (m.at (r, column) > m.at (peak, column))
                        peak = r;
                EXPECT_EQ (peak, b) << "tone at band " << b;
                // Output is scaled to the amplitude of the sine, so 0.1 going in must come out as
                // 0.1, give or take 0.002.
                EXPECT_NEAR (m.at (b, column), 0.1f, 0.1f * kAmplitudeTolerance) << "band " << b;
            }
        }
    }
}

TEST (ConstantQAnalyzerTest, ClicksLandInTheirColumn)
{
    constexpr int kHopShift = 7;
    constexpr int kHop = 1 << kHopShift;
    // These fall nearest to columns 23, 71, 133, 175 and 234. The closest two are 42 columns
    // apart, so the windows of 20 columns each way do not meet. The first and last windows stay
    // within the 312 columns, which matters because the iterators below are not range-checked.
    const std::vector<int> clickSamples { 3000, 9111, 17000, 22345, 30001 };
    std::vector<float> samples (40000, 0.0f);
    for (int s : clickSamples)
        samples[(size_t) s] = 1.0f;

    for (const auto& layout : kLayouts)
    {
        SCOPED_TRACE (layout.name);
        const auto analyzer = makeAnalyzer (layout);
        const auto m = analyseAndRender (analyzer, samples, kHopShift);

        // Every band above 200 Hz resolves the clicks on its own; all bands together too.
        std::vector<double> total ((size_t) m.cols, 0.0);
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.cols; ++c)
                total[(size_t) c] += m.at (r, c);

        for (int s : clickSamples)
        {
            const int expected = (int) std::lround ((double) s / kHop);
            const int from = expected - 20, to = expected + 20;
            const auto peakTotal = std::max_element (total.begin() + from, total.begin() + to + 1) - total.begin();
            EXPECT_NEAR ((double) peakTotal, expected, 1.0) << "click at " << s;

            for (int r = 0; r < m.rows; ++r)
            {
                // A constant-Q band gets longer in time as its frequency falls, so the low bands
                // are not held to one column.
                if (analyzer.getBandFrequency (r) * kSampleRate < 200.0)
                    continue;
                const float* row = m.rowPointer (r);
                const auto peak = std::max_element (row + from, row + to + 1) - row;
                EXPECT_NEAR ((double) peak, expected, 1.0) << "click at " << s << ", band " << r;
            }
        }
    }
}

TEST (ConstantQAnalyzerTest, RenderingShiftsBandsAndZeroesMissingRowsAndTimes)
{
    const auto analyzer = makeAnalyzer (kLayouts[0]);
    std::vector<float> samples (4000, 0.5f);
    ConstantQCoefficients coefficients;
    analyzer.analyze (samples.data(), (int) samples.size(), coefficients);

    const int rows = analyzer.getNumBands();
    // 40 columns of 128 samples cover 5120, more than the 4000 samples given, so each row ends in
    // columns without signal.
    Block2d<float> plain (rows, 40), shifted (rows, 40);
    analyzer.render (coefficients, plain.data.data(), rows, 40, 7, 0);
    analyzer.render (coefficients, shifted.data.data(), rows, 40, 7, 3);

    // A shift of 3 puts band r + 3 into row r. The last three rows would need bands below the
    // lowest one, so they must be zero and not wrap round to the top.
    for (int r = 0; r + 3 < rows; ++r)
        for (int c = 0; c < 40; ++c)
            ASSERT_EQ (shifted.at (r, c), plain.at (r + 3, c));
    for (int r = rows - 3; r < rows; ++r)
        for (int c = 0; c < 40; ++c)
            ASSERT_EQ (shifted.at (r, c), 0.0f);
    // Columns 32 and later lie after the 4000-sample signal.
    for (int r = 0; r < rows; ++r)
        EXPECT_EQ (plain.at (r, 35), 0.0f);
}

TEST (ConstantQAnalyzerTest, OnePassRenderingMatchesStoredCoefficients)
{
    const auto analyzer = makeAnalyzer (kLayouts[1]);
    std::vector<float> samples (12000);
    // A sine of about 88 Hz with a click every 1000 samples takes both steady and short sounds
    // through the two paths.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) (std::sin (0.05 * (double) i) + (i % 1000 == 0 ? 1.0 : 0.0));

    ConstantQCoefficients coefficients;
    analyzer.analyze (samples.data(), (int) samples.size(), coefficients);
    const int rows = analyzer.getNumBands();
    const int cols = (int) samples.size() >> 6;
    Block2d<float> stored (rows, cols), direct (rows, cols);
    analyzer.render (coefficients, stored.data.data(), rows, cols, 6, -2);
    analyzer.analyzeAndRender (samples.data(), (int) samples.size(), direct.data.data(), rows, cols, 6, -2);
    // There is no tolerance here: both paths must arrive at the same floats. The shift of -2 also
    // makes each of them deal with two rows above band 0.
    EXPECT_EQ (stored.data, direct.data);

    // Band by band into the caller's hands: the same rows, only the bands asked for that exist,
    // in order, whichever band the run starts at.
    Block2d<float> everyBand (rows, cols);
    analyzer.render (coefficients, everyBand.data.data(), rows, cols, 6, 0);
    // The count runs from the first band as given, before clipping: { -2, 5 } means bands -2 to 2
    // and yields 0, 1 and 2. { rows - 2, 6 } yields the last two bands, and { rows, 3 } makes no
    // call at all.
    const struct { int first, count; } ranges[] = { { 0, rows }, { 3, 4 }, { -2, 5 }, { rows - 2, 6 }, { rows, 3 } };
    for (const auto& range : ranges)
    {
        std::vector<int> seen;
        analyzer.analyzeAndRenderEach (samples.data(), (int) samples.size(), cols, 6, range.first, range.count,
                                       [&] (int band, const float* row)
                                       {
                                           seen.push_back (band);
                                           const auto* expected = everyBand.rowPointer (band);
                                           EXPECT_TRUE (std::equal (row, row + cols, expected)) << "band " << band;
                                       });
        std::vector<int> expectedBands;
        for (int b = std::max (0, range.first); b < std::min (rows, range.first + range.count); ++b)
            expectedBands.push_back (b);
        EXPECT_EQ (seen, expectedBands) << "from " << range.first;
    }
}

TEST (ConstantQAnalyzerTest, EmptySignalAndInvalidSettings)
{
    const auto analyzer = makeAnalyzer (kLayouts[0]);
    ConstantQCoefficients coefficients;
    // With a length of 0 the sample pointer may be null.
    analyzer.analyze (nullptr, 0, coefficients);
    EXPECT_EQ (coefficients.signalLength, 0);

    // The scale is made outside EXPECT_THROW, so building one with 0 bands per octave must
    // succeed. Refusing it is left to the analyzer's constructor.
    auto badScale = std::make_shared<const LogFrequencyScale> (0.0, 0.01, 0.04);
    EXPECT_THROW (ConstantQAnalyzer (ConstantQSettings (badScale)), std::invalid_argument);
    EXPECT_THROW (ConstantQAnalyzer (ConstantQSettings (nullptr)), std::invalid_argument);
}
