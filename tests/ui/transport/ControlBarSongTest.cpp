#include "../../model/SongDocumentTestSupport.h"
#include "../ThemeTestSupport.h"
#include "audio/AudioTestFiles.h"
#include "model/practice/TransportModel.h"
#include "support/RecordingDocumentServices.h"
#include "ui/transport/ControlBar.h"
#include "ui/transport/LoopControlComponent.h"

using namespace songdoc_test;

// The model keeps these as floats.
constexpr double kFloatStored = 1e-6;

namespace
{
/** A saved song reopened with the control bar and the loop control showing it. */
class ControlBarSongTest : public SongFixture
{
protected:
    ControlBarSongTest()
    {
        models.beats.setTimeSignatureDataModel (&models.timeSignatures);
        models.sections.init();
        models.lyrics.init();
        core.documentServices.analysisRuns = std::make_shared<testing_support::RecordingAnalysisRuns> (events);
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    juce::StringArray events;
    testing_support::ScopedAppLookAndFeel lookAndFeel;
    juce::ApplicationCommandManager commandManager;
};
} // namespace

TEST_F (ControlBarSongTest, ShowingALoadedSongLeavesItUnchanged)
{
    const auto wav = audioDir.getChildFile ("Band/shown.wav");
    wav.getParentDirectory().createDirectory();
    ASSERT_TRUE (audio_test_files::writeWav (wav, audio_test_files::makeSine (2, 44100 * 2, 44100.0, 440.0), 44100.0));
    {
        auto doc = newDocument();
        doc->createForMediaFile (wav);
        ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    }
    // Values the controls cannot show exactly (0.01 steps, at most 20 repeats), as a file may hold.
    const auto songFile = songDir.getChildFile ("Band/shown.lvsong/shown.song");
    {
        auto xml = juce::parseXML (songFile);
        ASSERT_NE (xml, nullptr);
        auto song = juce::ValueTree::fromXml (*xml);
        song.getOrCreateChildWithName (IDs::DspData, nullptr).setProperty (IDs::speed, 0.8803, nullptr);
        song.getOrCreateChildWithName (IDs::Transport, nullptr).setProperty (IDs::LooperNumRepeats, 25, nullptr);
        ASSERT_TRUE (song.createXml()->writeTo (songFile));
    }

    auto doc = newDocument (&songFile, SongDocument::noPlayback);
    ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
    doc->attachDataModels();
    pump (300);
    // What the load itself settles (the audio's length, the analysis hooks) is not the controls'
    // doing: start from a clean flag.
    doc->setChangedFlag (false);
    ASSERT_NEAR ((double) models.dsp.getState()[IDs::speed], 0.8803, kFloatStored);

    {
        ControlBar bar (models.dsp, models.transport, models.beats, models.chords, commandManager);
        bar.setSize (1920, 80);
        LoopControlComponent loops (models.phraseTrainer, models.transport, &commandManager);
        pump (200);

        EXPECT_FALSE (doc->hasChangedSinceSaved());
        EXPECT_NEAR ((double) models.dsp.getState()[IDs::speed], 0.8803, kFloatStored);
        EXPECT_EQ ((int) models.transport.getState()[IDs::LooperNumRepeats], 25);
    }
    doc->detachDataModels();
}
