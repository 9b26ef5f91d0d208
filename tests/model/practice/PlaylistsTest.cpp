// The playlist file (".lvpl"), the playlist document, the track information records with their
// reader, and the playlists model: its order of playback, auto-advance and following songs
// opened elsewhere.
#include "app/AppSettings.h"
#include "model/SongDocument.h"
#include "model/SongPlayback.h"
#include "model/practice/MusicTrackInfoReader.h"
#include "model/practice/Playlist.h"
#include "model/practice/PlaylistsDataModel.h"
#include "model/practice/SongPathProbe.h"
#include "model/practice/TransportModel.h"
#include "support/DummyAudioDevice.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <set>

namespace
{
// Runs playlist files, the playlist object, track records and the playlists model against real
// files in a scratch folder. The fixture plays the part of the main window: when a song is to be
// opened it notes the file and the mode, then makes a document of that file the shown one. The end
// of playback and songs opened elsewhere are imitated by calling the model directly. Most song
// files hold just "x", so these tests depend on paths and notifications, not on song contents.
juce::String bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString();
}

// The parent folder is made first because the file cannot be written without it. The file is
// returned so that a call can stand inside a larger expression.
juce::File touch (const juce::File& f, const juce::String& text = "x")
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText (text);
    return f;
}

// One object listens to both the model and a playlist. The fixture registers it with the model
// only; a test that wants playlist changes adds it to its playlist and must remove it again.
struct Recorder : PlaylistsDataModel::Listener, Playlist::Listener
{
    void activePlaylistChanged (const std::shared_ptr<Playlist>& p) override { active.push_back (p); }
    void currentSongChanged (int index, bool) override { current.push_back (index); }
    // As the tests below expect, change 0 is an added song, 1 a removed one and 2 a moved one. The
    // index is the song's new place, or -1 after a removal.
    void playlistChanged (int change, int index) override { changes.push_back ({ change, index }); }

    std::vector<std::shared_ptr<Playlist>> active;
    std::vector<int> current;
    std::vector<std::pair<int, int>> changes;
};

class PlaylistsTest : public ::testing::Test
{
protected:
    PlaylistsTest()
    {
        songs.createDirectory();
        lists.createDirectory();
        model.setSongsFolder (songs);
        model.setPlaylistsFolder (lists);
        core.showSongs ([this] { return document.get(); });
        // The document is swapped before this returns, so code that asks for the shown song
        // straight after opening one already gets the new file.
        core.window.opening = [this] (const juce::File& f, int mode)
        {
            opened.push_back ({ f, mode });
            showDocument (f);
            return true;
        };
        core.documentServices.playback = &playback;
        model.addListener (&recorder);
        transport.audioDeviceStateChanged (&device);
    }

    // This body runs while the recorder still exists; the members are destroyed after it.
    ~PlaylistsTest() override { model.removeListener (&recorder); }

    /** A playlist file in the playlists folder listing song files made in the songs folder. */
    std::shared_ptr<Playlist> makePlaylist (const juce::String& fileName, int songCount)
    {
        const auto f = lists.getChildFile (fileName);
        // The name line takes the whole file name with its extension, so a new playlist is called
        // "rock.lvpl", not "rock", until a test renames it.
        juce::String text = "# Lyrovant Playlist v1.00\r\n# Name=" + fileName + "\r\n# Description=\r\n# Duration=0.0\r\n";
        for (int i = 0; i < songCount; ++i)
        {
            // Song files are named by index alone, so playlists made in one test share s0.song,
            // s1.song and so on.
            touch (songs.getChildFile ("s" + juce::String (i) + ".song"));
            text << "s" << i << ".song\r\n";
        }
        f.replaceWithText (text);
        return model.getPlaylist (f);
    }

    juce::File song (int i) const { return songs.getChildFile ("s" + juce::String (i) + ".song"); }

    /** The main window shows a song document of that file. */
    void showDocument (const juce::File& f)
    {
        // The document is only told its file and nothing is read from it, which is why a song file
        // holding "x" will do.
        document = std::make_unique<SongDocument> (models.audio, nullptr, 0);
        document->setFile (f);
    }

    /** A song opened outside the playlist: the document changes, then the audio name. */
    void openElsewhere (const juce::File& f)
    {
        // The document has to change before the model is told: the name passed on ends in ".wav"
        // while the playlist entries end in ".song".
        showDocument (f);
        model.audioFilenameChanged (f.withFileExtension ("wav").getFullPathName());
    }

    // Members are built from top to bottom, and the order matters: the two folders further down
    // are made from paths.root(), so the scratch paths must exist before them.
    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs dialogs { core };
    testing_support::DummyAudioDevice device;
    testing_support::RegisteredModels models;
    PlaylistsDataModel& model = models.playlists;
    TransportModel& transport = models.transport;
    juce::File songs = paths.root().getChildFile ("Songs");
    juce::File lists = paths.root().getChildFile ("Playlists");
    /** Counts the plays asked of the song's player. */
    struct CountingPlayback : SongPlayback
    {
        void play() override { ++plays; }
        // The player never reports its end by itself; a test that needs the end calls
        // playbackReachedEnd.
        bool playerIsAtEnd() const override { return false; }
        void switchPlayerSource (bool) override {}
        int plays = 0;
    };

    /** The messages shown, as "title: text". */
    juce::StringArray messages() const
    {
        juce::StringArray shown;
        for (const auto& m : dialogs.messages)
            shown.add (m.title + ": " + m.message);
        return shown;
    }

    // The document is built on models.audio. Declared after models, it is destroyed before them.
    std::unique_ptr<SongDocument> document;
    CountingPlayback playback;
    std::vector<std::pair<juce::File, int>> opened;
    Recorder recorder;
};

//==============================================================================
// The file format

TEST_F (PlaylistsTest, WritesSixCrLfLinesForAnOrdinaryPlaylistAndTheBundledLineForAnOwnFolderOne)
{
    auto p = makePlaylist ("rock.lvpl", 2);
    // Renaming also renames the file, from rock.lvpl to Rock.lvpl, so the path is taken after this
    // call.
    p->setName ("Rock");
    const auto file = p->getFile();
    EXPECT_EQ (file.getFileName(), "Rock.lvpl");
    p->setDescription ({});
    // The duration text is stored as it stands.
    juce::String expected = "# Lyrovant Playlist v1.00\r\n# Name=Rock\r\n# Description=\r\n# Duration=0.0\r\ns0.song\r\ns1.song\r\n";
    ASSERT_TRUE (p->save());
    EXPECT_EQ (bytesOf (file), expected);

    const auto reread = std::make_shared<Playlist> (&model);
    // A duration in words is not parsed into a number: it goes through a load and a save letter
    // for letter.
    touch (file, "# Lyrovant Playlist v1.00\r\n# Name=Rock\r\n# Description=\r\n# Duration=3 mins 5 secs\r\ns0.song\r\ns1.song\r\n");
    ASSERT_TRUE (reread->load (file));
    EXPECT_EQ (reread->getDurationText(), "3 mins 5 secs");
    ASSERT_TRUE (reread->save());
    EXPECT_EQ (bytesOf (file), "# Lyrovant Playlist v1.00\r\n# Name=Rock\r\n# Description=\r\n# Duration=3 mins 5 secs\r\ns0.song\r\ns1.song\r\n");

    reread->setOwnFolder (true);
    ASSERT_TRUE (reread->save());
    // The extra line comes after the duration and before the songs, and has a blank before its
    // line end. The reader accepts that blank, as the property line test shows.
    EXPECT_EQ (bytesOf (file), "# Lyrovant Playlist v1.00\r\n# Name=Rock\r\n# Description=\r\n# Duration=3 mins 5 secs\r\n# IsBundled=1 \r\ns0.song\r\ns1.song\r\n");
    // The file must begin with the "#" of the header, without a byte order mark before it.
    EXPECT_FALSE (bytesOf (file).startsWith ("\xef\xbb\xbf"));
}

TEST_F (PlaylistsTest, CreatingAFileWritesFourLinesAndNeverOverwrites)
{
    const auto f = lists.getChildFile ("new.lvpl");
    ASSERT_TRUE (model.createPlaylistFile (f, "New", "About it"));
    const juce::String expected = "# Lyrovant Playlist v1.00\r\n# Name=New\r\n# Description=About it\r\n# Duration=0.0\r\n";
    EXPECT_EQ (bytesOf (f), expected);
    // The second call fails because the file exists, and the bytes are compared again to show that
    // the failed call wrote nothing.
    EXPECT_FALSE (model.createPlaylistFile (f, "Other", ""));
    EXPECT_EQ (bytesOf (f), expected);
}

TEST_F (PlaylistsTest, ReadingAcceptsOrRefusesFilesByTheirFirstLines)
{
    struct Row { const char* text; bool loads; int songs; };
    const Row rows[] = {
        { "# Lyrovant Playlist v1.00", false, 0 },                    // one line: refused
        { "# Lyrovant Playlist v1.00\r\n", true, 0 },                 // header and a line end
        { "# Lyrovant Playlist v1.00\r\na.song", true, 1 },           // two lines
        { "# Lyrovant Playlist v1.00\r\n# Name=x\r\na.song\r\n", true, 1 },
        { "# lyrovant playlist v1.00\r\na.song\r\n", false, 0 },      // other letter case
        { "# Lyrovant Playlist v7.5\r\na.song\r\n", true, 1 },        // any version
        { "", false, 0 },
    };
    for (const auto& row : rows)
    {
        const auto f = touch (lists.getChildFile ("t.lvpl"), row.text);
        // Each row gets a playlist of its own, so nothing read from an earlier row can make a
        // later one pass.
        Playlist p (&model);
        EXPECT_EQ (p.load (f), row.loads) << row.text;
        EXPECT_EQ (p.size(), row.songs) << row.text;
        // This picks the row with a header and nothing else. It loads, but leaves the texts empty;
        // the file's name is not used in place of a missing name.
        if (row.loads && row.songs == 0)
        {
            EXPECT_TRUE (p.getName().isEmpty());
            EXPECT_TRUE (p.getDescription().isEmpty());
            EXPECT_TRUE (p.getDurationText().isEmpty());
        }
    }
}

TEST_F (PlaylistsTest, WhatIsNoRegularFileOrTooLargeIsRefusedWithTheReason)
{
    // Collects the log lines of one read.
    struct LogCapture : juce::Logger
    {
        // The current logger is a global pointer that JUCE does not own. It is reset in the
        // destructor, or later log lines would go to an object that is gone.
        LogCapture() { juce::Logger::setCurrentLogger (this); }
        ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };
    // A sparse file one byte over the limit, beginning with a valid header.
    const auto large = touch (lists.getChildFile ("large.lvpl"), "# Lyrovant Playlist v1.00\r\na.song\r\n");
    // The first two lines alone would load as a playlist with one song, so the refusal can only
    // come from the size. Truncating upwards lengthens the file without writing its bytes.
    ASSERT_EQ (::truncate (large.getFullPathName().toRawUTF8(), (off_t) Playlist::kMaxFileBytes + 1), 0);
    struct Case { const char* name; juce::File file; const char* reason; };
    const Case cases[] = {
        { "a character device", juce::File ("/dev/null"), "/dev/null is a device, not a file" },
        { "a folder", lists, "is a folder, not a file" },
        { "larger than the limit", large, "large.lvpl is too large" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The capture lives for one pass of the loop, so a reason logged for one case cannot
        // satisfy the next.
        LogCapture log;
        Playlist p (&model);
        EXPECT_FALSE (p.load (c.file));
        EXPECT_EQ (p.size(), 0);
        const auto logged = log.lines.joinIntoString ("\n");
        // The start of the message is fixed, but the reason is looked for anywhere after it
        // because the scratch folder's path differs from run to run.
        EXPECT_TRUE (logged.startsWith ("Playlist not read: ") && logged.contains (c.reason)) << logged;
    }
}

TEST_F (PlaylistsTest, PropertyLinesMatchTheirKeysInAnyCaseWithBlanks)
{
    struct Row { const char* line; const char* name; const char* description; bool ownFolder; };
    // Keys are trimmed and compared without regard to case. Only the first "=" divides key from
    // value, so "a=b = c" survives whole. The bundled flag is on for a number other than 0: -3
    // sets it, while "yes" leaves it off.
    const Row rows[] = {
        { "  #  NAME  =  Rock Hits  ", "Rock Hits", "", false },
        { "# Description=a=b = c", "", "a=b = c", false },
        { "# IsBundled=1 ", "", "", true },
        { "# isbundled = -3", "", "", true },
        { "# IsBundled=0", "", "", false },
        { "# IsBundled=yes", "", "", false },
        { "# Colour=red", "", "", false },
        { "# just a comment", "", "", false },
    };
    for (const auto& row : rows)
    {
        const auto f = touch (lists.getChildFile ("p.lvpl"), juce::String ("# Lyrovant Playlist v1.00\r\n") + row.line + "\r\n");
        Playlist p (&model);
        ASSERT_TRUE (p.load (f)) << row.line;
        EXPECT_EQ (p.getName(), juce::String (row.name)) << row.line;
        EXPECT_EQ (p.getDescription(), juce::String (row.description)) << row.line;
        EXPECT_EQ (p.isOwnFolder(), row.ownFolder) << row.line;
        // Unknown keys and plain comments are passed over, and none of them is taken for a song.
        EXPECT_EQ (p.size(), 0) << row.line;
    }
}

TEST_F (PlaylistsTest, SongLinesNeedTheSongExtensionAndLineEndsAndByteOrderMarksReadAlike)
{
    // Three of the lines count as songs: a.song, B.SONG and e.Song. The wrong extension in "c.mp3"
    // and the trailing blank in "d.song " rule those two out, and empty or blank lines are
    // skipped.
    const auto body = juce::String ("# Lyrovant Playlist v1.00\n# Name=N\na.song\nB.SONG\nc.mp3\nd.song \n\n   \ne.Song\n");
    const juce::String variants[] = { body, body.replace ("\n", "\r\n"), body.replace ("\n", "\r"),
                                      juce::String::fromUTF8 ("\xef\xbb\xbf") + body };
    for (const auto& text : variants)
    {
        const auto f = lists.getChildFile ("v.lvpl");
        // A JUCE file stream opened on an existing file writes at its end. Without this deletion
        // the second variant would be appended to the first.
        f.deleteFile();
        juce::FileOutputStream out (f);
        // The text goes out as raw bytes, so each variant's own line ends and byte order mark
        // reach the disk unchanged.
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        // The stream is still open when the playlist reads the file, so buffered bytes must be
        // written out first.
        out.flush();
        Playlist p (&model);
        ASSERT_TRUE (p.load (f));
        EXPECT_EQ (p.getName(), "N");
        ASSERT_EQ (p.size(), 3);
        EXPECT_EQ (p.getStoredPath (0), "a.song");
        EXPECT_EQ (p.getStoredPath (1), "B.SONG");
        EXPECT_EQ (p.getStoredPath (2), "e.Song");
    }
}

TEST_F (PlaylistsTest, AddedPathsAreStoredRelativeToTheBaseFolderWithTheSongFolderCorrection)
{
    auto p = makePlaylist ("paths.lvpl", 0);
    ASSERT_NE (p, nullptr);
    const auto elsewhere = paths.root().getChildFile ("Elsewhere/x.song");
    // Only the folder is made, not a song inside it. That is enough for "Moved.song" to become
    // "Moved.lvsong/Moved.song", while "Missing.song", which has no such folder, stays as given.
    songs.getChildFile ("Moved.lvsong").createDirectory();

    struct Row { juce::String given; juce::String stored; };
    const Row rows[] = {
        { songs.getChildFile ("Band/a.song").getFullPathName(), "Band/a.song" },   // below the songs folder
        { elsewhere.getFullPathName(), "../Elsewhere/x.song" },                     // same root elsewhere
        { "Moved.song", "Moved.lvsong/Moved.song" },                                 // moved into its song folder
        { "Band\\b.song", "Band/b.song" },                                           // "\" is a separator
        { "Missing.song", "Missing.song" },                                          // no song folder: unchanged
        { songs.getChildFile ("c.wav").getFullPathName(), "" },                     // not a song: refused
    };
    for (const auto& row : rows)
    {
        const int before = p->size();
        // None of the songs in these rows exists on disk, so adding goes by the path alone. Index
        // -1 appends, which is why the new entry is looked up at the old size.
        p->addSong (row.given, -1, false);
        if (row.stored.isEmpty())
        {
            EXPECT_EQ (p->size(), before) << row.given;
            continue;
        }
        ASSERT_EQ (p->size(), before + 1) << row.given;
        EXPECT_EQ (p->getStoredPath (before), row.stored) << row.given;
    }
    // The way back: a stored relative path leads to the same absolute file again, also when it
    // climbs out of the songs folder.
    EXPECT_EQ (p->getSongFile (0), songs.getChildFile ("Band/a.song"));
    EXPECT_EQ (p->getSongFile (1), elsewhere);

    // An own-folder playlist stores its songs relative to its own folder.
    p->setOwnFolder (true);
    // The base is now the folder that holds the playlist file, so a song below it needs no "..".
    p->addSong (lists.getChildFile ("mine/z.song").getFullPathName(), -1, false);
    EXPECT_EQ (p->getStoredPath (p->size() - 1), "mine/z.song");
}

TEST_F (PlaylistsTest, StoredPathsWithDotStepsFindTheFileTheFrameworkFinds)
{
    // Paths other than plain named steps are resolved without the framework's step-by-step
    // removal of "." and ".." (seconds to minutes on a long damaged line), to the same file.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Row { juce::String stored; juce::File expected; };
    // Each ".." takes away one named step. "A/B/../../../up.song" goes down two folders and up
    // three, so it ends beside the songs folder and not in it.
    const Row rows[] = {
        { "./a.song", songs.getChildFile ("a.song") },
        { "Band/./b.song", songs.getChildFile ("Band/b.song") },
        { "Band//b.song", songs.getChildFile ("Band/b.song") },
        { "Band/../c.song", songs.getChildFile ("c.song") },
        { "../Elsewhere/x.song", paths.root().getChildFile ("Elsewhere/x.song") },
        { "../../x.song", paths.root().getParentDirectory().getChildFile ("x.song") },
        { "A/B/../../../up.song", paths.root().getChildFile ("up.song") },
        { ".hidden/.d.song", songs.getChildFile (".hidden/.d.song") },
        { "~/h.song", home.getChildFile ("h.song") },
        { "/abs/./p/../q.song", juce::File ("/abs/q.song") },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (SongPathProbe::childOf (songs, row.stored), row.expected) << row.stored;
        // The framework's own answer is checked too, so that the quicker way cannot drift from it,
        // and the expected column cannot be wrong unnoticed.
        EXPECT_EQ (SongPathProbe::childOf (songs, row.stored), songs.getChildFile (row.stored)) << row.stored;
    }

    // A line of 56,000 "./" steps after a named one, as fuzzing found (12 s to read before, each
    // step taken out of the whole path in turn), reads at once, is kept as it stands and names
    // the song it ends in.
    touch (songs.getChildFile ("deep.song"));
    // The path goes into Band, stays there for all the "./" steps and leaves it again by "../", so
    // it names deep.song in the songs folder. Band itself does not exist on disk.
    juce::String line ("Band/");
    for (int i = 0; i < 56000; ++i)
        line << "./";
    line << "../deep.song";
    const auto f = lists.getChildFile ("dots.lvpl");
    f.replaceWithText ("# Lyrovant Playlist v1.00\n# Name=Dots\n" + line + "\n");
    Playlist p (&model);
    ASSERT_TRUE (p.load (f));
    ASSERT_EQ (p.size(), 1);
    // The line is not tidied when read. Saving the playlist can therefore give back the text that
    // was in the file.
    EXPECT_EQ (p.getStoredPath (0), line);
    EXPECT_EQ (p.getSongFile (0), songs.getChildFile ("deep.song"));
    // The search compares the files that paths lead to, not their text; the stored line looks
    // nothing like the path searched for.
    EXPECT_EQ (p.indexOfSong (songs.getChildFile ("deep.song")), 0);
}

//==============================================================================
// The document

TEST_F (PlaylistsTest, DurationTextsOfTotals)
{
    struct Row { float seconds; const char* text; };
    // Fractions are cut, not rounded: 59.9 gives 59 seconds. From one hour on, seconds are left
    // out: 3725.5 is 3600 plus 125.5, which gives 1 hour and 2 minutes.
    const Row rows[] = { { 3725.5f, "1 hrs 2 mins" }, { 59.9f, "0 mins 59 secs" }, { 0.0f, "0 mins 0 secs" },
                         { 7200.0f, "2 hrs 0 mins" }, { 61.0f, "1 mins 1 secs" } };
    for (const auto& row : rows)
        EXPECT_EQ (Playlist::formatDuration (row.seconds), row.text) << row.seconds;

    auto p = makePlaylist ("empty.lvpl", 0);
    // Updating also saves, as the file's own bytes show in the last check; no separate save is
    // needed.
    p->updateDuration();
    EXPECT_EQ (p->getDurationText(), "0 mins 0 secs");
    EXPECT_TRUE (bytesOf (p->getFile()).contains ("# Duration=0 mins 0 secs\r\n"));
}

// The duration line is rewritten when a playlist opens: a linked playlist stays a link (the
// file it names takes the new text) and a private one stays private.
TEST_F (PlaylistsTest, RewritingKeepsALinkAndThePermissionBits)
{
    const auto real = songs.getChildFile ("shared.lvpl");
    ASSERT_TRUE (real.replaceWithText ("# Lyrovant Playlist v1.00\r\n# Name=Shared\r\n# Description=\r\n# Duration=0.0\r\n"));
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = lists.getChildFile ("shared.lvpl");
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    auto p = model.getPlaylist (link);
    ASSERT_NE (p, nullptr);
    p->updateDuration();
    // A save that put a new file in the link's place would leave a plain file here and the old
    // text in the shared one.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (bytesOf (real).contains ("# Duration=0 mins 0 secs\r\n")) << bytesOf (real);
    struct stat info {};
    ASSERT_EQ (::stat (real.getFullPathName().toRawUTF8(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ (info.st_mode & 07777, 0600u);
}

TEST_F (PlaylistsTest, AddingRemovingAndMovingReportTheirChanges)
{
    auto p = makePlaylist ("wxyz.lvpl", 3);
    p->addListener (&recorder);
    // The playlist has entries 0 to 2, so the appended song is reported at index 3.
    p->addSong ("s9.song", -1, false);
    ASSERT_EQ (recorder.changes.size(), 1u);
    EXPECT_EQ (recorder.changes.back(), std::make_pair (0, 3));

    // W X Y Z: moving 0 to 2 gives X Y W Z.
    p->moveSong (0, 2);
    // The index reported is where the song ended up, counted after it was taken out of its old
    // place.
    EXPECT_EQ (recorder.changes.back(), std::make_pair (2, 2));
    EXPECT_EQ (p->getStoredPath (0), "s1.song");
    EXPECT_EQ (p->getStoredPath (1), "s2.song");
    EXPECT_EQ (p->getStoredPath (2), "s0.song");
    EXPECT_EQ (p->getStoredPath (3), "s9.song");

    p->removeSong (2);
    // A removal reports -1 whatever was removed, so a listener cannot learn the removed index from
    // the call.
    EXPECT_EQ (recorder.changes.back(), std::make_pair (1, -1));
    p->removeSong (0);
    EXPECT_EQ (recorder.changes.back(), std::make_pair (1, -1));
    EXPECT_EQ (p->size(), 2);
    p->removeListener (&recorder);
}

TEST_F (PlaylistsTest, RemovingUncountsOnlyCountedEntries)
{
    auto p = makePlaylist ("count.lvpl", 3);  // songs without readable documents: counted at once
    p->loadTrackInfo (0);
    EXPECT_EQ (p->getLoadedInfoCount(), 1);
    p->removeSong (2);  // never counted
    EXPECT_EQ (p->getLoadedInfoCount(), 1);
    // Entry 0 is the one whose information was counted, so the count falls from 1 to 0. Removing
    // entry 2 before it left the count at 1.
    p->removeSong (0);
    EXPECT_EQ (p->getLoadedInfoCount(), 0);
}

TEST_F (PlaylistsTest, RenamingMovesTheFileAndKeepsItsNameWhenNothingChanges)
{
    auto p = makePlaylist ("Chill.lvpl", 1);
    p->setName ("Chill.lvpl");  // first load took the file name as name
    const auto before = p->getFile();
    // A line is added behind the playlist's back. A save would write just the one song held in
    // memory and lose it, so finding the line afterwards proves that nothing was written.
    touch (before, bytesOf (before) + "extra.song\r\n");
    p->setName (p->getName());  // the same name: not even saved
    EXPECT_TRUE (bytesOf (before).contains ("extra.song"));

    // A name that cleans to the file's own name gets a numbered name.
    p->setName ("Ch?ill");
    EXPECT_EQ (p->getFile().getFileName(), "Chill2.lvpl");
    EXPECT_FALSE (before.exists());
    EXPECT_TRUE (bytesOf (p->getFile()).contains ("# Name=Ch?ill\r\n"));

    p->setName ("Party/Mix: 2");
    EXPECT_EQ (p->getFile().getFileName(), "PartyMix 2.lvpl");
}

// A name that leaves no file name is refused (the playlist and its file stay as they were); leading
// dots, which would hide the file, are not part of the file name; the model finds the renamed
// playlist under its new file.
TEST_F (PlaylistsTest, RenamingNeverMakesAHiddenOrNamelessFile)
{
    struct Row { const char* name; const char* fileName; };
    // Forbidden characters go first and leading dots after them: "./.y" becomes "..y" and then
    // "y". A dot further in stays, as in "best. of". Names of nothing but dots and blanks leave no
    // file name.
    const Row rows[] = { { "", nullptr }, { "   ", nullptr }, { "...", nullptr }, { ". ..", nullptr },
                         { ".x", "x.lvpl" }, { "..hidden", "hidden.lvpl" }, { "./.y", "y.lvpl" }, { "best. of", "best. of.lvpl" } };
    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row has a playlist file of its own, so a row that renames its file cannot affect
        // the next.
        auto p = makePlaylist ("Row" + juce::String (n++) + ".lvpl", 1);
        ASSERT_NE (p, nullptr);
        const auto before = p->getFile();
        const auto oldName = p->getName();
        const bool renamed = p->setName (row.name);
        EXPECT_EQ (renamed, row.fileName != nullptr);
        if (row.fileName == nullptr)
        {
            EXPECT_EQ (p->getFile(), before);
            EXPECT_EQ (p->getName(), oldName);
            EXPECT_TRUE (before.existsAsFile());
            continue;
        }
        EXPECT_EQ (p->getFile().getFileName(), row.fileName);
        EXPECT_EQ (p->getName(), row.name);
        EXPECT_FALSE (before.exists());
        // The model must find the very same object under the new path and nothing under the old
        // one. A second object for the same file would let two sets of edits overwrite each other.
        EXPECT_EQ (model.getPlaylist (p->getFile()), p);
        EXPECT_EQ (model.getPlaylist (before), nullptr);
    }
}

// Rename, then edit through the playlist the panel holds and through the one a browser row asks the
// model for, save both, read the file again: every song is there. Before, the row got a second
// object of the renamed file and the two saves overwrote each other's songs.
TEST_F (PlaylistsTest, ARenamedPlaylistKeepsEveryEditAndIsFollowedByTheActiveAndRecentLists)
{
    auto p = makePlaylist ("Road.lvpl", 2);
    ASSERT_NE (p, nullptr);
    ASSERT_TRUE (model.openPlaylist (p->getFile()));
    // The playlist is put between two others so that its place in the recent list can be checked
    // too. The other two files do not exist; adding them records just their paths.
    model.addToRecentPlaylists (lists.getChildFile ("Other.lvpl"));
    model.addToRecentPlaylists (p->getFile());
    model.addToRecentPlaylists (lists.getChildFile ("Newest.lvpl"));

    ASSERT_TRUE (p->setName ("Tour 2026"));
    const auto renamed = lists.getChildFile ("Tour 2026.lvpl");
    ASSERT_EQ (p->getFile(), renamed);

    auto row = model.getPlaylist (renamed);
    EXPECT_EQ (row, p) << "one file, one playlist";
    touch (song (2));
    touch (song (3));
    row->addSong (song (2).getFullPathName(), -1, false);
    ASSERT_TRUE (row->save());
    model.getActivePlaylist()->addSong (song (3).getFullPathName(), -1, false);
    ASSERT_TRUE (model.getActivePlaylist()->save());

    // A playlist made without the model reads the file afresh, so the checks below see what was
    // saved and not the shared object in memory.
    Playlist reread (nullptr);
    ASSERT_TRUE (reread.load (renamed));
    EXPECT_EQ (reread.getName(), "Tour 2026");
    ASSERT_EQ (reread.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (reread.getStoredPath (i), "s" + juce::String (i) + ".song");

    EXPECT_EQ (settings->getPropertiesFile().getValue ("ActivePlaylist"), renamed.getFullPathName());
    const auto recent = settings->getRecentPlaylists().getAllFilenames();
    juce::StringArray sameOrder;
    // The newest entry comes first. The renamed playlist keeps its middle place instead of moving
    // to the top or appearing twice.
    for (const auto& f : { lists.getChildFile ("Newest.lvpl"), renamed, lists.getChildFile ("Other.lvpl") })
        sameOrder.add (f.getFullPathName());
    EXPECT_EQ (recent, sameOrder);
}

TEST_F (PlaylistsTest, LongNamesAreCutTo128KeepingAShortExtension)
{
    const juce::String longName = juce::String::repeatedString ("a", 200);
    EXPECT_EQ (Playlist::cleanFileName (longName), juce::String::repeatedString ("a", 128));
    // These 199 characters are cut to 128 by shortening the part before the dot: 124 times "b" and
    // the four characters of ".mix".
    const auto withDot = juce::String::repeatedString ("b", 195) + ".mix";
    const auto cleaned = Playlist::cleanFileName (withDot);
    EXPECT_EQ (cleaned.length(), 128);
    EXPECT_TRUE (cleaned.endsWith ("b.mix"));
    // The comma and the semicolon may stay in a file name; the other marks between the letters are
    // dropped without a replacement.
    EXPECT_EQ (Playlist::cleanFileName ("a\"b#c@d:e<f>g*h^i|j?k\\l/m,n;o"), "abcdefghijklm,n;o");
}

//==============================================================================
// Track information

// The picture beside a playlist file is read as a cover is: a damaged one gives no thumbnail
// (the framework's loader crashed on it), a sound one is the thumbnail.
TEST_F (PlaylistsTest, APictureBesideThePlaylistIsItsThumbnailUnlessDamaged)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    std::string damaged (static_cast<const char*> (png.getData()), png.getDataSize());
    // The find gives the position of the letters "IDAT" and the compressed data begins four bytes
    // on, so the changed byte lies inside that data. The picture's header stays intact, and the
    // damage shows only when the rows are decoded.
    damaged[(size_t) damaged.find ("IDAT") + 6] ^= 0x5A; // the compressed rows' check sum fails

    const struct { const char* name; std::string bytes; bool thumbnail; } rows[] = {
        { "sound", std::string (static_cast<const char*> (png.getData()), png.getDataSize()), true },
        { "damaged", damaged, false },
    };
    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto p = makePlaylist ("Pictured" + juce::String (n++) + ".lvpl", 1);
        ASSERT_NE (p, nullptr);
        // The picture is found by its name: the playlist's file name with ".png" for its
        // extension.
        ASSERT_TRUE (p->getFile().withFileExtension (".png").replaceWithData (row.bytes.data(), row.bytes.size()));
        EXPECT_EQ (p->getThumbnail().isValid(), row.thumbnail);
    }
}

TEST_F (PlaylistsTest, ThumbnailsAre100HighAndClippedByOnePixel)
{
    struct Row { int w, h, tw, th, cw, ch; };
    // 300 by 200 is halved to 150 by 100, and one pixel off each side leaves 148 by 98. 2 by 200
    // becomes 1 by 100; taking two from that width leaves nothing, so the clipped image is empty.
    const Row rows[] = { { 300, 200, 150, 100, 148, 98 }, { 2, 200, 1, 100, 0, 0 } };
    for (const auto& row : rows)
    {
        juce::Image cover (juce::Image::RGB, row.w, row.h, true);
        juce::Graphics (cover).fillAll (juce::Colours::orange);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (cover, png);
        // No such file exists, so the picture can only come from the tag bytes assigned on the
        // next line.
        MusicTrackInfo info ("/nowhere/cover-" + juce::String (row.w) + ".flac");
        info.tags.coverArtData.assign ((const uint8_t*) png.getData(), (const uint8_t*) png.getData() + png.getDataSize());
        MusicTrackInfoReader::readThumbnail (info);
        EXPECT_TRUE (info.thumbnailRead);
        // The full cover keeps its own width; only the thumbnails are scaled.
        EXPECT_EQ (info.coverImage.getWidth(), row.w);
        EXPECT_EQ (info.thumbnail.getWidth(), row.tw);
        EXPECT_EQ (info.thumbnail.getHeight(), row.th);
        EXPECT_EQ (info.clippedThumbnail.getWidth(), row.cw);
        EXPECT_EQ (info.clippedThumbnail.getHeight(), row.ch);
    }

    MusicTrackInfo none ("/nowhere/plain.flac");
    MusicTrackInfoReader::readThumbnail (none);
    EXPECT_FALSE (none.thumbnail.isValid());
    // A record without a cover must end up with the same colours as one explicitly given the
    // defaults.
    MusicTrackInfo grey;
    grey.setDefaultColours();
    EXPECT_EQ (none.colours, grey.colours);
}

TEST_F (PlaylistsTest, TheCoverKeyKeepsArtistAndAlbumApart)
{
    MusicTrackInfo a ("/x/1.flac"), b ("/x/2.flac"), c ("/x/3.flac");
    // Joined without a separator, "ab" with "c" and "a" with "bc" would both read "abc", and two
    // albums would share one cover.
    a.tags.artist = "ab"; a.tags.album = "c";
    b.tags.artist = "a"; b.tags.album = "bc";
    EXPECT_NE (MusicTrackInfoReader::coverKey (a), MusicTrackInfoReader::coverKey (b));
    // The album artist serves when there is no artist, so c has the same key as a.
    c.tags.albumArtist = "ab"; c.tags.album = "c";
    EXPECT_EQ (MusicTrackInfoReader::coverKey (a), MusicTrackInfoReader::coverKey (c));
    // Without an album the key is the file's own path, so songs that have just an artist in common
    // do not share a cover.
    MusicTrackInfo d ("/x/4.flac");
    d.tags.artist = "only";
    EXPECT_EQ (MusicTrackInfoReader::coverKey (d), "/x/4.flac");
}

TEST_F (PlaylistsTest, FoldersOfStemsGiveTheTagsOfTheirFirstFile)
{
    const auto few = paths.root().getChildFile ("Few.stems");
    const auto many = paths.root().getChildFile ("Many");
    juce::WavAudioFormat wav;
    auto writeWav = [&wav] (const juce::File& f)
    {
        f.getParentDirectory().createDirectory();
        // The writer takes over the stream and deletes it. Both go at the end of the lambda, which
        // completes the WAV file before anything reads it.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (f), 44100, 1, 16, {}, 0));
        // 4410 samples at 44100 per second last 0.1 seconds, the length expected below.
        juce::AudioBuffer<float> buffer (1, 4410);
        buffer.clear();
        w->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    };
    writeWav (few.getChildFile ("vocals.wav"));
    for (int i = 0; i < 21; ++i)
        writeWav (many.getChildFile ("t" + juce::String (i) + ".wav"));

    MusicTrackInfo fromFew (few.getFullPathName());
    MusicTrackInfoReader::readTags (fromFew);
    // The title is the folder's name without ".stems"; the WAV file inside is called vocals.
    EXPECT_EQ (fromFew.tags.title, "Few");
    EXPECT_NEAR (fromFew.tags.lengthSeconds, 0.1f, 0.01f);

    MusicTrackInfo fromMany (many.getFullPathName());
    MusicTrackInfoReader::readTags (fromMany);
    // A folder of 21 files without the ".stems" ending gives neither a title nor a source path.
    EXPECT_TRUE (fromMany.tags.title.isEmpty());
    EXPECT_TRUE (fromMany.tags.sourcePath.isEmpty());
}

TEST_F (PlaylistsTest, RecordsAreSharedAndTitlesGivenWinOverTheFile)
{
    juce::TimeSliceThread thread ("test reader");
    thread.startThread();
    model.initialise (&thread);

    const auto audio = touch (paths.root().getChildFile ("Music/Tune.wav"), "not audio");
    int firstCalls = 0, secondCalls = 0;
    auto first = model.getTrackInfo (audio.getFullPathName(), nullptr, [&] (auto) { ++firstCalls; });
    ASSERT_NE (first, nullptr);
    // The first request returns its record before the file has been read; the reading is done on
    // the thread, and the callback comes later through the message loop.
    EXPECT_FALSE (first->thumbnailRead);
    auto second = model.getTrackInfo (audio.getFullPathName(), nullptr, [&] (auto) { ++secondCalls; });
    EXPECT_EQ (first, second);
    // The record already exists, so the second callback runs within the call itself, although no
    // messages have been handled since the first request.
    EXPECT_EQ (secondCalls, 1);
    EXPECT_EQ (model.findTrackInfo (audio.getFullPathName()), first);

    // Callbacks arrive only while messages are being handled, so the test has to run the loop
    // instead of just waiting.
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return firstCalls == 1; }, 5000));
    EXPECT_EQ (first->tags.title, "Tune");  // no tags: the file's name
    EXPECT_EQ (first->tags.sourcePath, audio.getFullPathName());
    EXPECT_TRUE (first->thumbnailRead);

    const auto other = touch (paths.root().getChildFile ("Music/Other.wav"), "not audio");
    const juce::String titles[3] = { "My Song", "", "" };
    bool done = false;
    auto named = model.getTrackInfo (other.getFullPathName(), titles, [&] (auto) { done = true; });
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return done; }, 5000));
    EXPECT_EQ (named->tags.title, "My Song");

    // A file that does not exist gives no record, and its callback must not run at all.
    EXPECT_EQ (model.getTrackInfo (paths.root().getChildFile ("gone.wav").getFullPathName(), nullptr, [] (auto) { FAIL(); }), nullptr);
    // The thread is local to this test while the model outlives it, so the model has to let go of
    // it here.
    model.shutdown();
}

//==============================================================================
// The model

TEST_F (PlaylistsTest, AutoAdvanceGoesOnFromTheThirdOfFiveAndStopsAfterTheLast)
{
    model.setAutoAdvance (true);
    model.setActivePlaylist (makePlaylist ("five.lvpl", 5));
    transport.setPlayState (TransportModel::Stopped);
    ASSERT_TRUE (model.playSongAt (2, true, true));
    // Playing with both flags set opens the song in mode 2. The call with both flags off in the
    // missing song test opens it in mode 0.
    EXPECT_EQ (opened.back(), std::make_pair (song (2), 2));
    model.playbackReachedEnd();
    EXPECT_EQ (model.getCurrentSongIndex(), 3);
    EXPECT_EQ (opened.back(), std::make_pair (song (3), 2));
    model.playbackReachedEnd();
    EXPECT_EQ (model.getCurrentSongIndex(), 4);
    // Index 4 is the last of five. The end of that song must neither open anything nor move the
    // current entry, and does not wrap round to the first.
    const auto count = opened.size();
    model.playbackReachedEnd();
    EXPECT_EQ (opened.size(), count);
    EXPECT_EQ (model.getCurrentSongIndex(), 4);
}

TEST_F (PlaylistsTest, SongsOpenedElsewhereMoveTheCurrentEntryAndStopTheAdvance)
{
    model.setAutoAdvance (true);
    model.setActivePlaylist (makePlaylist ("follow.lvpl", 3));
    transport.setPlayState (TransportModel::Stopped);
    ASSERT_TRUE (model.playSongAt (0, true, true));
    // Starting the playlist has announced entries too; they are dropped so that only the songs
    // opened elsewhere remain to be compared.
    recorder.current.clear();

    openElsewhere (song (1));
    EXPECT_EQ (recorder.current, std::vector<int> { 1 });
    EXPECT_FALSE (model.isPlayingFromPlaylist());
    const auto count = opened.size();
    // Auto-advance is still switched on here. Nothing opens because the song playing was not
    // started from the playlist.
    model.playbackReachedEnd();
    EXPECT_EQ (opened.size(), count);

    openElsewhere (paths.root().getChildFile ("Other.song"));
    // A song that is not in the playlist leaves no current entry, which is announced as -1.
    EXPECT_EQ (recorder.current, (std::vector<int> { 1, -1 }));
    EXPECT_EQ (model.getCurrentSongIndex(), -1);
}

TEST_F (PlaylistsTest, PlayingTheOpenSongRewindsItWithoutAnnouncingIt)
{
    model.setActivePlaylist (makePlaylist ("rewind.lvpl", 2));
    // The song is shown without telling the model, so playSongAt has to find out for itself that
    // entry 1 is already open.
    showDocument (song (1));
    transport.setPlayState (TransportModel::Playing);
    transport.setPlayheadTime (12.0, nullptr, true);
    recorder.current.clear();
    ASSERT_TRUE (model.playSongAt (1, true, true));
    EXPECT_TRUE (opened.empty());
    EXPECT_TRUE (recorder.current.empty());
    // The player here only counts its plays and never changes the transport, so the state stays
    // where the rewinding left it. A real start would hide that stop.
    EXPECT_EQ (transport.getPlayState(), TransportModel::Stopped);
    EXPECT_DOUBLE_EQ (transport.getPlayheadTime(), 0.0);
    EXPECT_EQ (playback.plays, 1);
    EXPECT_EQ (model.getCurrentSongIndex(), 1);
}

TEST_F (PlaylistsTest, RandomOrderPlaysEverySongOncePerCycle)
{
    // A fixed seed makes the random order the same in each run, so a failure can be repeated.
    model.setRandomSeed (1234);
    model.setActivePlaylist (makePlaylist ("three.lvpl", 3));
    model.setRandomize (true);
    transport.setPlayState (TransportModel::Stopped);

    std::set<int> played;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (model.playNext (true));
        // A set ignores duplicates, so three plays give a size of 3 only if no song came twice.
        played.insert (model.getCurrentSongIndex());
    }
    EXPECT_EQ (played.size(), 3u);
    EXPECT_FALSE (model.canPlayNext());
    // With all three songs played, the call fails, shows one message and opens nothing: the count
    // of opened songs stays at 3.
    EXPECT_FALSE (model.playNext (true));
    ASSERT_EQ (messages().size(), 1);
    EXPECT_EQ (messages()[0], "Playlist: Random Song Playback: All songs have been played!");
    EXPECT_EQ (opened.size(), 3u);
    EXPECT_TRUE (model.playPrevious (true));  // a new cycle
    // The step back already played the first song of the new cycle, so two more use it up.
    EXPECT_TRUE (model.playNext (true));
    EXPECT_TRUE (model.playNext (true));
    EXPECT_FALSE (model.canPlayNext());

    // Switching the order off and on clears the flags.
    model.setRandomize (false);
    model.setRandomize (true);
    EXPECT_TRUE (model.canPlayNext());
}

TEST_F (PlaylistsTest, TheSameSeedGivesTheSameOrder)
{
    auto orderFor = [this] (uint32_t seed)
    {
        model.setRandomSeed (seed);
        model.setActivePlaylist (makePlaylist ("ten.lvpl", 10));
        // Switching the order off and on forgets which songs were played. Without it the second
        // run would start with all ten used up.
        model.setRandomize (false);
        model.setRandomize (true);
        transport.setPlayState (TransportModel::Stopped);
        std::vector<int> order;
        for (int i = 0; i < 10; ++i)
        {
            model.playRandomSong();
            order.push_back (model.getCurrentSongIndex());
        }
        return order;
    };
    const auto a = orderFor (7);
    EXPECT_EQ (a, orderFor (7));
    // Ten different indexes from ten plays show that the seed changes the order but does not let a
    // song repeat within a cycle.
    EXPECT_EQ (std::set<int> (a.begin(), a.end()).size(), 10u);
}

TEST_F (PlaylistsTest, NextIsGreyForASingleSongYetPlaysItAndNothingPlaysWithoutAudio)
{
    model.setActivePlaylist (makePlaylist ("one.lvpl", 1));
    transport.setPlayState (TransportModel::Stopped);
    EXPECT_FALSE (model.canPlayNext());
    // The two answers differ on purpose: canPlayNext says no for a lone song, yet asking for the
    // next one plays it.
    EXPECT_TRUE (model.playNext (true));
    EXPECT_EQ (model.getCurrentSongIndex(), 0);

    model.setActivePlaylist (model.getActivePlaylist());
    // Without audio every way of starting a song tested here returns false, whatever the playlist
    // holds.
    transport.setPlayState (TransportModel::NoAudio);
    EXPECT_FALSE (model.canPlayNext());
    EXPECT_FALSE (model.playNext (true));
    EXPECT_FALSE (model.playFirst());
}

TEST_F (PlaylistsTest, AMissingSongIsReportedAndStillBecomesCurrent)
{
    model.setActivePlaylist (makePlaylist ("missing.lvpl", 2));
    // The playlist was read while the song existed, so its entry stays although the file is gone.
    song (1).deleteFile();
    recorder.current.clear();
    EXPECT_FALSE (model.playSongAt (1, true, true));
    // The failed play still moves the current entry to 1 and announces it, so listeners follow the
    // attempt as well.
    EXPECT_EQ (model.getCurrentSongIndex(), 1);
    EXPECT_EQ (recorder.current, std::vector<int> { 1 });
    ASSERT_EQ (messages().size(), 1);
    EXPECT_EQ (messages()[0], "Song file was not found: Missing song file: " + song (1).getFullPathName());

    // A song moved into its song folder is found there and the entry follows it.
    const auto moved = songs.getChildFile ("s1.lvsong/s1.song");
    touch (moved);
    // The stored path still says s1.song. The lookup tries the song folder of that name, and on
    // success the entry is rewritten to the place where the song was found.
    EXPECT_TRUE (model.playSongAt (1, false, false));
    EXPECT_EQ (opened.back(), std::make_pair (moved, 0));
    EXPECT_EQ (model.getActivePlaylist()->getStoredPath (1), "s1.lvsong/s1.song");
}

TEST_F (PlaylistsTest, OpeningAMissingFileClearsTheActivePlaylist)
{
    ASSERT_TRUE (model.openPlaylist (makePlaylist ("a.lvpl", 1)->getFile()));
    EXPECT_TRUE (settings->getPropertiesFile().getValue ("ActivePlaylist").endsWith ("a.lvpl"));
    // A failed opening does not fall back on the playlist that was active: the model drops it,
    // empties the setting and announces a null playlist.
    EXPECT_FALSE (model.openPlaylist (lists.getChildFile ("nothing.lvpl")));
    EXPECT_EQ (model.getActivePlaylist(), nullptr);
    EXPECT_EQ (settings->getPropertiesFile().getValue ("ActivePlaylist"), "");
    EXPECT_EQ (recorder.active.back(), nullptr);
}

TEST_F (PlaylistsTest, TheLastPlaylistOpensFromTheMessageLoopAfterTheStartSteps)
{
    // The window is made after the playlists' start-up step: a long playlist read in that step
    // kept it from coming up.
    const auto last = makePlaylist ("last.lvpl", 3)->getFile();
    // The setting has to be in place before initialise, which arranges for the last playlist to be
    // opened.
    settings->getPropertiesFile().setValue ("ActivePlaylist", last.getFullPathName());
    juce::TimeSliceThread thread ("test reader");
    thread.startThread();
    model.initialise (&thread);
    // Nothing is open straight after initialise; the playlist appears only once the message loop
    // runs.
    EXPECT_EQ (model.getActivePlaylist(), nullptr);
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return model.getActivePlaylist() != nullptr; }, 5000));
    EXPECT_EQ (model.getActivePlaylist()->getFile(), last);
    EXPECT_EQ (model.getActivePlaylist()->size(), 3);
    // The reader's thread is destroyed at the end of this test, before the fixture's model.
    model.shutdown();
}

TEST_F (PlaylistsTest, AFifoNamedByTheSettingsIsRefusedAtStartAndForgotten)
{
    const auto fifo = lists.getChildFile ("pipe.lvpl");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    settings->getPropertiesFile().setValue ("ActivePlaylist", fifo.getFullPathName());

    // A start that read the FIFO would wait for a writer for ever: after 5 s a writer comes and
    // goes, so that the stuck read ends and the test fails instead of hanging.
    std::atomic<bool> started { false }, rescued { false };
    std::thread rescuer ([&]
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        // A start that finishes within the five seconds sets the flag, and the second loop is then
        // never entered.
        while (! started && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        while (! started)
        {
            // Opening a FIFO for writing without blocking fails as long as nobody has it open for
            // reading. Success therefore proves that something is stuck reading it, and closing
            // the descriptor gives that reader its end of file.
            const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
            {
                rescued = true;
                ::close (fd);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    });
    juce::TimeSliceThread thread ("test reader");
    thread.startThread();
    model.initialise (&thread);
    // The last playlist opens from the message loop, after the start-up steps; refused, it is forgotten.
    EXPECT_TRUE (testing_support::pumpUntil ([this]
    { return settings->getPropertiesFile().getValue ("ActivePlaylist").isEmpty(); }, 10000));
    // The second loop ends on this flag alone, so it must be set before the join or the test would
    // hang there.
    started = true;
    rescuer.join();

    EXPECT_FALSE (rescued) << "the start waited on the FIFO";
    EXPECT_EQ (model.getActivePlaylist(), nullptr);
    EXPECT_EQ (settings->getPropertiesFile().getValue ("ActivePlaylist"), ""); // the next start does not try again
    model.shutdown(); // before the reader's thread goes
}

TEST_F (PlaylistsTest, RecentPlaylistsLeaveOutWhatNoLongerLoads)
{
    const auto deleted = makePlaylist ("deleted.lvpl", 1)->getFile();
    const auto renamed = makePlaylist ("renamed.lvpl", 1)->getFile();
    // The first line is not a playlist header, so this file never loads, although its path is
    // accepted into the recent list.
    const auto broken = touch (lists.getChildFile ("broken.lvpl"), "not a playlist\r\nat all\r\n");
    for (const auto& f : { deleted, renamed, broken })
        model.addToRecentPlaylists (f);
    EXPECT_EQ (model.getRecentPlaylists().size(), 2u);
    deleted.deleteFile();
    // The file is renamed on disk, past the playlist object, so the model is not told and the
    // recent list still holds the old path.
    renamed.moveFileTo (renamed.withFileExtension ("txt"));
    // Both playlists were loaded earlier, but what counts is whether the file is there now; a
    // playlist kept in memory must not bring them back.
    EXPECT_TRUE (model.getRecentPlaylists().empty());

    auto keep = makePlaylist ("keep.lvpl", 1);
    model.addToRecentPlaylists (keep->getFile());
    const auto recent = model.getRecentPlaylists();
    ASSERT_EQ (recent.size(), 1u);
    // The list hands out the shared playlist object, not a second one read from the same file.
    EXPECT_EQ (recent[0], keep);
}
} // namespace
