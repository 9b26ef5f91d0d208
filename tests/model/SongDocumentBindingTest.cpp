/*
 * Runs whole songs through SongDocument with the data models attached and checks what the binding
 * does to both sides. Tests write audio or song text into the fixture's folders, attach a
 * document, and then run the message loop until an expected event or dialog turns up, because the
 * results arrive after the attaching call has returned. The recording services write to one shared
 * event list, so the order of calls can be checked as well as their presence. The models belong to
 * the fixture and outlive the documents, so a test detaches them before its document goes out of
 * scope.
 */
#include "SongDocumentTestSupport.h"

#include "audio/AudioTestFiles.h"
#include "model/DspDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/TransportModel.h"
#include "support/RecordingDocumentServices.h"

using namespace songdoc_test;

namespace
{
/** The program's registered models, the timeline ones linked and initialised as at start-up. */
class SongDocumentBindingTest : public SongFixture
{
protected:
    SongDocumentBindingTest()
    {
        beats.setTimeSignatureDataModel (&timeSigs);
        sections.init();
        lyrics.init();

        // A run that has been started goes on counting as running, so the tests see the state
        // during an analysis and not the one after it.
        runs->startedRunsKeepRunning = true;
        // Taken by reference, since a copy would leave the services held by core unset. One host
        // fills three of the roles, so its lane, playback and window calls land in the same list
        // in the order they were made.
        auto& services = core.documentServices;
        services.analysisRuns = runs;
        services.lanes = &host;
        services.playback = &host;
        services.window = &host;
    }

    // Writes a 440 Hz sine below audioDir and creates the folders named in the relative path
    // first. The sample count is cut to a whole number: 0.5 seconds gives 22050 samples per
    // channel.
    juce::File makeAudio (const juce::String& relative, double seconds)
    {
        auto f = audioDir.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (audio_test_files::writeWav (f, audio_test_files::makeSine (2, (int) (44100 * seconds), 44100.0, 440.0), 44100.0));
        return f;
    }

    // Loads before attaching, so the models bind to the tree that was read from the file. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value;
    // callers must look for failures themselves.
    std::unique_ptr<SongDocument> openAndAttach (const juce::File& songFile, int mode)
    {
        auto doc = newDocument (&songFile, mode);
        EXPECT_TRUE (doc->loadFromCurrentFile().wasOk());
        doc->attachDataModels();
        return doc;
    }

    // Runs the message loop for a fixed time, so that work still queued behind an awaited event is
    // delivered before the checks. It also gives unwanted events the time to show up.
    static void pump (int ms = 200) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** A two-second song saved with its view range, opened again and bound once its analysis ran. */
    std::unique_ptr<SongDocument> saveAndReopen (const juce::String& name)
    {
        const auto wav = makeAudio ("Band/" + name + ".wav", 2.0);
        {
            // The inner scope destroys this document before the same song is opened again, so the
            // second one can only know what the file holds.
            auto doc = newDocument();
            doc->createForMediaFile (wav);
            // A ValueTree is a handle to shared data, so properties set on this temporary reach
            // the document's own tree. Each range is stored as text, start and end parted by a
            // bar, and covers the two seconds of audio.
            doc->getChildTree (IDs::Workspace).getChildWithName (IDs::WaveView)
                .setProperty (IDs::visibleRange, "0.000000|2.000000", nullptr)
                .setProperty (IDs::totalRange, "0.000000|2.000000", nullptr);
            EXPECT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
        }
        // The save has moved the song from Band/name.song into its own folder,
        // Band/name.lvsong/name.song, so it must be opened there.
        auto doc = openAndAttach (songDir.getChildFile ("Band/" + name + ".lvsong/" + name + ".song"), SongDocument::noPlayback);
        EXPECT_TRUE (audio_test_files::pumpUntil ([&] { return events.contains ("analysis"); }, 5000)) << events.joinIntoString (", ");
        pump();
        return doc;
    }

    // These references are bound before the constructor body runs, which already uses beats,
    // sections, lyrics and timeSigs.
    ViewAreaDataModel& view = models.viewArea;
    SectionsDataModel& sections = models.sections;
    ChordsDataModel& chords = models.chords;
    NotesDataModel& notes = models.notes;
    LyricDataModel& lyrics = models.lyrics;
    TimeSignatureDataModel& timeSigs = models.timeSignatures;
    BeatsDataModel& beats = models.beats;
    TransportModel& transport = models.transport;
    DspDataModel& dsp = models.dsp;
    MetronomeDataModel& metronome = models.metronome;

    // Must stay declared above runs and host: members are initialised in the order of declaration,
    // and both take this list in their initialisers.
    juce::StringArray events;
    std::shared_ptr<testing_support::RecordingAnalysisRuns> runs = std::make_shared<testing_support::RecordingAnalysisRuns> (events);
    testing_support::RecordingDocumentHost host { events };
};

TEST_F (SongDocumentBindingTest, NewSongStartsAnalysisFindsLyricsBesideAudioAndPlays)
{
    const auto wav = makeAudio ("Band/tune.wav", 2.0);
    // Only the extension is swapped, giving Band/tune.lrc, so the lyrics share the folder and base
    // name of the audio.
    wav.withFileExtension ("lrc").replaceWithText ("[00:00.50]first line\n[00:01.20]second line\n");

    auto doc = newDocument (nullptr, SongDocument::playFromStart);
    doc->createForMediaFile (wav);
    ASSERT_TRUE (doc->loadFromCurrentFile().wasOk());
    doc->attachDataModels();
    EXPECT_TRUE (doc->isAttached());
    // Playing is the last of the awaited steps, so the wait ends on it and the earlier events can
    // then be looked up in the list.
    ASSERT_TRUE (audio_test_files::pumpUntil ([&] { return events.contains ("play"); }, 5000)) << events.joinIntoString (", ");
    pump();

    // Source arrives, the analysis request follows, then the lyrics beside the audio.
    const auto order = events.joinIntoString (", ");
    EXPECT_LT (events.indexOf ("analysis"), events.indexOf ("play")) << order;
    EXPECT_TRUE (events.contains ("show waveform")) << order;
    EXPECT_TRUE (events.contains ("switch song")) << order;
    EXPECT_GE (lyrics.getNumLines(), 2);
    EXPECT_TRUE (lyrics.getLyricsText (false).contains ("second line"));
    EXPECT_TRUE (host.lyricLaneShown);
    // The lyrics found beside the audio must reach the song tree too, with one child for each line
    // in the model.
    EXPECT_EQ (doc->getChildTree (IDs::Lyric).getNumChildren(), lyrics.getNumLines());

    // A new song shows its first seconds and stays changed (it has never been saved).
    EXPECT_NEAR (view.totalRange.get().getEnd(), 2.0, 0.01);
    EXPECT_NEAR (view.visibleRange.get().getEnd(), 2.0, 0.01);
    EXPECT_TRUE (doc->hasChangedSinceSaved());
    // The request to play is used up by the first playback: the document was made with
    // playFromStart and now reads noPlayback.
    EXPECT_EQ (doc->getStartPlaybackMode(), SongDocument::noPlayback);

    doc->detachDataModels();
    EXPECT_FALSE (doc->isAttached());
    // Detaching also unloads the audio, which leaves the audio model with an empty file name.
    EXPECT_EQ (audio.getAudioFilename(), "");
}

TEST_F (SongDocumentBindingTest, OpenedSavedSongReadsUnchangedAfterTheLoad)
{
    auto doc = saveAndReopen ("saved");
    // The helper's EXPECT failures do not stop the test, so it stops here and does not go on with
    // a half-bound song.
    ASSERT_FALSE (::testing::Test::HasFailure());

    // Binding writes into models and tree alike, yet none of it may look like a user's edit: no
    // changed flag and nothing to undo.
    EXPECT_FALSE (doc->hasChangedSinceSaved());
    EXPECT_FALSE (doc->getUndoManager().canUndo());
    EXPECT_FALSE (events.contains ("play"));
    EXPECT_FALSE (events.contains ("show waveform"));
    EXPECT_FALSE (doc->isNewUnsaved());

    // An edit through a bound model marks the song changed; a view-only property does not.
    doc->getChildTree (IDs::Workspace).setProperty (IDs::MainViewerDisplaying, 2, nullptr);
    EXPECT_FALSE (doc->hasChangedSinceSaved());
    lyrics.importLrc ("[00:00.10]hello\n", 2.0f);
    EXPECT_TRUE (doc->hasChangedSinceSaved());
    doc->detachDataModels();
}

TEST_F (SongDocumentBindingTest, SongWithoutAStoredViewIsTreatedAsNewAndSavesWithoutAQuestion)
{
    const auto wav = makeAudio ("Band/noview.wav", 2.0);
    const auto songFile = paths.root().getChildFile ("Outside/noview.lvsong/noview.song");
    songFile.getParentDirectory().createDirectory();
    // The root element has no children, so there is no Workspace with a stored range. The file
    // already lies in a song folder of its own, though outside SongDir.
    songFile.replaceWithText ("<SongData uuid=\"NoView\" audioFilename=\"" + wav.getFullPathName() + "\"/>");

    auto doc = openAndAttach (songFile, SongDocument::noPlayback);
    ASSERT_TRUE (audio_test_files::pumpUntil ([&] { return events.contains ("show waveform"); }, 5000)) << events.joinIntoString (", ");
    pump();
    EXPECT_TRUE (doc->isNewUnsaved());
    EXPECT_TRUE (doc->wasOpenedWithoutView());
    EXPECT_TRUE (doc->hasChangedSinceSaved());
    EXPECT_NEAR (view.visibleRange.get().getLength(), 2.0, 0.01);

    EXPECT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    EXPECT_TRUE (dialogs.asked.isEmpty()) << dialogs.asked.joinIntoString ("; ");
    // The song counts as new, but its file is already in a matching .lvsong folder, so the save
    // keeps that place and has nothing to ask.
    EXPECT_EQ (doc->getFile(), songFile);
    doc->detachDataModels();
}

TEST_F (SongDocumentBindingTest, ShortAudioRunsNoAnalysisAndEnablesTheCommands)
{
    // Half a second is too short for an analysis, while the 1.5 seconds used in the relinking test
    // are enough. The wait is therefore for the commands being enabled, as no analysis event will
    // come.
    const auto wav = makeAudio ("short.wav", 0.5);
    auto doc = newDocument();
    doc->createForMediaFile (wav);
    doc->attachDataModels();
    ASSERT_TRUE (audio_test_files::pumpUntil ([&] { return events.contains ("commands on"); }, 5000)) << events.joinIntoString (", ");
    EXPECT_FALSE (events.contains ("analysis"));
    EXPECT_FALSE (doc->hasAnalysesToRun());
    doc->detachDataModels();
}

TEST_F (SongDocumentBindingTest, MissingAudioAsksToFindItAndRelinkingLoadsTheNewFile)
{
    const auto wav = makeAudio ("Band/found.wav", 1.5);
    const auto songFile = songDir.getChildFile ("lost.lvsong/lost.song");
    songFile.getParentDirectory().createDirectory();
    songFile.replaceWithText ("<SongData uuid=\"Lost01\" audioFilename=\"/nowhere/lost.wav\"/>");

    dialogs.choiceAnswers = { 0 };          // "Find File..."
    // Both answers must be queued before the song is opened, because the questions come up while
    // it loads and are answered from these lists.
    dialogs.fileAnswers = { wav };
    auto doc = openAndAttach (songFile, SongDocument::noPlayback);
    ASSERT_TRUE (audio_test_files::pumpUntil ([&] { return events.contains ("analysis"); }, 5000))
        << dialogs.asked.joinIntoString ("; ");
    pump();

    EXPECT_TRUE (dialogs.asked.contains ("okcancel: Audio file not found"));
    // The absolute path that was lost is replaced by one relative to AudioDir, as for a newly
    // created song.
    EXPECT_EQ (doc->getSongTree()[IDs::audioFilename].toString(), "Band/found.wav");
    EXPECT_TRUE (doc->hasChangedSinceSaved());
    doc->detachDataModels();
}

TEST_F (SongDocumentBindingTest, UnreadableAudioIsReportedAndRunsNothing)
{
    const auto bad = audioDir.getChildFile ("broken.wav");
    // The file exists and has an audio extension but holds plain text, so it is found and then
    // fails to decode. This is a different case from a missing file, which leads to a question
    // instead of a warning.
    bad.replaceWithText ("this is not audio");
    auto doc = newDocument();
    doc->createForMediaFile (bad);
    doc->attachDataModels();
    ASSERT_TRUE (audio_test_files::pumpUntil ([&] { return dialogs.asked.contains ("warning: Unable to load Audio file"); }, 5000))
        << dialogs.asked.joinIntoString ("; ");
    EXPECT_EQ (doc->getLoadStatus(), SongDocument::LoadStatus::unreadable);
    EXPECT_TRUE (dialogs.lastMessage.contains ("broken.wav"));
    EXPECT_FALSE (events.contains ("analysis"));
    doc->detachDataModels();
}

TEST_F (SongDocumentBindingTest, ChordAndSectionBoundsKeepTheirEndsWhenTheViewRangeIsUnknown)
{
    const auto songFile = songDir.getChildFile ("bounds.lvsong/bounds.song");
    songFile.getParentDirectory().createDirectory();
    songFile.replaceWithText ("<SongData uuid=\"Bnd001\" audioFilename=\"/nowhere/x.wav\">"
                              "<Tonal><Chords><Marker startTime=\"0.0\" endTime=\"100.0\" markerText=\"C\"/>"
                              "<Marker startTime=\"100.0\" endTime=\"200.0\" markerText=\"G\"/></Chords></Tonal>"
                              "<Sections><SectionTimings><Marker startTime=\"0.0\" endTime=\"200.0\" markerText=\"A\"/>"
                              "</SectionTimings></Sections></SongData>");
    dialogs.choiceAnswers = { 1 }; // the missing audio is not looked for
    auto doc = openAndAttach (songFile, SongDocument::noPlayback);
    pump();

    // With no audio and no stored range the song's length is unknown. End times must not be cut to
    // that unknown length: the last chord has to keep 200 and not shrink to zero.
    const auto chordList = chords.getChords();
    ASSERT_EQ (chordList.getNumChildren(), 2);
    EXPECT_NEAR ((double) chordList.getChild (1)[IDs::endTime], 200.0, 1e-3);
    EXPECT_NEAR ((double) sections.getSectionTimings().getChild (0)[IDs::endTime], 200.0, 1e-3);
    doc->detachDataModels();
}
}

TEST_F (SongDocumentBindingTest, APitchViewSettingMarksTheSongChangedAndIsSaved)
{
    auto doc = saveAndReopen ("pitch");
    ASSERT_FALSE (::testing::Test::HasFailure());
    ASSERT_FALSE (doc->hasChangedSinceSaved()) << "the pitch model's replay of its state while binding is not an edit";

    auto& pitch = models.pitch;
    // Writing the state does not announce the change by itself here; the notifySetting call that
    // follows is what tells the document.
    pitch.getState().setProperty (IDs::ShowBgKeys, false, nullptr);
    pitch.notifySetting (2, 0.0f, {});
    EXPECT_TRUE (doc->hasChangedSinceSaved());

    ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    EXPECT_FALSE (doc->hasChangedSinceSaved());
    const auto saved = juce::ValueTree::fromXml (doc->getFile().loadFileAsString());
    ASSERT_TRUE (saved.isValid());
    // The default of true makes a property that was never written fail the check, so the stored
    // false must really be in the file.
    EXPECT_FALSE ((bool) saved.getChildWithName (IDs::PitchViewer).getProperty (IDs::ShowBgKeys, true));
    doc->detachDataModels();
}
