// A song's stems end to end: a separation (a fake engine) gives stems that play, saving the song
// writes them into the song folder, and the reopened song plays them again with its mix.

#include "SongDocumentTestSupport.h"

#include "audio/AudioTestFiles.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "analysis/Analyzers.h"
#include "model/practice/StemsDataModel.h"
#include "support/RecordingDocumentServices.h"

using namespace songdoc_test;

namespace
{
const std::vector<juce::String> kFourStems { "Drums", "Bass", "the rest", "Vocals" };

/** Stands in for the separation engine: each stem is a sine of its own frequency, as long as the
    song, delivered from the message loop as the real job does. */
class FakeSeparation : public StemSeparationRunner
{
public:
    int runs = 0;
    bool launch (const Request& request, Done done) override
    {
        ++runs;
        if (request.source == nullptr)
            return false;
        const int n = (int) request.source->getTotalLength();
        Result result;
        float hz = 200.0f;
        for (const auto& name : getStemNames (request.numStems))
        {
            auto v = std::make_shared<std::vector<float>> ((size_t) n * 2);
            for (int i = 0; i < n; ++i)
                (*v)[(size_t) i] = (*v)[(size_t) (n + i)] = 0.2f * std::sin (2.0f * juce::MathConstants<float>::pi * hz * (float) i / 44100.0f);
            result[name] = v;
            hz *= 2.0f;
        }
        juce::MessageManager::callAsync ([done, result] { done (result, StemsDataModel::separationDone); });
        return true;
    }
};

class StemsSongTest : public SongFixture
{
protected:
    StemsSongTest()
    {
        core.documentServices.analysisRuns = std::make_shared<testing_support::RecordingAnalysisRuns> (events);
        core.documentServices.playback = &host;
        core.showSongs ([this] { return current; });
        settings->setSetting (IDs::AppSettings, IDs::SaveStemsToSongFolder, true);
        settings->setSetting (IDs::AppSettings, IDs::StemAudioFormat, "wav");
        auto runner = std::make_unique<FakeSeparation>();
        fake = runner.get();
        stems.setSeparationRunner (std::move (runner));
    }

    ~StemsSongTest() override { stems.setSeparationRunner (nullptr); }

    /** Level of the first channel of the stem mix over a block read from its start. */
    static float mixLevel (MultiMixer& mix)
    {
        juce::AudioBuffer<float> out (2, 4096);
        mix.prepareToPlay (4096, 44100.0);
        mix.setNextReadPosition (0);
        mix.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 4096));
        return out.getRMSLevel (0, 0, 4096);
    }

    /** A new song for the audio file, attached to the models, once its analysis has been asked for. */
    void openMediaSong (const juce::File& wav, std::unique_ptr<SongDocument>& doc)
    {
        doc = newDocument();
        current = doc.get();
        doc->createForMediaFile (wav);
        ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
        doc->attachDataModels();
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return events.contains ("analysis"); }, 5000)) << events.joinIntoString (", ");
    }

    juce::StringArray events;
    testing_support::RecordingDocumentHost host { events };
    StemsDataModel& stems = models.stems;
    FakeSeparation* fake = nullptr;
    SongDocument* current = nullptr;
};
} // namespace

TEST_F (StemsSongTest, SeparatedStemsPlaySaveIntoTheSongFolderAndComeBackWithTheSong)
{
    const auto wav = audioDir.getChildFile ("Band/tune.wav");
    wav.getParentDirectory().createDirectory();
    ASSERT_TRUE (audio_test_files::writeWav (wav, audio_test_files::makeSine (2, 44100 * 2, 44100.0, 440.0), 44100.0));

    {
        std::unique_ptr<SongDocument> doc;
        openMediaSong (wav, doc);
        if (HasFatalFailure())
            return;

        stems.GenerateStems (kFourStems);
        EXPECT_TRUE (stems.isSeparating());
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return stems.isMixerActive() && ! stems.isSeparating(); }, 5000));
        ASSERT_EQ (stems.getStemNames(), kFourStems);
        EXPECT_FALSE (stems.areStemsSaved());
        EXPECT_EQ (audio.getStemsMix(), stems.getMixer());
        EXPECT_NE (audio.getPrimarySource(), nullptr) << "the song keeps its own audio";

        // The mix sounds; soloing the bass mutes the rest of it in the mixer.
        auto mix = stems.getMixer();
        EXPECT_GT (mixLevel (*mix), 0.1f);
        stems.setSoloTrack (1);
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ (mix->isMuted (t), t != 1) << t;
        EXPECT_NEAR (mixLevel (*mix), 0.2f / std::sqrt (2.0f), 0.01f);

        // Stems only in memory keep a hidden track's audio, so showing it again brings it back.
        stems.setTrackIgnored (3, true, nullptr, true);
        EXPECT_FALSE (mix->hasSource (3));
        stems.setTrackIgnored (3, false, nullptr, true);
        EXPECT_TRUE (mix->hasSource (3));

        // Saving the song writes the stems into its folder.
        ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
        const auto stemsFolder = doc->getFile().getParentDirectory().getChildFile ("stems");
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return stemsFolder.getChildFile ("Vocals.wav").existsAsFile() && ! stems.isSavingStems(); }, 5000));
        EXPECT_EQ (listStemAudioFiles (stemsFolder, 20).size(), 4u);
        EXPECT_TRUE (stems.areStemsSaved());
        doc->detachDataModels();
        current = nullptr;
    }
    EXPECT_FALSE (stems.isMixerActive());

    // Reopened: the stems load from the song folder, with the solo as saved.
    const auto songFile = songDir.getChildFile ("Band/tune.lvsong/tune.song");
    auto doc = newDocument (&songFile, SongDocument::noPlayback);
    current = doc.get();
    ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
    events.clear();
    doc->attachDataModels();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return stems.isMixerActive() && ! stems.isLoadPending(); }, 10000))
        << events.joinIntoString (", ");
    EXPECT_EQ (fake->runs, 1) << "no second separation";
    EXPECT_EQ (stems.getStemNames(), kFourStems);
    EXPECT_EQ (stems.getSoloTrack(), 1);
    EXPECT_TRUE (stems.isStemsEnabled());
    EXPECT_TRUE (stems.areStemsSaved());
    EXPECT_TRUE (events.contains ("switch stems") || doc->isAttached());
    auto mix = stems.getMixer();
    ASSERT_EQ (mix->getNumSources(), 4);
    EXPECT_TRUE (mix->isMuted (0));
    EXPECT_NEAR (mixLevel (*mix), 0.2f / std::sqrt (2.0f), 0.01f);
    doc->detachDataModels();
}

TEST_F (StemsSongTest, WithoutAnEngineTheUserIsToldAndNothingChanges)
{
    stems.setSeparationRunner (nullptr);
    stems.GenerateStems (kFourStems);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! stems.isSeparating(); }, 2000));
    EXPECT_FALSE (stems.isMixerActive());
    EXPECT_TRUE (dialogs.asked.contains ("warning: Generate Stems"));
    EXPECT_TRUE (dialogs.lastMessage.contains ("No stem separation engine is installed"));
}

TEST_F (StemsSongTest, AFolderOfStemFilesOpensAsAStemsSong)
{
    const auto folder = audioDir.getChildFile ("Multitrack");
    folder.createDirectory();
    for (const char* name : { "Bass", "Drums", "Keys" })
        ASSERT_TRUE (audio_test_files::writeWav (folder.getChildFile (juce::String (name) + ".wav"),
                                                 audio_test_files::makeSine (2, 44100, 44100.0, 330.0), 44100.0));

    auto doc = newDocument (nullptr, SongDocument::noPlayback);
    current = doc.get();
    doc->createForExternalStems (listStemAudioFiles (folder, 20));
    ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
    doc->attachDataModels();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return events.contains ("analysis"); }, 5000)) << events.joinIntoString (", ");

    EXPECT_EQ (audio.getPrimarySource(), nullptr);
    ASSERT_NE (audio.getStemsMix(), nullptr);
    EXPECT_EQ (stems.getStemNames(), (std::vector<juce::String> { "Bass", "Drums", "Keys" }));
    EXPECT_FALSE (stems.getSongHasOwnAudio());
    EXPECT_TRUE (stems.isStemsEnabled());
    EXPECT_TRUE (events.contains ("switch stems"));
    EXPECT_GT (mixLevel (*audio.getStemsMix()), 0.1f);
    EXPECT_NE (audio.getAudioBufferMono11k (true), nullptr) << "the analyses read the mix";
    doc->detachDataModels();
}

TEST_F (StemsSongTest, AMultichannelRecordingPlaysAsOneStemPerChannel)
{
    const auto wav = audioDir.getChildFile ("Band/multi.wav");
    wav.getParentDirectory().createDirectory();
    ASSERT_TRUE (audio_test_files::writeWav (wav, audio_test_files::makeSine (4, 44100, 44100.0, 440.0), 44100.0));

    auto doc = newDocument (nullptr, SongDocument::noPlayback);
    current = doc.get();
    doc->createForMediaFile (wav);
    ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
    doc->attachDataModels();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return events.contains ("analysis"); }, 5000)) << events.joinIntoString (", ");

    ASSERT_NE (audio.getStemsMix(), nullptr);
    EXPECT_EQ (audio.getPrimarySource(), nullptr);
    EXPECT_EQ (stems.getTrackCount(), 4);
    EXPECT_EQ (audio.getStemsMix()->getNumChannels(), 4);
    EXPECT_TRUE (events.contains ("switch stems"));
    EXPECT_GT (mixLevel (*audio.getStemsMix()), 0.1f);
    EXPECT_NE (audio.getAudioBufferMono11k (false), nullptr) << "the analysis copy was made from every channel";
    doc->detachDataModels();
}

TEST_F (StemsSongTest, TheToggleCommandSwitchesStemPlaybackOffAndOnAgain)
{
    const auto wav = audioDir.getChildFile ("Band/toggle.wav");
    wav.getParentDirectory().createDirectory();
    ASSERT_TRUE (audio_test_files::writeWav (wav, audio_test_files::makeSine (2, 44100, 44100.0, 440.0), 44100.0));
    std::unique_ptr<SongDocument> doc;
    openMediaSong (wav, doc);
    if (HasFatalFailure())
        return;

    Analyzers::toggleStems();
    EXPECT_FALSE (stems.isStemsEnabled()) << "no stems yet: nothing to switch on";

    stems.GenerateStems (kFourStems);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return stems.isMixerActive() && ! stems.isSeparating(); }, 5000));
    ASSERT_TRUE (stems.isStemsEnabled());
    Analyzers::toggleStems();
    EXPECT_FALSE (stems.isStemsEnabled());
    EXPECT_TRUE (stems.isStemsAvailable());
    Analyzers::toggleStems();
    EXPECT_TRUE (stems.isStemsEnabled());
    doc->detachDataModels();
}
