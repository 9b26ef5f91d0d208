// The scheduled player on a simulated clock with a scripted reader: what its decoder queues after
// opening and after seeks, which frame its scheduler shows, when it seeks, its counters, and how
// it gives up (read time-outs, repeated presentation failures).

#include "video/players/ScheduledVideoPlayer.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

extern "C"
{
#include <libavutil/error.h>
}

#include <cmath>
#include <set>
#include <thread>

using namespace video;

namespace
{
/** What the scripted reader decodes: frames every interval from start, key frames every
    keyInterval; reads wait while permits is 0 (-1: no limit). Shared with the test. */
struct Script
{
    double interval = 1.0 / 25.0;
    double start = 0.0;
    int frames = 500;
    double keyInterval = 1.0;
    std::set<int> unconvertible; ///< frames whose conversion fails
    int hangFrom = -1;           ///< from this frame on, reads never finish until interrupted
    bool stubborn = false;       ///< a hanging read ignores interrupts until released, once
    bool overlapped = false;     ///< a seek or read came while a read was under way

    std::mutex lock;
    std::condition_variable changed;
    int permits = -1;
    bool hanging = false;     ///< a read is hanging now
    bool holdSeeks = false;   ///< seeks wait while it is set
    bool seekHeld = false;    ///< a seek is waiting now
    bool stubbornReleased = false;
    int interrupts = 0;       ///< interrupts and abandons asked of the reader

    /** Ends a stubborn read (and lets later ones end at once). */
    void releaseStubborn()
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            stubbornReleased = true;
        }
        changed.notify_all();
    }

    int interruptsSoFar()
    {
        const std::lock_guard<std::mutex> l (lock);
        return interrupts;
    }

    bool isSeekHeld()
    {
        const std::lock_guard<std::mutex> l (lock);
        return seekHeld;
    }

    void setHoldSeeks (bool hold)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            holdSeeks = hold;
        }
        changed.notify_all();
    }

    bool isHanging()
    {
        const std::lock_guard<std::mutex> l (lock);
        return hanging;
    }

    void setPermits (int p)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            permits = p;
        }
        changed.notify_all();
    }
};

class ScriptedReader final : public VideoFrameReader
{
public:
    explicit ScriptedReader (std::shared_ptr<Script> s) : script (std::move (s)) {}

    juce::Result open (const juce::File&, Stream& stream) override
    {
        stream.format.frameWidth = stream.format.frameHeight = 16;
        stream.format.displayWidth = stream.format.displayHeight = 16.0;
        stream.duration = script->start + script->frames * script->interval;
        stream.rateNumerator = (int) std::lround (1.0 / script->interval);
        stream.rateDenominator = 1;
        return juce::Result::ok();
    }

    int seek (double seconds) override
    {
        {
            std::unique_lock<std::mutex> l (script->lock);
            script->overlapped = script->overlapped || busy;
            script->seekHeld = script->holdSeeks;
            script->changed.wait (l, [this] { return ! script->holdSeeks; });
            script->seekHeld = false;
        }
        const double key = std::floor ((seconds - script->start) / script->keyInterval + 1e-9) * script->keyInterval;
        next = std::max (0, (int) std::lround (key / script->interval));
        return 0;
    }

    Outcome read (DecodedVideoFrame& frame, juce::Point<int>, VideoFormatInfo&, int& error) override
    {
        std::unique_lock<std::mutex> l (script->lock);
        script->overlapped = script->overlapped || busy;
        const juce::ScopedValueSetter<bool> reading (busy, true);
        if (script->hangFrom >= 0 && next >= script->hangFrom)
        {
            script->hanging = true;
            if (script->stubborn)
            {
                // Deaf to interrupts until the test lets it end.
                script->changed.wait (l, [this] { return script->stubbornReleased; });
                script->hangFrom = -1;
            }
            else
            {
                script->changed.wait (l, [this] { return interrupted; });
            }
            script->hanging = false;
            error = AVERROR_EXIT;
            return Outcome::error;
        }
        script->changed.wait (l, [this] { return interrupted || script->permits != 0; });
        if (interrupted)
        {
            error = AVERROR_EXIT;
            return Outcome::error;
        }
        if (script->permits > 0)
            --script->permits;
        if (next >= script->frames)
            return Outcome::endOfStream;
        frame.time = script->start + next * script->interval;
        frame.duration = script->interval;
        if (script->unconvertible.count (next) == 0)
            frame.image = juce::Image (juce::Image::ARGB, 1, 1, true);
        else
            frame.conversionError = AVERROR (EINVAL);
        ++next;
        return Outcome::frame;
    }

    void interrupt() override
    {
        {
            const std::lock_guard<std::mutex> l (script->lock);
            interrupted = true;
            ++script->interrupts;
        }
        script->changed.notify_all();
    }

    void resume() override
    {
        const std::lock_guard<std::mutex> l (script->lock);
        interrupted = false;
    }

private:
    std::shared_ptr<Script> script;
    int next = 0;
    bool interrupted = false, busy = false; // guarded by the script's lock
};

constexpr std::int64_t kTicksPerSecond = 1000000;

template <typename Condition>
bool waitFor (Condition condition, double seconds = 5.0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

class ScheduledVideoPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override { file.replaceWithText ("frames come from the script"); }

    void TearDown() override
    {
        script->releaseStubborn(); // else the player's close would wait for that read forever
        player.reset();
    }

    std::unique_ptr<ScheduledVideoPlayer> makePlayer (VideoReadTimeouts timeouts = {})
    {
        return std::make_unique<ScheduledVideoPlayer> ([this] { return std::make_unique<ScriptedReader> (script); },
                                                       [this] { return now.load(); }, kTicksPerSecond, timeouts);
    }

    void openAndWaitUntilReady()
    {
        player = makePlayer();
        ASSERT_TRUE (player->open (file).wasOk());
        ASSERT_TRUE (waitFor ([this] { return player->isReady(); }));
    }

    /** A snapshot at position now, playing or still; a new discontinuity when jump. */
    void tell (double position, bool playing, bool jump = true)
    {
        snapshot.position = position;
        snapshot.playing = playing;
        snapshot.timeStamp = now;
        if (jump)
            ++snapshot.discontinuityCount;
        player->setPlaybackSnapshot (snapshot);
    }

    void advance (double seconds) { now += (std::int64_t) std::llround (seconds * kTicksPerSecond); }

    bool waitForQueue (std::int64_t depth)
    {
        return waitFor ([&] { return player->getStatistics().queueDepth == depth; });
    }

    testing_support::TempFolder temp;
    juce::File file = temp / "clip.mp4";
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::atomic<std::int64_t> now { 1000 * kTicksPerSecond };
    PlaybackSnapshot snapshot;
    std::unique_ptr<ScheduledVideoPlayer> player;
};
} // namespace

TEST_F (ScheduledVideoPlayerTest, WithNoVideoEverythingHasItsDefault)
{
    ScheduledVideoPlayer p;
    EXPECT_EQ (p.getStatusText(), "No video loaded");
    EXPECT_EQ (p.getDuration(), 0.0);
    EXPECT_EQ (p.getStatistics().frameDuration, 1.0 / 30.0);
    EXPECT_EQ (p.getStatistics().frameRate, 30.0);
    EXPECT_EQ (p.getDisplaySize(), std::make_pair (0.0, 0.0));
    p.setTargetSize (-5, 100);
    EXPECT_EQ (p.getTargetSize(), juce::Point<int> (0, 100));
    EXPECT_EQ (p.open (temp / "gone.mp4").getErrorMessage(), "The selected video file does not exist.");
}

TEST_F (ScheduledVideoPlayerTest, OpeningDecodesFromTheStartAndTheFirstQueuedFrameMakesItReady)
{
    script->start = 0.5;
    openAndWaitUntilReady();
    EXPECT_EQ (player->getStatusText(), "Ready - sequential FFmpeg decoder, audio-clock frame scheduler");
    EXPECT_EQ (player->getStatistics().seeks, 0u);
    EXPECT_TRUE (waitForQueue (1)) << "one frame ahead while the transport stands";
    EXPECT_EQ (player->getStatistics().framesDecoded, 1u);
    EXPECT_NEAR (player->getDuration(), 0.5 + 500 / 25.0, 1e-9);
}

TEST_F (ScheduledVideoPlayerTest, ASeekQueuesTheFirstFrameEndingAfterTheTargetLessHalfAFrameAndPreviewsWhileStill)
{
    script->keyInterval = 3.0;
    openAndWaitUntilReady();
    script->setPermits (0);
    tell (10.0, false);
    player->update(); // seeks to 10 s; decoding waits for the script
    ASSERT_EQ (player->getStatistics().seeks, 1u);

    const auto decodedBefore = player->getStatistics().framesDecoded;
    script->setPermits (-1);
    ASSERT_TRUE (waitForQueue (1));
    ASSERT_TRUE (waitFor ([&] { return player->getStatistics().framesDecoded == decodedBefore + 25; }))
        << "from the key frame at 9 s: 9.00 ... 9.92 end before 9.978 s and are dropped, 9.96 is queued";

    player->update();
    EXPECT_NEAR (player->getCurrentVideoTime(), 9.96, 1e-9);
    EXPECT_EQ (player->getStatistics().framesDroppedLate, 1u) << "the preview (9.00) gave way to the queued frame";

    ASSERT_TRUE (waitForQueue (1));
    player->update();
    EXPECT_NEAR (player->getCurrentVideoTime(), 10.0, 1e-9);
    ASSERT_TRUE (waitForQueue (1));
    player->update();
    EXPECT_NEAR (player->getCurrentVideoTime(), 10.0, 1e-9) << "10.04 is not due at a still 10 s";
}

TEST_F (ScheduledVideoPlayerTest, AFrameDecodedForAnOlderSeekIsNoPreviewWhileANewerSeekIsPending)
{
    script->keyInterval = script->interval;
    openAndWaitUntilReady();
    tell (10.0, false);
    player->update();
    ASSERT_TRUE (waitForQueue (1));
    player->update();
    ASSERT_NEAR (player->getCurrentVideoTime(), 10.0, 1e-9);

    // Scrubbing back: the frame for 9 s is decoded (the preview and the queued frame), then the
    // clock moves on to 8 s, whose seek the script holds. The 9 s frame is read only once the
    // update that seeks to it is over: a decoder quicker than that update would have it shown.
    script->setPermits (0);
    tell (9.0, false);
    player->update();
    script->setPermits (-1);
    ASSERT_TRUE (waitForQueue (1));
    script->setHoldSeeks (true);
    tell (8.0, false);
    player->update();
    EXPECT_NEAR (player->getCurrentVideoTime(), 10.0, 1e-9) << "9 s lies between the shown frame and 8 s, but its seek is gone";

    script->setHoldSeeks (false);
    ASSERT_TRUE (waitForQueue (1));
    player->update();
    EXPECT_NEAR (player->getCurrentVideoTime(), 8.0, 1e-9);
}

TEST_F (ScheduledVideoPlayerTest, TheLatestDueFrameIsShownAndThoseItPassesCountAsDroppedLate)
{
    script->interval = 1.0 / 50.0;
    script->keyInterval = 1.0 / 50.0;
    openAndWaitUntilReady();
    script->setPermits (0);
    tell (4.96, true);
    player->update();
    script->setPermits (-1);
    ASSERT_TRUE (waitForQueue (4)) << "four frames ahead while playing: 4.96, 4.98, 5.00, 5.02";

    advance (0.04);
    player->update();
    EXPECT_NEAR (player->getCurrentVideoTime(), 5.0, 1e-9);
    const auto stats = player->getStatistics();
    EXPECT_EQ (stats.framesDroppedLate, 2u);
    EXPECT_EQ (stats.framesPresented, 1u);
    EXPECT_NEAR (stats.clockTime, 5.0, 1e-9);
    EXPECT_NEAR (stats.frameRate, 50.0, 1e-9);
}

TEST_F (ScheduledVideoPlayerTest, OnlyAPlayingClockWithFramesStillToComeCountsStarvedTicks)
{
    struct Case
    {
        const char* name;
        bool playing;
        double position;
        std::uint64_t starved;
    };
    const Case cases[] = { { "paused, empty queue", false, 5.0, 0 },
                           { "playing, empty queue", true, 5.0, 1 },
                           { "playing within a frame of the end", true, 20.0 - 0.5 / 25.0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        script->setPermits (-1);
        openAndWaitUntilReady();
        script->setPermits (0);
        tell (c.position, c.playing);
        player->update(); // the seek empties the queue; the script holds the decoder back
        EXPECT_EQ (player->getStatistics().starvedTicks, c.starved);
        EXPECT_EQ (player->getStatistics().ticksWithoutNewFrame, 1u);
        player.reset();
    }
}

TEST_F (ScheduledVideoPlayerTest, ANewDiscontinuitySeeksOnlyWhenTheClockLeavesThePredictedPathOrFallsBehindTheShownFrame)
{
    openAndWaitUntilReady();
    tell (2.0, true);
    player->update(); // the first clock seeks
    ASSERT_TRUE (waitForQueue (4));
    advance (0.01);
    player->update();
    ASSERT_NEAR (player->getCurrentVideoTime(), 2.0, 1e-9);
    script->setPermits (0);

    // Each row follows the one before: position relative to where the clock was heading.
    struct Case
    {
        const char* name;
        double offset;
        double speed;
        bool seeks;
    };
    const Case cases[] = { { "a speed change on the path", 0.0, 1.5, false },
                           { "a jump of one frame ahead", 0.04, 1.0, false },
                           { "a jump of 0.06 s back, behind the shown frame", -0.06, 1.0, true },
                           { "a loop wrap back to 1 s", -1.05, 1.0, true },
                           { "a jump far ahead", 3.0, 1.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto seeksBefore = player->getStatistics().seeks;
        const double heading = extrapolatePlaybackPosition (snapshot, now, kTicksPerSecond);
        snapshot.speed = c.speed;
        tell (heading + c.offset, true);
        player->update();
        EXPECT_EQ (player->getStatistics().seeks, seeksBefore + (c.seeks ? 1 : 0));
        advance (0.01);
    }
}

TEST_F (ScheduledVideoPlayerTest, AClockThatLandsBehindTheShownFrameWithoutAJumpSeeksWhenThePictureWouldWaitLong)
{
    // After an underrun the device's next block puts the clock back, with no discontinuity of
    // its own. The picture may wait still for the clock up to 0.25 s of playing (at least two
    // frames, 0.08 s here); further back it decodes from the clock.
    struct Case
    {
        const char* name;
        double speed;
        bool playing;
        double behind;
        bool seeks;
    };
    const Case cases[] = { { "0.1 s back at speed 1", 1.0, true, 0.1, false },
                           { "0.4 s back at speed 1", 1.0, true, 0.4, true },
                           { "0.2 s back at speed 0.5: 0.4 s to wait", 0.5, true, 0.2, true },
                           { "0.3 s back at speed 1.5: 0.2 s to wait", 1.5, true, 0.3, false },
                           { "0.06 s back at speed 0.1: within two frames", 0.1, true, 0.06, false },
                           { "0.4 s back while paused", 1.0, false, 0.4, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        script->setPermits (-1);
        openAndWaitUntilReady();
        snapshot.speed = c.speed;
        tell (2.0, true);
        player->update(); // the first clock seeks
        ASSERT_TRUE (waitForQueue (4));
        advance (0.01);
        player->update();
        const double shown = player->getCurrentVideoTime();
        ASSERT_NEAR (shown, 2.0, 0.03);

        const auto seeksBefore = player->getStatistics().seeks;
        tell (shown - c.behind, c.playing, false);
        player->update();
        player->update(); // once per shown frame: no second seek before the seek's frames show
        EXPECT_EQ (player->getStatistics().seeks, seeksBefore + (c.seeks ? 1 : 0));
        player.reset();
    }
}

TEST_F (ScheduledVideoPlayerTest, TenPresentationFailuresInARowMakeItFailAndASuccessBetweenResetsTheCount)
{
    for (int i = 0; i < 20; ++i)
        if (i != 9)
            script->unconvertible.insert (i);
    openAndWaitUntilReady();
    // The seek's first frame waits until the update that seeks is over: a decoder that beat the
    // update to it would have it shown there, and the steps below would start a frame late.
    script->setPermits (0);
    tell (0.0, false);
    player->update(); // the first clock seeks; the preview and the queued frame wait for the next
    script->setPermits (-1);
    ASSERT_TRUE (waitForQueue (1));

    for (int frame = 0; frame < 20; ++frame)
    {
        SCOPED_TRACE (frame);
        auto shownOrFailed = [&]
        {
            const auto s = player->getStatistics();
            return s.framesPresented + s.presentationFailures;
        };
        const auto before = shownOrFailed();
        tell (frame / 25.0, false);
        ASSERT_TRUE (waitFor ([&]
        {
            player->update();
            return shownOrFailed() > before;
        }));
        EXPECT_EQ (player->hasFailed(), frame == 19);
    }
    EXPECT_EQ (player->getStatistics().framesPresented, 1u);
    EXPECT_TRUE (player->getStatusText().startsWith (
        "Video presentation failed repeatedly; requesting backend fallback: Could not convert the video frame: "))
        << player->getStatusText();
}

TEST_F (ScheduledVideoPlayerTest, TheEndOfTheStreamKeepsTheLastFrameAndALaterSeekDecodesAgain)
{
    script->interval = 0.1;
    script->frames = 10;
    openAndWaitUntilReady();
    tell (0.95, false);
    ASSERT_TRUE (waitFor ([&]
    {
        player->update();
        return std::abs (player->getCurrentVideoTime() - 0.9) < 1e-9;
    }));
    tell (1.0, false, false);
    for (int i = 0; i < 20; ++i)
    {
        player->update();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    EXPECT_NEAR (player->getCurrentVideoTime(), 0.9, 1e-9);
    EXPECT_TRUE (player->isReady());

    tell (0.2, false);
    EXPECT_TRUE (waitFor ([&]
    {
        player->update();
        return std::abs (player->getCurrentVideoTime() - 0.2) < 1e-9;
    }));
}

TEST_F (ScheduledVideoPlayerTest, AReadThatProducesNothingInTimeEndsTheDecoderWithATimeOut)
{
    const auto timedOut = "Connection timed out (0x" + juce::String::toHexString ((juce::uint32) AVERROR (ETIMEDOUT)).paddedLeft ('0', 8) + ")";
    struct Case
    {
        const char* name;
        int hangFrom;
        bool stubborn;
        VideoReadTimeouts timeouts;
        const char* text;
        std::uint64_t decodeErrors;
    };
    const Case cases[] = { { "before the first frame", 0, false, { 0.2, 0.2 }, "Could not decode a video frame: ", 0 },
                           // The first frame's read must beat the time-out even on a loaded machine.
                           { "after the first frame", 1, false, { 2.0, 0.2 }, "Video decode failed: ", 1 },
                           { "an abandoned read that does not stop", 1, true, { 5.0, 0.2 }, "Video decode failed: ", 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        script->hangFrom = c.hangFrom;
        script->stubborn = c.stubborn;
        player = makePlayer (c.timeouts);
        ASSERT_TRUE (player->open (file).wasOk());
        tell (0.0, true); // playing: the decoder reads ahead of the first frame
        if (c.stubborn)
        {
            ASSERT_TRUE (waitFor ([&] { return script->isHanging(); }));
            tell (1.0, true);
            player->update(); // the clock seeks: the read under way is abandoned, but does not stop
        }
        ASSERT_TRUE (waitFor ([&] { return player->hasFailed(); }));
        if (c.stubborn)
            script->releaseStubborn(); // it outlasted the decoder's wait for it
        EXPECT_EQ (player->getStatusText(), c.text + timedOut);
        EXPECT_EQ (player->getStatistics().decodeErrors, c.decodeErrors);
        player.reset();
    }
}

TEST_F (ScheduledVideoPlayerTest, TheDecoderWaitsForAnAbandonedReadToEndBeforeItSeeksAgain)
{
    // A read that goes on after it was abandoned, and a second seek while it runs: the reader
    // must not be asked to seek beside it. The read ends only after the second seek is asked for.
    script->hangFrom = 1;
    script->stubborn = true;
    openAndWaitUntilReady();
    tell (0.0, true);
    ASSERT_TRUE (waitFor ([&] { return script->isHanging(); }));
    const auto interruptsBefore = script->interruptsSoFar();
    tell (2.0, true);
    player->update();
    ASSERT_TRUE (waitFor ([&] { return script->interruptsSoFar() > interruptsBefore; })); // the decoder gave up on it
    tell (4.0, true);
    player->update();
    ASSERT_TRUE (script->isHanging());
    script->releaseStubborn();

    ASSERT_TRUE (waitFor ([&]
    {
        player->update();
        return player->getStatistics().framesPresented > 0;
    }));
    EXPECT_FALSE (player->hasFailed()) << player->getStatusText();
    EXPECT_NEAR (player->getCurrentVideoTime(), 4.0, 0.5);
    const std::lock_guard<std::mutex> l (script->lock);
    EXPECT_FALSE (script->overlapped);
}

TEST_F (ScheduledVideoPlayerTest, ASeekAskedForWhileTheDecoderSeeksAbandonsTheReadThatFollows)
{
    // The read after the first seek would never end; only the second seek's cancel frees the
    // decoder, and that cancel comes before the read is asked for.
    script->hangFrom = 250;
    openAndWaitUntilReady();
    script->setHoldSeeks (true);
    tell (10.0, false);
    player->update();
    ASSERT_TRUE (waitFor ([&] { return script->isSeekHeld(); }));
    tell (2.0, false);
    player->update();
    script->setHoldSeeks (false);

    EXPECT_TRUE (waitFor ([&]
    {
        player->update();
        return std::abs (player->getCurrentVideoTime() - 2.0) < 1e-9;
    })) << player->getStatusText();
    EXPECT_FALSE (player->hasFailed()) << player->getStatusText();
}

TEST (ScheduledVideoPlayerStill, AFrameFitsAStillClockBetweenTheShownFrameAndTheClockWithinSixTenthsOfAFrame)
{
    struct Case
    {
        const char* name;
        double frame, x, last;
        bool fits;
    };
    const double f = 0.04;
    const Case cases[] = { { "between, clock ahead", 5.0, 6.0, 4.0, true },
                           { "just past the clock", 6.0 + 0.59 * f, 6.0, 4.0, true },
                           { "too far past the clock", 6.0 + 0.61 * f, 6.0, 4.0, false },
                           { "before the shown frame", 4.0 - 0.61 * f, 6.0, 4.0, false },
                           { "between, clock behind", 5.0, 4.0, 6.0, true },
                           { "before the clock behind", 4.0 - 0.61 * f, 4.0, 6.0, false } };
    for (const auto& c : cases)
        EXPECT_EQ (ScheduledVideoPlayer::frameFitsStill (c.frame, c.x, c.last, f), c.fits) << c.name;
}
