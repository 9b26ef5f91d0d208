// The picture against the audio clock of the real playback chain: the song player plays a
// video's extracted soundtrack through the paced test device, and each video player fed
// with the player's published snapshot at every (simulated) display refresh shows the frame that
// belongs to the audio position, within one frame, through play, seeks, pause and speed changes,
// and at every speed the frame of the song's playhead; the scheduled player both painted and
// through OpenGL (read back from its surface).

#include "../audio/TestAudioDeviceType.h"

#include "model/AudioDataModel.h"
#include "model/DspDataModel.h"
#include "model/practice/TransportModel.h"
#include "playback/SongAudioPlayer.h"
#include "services/DspCommunicator.h"
#include "support/FixedLengthTimeline.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "video/import/VideoAudioExtraction.h"
#include "video/import/VideoImportTask.h"
#include "video/players/ClockedVideoPlayer.h"
#include "video/players/ScheduledVideoPlayer.h"
#include "VideoClips.h"
#include "VideoPresentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace video;
using namespace video_test;

namespace
{
struct SyncCase
{
    const char* name;
    NativeVideoBackend backend;
    Presentation presentation;
};

class VideoSyncTest : public ::testing::TestWithParam<SyncCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().presentation == Presentation::gl && ! hasDisplay())
            GTEST_SKIP() << "OpenGL needs a display: run under xvfb-run";
        clip = temp / "clip.mp4";
        ASSERT_TRUE (makeNumberedClip (clip, 30.0, 320, 180, 30));
        const auto soundtrack = extractVideoAudioToMemory (clip, {}, {}, VideoImportTask::importLimits());
        ASSERT_TRUE (soundtrack.status.wasOk()) << soundtrack.status.getErrorMessage();

        // The long output buffer of a desktop sound server, in which a speed's effect shows.
        control.outputLatency = 4096;
        // A block the device's thread calls late (on a busy machine) is an underrun: the audio
        // clock restamps behind where it was heading and catches up in a burst.
        control.onBlock = [this] (const float* const*, int, int)
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (now - lastBlockMs.exchange (now) > kLateBlocks * kBlockMs)
                lastUnderrunMs = now;
        };
        engine.createDeviceManager().addAudioDeviceType (std::make_unique<TestAudioDeviceType> (control));
        ASSERT_TRUE (engine.initialise (nullptr));
        core.audioEngine = &engine;
        player = std::make_unique<SongAudioPlayer> (engine, audio, transport);
        core.player = player.get();
        communicator = std::make_unique<DspCommunicator> (&player->getDspProcessor(), audio, dsp, transport);
        core.dspCommunicator = communicator.get();
        transport.loadState (juce::ValueTree ("Transport"), nullptr);
        ASSERT_TRUE (audio.loadExtractedVideoAudio (clip.getFullPathName(), soundtrack.audio, soundtrack.sampleRate).wasOk());
        player->switchToSongAudio();
        ASSERT_TRUE (player->hasSource());

        video = createNativeVideoPlayer (GetParam().backend);
        host = std::make_unique<PresentationHost> (*video, GetParam().presentation);
        video->setTargetSize (640, 384);
        ASSERT_TRUE (video->open (clip).wasOk());
    }

    void TearDown() override
    {
        if (video != nullptr)
            video->close();
        host.reset();
        core.dspCommunicator = nullptr;
        communicator.reset();
        core.player = nullptr;
        player.reset();
        engine.shutdown();
    }

    static constexpr double kBlockMs = 512.0 * 1000.0 / 44100.0;
    /** A block this late is an underrun. */
    static constexpr double kLateBlocks = 2.0;
    static constexpr double kAfterUnderrunSeconds = 0.3;
    /** Comparisons a stretch needs: a stretch goes on past its time until it has them (an
        overloaded device under-runs so often that a few seconds may compare nothing), as long as
        the song has room and for at most kLongestStretchSeconds. */
    static constexpr int kEnoughCompared = 30;
    static constexpr double kLongestStretchSeconds = 60.0;
    static constexpr double kLastSongSecond = 28.0; // of the 30 s clip

    /** What a stretch of refreshes measured, in frames. */
    struct Measured
    {
        int worst = -1;                 ///< the largest distance of the picture from the player's clock (-1: nothing compared)
        double medianFromPlayhead = 0.0; ///< the picture less the song's playhead, the median
        int compared = 0;               ///< refreshes whose picture was compared with the player's clock
        int underruns = 0;              ///< refreshes that told the player of an underrun
        double seconds = 0.0;           ///< how long the stretch ran
        juce::String worstAt;           ///< the player's state at the worst refresh
    };

    /** Display refreshes at 60 Hz for the time given, and on until kEnoughCompared refreshes were
        compared (see there): the snapshot goes to the picture and, as the main window does, the
        player's position to the transport; once settleSeconds have passed since the first refresh
        that told the ready picture the clock (it cannot follow a change before: on a busy machine
        the first refresh, the first snapshot after the change or the end of loading may come
        late), and a few frames' time after the refresh that tells the player of an underrun of
        the device (the clock jumps back and catches up in a burst; the player can only follow
        once it is told), each presented frame is compared with the song position the player
        worked out at that refresh, and with the transport's playhead. With medianFromStart the
        playhead's median counts the settling time too. */
    Measured refresh (double seconds, double settleSeconds, bool medianFromStart = false)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        double told = -1.0;
        Measured m;
        std::vector<double> fromPlayhead;
        const auto goesOn = [&]
        {
            const double elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
            return elapsedMs < seconds * 1000.0
                   || (m.compared < kEnoughCompared && elapsedMs < kLongestStretchSeconds * 1000.0
                       && transport.getPlayheadTime() < kLastSongSecond);
        };
        while (goesOn())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (16);
            PlaybackSnapshot snapshot;
            if (! player->getPlaybackSnapshot (snapshot))
                continue;
            // The player learns of an underrun at this refresh when the clock it is handed is
            // late (the device has not called back for two blocks' time: it is under-running
            // now) or a block came late since the last refresh (this thread may get round to it
            // long after the device did, on a starved machine).
            const double snapshotAgeMs = (double) (juce::Time::getHighResolutionTicks() - snapshot.timeStamp) * 1000.0
                                         / (double) juce::Time::getHighResolutionTicksPerSecond();
            const double underrun = lastUnderrunMs.load();
            const bool underrunSeen = (snapshot.playing && snapshotAgeMs > kLateBlocks * kBlockMs) || underrun != underrunNoted;
            underrunNoted = underrun;
            video->setPlaybackSnapshot (snapshot);
            video->update();
            player->reportPlaybackPosition();
            if (! video->isReady())
                continue;
            if (told < 0.0)
                told = juce::Time::getMillisecondCounterHiRes();
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (underrunSeen)
            {
                underrunSeenMs = now;
                ++m.underruns;
            }
            const bool settled = now - told >= settleSeconds * 1000.0;
            if ((! settled && ! medianFromStart) || now - underrunSeenMs < kAfterUnderrunSeconds * 1000.0)
                continue;
            // The position the player chose its frame for, not the audio clock when the test gets
            // round to reading the picture: on a busy machine this thread may wait tens of
            // milliseconds in between (the GL surface is read back on its own thread), and the
            // picture on screen is the player's choice until the next refresh.
            const auto stats = video->getStatistics();
            const int shown = readShownFrame (*video);
            if (settled)
            {
                const int distance = std::abs (shown - (int) std::lround (stats.clockTime * 30.0));
                if (distance > m.worst)
                    m.worstAt = juce::String::formatted ("frame %d shown for the clock at %.2f (presented %.2f, queue %d, "
                                                         "snapshot %.0f ms old, %.0f ms after an underrun, %d decoded)",
                                                         shown, stats.clockTime * 30.0, stats.presentedFrameTime * 30.0,
                                                         (int) stats.queueDepth, snapshotAgeMs, now - underrunSeenMs,
                                                         (int) stats.framesDecoded);
                m.worst = std::max (m.worst, distance);
                ++m.compared;
            }
            fromPlayhead.push_back (shown - transport.getPlayheadTime() * 30.0);
        }
        m.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        if (! fromPlayhead.empty())
        {
            std::nth_element (fromPlayhead.begin(), fromPlayhead.begin() + (std::ptrdiff_t) fromPlayhead.size() / 2, fromPlayhead.end());
            m.medianFromPlayhead = fromPlayhead[fromPlayhead.size() / 2];
        }
        return m;
    }

    /** Enough was compared, and every frame was within frames of the player's clock. */
    static void expectWithin (const Measured& m, int frames, const juce::String& what)
    {
        std::printf ("%s: %d refreshes compared in %.1f s, %d told of an underrun; worst %d\n", what.toRawUTF8(), m.compared,
                     m.seconds, m.underruns, m.worst);
        EXPECT_GE (m.compared, kEnoughCompared) << what << ": too few frames were compared (the device kept under-running)";
        EXPECT_LE (m.worst, frames) << what << ": " << m.worstAt;
    }

    testing_support::TempFolder temp;
    juce::File clip;
    testing_support::TestCoreServices core;
    TestAudioDeviceType::Control control;
    testing_support::FixedLengthTimeline timeline { 30.0 };
    AudioEngine engine;
    TransportModel transport { juce::ValueTree ("Transport"), timeline };
    AudioDataModel audio { juce::ValueTree ("AudioData") };
    DspDataModel dsp { juce::ValueTree ("DspData") };
    std::unique_ptr<SongAudioPlayer> player;
    std::unique_ptr<DspCommunicator> communicator;
    std::unique_ptr<NativeVideoPlayer> video;
    std::unique_ptr<PresentationHost> host;
    std::atomic<double> lastBlockMs { 0.0 }, lastUnderrunMs { 0.0 };
    double underrunNoted = 0.0, underrunSeenMs = -1.0e9; // the test's thread
};

const SyncCase kCases[] = { { "clocked", NativeVideoBackend::clocked, Presentation::image },
                            { "scheduled_image", NativeVideoBackend::scheduled, Presentation::image },
                            { "scheduled_gl", NativeVideoBackend::scheduled, Presentation::gl } };
} // namespace

INSTANTIATE_TEST_SUITE_P (Players, VideoSyncTest, ::testing::ValuesIn (kCases), [] (const auto& row) { return std::string (row.param.name); });

TEST_P (VideoSyncTest, ThePictureFollowsTheSongThroughPlaySeekSpeedChangesLoopWrapAndPause)
{
    transport.setPlayState (TransportModel::Playing);
    expectWithin (refresh (3.0, 1.0), 1, "playing from the start");

    transport.setPlayheadTime (20.0, nullptr, false);
    expectWithin (refresh (2.5, 1.0), 1, "after a seek while playing");

    // At every speed the picture is the one the song's playhead shows (from 12 s: nine seconds of
    // the song, short of its end).
    transport.setPlayheadTime (12.0, nullptr, false);
    for (const float speed : { 0.5f, 1.5f, 1.0f })
    {
        dsp.setSpeed (speed);
        const auto m = refresh (3.0, 1.5);
        const auto what = "at speed " + juce::String (speed, 1);
        std::printf ("%s: picture less playhead, median %.2f frames; worst from the player's clock %d\n", what.toRawUTF8(),
                     m.medianFromPlayhead, m.worst);
        expectWithin (m, 1, what);
        EXPECT_LE (std::abs (m.medianFromPlayhead), 1.0) << what;
    }

    transport.setLoopRegion ({ 5.0f, 8.0f }, nullptr);
    transport.setLoopInnerRegion ({ 5.0f, 8.0f }, nullptr);
    transport.setLooping (true, nullptr);
    transport.setPlayheadTime (7.5, nullptr, false);
    expectWithin (refresh (3.0, 1.0), 1, "after a loop wrap from 8 s back to 5 s");
    transport.setLooping (false, nullptr);

    transport.setPlayState (TransportModel::Stopped);
    expectWithin (refresh (1.5, 0.5), 0, "paused: exactly the frame of the position");

    transport.setPlayheadTime (10.0 + 1.0 / 30.0, nullptr, false);
    expectWithin (refresh (1.5, 0.5), 0, "a frame step while paused");

    transport.setPlayheadTime (5.0, nullptr, false);
    transport.setPlayState (TransportModel::Playing);
    expectWithin (refresh (2.5, 1.0), 1, "playing again after a seek while paused");

    EXPECT_EQ (video->isPresentingNatively(), GetParam().presentation == Presentation::gl) << video->getStatusText();
}

TEST_P (VideoSyncTest, FromTheSongsStartThePictureIsThePlayheadsAtEverySpeed)
{
    // When the song starts, the device's buffer (4096 frames: three video frames at 1x) still
    // plays what it held before: the picture stays on the first frame until the song's sound
    // begins and then runs with it, counted from the first refresh after the start.
    for (const float speed : { 0.5f, 1.0f, 1.5f })
    {
        transport.setPlayState (TransportModel::Stopped);
        transport.setPlayheadTime (0.0, nullptr, false);
        dsp.setSpeed (speed);
        expectWithin (refresh (2.0, 0.5), 0, "stopped at the start");
        ASSERT_TRUE (video->isReady()) << video->getStatusText();

        transport.setPlayState (TransportModel::Playing);
        const auto m = refresh (2.0, 0.5, true);
        const auto what = "from the start at speed " + juce::String (speed, 1);
        std::printf ("%s: picture less playhead, median %.2f frames; worst from the player's clock %d\n", what.toRawUTF8(),
                     m.medianFromPlayhead, m.worst);
        expectWithin (m, 1, what);
        EXPECT_LE (std::abs (m.medianFromPlayhead), 1.0) << what;
    }
}
