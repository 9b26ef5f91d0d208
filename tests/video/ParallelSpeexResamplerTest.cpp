/*
 * Checks that resampling a stream in blocks shared among workers gives exactly the samples of one
 * continuous speex run. Seeded noise is the input; oneLongRun turns it into the reference, while
 * the parameterised test pushes it in irregular pieces, collects the output through a sink, drains
 * the rest and compares for equality. A destination, when a case has one, is set before the first
 * push, and input goes in stream order with the drain last. A second test lets the sink refuse its
 * first block and follows that error back to the caller.
 */
#include "video/import/ParallelSpeexResampler.h"

#include "audio/SpeexResampler.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using namespace video;

namespace
{
constexpr double kOutputRate = 44100.0;

struct Stereo
{
    std::vector<float> left, right;
};

/** Noise (each channel its own) with a stretch of silence, so blocks of zeros pass too. */
Stereo noise (int frames)
{
    juce::Random random (17);
    Stereo s { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };
    for (int i = 0; i < frames; ++i)
    {
        const bool quiet = i > frames / 3 && i < frames / 2;
        s.left[(size_t) i] = quiet ? 0.0f : random.nextFloat() - 0.5f;
        s.right[(size_t) i] = quiet ? 0.0f : random.nextFloat() - 0.5f;
    }
    return s;
}

/** What one speex state gives for the whole stream, fed in chunks of at most 8192 frames. */
Stereo oneLongRun (const Stereo& in, double rate)
{
    SpeexResampler speex (2, rate, kOutputRate, 4);
    // Drops the filter's start-up delay, so the output lines up with the input; it has to come
    // before any input.
    speex.skipZeros();
    Stereo out;
    const auto frames = (int) in.left.size();
    // Room for the largest growth among the cases: 8192 frames at 22050 Hz become 16384.
    std::vector<float> chunk (16384);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& from = ch == 0 ? in.left : in.right;
        auto& to = ch == 0 ? out.left : out.right;
        for (int done = 0; done < frames;)
        {
            // Both lengths go in as limits and come back as frames read and written, so the loop
            // advances by what was really consumed. Nothing is fed after the last frame, so the
            // filter's tail is not part of the reference.
            unsigned inLength = (unsigned) std::min (8192, frames - done), outLength = (unsigned) chunk.size();
            speex.processChannel (ch, from.data() + done, inLength, chunk.data(), outLength);
            to.insert (to.end(), chunk.begin(), chunk.begin() + outLength);
            done += (int) inLength;
        }
    }
    return out;
}

struct Case
{
    std::string_view name;
    // 48000 to 44100 reduces to 160:147, so the filter's phase repeats every 160 input frames;
    // 47999 shares only the factor 7 with 44100, hence 6857.
    double rate;
    int frames;
    int workers;
    double inPlace = 0.0; // the part of the output given a destination to be written in place
};

// Several blocks each; rates whose ratio periods are 1, 2, 160, 320 and 6857 input frames.
constexpr Case kCases[] = {
    { "From48000", 48000.0, 300000, 3 },
    { "From32000", 32000.0, 200000, 2 },
    { "From22050", 22050.0, 150000, 4 },
    { "From88200", 88200.0, 400000, 1 },
    { "From47999", 47999.0, 500000, 3 },
    { "ShorterThanOneBlock", 48000.0, 5000, 3 },
    { "WhollyInPlace", 48000.0, 300000, 3, 1.0 },
    { "PartlyInPlace", 32000.0, 300000, 2, 0.6 },
};

class ParallelSpeexResamplerTest : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (ParallelSpeexResamplerTest, GivesTheSamplesOfOneLongRun)
{
    const auto& c = GetParam();
    const auto in = noise (c.frames);
    const auto expected = oneLongRun (in, c.rate);

    ParallelSpeexResampler resampler (c.rate, kOutputRate, 4, c.workers);
    const auto placeable = (size_t) ((double) expected.left.size() * c.inPlace);
    Stereo destination { std::vector<float> (placeable), std::vector<float> (placeable) };
    if (placeable > 0)
        resampler.setDestination (destination.left.data(), destination.right.data(), (std::int64_t) placeable);
    Stereo out;
    int deliveredInPlace = 0;
    // Like the import's store: frames not already in their place are copied there.
    const ParallelSpeexResampler::Sink sink = [&] (const float* l, const float* r, int n)
    {
        const auto at = out.left.size();
        // A delivery counts as in place only if both pointers are exactly where the next frames
        // belong. The loop below copies the others, stopping at placeable when a block runs past
        // the end.
        if (at < placeable && l == destination.left.data() + at && r == destination.right.data() + at)
            ++deliveredInPlace;
        for (size_t k = 0; k < (size_t) n && at + k < placeable; ++k)
        {
            destination.left[at + k] = l[k];
            destination.right[at + k] = r[k];
        }
        out.left.insert (out.left.end(), l, l + n);
        out.right.insert (out.right.end(), r, r + n);
        return juce::Result::ok();
    };
    // Irregular pieces, as decoders and gaps give them; the silent stretch partly as null input.
    const int pieces[] = { 1024, 777, 8192, 1, 4000 };
    for (int done = 0, i = 0; done < c.frames; ++i)
    {
        const int n = std::min (pieces[i % 5], c.frames - done);
        // Null replaces only pieces lying wholly in the silence, and must act there just like the
        // zeros of the reference input.
        const bool quiet = done > c.frames / 3 && done + n < c.frames / 2;
        const auto r = quiet ? resampler.push (nullptr, nullptr, n, sink)
                             : resampler.push (in.left.data() + done, in.right.data() + done, n, sink);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();
        // Before the drain the output may lag behind the total for the input so far but must not
        // exceed it; afterwards the two must match.
        EXPECT_LE ((std::int64_t) out.left.size(), resampler.outputFramesAfter (done + n));
        done += n;
    }
    ASSERT_TRUE (resampler.drain (sink).wasOk());

    EXPECT_EQ ((std::int64_t) expected.left.size(), resampler.outputFramesAfter (c.frames));
    ASSERT_EQ (out.left.size(), expected.left.size());
    ASSERT_EQ (out.right.size(), expected.right.size());
    size_t differing = 0;
    for (size_t i = 0; i < out.left.size(); ++i)
        differing += (size_t) (out.left[i] != expected.left[i]) + (size_t) (out.right[i] != expected.right[i]);
    EXPECT_EQ (differing, 0u);
    EXPECT_EQ (deliveredInPlace > 0, placeable > 0);
    EXPECT_EQ (destination.right, std::vector<float> (expected.right.begin(), expected.right.begin() + (std::ptrdiff_t) placeable));
}

INSTANTIATE_TEST_SUITE_P (Rates, ParallelSpeexResamplerTest, ::testing::ValuesIn (kCases),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (ParallelSpeexResamplerFailureTest, TheSinksFailureStopsTheStreamAndIsReturned)
{
    const auto in = noise (400000);
    ParallelSpeexResampler resampler (48000.0, kOutputRate, 4, 2);
    int calls = 0;
    const ParallelSpeexResampler::Sink refuse = [&] (const float*, const float*, int)
    {
        ++calls;
        return juce::Result::fail ("full");
    };
    juce::Result r = juce::Result::ok();
    for (int done = 0; done < 400000 && r.wasOk(); done += 1024)
        r = resampler.push (in.left.data() + done, in.right.data() + done, 1024, refuse);
    // If no push has reached the sink with a block yet, its refusal can only surface here.
    if (r.wasOk())
        r = resampler.drain (refuse);
    EXPECT_EQ (r.getErrorMessage(), "full");
    // Exactly one call: no further block may be offered once the sink has refused.
    EXPECT_EQ (calls, 1);
}
