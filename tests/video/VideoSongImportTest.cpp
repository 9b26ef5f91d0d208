/*
 * Drives the opener from video files to song documents, using clips generated at test time. An
 * import finishes later, through the message loop: a test starts one, pumps until the sink has
 * been handed a document or an alert was recorded, and then inspects the document, the shared
 * audio model and the dialogs. The hooks read the fixture's flags when they are called, so a test
 * can change the opener's surroundings while an import is under way.
 */
#include "services/FileOpener.h"

#include "model/SongDocumentTestSupport.h"
#include "support/PumpUntil.h"
#include "support/RecordingDocumentServices.h"
#include "VideoClips.h"

using namespace songdoc_test;

namespace
{
/** The opener as the program makes it: the sink makes a document current (the test's main view
    shows it) and runs its post-load step, as the main window does. */
class VideoSongImportTest : public SongFixture
{
protected:
    VideoSongImportTest()
    {
        // The lambda looks up the current song at each call, so it follows every change of
        // current, including those a test makes itself.
        core.showSongs ([this] { return current.get(); });
        hooks.isShiftDown = [this] { return shift; };
        hooks.isLoadingDocument = [this] { return loading; };
        opener = std::make_unique<FileOpener> (models.store, *settings,
                                               [this] (std::shared_ptr<SongDocument> doc, std::function<void (SongDocument&)> postLoad)
                                               {
                                                   // Recorded before the load is tried, so handed also
                                                   // counts a document the sink then refuses.
                                                   handed.push_back (doc);
                                                   if (! acceptDocuments || doc->loadFromCurrentFile().failed())
                                                       return false;
                                                   // Reached only after a successful load; when loading
                                                   // fails, the previous song stays current and the
                                                   // opener is told false.
                                                   current = doc;
                                                   host.current = doc.get();
                                                   SongDocument::Services services;
                                                   services.window = &host;
                                                   doc->setServices (services);
                                                   // Runs last, when the document is loaded, current
                                                   // and equipped with its services; the step may be
                                                   // empty.
                                                   if (postLoad)
                                                       postLoad (*doc);
                                                   return true;
                                               },
                                               hooks);
    }

    // The name may include a subfolder, as in Band/clip.mp4, which is created first. Without audio
    // the clip has no sound track, which the failing import needs.
    juce::File clip (const juce::String& name, double seconds = 2.0, bool withAudio = true)
    {
        const auto file = audioDir.getChildFile (name);
        file.getParentDirectory().createDirectory();
        juce::StringArray audioArgs;
        // The tone is generated at 48 kHz, whereas the first test finds 44100 in the loaded
        // buffer, so the rate is converted on the way.
        if (withAudio)
            audioArgs = { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + juce::String (seconds), "-c:a", "aac" };
        // EXPECT rather than ASSERT, because the fatal kind returns without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE (video_test::makeClip (file, seconds, audioArgs));
        return file;
    }

    /** Pumps until n documents were handed over or an alert was shown. */
    bool waitForOutcome (size_t n)
    {
        // An alert also gives true, so that a failure ends the wait early; callers must check
        // which of the two happened. Both lists count from their last clearing, so an old alert
        // left in place would end the next wait at once.
        return testing_support::pumpUntil ([&] { return handed.size() >= n || ! dialogs.messages.empty(); }, 60000);
    }

    FileOpener::Hooks hooks;
    std::unique_ptr<FileOpener> opener;
    std::vector<std::shared_ptr<SongDocument>> handed;
    std::shared_ptr<SongDocument> current;
    // Declared before host, whose initialiser uses it: members are constructed in the order of
    // declaration.
    juce::StringArray events;
    testing_support::RecordingDocumentHost host { events };
    bool shift = false, loading = false, acceptDocuments = true;
};
} // namespace

TEST_F (VideoSongImportTest, AVideoBecomesANewSongWithItsSoundtrackAndReopensFromItsFlac)
{
    const auto video = clip ("Band/clip.mp4", 3.0);
    ASSERT_EQ (opener->openFile (video), FileOpener::songOpening);
    EXPECT_TRUE (handed.empty()); // the import runs first
    ASSERT_TRUE (waitForOutcome (1)) << dialogs.lastMessage;
    ASSERT_TRUE (dialogs.messages.empty()) << dialogs.lastMessage;

    // The document is kept alive by handed and current. Both let go of it when the video is opened
    // again below, so this reference is not used after that.
    auto& song = *handed[0];
    EXPECT_TRUE (song.isVideoSong());
    EXPECT_TRUE (song.isNewUnsaved());
    EXPECT_EQ (song.getVideoFilePath (true), video.getFullPathName());
    EXPECT_EQ (song.getFile(), SongDocument::getSongFileForMediaFile (video));
    EXPECT_NEAR (audio.getAudioLength(), 3.0, 0.05);
    ASSERT_NE (audio.getPrimarySource(), nullptr);
    EXPECT_EQ (audio.getPrimarySource()->getBuffer()->getNumChannels(), 2);
    EXPECT_EQ (audio.getPrimarySource()->getBuffer()->sampleRate, 44100.0);

    // Saved, the soundtrack goes beside the song as FLAC; opening the video again opens the song,
    // whose audio is that file: nothing is extracted.
    ASSERT_EQ (song.save(), juce::FileBasedDocument::savedOk) << dialogs.lastMessage;
    const auto flac = song.getFile().getSiblingFile ("audio_clip.flac");
    ASSERT_TRUE (flac.existsAsFile());
    EXPECT_TRUE (dialogs.asked.contains ("progress: Saving video audio..."));

    handed.clear();
    ASSERT_EQ (opener->openFile (video), FileOpener::songOpening);
    ASSERT_EQ (handed.size(), 1u); // at once: no import
    EXPECT_FALSE (handed[0]->isNewUnsaved());
    EXPECT_TRUE (handed[0]->isVideoSong());
    EXPECT_EQ (handed[0]->getAudioFilePath (true), flac.getFullPathName());

    // With Shift held the video is imported again into a new song.
    handed.clear();
    shift = true;
    ASSERT_EQ (opener->openFile (video), FileOpener::songOpening);
    EXPECT_TRUE (handed.empty());
    ASSERT_TRUE (waitForOutcome (1));
    EXPECT_TRUE (handed[0]->isNewUnsaved());
}

TEST_F (VideoSongImportTest, AFailedImportShowsTheAlertOfItsKind)
{
    ASSERT_TRUE (opener->createFromVideo (clip ("mute.mp4", 2.0, false), true));
    ASSERT_TRUE (waitForOutcome (1));
    EXPECT_TRUE (handed.empty());
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, "Unable to Import Video");
    EXPECT_EQ (dialogs.messages[0].message,
               "This video does not contain an audio track that Lyrovant can decode. Choose a video with a supported audio "
               "track.\n\nDetails: The video does not contain a readable audio stream: Stream not found (0xadabac08)");

    // Without this the alert of the mute clip would satisfy the next wait before the broken file
    // had been tried.
    dialogs.messages.clear();
    const auto broken = audioDir.getChildFile ("broken.mkv");
    ASSERT_TRUE (broken.replaceWithText ("not a video"));
    ASSERT_TRUE (opener->createFromVideo (broken, true));
    ASSERT_TRUE (waitForOutcome (1));
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_TRUE (dialogs.messages[0].message.startsWith ("Lyrovant could not decode this video's audio."));
    EXPECT_TRUE (dialogs.messages[0].message.endsWith ("Details: Could not open the video for audio extraction: Invalid data "
                                                       "found when processing input (0xbebbb1b7)"));
}

TEST_F (VideoSongImportTest, OnlyTheNewestImportIsUsedAndOnlyWhileTheSameSongIsCurrent)
{
    const auto first = clip ("first.mp4"), second = clip ("second.mp4");
    ASSERT_TRUE (opener->createFromVideo (first, true));
    ASSERT_TRUE (opener->createFromVideo (second, true));
    ASSERT_TRUE (waitForOutcome (1));
    // The wait above ends at the first document. The extra time gives the superseded import a
    // chance to deliver too, which the count of one would then expose.
    testing_support::pumpFor (300);
    ASSERT_EQ (handed.size(), 1u);
    EXPECT_EQ (handed[0]->getVideoFilePath (true), second.getFullPathName());

    // Another song became current while the import ran: its result is dropped.
    handed.clear();
    ASSERT_TRUE (opener->createFromVideo (first, false));
    // Swapped with no pumping since the import began, so the song that was current at its start is
    // no longer current when the result is handled.
    current = std::make_shared<SongDocument> (audio, nullptr, 0);
    // There is no event to wait for when a result is dropped, so a fixed time has to outlast the
    // import of a two second clip.
    testing_support::pumpFor (1500);
    EXPECT_TRUE (handed.empty());

    // So is a result that arrives while the window loads a song, or after shutdown began.
    ASSERT_TRUE (opener->createFromVideo (first, false));
    loading = true;
    testing_support::pumpFor (1500);
    EXPECT_TRUE (handed.empty());
    // Reset so that in the next case only the shutdown can be the reason for dropping the result.
    loading = false;
    ASSERT_TRUE (opener->createFromVideo (first, false));
    core.window.shuttingDown = true;
    testing_support::pumpFor (1500);
    EXPECT_TRUE (handed.empty());
    // Covers all the imports above: a dropped result is silent and raises no alert either.
    EXPECT_TRUE (dialogs.messages.empty());
}

TEST_F (VideoSongImportTest, ReextractionInstallsTheSoundtrackAgainAndAsksForAMissingVideo)
{
    const auto video = clip ("again.mp4", 2.0);
    ASSERT_TRUE (opener->createFromVideo (video, true));
    ASSERT_TRUE (waitForOutcome (1));
    auto song = handed[0];
    ASSERT_EQ (song->save(), juce::FileBasedDocument::savedOk);
    // The starting point for the later check that installing the soundtrack again marks the song
    // as changed.
    EXPECT_FALSE (song->hasChangedSinceSaved());

    // Not the current song: nothing starts.
    SongDocument other (audio, nullptr, 0);
    // This document uses the same audio model, but it is not the one current holds.
    EXPECT_FALSE (opener->reextractVideoAudio (other));

    // Leaves no primary source, so the wait below can end only once a soundtrack has been
    // installed again. The result goes into the existing song, and handed, which still holds one
    // document, could not signal it.
    audio.unloadAudio();
    ASSERT_TRUE (opener->reextractVideoAudio (*song));
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return audio.getPrimarySource() != nullptr; }, 60000));
    EXPECT_NEAR (audio.getAudioLength(), 2.0, 0.05);
    EXPECT_TRUE (song->hasChangedSinceSaved()); // the soundtrack is written again on the next save

    // The video moved away: the user is asked for it; no answer, no import.
    const auto moved = audioDir.getChildFile ("moved.mp4");
    ASSERT_TRUE (video.moveFileTo (moved));
    EXPECT_FALSE (opener->reextractVideoAudio (*song));
    EXPECT_TRUE (dialogs.asked.contains ("open: Find the source video file..."));
    // Until now the dialog had no file to give, which counts as no answer. With the moved file as
    // the answer the import starts, and the song already holds the new path before any pumping.
    dialogs.fileToReturn = moved;
    EXPECT_TRUE (opener->reextractVideoAudio (*song));
    EXPECT_EQ (song->getVideoFilePath (true), moved.getFullPathName());
    testing_support::pumpFor (500);
    EXPECT_TRUE (dialogs.messages.empty()) << dialogs.lastMessage;
}
