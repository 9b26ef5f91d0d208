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

/** An engine whose runs fail with a reason, as the real one does with a damaged model or one
    whose output holds NaN. */
class FailingSeparation : public StemSeparationRunner
{
public:
    juce::String reason = "Stem model produced non-finite samples";
    bool launch (const Request&, Done done) override
    {
        juce::MessageManager::callAsync ([done] { done ({}, StemsDataModel::separationFailed); });
        return true;
    }
    juce::String getLastFailure() const override { return reason; }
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

    /** A new song of a 1-s sine in Music/Band with its analysis run; null, with a failure
        recorded, when a step does not come. */
    std::unique_ptr<SongDocument> openedSong()
    {
        const auto wav = audioDir.getChildFile ("Band/tune.wav");
        wav.getParentDirectory().createDirectory();
        EXPECT_TRUE (audio_test_files::writeWav (wav, audio_test_files::makeSine (2, 44100, 44100.0, 440.0), 44100.0));
        auto doc = newDocument();
        current = doc.get();
        doc->createForMediaFile (wav);
        if (! doc->loadFromCurrentFile().wasOk())
            return nullptr;
        doc->attachDataModels();
        const bool analysed = testing_support::pumpUntil ([&] { return events.contains ("analysis"); }, 5000);
        EXPECT_TRUE (analysed) << events.joinIntoString (", ");
        if (! analysed)
            doc->detachDataModels();
        return analysed ? std::move (doc) : nullptr;
    }

    /** The opened song with its four stems separated (not saved). */
    std::unique_ptr<SongDocument> separatedSong()
    {
        auto doc = openedSong();
        if (doc == nullptr)
            return nullptr;
        stems.GenerateStems (kFourStems);
        const bool separated = testing_support::pumpUntil ([&] { return stems.isMixerActive() && ! stems.isSeparating(); }, 5000);
        EXPECT_TRUE (separated);
        if (! separated)
            doc->detachDataModels();
        return separated ? std::move (doc) : nullptr;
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
    auto doc = openedSong();
    ASSERT_NE (doc, nullptr);
    stems.setSeparationRunner (nullptr);
    stems.GenerateStems (kFourStems);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! stems.isSeparating(); }, 2000));
    EXPECT_FALSE (stems.isMixerActive());
    EXPECT_TRUE (dialogs.asked.contains ("warning: Generate Stems"));
    EXPECT_TRUE (dialogs.lastMessage.contains ("No stem separation engine is installed"));
    doc->detachDataModels();
}

// A separation that fails (a damaged model, a model of the wrong shape, one whose output is NaN)
// reaches the user as a message box saying what failed and what to do; no stems are installed.
TEST_F (StemsSongTest, AFailedSeparationTellsTheUserWhyAndWhatToDo)
{
    auto doc = openedSong();
    ASSERT_NE (doc, nullptr);
    for (const char* reason : { "Stem model produced non-finite samples",
                                "Unexpected Stem model output shape: [1, 3, 2, 4410]" })
    {
        SCOPED_TRACE (reason);
        auto runner = std::make_unique<FailingSeparation>();
        runner->reason = reason;
        stems.setSeparationRunner (std::move (runner));
        dialogs.asked.clear();

        stems.GenerateStems (kFourStems);
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! stems.isSeparating(); }, 2000));
        EXPECT_FALSE (stems.isMixerActive());
        EXPECT_EQ (dialogs.asked, juce::StringArray ({ "warning: Generate Stems" }));
        EXPECT_TRUE (dialogs.lastMessage.contains (reason)) << dialogs.lastMessage;
        EXPECT_TRUE (dialogs.lastMessage.startsWith ("No stems were generated")) << dialogs.lastMessage;
        EXPECT_TRUE (dialogs.lastMessage.contains ("Generate Stems...\" again")) << dialogs.lastMessage;
        EXPECT_TRUE (dialogs.lastMessage.contains (StemsDataModel::getSeparationModelFile().getParentDirectory().getFullPathName()))
            << "names where the model belongs: " << dialogs.lastMessage;
    }
    doc->detachDataModels();
}

// Without a song there is nothing to separate: the user is told so and nothing starts.
TEST_F (StemsSongTest, WithoutASongGeneratingStemsSaysSoAndStartsNothing)
{
    stems.GenerateStems (kFourStems);
    EXPECT_FALSE (stems.isSeparating());
    EXPECT_EQ (fake->runs, 0);
    EXPECT_TRUE (dialogs.asked.contains ("warning: Generate Stems"));
    EXPECT_EQ (dialogs.lastMessage, StemsDataModel::noSongToSeparateMessage());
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
    auto doc = openedSong();
    ASSERT_NE (doc, nullptr);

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

// A stem file that cannot be written makes the whole save a failure: the stems stay unsaved (the
// next request writes them again), the user is told, and the files that could be written are
// complete. Once the folder can take every file the save succeeds.
TEST_F (StemsSongTest, AStemFileThatCannotBeWrittenFailsTheWholeSave)
{
    auto doc = separatedSong();
    ASSERT_NE (doc, nullptr);
    ASSERT_FALSE (stems.areStemsSaved());

    // A folder where the bass file would go: that one file cannot be written.
    const auto folder = stems.getStemsDestinationFolder();
    const auto blocker = folder.getChildFile ("Bass.wav");
    ASSERT_TRUE (blocker.createDirectory().wasOk());
    stems.saveStemFiles();
    EXPECT_TRUE (stems.isSavingStems());
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! stems.isSavingStems(); }, 5000));
    EXPECT_FALSE (stems.areStemsSaved());
    EXPECT_TRUE (dialogs.asked.contains ("warning: Save Stems")) << dialogs.asked.joinIntoString (", ");
    EXPECT_TRUE (folder.getChildFile ("Vocals.wav").existsAsFile());
    EXPECT_TRUE (blocker.isDirectory());

    ASSERT_TRUE (blocker.deleteRecursively());
    stems.saveStemFiles();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! stems.isSavingStems(); }, 5000));
    EXPECT_TRUE (stems.areStemsSaved());
    EXPECT_EQ (listStemAudioFiles (folder, 20).size(), 4u);
    doc->detachDataModels();
}

// Where a song's stems live: in the stem cache, under the song's folder relative to the songs
// folder (a song in its own ".lvsong" folder counts as the document beside that folder), under its
// own folder's name when it lies outside the songs folder; the legacy place (the audio file's
// folder and name) wins when it holds stem files and the legacy check is asked for.
TEST_F (StemsSongTest, StemFoldersFollowTheSongsPlace)
{
    const auto cache = songDir.getParentDirectory().getChildFile ("StemCache");
    settings->setSetting (IDs::AppSettings, IDs::StemCacheDir, cache.getFullPathName());

    struct Case { const char* name; juce::File document; juce::File expected; };
    const Case cases[] = {
        { "in a folder of the songs folder", songDir.getChildFile ("Band/tune.song"), cache.getChildFile ("Band/tune.stems") },
        { "in its own song folder", songDir.getChildFile ("Band/tune.lvsong/tune.song"), cache.getChildFile ("Band/tune.stems") },
        { "in the songs folder itself", songDir.getChildFile ("tune.song"), cache.getChildFile ("tune.stems") },
        { "two levels down", songDir.getChildFile ("Band/2024/tune.song"), cache.getChildFile ("Band/2024/tune.stems") },
        { "outside the songs folder", songDir.getParentDirectory().getChildFile ("Elsewhere/Live Set/tune.song"),
          cache.getChildFile ("Live Set/tune.stems") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stems.getSongStemsFolder (false, c.document).getFullPathName(), c.expected.getFullPathName()) << c.name;
    EXPECT_EQ (stems.getSongStemsFolder (false), cache) << "no song: the cache itself";

    // The legacy place of a song whose audio is Music/Band/tune.wav: Band/tune in the cache.
    const auto wav = audioDir.getChildFile ("Band/tune.wav");
    wav.getParentDirectory().createDirectory();
    ASSERT_TRUE (audio_test_files::writeWav (wav, audio_test_files::makeSine (2, 4410, 44100.0, 440.0), 44100.0));
    auto doc = newDocument (nullptr, SongDocument::noPlayback);
    current = doc.get();
    doc->createForMediaFile (wav);
    ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
    doc->attachDataModels();
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return audio.getAudioFilename().isNotEmpty(); }, 5000));
    const auto legacy = cache.getChildFile ("Band/tune");
    const auto modern = stems.getSongStemsFolder (false);
    EXPECT_NE (modern, legacy);
    ASSERT_TRUE (legacy.createDirectory().wasOk());
    EXPECT_EQ (stems.getSongStemsFolder (true), modern) << "an empty legacy folder does not count";
    ASSERT_TRUE (audio_test_files::writeWav (legacy.getChildFile ("Vocals.wav"), audio_test_files::makeSine (2, 441, 44100.0, 440.0), 44100.0));
    EXPECT_EQ (stems.getSongStemsFolder (true), legacy);
    EXPECT_EQ (stems.getSongStemsFolder (false), modern);
    doc->detachDataModels();
    current = nullptr;
}

// Stems saved into the cache move into the song folder's "stems" folder when the song keeps its
// stems with it; the emptied cache folder goes. A song folder that already has its stems keeps
// them.
TEST_F (StemsSongTest, CachedStemsMoveIntoTheSongFolder)
{
    settings->setSetting (IDs::AppSettings, IDs::SaveStemsToSongFolder, false);
    auto doc = separatedSong();
    ASSERT_NE (doc, nullptr);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return stems.areStemsSaved() && ! stems.isSavingStems(); }, 5000));

    const auto documentFile = doc->getFile();
    const auto cached = stems.getSongStemsFolder (false, documentFile);
    ASSERT_EQ (listStemAudioFiles (cached, 20).size(), 4u) << cached.getFullPathName();
    const auto songFolder = documentFile.getParentDirectory().getFileName().endsWith (".lvsong")
                                ? documentFile.getParentDirectory()
                                : documentFile.getParentDirectory().getChildFile ("tune.lvsong");

    stems.copyStemsToSongFolder (documentFile, songFolder);
    EXPECT_FALSE (songFolder.getChildFile ("stems").isDirectory()) << "the song keeps no stems with it: nothing moves";
    EXPECT_EQ (listStemAudioFiles (cached, 20).size(), 4u);

    settings->setSetting (IDs::AppSettings, IDs::SaveStemsToSongFolder, true);
    stems.copyStemsToSongFolder (documentFile, songFolder);
    juce::StringArray moved;
    for (const auto& f : listStemAudioFiles (songFolder.getChildFile ("stems"), 20))
        moved.add (f.getFileName());
    EXPECT_EQ (moved.joinIntoString (","), "Bass.wav,Drums.wav,Vocals.wav,the rest.wav");
    EXPECT_FALSE (cached.exists()) << "the emptied cache folder goes";

    // Stems in the cache again (a second save elsewhere) do not replace the song folder's own.
    ASSERT_TRUE (cached.createDirectory().wasOk());
    ASSERT_TRUE (audio_test_files::writeWav (cached.getChildFile ("Vocals.wav"), audio_test_files::makeSine (2, 441, 44100.0, 440.0), 44100.0));
    const auto before = songFolder.getChildFile ("stems/Vocals.wav").getSize();
    stems.copyStemsToSongFolder (documentFile, songFolder);
    EXPECT_TRUE (cached.getChildFile ("Vocals.wav").existsAsFile());
    EXPECT_EQ (songFolder.getChildFile ("stems/Vocals.wav").getSize(), before);
    doc->detachDataModels();
    current = nullptr;
}

// A hidden track of saved stems gives its audio up; shown again, its audio is read back from its
// stem file (the file's audio, not what was played before), and only then does it count as shown.
// A load that is cancelled delivers nothing, however late its result comes.
TEST_F (StemsSongTest, ShowingAHiddenSavedTrackReadsItsFileAndACancelledLoadIsDropped)
{
    auto doc = separatedSong();
    ASSERT_NE (doc, nullptr);
    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return stems.areStemsSaved() && ! stems.isSavingStems(); }, 5000));
    auto mix = stems.getMixer();

    stems.setTrackIgnored (3, true, nullptr, true);
    EXPECT_FALSE (mix->hasSource (3));
    // The file now holds silence: the track that comes back plays the file.
    const auto file = stems.getStemsFolder (true).getChildFile ("Vocals.wav");
    ASSERT_TRUE (file.existsAsFile());
    juce::AudioBuffer<float> silence (2, 44100);
    silence.clear();
    ASSERT_TRUE (audio_test_files::writeWav (file, silence, 44100.0));

    // Cancelled at once: whatever the load delivers later is dropped.
    stems.setTrackIgnored (3, false, nullptr, true);
    stems.cancelPendingJobs();
    testing_support::pumpFor (500);
    EXPECT_FALSE (mix->hasSource (3));
    EXPECT_TRUE (stems.isTrackIgnored (3));

    stems.setTrackIgnored (3, false, nullptr, true);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return ! stems.isTrackIgnored (3); }, 5000));
    ASSERT_TRUE (mix->hasSource (3));
    for (int t = 0; t < 3; ++t)
        mix->setMuted (t, true);
    mix->setMuted (3, false);
    EXPECT_LT (mixLevel (*mix), 1.0e-4f) << "the track plays its file's silence";
    doc->detachDataModels();
    current = nullptr;
}
