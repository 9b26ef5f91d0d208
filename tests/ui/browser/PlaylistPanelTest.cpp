// The playlist panel over a real playlist file: the rows follow the playlist, moves and deletions
// in the list are written to the file and undone in one step; the lengths rows show and the names
// new playlists get.
#include "BuildPaths.h"
#include "app/AppSettings.h"
#include "model/SongDocument.h"
#include "model/practice/PlaylistsDataModel.h"
#include "support/PopupMenuRows.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/browser/PlaylistComponent.h"
#include "ui/browser/PlaylistMenuHelpers.h"
#include "ui/browser/PlaylistPropertiesDialog.h"
#include "ui/browser/PlaylistSongList.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <unistd.h>

namespace
{
// A length of zero, meaning none is known, gives an empty text instead of "0:00". Fractions are
// cut and not rounded, so 59.9 seconds stays "0:59" and never reads as a full minute.
TEST (PlaylistRowsTest, LengthsOfAnHourOrMoreShowHoursMinutesAndSeconds)
{
    struct Row { float seconds; const char* text; };
    // The hour field appears from 3600 seconds on, and the minutes then take two digits: 65 * 60 +
    // 7 = 3907 is one hour with 307 seconds left, so 5 minutes and 7 seconds, "1:05:07".
    const Row rows[] = { { 0.0f, "" }, { 5.0f, "0:05" }, { 59.9f, "0:59" }, { 125.4f, "2:05" },
                         { 3599.0f, "59:59" }, { 3600.0f, "1:00:00" }, { 65 * 60 + 7.0f, "1:05:07" },
                         { 10 * 3600 + 61.0f, "10:01:01" } };
    for (const auto& row : rows)
        EXPECT_EQ (SongInPlaylistItem::formatLength (row.seconds), row.text) << row.seconds;
}

// A name with nothing usable left falls back to "playlist"; blanks alone count as nothing.
TEST (PlaylistRowsTest, NewPlaylistNamesLoseForbiddenCharactersAndLeadingDots)
{
    struct Row { const char* given; const char* name; };
    // "./.x" pins the order of the steps: without the slash it is "..x", and only then do the
    // leading dots go, leaving "x". Trimming dots first would leave ".x". A dot inside a name, as
    // in "best. of", stays.
    const Row rows[] = { { "Rock", "Rock" }, { "..hidden", "hidden" }, { "...", "playlist" }, { "", "playlist" },
                         { "  ", "playlist" }, { "a/b:c?", "abc" }, { "./.x", "x" }, { "best. of", "best. of" } };
    for (const auto& row : rows)
        EXPECT_EQ (PlaylistMenuHelpers::cleanPlaylistName (row.given), row.name) << row.given;
}

// The dialog has two forms, chosen by the third constructor argument: false gives name and
// description at a height of 100, true a name field alone at 30.
TEST (PlaylistRowsTest, TheNameFieldKeepsForbiddenCharactersOut)
{
    PlaylistPropertiesDialog dialog ("My:List", "About", false);
    EXPECT_EQ (dialog.nameEditor.getText(), "My:List");  // the given name stands; typing is filtered
    // Emptied first, so that the text read back below is just what the filter let through.
    dialog.nameEditor.setText ({});
    // Text inserted at the caret passes the editor's input filter as typed text does, while
    // setText goes round it. Thirteen letters alternate with the twelve forbidden characters, so
    // one character slipping through shows up in the result.
    dialog.nameEditor.insertTextAtCaret ("a\"b#c@d:e<f>g*h^i|j?k\\l/m");
    EXPECT_EQ (dialog.nameEditor.getText(), "abcdefghijklm");
    EXPECT_EQ (dialog.getWidth(), 400);
    EXPECT_EQ (dialog.getHeight(), 100);
    PlaylistPropertiesDialog folderName ("x", {}, true);
    EXPECT_EQ (folderName.getHeight(), 30);
    EXPECT_FALSE (folderName.descriptionEditor.isVisible());
}

// Gives each test a playlist file with the songs P, Q, R, S and T, already active in the model.
// Panels built in the tests are not told which playlist to show; they take the active one, so the
// constructor's work must be done before a panel is made.
class PlaylistPanelTest : public ::testing::Test
{
protected:
    PlaylistPanelTest()
    {
        songs.createDirectory();
        // The playlist file lies beside the Songs folder, not in it, and lists bare file names.
        // They resolve to full paths only through this folder, so it is set before the playlist is
        // loaded.
        model.setSongsFolder (songs);
        juce::String text = "# Lyrovant Playlist v1.00\r\n# Name=Five\r\n# Description=\r\n# Duration=0.0\r\n";
        for (auto c : juce::String ("PQRST"))
        {
            const auto name = juce::String::charToString (c);
            // The contents are no real song document; these tests need the files to exist and do
            // not read them as songs.
            songs.getChildFile (name + ".song").replaceWithText ("x");
            text << name << ".song\r\n";
        }
        file.replaceWithText (text);
        // Comes after the file is written, since getPlaylist gets nothing but the path and the
        // rows have to come from the file.
        model.setActivePlaylist (model.getPlaylist (file));
    }

    // Reads the file on disk and not the model, so an expected order also proves that the change
    // was saved. Header lines are skipped by their ending, and each song gives only its first
    // letter: "P.song" and "Q.song" become "PQ".
    juce::String order() const
    {
        juce::String s;
        juce::StringArray lines;
        file.readLines (lines);
        for (const auto& line : lines)
            if (line.endsWith (".song"))
                s << line.substring (0, 1);
        return s;
    }

    // Builds a selection from single rows. Ranges are half open, so row 3 goes in as 3 to 4;
    // neighbours such as 3 and 4 merge into one range from 3 to 5.
    static juce::SparseSet<int> rowsOf (std::initializer_list<int> rows)
    {
        juce::SparseSet<int> set;
        for (int r : rows)
            set.addRange ({ r, r + 1 });
        return set;
    }

    // Declared first because songs and file below are built from its root, and members are
    // constructed in the order of their declaration. Being destroyed last, it outlives everything
    // that uses the folder.
    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::TestCoreServices core;
    // Built on core, so it has to stay below it. The menu helpers' messages end up in its messages
    // list, where tests read them.
    testing_support::ScriptedDialogs dialogs { core };
    testing_support::RegisteredModels models;
    // Refers into models and must therefore follow it.
    PlaylistsDataModel& model = models.playlists;
    juce::File songs = paths.root().getChildFile ("Songs");
    juce::File file = paths.root().getChildFile ("five.lvpl");
};

// The current song's mark while it is stopped is a play sign in its colour: pause bars there read
// as "playing".
TEST_F (PlaylistPanelTest, AStoppedCurrentSongShowsAPlaySignNotPauseBars)
{
    PlaylistComponent panel;
    // The icons belong to the derived list content, so the base reference has to be cast; a null
    // result stops the test before they are read.
    auto* content = dynamic_cast<PlaylistExtListboxData*> (&panel.getList().getContent());
    ASSERT_NE (content, nullptr);
    // Draws at the origin without scaling, so pixel positions in the picture are the drawable's
    // own coordinates. What the mark does not cover stays transparent.
    const auto draw = [] (juce::Drawable& mark)
    {
        juce::Image image (juce::Image::ARGB, 32, 32, true);
        juce::Graphics g (image);
        mark.drawAt (g, 0.0f, 0.0f, 1.0f);
        return image;
    };
    // The limit of 230 instead of 255 allows for softened edges. A transparent pixel reads as
    // black and so counts as not white.
    const auto white = [] (const juce::Image& image, int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return c.getRed() > 230 && c.getGreen() > 230 && c.getBlue() > 230;
    };
    // Icon 2 is the plain pause mark and icon 3 the mark of the stopped current song. The pause
    // mark is checked first: if it changed shape, the two probe points would no longer tell bars
    // from a play sign.
    const auto pause = draw (*content->icons[2]), paused = draw (*content->icons[3]);
    // Pause bars leave the middle free and cover (19, 11); a play sign covers the middle only.
    ASSERT_TRUE (white (pause, 19, 11) && ! white (pause, 16, 16)) << "the pause mark stays pause bars";
    EXPECT_TRUE (white (paused, 16, 16));
    EXPECT_FALSE (white (paused, 19, 11));
    // The point lies left of the middle, away from the white sign. A brightness different from
    // icon 0 there shows that the marks differ in their colour as well as in their sign.
    EXPECT_NE (paused.getPixelAt (6, 16).getBrightness(), draw (*content->icons[0]).getPixelAt (6, 16).getBrightness())
        << "the current song keeps its colour";

    // A strip of the four marks for looking at; no check reads it. Each cell is 72 pixels wide and
    // holds a 64 pixel icon with a margin of 4, so icon 2 starts at x = 2 * 72 + 4 = 148.
    juce::Image strip (juce::Image::ARGB, 4 * 72, 72, true);
    {
        // Lives only inside this block, so drawing has ended before the strip is encoded.
        juce::Graphics g (strip);
        g.fillAll (juce::Colours::darkgrey);
        for (int i = 0; i < 4; ++i)
            content->icons[(size_t) i]->drawWithin (g, juce::Rectangle<float> ((float) i * 72.0f + 4.0f, 4.0f, 64.0f, 64.0f),
                                                    juce::RectanglePlacement::centred, 1.0f);
    }
    const auto picture = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile ("playlist_row_marks.png");
    // The output stream does not create missing folders.
    picture.getParentDirectory().createDirectory();
    // A JUCE file stream opens an existing file at its end, so without this the new picture would
    // be appended to the one from the last run.
    picture.deleteFile();
    juce::FileOutputStream out (picture);
    juce::PNGImageFormat().writeImageToStream (strip, out);
}

TEST_F (PlaylistPanelTest, MovesAndDeletionsInTheListAreWrittenToTheFileAndUndoneInOneStep)
{
    PlaylistComponent panel;
    panel.setSize (300, 600);
    auto& list = panel.getList();
    auto& content = list.getContent();
    ASSERT_EQ (list.getNumRows(), 5);
    // The row carries the full path, although the file lists only "P.song".
    EXPECT_EQ (content.items.getChild (0)["SongFile"].toString(), songs.getChildFile ("P.song").getFullPathName());

    // Rows 0 and 1 onto the upper half of row 3: R P Q S T.
    const auto block = content.moveRows (rowsOf ({ 0, 1 }), 3, true);
    // The result is the first and last row of the moved block. The upper half of row 3 means in
    // front of S; with P and Q taken out from above it, the insert position drops from 3 to 1, so
    // the block fills rows 1 and 2.
    EXPECT_EQ (block, std::make_pair (1, 2));
    EXPECT_EQ (order(), "RPQST");
    // Moving a song must not turn its stored name into a full path.
    EXPECT_EQ (panel.getPlaylist()->getStoredPath (0), "R.song");

    content.undoManager.undo();
    EXPECT_EQ (order(), "PQRST");
    content.undoManager.redo();
    EXPECT_EQ (order(), "RPQST");
    // Back to the starting order, so that the row numbers deleted next mean Q, S and T.
    content.undoManager.undo();

    // Deleting rows 1, 3 and 4 removes exactly those; one undo brings all three back, in place.
    content.deleteRows (rowsOf ({ 1, 3, 4 }));
    EXPECT_EQ (order(), "PR");
    EXPECT_EQ (list.getNumRows(), 2);
    content.undoManager.undo();
    EXPECT_EQ (order(), "PQRST");
    // The playlist object has to follow the undo too, not only the file and the rows.
    EXPECT_EQ (panel.getPlaylist()->size(), 5);
}

// The song goes in through the playlist object, as another part of the program would do it. The
// panel has to notice the change by itself, as nothing here tells it to refresh.
TEST_F (PlaylistPanelTest, ASongAddedElsewhereIsSelectedAndNotUndoneByTheList)
{
    PlaylistComponent panel;
    panel.setSize (300, 600);
    songs.getChildFile ("U.song").replaceWithText ("x");
    auto playlist = panel.getPlaylist();
    // Index -1 appends, which is why row 5 is the one expected to be selected.
    playlist->addSong (songs.getChildFile ("U.song").getFullPathName(), -1, true);
    playlist->save();
    auto& list = panel.getList();
    EXPECT_EQ (list.getNumRows(), 6);
    EXPECT_TRUE (list.isRowSelected (5));
    // The undo history holds only edits made in the list itself; otherwise undoing there could
    // take away a song the list never added.
    EXPECT_FALSE (list.getContent().undoManager.canUndo());
    EXPECT_EQ (order(), "PQRSTU");
}

// The settings are changed in the model after the panel was built, and the checks follow at once
// without running the message loop. The toolbar must therefore update during the setter call.
TEST_F (PlaylistPanelTest, TheToolbarShowsTheRandomAndAdvanceSettings)
{
    PlaylistComponent panel;
    auto& toolbar = panel.getToolbar();
    model.setRandomize (true);
    // In random order the previous and next buttons give way to one button for the next random
    // song.
    EXPECT_FALSE (toolbar.prevButton->isVisible());
    EXPECT_FALSE (toolbar.nextButton->isVisible());
    EXPECT_TRUE (toolbar.randomNextButton->isVisible());
    EXPECT_EQ (toolbar.randomButton->getButtonText(), "Rand: On");
    model.setRandomize (false);
    EXPECT_TRUE (toolbar.prevButton->isVisible());
    EXPECT_FALSE (toolbar.randomNextButton->isVisible());
    model.setAutoAdvance (true);
    EXPECT_EQ (toolbar.advanceButton->getButtonText(), "Adv: On");
    model.setAutoAdvance (false);
    EXPECT_EQ (toolbar.advanceButton->getButtonText(), "Adv: Off");
}
/** A hundredth of a second of silence, in the format its extension names (WAV or AIFF). */
void writeTinyAudio (const juce::File& f)
{
    // The stream below cannot open a file in a folder that does not exist.
    f.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    // An extension other than "aiff" falls back to WAV.
    juce::AudioFormat& format = f.hasFileExtension ("aiff") ? static_cast<juce::AudioFormat&> (aiff) : wav;
    // The writer takes over the stream and closes it when destroyed, completing the file's header.
    // The file is thus ready to be read once this function returns.
    std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (new juce::FileOutputStream (f), 44100, 1, 16, {}, 0));
    juce::AudioBuffer<float> buffer (1, 441);
    // A new AudioBuffer holds undefined samples. Its 441 samples at 44100 per second make the
    // hundredth of a second.
    buffer.clear();
    w->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

TEST_F (PlaylistPanelTest, AddingFilesMakesTheirSongsAndLeavesOutThoseWhoseSongCannotBeWritten)
{
    auto writeWav = writeTinyAudio;
    juce::File (settings->getSongDir()).createDirectory();  // as the program makes it at start-up
    const auto music = paths.root().getChildFile ("Music");
    const auto fresh = music.getChildFile ("fresh.wav");
    const auto blocked = music.getChildFile ("blocked.wav");
    writeWav (fresh);
    writeWav (blocked);
    // A folder (not empty) where the blocked song's document would go: it cannot be written.
    const auto blockedSong = SongDocument::getSongFileForMediaFile (blocked);
    // Creating a file also makes its parent folders, so the path of the song document itself
    // becomes a folder.
    blockedSong.getChildFile ("in the way").create();
    const auto notes = music.getChildFile ("notes.txt");
    notes.replaceWithText ("no audio");
    const auto album = paths.root().getChildFile ("Album");
    album.getChildFile ("a/one.song").create();
    album.getChildFile ("a/b/two.song").create();
    album.getChildFile ("a/b/cover.png").create();

    auto playlist = model.getActivePlaylist();
    // Five files, two added: P.song goes in although the playlist already has it, and fresh.wav
    // gets a new song document. The blocked file is the only failure reported; the text file and
    // the missing gone.wav are passed over without a word.
    auto result = PlaylistMenuHelpers::addFilesToPlaylist ({ songs.getChildFile ("P.song"), fresh, blocked, notes, music.getChildFile ("gone.wav") },
                                                           playlist, false, false);
    EXPECT_EQ (result.added, 2);
    ASSERT_EQ (result.failed.size(), 1) << result.failed.joinIntoString (" / ");
    // The failure names the media file the user chose and not the song document that could not be
    // made.
    EXPECT_TRUE (result.failed[0].startsWith (blocked.getFullPathName()));
    // One failed file does not stop the others from being saved.
    EXPECT_TRUE (result.saved);
    EXPECT_EQ (playlist->size(), 7);
    EXPECT_EQ (playlist->getSongFile (6), SongDocument::getSongFileForMediaFile (fresh));
    EXPECT_TRUE (playlist->getSongFile (6).existsAsFile());
    const auto written = file.loadFileAsString();
    EXPECT_TRUE (written.contains ("fresh.song\r\n"));
    EXPECT_FALSE (written.contains ("blocked"));

    // A folder from the Songs tab brings every song document below it, at any depth, and nothing else.
    result = PlaylistMenuHelpers::addFilesToPlaylist ({ album }, playlist, false, true);
    // one.song and two.song count, cover.png does not: 7 + 2 = 9 songs.
    EXPECT_EQ (result.added, 2);
    EXPECT_EQ (playlist->size(), 9);
}
// A folder's linked sub-folders are entered: a link cycle, a link back up and a second link to a
// folder bring no song twice, and a link to a missing folder (a drive not mounted) is named.
TEST_F (PlaylistPanelTest, AddingAFolderEntersItsLinkedFoldersOnceAndNamesBrokenLinks)
{
    const auto root = paths.root();
    const auto album = root.getChildFile ("Linked");
    album.getChildFile ("a/one.song").create();
    root.getChildFile ("Elsewhere/two.song").create();
    auto link = [] (const juce::String& target, const juce::File& at)
    {
        // A symbolic link can be made to a target that does not exist, which the "drive" link
        // below relies on. The assertion leaves only this lambda when it fails, not the test.
        ASSERT_EQ (symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
    };
    link (album.getFullPathName(), album.getChildFile ("a/loop"));                       // a cycle
    link ("..", album.getChildFile ("a/up"));                                            // relative, back up
    link (root.getChildFile ("Elsewhere").getFullPathName(), album.getChildFile ("outside"));
    link (album.getFullPathName(), root.getChildFile ("Elsewhere/back"));                // out and back in
    link (album.getChildFile ("a").getFullPathName(), album.getChildFile ("twin"));      // a second way in
    link (root.getChildFile ("Unmounted/Drive").getFullPathName(), album.getChildFile ("drive"));
    link (album.getFullPathName(), root.getChildFile ("Shortcut"));

    // The second round enters through a link to the same album. Both rounds must find the same two
    // songs, and the broken link is named by the path it was reached through.
    for (const auto& given : { album, root.getChildFile ("Shortcut") })
    {
        SCOPED_TRACE (given.getFullPathName().toStdString());
        auto playlist = model.getActivePlaylist();
        const int before = playlist->size();
        const auto result = PlaylistMenuHelpers::addFilesToPlaylist ({ given }, playlist, false, true);
        EXPECT_EQ (result.added, 2);
        juce::StringArray names;
        for (int i = before; i < playlist->size(); ++i)
            names.add (playlist->getSongFile (i).getFileName());
        // Sorted because the order in which a folder lists its entries is not fixed.
        names.sort (false);
        EXPECT_EQ (names.joinIntoString (" "), "one.song two.song");
        EXPECT_TRUE (result.failed.isEmpty()) << result.failed.joinIntoString (" / ");
        EXPECT_EQ (result.unreachable.joinIntoString (" / "),
                   given.getChildFile ("drive").getFullPathName() + " (a link to "
                       + root.getChildFile ("Unmounted/Drive").getFullPathName() + ", which is missing)");
        // Removes the added songs from the end, so the remaining indexes do not shift and the
        // second round starts from the same playlist.
        for (int i = playlist->size(); --i >= before;)
            playlist->removeSong (i);
    }

    // The menus say so.
    PlaylistMenuHelpers::addFilesAndReport ({ album }, model.getActivePlaylist(), false, true);
    // Exactly one message also shows that the two direct calls above reported through their
    // results alone and opened no dialog.
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, "Add to Playlist");
    EXPECT_TRUE (dialogs.messages[0].message.startsWith ("These could not be reached, so the songs in them were left out:\n\n"
                                                         + album.getFullPathName() + "/drive"))
        << dialogs.messages[0].message;
}

// Many new song documents are written together: the playlist keeps the order the files were
// given in, and two media files of one name each get a song document of their own.
TEST_F (PlaylistPanelTest, AddingManyFilesKeepsTheirOrderAndGivesNamesakesTheirOwnSongs)
{
    juce::File (settings->getSongDir()).createDirectory();
    const auto music = paths.root().getChildFile ("Music");
    std::vector<juce::File> given;
    for (int i = 0; i < 10; ++i)
    {
        given.push_back (music.getChildFile ("take " + juce::String (i) + ".wav"));
        writeTinyAudio (given.back());
    }
    const auto twinWav = music.getChildFile ("twin.wav"), twinAiff = music.getChildFile ("twin.aiff");
    writeTinyAudio (twinWav);
    writeTinyAudio (twinAiff);
    // The inserts run from front to back, each index counting the ones before: twin.wav lands at
    // 3, P.song at 4 and twin.aiff at 8, giving thirteen files with the namesakes apart from each
    // other.
    given.insert (given.begin() + 3, twinWav);
    given.insert (given.begin() + 4, songs.getChildFile ("P.song"));
    given.insert (given.begin() + 8, twinAiff);

    auto playlist = model.getActivePlaylist();
    const int before = playlist->size();
    const auto result = PlaylistMenuHelpers::addFilesToPlaylist (given, playlist, false, false);
    EXPECT_TRUE (result.failed.isEmpty()) << result.failed.joinIntoString (" / ");
    ASSERT_EQ (result.added, (int) given.size());
    ASSERT_EQ (playlist->size(), before + (int) given.size());
    for (size_t i = 0; i < given.size(); ++i)
    {
        const auto song = playlist->getSongFile (before + (int) i);
        // A given song document goes in as it is. For media files the name of the new document is
        // not predicted, as namesakes cannot share one; instead the document must point back to
        // the file given at the same place.
        if (given[i].hasFileExtension ("song"))
            EXPECT_EQ (song.getFullPathName(), given[i].getFullPathName()) << i;
        else
            EXPECT_EQ (SongDocument::readSongFileMetadata (song).audioFile.getFullPathName(), given[i].getFullPathName())
                << i << ": " << song.getFullPathName();
    }
    EXPECT_NE (playlist->getSongFile (before + 3).getFullPathName(), playlist->getSongFile (before + 8).getFullPathName())
        << "the namesakes share no song";
}

// The song list's right-click menu fits the selection: nothing, one song or several; removing is
// one undo step, and another recent playlist takes the chosen songs.
TEST_F (PlaylistPanelTest, TheSongMenuFitsTheSelectionAndActsOnIt)
{
    const auto other = paths.root().getChildFile ("other.lvpl");
    // Has a header and no songs, so the two songs found in it later can only come from the menu.
    other.replaceWithText ("# Lyrovant Playlist v1.00\r\n# Name=Other\r\n");
    settings->getRecentPlaylists().addFile (other);
    // Added last, and the submenu lists it first: "Five" comes before "Other" in the expected
    // rows.
    settings->getRecentPlaylists().addFile (file);
    PlaylistComponent panel;
    panel.setSize (300, 600);
    auto& content = panel.getList().getContent();

    struct Row
    {
        std::initializer_list<int> selected;
        juce::StringArray rows;
    };
    // A row ending in " -" is disabled, and the part before a slash is the submenu. Several songs
    // can be removed or added elsewhere, but opening, playing and showing need exactly one; the
    // remove row also changes to the plural.
    const Row rows[] = {
        { {}, { "Open Song -", "Play Song -", "Remove Song from Playlist -", "Show song in file manager -",
                "Show audio/video in file manager -", "Add Current Song to Playlist -", "Add to playlist/Five -",
                "Add to playlist/Other -", "Add to playlist/Add to other playlist... -", "Add to playlist/Create new playlist... -" } },
        { { 2 }, { "Open Song", "Play Song", "Remove Song from Playlist", "Show song in file manager",
                   "Show audio/video in file manager", "Add Current Song to Playlist -", "Add to playlist/Five",
                   "Add to playlist/Other", "Add to playlist/Add to other playlist...", "Add to playlist/Create new playlist..." } },
        { { 1, 3 }, { "Open Song -", "Play Song -", "Remove Songs from Playlist", "Show song in file manager -",
                      "Show audio/video in file manager -", "Add Current Song to Playlist -", "Add to playlist/Five",
                      "Add to playlist/Other", "Add to playlist/Add to other playlist...", "Add to playlist/Create new playlist..." } },
    };
    for (const auto& row : rows)
    {
        juce::PopupMenu menu;
        content.showPopupMenu (menu, rowsOf (row.selected));
        EXPECT_EQ (testing_support::menuRows (menu), row.rows) << testing_support::menuRows (menu).joinIntoString (" | ");
    }

    juce::PopupMenu menu;
    content.showPopupMenu (menu, rowsOf ({ 1, 3 }));
    // Items are chosen by the id looked up from their text, with the rows passed again, because
    // the choice acts on the rows handed in. Rows 1 and 3 are Q and S.
    content.popupMenuItemChosen (testing_support::menuItemId (menu, "Other"), rowsOf ({ 1, 3 }));
    const auto target = model.getPlaylist (other);
    ASSERT_NE (target, nullptr);
    ASSERT_EQ (target->size(), 2);
    EXPECT_EQ (target->getSongFile (0), songs.getChildFile ("Q.song"));
    EXPECT_EQ (target->getSongFile (1), songs.getChildFile ("S.song"));

    content.popupMenuItemChosen (testing_support::menuItemId (menu, "Remove Songs from Playlist"), rowsOf ({ 1, 3 }));
    EXPECT_EQ (order(), "PRT");
    // A single undo brings both songs back to their old places.
    content.undoManager.undo();
    EXPECT_EQ (order(), "PQRST");
}
} // namespace
