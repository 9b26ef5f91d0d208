/*
 * Checks the polyphase resampler at three levels: the one-shot function, the streaming class that
 * keeps its state between calls, and the audio loader's block helper. Most tests feed a pure sine
 * and compare the output with the same sine computed at the output times, so errors in gain, delay
 * or length show up as plain numeric differences.
 */
#include "audio/AudioFileLoader.h"
#include "audio/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<double> sine (size_t n, double cyclesPerSample)
{
    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = std::sin (2.0 * M_PI * cyclesPerSample * (double) i);
    return x;
}
}

// Compared with exact equality, so a 1/1 factor has to leave each value bit for bit as it was.
TEST (ResamplerTest, UnityFactorCopiesExactly)
{
    auto x = sine (100, 0.01);
    std::vector<double> y (100);
    ASSERT_TRUE (FE_package::resampler (x.data(), x.size(), 1, 1, y.data()));
    EXPECT_EQ (x, y);
}

TEST (ResamplerTest, OutputLengthAndAlignmentFollowTheFactor)
{
    struct Case { const char* name; double p, q; };
    static const Case kCases[] = { { "double", 2, 1 }, { "44.1k to 48k", 160, 147 }, { "third, filtered", 3, 3 }, { "halve", 1, 2 } };
    constexpr double kTolerance = 0.01;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const size_t n = 4410;
        const double f = 0.005; // well inside every pass band
        auto x = sine (n, f);
        const auto outLen = (size_t) std::ceil ((double) n * c.p / c.q);
        // One element more than the expected length, preset to a value no resampled unit sine can
        // reach, so a write past the end is noticed. For 160/147 the length is 4410 * 160 / 147 =
        // 4800.
        std::vector<double> y (outLen + 1, 12345.0);
        ASSERT_TRUE (FE_package::resampler (x.data(), n, c.q, c.p, y.data()));
        EXPECT_EQ (y[outLen], 12345.0) << "writes exactly ceil(count * p / q) values";
        // The delay is removed: output sample k lines up with input time k * q / p.
        for (size_t k = outLen / 4; k < outLen * 3 / 4; k += 37)
            EXPECT_NEAR (y[k], std::sin (2.0 * M_PI * f * (double) k * c.q / c.p), kTolerance) << k;
    }
}

TEST (ResamplerTest, TwoBlocksEqualOneBlockAndShortOutputThrows)
{
    std::vector<double> taps (41);
    for (size_t i = 0; i < taps.size(); ++i)
        taps[i] = 1.0 / (1.0 + (double) i);
    // 1000 samples are later cut at 377, which is a multiple of neither 2 nor 3, so the second
    // block has to continue from a state in the middle of a rate cycle.
    auto x = sine (1000, 0.013);

    FE_package::Resampler<double, double, double> whole (2, 3, taps.data(), (int) taps.size());
    std::vector<double> a ((size_t) whole.neededOutCount (1000));
    const int na = whole.apply (x.data(), 1000, a.data(), (int) a.size());

    FE_package::Resampler<double, double, double> split (2, 3, taps.data(), (int) taps.size());
    std::vector<double> b (a.size() + 4);
    int nb = split.apply (x.data(), 377, b.data(), split.neededOutCount (377));
    // The needed count is asked only after the first block was applied, so it reflects the state
    // that block left behind.
    nb += split.apply (x.data() + 377, 623, b.data() + nb, split.neededOutCount (623));
    ASSERT_EQ (na, nb);
    for (int i = 0; i < na; ++i)
        EXPECT_DOUBLE_EQ (a[(size_t) i], b[(size_t) i]);

    FE_package::Resampler<double, double, double> small (2, 1, taps.data(), (int) taps.size());
    // The buffer is large; it is the capacity passed below, one less than needed, that must cause
    // the throw.
    std::vector<double> c (2000);
    EXPECT_THROW (small.apply (x.data(), 1000, c.data(), small.neededOutCount (1000) - 1), std::invalid_argument);
}

TEST (ResamplerTest, BadArgumentsFailWithoutWriting)
{
    double out[4] = { 7, 7, 7, 7 };
    double in[4] = { 1, 2, 3, 4 };
    EXPECT_FALSE (FE_package::resampler (nullptr, 4, 1, 2, out));
    EXPECT_FALSE (FE_package::resampler (in, 0, 1, 2, out));
    EXPECT_FALSE (FE_package::resampler (in, 4, 1, 2, nullptr));
    EXPECT_FALSE (FE_package::resampler (in, 4, 0, 2, out));
    EXPECT_EQ (out[0], 7.0);
}

TEST (ResamplerTest, LoaderBlockResamplingApproximatesTheRateRatio)
{
    auto x = sine (4800, 440.0 / 48000.0);
    // 4800 samples at 48 kHz last 0.1 s, which is 4410 samples at 44.1 kHz. Output sample 2000 is
    // checked at its own time, 2000 / 44100 s.
    auto y = AudioFileLoader::resampleBlock (x.data(), x.size(), 48000.0, 44100.0);
    ASSERT_EQ (y.size(), 4410u);
    EXPECT_NEAR (y[2000], std::sin (2.0 * M_PI * 440.0 * 2000.0 / 44100.0), 0.01);
    EXPECT_TRUE (AudioFileLoader::resampleBlock (x.data(), x.size(), 0.0, 44100.0).empty());
}
