#include "ui/opengl/WaveformVertices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string_view>

namespace
{
constexpr float kTolerance = 1.0e-6f;

/** A ramp from 0 with step 1 / length: every sample tells its index. */
std::vector<float> ramp (int length)
{
    std::vector<float> samples ((size_t) length);
    for (int i = 0; i < length; ++i)
        samples[(size_t) i] = (float) i / (float) length;
    return samples;
}

struct Case
{
    std::string_view name;
    int64_t start, count;
    int width;
    int64_t samplesPerPixel;
    size_t vertices;
    bool lineStrip;
};

// A 4,000-sample ramp; the vertex counts follow from the block arithmetic: at one sample per pixel
// one vertex per sample, else a min/max pair per whole block, plus the part block at the end.
constexpr Case kCases[] = {
    { "ThousandSamplesIn500PixelsArePairsOfTwo", 0, 1000, 500, 2, 1002, false },
    { "FewerSamplesThanPixelsAreOnePerSample", 100, 300, 500, 1, 300, true },
    { "ExactlyOneSamplePerPixel", 0, 500, 500, 1, 500, true },
    { "ThreeSamplesPerPixelWithAnUnalignedStart", 7, 1500, 500, 3, 1002, false },
    { "ZeroWidthCountsAsOnePixel", 0, 1000, 0, 1000, 4, false },
    { "RangePastTheEndReadsOnlyTheSamplesThere", 3500, 1000, 500, 2, 500, true },
    { "RangeBeforeTheStartReadsOnlyTheSamplesThere", -600, 1000, 500, 2, 402, true },
    { "EmptyRangeHasNoVertices", 0, 0, 500, 1, 0, true },
};

class WaveformVerticesTest : public ::testing::TestWithParam<Case>
{
};

TEST_P (WaveformVerticesTest, BuildsTheExpectedVertices)
{
    const auto& c = GetParam();
    const auto samples = ramp (4000);
    std::vector<WaveformVertices::Vertex> out;
    const auto spp = WaveformVertices::build (samples.data(), (int64_t) samples.size(), c.start, c.count, c.width, out);
    EXPECT_EQ (spp, c.samplesPerPixel);
    EXPECT_EQ (out.size(), c.vertices);
    EXPECT_LE (out.size(), WaveformVertices::maxVerticesFor (c.width));
    EXPECT_EQ (WaveformVertices::drawsAsLineStrip (out.size(), c.width), c.lineStrip);
    for (const auto& v : out)
    {
        EXPECT_GE (v.x, -1.0f);
        EXPECT_LT (v.x, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Ranges, WaveformVerticesTest, ::testing::ValuesIn (kCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (WaveformVerticesPairsTest, EachColumnHoldsItsBlocksMinimumThenMaximum)
{
    // Blocks of two: a pair per block, at x = 2j / n - 1 with n = 501 columns.
    std::vector<float> samples (1000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i % 2 == 0) ? 0.5f : -0.25f;
    std::vector<WaveformVertices::Vertex> out;
    WaveformVertices::build (samples.data(), 1000, 0, 1000, 500, out);
    ASSERT_EQ (out.size(), 1000u); // the part block at the end lies past the samples
    for (size_t j = 0; j < out.size() / 2; ++j)
    {
        SCOPED_TRACE (j);
        const float x = 2.0f * (float) j / 501.0f - 1.0f;
        EXPECT_NEAR (out[2 * j].x, x, kTolerance);
        EXPECT_NEAR (out[2 * j + 1].x, x, kTolerance);
        EXPECT_FLOAT_EQ (out[2 * j].y, -0.25f);
        EXPECT_FLOAT_EQ (out[2 * j + 1].y, 0.5f);
    }
}

TEST (WaveformVerticesPairsTest, OneSamplePerPixelKeepsTheSampleValues)
{
    const auto samples = ramp (1000);
    std::vector<WaveformVertices::Vertex> out;
    WaveformVertices::build (samples.data(), 1000, 200, 400, 800, out);
    ASSERT_EQ (out.size(), 400u);
    for (size_t j = 0; j < out.size(); ++j)
    {
        EXPECT_FLOAT_EQ (out[j].y, samples[200 + j]);
        EXPECT_NEAR (out[j].x, 2.0f * (float) j / 401.0f - 1.0f, kTolerance);
    }
}

TEST (WaveformVerticesPairsTest, TenStereoMinutesStayWithinTheWidthsBound)
{
    // A 10-minute song at 44.1 kHz shown whole at 1920 px: the list's room follows the pixels,
    // not the 26 million samples.
    const int64_t frames = 600 * 44100;
    std::vector<float> samples ((size_t) frames, 0.0f);
    samples[(size_t) frames / 2] = 1.0f;
    std::vector<WaveformVertices::Vertex> out;
    const auto spp = WaveformVertices::build (samples.data(), frames, 0, frames, 1920, out);
    EXPECT_EQ (spp, frames / 1920);
    EXPECT_LE (out.size(), WaveformVertices::maxVerticesFor (1920));
    EXPECT_LE (out.capacity(), WaveformVertices::maxVerticesFor (1920));
    EXPECT_GT (out.size(), 2u * 1900);
    EXPECT_FALSE (WaveformVertices::drawsAsLineStrip (out.size(), 1920));
    float highest = 0.0f;
    for (const auto& v : out)
        highest = std::max (highest, v.y);
    EXPECT_FLOAT_EQ (highest, 1.0f); // a single peak sample is not lost in its block
}

TEST (WaveformVerticesPairsTest, TheBoundHoldsAtEveryRangeLength)
{
    // The worst cases sit just below a whole multiple of the width (the blocks are then the
    // smallest for their samples per pixel).
    const auto samples = ramp (40000);
    std::vector<WaveformVertices::Vertex> out;
    for (int width : { 1, 7, 300 })
        for (int64_t count = 1; count <= 40000; count += (count < 3000 ? 1 : 97))
        {
            WaveformVertices::build (samples.data(), 40000, 0, count, width, out);
            ASSERT_LE (out.size(), WaveformVertices::maxVerticesFor (width)) << "width " << width << " count " << count;
        }
}

TEST (WaveformVerticesSummaryTest, ASummaryGivesTheVerticesOfReadingEverySample)
{
    // Noise with lone peaks; ranges with unaligned ends, blocks shorter than a run, a little
    // longer than two and far longer, and ranges over either end of the samples.
    constexpr int64_t kSamples = 300007;
    std::vector<float> samples ((size_t) kSamples);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    for (auto& v : samples)
        v = noise (random);
    for (int64_t i = 1001; i < kSamples; i += 12347)
        samples[(size_t) i] = (i % 2 == 0) ? 0.9f : -0.9f;
    WaveformVertices::Summary summary;
    WaveformVertices::summarise (samples.data(), kSamples, summary);

    struct Range
    {
        int64_t start, count;
        int width;
    };
    const Range ranges[] = { { 0, kSamples, 1920 }, { 13, kSamples - 20, 1000 }, { 1000, 60000, 1000 },
                             { 255, 520, 1 },       { 255, 513, 1 },             { 7, 100000, 999 },
                             { 0, 5000, 1920 },     { -40000, 100000, 300 },     { kSamples - 70000, 140000, 700 } };
    for (const auto& r : ranges)
    {
        SCOPED_TRACE (testing::Message() << "start " << r.start << ", count " << r.count << ", width " << r.width);
        std::vector<WaveformVertices::Vertex> direct, summarised;
        const auto spp = WaveformVertices::build (samples.data(), kSamples, r.start, r.count, r.width, direct);
        EXPECT_EQ (WaveformVertices::build (samples.data(), kSamples, r.start, r.count, r.width, summarised, &summary), spp);
        ASSERT_EQ (summarised.size(), direct.size());
        for (size_t i = 0; i < direct.size(); ++i)
        {
            ASSERT_EQ (summarised[i].x, direct[i].x) << i;
            ASSERT_EQ (summarised[i].y, direct[i].y) << i;
        }
    }
}

TEST (WaveformVerticesSummaryTest, WholeRunsAreReadFromTheSummary)
{
    // Samples all 0.25 under a summary claiming every run spans -1 to 1: a block of many runs
    // shows the summary's extremes, a block shorter than two runs the samples' own.
    constexpr int64_t kRun = WaveformVertices::Summary::kSummaryRun;
    std::vector<float> samples ((size_t) (100 * kRun), 0.25f);
    WaveformVertices::Summary claimed;
    claimed.minima.assign (100, -1.0f);
    claimed.maxima.assign (100, 1.0f);
    std::vector<WaveformVertices::Vertex> out;
    WaveformVertices::build (samples.data(), 100 * kRun, 0, 100 * kRun, 10, out, &claimed);
    ASSERT_GE (out.size(), 2u);
    EXPECT_EQ (out[0].y, -1.0f);
    EXPECT_EQ (out[1].y, 1.0f);
    WaveformVertices::build (samples.data(), 100 * kRun, 0, 100 * kRun, 100, out, &claimed);
    ASSERT_GE (out.size(), 2u);
    EXPECT_EQ (out[0].y, 0.25f);
    EXPECT_EQ (out[1].y, 0.25f);
}

TEST (WaveformVerticesSummaryTest, TheSummaryHoldsOnlyWholeRuns)
{
    constexpr int64_t kRun = WaveformVertices::Summary::kSummaryRun;
    const auto samples = ramp ((int) (3 * kRun - 1));
    WaveformVertices::Summary summary;
    WaveformVertices::summarise (samples.data(), 3 * kRun - 1, summary);
    ASSERT_EQ (summary.minima.size(), 2u);
    ASSERT_EQ (summary.maxima.size(), 2u);
    EXPECT_EQ (summary.minima[1], samples[(size_t) kRun]);
    EXPECT_EQ (summary.maxima[1], samples[(size_t) (2 * kRun - 1)]);
    WaveformVertices::summarise (samples.data(), 0, summary);
    EXPECT_TRUE (summary.minima.empty());
}
}
