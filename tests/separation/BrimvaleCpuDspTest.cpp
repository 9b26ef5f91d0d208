/*
 * Checks the CPU signal processing around the network without running a network: the tests hand
 * Synthesize masks they build themselves, so the right result is known beforehand. A
 * BrimvaleCpuDsp is created from metadata, node names and tensor shapes. Analyze then takes a
 * stereo chunk, Synthesize applies the masks to what that call kept, and getStemAudio gives the
 * stems. This order matters, since Synthesize is passed no audio of its own. Further tests cover
 * refused metadata, the coefficient tables, worker counts, wrong buffers and cancelling.
 */
#include "separation/BrimvaleCpuDsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
constexpr int kChunk = BrimvaleCpuDsp::kChunkSamples;
constexpr int kFrames = BrimvaleCpuDsp::kFrames;
constexpr int kMaskValues = BrimvaleCpuDsp::kMaskValuesPerFrame;

// A non-empty extra is returned as it stands; stems and profile then have no effect.
std::string meta (const std::string& extra = {}, int stems = 3, const std::string& profile = "p1")
{
    if (! extra.empty())
        return extra;
    return R"({"version": 2, "profile": ")" + profile + R"(", "input_name": "features", "output_name": "masks", "stems": )"
           + std::to_string (stems) + "}";
}

// The stem count goes into both the metadata and the output shape, so the two agree as create
// demands.
std::unique_ptr<BrimvaleCpuDsp> makeDsp (int stems, int workers, const std::string& profile = "p1")
{
    return BrimvaleCpuDsp::create (meta ({}, stems, profile), "features", { 1, kFrames, 8196 }, "masks",
                                   { 1, stems, kFrames, kMaskValues }, workers);
}

// Two channels of kChunk samples from -1 up to 1. The seed fixes the noise, so a second call with
// the same seed gives the same chunk.
std::vector<float> noiseChunk (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (2 * (size_t) kChunk);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// The same complex mask for every stem, frame and channel: 1 + 0i below cutoffBin, else 0.
std::vector<float> mask (int stems, int cutoffBin)
{
    std::vector<float> m ((size_t) stems * kFrames * kMaskValues, 0.0f);
    for (size_t f = 0; f < (size_t) stems * kFrames; ++f)
        for (int b = 0; b < std::min (cutoffBin, 1025); ++b)
        {
            // A bin takes four values, real and imaginary for two channels: bin 2 sets values 8
            // and 10 of its frame and leaves the imaginary parts, 9 and 11, at 0.
            m[f * kMaskValues + (size_t) b * 4] = 1.0f;
            m[f * kMaskValues + (size_t) b * 4 + 2] = 1.0f;
        }
    return m;
}

std::vector<int64_t> maskShape (int stems)
{
    return { 1, stems, kFrames, kMaskValues };
}
} // namespace

// Each case spoils one thing and keeps the rest valid, so the reason shows which check refused it.
// "stems 4" also puts 4 in the shape; otherwise the dimensions could be blamed instead of the
// count.
TEST (BrimvaleCpuDspTest, CreationRejectsMetadataThatDoesNotFit)
{
    struct Case
    {
        const char* name;
        std::string metadata;
        std::string input;
        std::vector<int64_t> outputShape;
        const char* reason;
    };
    const Case cases[] = {
        { "version 1", R"({"version": 1, "profile": "p1", "input_name": "features", "output_name": "masks", "stems": 3})",
          "features", { 1, 3, kFrames, kMaskValues }, "unsupported metadata version" },
        { "not json", "nonsense", "features", { 1, 3, kFrames, kMaskValues }, "its metadata cannot be read: Invalid JSON at byte " },
        { "nested a million levels", std::string (1000000, '['), "features", { 1, 3, kFrames, kMaskValues },
          "its metadata cannot be read: The JSON text nests deeper than 64 levels, more than any file of ours does" },
        { "a list, not an object", "[2]", "features", { 1, 3, kFrames, kMaskValues }, "unsupported metadata version" },
        { "profile p3", R"({"version": 2, "profile": "p3", "input_name": "features", "output_name": "masks", "stems": 3})",
          "features", { 1, 3, kFrames, kMaskValues }, "unsupported DSP profile" },
        { "input name", meta(), "spectra", { 1, 3, kFrames, kMaskValues }, "model node names do not match metadata" },
        { "stems 4", R"({"version": 2, "profile": "p1", "input_name": "features", "output_name": "masks", "stems": 4})",
          "features", { 1, 4, kFrames, kMaskValues }, "invalid stem count" },
        { "2048 values per frame", meta(), "features", { 1, 3, kFrames, 2048 }, "model tensor dimensions do not match metadata" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        try
        {
            BrimvaleCpuDsp::create (c.metadata, c.input, { 1, kFrames, 8196 }, "masks", c.outputShape, 1);
            // Reached only when create accepted the case. FAIL returns from the test, so the cases
            // after it are not tried.
            FAIL() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            // Reasons that quote the JSON reader's words are matched by their start.
            const auto expected = std::string ("Brimvale DSP: ") + c.reason;
            // The trailing space is the marker for a prefix: "Invalid JSON at byte " goes on with
            // a position, which is left out of the comparison.
            if (expected.back() == ' ')
                EXPECT_EQ (std::string (e.what()).substr (0, expected.size()), expected);
            else
                EXPECT_EQ (std::string (e.what()), expected);
        }
    }
}

TEST (BrimvaleCpuDspTest, CoefficientTablesMatchTheirBuiltInDigests)
{
    // Fails when the table's source is built with contraction or fast-math.
    for (bool p2 : { false, true })
        EXPECT_EQ (BrimvaleCpuDsp::digestOf (BrimvaleCpuDsp::generateCoefficientTable (p2)), BrimvaleCpuDsp::expectedDigest (p2));

    const auto p1 = BrimvaleCpuDsp::generateCoefficientTable (false);
    const auto p2 = BrimvaleCpuDsp::generateCoefficientTable (true);
    ASSERT_EQ (p1.size(), (size_t) BrimvaleCpuDsp::kCoefficientCount);
    EXPECT_NE (p1, p2);
    // The synthesis scale is the largest float below 1/8192.
    EXPECT_LT (p1[6144 + 1024] / p1[4096 + 1024], 1.0f / 8192.0f);
    // With the check above, this pins the ratio to a single float: one step up from it must be
    // exactly 1/8192. Both entries, 5120 and 7168, sit 1024 past the starts of their ranges.
    EXPECT_EQ (std::nextafter (p1[6144 + 1024] / p1[4096 + 1024], 1.0f), 1.0f / 8192.0f);
}

TEST (BrimvaleCpuDspTest, UnitMaskReproducesTheChunkInEveryStem)
{
    auto dsp = makeDsp (3, 4);
    const auto audio = noiseChunk (1);
    ASSERT_TRUE (dsp->Analyze (audio, {}));
    // 4096 lies above the 1025 bins mask() fills at most, so no bin is left at 0.
    const auto m = mask (3, 4096);
    const auto shape = maskShape (3);
    ASSERT_TRUE (dsp->Synthesize (m.data(), m.size(), shape.data(), shape.size(), {}));
    const auto& out = dsp->getStemAudio();
    ASSERT_EQ (out.size(), 3u * audio.size());
    float worst = 0.0f;
    // Stems lie one after another, each as long as the whole two-channel input: sample i of stem 2
    // is at 2 * audio.size() + i.
    for (size_t s = 0; s < 3; ++s)
        for (size_t i = 0; i < audio.size(); ++i)
            worst = std::max (worst, std::abs (out[s * audio.size() + i] - audio[i]));
    EXPECT_LT (worst, 1.0e-5f); // including the first and last 1024 samples
}

TEST (BrimvaleCpuDspTest, OneAndFourWorkersGiveIdenticalResults)
{
    const auto audio = noiseChunk (2);
    const auto m = mask (6, 300);
    const auto shape = maskShape (6);
    std::vector<float> results[2];
    int i = 0;
    for (int workers : { 1, 4 })
    {
        auto dsp = makeDsp (6, workers);
        ASSERT_EQ (dsp->getWorkerCount(), workers);
        ASSERT_TRUE (dsp->Analyze (audio, {}));
        ASSERT_TRUE (dsp->Synthesize (m.data(), m.size(), shape.data(), shape.size(), {}));
        // Copied, because the DSP that owns this audio is destroyed at the end of the round.
        results[i++] = dsp->getStemAudio();
    }
    // Bytes are compared, with no tolerance: even a last-bit difference from adding floats in
    // another order fails.
    EXPECT_EQ (0, std::memcmp (results[0].data(), results[1].data(), results[0].size() * sizeof (float)));
}

TEST (BrimvaleCpuDspTest, WrongBuffersThrowAndCancelReturnsFalse)
{
    auto dsp = makeDsp (3, 2);
    const std::vector<float> oneChannel ((size_t) kChunk);
    // The inner catch checks the wording, then rethrows so that EXPECT_THROW still sees the
    // exception and its type.
    EXPECT_THROW (
        {
            try
            {
                dsp->Analyze (oneChannel, {});
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_STREQ (e.what(), "Brimvale DSP: unexpected audio buffer size");
                throw;
            }
        },
        std::runtime_error);

    ASSERT_TRUE (dsp->Analyze (noiseChunk (3), {}));
    const auto m = mask (3, 10);
    auto shape = maskShape (3);
    // The shape now claims 6 stems, while the DSP and the mask values are for 3.
    shape[1] = 6;
    EXPECT_THROW (dsp->Synthesize (m.data(), m.size(), shape.data(), shape.size(), {}), std::runtime_error);

    shape = maskShape (3);
    // The first 100 polls let the work go on and the 101st stops it, so the cancel lands midway.
    // The counter is atomic because the DSP has two workers, which may poll at the same time.
    std::atomic<int> polls { 0 };
    EXPECT_FALSE (dsp->Synthesize (m.data(), m.size(), shape.data(), shape.size(), [&] { return ++polls > 100; }));
    EXPECT_FALSE (dsp->Analyze (noiseChunk (3), [] { return true; }));
}

TEST (BrimvaleCpuDspTest, ProfileP2OnlyChangesTheTableBits)
{
    auto p1 = makeDsp (3, 1, "p1");
    auto p2 = makeDsp (3, 1, "p2");
    EXPECT_EQ (p1->getAudioShape(), p2->getAudioShape());
    EXPECT_EQ (p1->getOutputShape(), p2->getOutputShape());
    EXPECT_EQ (p2->getOutputShape(), (std::vector<int64_t> { 1, 3, 2, kChunk }));
}
