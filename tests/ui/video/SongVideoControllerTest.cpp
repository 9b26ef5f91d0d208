// The song-video synchronisation: opening a video song's video into its window, the window's
// callbacks turned into model changes, frame steps, the failure alert, and the window's placement.

#include "ui/StandaloneApplication.h"
#include "ui/video/SongVideoController.h"

#include "app/Identifiers.h"
#include "model/DspDataModel.h"
#include "model/SongDocumentTestSupport.h"
#include "model/practice/TransportModel.h"
#include "support/PumpUntil.h"
#include "video/VideoClips.h"

using namespace songdoc_test;

namespace
{
class SongVideoControllerTest : public SongFixture
{
protected:
    SongVideoControllerTest()
    {
        clip = otherDir.getChildFile ("clip.mp4");
        video_test::makeNumberedClip (clip, 3.0, 320, 180, 25);
        document = newDocument();
        document->createVideoSong (clip);
        controller = std::make_unique<SongVideoController> (*document, models.transport, models.dsp, models.audio, nullptr,
                                                            &models.sections, nullptr, nullptr);
        controller->showAlert = [this] (const juce::String& title, const juce::String& text) { alerts.add (title + ": " + text); };
    }

    /** A paused audio clock at the transport's playhead, as the song player publishes it. */
    void withPausedAudioClock()
    {
        controller->audioClock = [this] (PlaybackSnapshot& s)
        {
            s.position = models.transport.getPlayheadTime();
            s.timeStamp = video::highResolutionTicks();
            s.playing = false;
            return true;
        };
    }

    ~SongVideoControllerTest() override { controller.reset(); }

    /** Refreshes as the display would until done or 10 s passed. */
    bool refreshUntil (const std::function<bool()>& done)
    {
        return testing_support::pumpUntil ([&] {
            controller->updateVideoSync();
            return done();
        }, 10000);
    }

    juce::File clip;
    std::unique_ptr<SongDocument> document;
    std::unique_ptr<SongVideoController> controller;
    juce::StringArray alerts;
};

struct PropertyWrites final : juce::ValueTree::Listener
{
    explicit PropertyWrites (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~PropertyWrites() override { tree.removeListener (this); }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
    {
        if (id == IDs::speed)
            ++writes;
    }
    juce::ValueTree tree;
    int writes = 0;
};
} // namespace

TEST_F (SongVideoControllerTest, OpeningKeepsTheWindowForTheSameFileAndReplacesItForAnother)
{
    EXPECT_EQ (controller->OpenVideo (otherDir.getChildFile ("gone.mp4")).getErrorMessage(),
               "The selected video file does not exist.");
    EXPECT_EQ (controller->getWindow(), nullptr);

    ASSERT_TRUE (controller->OpenVideo (clip).wasOk());
    auto* first = controller->getWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Video - clip.mp4");
    EXPECT_FALSE (first->isVisible()) << "opened, not shown yet";
    ASSERT_TRUE (controller->OpenVideo (clip).wasOk());
    EXPECT_EQ (controller->getWindow(), first);

    const auto other = otherDir.getChildFile ("other.mp4");
    ASSERT_TRUE (clip.copyFileTo (other));
    ASSERT_TRUE (controller->OpenVideo (other).wasOk());
    EXPECT_EQ (controller->getWindow()->getName(), "Video - other.mp4");

    // Showing reopens the document's own video and records the window as visible.
    document->setVideoWindowVisible (false);
    ASSERT_TRUE (controller->showVideoWindow());
    EXPECT_EQ (controller->getWindow()->getName(), "Video - clip.mp4");
    EXPECT_TRUE (controller->isVideoWindowVisible());
    EXPECT_TRUE (document->isVideoWindowVisible());
    controller->closeVideoWindow();
    EXPECT_FALSE (controller->isVideoWindowVisible());
    EXPECT_FALSE (document->isVideoWindowVisible());
}

TEST_F (SongVideoControllerTest, TheSpeedCallbackClampsAndWritesOnlyChanges)
{
    ASSERT_TRUE (controller->OpenVideo (clip).wasOk());
    auto callbacks = controller->createWindowCallbacks();
    PropertyWrites writes (models.dsp.getState());
    struct Row
    {
        double asked;
        float stored;
        int writes;
    };
    const Row rows[] = { { 3.0, 2.0f, 1 }, { 0.01, 0.1f, 2 }, { 0.01, 0.1f, 2 }, { 1.25, 1.25f, 3 } };
    for (const auto& r : rows)
    {
        callbacks.setSpeed (r.asked);
        EXPECT_FLOAT_EQ (models.dsp.speed.get(), r.stored) << r.asked;
        EXPECT_EQ (writes.writes, r.writes) << r.asked;
    }
}

TEST_F (SongVideoControllerTest, AFrameStepMovesThePlayheadByOneFrame)
{
    // Without a window, and without an audio clock: 1/30 s from the transport's playhead.
    models.transport.setPlayheadTime (2.0, nullptr, false);
    controller->stepFrames (1);
    EXPECT_NEAR (models.transport.getPlayheadTime(), 2.0 + 1.0 / 30.0, 1e-6);
    controller->stepFrames (-1);
    EXPECT_NEAR (models.transport.getPlayheadTime(), 2.0, 1e-6);

    // With the video's own frame rate once it plays (25 frames per second), from the audio clock.
    withPausedAudioClock();
    ASSERT_TRUE (controller->OpenVideo (clip).wasOk());
    ASSERT_TRUE (controller->showVideoWindow());
    ASSERT_TRUE (refreshUntil ([&] { return std::abs (controller->getFrameDuration() - 0.04) < 0.002; }));
    controller->stepFrames (1);
    EXPECT_NEAR (models.transport.getPlayheadTime(), 2.0 + controller->getFrameDuration(), 1e-6);
}

TEST_F (SongVideoControllerTest, AVideoThatCannotBeDecodedIsReportedOnce)
{
    // A song whose video is not a video.
    const auto broken = otherDir.getChildFile ("broken.mp4");
    broken.replaceWithText ("not a video at all");
    controller.reset();
    document = newDocument();
    ASSERT_TRUE (document->createVideoSong (broken).wasOk());
    controller = std::make_unique<SongVideoController> (*document, models.transport, models.dsp, models.audio, nullptr,
                                                        &models.sections, nullptr, nullptr);
    controller->showAlert = [this] (const juce::String& title, const juce::String& text) { alerts.add (title + ": " + text); };
    withPausedAudioClock();
    ASSERT_TRUE (controller->OpenVideo (broken).wasOk()) << "opening starts; decoding fails later";
    controller->getWindow()->showWindow();
    ASSERT_TRUE (refreshUntil ([&] { return controller->hasVideoFailed(); }));
    for (int i = 0; i < 20; ++i)
        controller->updateVideoSync();
    ASSERT_EQ (alerts.size(), 1);
    // Both players tried: the scheduled player's text, then the clocked fallback's.
    EXPECT_TRUE (alerts[0].startsWith ("Unable to Play Video: Could not open the video: ")) << alerts[0];
    EXPECT_TRUE (alerts[0].contains ("; Video engine error: Could not open the video: ")) << alerts[0];
    EXPECT_TRUE (alerts[0].endsWith ("\n\nThe song audio remains available. Close this window and use View > Show Video "
                                     "Window to locate another video if needed."));
    EXPECT_FALSE (controller->showVideoWindow()) << "a failed video is not shown again";
}

TEST_F (SongVideoControllerTest, WithoutASongLengthTheScrubBarShowsTheVideosDuration)
{
    withPausedAudioClock();
    ASSERT_TRUE (controller->OpenVideo (clip).wasOk());
    ASSERT_TRUE (controller->showVideoWindow());
    auto& scrub = controller->getWindow()->getControlPanel().getScrubBar();
    EXPECT_TRUE (refreshUntil ([&] { return std::abs (scrub.getMaximum() - 3.0) < 0.05; })) << scrub.getMaximum();
}

TEST_F (SongVideoControllerTest, PlacementIsStoredWhenAMoveEndsAndNeverFromAWindowNotShown)
{
    settings->setSetting (IDs::WindowPos, IDs::videoWindowState, "default");
    ASSERT_TRUE (controller->OpenVideo (clip).wasOk());
    auto* window = controller->getWindow();

    // Never shown: moves change neither the default nor (while nothing changed) the song.
    window->setBounds (50, 60, 800, 500);
    testing_support::pumpUntil ([] { return false; }, 700);
    EXPECT_EQ (settings->getText (IDs::WindowPos, IDs::videoWindowState), "default");

    ASSERT_TRUE (controller->showVideoWindow());
    // A move in many steps is stored once it has ended: when the controller's settle timer runs,
    // which a busy machine may run well after its time, so the test waits for it, not for a time.
    for (int x = 100; x < 300; x += 20)
        window->setTopLeftPosition (x, 80);
    EXPECT_NE (document->getVideoWindowState(), window->getWindowStateAsString()) << "not while moving";
    testing_support::pumpUntil ([&] { return document->getVideoWindowState() == window->getWindowStateAsString(); }, 10000);
    EXPECT_EQ (document->getVideoWindowState(), window->getWindowStateAsString());
    EXPECT_EQ (settings->getText (IDs::WindowPos, IDs::videoWindowState), window->getWindowStateAsString());

    // Not while full screen.
    const auto stored = document->getVideoWindowState();
    window->setFullScreen (true);
    testing_support::pumpUntil ([] { return false; }, 700);
    EXPECT_EQ (document->getVideoWindowState(), stored);
    window->setFullScreen (false);
}

TEST_F (SongVideoControllerTest, AnMp4WithoutPictureIsReportedOnceNoOtherDialogCoversTheAlert)
{
    // An MP4 that holds only a soundtrack makes a song, but its window has nothing to show.
    const auto soundOnly = otherDir.getChildFile ("sound only.mp4");
    ASSERT_TRUE (video_test::ffmpeg ({ "-f", "lavfi", "-i", "sine=duration=2", "-c:a", "aac", soundOnly.getFullPathName() }));
    controller.reset();
    document = newDocument();
    ASSERT_TRUE (document->createVideoSong (soundOnly).wasOk());
    controller = std::make_unique<SongVideoController> (*document, models.transport, models.dsp, models.audio, nullptr,
                                                        &models.sections, nullptr, nullptr);
    controller->showAlert = [this] (const juce::String& title, const juce::String& text) { alerts.add (title + ": " + text); };
    withPausedAudioClock();
    ASSERT_TRUE (controller->OpenVideo (soundOnly).wasOk());
    ASSERT_TRUE (controller->showVideoWindow());
    // A dialog already open (the start-up tip of a first start) would cover the alert: it waits.
    juce::Component tip;
    tip.addToDesktop (0);
    tip.enterModalState (false);
    ASSERT_TRUE (refreshUntil ([&] { return controller->hasVideoFailed(); }));
    for (int i = 0; i < 20; ++i)
        controller->updateVideoSync();
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
    tip.exitModalState (0);
    testing_support::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 2000);

    for (int i = 0; i < 20; ++i)
        controller->updateVideoSync();
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Unable to Play Video: The file has no video stream that can be decoded")) << alerts[0];
}
