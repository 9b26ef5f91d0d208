// Both players on FFmpeg with clips made by ffmpeg at test time: the picture shown for a position
// carries that position's frame number in its strip, after seeks, frame steps and through
// playback at several speeds.

#include "video/players/ClockedVideoPlayer.h"
#include "video/players/FfmpegMediaEngine.h"
#include "video/players/ScheduledVideoPlayer.h"

#include "support/TempFolder.h"
#include "VideoClips.h"
#include "VideoPresentation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using namespace video;
using namespace video_test;

namespace
{
/** One numbered clip for all tests of this file (made once: 640 x 360 at 30 frames per second). */
const juce::File& numberedClip()
{
    static testing_support::TempFolder folder;
    static const juce::File clip = [] {
        auto f = folder / "numbered.mp4";
        makeNumberedClip (f, 12.0, 640, 360, 30);
        return f;
    }();
    return clip;
}

/** A player on FFmpeg, and the start of its texts for a file it cannot open. */
struct PlayerKind
{
    const char* name;
    std::function<std::unique_ptr<NativeVideoPlayer>()> make;
    const char* errorPrefix;
};

const PlayerKind kPlayers[] = {
    { "clocked", [] { return std::make_unique<ClockedVideoPlayer>(); }, "Video engine error: " },
    { "scheduled", [] { return std::make_unique<ScheduledVideoPlayer>(); }, "" },
};

struct Session
{
    Session (const PlayerKind& kind, const juce::File& clip) : owned (kind.make()), player (*owned)
    {
        player.setTargetSize (1024, 640);
        opened = player.open (clip);
    }

    /** Hands the snapshot to the player and updates it every 5 ms until done says so or the time
        runs out; false on time-out. */
    template <typename Done>
    bool runUntil (Done done, double seconds = 10.0)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            player.setPlaybackSnapshot (snapshot);
            player.update();
            if (done())
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    /** A still clock at position: waits for the frame that belongs to it (expected; by default
        the frame nearest to the position). */
    int settleAt (double position) { return settleAt (position, (int) std::lround (position * 30.0)); }
    int settleAt (double position, int expected)
    {
        snapshot.position = position;
        snapshot.playing = false;
        snapshot.timeStamp = highResolutionTicks();
        ++snapshot.discontinuityCount;
        runUntil ([&] { return player.isReady() && readShownFrame (player) == expected; }, 5.0);
        return readShownFrame (player);
    }

    std::unique_ptr<NativeVideoPlayer> owned;
    NativeVideoPlayer& player;
    PlaybackSnapshot snapshot;
    juce::Result opened = juce::Result::ok();
};

/** Notices when the machine ran nothing of this process for a while (a starved machine): a
    thread of its own that touches nothing of the player sleeps 5 ms at a time, and a sleep that
    took over 100 ms was such a stall, in which every thread of the player stood still too. */
class StallWatch
{
public:
    StallWatch()
        : thread ([this]
                  {
                      while (! quit)
                      {
                          const auto before = juce::Time::getMillisecondCounterHiRes();
                          std::this_thread::sleep_for (std::chrono::milliseconds (5));
                          const auto after = juce::Time::getMillisecondCounterHiRes();
                          if (after - before > 100.0)
                              lastEnd = after;
                          lastBeat = after;
                      }
                  })
    {
    }
    ~StallWatch()
    {
        quit = true;
        thread.join();
    }

    /** Milliseconds since the last stall ended, as of now: first waits (at most 500 ms) for the
        watching thread to wake once more, so that a stall the caller has just come out of is
        counted even when the caller ran first after it. */
    double sinceLast() const
    {
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        while (lastBeat.load() < asked && juce::Time::getMillisecondCounterHiRes() < asked + 500.0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return juce::Time::getMillisecondCounterHiRes() - lastEnd.load();
    }

private:
    std::atomic<bool> quit { false };
    std::atomic<double> lastEnd { -1.0e9 }, lastBeat { 0.0 };
    std::thread thread;
};

class FfmpegVideoPlayer : public ::testing::TestWithParam<PlayerKind>
{
};
} // namespace

INSTANTIATE_TEST_SUITE_P (BothPlayers, FfmpegVideoPlayer, ::testing::ValuesIn (kPlayers),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (FfmpegVideoClips, TheStripReadsBackTheFrameNumberOfAFreshClip)
{
    testing_support::TempFolder temp;
    const auto clip = temp / "one.mp4";
    ASSERT_TRUE (makeNumberedClip (clip, 1.0, 320, 180, 30));
    ASSERT_TRUE (ffmpeg ({ "-ss", "0.5", "-i", clip.getFullPathName(), "-frames:v", "1", (temp / "f.png").getFullPathName() }));
    const auto image = juce::ImageFileFormat::loadFrom (temp / "f.png");
    EXPECT_EQ (readFrameNumber (image), 15);
}

TEST_P (FfmpegVideoPlayer, AStillClockShowsTheFrameNearestToItsPosition)
{
    ASSERT_TRUE (numberedClip().existsAsFile());
    Session s (GetParam(), numberedClip());
    ASSERT_TRUE (s.opened.wasOk()) << s.opened.getErrorMessage();

    // Seeks forwards and backwards, onto frames and between them, and single frame steps.
    const double positions[] = { 0.0, 1.5, 7.0, 2.0, 2.0 + 1.0 / 30.0, 2.0, 11.9, 3.02, 3.49 / 30.0 + 3.0 };
    for (const double p : positions)
        EXPECT_EQ (s.settleAt (p), (int) std::lround (p * 30.0)) << "at " << p << ": " << s.player.getStatusText();
    EXPECT_NEAR (s.player.getDuration(), 12.0, 0.05);
    EXPECT_EQ (s.player.getDisplaySize(), std::make_pair (640.0, 360.0));
    EXPECT_NEAR (s.player.getStatistics().frameDuration, 1.0 / 30.0, 1e-3);
}

TEST_P (FfmpegVideoPlayer, ASeekPastTheLastFrameShowsTheLastFrame)
{
    ASSERT_TRUE (numberedClip().existsAsFile());
    Session s (GetParam(), numberedClip());
    ASSERT_TRUE (s.opened.wasOk()) << s.opened.getErrorMessage();
    ASSERT_EQ (s.settleAt (7.0), 210);

    // The last frame, 359, starts at 11.967 s: the end of the clip lies more than half a frame after it.
    EXPECT_EQ (s.settleAt (s.player.getDuration(), 359), 359) << "at the end, duration " << s.player.getDuration();
    ASSERT_EQ (s.settleAt (7.0), 210);
    EXPECT_EQ (s.settleAt (11.99, 359), 359);
}

TEST_P (FfmpegVideoPlayer, WhilePlayingThePictureFollowsTheAudioClockWithinOneFrame)
{
    ASSERT_TRUE (numberedClip().existsAsFile());
    for (const double speed : { 1.0, 0.5, 1.5 })
    {
        Session s (GetParam(), numberedClip());
        ASSERT_TRUE (s.opened.wasOk());
        ASSERT_EQ (s.settleAt (1.0), 30);

        // The audio clock: playing from 1 s at the speed, stamped now.
        const auto start = highResolutionTicks();
        s.snapshot.position = 1.0;
        s.snapshot.speed = speed;
        s.snapshot.playing = true;
        s.snapshot.timeStamp = start;
        ++s.snapshot.discontinuityCount;
        auto audioAt = [&] (std::int64_t t) { return 1.0 + speed * (double) (t - start) / (double) highResolutionTicksPerSecond(); };

        StallWatch stallWatch;
        int checked = 0, worst = 0, stalls = 0;
        double longestGapMs = 0.0, lastCheckMs = 0.0;
        s.runUntil ([&]
        {
            // The audio thread restamps its clock every block; so does this simulated one.
            const auto now = highResolutionTicks();
            s.snapshot.position = audioAt (now);
            s.snapshot.timeStamp = now;
            if (audioAt (now) < 2.0)
                return false; // settling
            // After the process itself stood still, the clock ran on without the decoder: the
            // picture catches up within a second, by decoding on, and is measured again then.
            if (stallWatch.sinceLast() < 1000.0)
            {
                ++stalls;
                return audioAt (now) > 4.5;
            }
            // Against the position the player chose its frame for at its update, not the clock
            // after the picture was read: on a busy machine this thread may wait in between.
            const int shown = readShownFrame (s.player);
            const int expected = (int) std::lround (s.player.getStatistics().clockTime * 30.0);
            worst = std::max (worst, std::abs (shown - expected));
            const double nowMs = juce::Time::getMillisecondCounterHiRes();
            if (checked > 0)
                longestGapMs = std::max (longestGapMs, nowMs - lastCheckMs);
            lastCheckMs = nowMs;
            ++checked;
            return audioAt (now) > 4.5;
        }, 12.0);
        EXPECT_GT (checked, 50) << "speed " << speed;
        const auto stats = s.player.getStatistics();
        EXPECT_LE (worst, 1) << "speed " << speed << "; longest gap between checks " << longestGapMs << " ms, starved ticks "
                             << stats.starvedTicks << ", decoded " << stats.framesDecoded << ", presented " << stats.framesPresented
                             << ", dropped late " << stats.framesDroppedLate << ", checks skipped after a stall " << stalls;
        EXPECT_LT (s.player.getStatistics().seeks, 4u) << "followed without seeking, at speed " << speed;
    }
}

TEST_P (FfmpegVideoPlayer, AFileWithoutVideoOrNotAVideoFailsWithFfmpegsText)
{
    testing_support::TempFolder temp;
    const auto text = temp / "text.mp4";
    text.replaceWithText ("not a video");
    const auto audioOnly = temp / "audio.m4a";
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", audioOnly.getFullPathName() }));

    struct Row
    {
        juce::File file;
        juce::String startsWith;
    };
    const juce::String prefix = GetParam().errorPrefix;
    const Row rows[] = { { text, prefix + "Could not open the video: " },
                         { audioOnly, prefix + "The file has no video stream that can be decoded: " } };
    for (const auto& r : rows)
    {
        Session s (GetParam(), r.file);
        ASSERT_TRUE (s.opened.wasOk()) << "loading is asynchronous";
        EXPECT_TRUE (s.runUntil ([&] { return s.player.hasFailed(); }, 5.0));
        EXPECT_TRUE (s.player.getStatusText().startsWith (r.startsWith)) << s.player.getStatusText();
        EXPECT_TRUE (s.player.getStatusText().endsWith (")"));
        EXPECT_TRUE (s.player.getStatusText().contains (" (0x"));
    }
}

TEST (FfmpegMediaEngine, LoadingAgainAfterTheEndOfAFileStartsAfresh)
{
    ASSERT_TRUE (numberedClip().existsAsFile());
    testing_support::TempFolder temp;
    const auto shortClip = temp / "short.mp4";
    ASSERT_TRUE (makeNumberedClip (shortClip, 0.1, 320, 180, 30)); // three frames: the decoder reaches the end at once

    FfmpegMediaEngine engine;
    auto decoded = [&engine]
    {
        VideoPlaybackStats stats;
        engine.addCounters (stats);
        return stats.framesDecoded;
    };
    auto becomesPlayable = [&engine]
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (engine.takeEvents().canPlay)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    };

    ASSERT_TRUE (engine.load (shortClip).wasOk());
    ASSERT_TRUE (becomesPlayable());
    for (int i = 0; i < 400 && decoded() < 3; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_EQ (decoded(), 3u);
    std::this_thread::sleep_for (std::chrono::milliseconds (100)); // past the last frame: the end of the stream

    ASSERT_TRUE (engine.load (numberedClip()).wasOk());
    EXPECT_TRUE (becomesPlayable()) << "the second file decodes";
    EXPECT_NEAR (engine.getDuration(), 12.0, 0.05);
    EXPECT_LE (decoded(), 4u) << "the counters start again";
}

TEST (FfmpegMediaEngine, AfterAStallOfTheCallerTheFrameTakenIsTheOneDueNotTheOldestQueued)
{
    ASSERT_TRUE (numberedClip().existsAsFile());
    FfmpegMediaEngine engine;
    engine.setOutputSize ({ 640, 360 });
    ASSERT_TRUE (engine.load (numberedClip()).wasOk());
    const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (! engine.takeEvents().canPlay && juce::Time::getMillisecondCounterHiRes() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // The clock plays on for a second while nobody takes a frame (a busy message thread).
    engine.playFrom (1.0);
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));

    juce::Image image;
    double frameTime = 0.0;
    juce::String error;
    ASSERT_EQ (engine.takeFrame (image, frameTime, error), ClockedMediaEngine::Tick::newFrame);
    const int due = (int) std::lround (engine.getCurrentTime() * 30.0);
    EXPECT_NEAR (readFrameNumber (image), due, 1) << "the frame due at the clock, not the first of those queued a second ago";
    EXPECT_NEAR (frameTime * 30.0, due, 1.0);
}
