/*
 * Checks the audio preparation and the result delivery of a pitch analysis job. The gate tests
 * build signals from blocks of constant level, run the gate in place and look at which blocks are
 * still non-zero and how the edges are faded. The preparation test covers the mix to one channel,
 * resampling, the silent lead-in and the peak level. The last test puts a recording analyser into
 * a launched job and compares what the analyser received and what the callback got, which comes
 * only once the message loop is pumped.
 */
#include "analysis/jobs/OVF_Job.h"
#include "jobs/JobTestSupport.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using analysis_test::pumpUntil;

namespace
{
constexpr float kLoud = 0.1f;   // block power far above the gate's open power (0.0032^2)
constexpr float kQuiet = 0.0001f; // under the close power; not zero, so a zeroed block shows

/** A signal of blocks of `block` samples, each at a constant level. */
std::vector<float> blocks (const std::vector<float>& levels, int block)
{
    std::vector<float> x;
    for (auto level : levels)
        x.insert (x.end(), (size_t) block, level);
    return x;
}

/** Which blocks came through the gate (any sample not zero). */
std::vector<bool> keptBlocks (const std::vector<float>& x, int block)
{
    // A faded block still counts as kept, since the fade scales its samples without reaching zero.
    std::vector<bool> kept;
    for (size_t b = 0; b * (size_t) block < x.size(); ++b)
    {
        bool any = false;
        for (size_t i = b * (size_t) block; i < std::min (x.size(), (b + 1) * (size_t) block); ++i)
            any = any || x[i] != 0.0f;
        kept.push_back (any);
    }
    return kept;
}

// Block 0 is quiet and 1 to 3 are loud; the gap starts at block 4, three loud blocks follow it,
// and the five quiet ones at the end outlast the gate's hold.
std::vector<float> gap (int quietBlocks)
{
    std::vector<float> levels { kQuiet, kLoud, kLoud, kLoud };
    levels.insert (levels.end(), (size_t) quietBlocks, kQuiet);
    levels.insert (levels.end(), { kLoud, kLoud, kLoud, kQuiet, kQuiet, kQuiet, kQuiet, kQuiet });
    return levels;
}

TEST (OVF_JobNoiseGate, KeepsAndZeroesBlocksAsTheGateOpensHoldsAndFillsGaps)
{
    const float threshold = OVF_Job::GateSettings {}.threshold;
    // A block of constant level has the square of that level as its power, so half the level is a
    // quarter of the open power.
    const float closeLevel = 0.5f * threshold;
    // Two loud blocks in a row open the gate, the block before them is kept, and three quiet
    // blocks are held after the last loud one. In gap (6) the quiet blocks are 4 to 9: 4 to 6 are
    // held, 9 precedes the next opening, and the two left over, 7 and 8, are filled. In gap (7)
    // three are left over, 7 to 9, and they are zeroed.
    const struct
    {
        const char* name;
        std::vector<float> levels;
        std::vector<bool> kept;
    } cases[] = {
        { "one loud block does not open the gate", { kQuiet, kQuiet, kLoud, kQuiet, kQuiet, kQuiet },
          { false, false, false, false, false, false } },
        { "two loud blocks open it and keep the block before", { kQuiet, kQuiet, kLoud, kLoud, kQuiet, kQuiet, kQuiet, kQuiet, kQuiet },
          { false, true, true, true, true, true, true, false, false } },
        { "a gap of six quiet blocks stays whole", gap (6),
          { true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, false, false } },
        { "a gap of seven loses its blocks 4 to 6", gap (7),
          { true, true, true, true, true, true, true, false, false, false, true, true, true, true, true, true, true, false, false } },
        { "a block at the open power counts as loud", { kQuiet, threshold, threshold, kQuiet, kQuiet, kQuiet, kQuiet },
          { true, true, true, true, true, true, false } },
        { "a block at the close power counts as quiet", { kLoud, kLoud, closeLevel, closeLevel, closeLevel, kQuiet, kQuiet },
          { true, true, true, true, true, false, false } },
    };
    constexpr int block = 100;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto x = blocks (c.levels, block);
        OVF_Job::applyNoiseGate (x, block);
        EXPECT_EQ (keptBlocks (x, block), c.kept);
    }
}

TEST (OVF_JobNoiseGate, FadesOverHalfABlockAtMostAnd128SamplesAtMost)
{
    constexpr float tiny = kQuiet;
    // The fade is the smaller of half a block and 128 samples: 1024 gives 128 rather than 512, and
    // 100 gives 50.
    for (const auto& [block, fade] : { std::pair { 1024, 128 }, std::pair { 100, 50 } })
    {
        SCOPED_TRACE (block);
        // Blocks 0-3 loud, 4-6 held open, 7-9 zeroed: block 6 fades out into block 7.
        auto x = blocks ({ kLoud, kLoud, kLoud, kLoud, tiny, tiny, tiny, tiny, tiny, tiny }, block);
        OVF_Job::applyNoiseGate (x, block);
        const size_t end = 7 * (size_t) block;
        EXPECT_EQ (x[end], 0.0f);
        // The ramp lies wholly inside the kept block and touches neither 0 nor 1: with a fade of
        // 128 its factors run from 128/129 down to 1/129, and the sample before it is unchanged.
        EXPECT_FLOAT_EQ (x[end - 1], tiny / (float) (fade + 1));
        EXPECT_FLOAT_EQ (x[end - (size_t) fade], tiny * (float) fade / (float) (fade + 1));
        EXPECT_FLOAT_EQ (x[end - (size_t) fade - 1], tiny);
        EXPECT_FLOAT_EQ (x[0], kLoud); // no block before the first: no fade-in
    }
}

TEST (OVF_Job, PreparesOppositeChannelsAsSilenceAndNormalisesAPeak)
{
    ReferenceCountedBuffer::Ptr stereo (new ReferenceCountedBuffer ("allAudio", 44100.0, 2, 44100, 44100));
    for (int i = 0; i < 44100; ++i)
    {
        const float s = 0.3f * std::sin (0.05f * (float) i);
        stereo->audio.setSample (0, i, s);
        stereo->audio.setSample (1, i, -s);
    }
    // The channels cancel in the mix, so there is no peak to scale by. Comparing with exactly 0
    // also catches a NaN from a division by that peak. One second at 44100 Hz becomes 22050
    // samples, after a lead-in of 512.
    const auto silent = OVF_Job::prepareSignal (*stereo, 22050.0, 512, 512, 0);
    ASSERT_EQ (silent.size(), 512u + 22050u);
    for (auto s : silent)
        ASSERT_EQ (s, 0.0f);

    ReferenceCountedBuffer::Ptr mono (new ReferenceCountedBuffer ("allAudio", 22050.0, 1, 22050, 22050));
    for (int i = 0; i < 22050; ++i)
        mono->audio.setSample (0, i, 0.2f * std::sin (0.05f * (float) i));
    const auto loud = OVF_Job::prepareSignal (*mono, 22050.0, 100, 512, 0);
    ASSERT_EQ (loud.size(), 100u + 22050u);
    float peak = 0.0f;
    for (size_t i = 0; i < loud.size(); ++i)
    {
        if (i < 100)
        {
            ASSERT_EQ (loud[i], 0.0f);
        }
        peak = std::max (peak, std::abs (loud[i]));
    }
    // The input peaks at about 0.2, so the signal was raised almost fivefold, while the 100
    // lead-in samples stayed zero.
    EXPECT_NEAR (peak, 0.952381f, 1.0e-5f);
}

/** An analyser that records what it was given. */
class RecordingAnalyser : public AAudioToPitch
{
public:
    // An odd little number that shows up plainly in the sample count the analyser is given.
    int getLeadInCount() const override { return 7; }
    double getAnalysisRate() const override { return 22050.0; }
    int getGateBlockSize() const override { return 256; }
    bool analyse (const float*, int count, double, float value, const Settings* settings, const std::wstring* text,
                  OutputResults& results) override
    {
        samples = count;
        seenValue = value;
        seenProfile = settings != nullptr ? settings->profile : "";
        seenText = text != nullptr ? *text : L"";
        results.monophonic = true;
        return succeed;
    }
    bool succeed = true;
    int samples = -1;
    float seenValue = 0.0f;
    std::string seenProfile;
    std::wstring seenText;
};

TEST (OVF_Job, HandsTheAnalysersResultAndStatusToTheCallbackOnTheMessageThread)
{
    testing_support::TestCoreServices services; // no pool: the job runs on the caller
    ReferenceCountedBuffer::Ptr audio (new ReferenceCountedBuffer ("allAudio", 44100.0, 1, 4410, 4410));
    for (bool succeed : { true, false })
    {
        auto analyser = std::make_shared<RecordingAnalyser>();
        analyser->succeed = succeed;
        AAudioToPitch::Settings settings;
        settings.profile = "voice";
        std::optional<int> status;
        std::shared_ptr<AAudioToPitch::OutputResults> results;
        OVF_Job::launch ({ .nameSuffix = "song", .settings = settings, .text = L"text", .value = 0.3f, .audio = audio,
                           .analyser = analyser },
                         [&] (int s, std::shared_ptr<AAudioToPitch::OutputResults> r) { status = s; results = r; });
        EXPECT_FALSE (status.has_value()); // never before the message loop runs
        ASSERT_TRUE (pumpUntil ([&] { return status.has_value(); }));
        EXPECT_EQ (*status, succeed ? OVF_Job::succeeded : OVF_Job::failed);
        // A failed analysis hands over its results object too; only the status tells the two runs
        // apart.
        ASSERT_NE (results, nullptr);
        EXPECT_TRUE (results->monophonic);
        // 4410 samples at 44100 Hz last 0.1 s, which is 2205 samples at the analyser's 22050 Hz,
        // and the lead-in of 7 comes on top.
        EXPECT_EQ (analyser->samples, 7 + 2205);
        EXPECT_FLOAT_EQ (analyser->seenValue, 0.3f);
        EXPECT_EQ (analyser->seenProfile, "voice");
        EXPECT_EQ (analyser->seenText, L"text");
    }
}
} // namespace
