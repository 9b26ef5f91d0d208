#include "PlaybackTestSignals.h"

#include "audio/DspProcessor.h"
#include "audio/OfflinePlaybackRenderer.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace playback_test;

namespace
{
using Settings = OfflinePlaybackRenderer::Settings;

/** A processor prepared for blocks of 512 at 44.1 kHz, playing the given buffer. */
struct LivePlayback
{
    explicit LivePlayback (juce::AudioBuffer<float>& audio, std::shared_ptr<juce::PositionableAudioSource> src = {},
                           int blockSize = kBlock)
        : block (blockSize)
    {
        source = src != nullptr ? src : asSource (audio);
        processor.prepareToPlay (block, kRate);
        auto c = DspCommand::make (DspCommandKind::SetSource);
        c->source = source;
        processor.getCommandQueue().push (c);
    }

    void post (DspParameterType t, float v, float v2 = 0.0f) { OfflinePlaybackRenderer::post (processor, t, v, v2); }

    /** Posts a pitch change as the playback bridge does: with a stretcher warmed at the new pitch
        when warmed is true. Returns the command's preparedStretcher. */
    int postPitch (double semitones, bool warmed)
    {
        const float scale = (float) std::pow (2.0, semitones / 12.0);
        auto c = DspCommand::makeParameter (DspParameterType::PitchScale, scale);
        if (warmed)
            c->preparedStretcher = processor.prepareStretcherForPitch (scale);
        const int prepared = c->preparedStretcher;
        processor.getCommandQueue().push (c); // takes the reference
        return prepared;
    }

    /** Renders blocks and appends them to out. */
    void render (int numBlocks)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < numBlocks; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer.getArrayOfWritePointers(), 2, block);
            const int at = out.getNumSamples();
            out.setSize (2, at + block, true, true, false);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, at, buffer, c, 0, block);
            positions.push_back (processor.getRoundedPosition());
        }
    }

    /** Renders until the output holds at least n more samples. */
    void renderSamples (int n) { render ((n + block - 1) / block); }

    static constexpr int kBlock = 512;
    const int block;
    std::shared_ptr<juce::PositionableAudioSource> source;
    DspProcessor processor;
    juce::AudioBuffer<float> out { 2, 0 };
    std::vector<int> positions; // rounded position after each block
};
}

TEST (DspProcessorTest, DurationFollowsOneOverSpeed)
{
    const double t1 = 1.0, t2 = 6.0;
    auto audio = makeBursts ({ t1, t2 }, 8.0);

    for (double speed : { 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 })
    {
        SCOPED_TRACE (speed);
        Settings s;
        s.speed = speed;
        juce::String error;
        auto out = OfflinePlaybackRenderer::render (asSource (audio), kRate, s, &error);
        ASSERT_TRUE (error.isEmpty()) << error;

        EXPECT_EQ (out.getNumSamples(), (int) std::ceil (audio.getNumSamples() / speed));

        const auto onsets = findOnsets (out);
        ASSERT_EQ (onsets.size(), 2u);
        const double measured = (onsets[1] - onsets[0]) / kRate;
        const double expected = (t2 - t1) / speed;
        EXPECT_NEAR (measured / expected, 1.0, 0.005);
        // The stretcher's delay is dropped: audio stays where the position says it is.
        EXPECT_NEAR (onsets[0] / kRate, t1 / speed, 0.02);
    }
}

TEST (DspProcessorTest, PitchShiftMovesSineByExactOctaves)
{
    auto audio = makeSine (440.0, 4.0);

    struct Case { double semitones; double expectedHz; };
    static const Case kCases[] = { { 12.0, 880.0 }, { -12.0, 220.0 }, { 0.0, 440.0 } };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.semitones);
        Settings s;
        s.semitones = c.semitones;
        auto out = OfflinePlaybackRenderer::render (asSource (audio), kRate, s);
        ASSERT_GT (out.getNumSamples(), 44100 + 65536);
        const double f = peakFrequency (out.getReadPointer (0, 44100), 65536);
        EXPECT_NEAR (centsBetween (f, c.expectedHz), 0.0, 1.0) << "measured " << f << " Hz";
    }
}

TEST (DspProcessorTest, LoopJoinIsContinuousAndLoopLengthIsExact)
{
    // 220 whole cycles in the loop: a correct join continues the sine without a step.
    auto audio = makeSine (440.0, 4.0);
    const float sineStep = 0.5f * (float) (2.0 * juce::MathConstants<double>::pi * 440.0 / kRate);

    for (double speed : { 1.0, 1.5 })
    {
        SCOPED_TRACE (speed);
        Settings s;
        s.speed = speed;
        s.loop = true;
        s.loopStart = 1.0;
        s.loopEnd = 1.5;
        s.repeats = 4;
        auto out = OfflinePlaybackRenderer::render (asSource (audio), kRate, s);
        ASSERT_EQ (out.getNumSamples(), (int) std::llround (4 * 0.5 * kRate / speed));
        // Skip the 5 ms start fade.
        EXPECT_LT (maxStep (out, 512, out.getNumSamples()), sineStep * 1.6f);
    }

    // The pass length: a burst inside the loop recurs once per pass.
    auto bursts = makeBursts ({ 1.1 }, 4.0);
    for (double speed : { 1.0, 1.5 })
    {
        SCOPED_TRACE (speed);
        Settings s;
        s.speed = speed;
        s.loop = true;
        s.loopStart = 1.0;
        s.loopEnd = 1.8;
        s.repeats = 4;
        auto out = OfflinePlaybackRenderer::render (asSource (bursts), kRate, s);
        const auto onsets = findOnsets (out);
        ASSERT_EQ (onsets.size(), 4u);
        const double pass = 0.8 * kRate / speed;
        for (size_t i = 1; i < onsets.size(); ++i)
            EXPECT_NEAR (onsets[i] - onsets[i - 1], pass, 512.0);
    }
}

TEST (DspProcessorTest, LoopGapsAreSilentAndFadesLastFiveMillisecondsAtAnySpeed)
{
    auto audio = makeSine (440.0, 4.0);
    const int F = 221; // 5 ms of output at 44.1 kHz

    for (double speed : { 1.0, 2.0 })
    {
        SCOPED_TRACE (speed);
        Settings s;
        s.speed = speed;
        s.loop = true;
        s.loopStart = 1.0;
        s.loopEnd = 2.0;
        s.innerStart = 1.2;
        s.innerEnd = 1.8;
        s.repeats = 3;
        auto out = OfflinePlaybackRenderer::render (asSource (audio), kRate, s);

        const int pass = (int) std::lround (kRate / speed);
        const int Da = (int) std::lround (0.2 * kRate / speed);
        const int De = (int) std::lround (0.8 * kRate / speed);
        const float A = peakIn (out, pass + (Da + De) / 2 - 500, pass + (Da + De) / 2 + 500);
        ASSERT_GT (A, 0.3f);

        for (int p = 0; p < 3; ++p)
        {
            SCOPED_TRACE (p);
            const int base = p * pass;
            EXPECT_EQ (peakIn (out, base + 2, base + Da - 2), 0.0f) << "lead-in gap";
            EXPECT_EQ (peakIn (out, base + De + 2, base + pass - 2), 0.0f) << "tail gap";

            // Fade-in: at most half way after half the fade, full after the fade.
            EXPECT_LT (peakIn (out, base + Da, base + Da + F / 2), 0.6f * A);
            EXPECT_GT (peakIn (out, base + Da + F + 2, base + Da + F + 120), 0.85f * A);
            // Fade-out mirrors it.
            EXPECT_LT (peakIn (out, base + De - F / 2, base + De), 0.6f * A);
            EXPECT_GT (peakIn (out, base + De - F - 120, base + De - F - 2), 0.85f * A);
            // No clicks anywhere: the fades keep every step below the sine's own.
            EXPECT_LT (maxStep (out, base + 1, base + pass), 0.5f * (float) (2.0 * juce::MathConstants<double>::pi * 440.0 / kRate) * 1.6f);
        }
    }
}

TEST (DspProcessorTest, StartStopAndMasterGainChangesAreClickFree)
{
    auto audio = makeSine (440.0, 3.0);
    const float sineStep = 0.5f * (float) (2.0 * juce::MathConstants<double>::pi * 440.0 / kRate);

    LivePlayback live (audio);
    live.post (DspParameterType::PlayState, 1.0f);
    live.render (20);
    live.post (DspParameterType::MasterVolume, 0.1f);
    live.render (10);
    live.post (DspParameterType::MasterVolume, 1.0f);
    live.render (10);
    live.post (DspParameterType::PlayState, 2.0f);
    live.render (5);
    live.post (DspParameterType::PlayState, 1.0f);
    live.render (10);

    EXPECT_LT (maxStep (live.out, 0, live.out.getNumSamples()), sineStep * 1.6f);

    // The stop block fades over 5 ms, then stays silent until play resumes.
    const int stopBlock = 40 * LivePlayback::kBlock;
    EXPECT_GT (peakIn (live.out, stopBlock, stopBlock + 100), 0.0f);
    EXPECT_EQ (peakIn (live.out, stopBlock + 221, stopBlock + 5 * LivePlayback::kBlock), 0.0f);
    // The master ramp reached its target.
    EXPECT_NEAR (peakIn (live.out, 25 * 512, 30 * 512), 0.05f, 0.01f);
}

TEST (DspProcessorTest, SeekInTheSameBlockAsPauseGivesSilenceWithoutFade)
{
    auto audio = makeSine (440.0, 3.0);
    LivePlayback live (audio);
    live.post (DspParameterType::PlayState, 1.0f);
    live.render (4);
    live.post (DspParameterType::Seek, 0.5f, 0.0f);
    live.post (DspParameterType::PlayState, 2.0f);
    live.render (1);
    EXPECT_EQ (peakIn (live.out, 4 * 512, 5 * 512), 0.0f);
}

TEST (DspProcessorTest, SpeedCommandsInOneBlockCountOnceAndTheLastWins)
{
    auto audio = makeSine (440.0, 2.0);
    LivePlayback live (audio);
    const auto before = live.processor.getSpeedChangeCount();
    live.post (DspParameterType::Speed, 1.5f);
    live.post (DspParameterType::Speed, 0.5f);
    live.post (DspParameterType::Speed, 1.25f);
    live.render (1);
    EXPECT_EQ (live.processor.getSpeedChangeCount(), before + 1);
    EXPECT_DOUBLE_EQ (live.processor.getPublishedSpeed(), 1.25);
}

// The device's output buffer holds latency frames of output; at speed s they carry s times as many
// frames of the song, so the audible position lies that much behind the rendered one.
TEST (DspProcessorTest, TheAudiblePositionLiesTheOutputLatencyTimesTheSpeedBehind)
{
    auto audio = makeBursts ({ 1.0 }, 8.0);
    for (const float speed : { 0.5f, 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (speed);
        LivePlayback live (audio);
        live.post (DspParameterType::Speed, speed);
        live.post (DspParameterType::PlayState, 1.0f);
        live.render (40);
        const int latency = live.processor.getOutputLatency();
        ASSERT_GT (latency, 0);
        EXPECT_EQ (live.processor.getNextReadPosition(),
                   (juce::int64) live.processor.getRoundedPosition() - std::llround (latency * (double) speed));
    }
}

TEST (DspProcessorTest, UnusableValuesNeverReachTheRenderer)
{
    auto audio = makeSine (440.0, 2.0);
    LivePlayback live (audio);
    live.post (DspParameterType::PlayState, 1.0f);
    live.post (DspParameterType::Speed, 1.5f);
    live.render (2);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : { 0.0f, -1.0f, nan, inf })
    {
        live.post (DspParameterType::Speed, bad);
        live.post (DspParameterType::PitchScale, bad);
    }
    live.post (DspParameterType::MasterVolume, nan);
    live.post (DspParameterType::Seek, nan);
    live.post (DspParameterType::LoopRegion, nan, 1.0f);
    live.render (4);

    // A speed of infinity clamps; zero, negative and NaN are ignored.
    EXPECT_LE (live.processor.getPublishedSpeed(), DspProcessor::kMaxSpeed);
    EXPECT_GT (live.processor.getPublishedSpeed(), 0.0);
    for (int i = 0; i < live.out.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (live.out.getSample (0, i)));

    // A loop whose ends round to one sample becomes a one-sample loop and still renders.
    live.post (DspParameterType::Speed, 1.0f);
    live.post (DspParameterType::Seek, 1.0f, 0.0f);
    live.post (DspParameterType::LoopRegion, 1.0f, 1.0f);
    live.post (DspParameterType::InnerLoopRegion, 1.0f, 1.0f);
    live.post (DspParameterType::Looping, 1.0f);
    live.render (4);
    EXPECT_GE (live.processor.getLoopWrapCount(), 1);
}

TEST (DspProcessorTest, PlaybackThatOutrunsLoadingKeepsPositionWithTheAudio)
{
    // A song still loading: only its first quarter second is in when playback starts.
    auto audio = makeBursts ({ 1.0 }, 3.0);
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer ("allAudio", kRate, 2, audio.getNumSamples(), 0);
    for (int c = 0; c < 2; ++c)
        buffer->audio.copyFrom (c, 0, audio, c, 0, audio.getNumSamples());
    buffer->setReadyCount ((int) (0.25 * kRate));

    auto source = std::make_shared<ProgressableMemoryAudioSource> (buffer, kRate);
    LivePlayback live (audio, source);
    live.post (DspParameterType::PlayState, 1.0f);

    const int blocksPerSecond = (int) (kRate / LivePlayback::kBlock);
    live.render (blocksPerSecond); // playback outruns loading for about 0.75 s
    buffer->setReadyCount (audio.getNumSamples());
    live.render (3 * blocksPerSecond);

    const auto onsets = findOnsets (live.out);
    ASSERT_EQ (onsets.size(), 1u);
    const int blockOfBurst = onsets[0] / LivePlayback::kBlock;
    const double shownSeconds = live.positions[(size_t) blockOfBurst] / kRate;
    EXPECT_NEAR (shownSeconds, 1.0, 0.05) << "the shown position must match the audio once loading catches up";
}

TEST (DspProcessorTest, SeekThatSwapsInAWarmedStretcherKeepsTheAudioWhereThePositionSays)
{
    // A seek normally swaps in a stretcher warmed on the message thread (so the audio thread never
    // resets one); its warm-up silence must be dropped exactly as a reset stretcher's delay is.
    auto audio = makeBursts ({ 2.0, 3.0 }, 5.0);
    // Seconds between the swapped and the reset stretcher's audio. A speed change in the same
    // block as the seek leaves the spare's silence to be estimated.
    constexpr double kSameSpeed = 0.002, kSpeedChangedWithSeek = 0.015;

    struct Case { const char* name; float semitones; float speedWarmed; float speedAtSeek; double tolerance; };
    static const Case kCases[] = {
        { "original pitch", 0.0f, 1.0f, 1.0f, kSameSpeed },
        { "up three", 3.0f, 1.0f, 1.0f, kSameSpeed },
        { "down two, slower", -2.0f, 0.75f, 0.75f, kSameSpeed },
        { "faster with the seek", 3.0f, 1.0f, 1.5f, kSpeedChangedWithSeek },
        { "slower with the seek", -2.0f, 1.25f, 0.6f, kSpeedChangedWithSeek },
        { "faster with the seek, original pitch", 0.0f, 0.8f, 2.0f, kSpeedChangedWithSeek },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        double onsetSeconds[2] = {};
        for (int withSpares = 0; withSpares < 2; ++withSpares)
        {
            LivePlayback p (audio);
            p.post (DspParameterType::PitchScale, std::pow (2.0f, c.semitones / 12.0f));
            p.post (DspParameterType::Speed, c.speedWarmed);
            p.post (DspParameterType::PlayState, 1.0f);
            p.render (20);
            if (withSpares == 1)
            {
                p.processor.maintainSpareStretchers();
                ASSERT_TRUE (p.processor.hasSpareStretcher());
            }

            p.post (DspParameterType::Speed, c.speedAtSeek);
            p.post (DspParameterType::Seek, 1.5f);
            const int at = p.out.getNumSamples();
            p.render (300);

            juce::AudioBuffer<float> after (2, p.out.getNumSamples() - at);
            for (int ch = 0; ch < 2; ++ch)
                after.copyFrom (ch, 0, p.out, ch, at, after.getNumSamples());
            const auto onsets = findOnsets (after);
            ASSERT_GE (onsets.size(), 2u);
            onsetSeconds[withSpares] = onsets[0] / kRate;
            EXPECT_NEAR (onsetSeconds[withSpares], 0.5 / c.speedAtSeek, 0.02);
            EXPECT_NEAR ((onsets[1] - onsets[0]) / kRate, 1.0 / c.speedAtSeek, 0.01);
        }
        EXPECT_NEAR (onsetSeconds[1], onsetSeconds[0], c.tolerance);
    }
}

TEST (DspProcessorTest, ASeekCatchesUpOverSeveralBlocksAndLandsWhereThePositionSays)
{
    // Live, a fresh stretcher catches up on its delay over a few blocks instead of in the first
    // one: no block feeds more than kCatchUpBlocks blocks' worth of input, the output is silent
    // and the position waits meanwhile, and the first audio is what the position says.
    auto audio = makeBursts ({ 2.0, 3.0 }, 5.0);
    constexpr double kLands = 0.005; // seconds
    constexpr int kMaxHeldBlocks = 4; // about 46 ms at 512 frames

    struct Case { const char* name; float semitones; float speed; };
    static const Case kCases[] = {
        { "original pitch", 0.0f, 1.0f },
        { "up three, faster", 3.0f, 1.5f },
        { "down two, slower", -2.0f, 0.75f },
        { "up five, twice as fast", 5.0f, 2.0f },
    };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        double shownAtOnset[2] = {};
        for (int spread = 0; spread < 2; ++spread)
        {
            LivePlayback p (audio);
            p.processor.setSpreadsCatchUp (spread == 1);
            p.post (DspParameterType::PitchScale, std::pow (2.0f, c.semitones / 12.0f));
            p.post (DspParameterType::Speed, c.speed);
            p.post (DspParameterType::PlayState, 1.0f);
            p.render (20);
            p.processor.maintainSpareStretchers();
            p.processor.ensureSpareStretcher();
            ASSERT_TRUE (p.processor.hasSpareStretcher());

            const auto heldBefore = p.processor.getCatchUpBlockCount();
            p.post (DspParameterType::Seek, 1.5f);
            const int firstBlock = (int) p.positions.size();
            const int perBlock = (int) std::ceil (LivePlayback::kBlock * c.speed);
            juce::int64 read = (juce::int64) (1.5 * kRate), mostRead = 0;
            for (int b = 0; b < 300; ++b)
            {
                p.render (1);
                const auto now = p.source->getNextReadPosition();
                mostRead = juce::jmax (mostRead, now - read);
                read = now;
            }

            const auto held = p.processor.getCatchUpBlockCount() - heldBefore;
            if (spread == 1)
            {
                EXPECT_GE (held, 1);
                EXPECT_LE (held, kMaxHeldBlocks);
                EXPECT_LE (mostRead, DspProcessor::kCatchUpBlocks * perBlock) << "input fed in one block";
                for (int b = 0; b < held; ++b)
                    EXPECT_EQ (p.positions[(size_t) (firstBlock + b)], (int) std::lround (1.5 * kRate)) << "the position waits";
            }
            else
            {
                EXPECT_EQ (held, 0);
            }

            const auto onsets = findOnsets (p.out);
            ASSERT_GE (onsets.size(), 2u);
            const int onset = onsets[onsets.size() - 2]; // the burst at 2 s, heard after the seek
            const int block = onset / LivePlayback::kBlock;
            ASSERT_GT (block, firstBlock);
            const double shown = (p.positions[(size_t) block - 1] + (onset % LivePlayback::kBlock) * c.speed) / kRate;
            EXPECT_NEAR (shown, 2.0, 0.02);
            shownAtOnset[spread] = shown;
        }
        EXPECT_NEAR (shownAtOnset[1], shownAtOnset[0], kLands) << "the spread catch-up lands where the one-block one does";
    }
}

TEST (DspProcessorTest, TheFirstAudioAfterASpreadCatchUpFadesIn)
{
    auto audio = makeSine (440.0, 6.0);
    LivePlayback p (audio);
    p.processor.setSpreadsCatchUp (true);
    p.post (DspParameterType::PitchScale, std::pow (2.0f, 3.0f / 12.0f));
    p.post (DspParameterType::Speed, 1.5f);
    p.post (DspParameterType::PlayState, 1.0f);
    p.render (20);
    p.processor.maintainSpareStretchers();

    const auto heldBefore = p.processor.getCatchUpBlockCount();
    p.post (DspParameterType::Seek, 2.0f);
    const int at = p.out.getNumSamples();
    p.render (40);
    const int held = (int) (p.processor.getCatchUpBlockCount() - heldBefore);
    ASSERT_GE (held, 1);

    const int audible = at + held * LivePlayback::kBlock;
    EXPECT_EQ (peakIn (p.out, at, audible), 0.0f) << "silent while catching up";
    const float step = 0.5f * (float) (2.0 * juce::MathConstants<double>::pi * 440.0 * std::pow (2.0, 3.0 / 12.0) / kRate);
    EXPECT_LT (maxStep (p.out, audible - 1, audible + 4410), step * 1.6f);
    EXPECT_LT (longestQuietRun (p.out, audible + 441, p.out.getNumSamples(), 0.02f), 128) << "no dropout after it";
}

TEST (DspProcessorTest, ScrubSeeksCatchUpAtOnceSoThatADragIsHeard)
{
    // While dragging, a scrub seek comes every few blocks: each must be heard at once.
    auto audio = makeSine (440.0, 6.0);
    LivePlayback p (audio);
    p.processor.setSpreadsCatchUp (true);
    p.post (DspParameterType::PlayState, 1.0f);
    p.render (20);
    p.processor.maintainSpareStretchers();

    const auto heldBefore = p.processor.getCatchUpBlockCount();
    const int at = p.out.getNumSamples();
    for (int drag = 0; drag < 8; ++drag)
    {
        p.processor.ensureSpareStretcher();
        p.post (DspParameterType::Seek, 1.0f + 0.05f * (float) drag, 1.0f);
        p.render (2);
    }
    EXPECT_EQ (p.processor.getCatchUpBlockCount(), heldBefore);
    EXPECT_LT (longestQuietRun (p.out, at, p.out.getNumSamples(), 0.02f), 128) << "heard all along";
}

namespace
{
double semitonesToHz (double semitones) { return 440.0 * std::pow (2.0, semitones / 12.0); }
float sineStepAt (double hz) { return 0.5f * (float) (2.0 * juce::MathConstants<double>::pi * hz / kRate); }
}

TEST (DspProcessorTest, PitchChangeSwapsInAWarmedStretcherWithTheNewPitchAndNoClick)
{
    // The running stretcher keeps its pitch; a stretcher warmed at the new pitch hears the same
    // input until its delay has passed, then takes over where the running one is and the two are
    // crossfaded (within about a tenth of a second).
    auto audio = makeSine (440.0, 8.0);

    struct Case { const char* name; double from, to, speed; int block; bool loop; };
    static const Case kCases[] = {
        { "up three", 0.0, 3.0, 1.0, 512, false },
        { "up three to down five", 3.0, -5.0, 1.0, 512, false },
        { "down two to up seven, faster", -2.0, 7.0, 1.5, 512, false },
        { "an octave down, slower", 0.0, -12.0, 0.75, 512, false },
        { "up four in blocks shorter than the fade", 0.0, 4.0, 1.0, 128, false },
        // 220 whole cycles in the loop; the change comes just before the loop end, so the reader
        // wraps while the two stretchers share it.
        { "down three across a loop join", 0.0, -3.0, 1.0, 512, true },
    };

    // Fed by the audio thread alone (offline), and live with the incoming stretcher fed on the
    // feeder's thread while its silence passes.
    for (const bool background : { false, true })
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        SCOPED_TRACE (background ? "fed in the background" : "fed on the audio thread");
        LivePlayback p (audio, {}, c.block);
        p.processor.setFeedsHandoverInBackground (background);
        p.postPitch (c.from, false);
        p.post (DspParameterType::Speed, (float) c.speed);
        if (c.loop)
        {
            p.post (DspParameterType::LoopRegion, 1.0f, 1.5f);
            p.post (DspParameterType::InnerLoopRegion, 1.0f, 1.5f);
            p.post (DspParameterType::Looping, 1.0f);
            p.post (DspParameterType::Seek, 1.0f, 0.0f);
        }
        p.post (DspParameterType::PlayState, 1.0f);
        p.renderSamples ((int) (0.5 * kRate));
        p.processor.maintainSpareStretchers();
        if (c.loop)
            while (p.processor.getRoundedPosition() < (int) (1.45 * kRate))
                p.render (1);

        const auto swapsBefore = p.processor.getPitchSwapCount();
        ASSERT_GT (p.postPitch (c.to, true), 0);
        const int at = p.out.getNumSamples();
        p.renderSamples (8820 + 65536);
        EXPECT_EQ (p.processor.getPitchSwapCount(), swapsBefore + 1) << "served by the warmed stretcher";
        EXPECT_FALSE (p.processor.isHandingOverPitch());
        const auto& feeder = p.processor.getHandoverFeeder();
        const auto queued = feeder.getFramesFedInBackground() + feeder.getFramesLeftToTheAudioThread();
        if (background)
            EXPECT_GT (queued, (juce::int64) (0.02 * kRate)) << "its warm-up input went through the feeder";
        else
            EXPECT_EQ (queued, 0);

        const double f = peakFrequency (p.out.getReadPointer (0, at + 8820), 65536);
        EXPECT_NEAR (centsBetween (f, semitonesToHz (c.to)), 0.0, 1.0) << "measured " << f << " Hz";

        // No step above the faster sine's own, and no dropout, around the swap.
        const float step = sineStepAt (semitonesToHz (juce::jmax (c.from, c.to)));
        EXPECT_LT (maxStep (p.out, at - 2 * c.block, at + 8820), step * 1.6f);
        EXPECT_LT (longestQuietRun (p.out, at - c.block, at + 8820, 0.02f), 128);
    }
}

TEST (DspProcessorTest, AudioStaysWhereThePositionSaysAcrossAPitchSwap)
{
    // The incoming stretcher's audio lines up with the outgoing one's: a burst after the handover
    // comes out when it would have without the pitch change.
    auto audio = makeBursts ({ 2.0, 3.0 }, 5.0);

    for (const bool background : { false, true })
    for (double speed : { 1.0, 1.5, 0.75 })
    {
        SCOPED_TRACE (speed);
        SCOPED_TRACE (background ? "fed in the background" : "fed on the audio thread");
        int onset[2] = {};
        for (int withSwap = 0; withSwap < 2; ++withSwap)
        {
            LivePlayback p (audio);
            p.processor.setFeedsHandoverInBackground (background);
            p.post (DspParameterType::Speed, (float) speed);
            p.post (DspParameterType::PlayState, 1.0f);
            while (p.processor.getRoundedPosition() < (int) (1.5 * kRate))
                p.render (1);
            if (withSwap == 1)
            {
                ASSERT_GT (p.postPitch (3.0, true), 0);
            }
            p.renderSamples ((int) (2.0 * kRate / speed));
            const auto onsets = findOnsets (p.out);
            ASSERT_EQ (onsets.size(), 2u);
            EXPECT_NEAR ((onsets[1] - onsets[0]) / kRate, 1.0 / speed, 0.01);
            onset[withSwap] = onsets[0];
        }
        EXPECT_NEAR ((onset[1] - onset[0]) / kRate, 0.0, 0.005);
    }
}

TEST (DspProcessorTest, PitchChangesInQuickSuccessionLeakNoStretcherAndEndAtTheLastPitch)
{
    // The second change of a pair arrives while the first handover is still under way (the
    // stretcher going in is dropped and goes back to be warmed again); every other pair arrives in
    // one block, where only the last pitch counts and the other reservation goes back to the pool.
    auto audio = makeSine (440.0, 12.0);
    LivePlayback p (audio, {}, 128);
    p.post (DspParameterType::PlayState, 1.0f);
    p.render (40);
    p.processor.maintainSpareStretchers();

    static const double kPairs[][2] = { { 1, -3 }, { 5, -1 }, { 4, 0 }, { -4, 3 }, { 1, 6 }, { -2, 2 } };
    double highest = 0.0;
    const int start = p.out.getNumSamples();
    for (int round = 0; round < 3; ++round)
    {
        for (size_t i = 0; i < std::size (kPairs); ++i)
        {
            const bool sameBlock = i % 2 == 1;
            ASSERT_GT (p.postPitch (kPairs[i][0], true), 0) << "no stretcher left to reserve";
            if (! sameBlock)
                p.render (1);
            ASSERT_GT (p.postPitch (kPairs[i][1], true), 0) << "no stretcher left to reserve";
            p.render (60); // the handover completes
            p.processor.maintainSpareStretchers();
            highest = juce::jmax (highest, kPairs[i][0], kPairs[i][1]);
        }
    }
    EXPECT_EQ (p.processor.getPitchSwapCount(), 3 * 9) << "one swap per change, one per pair in one block";

    const int at = p.out.getNumSamples();
    p.renderSamples (65536);
    EXPECT_LT (maxStep (p.out, start, at), sineStepAt (semitonesToHz (highest)) * 1.6f);
    EXPECT_LT (longestQuietRun (p.out, start, at, 0.02f), 128);
    const double f = peakFrequency (p.out.getReadPointer (0, at), 65536);
    EXPECT_NEAR (centsBetween (f, semitonesToHz (2.0)), 0.0, 1.0) << "measured " << f << " Hz";
}

TEST (DspProcessorTest, PitchChangesAndSeeksFromTheMessageThreadWhileTheAudioThreadRenders)
{
    // The stretcher pool is shared by the two threads (run under ThreadSanitizer for the race
    // check): reservations, seeks that ask for spares and the maintenance pass run here while a
    // second thread renders blocks.
    auto audio = makeSine (440.0, 30.0);
    LivePlayback p (audio, {}, 256);
    p.post (DspParameterType::PlayState, 1.0f);
    p.processor.maintainSpareStretchers();

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        while (! stop.load())
        {
            buffer.clear();
            p.processor.processBlock (buffer.getArrayOfWritePointers(), 2, 256);
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (buffer.getSample (0, i)))
                    finite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    static const double kSemitones[] = { 3, -2, 5, 0, -4, 7 };
    for (int round = 0; round < 30; ++round)
    {
        p.postPitch (kSemitones[round % 6], true);
        if (round % 3 == 0)
        {
            p.processor.ensureSpareStretcher();
            p.post (DspParameterType::Seek, (float) (1.0 + round % 7));
        }
        if (round % 4 == 1)
            p.post (DspParameterType::Speed, round % 8 == 1 ? 1.25f : 0.8f);
        const int until = blocks.load() + 6;
        while (blocks.load() < until)
            p.processor.maintainSpareStretchers();
    }

    stop = true;
    audioThread.join();
    EXPECT_TRUE (finite.load());
    EXPECT_GT (p.processor.getPitchSwapCount(), 10);
}

TEST (DspProcessorTest, APitchChangeInALoopShorterThanTheStretchersLeadSwapsAtOnceWithoutAClick)
{
    // A 1000-sample loop of exactly ten cycles: the reader has gone round more than once ahead of
    // the output, so the handover cannot line the two stretchers up; the new one starts at the
    // output's position and the outgoing one's next frames are faded out.
    auto audio = makeSine (441.0, 4.0);
    LivePlayback p (audio);
    const float start = 1.0f, end = (float) (1.0 + 1000.0 / kRate);
    p.post (DspParameterType::LoopRegion, start, end);
    p.post (DspParameterType::InnerLoopRegion, start, end);
    p.post (DspParameterType::Looping, 1.0f);
    p.post (DspParameterType::Seek, start, 0.0f);
    p.post (DspParameterType::PlayState, 1.0f);
    p.render (40);
    p.processor.maintainSpareStretchers();

    ASSERT_GT (p.postPitch (5.0, true), 0);
    const int at = p.out.getNumSamples();
    p.renderSamples (8820 + 65536);
    EXPECT_EQ (p.processor.getPitchSwapCount(), 1);

    const double hz = 441.0 * std::pow (2.0, 5.0 / 12.0);
    EXPECT_LT (maxStep (p.out, at - 1024, at + 8820), sineStepAt (hz) * 1.6f);
    const double f = peakFrequency (p.out.getReadPointer (0, at + 8820), 65536);
    EXPECT_NEAR (centsBetween (f, hz), 0.0, 1.0) << "measured " << f << " Hz";
}
