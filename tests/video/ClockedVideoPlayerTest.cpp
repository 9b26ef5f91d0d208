// The clocked video player's steering on a simulated engine and clock, the clock functions of
// the player interface, and the player's texts and defaults.

#include "video/players/ClockedVideoPlayer.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace video;

namespace
{
// One tick is a millisecond, so adding 150 to now moves the simulated clock by 0.15 s.
constexpr std::int64_t kTicksPerSecond = 1000;

/** An engine whose clock, events and frames the test sets; it records what the player asks. */
struct FakeEngine final : ClockedMediaEngine
{
    // Success means no more than that loading was accepted. Readiness comes later, when the test
    // sets the canPlay event.
    juce::Result load (const juce::File&) override { return loadResult; }
    void shutdown() override { ++shutdowns; }
    // Hands the events over once and clears them, so an event set by a test is seen by a single
    // update() and has to be set again for the next seek.
    Events takeEvents() override
    {
        auto e = events;
        events = {};
        return e;
    }
    double getDuration() const override { return duration; }
    double getCurrentTime() const override { return time; }
    bool isPaused() const override { return paused; }
    void pause() override { paused = true; }
    void play() override { paused = false; ++plays; }
    // Moves the clock without adding to seeks. Tests rely on this to tell a cheap move of the
    // running engine from a real seek.
    void playFrom (double t) override
    {
        time = t;
        play();
    }
    bool isRateSupported (double r) const override { return r > 0.0 && r <= maxRate; }
    // Records the rate without checking it against maxRate, so tests see exactly what the player
    // asked for.
    juce::Result setRate (double r) override
    {
        rate = r;
        ++rateSets;
        return juce::Result::ok();
    }
    // The time jumps at once, but the player must still wait for the seeked event, which the test
    // sets to decide how long the seek lasts.
    juce::Result seek (double t) override
    {
        seeks.push_back (t);
        time = t;
        return juce::Result::ok();
    }
    juce::Point<int> getNativeSize() const override { return nativeSize; }
    void setOutputSize (juce::Point<int> size) override { outputSize = size; }
    // Gives out the pending frames in order, one per call. With none left, the image and frame
    // time stay untouched.
    Tick takeFrame (juce::Image& image, double& frameTime, juce::String&) override
    {
        if (pendingFrames.empty())
            return Tick::noNewFrame;
        frameTime = pendingFrames.front();
        pendingFrames.erase (pendingFrames.begin());
        image = juce::Image (juce::Image::ARGB, 4, 4, true);
        return Tick::newFrame;
    }

    juce::Result loadResult = juce::Result::ok();
    Events events;
    // The time stands still unless a test, playFrom() or seek() changes it; playing does not
    // advance it. That lets a test place the engine at an exact distance from the audio clock.
    double duration = 100.0, time = 0.0, rate = 0.0, maxRate = 16.0;
    bool paused = true;
    int plays = 0, rateSets = 0, shutdowns = 0;
    std::vector<double> seeks;
    juce::Point<int> nativeSize { 1920, 1080 }, outputSize;
    std::vector<double> pendingFrames;
};

class ClockedVideoPlayerTest : public ::testing::Test
{
protected:
    // The engine factory runs during open(), not here, so engine stays null until a file is
    // accepted. The second function is the player's clock and reads now afresh at every call.
    ClockedVideoPlayerTest()
        : player ([this]
                  {
                      auto e = std::make_unique<FakeEngine>();
                      engine = e.get();
                      return e;
                  },
                  [this] { return now; }, kTicksPerSecond)
    {
        // The file has to exist because the player refuses a missing one before it makes an
        // engine.
        video = temp / "clip.mp4";
        video.replaceWithText ("not decoded by the fake engine");
    }

    /** Opens, makes the engine ready and settles on a playing clock at position (speed 1). */
    void openPlayingAt (double position)
    {
        // The first tick delivers canPlay and the second reports the opening seek as done, after
        // which the engine plays. Speed and scrubbing are not set here, so values left by an
        // earlier row of a test still apply. A failed assertion leaves this helper but not the
        // calling test.
        ASSERT_TRUE (player.open (video).wasOk());
        engine->events.canPlay = true;
        snapshot.position = position;
        snapshot.timeStamp = now;
        snapshot.playing = true;
        snapshot.discontinuityCount = 1;
        tick();
        engine->events.seeked = true;
        tick();
        ASSERT_TRUE (player.isReady());
        ASSERT_FALSE (engine->paused);
    }

    // The snapshot goes in first, so that update() steers by the current clock and not by the one
    // from the tick before.
    void tick()
    {
        player.setPlaybackSnapshot (snapshot);
        player.update();
    }

    testing_support::TempFolder temp;
    juce::File video;
    std::int64_t now = 5000;
    FakeEngine* engine = nullptr;
    ClockedVideoPlayer player;
    PlaybackSnapshot snapshot;
};
} // namespace

TEST (VideoClockFunctions, ExtrapolationClampsElapsedTimeAndStandsStillWhenPausedOrScrubbing)
{
    struct Row
    {
        const char* what;
        double position, speed;
        std::int64_t stamp, now;
        bool playing, scrubbing;
        double expected;
    };
    // Elapsed time is limited to one second either way and then multiplied by the speed. At half
    // speed, 800 ticks are 0.8 s and add 0.4, giving 10.4. A non-finite position counts as 0 and
    // still advances, giving 0.5; a non-finite speed counts as 0 and leaves 3.0.
    const Row rows[] = {
        { "playing 0.5 s ago", 10.0, 1.0, 0, 500, true, false, 10.5 },
        { "playing 5 s ago advances 1 s only", 10.0, 1.0, 0, 5000, true, false, 11.0 },
        { "stamped 3 s in the future goes back 1 s", 10.0, 1.0, 3000, 0, true, false, 9.0 },
        { "half speed", 10.0, 0.5, 0, 800, true, false, 10.4 },
        { "paused", 10.0, 1.0, 0, 5000, false, false, 10.0 },
        { "scrubbing", 10.0, 1.0, 0, 5000, true, true, 10.0 },
        { "non-finite position reads 0", std::nan (""), 1.0, 0, 500, true, false, 0.5 },
        { "non-finite speed reads 0", 3.0, INFINITY, 0, 500, true, false, 3.0 },
    };
    for (const auto& r : rows)
    {
        PlaybackSnapshot s;
        s.position = r.position;
        s.speed = r.speed;
        s.timeStamp = r.stamp;
        s.playing = r.playing;
        s.scrubbing = r.scrubbing;
        EXPECT_NEAR (extrapolatePlaybackPosition (s, r.now, 1000), r.expected, 1e-9) << r.what;
    }
    PlaybackSnapshot s;
    s.playing = true;
    // A tick rate of zero cannot turn 5000 ticks into seconds, so the position has to stay put
    // instead of being divided by zero.
    EXPECT_EQ (extrapolatePlaybackPosition (s, 5000, 0), 0.0) << "no tick rate: no advance";
}

TEST (VideoClockFunctions, ClampToDurationKeepsTimesInsideAKnownDuration)
{
    // Columns are time, duration and expected result. A duration of zero or infinity counts as
    // unknown and leaves 5.0 alone. An infinite time gives 0 and not the end at 10, so the check
    // for finite times comes before the clamping.
    const double rows[][3] = { { 12.0, 10.0, 10.0 }, { -3.0, 10.0, 0.0 }, { 5.0, 0.0, 5.0 },
                               { NAN, 10.0, 0.0 }, { 5.0, INFINITY, 5.0 }, { INFINITY, 10.0, 0.0 } };
    for (const auto& r : rows)
        EXPECT_EQ (clampToDuration (r[0], r[1]), r[2]) << r[0] << " in " << r[1];
}

TEST (VideoClockFunctions, DisplaySizeWidensByPixelAspectAndSwapsForQuarterTurns)
{
    struct Row
    {
        std::uint32_t w, h, num, den;
        double apW, apH;
        int rotation;
        double expectedW, expectedH;
    };
    // The pixel aspect scales the width alone: 720 * 16 / 15 = 768. An aperture replaces the coded
    // size, which removes the 8 extra rows of 1088. A quarter turn then swaps the sides, while 180
    // degrees keeps them.
    const Row rows[] = {
        { 1920, 1080, 1, 1, 0, 0, 0, 1920, 1080 },
        { 720, 576, 16, 15, 0, 0, 0, 768, 576 },
        { 720, 576, 16, 1, 0, 0, 0, 11520, 576 },     // a denominator below 2 counts as 1
        { 1920, 1088, 1, 1, 1920, 1080, 0, 1920, 1080 }, // the aperture wins
        { 1920, 1080, 1, 1, 0, 0, 90, 1080, 1920 },
        { 1920, 1080, 1, 1, 0, 0, 270, 1080, 1920 },
        { 1920, 1080, 1, 1, 0, 0, 180, 1920, 1080 },
    };
    for (const auto& r : rows)
    {
        VideoFormatInfo info;
        info.frameWidth = r.w;
        info.frameHeight = r.h;
        info.pixelAspectNumerator = r.num;
        info.pixelAspectDenominator = r.den;
        info.apertureWidth = r.apW;
        info.apertureHeight = r.apH;
        info.rotationDegrees = r.rotation;
        const auto [w, h] = info.computeDisplaySize();
        EXPECT_EQ (w, r.expectedW);
        EXPECT_EQ (h, r.expectedH);
    }
    EXPECT_EQ (scanTypeName (2), "interlaced-top-field-first");
    // A value outside the known scan types has to give a name too, not read past the table of
    // names.
    EXPECT_EQ (scanTypeName (9), "unknown");
}

TEST_F (ClockedVideoPlayerTest, WithNoVideoLoadedItReportsTheDefaults)
{
    EXPECT_EQ (player.getStatusText(), "No video loaded");
    EXPECT_EQ (player.getDuration(), 0.0);
    const auto stats = player.getStatistics();
    EXPECT_DOUBLE_EQ (stats.frameDuration, 1.0 / 30.0);
    EXPECT_DOUBLE_EQ (stats.frameRate, 30.0);
    EXPECT_EQ (player.getDisplaySize(), std::make_pair (0.0, 0.0));
    EXPECT_FALSE (player.isReady());
    EXPECT_FALSE (player.hasFailed());

    // A negative side is stored as 0, which fitOutputSize() treats as having no target.
    player.setTargetSize (-5, 100);
    EXPECT_EQ (player.getTargetSize(), juce::Point<int> (0, 100));
}

TEST_F (ClockedVideoPlayerTest, AMissingFileFailsWithItsOwnText)
{
    const auto r = player.open (temp / "gone.mp4");
    EXPECT_EQ (r.getErrorMessage(), "The selected video file does not exist.");
    EXPECT_EQ (player.getStatusText(), "The selected video file does not exist.");
    EXPECT_EQ (engine, nullptr) << "no engine is made for a missing file";

    // Repeats the check on a player from the public factory function, without the fake engine, so
    // the text holds for the real one as well.
    const auto made = createNativeVideoPlayer (NativeVideoBackend::clocked)->open (temp / "gone.mp4");
    EXPECT_EQ (made.getErrorMessage(), "The selected video file does not exist.");
}

TEST_F (ClockedVideoPlayerTest, OpeningLoadsThenTheCanPlayEventMakesItReady)
{
    ASSERT_TRUE (player.open (video).wasOk());
    EXPECT_EQ (player.getStatusText(), "Loading clip.mp4...");
    // An update without events must not make the player ready, even though open() succeeded.
    player.update();
    EXPECT_FALSE (player.isReady());
    engine->events.canPlay = true;
    player.update();
    EXPECT_TRUE (player.isReady());
    EXPECT_EQ (player.getStatusText(), "Ready - clocked FFmpeg video-only frame server");
    EXPECT_EQ (player.getDuration(), 100.0);

    // An engine error after the player was ready still fails it, and the engine's text is shown
    // behind a fixed prefix.
    engine->events.error = true;
    engine->events.errorText = "Could not decode the video: Invalid data found when processing input (0xbebbb1b7)";
    player.update();
    EXPECT_TRUE (player.hasFailed());
    EXPECT_FALSE (player.isReady());
    EXPECT_EQ (player.getStatusText(),
               "Video engine error: Could not decode the video: Invalid data found when processing input (0xbebbb1b7)");
}

TEST_F (ClockedVideoPlayerTest, AnEngineThatNeverGetsReadyFailsAfterTenSeconds)
{
    ASSERT_TRUE (player.open (video).wasOk());
    // The limit is inclusive: 9990 ms after opening the player still waits, and at exactly 10000
    // ms it gives up.
    now += 9990;
    player.update();
    EXPECT_FALSE (player.hasFailed());
    now += 10;
    player.update();
    EXPECT_TRUE (player.hasFailed());
    EXPECT_EQ (player.getStatusText(), "Video engine timed out while loading the video");
}

TEST_F (ClockedVideoPlayerTest, DriftFromTheAudioClockSeeksOrNudgesTheRate)
{
    struct Row
    {
        double drift; // audio clock minus engine clock
        bool seeks;
        double rate;
    };
    // At the default frame interval of 1/30 s: beyond max(5 frames, 0.25 s) seek; beyond two
    // frames 2 %; beyond max(half a frame, 8 ms) 1 %; below it nothing.
    const Row rows[] = { { 0.3, true, 1.0 },  { 0.1, false, 1.02 }, { 0.02, false, 1.01 }, { 0.01, false, 1.0 },
                         { -0.3, true, 1.0 }, { -0.1, false, 0.98 }, { -0.02, false, 0.99 }, { -0.01, false, 1.0 } };
    for (const auto& r : rows)
    {
        openPlayingAt (20.0);
        const auto seeksBefore = engine->seeks.size();
        // The simulated clock has not moved since the snapshot, so the audio position is exactly
        // 20.0 and this line alone creates the drift.
        engine->time = 20.0 - r.drift;
        tick();
        EXPECT_EQ (engine->seeks.size() > seeksBefore, r.seeks) << "drift " << r.drift;
        // A seek goes to the audio position, not to the engine's own. The rate column counts only
        // for rows that do not seek.
        if (r.seeks)
            EXPECT_DOUBLE_EQ (engine->seeks.back(), 20.0);
        else
            EXPECT_NEAR (engine->rate, r.rate, 1e-12) << "drift " << r.drift;
    }
}

TEST_F (ClockedVideoPlayerTest, ABlockAwayFromTheClocksHeadingMovesTheEngineThereSeekingOnlyBeyondTheSeekDistance)
{
    enum class Then { moves, stays, seeks };
    struct Row
    {
        // Negative when the new block lands ahead of the expected position.
        double lost; // how far the new block lands behind where the last one was heading
        Then then;
    };
    // An underrun loses time (the picture must wait for the sound), catching up makes it up; a
    // millisecond of callback jitter leaves the engine's clock to the rate nudge. Nudged at 2 %,
    // a tenth of a second took five seconds with the picture three frames off. A stall of more
    // than the seek distance (0.25 s here) seeks: moved back that far, the engine has dropped the
    // frames of the song's position as late, and the picture would hold until it got there.
    const Row rows[] = { { 0.15, Then::moves }, { 0.05, Then::moves }, { -0.1, Then::moves }, { 0.01, Then::stays },
                         { -0.01, Then::stays }, { 0.6, Then::seeks }, { -0.4, Then::seeks } };
    for (const auto& r : rows)
    {
        openPlayingAt (20.0);
        const auto seeksBefore = engine->seeks.size();
        // 100 ticks at speed 1 carry the last block's heading from 20.0 to 20.1. A loss of 0.15
        // then puts the new block at 19.95.
        now += 100;
        engine->time = 20.1; // the engine's clock ran on with the last block's heading
        snapshot.timeStamp = now;
        // The discontinuity count is left alone on purpose: the player has to notice the step by
        // comparing the new block with the old heading, not by being told of a jump.
        snapshot.position = 20.1 - r.lost;
        tick();
        // A move goes through playFrom(), which records no seek, so just the two largest steps may
        // raise this count.
        EXPECT_EQ (engine->seeks.size(), seeksBefore + (r.then == Then::seeks ? 1 : 0)) << "lost " << r.lost;
        EXPECT_NEAR (engine->time, r.then == Then::stays ? 20.1 : 20.1 - r.lost, 1e-9) << "lost " << r.lost;
        // The engine is paused during a seek, so the seek must be reported as done before the
        // check that it plays.
        if (r.then == Then::seeks)
        {
            engine->events.seeked = true;
            tick();
        }
        EXPECT_FALSE (engine->paused) << "lost " << r.lost;
    }
}

TEST_F (ClockedVideoPlayerTest, SpeedIsLimitedWhileFollowingButAJumpSetsItUnclamped)
{
    struct Row
    {
        double speed, followed;
    };
    const Row rows[] = { { 20.0, 16.0 }, { 0.001, 0.01 }, { 1.5, 1.5 } };
    for (const auto& r : rows)
    {
        openPlayingAt (10.0);
        // Raised above 20 so that the engine accepts every speed in the table, and the limits of
        // 0.01 and 16 seen below are the player's own.
        engine->maxRate = 100.0;
        snapshot.speed = r.speed;
        // The changed count is what marks the snapshot as a jump; a new speed by itself would
        // merely be followed.
        ++snapshot.discontinuityCount;
        tick();
        EXPECT_EQ (engine->rate, r.speed) << "a jump sets the speed as it is";
        EXPECT_DOUBLE_EQ (engine->seeks.back(), 10.0);
        engine->events.seeked = true;
        tick();
        // Puts the engine exactly on the audio clock, so no drift correction of 1 or 2 % is mixed
        // into the rate checked next.
        engine->time = 10.0;
        tick();
        EXPECT_DOUBLE_EQ (engine->rate, r.followed);
    }
}

TEST_F (ClockedVideoPlayerTest, AJumpPlaysAfterItsSeekOnlyWhenTheClockPlaysAndIsNotScrubbing)
{
    struct Row
    {
        bool playing, scrubbing, playsAfter;
    };
    // The scrubbing row has to stay last. openPlayingAt() does not clear scrubbing, so a row after
    // it would start with a clock that stands still and fail the helper's check.
    const Row rows[] = { { true, false, true }, { false, false, false }, { true, true, false } };
    for (const auto& r : rows)
    {
        openPlayingAt (10.0);
        snapshot.playing = r.playing;
        snapshot.scrubbing = r.scrubbing;
        snapshot.position = 30.0;
        ++snapshot.discontinuityCount;
        tick();
        EXPECT_TRUE (engine->paused) << "the engine pauses for the seek";
        // Taken while the seek is still running, so a later increase can only come from its
        // completion.
        const int plays = engine->plays;
        engine->events.seeked = true;
        player.update();
        EXPECT_EQ (engine->plays > plays, r.playsAfter);
    }
}

TEST_F (ClockedVideoPlayerTest, AfterASeekTheEnginePlaysOnFromWhereTheAudioIsByThen)
{
    openPlayingAt (10.0);
    snapshot.position = 30.0;
    snapshot.timeStamp = now;
    ++snapshot.discontinuityCount;
    tick();
    EXPECT_EQ (engine->seeks.back(), 30.0);
    // The snapshot keeps its old time stamp, so the player has to extrapolate: 30.0 plus 150 ms at
    // speed 1 is 30.15. Resuming at the seek target would leave the picture 0.15 s behind the
    // sound.
    now += 150; // the seek takes 150 ms while the audio plays on
    engine->events.seeked = true;
    player.update();
    EXPECT_NEAR (engine->time, 30.15, 1e-9);
    EXPECT_FALSE (engine->paused);
}

TEST_F (ClockedVideoPlayerTest, SeeksAskedWhileOneRunsAreQueuedAndOnlyTheLatestIsPerformed)
{
    openPlayingAt (10.0);
    const auto before = engine->seeks.size();
    // No seeked event is set inside the loop, so the seek to 30 stays open throughout. The request
    // for 40 is replaced by the one for 50 and never reaches the engine.
    for (const double target : { 30.0, 40.0, 50.0 })
    {
        snapshot.position = target;
        snapshot.playing = target != 50.0; // the last one asks to stay paused
        ++snapshot.discontinuityCount;
        tick();
    }
    ASSERT_EQ (engine->seeks.size(), before + 1) << "one seek runs, the others wait";
    EXPECT_EQ (engine->seeks.back(), 30.0);

    // Finishing the first seek starts the queued one in the same update, going straight to 50.
    engine->events.seeked = true;
    player.update();
    ASSERT_EQ (engine->seeks.size(), before + 2);
    EXPECT_EQ (engine->seeks.back(), 50.0);
    // Counted before the second seek ends. Its request came with playing off, so finishing it must
    // not start the engine, although the two earlier requests asked to play.
    const int plays = engine->plays;
    engine->events.seeked = true;
    player.update();
    EXPECT_EQ (engine->seeks.size(), before + 2);
    EXPECT_EQ (engine->plays, plays) << "the latest play flag (paused) holds";
}

TEST_F (ClockedVideoPlayerTest, AStillClockPausesTheEngineButNewFramesAreStillShown)
{
    openPlayingAt (10.0);
    snapshot.playing = false;
    // Queued for the tick that also pauses the engine, to show that pausing does not stop frames
    // from being taken.
    engine->pendingFrames = { 10.0 };
    tick();
    EXPECT_TRUE (engine->paused);
    EXPECT_EQ (player.getCurrentVideoTime(), 10.0);
    EXPECT_EQ (player.getStatistics().framesPresented, 1u);

    snapshot.playing = true;
    snapshot.scrubbing = true;
    // Set by hand so that the pause checked below must come from this tick and not from the one
    // before.
    engine->paused = false;
    engine->pendingFrames = { 10.5 };
    tick();
    EXPECT_TRUE (engine->paused) << "scrubbing stands still too";
    // The engine's clock still reads 10.0, so the 10.5 is the time of the shown frame and not the
    // engine's position.
    EXPECT_EQ (player.getCurrentVideoTime(), 10.5);
}

TEST_F (ClockedVideoPlayerTest, FramesAreScaledDownToTheTargetButNeverEnlarged)
{
    struct Row
    {
        juce::Point<int> native, target, expected;
    };
    // The smaller of the two side ratios sets the scale. For 3840 by 2160 in 1280 by 768 the width
    // allows 1/3 and the height about 0.36, so 1/3 gives 1280 by 720. A larger target or one of 0
    // by 0 keeps the native size.
    const Row rows[] = { { { 3840, 2160 }, { 1280, 768 }, { 1280, 720 } },
                         { { 3840, 2160 }, { 4000, 3000 }, { 3840, 2160 } },
                         { { 640, 360 }, { 0, 0 }, { 640, 360 } },
                         { { 1080, 1920 }, { 1024, 640 }, { 360, 640 } } };
    for (const auto& r : rows)
    {
        EXPECT_EQ (ClockedVideoPlayer::fitOutputSize (r.native, r.target), r.expected);

        player.setTargetSize (r.target.x, r.target.y);
        openPlayingAt (1.0);
        engine->nativeSize = r.native;
        // The native size was changed after the opening, so this event is needed to make the
        // player read it again and pass on the new output size.
        engine->events.metadataChanged = true;
        tick();
        EXPECT_EQ (engine->outputSize, r.expected) << "the engine converts at the fitted size";
    }
}

TEST_F (ClockedVideoPlayerTest, CloseReleasesTheEngineAndResetsEverything)
{
    openPlayingAt (10.0);
    // Presents a frame first, so the zero counter and zero video time after close() show a real
    // reset. After that the engine pointer is not used, since the player owned the engine.
    engine->pendingFrames = { 10.0 };
    tick();
    player.close();
    EXPECT_EQ (player.getStatusText(), "No video loaded");
    EXPECT_FALSE (player.isReady());
    EXPECT_EQ (player.getStatistics().framesPresented, 0u);
    EXPECT_EQ (player.getCurrentVideoTime(), 0.0);
    player.close(); // closing a closed player is harmless
}

TEST_F (ClockedVideoPlayerTest, BeforeTheSongsStartTheEngineWaitsOnTheFirstFrameAndStartsInStep)
{
    // Playing from the song's start through a device whose buffer holds 0.1 s: the song's clock
    // reads 0.1 s (times the speed) before the start and runs at the speed.
    for (const double speed : { 0.5, 1.0, 1.5 })
    {
        ASSERT_TRUE (player.open (video).wasOk());
        engine->events.canPlay = true;
        // The lead is scaled by the speed, so the start is 100 ms of real time away in every pass:
        // at 1.5x the clock begins at -0.15 and gains 0.15 in that time.
        snapshot.position = -0.1 * speed;
        snapshot.speed = speed;
        snapshot.timeStamp = now;
        snapshot.playing = true;
        ++snapshot.discontinuityCount;
        tick();
        ASSERT_FALSE (engine->seeks.empty());
        // The position is negative here, and a video has no frame before 0, so the target is
        // clamped.
        EXPECT_EQ (engine->seeks.back(), 0.0) << "the seek goes to the first frame";
        engine->events.seeked = true;
        // The seek is done, but the song's position is still negative. Starting the engine now
        // would put the picture ahead of the sound.
        tick();
        EXPECT_TRUE (engine->paused) << "at " << speed << "x the engine waits while the buffer plays out";

        // Half of the lead has passed: at 1.5x the position is -0.15 + 0.075 = -0.075, still
        // before the start.
        now += 50;
        tick();
        EXPECT_TRUE (engine->paused) << "at " << speed << "x, half way through the buffer";
        EXPECT_EQ (engine->time, 0.0);

        // Together 110 ms have passed, 10 ms more than the lead. At 1.5x that is 0.015 s into the
        // song, and the engine must start there and not at 0.
        now += 60; // 10 ms past the song's start
        tick();
        EXPECT_FALSE (engine->paused) << "at " << speed << "x the song's sound has begun";
        EXPECT_NEAR (engine->time, 0.01 * speed, 1e-9) << "at " << speed << "x the engine starts where the song is";
        EXPECT_DOUBLE_EQ (engine->rate, speed);
        player.close();
    }
}
