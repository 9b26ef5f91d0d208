// The automatic player with stand-in players: the scheduled player first, the clocked player when
// it cannot open a file or fails while it plays, and the texts when both fail.

#include "video/players/AutomaticVideoPlayer.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace video;

namespace
{
/** A player whose open result and failure the test decides. */
class StandIn final : public NativeVideoPlayer
{
public:
    explicit StandIn (juce::String n) : name (std::move (n)) {}

    // Counts the attempt before looking at openError, so a refused open shows in opens as well.
    // The file argument is ignored: the result depends on openError alone.
    juce::Result open (const juce::File&) override
    {
        ++opens;
        if (openError.isNotEmpty())
            return juce::Result::fail (openError);
        isOpen = true;
        return juce::Result::ok();
    }
    // Resets the open and failed flags but leaves status, stats, target and the last snapshot as
    // they were, so a test can still read them afterwards.
    void close() override { isOpen = failedNow = false; }
    void setPlaybackSnapshot (const PlaybackSnapshot& s) override { lastSnapshot = s; }
    void setPresentationEnabled (bool e) override { presenting = e; }
    void setTargetSize (int w, int h) override { target = { w, h }; }
    void setNativePresentationEnabled (bool) override {}
    void attachNativeSurface() override {}
    void update() override { ++updates; }
    void paint (juce::Graphics& g, juce::Rectangle<int>) override { g.fillAll (juce::Colours::red); }
    juce::Component* getNativeComponent() override { return nullptr; }
    bool isPresentingNatively() const override { return false; }
    double getDuration() const override { return isOpen ? 12.0 : 0.0; }
    double getCurrentVideoTime() const override { return 0.0; }
    bool isReady() const override { return isOpen && ! failedNow; }
    bool hasFailed() const override { return failedNow; }
    juce::String getBackendDescription() const override { return name; }
    juce::String getStatusText() const override { return status; }
    VideoPlaybackStats getStatistics() const override { return stats; }
    VideoFormatInfo getFormatInfo() const override { return {}; }
    std::pair<double, double> getDisplaySize() const override { return { 4.0, 3.0 }; }

    void failWith (const juce::String& text)
    {
        failedNow = true;
        status = text;
    }

    // An empty openError lets open() succeed; any other text becomes the error of the refused
    // open.
    juce::String name, openError, status { "fine" };
    bool isOpen = false, failedNow = false, presenting = false;
    int opens = 0, updates = 0;
    juce::Point<int> target;
    PlaybackSnapshot lastSnapshot;
    VideoPlaybackStats stats;
};

class AutomaticVideoPlayerTest : public ::testing::Test
{
protected:
    // The scheduled factory has run by the end of construction, which is why tests may use primary
    // before calling the player. The clocked one runs at the switch, so fallback stays null until
    // then.
    AutomaticVideoPlayerTest()
        : player ([this] {
                      auto p = std::make_unique<StandIn> ("scheduled");
                      primary = p.get();
                      return p;
                  },
                  [this] {
                      auto p = std::make_unique<StandIn> ("clocked");
                      p->openError = fallbackOpenError;
                      fallback = p.get();
                      return p;
                  })
    {
        file.replaceWithText ("a video");
    }

    testing_support::TempFolder temp;
    juce::File file = temp / "clip.mp4";
    // Both are observers: the objects belong to the automatic player, which received them as
    // unique pointers.
    StandIn* primary = nullptr;
    StandIn* fallback = nullptr;
    juce::String fallbackOpenError;
    // Declared last because its factories write the members above. If primary came after it, the
    // null initialiser would run later and wipe the pointer stored during construction.
    AutomaticVideoPlayer player;
};
} // namespace

TEST_F (AutomaticVideoPlayerTest, WithNoVideoEverythingHasItsDefault)
{
    EXPECT_EQ (player.getStatusText(), "No video loaded");
    EXPECT_EQ (player.getBackendDescription(), "Automatic video backend");
    EXPECT_EQ (player.getDuration(), 0.0);
    EXPECT_EQ (player.getStatistics().frameDuration, 1.0 / 30.0);
    EXPECT_EQ (player.getStatistics().frameRate, 30.0);
    EXPECT_EQ (player.getDisplaySize(), std::make_pair (0.0, 0.0));
}

TEST_F (AutomaticVideoPlayerTest, TheScheduledPlayerOpensFirstAndOnlyTheActivePlayerPresents)
{
    player.setTargetSize (-5, 640);
    ASSERT_TRUE (player.open (file).wasOk());
    EXPECT_FALSE (player.isFallbackActive());
    EXPECT_EQ (player.getBackendDescription(), "scheduled");
    EXPECT_EQ (player.getStatusText(), "fine");
    EXPECT_EQ (primary->target, juce::Point<int> (0, 640));
    EXPECT_TRUE (primary->presenting);
    EXPECT_EQ (fallback, nullptr) << "the clocked player is made only when needed";
}

TEST_F (AutomaticVideoPlayerTest, AnOpenFailureOfTheScheduledPlayerFallsBackWithItsReasonShown)
{
    player.setTargetSize (320, 192);
    EXPECT_EQ (player.getBackendDescription(), "Automatic video backend");
    primary->openError = "Could not open the video: Invalid data found when processing input (0xbebbb1b7)";
    ASSERT_TRUE (player.open (file).wasOk());
    ASSERT_NE (fallback, nullptr);
    EXPECT_TRUE (player.isFallbackActive());
    EXPECT_FALSE (player.hasFailed());
    EXPECT_EQ (fallback->target, juce::Point<int> (320, 192));
    EXPECT_TRUE (fallback->presenting);
    EXPECT_FALSE (primary->presenting);
    EXPECT_EQ (player.getStatusText(), "Clocked player fallback - scheduled player unavailable: " + primary->openError);
}

TEST_F (AutomaticVideoPlayerTest, BothFailingAtOpenGiveBothTexts)
{
    // What each real player says of a path that does not exist.
    primary->openError = fallbackOpenError = "The selected video file does not exist.";
    const auto r = player.open (file);
    // Failures at open are labelled by player and joined with a line break; failures during
    // playback are joined with a semicolon instead.
    EXPECT_EQ (r.getErrorMessage(), "Scheduled player failed: The selected video file does not exist.\n"
                                    "Clocked player failed: The selected video file does not exist.");
    EXPECT_TRUE (player.hasFailed());
    EXPECT_EQ (player.getStatusText(), r.getErrorMessage());
    EXPECT_FALSE (player.isReady());

    // Closing also clears the failed state, so the joined error text does not outlive the video.
    player.close();
    EXPECT_FALSE (player.hasFailed());
    EXPECT_EQ (player.getStatusText(), "No video loaded");
}

TEST_F (AutomaticVideoPlayerTest, ARuntimeFailureHandsTheClockToTheClockedPlayerAndAddsUpTheCounters)
{
    ASSERT_TRUE (player.open (file).wasOk());
    PlaybackSnapshot s;
    s.position = 7.5;
    s.playing = true;
    player.setPlaybackSnapshot (s);
    primary->stats.framesPresented = 100;
    primary->stats.seeks = 3;
    primary->stats.maxQueueDepth = 4;
    primary->failWith ("Video decode failed: Invalid data found when processing input (0xbebbb1b7)");
    player.update();

    ASSERT_TRUE (player.isFallbackActive());
    EXPECT_FALSE (player.hasFailed());
    EXPECT_EQ (fallback->lastSnapshot.position, 7.5);
    EXPECT_FALSE (primary->presenting);
    EXPECT_EQ (player.getStatusText(),
               "Clocked player fallback - scheduled player unavailable: Video decode failed: Invalid data found when processing input (0xbebbb1b7)");
    fallback->stats.framesPresented = 5;
    fallback->stats.seeks = 1;
    fallback->stats.maxQueueDepth = 2;
    // Counts from before and after the switch are added, 100 + 5 = 105 frames and 3 + 1 = 4 seeks,
    // but the queue depth is a maximum: the larger of 4 and 2, not 6.
    const auto stats = player.getStatistics();
    EXPECT_EQ (stats.framesPresented, 105u);
    EXPECT_EQ (stats.seeks, 4u);
    EXPECT_EQ (stats.maxQueueDepth, 4u);

    // The fallback failing in turn ends it: both texts, joined.
    fallback->failWith ("Video engine error: Could not decode the video");
    player.update();
    EXPECT_TRUE (player.hasFailed());
    EXPECT_FALSE (player.isReady());
    EXPECT_EQ (player.getStatusText(), "Video decode failed: Invalid data found when processing input (0xbebbb1b7); "
                                       "Video engine error: Could not decode the video");
    // With both players failed none is active, so the description returns to the general one.
    EXPECT_EQ (player.getBackendDescription(), "Automatic video backend");
}

TEST_F (AutomaticVideoPlayerTest, ARuntimeFallbackThatCannotOpenFailsWithBothTexts)
{
    ASSERT_TRUE (player.open (file).wasOk());
    // Must come after the successful open and before update(), because the clocked factory reads
    // it during the switch.
    fallbackOpenError = "The selected video file does not exist.";
    primary->failWith ("Video presentation failed repeatedly; requesting backend fallback");
    player.update();
    EXPECT_TRUE (player.hasFailed());
    EXPECT_EQ (player.getStatusText(), "Video presentation failed repeatedly; requesting backend fallback; "
                                       "Clocked player fallback also failed: The selected video file does not exist.");
    // Read after the failure, so the automatic player must still own the failed fallback at this
    // point.
    const int opensBefore = fallback->opens;
    player.update();
    EXPECT_EQ (fallback->opens, opensBefore) << "no further fallback once failed";
}

TEST (NativeVideoBackendChoice, EachValueGivesItsPlayer)
{
    struct Case
    {
        // A plain int rather than the enum, so the table can hold 7, which names no player and has
        // to give the automatic one.
        int value;
        const char* description;
    };
    const Case cases[] = { { 0, "Automatic video backend" },
                           { 1, "Clocked FFmpeg player" },
                           { 2, "Scheduled FFmpeg JUCE-image scheduler (software decoding)" },
                           { 7, "Automatic video backend" } };
    for (const auto& c : cases)
        EXPECT_EQ (createNativeVideoPlayer ((NativeVideoBackend) c.value)->getBackendDescription(), c.description) << c.value;
}
