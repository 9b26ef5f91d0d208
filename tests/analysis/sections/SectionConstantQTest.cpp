#include "analysis/sections/SectionConstantQ.h"
#include "analysis/sections/SongSections_LSD.h"

#include <gtest/gtest.h>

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
