/*
 * Drives FileOpener against the fixture's song and audio folders and checks what comes out on the
 * far side: documents handed over, calls to hooks and window, and dialog titles. Hooks and window
 * write into one shared list of strings, while the function that receives documents stores them
 * and answers with a flag the test can flip. The value returned by openFile is read together with
 * these records, so a test that makes several calls has to clear them or count on from the earlier
 * ones.
 */
#include "services/FileOpener.h"

#include "model/LyricDataModel.h"
#include "model/SongDocumentTestSupport.h"
#include "model/practice/MetronomeDataModel.h"

using namespace songdoc_test;

namespace
{
/** The main window's side as the opener reaches it: every lane hidden, each call noted in calls. */
class RecordingWindow : public FileOpener::Window
{
public:
    explicit RecordingWindow (juce::StringArray& callList) : calls (callList) {}

    bool isTrackVisible (int) override { return false; }
    void setTrackVisible (int kind, bool) override { calls.add ("show lane " + juce::String (kind)); }
    void showTabForLoadedItem (int kind) override { calls.add ("tab " + juce::String (kind)); }
    // The argument is dropped, so a test sees that an action was set but not which one.
    void setPendingTabAction (int) override { calls.add ("pending tab"); }
    // Leaves no trace in calls, so a focus change cannot fail a row that expects silence.
    void focusMainContent() override {}

private:
    // Refers to the fixture's list, which puts window calls and hook calls in one sequence; the
    // list must outlive this window.
    juce::StringArray& calls;
};

class FileOpenerTest : public SongFixture
{
protected:
    FileOpenerTest()
    {
        // Reads the flag at call time, so a test can press Shift between two openFile calls.
        hooks.isShiftDown = [this] { return shift; };
        // File size decides the answer: empty.lvpl has 0 bytes and counts as unreadable, while
        // list.lvpl holds a word and counts as loaded.
        hooks.openPlaylist = [this] (const juce::File& f) { calls.add ("playlist " + f.getFileName()); return f.getSize() > 0; };
        hooks.addToRecentPlaylists = [this] (const juce::File& f) { calls.add ("recent playlist " + f.getFileName()); };
        hooks.loadReferenceLabFile = [this] (const juce::File& f, double) { calls.add ("lab " + f.getFileName()); };
        hooks.loadReferenceBeatsFile = [this] (const juce::File& f, double) { calls.add ("beats " + f.getFileName()); };
        // The receiver's second argument, a function that takes the document, is not called here,
        // so nothing it would do shows up in these tests.
        opener = std::make_unique<FileOpener> (models.store, *settings,
                                               [this] (std::shared_ptr<SongDocument> doc, std::function<void (SongDocument&)>)
                                               {
                                                   // Stored before the answer is given, so a refused
                                                   // document lands in handed as well.
                                                   handed.push_back (doc);
                                                   return acceptDocuments;
                                               },
                                               hooks, &window);
    }

    // File names count from zero: a count of 3 gives stem0.wav, stem1.wav and stem2.wav.
    juce::File makeStemsFolder (const juce::String& name, int count)
    {
        const auto folder = audioDir.getChildFile (name);
        for (int i = 0; i < count; ++i)
            touch (folder.getChildFile ("stem" + juce::String (i) + ".wav"));
        return folder;
    }

    LyricDataModel& lyrics = models.lyrics;
    juce::StringArray calls;
    FileOpener::Hooks hooks;
    RecordingWindow window { calls };
    // Declared after hooks and window, so it is destroyed before them; it was given the window's
    // address.
    std::unique_ptr<FileOpener> opener;
    std::vector<std::shared_ptr<SongDocument>> handed;
    bool shift = false;
    // The receiver's answer; false plays a main window that turns the document down.
    bool acceptDocuments = true;
};

// A row passes on three things: the returned kind, the number of documents and the text in its
// last column. An empty last column is the stricter one, since then neither a call nor a dialog
// may occur.
TEST_F (FileOpenerTest, DispatchesEveryKindOfFileByItsExtension)
{
    const auto song = touch (songDir.getChildFile ("Band/old.lvsong/old.song"));
    song.replaceWithText ("<SongData uuid=\"Old001\"/>");
    touch (audioDir.getChildFile ("list.lvpl")).replaceWithText ("playlist");
    audioDir.getChildFile ("lyrics.lrc").replaceWithText ("[00:01.00]line\n");

    struct Case
    {
        const char* name;
        juce::File file;
        // In these rows 2 goes with a loaded playlist and 1 with songs, audio, stems and video;
        // the video row has no document, as only its import starts. The rest give 0.
        int kind;
        int documents;      // documents handed to the main window
        const char* call;   // a hook that must have been called, or a dialog title
    };
    // Building the table runs touch and makeStemsFolder for the rows that use them, so their files
    // are on disk before the first openFile.
    const Case cases[] = {
        { "MIDI is ignored silently", touch (audioDir.getChildFile ("a.mid")), 0, 0, "" },
        { "MIDI in capitals is not recognised", touch (audioDir.getChildFile ("b.MID")), 0, 0, "warning: Invalid File Dropped." },
        { "video starts its import", touch (audioDir.getChildFile ("clip.mp4")), 1, 0, "pending tab" },
        { "audio makes a new song", touch (audioDir.getChildFile ("Band/new.wav")), 1, 1, "pending tab" },
        { "mogg is read as ogg", touch (audioDir.getChildFile ("multi.mogg")), 1, 1, "pending tab" },
        { "song file", song, 1, 1, "pending tab" },
        { "song folder", song.getParentDirectory(), 1, 1, "pending tab" },
        { "playlist", audioDir.getChildFile ("list.lvpl"), 2, 0, "recent playlist list.lvpl" },
        { "corrupt playlist", touch (audioDir.getChildFile ("empty.lvpl")).withFileExtension ("lvpl"), 0, 0,
          "warning: Playlist is not a valid Lyrovant Playlist file." },
        { "lyrics", audioDir.getChildFile ("lyrics.lrc"), 0, 0, "show lane 6" },
        { "lab reference", touch (audioDir.getChildFile ("ref.lab")), 0, 0, "lab ref.lab" },
        { "section reference", touch (audioDir.getChildFile ("ref.secs")), 0, 0, "lab ref.secs" },
        { "segment folder", touch (audioDir.getChildFile ("my_segments/x.dat")), 0, 0, "lab x.dat" },
        { "beats reference", touch (audioDir.getChildFile ("ref.beats")), 0, 0, "beats ref.beats" },
        { "txt reference", touch (audioDir.getChildFile ("ref.txt")), 0, 0, "beats ref.txt" },
        { "unknown", touch (audioDir.getChildFile ("x.xyz")), 0, 0, "warning: Invalid File Dropped." },
        { "folder of stems", makeStemsFolder ("Stems3", 3), 1, 1, "pending tab" },
        { "folder of 21 files", makeStemsFolder ("Stems21", 21), 0, 0, "warning: Inadequate Files" },
        { "empty folder", makeStemsFolder ("Nothing", 0), 0, 0, "warning: Inadequate Files" },
    };
    // The empty playlist must really be empty.
    audioDir.getChildFile ("empty.lvpl").replaceWithText ("");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The records are shared by all rows: a leftover call could satisfy a later row or break
        // one that expects silence.
        handed.clear();
        calls.clear();
        dialogs.asked.clear();
        EXPECT_EQ (opener->openFile (c.file), c.kind);
        EXPECT_EQ ((int) handed.size(), c.documents);
        const juce::String expected (c.call);
        // A match in either list is enough, so a filled last column does not rule out further
        // calls.
        if (expected.isNotEmpty())
            EXPECT_TRUE (calls.contains (expected) || dialogs.asked.contains (expected))
                << calls.joinIntoString ("; ") << " | " << dialogs.asked.joinIntoString ("; ");
        else
            EXPECT_TRUE (calls.isEmpty() && dialogs.asked.isEmpty()) << calls.joinIntoString ("; ");
    }
}

TEST_F (FileOpenerTest, AudioWithAnExistingSongOpensItUnlessShiftIsHeld)
{
    const auto wav = touch (audioDir.getChildFile ("Band/tune.wav"));
    {
        // The block saves a song for the audio file and then drops the document, so openFile has
        // to find the song on disk.
        auto doc = std::make_unique<SongDocument> (audio, nullptr, 0);
        doc->createForMediaFile (wav);
        ASSERT_EQ (doc->save(), juce::FileBasedDocument::savedOk);
    }

    ASSERT_EQ (opener->openFile (wav), FileOpener::songOpening);
    ASSERT_EQ (handed.size(), 1u);
    EXPECT_FALSE (handed[0]->isNewUnsaved());
    // The song's place mirrors that of its audio: Band/tune.wav under audioDir gives
    // Band/tune.lvsong/tune.song under songDir.
    EXPECT_EQ (handed[0]->getFile(), songDir.getChildFile ("Band/tune.lvsong/tune.song"));
    EXPECT_EQ (handed[0]->getStartPlaybackMode(), SongDocument::playIfNew);

    // With Shift held the saved song is passed over, and the same audio file gives a new unsaved
    // document.
    shift = true;
    ASSERT_EQ (opener->openFile (wav), FileOpener::songOpening);
    ASSERT_EQ (handed.size(), 2u);
    EXPECT_TRUE (handed[1]->isNewUnsaved());
    EXPECT_EQ (handed[1]->getStartPlaybackMode(), SongDocument::playFromStart);
}

TEST_F (FileOpenerTest, StemFoldersBecomeExternalStemSongsAndRefusedDocumentsReportNothing)
{
    const auto folder = makeStemsFolder ("Take", 2);
    ASSERT_EQ (opener->openFile (folder), FileOpener::songOpening);
    ASSERT_EQ (handed.size(), 1u);
    EXPECT_TRUE (handed[0]->isExternalStems());
    EXPECT_EQ (handed[0]->getExternalStemsFolder (true), folder.getFullPathName());

    // A song folder that lost its song file is a folder of audio files.
    const auto orphan = makeStemsFolder ("Orphan.lvsong", 1);
    ASSERT_EQ (opener->openFile (orphan), FileOpener::songOpening);
    ASSERT_EQ (handed.size(), 2u);
    EXPECT_TRUE (handed[1]->isExternalStems());

    acceptDocuments = false;
    EXPECT_EQ (opener->openFile (touch (audioDir.getChildFile ("refused.wav"))), FileOpener::nothingToShow);
}

TEST_F (FileOpenerTest, RecentFilesAndRelativePathsResolve)
{
    const auto song = touch (songDir.getChildFile ("Rel/r.lvsong/r.song"));
    song.replaceWithText ("<SongData/>");
    settings->getRecentFiles().clear();
    settings->getRecentFiles().addFile (song);

    // One recent file is listed and 256 is its number; 255 lies below the range and 257 asks for a
    // second entry that does not exist.
    opener->openRecentFile (255);
    opener->openRecentFile (257);
    EXPECT_TRUE (handed.empty());
    opener->openRecentFile (256);
    ASSERT_EQ (handed.size(), 1u);

    opener->resolveAndOpenPath ("Rel/r.lvsong/r.song");
    EXPECT_EQ (handed.size(), 2u);
    EXPECT_EQ (FileOpener::getSongFileInFolder (song.getParentDirectory()), song);
    // The song lies two folders further down, in Rel/r.lvsong, and is not found from songDir.
    EXPECT_EQ (FileOpener::getSongFileInFolder (songDir), juce::File());
}

TEST_F (FileOpenerTest, SongFilesWaitWhileTheMetronomeModelCountsIn)
{
    const auto song = touch (songDir.getChildFile ("Count/c.lvsong/c.song"));
    song.replaceWithText ("<SongData/>");
    auto& metronome = models.metronome;

    metronome.setCountInRunning (true);
    EXPECT_EQ (opener->openSongDocument (song, 0), nullptr);
    EXPECT_TRUE (handed.empty());

    metronome.setCountInRunning (false);
    EXPECT_NE (opener->openSongDocument (song, 0), nullptr);
    // A count of 1 also shows that the request refused during the count-in was not replayed along
    // with this one.
    EXPECT_EQ (handed.size(), 1u);
}
}
