#include "analysis/sections/SectionConstantQ.h"
#include "analysis/sections/SongSections_LSD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
std::vector<float> tone (int count, int rate, double hz, float amplitude = 0.5f)
{
    std::vector<float> s ((size_t) count);
    for (int i = 0; i < count; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * hz * i / rate);
    return s;
}
} // namespace

TEST (SectionConstantQTest, HopRules)
{
    EXPECT_EQ (sectionFeatureHop (11025), 256);
    EXPECT_EQ (sectionFeatureHop (22050), 512);
    EXPECT_EQ (sectionFeatureHop (44100), 512);
    EXPECT_EQ (hopSizeForRate (11025), 256);
    EXPECT_EQ (hopSizeForRate (22050), 512);
    EXPECT_EQ (hopSizeForRate (44100), 1024);
    EXPECT_EQ (hopSizeForRate (8000), 256);
}

TEST (SectionConstantQTest, HarmonicConstantQShapeAndSteadyTone)
{
    const auto signal = tone (110250, 11025, 440.0);
    int percent = 10;
    std::vector<int> calls;
    const auto q = computeHarmonicConstantQ (signal.data(), (int) signal.size(), 11025, {},
                                             [&calls] (int p)
                                             {
                                                 calls.push_back (p);
                                                 return false;
                                             },
                                             percent);
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (q->rows, 430);
    EXPECT_EQ (q->cols, 252);
    EXPECT_EQ (calls, (std::vector<int> { 20, 30, 50 }));

    // A4 lies 45 semitones above C1: column 3 x 45 = 135.
    const int middle = q->rows / 2;
    const auto* row = q->rowPointer (middle);
    const int loudest = (int) (std::max_element (row, row + q->cols) - row);
    EXPECT_NEAR (loudest, 135, 1);
    EXPECT_GT (row[loudest], 0.1f);
}

TEST (SectionConstantQTest, TransposedMagnitudesAreTheGridsColumns)
{
    // A tone and a click train: every band has something, and the render sees a signal tail.
    auto signal = tone (40000, 11025, 330.0);
    for (size_t i = 0; i < signal.size(); i += 2205)
        signal[i] += 1.0f;
    auto scale = std::make_shared<const LogFrequencyScale> (36.0, 32.7 / 11025.0, 440.0 / 11025.0);
    const ConstantQAnalyzer analyzer (ConstantQSettings (scale, 0.7, 1e-5));
    const auto grid = renderConstantQMagnitudes (analyzer, signal.data(), (int) signal.size(), 256, false, 0);
    ASSERT_EQ (grid->rows, analyzer.getNumBands());
    ASSERT_EQ (grid->cols, (int) signal.size() / 256);

    for (int maxBands : { 0, 252, 10, 100000 })
    {
        const auto q = renderConstantQMagnitudes (analyzer, signal.data(), (int) signal.size(), 256, true, maxBands);
        const int kept = maxBands > 0 ? std::min (maxBands, grid->rows) : grid->rows;
        ASSERT_EQ (q->rows, grid->cols);
        ASSERT_EQ (q->cols, kept);
        for (int t = 0; t < q->rows; ++t)
            for (int j = 0; j < kept; ++j)
                ASSERT_EQ (q->at (t, j), grid->at (grid->rows - 1 - j, t)) << "frame " << t << " band " << j;
    }

    // Doubles are read as the floats they round to: the results of their float copy.
    std::vector<double> doubles (signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        doubles[i] = (double) signal[i] * (1.0 + 1e-9 * (double) (i % 5));
    const std::vector<float> floats (doubles.begin(), doubles.end());
    const auto fromDoubles = renderConstantQMagnitudes (analyzer, doubles.data(), (int) doubles.size(), 256, false, 0);
    const auto fromFloats = renderConstantQMagnitudes (analyzer, floats.data(), (int) floats.size(), 256, false, 0);
    EXPECT_EQ (fromDoubles->data, fromFloats->data);
    int percent = 0, percentOfDoubles = 0;
    const auto harmonic = computeHarmonicConstantQ (floats.data(), (int) floats.size(), 11025, {}, {}, percent);
    const auto harmonicOfDoubles = computeHarmonicConstantQ (doubles.data(), (int) doubles.size(), 11025, {}, {},
                                                             percentOfDoubles);
    ASSERT_NE (harmonic, nullptr);
    ASSERT_NE (harmonicOfDoubles, nullptr);
    EXPECT_EQ (harmonic->data, harmonicOfDoubles->data);
}

TEST (SectionConstantQTest, SilenceAndStopRequests)
{
    const std::vector<float> silence (22050, 0.0f);
    int percent = 0;
    const auto q = computeHarmonicConstantQ (silence.data(), (int) silence.size(), 11025, {}, {}, percent);
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (percent, 0); // no callback, no counting
    for (float v : q->data)
        ASSERT_EQ (v, 0.0f);

    int calls = 0;
    percent = 10;
    EXPECT_EQ (computeHarmonicConstantQ (silence.data(), (int) silence.size(), 11025, {},
                                         [&calls] (int)
                                         {
                                             ++calls;
                                             return true;
                                         },
                                         percent),
               nullptr);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (percent, 20);
}

TEST (SectionConstantQTest, MfccMatrixFollowsTheRate)
{
    SongSections_LSD lsd;
    const auto at11k = lsd.computeMfcc (tone (110250, 11025, 220.0), 11025);
    EXPECT_EQ (at11k->rows, 110250 / 256 + 1);
    EXPECT_EQ (at11k->cols, 13);

    lsd.params.numMfcc = 20;
    const auto at22k = lsd.computeMfcc (tone (22050, 22050, 220.0), 22050);
    EXPECT_EQ (at22k->rows, 22050 / 512 + 1);
    EXPECT_EQ (at22k->cols, 20);
}

TEST (SectionConstantQTest, ConstantQDecibelsPeakAtZero)
{
    const auto signal = tone (22050, 11025, 440.0);
    const auto db = computeConstantQDb (signal.data(), (int) signal.size(), 11025, {});
    ASSERT_NE (db, nullptr);
    EXPECT_EQ (db->cols, 252);
    EXPECT_FLOAT_EQ (*std::max_element (db->data.begin(), db->data.end()), 0.0f);
}
