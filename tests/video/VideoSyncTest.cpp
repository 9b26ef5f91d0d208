// The picture against the audio clock of the real playback chain: the song player plays a
// video's extracted soundtrack through the paced test device, and each video player fed
// with the player's published snapshot at every (simulated) display refresh shows the frame that
// belongs to the audio position, within one frame, through play, seeks, pause and speed changes;
// the scheduled player both painted and through OpenGL (read back from its surface).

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

#include <cmath>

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

    /** Display refreshes at 60 Hz for the time given: the snapshot goes to the picture; once
        settleSeconds have passed since the first refresh that told the ready picture the clock
        (it cannot follow a change before: on a busy machine the first refresh, the first
        snapshot after the change or the end of loading may come late), each presented frame is
        compared with the audio position at presentation. The largest distance in frames (-1 when
        nothing was compared). */
    int refresh (double seconds, double settleSeconds)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        double told = -1.0;
        int worst = -1;
        while (juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (16);
            PlaybackSnapshot snapshot;
            if (! player->getPlaybackSnapshot (snapshot))
                continue;
            video->setPlaybackSnapshot (snapshot);
            video->update();
            if (! video->isReady())
                continue;
            if (told < 0.0)
                told = juce::Time::getMillisecondCounterHiRes();
            if (juce::Time::getMillisecondCounterHiRes() - told < settleSeconds * 1000.0)
                continue;
            // The audio position when the picture is read, before the reading: the GL surface is
            // read back on its GL thread, which on a loaded machine can take tens of milliseconds.
            PlaybackSnapshot now;
            player->getPlaybackSnapshot (now);
            const double audioPosition = extrapolatePlaybackPosition (now, highResolutionTicks());
            const int shown = readShownFrame (*video);
            worst = std::max (worst, std::abs (shown - (int) std::lround (audioPosition * 30.0)));
        }
        return worst;
    }

    /** Something was compared, and every frame was within frames of the audio position. */
    static void expectWithin (int worst, int frames, const char* what)
    {
        EXPECT_GE (worst, 0) << what << ": no frame was compared";
        EXPECT_LE (worst, frames) << what;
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

    dsp.setSpeed (0.5f);
    expectWithin (refresh (3.0, 1.5), 1, "at speed 0.5");
    dsp.setSpeed (1.5f);
    expectWithin (refresh (3.0, 1.5), 1, "at speed 1.5");
    dsp.setSpeed (1.0f);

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
