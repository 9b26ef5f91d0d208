#include "audio/HandoverFeeder.h"
#include "audio/StretcherPool.h"

#include <rubberband/RubberBandStretcher.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kStep = 96;
const float kUpThree = std::pow (2.0f, 3.0f / 12.0f);

/** Two slots of one pool warmed alike at +3 semitones, as a pitch change finds them. */
struct TwoWarmedSlots
{
    TwoWarmedSlots()
    {
        pool.prepare ({ kRate, (juce::uint32) kBlock, 2 }, 1.0, 1.0f);
        pool.publishPitch (kUpThree);
        for (int i = 0; i < StretcherPool::kNumStretchers; ++i)
            pool.maintain();
        direct = pool.takeSpareRealTime (kUpThree, StretcherPool::Claimed);
        fed = pool.takeSpareRealTime (kUpThree, StretcherPool::Claimed);
    }

    /** A second of a sine and a click, in two channels. */
    static std::vector<float> signal()
    {
        std::vector<float> v ((size_t) kRate);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) i / kRate)
                   + (i == 20000 ? 0.5f : 0.0f);
        return v;
    }

    /** Everything the stretcher has, after dropping `silence` frames. */
    static std::vector<float> drain (RubberBand::RubberBandStretcher& s, int silence)
    {
        std::vector<float> l (8192), r (8192), kept;
        float* out[2] = { l.data(), r.data() };
        while (s.available() > 0)
        {
            const int n = (int) s.retrieve (out, (size_t) juce::jmin (8192, s.available()));
            const int from = juce::jmin (n, silence);
            silence -= from;
            kept.insert (kept.end(), l.begin() + from, l.begin() + n);
        }
        return kept;
    }

    StretcherPool pool;
    int direct = -1, fed = -1;
};

/** Calls done until it returns true (at most about five seconds); true when it did. */
bool waitUntil (const std::function<bool()>& done)
{
    for (int i = 0; i < 5000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return false;
}
}

TEST (HandoverFeederTest, AStretcherFedThroughTheFeederGivesWhatItGivesFedDirectly)
{
    // Whether the feeding thread got to the input or the audio thread fed what was left on taking
    // the stretcher back, every queued frame reaches it once and its warm-up silence is dropped
    // exactly: what is left matches a stretcher fed directly.
    for (const bool letTheFeederRun : { true, false })
    {
        SCOPED_TRACE (letTheFeederRun ? "fed by the feeding thread" : "taken back at once");
        TwoWarmedSlots slots;
        ASSERT_GE (slots.direct, 0);
        ASSERT_GE (slots.fed, 0);
        const int silence = slots.pool.warmUpSilenceAt (slots.fed, 1.0);
        ASSERT_EQ (silence, slots.pool.warmUpSilenceAt (slots.direct, 1.0));

        HandoverFeeder feeder (slots.pool);
        EXPECT_FALSE (feeder.attachRealTime (slots.fed, silence)) << "no thread to feed it";
        feeder.start();
        ASSERT_TRUE (feeder.attachRealTime (slots.fed, silence));
        EXPECT_FALSE (feeder.attachRealTime (slots.direct, silence)) << "it holds one already";

        const auto input = TwoWarmedSlots::signal();
        auto& direct = *slots.pool.getStretcher (slots.direct).getStretcher();
        for (size_t at = 0; at < input.size(); at += kStep)
        {
            const float* in[2] = { input.data() + at, input.data() + at };
            const int n = (int) juce::jmin ((size_t) kStep, input.size() - at);
            direct.process (in, (size_t) n, false);
            ASSERT_TRUE (feeder.pushRealTime (in, n));
        }
        const auto pushed = (juce::int64) input.size();
        if (letTheFeederRun)
            ASSERT_TRUE (waitUntil ([&] { return feeder.getFramesFedInBackground() == pushed; }));

        int silenceLeft = -1;
        ASSERT_TRUE (waitUntil ([&] { return feeder.takeBackRealTime (silenceLeft); }));
        EXPECT_TRUE (feeder.isIdle());
        EXPECT_EQ (feeder.getFramesFedInBackground() + feeder.getFramesLeftToTheAudioThread(), pushed);

        const auto expected = TwoWarmedSlots::drain (direct, silence);
        const auto got = TwoWarmedSlots::drain (*slots.pool.getStretcher (slots.fed).getStretcher(), silenceLeft);
        // Every frame of silence dropped and no more: as much audio as fed directly (Rubber Band
        // rounds its last few frames by call sizes), and as loud.
        ASSERT_GT (expected.size(), 30000u);
        EXPECT_NEAR ((double) got.size(), (double) expected.size(), 64.0);
        auto rms = [] (const std::vector<float>& v)
        {
            double sum = 0.0;
            for (size_t i = 2048; i < 30000; ++i)
                sum += (double) v[i] * v[i];
            return std::sqrt (sum / (30000 - 2048));
        };
        EXPECT_NEAR (rms (got), rms (expected), 0.05 * rms (expected));
    }
}

TEST (HandoverFeederTest, AReleasedStretcherGoesBackToThePoolAndTheFeederTakesAnother)
{
    // Released with input still queued (the feeding thread may be inside a call on it): its slot
    // is retired, by whichever thread lets go of it, and the feeder is free for the next one.
    TwoWarmedSlots slots;
    HandoverFeeder feeder (slots.pool);
    feeder.start();
    ASSERT_TRUE (feeder.attachRealTime (slots.fed, 0));
    const auto input = TwoWarmedSlots::signal();
    for (size_t at = 0; at + kStep <= (size_t) HandoverFeeder::kQueueFrames / 2; at += kStep)
    {
        const float* in[2] = { input.data() + at, input.data() + at };
        ASSERT_TRUE (feeder.pushRealTime (in, kStep));
    }
    feeder.releaseRealTime();

    EXPECT_TRUE (waitUntil ([&] { return feeder.isIdle(); }));
    EXPECT_EQ (slots.pool.getState (slots.fed), StretcherPool::Retired);
    EXPECT_EQ (slots.pool.getState (slots.direct), StretcherPool::Claimed) << "only the released slot";
    EXPECT_TRUE (feeder.attachRealTime (slots.direct, 0));
    feeder.releaseRealTime();
    EXPECT_TRUE (waitUntil ([&] { return feeder.isIdle(); }));
}

TEST (HandoverFeederTest, AFullQueueRefusesInputInsteadOfOverwritingIt)
{
    // The processor restarts a handover whose input did not fit; nothing queued is overwritten.
    TwoWarmedSlots slots;
    HandoverFeeder feeder (slots.pool);
    feeder.start();
    ASSERT_TRUE (feeder.attachRealTime (slots.fed, 0));
    feeder.stop(); // nothing drains the queue now

    std::vector<float> block (HandoverFeeder::kQueueFrames / 4, 0.0f);
    const float* in[2] = { block.data(), block.data() };
    int accepted = 0;
    while (accepted < 8 && feeder.pushRealTime (in, (int) block.size()))
        ++accepted;
    EXPECT_EQ (accepted, 4);
}
