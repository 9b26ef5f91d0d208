/*
 * Runs the song player, the transport and the DSP objects over a scripted audio device, and checks
 * playback, the end of a song, device loss and recovery, and export to files. A test installs a
 * song, changes the transport or DSP model, and then polls with `waitFor`, which keeps the message
 * loop running while the player and device react. The base fixture builds the player before the
 * communicator that uses its processor, and takes them down in reverse. The export fixture adds a
 * temporary folder, a callback that records the result, and dialogs that record warnings.
 */
#include "audio/PlaybackTestSignals.h"
#include "audio/TestAudioDeviceType.h"

#include "audio/LAMEEncoderAudioFormat.h"
#include "audio/MetronomeAudioSource.h"
#include "model/AudioDataModel.h"
#include "music/BeatTimings.h"
#include "playback/SongAudioPlayer.h"
#include "services/DspCommunicator.h"
#include "support/FixedLengthTimeline.h"
#include "support/ScriptedDialogs.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

using namespace playback_test;

namespace
{
// Polls the condition between 10 ms runs of the message loop, so callbacks posted to the message
// thread are delivered while the test waits; a plain sleep would hold them back. The condition is
// tried once more after the deadline, so a change made during the last run still counts.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return condition();
}

// Counts the calls instead of setting a flag, so a test can tell a single notification from a
// repeated one.
struct EndListener : SongAudioPlayer::Listener
{
    int ends = 0;
    void playbackReachedEnd() override { ++ends; }
};

/** The application's playback objects over the test device, with a song installed. */
class SongAudioPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test device type is added before the engine is initialised, so it is already there
        // when the engine sets up its device.
        engine.createDeviceManager().addAudioDeviceType (std::make_unique<TestAudioDeviceType> (control));
        ASSERT_TRUE (engine.initialise (nullptr));
        core.audioEngine = &engine;

        player = std::make_unique<SongAudioPlayer> (engine, audio, transport);
        core.player = player.get();
        // The communicator is given a pointer to the player's processor, so it must be created
        // after the player and destroyed before it.
        communicator = std::make_unique<DspCommunicator> (&player->getDspProcessor(), audio, dsp, transport);
        core.dspCommunicator = communicator.get();
        transport.loadState (juce::ValueTree ("Transport"), nullptr); // registers with the engine
        player->addListener (&endListener);
    }

    // Undoes `SetUp` backwards. The listener is removed while the player still exists, each
    // pointer in `core` is cleared before its object is destroyed, and the engine is shut down
    // after the player that uses it.
    void TearDown() override
    {
        player->removeListener (&endListener);
        core.dspCommunicator = nullptr;
        communicator.reset();
        core.player = nullptr;
        player.reset();
        engine.shutdown();
    }

    // Installs a stereo or mono sine through the audio model and switches the player to it,
    // leaving the transport stopped so that each test starts playback itself. A failed ASSERT in
    // here marks the test as failed but returns from this helper alone.
    void installSong (double seconds)
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (makeSine (440.0, seconds));
        ASSERT_TRUE (audio.loadExtractedVideoAudio ("song.flac", buffer, kRate).wasOk());
        player->switchToSongAudio();
        ASSERT_TRUE (player->hasSource());
        ASSERT_EQ (transport.getPlayState(), TransportModel::Stopped);
    }

    testing_support::TestCoreServices core; // outlives the audio objects below
    // Tests change these settings after the device type was built from them and expect the device
    // to follow. Being declared before the engine, they are destroyed after it.
    TestAudioDeviceType::Control control;
    testing_support::FixedLengthTimeline timeline { 100.0 }; // no beats, markers or sections
    AudioEngine engine;
    // Refers to the timeline, which therefore has to be declared above it.
    TransportModel transport { juce::ValueTree ("Transport"), timeline };
    AudioDataModel audio { juce::ValueTree ("AudioData") };
    DspDataModel dsp { juce::ValueTree ("DspData") };
    std::unique_ptr<SongAudioPlayer> player;
    std::unique_ptr<DspCommunicator> communicator;
    EndListener endListener;
};
}

TEST_F (SongAudioPlayerTest, PlaysThroughTheDeviceAndPublishesTheClock)
{
    EXPECT_TRUE (player->isResamplerActive()) << "the first start always inserts the resampler";
    installSong (5.0);

    PlaybackSnapshot snap;
    transport.setPlayState (TransportModel::Playing);
    // A position beyond 0.2 s shows that the clock advances, where a first snapshot alone could
    // still stand at the start.
    ASSERT_TRUE (waitFor ([&] { return player->getPlaybackSnapshot (snap) && snap.playing && snap.position > 0.2; }));
    EXPECT_DOUBLE_EQ (snap.speed, 1.0);
    // The level is taken after the processing, so it shows that the sine itself came through and
    // not just a running clock.
    EXPECT_GT (player->getDspProcessor().getOutputLevels().peakLeft, 0.3f);

    // Hands the player's position to the transport. The bound of 0.1 s is looser than the 0.2 s
    // already seen in the snapshot.
    player->reportPlaybackPosition();
    EXPECT_GT (transport.getPlayheadTime(), 0.1);

    // Invalidation hides the clock until the next block publishes it again.
    player->invalidatePlaybackSnapshot();
    EXPECT_FALSE (player->getPlaybackSnapshot (snap));
    EXPECT_TRUE (waitFor ([&] { return player->getPlaybackSnapshot (snap); }));
}

TEST_F (SongAudioPlayerTest, ReachingTheEndStopsAndRewinds)
{
    control.paced = false;
    installSong (1.0);
    transport.setPlayState (TransportModel::Playing);
    ASSERT_TRUE (waitFor ([&] { return player->isAtEnd(); }));
    // After this report the transport must be stopped, the playhead back at zero and the listener
    // called exactly once.
    player->reportPlaybackPosition();
    EXPECT_EQ (transport.getPlayState(), TransportModel::Stopped);
    EXPECT_EQ (transport.getPlayheadTime(), 0.0);
    EXPECT_EQ (endListener.ends, 1);
}

TEST_F (SongAudioPlayerTest, DeviceLossShowsUnavailableAndRecoveryRestoresPlayback)
{
    installSong (30.0);
    transport.setPlayState (TransportModel::Playing);
    // A few callbacks show that the device is really running before it is taken away.
    ASSERT_TRUE (waitFor ([&] { return control.callbacks.load() > 5; }));

    // The device goes away; the next opens fail so recovery has to retry.
    control.failOpens = 3;
    engine.getDeviceManager()->closeAudioDevice();
    ASSERT_TRUE (waitFor ([&] { return transport.getPlayState() == TransportModel::DeviceUnavailable; }));

    ASSERT_TRUE (waitFor ([&] { return transport.getPlayState() == TransportModel::Playing; }, 20000))
        << "recovery brings the device back and the transport resumes";
    // Three refused opens and the one that succeeds make at least four, so refused attempts are
    // counted too.
    EXPECT_GE (control.opens.load(), 4);
    // The play state alone does not show that sound is running again, so the callback count has to
    // grow as well.
    const auto before = control.callbacks.load();
    EXPECT_TRUE (waitFor ([&] { return control.callbacks.load() > before + 5; }));
    EXPECT_FALSE (player->isRecoveryPending());
}

// While the settings window is open, a device closed there is not recovered behind the user's
// back; once the window closes, a device still missing is recovered.
TEST_F (SongAudioPlayerTest, DeviceLostWhileRecoveryIsSuppressedIsRecoveredWhenSuppressionEnds)
{
    installSong (30.0);
    transport.setPlayState (TransportModel::Playing);
    ASSERT_TRUE (waitFor ([&] { return control.callbacks.load() > 5; }));

    player->suppressDeviceRecovery.exchange (true);
    const int opensBefore = control.opens.load();
    engine.getDeviceManager()->closeAudioDevice();
    ASSERT_TRUE (waitFor ([&] { return transport.getPlayState() == TransportModel::DeviceUnavailable; }))
        << "the stop still reaches the engine";
    // This wait is meant to run out: it gives an unwanted recovery a full second to show itself,
    // either as pending or as another open.
    EXPECT_FALSE (waitFor ([&] { return player->isRecoveryPending() || control.opens.load() > opensBefore; }, 1000));

    // Ending the suppression has two effects checked below: the flag is cleared, and the device
    // that is still missing is opened again.
    player->endDeviceRecoverySuppression();
    EXPECT_FALSE (player->suppressDeviceRecovery.load());
    ASSERT_TRUE (waitFor ([&] { return transport.getPlayState() == TransportModel::Playing; }, 20000))
        << "the device lost meanwhile comes back";
    EXPECT_GT (control.opens.load(), opensBefore);
}

namespace
{
// Exports finish through a callback, which stores its arguments in the fields; `exportTo` waits
// for that and the tests then read the fields.
class SongAudioPlayerExportTest : public SongAudioPlayerTest
{
protected:
    void SetUp() override
    {
        SongAudioPlayerTest::SetUp();
        // JUCE picks an unused name here without creating anything, so the folder has to be
        // created in a second step.
        folder = juce::File::createTempFile ("export");
        folder.createDirectory();
        player->onExportFinished = [this] (bool ok, const juce::File& f)
        {
            finished = true;
            succeeded = ok;
            written = f;
        };
        core.dialogs = &dialogs;
    }

    // The base `TearDown` destroys the player first; only then is the dialogs pointer cleared, so
    // the player has dialogs for its whole life.
    void TearDown() override
    {
        folder.deleteRecursively();
        SongAudioPlayerTest::TearDown();
        core.dialogs = nullptr;
    }

    // Returns true once the callback has come, whether or not the export succeeded; `succeeded`
    // tells that. The flag is reset first because an earlier export in the same test leaves it
    // set.
    bool exportTo (const juce::File& f, bool loopOnly = false)
    {
        finished = false;
        player->ExportAudioToFile (f.getFullPathName(), loopOnly, 0);
        return waitFor ([this] { return finished; }, 20000);
    }

    // Reads the length from the written file. A file that no basic format can open gives -1, which
    // no expected length can match.
    double lengthSeconds (const juce::File& f)
    {
        juce::AudioFormatManager m;
        m.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> r (m.createReaderFor (f));
        return r != nullptr ? (double) r->lengthInSamples / r->sampleRate : -1.0;
    }

    juce::File folder;
    bool finished = false, succeeded = false;
    juce::File written;
    /** Records the warnings the player shows through the installed dialogs. */
    testing_support::ScriptedDialogs dialogs;
};
}

TEST_F (SongAudioPlayerExportTest, ExportRendersAtTheCurrentSpeed)
{
    installSong (2.0);
    dsp.setSpeed (0.5f);
    // The new speed reaches the processor some time after the model changes. Exporting before it
    // is published could render at the old speed.
    ASSERT_TRUE (waitFor ([&] { return player->getDspProcessor().getPublishedSpeed() == 0.5; }));

    const auto target = folder.getChildFile ("song.wav");
    ASSERT_TRUE (exportTo (target));
    EXPECT_TRUE (succeeded);
    // Two seconds at half speed last 2.0 / 0.5 = 4 seconds.
    EXPECT_NEAR (lengthSeconds (target), 4.0, 0.02);
    EXPECT_FALSE (player->isExportInProgress());

    // The inner loop region only, rendered straight through.
    transport.setLoopInnerRegion ({ 0.5f, 1.5f }, nullptr);
    // Back at normal speed, the region from 0.5 to 1.5 gives exactly 1 second, so neither the
    // whole song nor the old speed could pass. The file of the first export is replaced.
    dsp.setSpeed (1.0f);
    ASSERT_TRUE (waitFor ([&] { return player->getDspProcessor().getPublishedSpeed() == 1.0; }));
    ASSERT_TRUE (exportTo (target, true));
    EXPECT_NEAR (lengthSeconds (target), 1.0, 0.02);
}

TEST_F (SongAudioPlayerExportTest, AnUnknownExtensionFallsBackToWav)
{
    installSong (1.0);
    ASSERT_TRUE (exportTo (folder.getChildFile ("song.xyz")));
    EXPECT_TRUE (succeeded);
    // The callback reports the file really written, whose extension differs from the one asked
    // for.
    EXPECT_EQ (written.getFileName(), "song.wav");
    EXPECT_TRUE (written.existsAsFile());
}

TEST_F (SongAudioPlayerExportTest, AFailedExportLeavesTheExistingFileAlone)
{
    installSong (1.0);
    const auto target = folder.getChildFile ("song.mp3");
    // Recognisable text stands in for an earlier export, so any write to the target would show.
    ASSERT_TRUE (target.replaceWithText ("the previous export"));

    // This program exits at once with a failure, which makes the MP3 encoding fail without
    // touching the rest of the export.
    setLameExecutableForTesting (juce::File ("/bin/false"));
    ASSERT_TRUE (exportTo (target));
    setLameExecutableForTesting ({});

    EXPECT_FALSE (succeeded);
    EXPECT_EQ (target.loadFileAsString(), "the previous export");
    ASSERT_EQ (dialogs.asked, juce::StringArray ({ "warning: Export Error" }));
    EXPECT_TRUE (dialogs.lastMessage.startsWith ("Failed to save the audio to file:"));
    EXPECT_TRUE (dialogs.lastMessage.contains ("The MP3 encoder could not be started"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left behind";
}

TEST_F (SongAudioPlayerExportTest, ExportClicksOnTheSongsBarsEvenWhenTheClicksRanFree)
{
    // A silent song: whatever the export holds is clicks.
    auto silence = std::make_shared<juce::AudioBuffer<float>> (2, (int) (2.0 * kRate));
    // A new JUCE buffer holds undefined samples, so it must be cleared to be silent.
    silence->clear();
    ASSERT_TRUE (audio.loadExtractedVideoAudio ("song.flac", silence, kRate).wasOk());
    player->switchToSongAudio();
    ASSERT_TRUE (player->hasSource());

    MetronomeAudioSource clicks;
    clicks.setSubdivisions (1);
    clicks.setSound (0, 10);
    clicks.setSound (1, 10);
    player->getDspProcessor().setMetronomeSource (&clicks);
    core.metronomeSource = &clicks;

    // Bar lines at 0.25 s and 1.25 s; the clicks run free (switched on while stopped).
    std::vector<BarBeatEntry> bars { { 0.25f, 0, 1, 11025 }, { 1.25f, 1, 1, 55125 } };
    auto command = DspCommand::makeParameter (DspParameterType::MetronomeBeats, 0.0f);
    command->beatTimings = std::make_shared<const BeatTimings> (bars);
    communicator->sendCommand (command);
    // Waits until the command has been carried out, so the bar lines are in place before the
    // export starts.
    ASSERT_TRUE (waitFor ([&] { return command->done.load(); }));
    // At 37 beats per minute free clicks are 60 / 37, about 1.62 s, apart. They would not match
    // bar lines one second apart, so the two ways of clicking can be told apart.
    clicks.setTempo (37.0f);
    clicks.setFollowTransport (false);
    clicks.setRunning (true);

    const auto target = folder.getChildFile ("clicks.wav");
    ASSERT_TRUE (exportTo (target));
    EXPECT_TRUE (succeeded);
    EXPECT_TRUE (clicks.isFreeRunning()) << "the export gives the clicks back as it found them";

    juce::AudioFormatManager m;
    m.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (m.createReaderFor (target));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> y (2, (int) reader->lengthInSamples);
    reader->read (&y, 0, y.getNumSamples(), 0, true, true);
    // Finds the first sample of the left channel above 0.01; -1 would mean that no click was
    // rendered at all.
    int first = -1;
    for (int i = 0; i < y.getNumSamples() && first < 0; ++i)
        if (std::abs (y.getSample (0, i)) > 0.01f)
            first = i;
    EXPECT_EQ (first, 11025) << "the first click sounds on the first bar line, not at the export's start";

    // The click source is a local of this test and is gone before `TearDown` runs, so both
    // pointers to it are cleared here.
    player->getDspProcessor().setMetronomeSource (nullptr);
    core.metronomeSource = nullptr;
}

// What the audio export dialog hands on (its formats with their default qualities, the whole song
// or the loop) comes out at the length heard.
TEST_F (SongAudioPlayerExportTest, EveryFormatOfTheExportDialogWholeAndLoopOnly)
{
    installSong (3.0);
    transport.setLoopInnerRegion ({ 0.5f, 2.0f }, nullptr);
    struct Case
    {
        const char* format;
        int quality;
        double tolerance; // MP3 adds the encoder's delay and padding
    };
    const Case cases[] = { { "wav", 0, 0.02 }, { "flac", 5, 0.02 }, { "ogg", 9, 0.02 }, { "mp3", 0, 0.1 } };
    for (const auto& c : cases)
        for (const bool loopOnly : { false, true })
        {
            SCOPED_TRACE (juce::String (c.format) + (loopOnly ? " loop" : " whole"));
            const auto target = folder.getChildFile (juce::String ("song.") + c.format);
            // Does the work of `exportTo` by hand, because that helper passes quality 0 and waits
            // for less time.
            finished = false;
            player->ExportAudioToFile (target.getFullPathName(), loopOnly, c.quality);
            ASSERT_TRUE (waitFor ([this] { return finished; }, 30000));
            ASSERT_TRUE (succeeded) << dialogs.asked.joinIntoString ("\n");
            EXPECT_EQ (written.getFileName(), target.getFileName());
            double seconds = lengthSeconds (target);
            if (juce::String (c.format) == "mp3")
            {
                // Debian's ffprobe reads the length the file's own header gives.
                juce::ChildProcess probe;
                // These options make ffprobe print the bare duration with no key or section around
                // it, so the output can be parsed as a number.
                ASSERT_TRUE (probe.start (juce::StringArray { "ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                                               "default=nw=1:nk=1", target.getFullPathName() }));
                seconds = probe.readAllProcessOutput().trim().getDoubleValue();
            }
            // The loop from 0.5 to 2.0 lasts 1.5 s, against 3 s for the whole song.
            EXPECT_NEAR (seconds, loopOnly ? 1.5 : 3.0, c.tolerance);
        }
}
