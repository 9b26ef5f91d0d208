// The song browser: its rows, the searchable browser, the preview's details and the side panel
// (tabs, filters, moving files to the trash) over generated folders.
#include "BuildPaths.h"
#include "app/AppSettings.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "model/FreedesktopTrash.h"
#include "model/practice/PlaylistsDataModel.h"
#include "support/PopupMenuRows.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"
#include "ui/browser/FileBrowser.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>
#include <juce_gui_extra/juce_gui_extra.h>

namespace
{
using testing_support::menuItemId;
using testing_support::menuRows;
using testing_support::pumpFor;
using testing_support::pumpUntil;

// Makes the missing parent folders too, so a test can lay out a tree from its files alone.
// Existing text is replaced, and the default "x" keeps the file from being empty.
void touch (const juce::File& file, const juce::String& text = "x")
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}

// Matches an extension with its dot in either case, such as ".mp3" or ".WAV". The static is built
// on the first call and lives until the program ends, so the returned reference stays valid for
// the browsers given it.
const std::regex& anyAudio()
{
    static const std::regex filter (R"(\.(?:mp3|wav|song))", std::regex::ECMAScript | std::regex::icase);
    return filter;
}

// Members are built in the order declared: ScopedAppPaths is in place before the settings work out
// their file options, dialogs needs core, and model is just a reference into models. A test's own
// locals go before these, so a panel is destroyed ahead of the settings and the model it uses.
class BrowserTest : public ::testing::Test
{
protected:
    BrowserTest()
    {
        juce::File::getCurrentWorkingDirectory(); // the missing initial path falls back to it
        model.setPlaylistsFolder (root / "Playlists");
    }

    testing_support::ScopedAppPaths paths;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings> (AppSettings::makeFileOptions());
    testing_support::TestCoreServices core;
    testing_support::ScriptedDialogs dialogs { core };
    testing_support::RegisteredModels models;
    PlaylistsDataModel& model = models.playlists;
    testing_support::TempFolder root;
};

// Keeps the double-clicked files in the order reported. The other callbacks are pure virtual in
// the listener and have to be there, though empty.
struct DoubleClicks : juce::FileBrowserListener
{
    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File& f) override { files.add (f); }
    void browserRootChanged (const juce::File&) override {}
    juce::Array<juce::File> files;
};
/** Counts the opens of folders through inotify (a listing opens its folder; a status query does not). */
class DirectoryOpens
{
public:
    // Non-blocking, so that read() in take() fails once the queue is drained instead of waiting
    // for the next event.
    DirectoryOpens() : fd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC)) {}
    ~DirectoryOpens()
    {
        if (fd >= 0)
            close (fd);
    }
    // False if the folder does not exist or is not a directory (IN_ONLYDIR). The watch descriptor
    // is the key in names because events carry that number and not the path.
    bool watch (const juce::File& folder)
    {
        const int wd = inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_OPEN | IN_ONLYDIR);
        if (wd >= 0)
            names[wd] = folder.getFullPathName();
        return wd >= 0;
    }
    /** The opens seen since the last call, by folder (only the folders themselves, not their files). */
    std::map<juce::String, int> take()
    {
        // A folder without opens gets no entry, so an expected map with one folder in it also
        // demands that the others stayed untouched.
        std::map<juce::String, int> counts;
        // Events are read in place through a cast pointer, so the buffer needs the alignment of
        // inotify_event.
        alignas (inotify_event) char buffer[4096];
        for (ssize_t n; (n = read (fd, buffer, sizeof (buffer))) > 0;)
            for (const char* p = buffer; p < buffer + n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (p);
                // Opening a file or sub-folder inside a watched folder reports its name, so len is
                // above 0; an open of the folder itself has IN_ISDIR and no name.
                if ((event->mask & IN_ISDIR) != 0 && event->len == 0)
                    ++counts[names[event->wd]];
                // Events vary in size: the fixed header is followed by len bytes of name, padding
                // included.
                p += sizeof (inotify_event) + event->len;
            }
        return counts;
    }

private:
    int fd;
    std::map<int, juce::String> names;
};
} // namespace

TEST_F (BrowserTest, RowsShowSizeAndDateTexts)
{
    FileBrowserComponent_Searchable browser (597, root.get().getFullPathName().toStdString(), anyAudio(), nullptr);
    FileListBoxItem row (browser.getDisplayComponent());
    struct Row
    {
        juce::int64 size;
        const char* sizeText;
    };
    for (const auto& r : { Row { 1, "1 byte" }, Row { 2048, "2.0 KB" } }) // the framework's size texts
    {
        DirectoryList_Searchable::FileInfo info;
        info.filename = info.path = (root / "a.mp3").getFullPathName();
        info.fileSize = r.size;
        // Months count from 0 in juce::Time, so 2 is March.
        info.modificationTime = juce::Time (2024, 2, 5, 9, 7);
        row.update (root.get(), &info, 0, false);
        EXPECT_EQ (row.getSizeText(), r.sizeText);
        EXPECT_EQ (row.getTimeText(), "05 Mar '24 09:07");
    }
    // A row without file info must drop what it showed before; the same row object has just held
    // a.mp3.
    row.update (root.get(), nullptr, 1, false);
    EXPECT_EQ (row.getFile(), juce::File());
}

TEST_F (BrowserTest, BrowserEntersFoldersReportsSongDocumentsAndKeepsItsRoot)
{
    // The two .lvsong folders differ in one point: With.lvsong holds a song document of its own
    // name, Without.lvsong does not. The first is reported to listeners as With.song and leaves
    // the root alone, the second is entered like a plain folder.
    touch (root / "With.lvsong/With.song");
    touch (root / "Without.lvsong/other.wav");
    touch (root / "Plain/a.mp3");
    FileBrowserComponent_Searchable browser (597, root.get().getFullPathName().toStdString(), anyAudio(), nullptr);
    browser.setSize (300, 400);
    DoubleClicks clicks;
    browser.addListener (&clicks);
    EXPECT_FALSE (browser.getGoUpButton().isEnabled()) << "not above the list's root";

    browser.fileDoubleClicked (root / "With.lvsong");
    EXPECT_EQ (clicks.files, juce::Array<juce::File> ({ root / "With.lvsong/With.song" }));
    EXPECT_EQ (browser.getRoot(), root.get());

    browser.fileDoubleClicked (root / "Without.lvsong");
    EXPECT_EQ (browser.getRoot(), root / "Without.lvsong");
    EXPECT_TRUE (browser.getGoUpButton().isEnabled());
    // Back to the list's root, then on to a plain file, which is reported as it is.
    browser.goUp();
    browser.fileDoubleClicked (root / "Plain/a.mp3");
    EXPECT_EQ (clicks.files.getLast(), root / "Plain/a.mp3");
    // clicks is declared after browser and so destroyed before it; the browser must not be left
    // with a dangling listener.
    browser.removeListener (&clicks);

    FileBrowserComponent_Searchable missing (597, (root / "nowhere").getFullPathName().toStdString(), anyAudio(), nullptr);
    EXPECT_EQ (missing.getRoot(), juce::File::getCurrentWorkingDirectory());
}

TEST_F (BrowserTest, ListBoxSelectsTheFirstEntryAndTypedLettersAndKeepsScrollPositions)
{
    // Thirty rows make Sub much taller than the browser. A viewport limits its position to the
    // content, and the offset of 200 used further down must be reachable.
    for (int i = 0; i < 30; ++i)
        touch (root / ("Sub/s" + juce::String (i) + ".mp3"));
    touch (root / "alpha.mp3");
    touch (root / "Beta.mp3");
    FileBrowserComponent_Searchable browser (597, root.get().getFullPathName().toStdString(), anyAudio(), nullptr);
    browser.setSize (300, 300);
    auto& list = browser.getDisplayComponent();
    // Runs the message loop so that notices still queued reach the list before its selection is
    // read.
    pumpFor (20);
    EXPECT_EQ (list.getSelectedFile (0), root / "Sub") << "every change selects the first entry";
    // Letter case does not count: a typed b finds Beta.mp3.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress ('b', {}, 'b')));
    EXPECT_EQ (list.getSelectedFile (0), root / "Beta.mp3");

    // Right-clicking a row of a multiple selection keeps it; an unselected row becomes the only one.
    list.selectRow (0);
    // The last false keeps row 0 selected, so two rows are selected now.
    list.selectRow (1, false, false);
    FileListBoxItem row (list);
    DirectoryList_Searchable::FileInfo info;
    list.getDirectoryList().getFileInfo (1, info);
    row.update (root.get(), &info, 1, true);
    // Built by hand, as no real mouse is moved: the right button held, at the row's origin, with
    // the row as both target and originator. The same event serves both presses; only what the row
    // shows changes in between.
    const auto rightClick = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::rightButtonModifier,
                                              0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &row, &row, juce::Time::getCurrentTime(), {},
                                              juce::Time::getCurrentTime(), 1, false);
    row.mouseDown (rightClick);
    EXPECT_EQ (list.getNumSelectedFiles(), 2);
    list.getDirectoryList().getFileInfo (2, info);
    row.update (root.get(), &info, 2, false);
    row.mouseDown (rightClick);
    EXPECT_EQ (list.getNumSelectedFiles(), 1);

    browser.setRoot (root / "Sub");
    pumpFor (20);
    // This offset belongs to Sub. It has to outlast the refresh() and the visit to Deeper, which
    // starts at 0, to be there again after goUp().
    list.getViewport()->setViewPosition (0, 200);
    touch (root / "Sub/Deeper/x.mp3");
    browser.refresh();
    browser.setRoot (root / "Sub/Deeper");
    pumpFor (20);
    EXPECT_EQ (list.getViewport()->getViewPositionY(), 0) << "a sub-folder starts at the top";
    browser.goUp();
    pumpFor (20);
    EXPECT_EQ (list.getViewport()->getViewPositionY(), 200) << "going back up restores the position";
}

// Genre and year follow the time, joined by " - "; the word "Duration: " stands in front only when
// neither of them is usable.
TEST (SongInfoPreview, DetailsLine)
{
    struct Row
    {
        float seconds;
        const char* genre;
        const char* year;
        const char* line;
    };
    // 3725.4 seconds are 1 hour, 2 minutes and 5 seconds, with the fraction dropped. The years "0"
    // and "1899" are left out like an empty one, and a full date is cut to its year, "1985-06-01"
    // to "1985". A length of 0 gives no time text but keeps the separator, hence " - Jazz".
    const Row rows[] = {
        { 3725.4f, "Rock", "1985", "1:02:05 - Rock - 1985" }, // an hour or more shows h:mm:ss
        { 125.0f, "", "", "Duration: 2:05" },
        { 125.0f, "", "0", "Duration: 2:05" },
        { 125.0f, "", "1899", "Duration: 2:05" },
        { 125.0f, "", "1985-06-01", "2:05 - 1985" },
        { 0.0f, "Jazz", "", " - Jazz" },
    };
    for (const auto& row : rows)
        EXPECT_EQ (SongInfoPreviewComponent::makeDetailsLine (row.seconds, row.genre, row.year), row.line) << row.line;
}

TEST_F (BrowserTest, PreviewShowsNothingForPlaylistsAndMissingFiles)
{
    SongInfoPreviewComponent preview;
    touch (root / "list.lvpl");
    // root has no song document in it yet, so as a folder it gives nothing; Album is written only
    // after this loop.
    for (const auto& f : { root / "list.lvpl", root / "missing.wav", root.get() })
    {
        preview.selectedFileChanged (f);
        EXPECT_EQ (preview.getTrackInfo(), nullptr) << f.getFullPathName();
    }
    // The tags come from the document's attributes: 01.wav below holds one letter and no audio, so
    // LP and Band cannot have been read from it.
    touch (root / "Album/01.song", "<SongData songName=\"One\" albumNameMeta=\"LP\" artistNameMeta=\"Band\" audioFilename=\""
                                      + (root / "Album/01.wav").getFullPathName() + "\"/>");
    touch (root / "Album/01.wav");
    preview.selectedFileChanged (root / "Album");
    ASSERT_NE (preview.getTrackInfo(), nullptr) << "a folder shows its first song document";
    EXPECT_TRUE (preview.isShowingFolder());
    EXPECT_EQ (preview.getTrackInfo()->tags.album, "LP");
    EXPECT_EQ (preview.getTrackInfo()->tags.artist, "Band");
}

TEST_F (BrowserTest, PanelTabsFollowTheStoredTabAndTheWidth)
{
    struct Row
    {
        juce::var stored;
        int tab;
    };
    // Tab numbers run from songsTab at 0 to playlistsTab at 3. Without a stored value the audio
    // tab opens; a number out of range goes to the nearest end, 7 to playlistsTab and -2 to
    // songsTab.
    for (const auto& row : { Row { {}, FileBrowser::audioTab }, Row { 7, FileBrowser::playlistsTab }, Row { -2, FileBrowser::songsTab } })
    {
        auto state = settings->getUiStateTree();
        if (row.stored.isVoid())
            state.removeProperty ("FB.ActiveDirTab", nullptr);
        else
            state.setProperty ("FB.ActiveDirTab", row.stored, nullptr);
        // The stored tab is read when a panel is built, so each case needs a new one.
        FileBrowser panel (model);
        EXPECT_EQ (panel.getActiveTab(), row.tab) << row.stored.toString();
    }
    FileBrowser panel (model);
    struct Width
    {
        int width;
        const char* firstText;
        int buttonsWidth;
    };
    // At 160 the first button shows just its initial, and -1 skips the span check. At 258 and 400
    // the full word fits and the four buttons together stay 250 wide in the middle, which leaves 4
    // pixels on each side at 258 and 75 at 400. The tolerance of 2 takes up rounding.
    for (const auto& w : { Width { 160, "S", -1 }, Width { 258, "Songs", 250 }, Width { 400, "Songs", 250 } })
    {
        panel.setSize (w.width, 500);
        EXPECT_EQ (panel.getTabButton (0).getButtonText(), w.firstText) << w.width;
        const int span = panel.getTabButton (3).getRight() - panel.getTabButton (0).getX();
        if (w.buttonsWidth > 0)
        {
            EXPECT_NEAR (span, w.buttonsWidth, 2) << w.width;
            EXPECT_NEAR (panel.getTabButton (0).getX() - 0, panel.getWidth() - panel.getTabButton (3).getRight(), 2) << "centred";
        }
    }
}

TEST_F (BrowserTest, PanelReopensATabOnTheFolderItShowedLastBelowTheConfiguredRoot)
{
    touch (root / "Deep/Deeper/Blue Moon.wav");
    touch (root / "Red.wav");
    settings->getAppSettingsTree().setProperty ("AudioDir", root.get().getFullPathName(), nullptr);
    {
        // The blocks matter: each panel is gone before the next one is built, so the folder has to
        // reach the next through what was stored and not through a live panel.
        FileBrowser panel (model);
        panel.showTab (FileBrowser::audioTab);
        panel.getActiveDirectoryList()->setDirectory (root / "Deep");
    }
    {
        FileBrowser panel (model);
        panel.showTab (FileBrowser::audioTab);
        auto list = panel.getActiveDirectoryList();
        EXPECT_EQ (list->getDirectory(), root / "Deep");
        EXPECT_EQ (list->getRootDirectory(), root.get()) << "the search root stays the configured folder";
        // Deep holds just the folder Deeper; Blue Moon.wav lies one level further down and is not
        // listed without a search.
        ASSERT_EQ (list->getNumFiles(), 1);
        EXPECT_EQ (list->getFile (0), root / "Deep/Deeper");
        // Leaves Deeper as the remembered folder, which is then deleted before the third panel
        // opens.
        list->setDirectory (root / "Deep/Deeper");
    }
    (root / "Deep/Deeper").deleteRecursively();
    FileBrowser panel (model);
    panel.showTab (FileBrowser::audioTab);
    EXPECT_EQ (panel.getActiveDirectoryList()->getDirectory(), root.get()) << "a remembered folder that went opens the configured one";
}

TEST_F (BrowserTest, AMusicFolderMadeAfterStartUpFillsItsTabWithoutARefresh)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // Neither folder exists yet, nor does their parent Music; touch() makes all three further
    // down, after the panel has shown both tabs empty.
    const auto songs = root / "Music/Songs";
    const auto audio = root / "Music/Audio";
    auto appSettings = settings->getAppSettingsTree();
    appSettings.setProperty ("SongDir", songs.getFullPathName(), nullptr);
    appSettings.setProperty ("AudioDir", audio.getFullPathName(), nullptr);
    FileBrowser panel (model);
    panel.setSize (320, 420);
    for (const int tab : { FileBrowser::audioTab, FileBrowser::songsTab })
    {
        panel.showTab (tab);
        EXPECT_EQ (panel.getActiveDirectoryList()->getNumFiles(), 0) << "tab " << tab;
    }

    touch (songs.getChildFile ("Evening Song.song"));
    touch (audio.getChildFile ("Take One.wav"));
    // The first loop ended on the Songs tab, so this one first waits for a tab that is already
    // showing and then for one shown again. The wait ends as soon as the file turns up; 5000 is
    // only the limit.
    for (const int tab : { FileBrowser::songsTab, FileBrowser::audioTab })
    {
        panel.showTab (tab);
        ASSERT_TRUE (pumpUntil ([&] { return panel.getActiveDirectoryList()->getNumFiles() == 1; }, 5000)) << "tab " << tab;
    }
    panel.showTab (FileBrowser::songsTab);
    EXPECT_EQ (panel.getActiveDirectoryList()->getFile (0), songs.getChildFile ("Evening Song.song"));

    const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile ("browser_folder_made_later.png");
    file.getParentDirectory().createDirectory();
    // A juce::FileOutputStream writes on at the end of an existing file, so an earlier picture has
    // to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (panel.createComponentSnapshot (panel.getLocalBounds()), out);
}

TEST_F (BrowserTest, AFolderChangedInTheSettingsShowsInItsTab)
{
    touch (root / "First/One.wav");
    touch (root / "Second/Two.wav");
    touch (root / "Third/Three.wav");
    auto appSettings = settings->getAppSettingsTree();
    appSettings.setProperty ("AudioDir", (root / "First").getFullPathName(), nullptr);
    FileBrowser panel (model);
    panel.showTab (FileBrowser::audioTab);
    // ASSERT_EQ returns from the enclosing function, which must be void; here that is the lambda,
    // so the test itself goes on after a failure. The active list is fetched on each call because
    // a tab change can put another one in its place.
    auto shows = [&panel] (const juce::File& folder, const juce::File& only)
    {
        auto list = panel.getActiveDirectoryList();
        EXPECT_EQ (list->getDirectory(), folder);
        EXPECT_EQ (list->getRootDirectory(), folder);
        ASSERT_EQ (list->getNumFiles(), 1);
        EXPECT_EQ (list->getFile (0), only);
    };
    shows (root / "First", root / "First/One.wav");

    // The shown tab follows at once; so does a tab not shown, when it is shown next.
    appSettings.setProperty ("AudioDir", (root / "Second").getFullPathName(), nullptr);
    // Nothing pumps messages between the setting and the check, so the panel has to follow inside
    // setProperty().
    EXPECT_EQ (panel.getActiveTab(), FileBrowser::audioTab);
    shows (root / "Second", root / "Second/Two.wav");
    appSettings.setProperty ("OtherDir", (root / "Third").getFullPathName(), nullptr);
    EXPECT_EQ (panel.getActiveTab(), FileBrowser::audioTab) << "another tab's folder does not switch tabs";
    panel.showTab (FileBrowser::otherTab);
    shows (root / "Third", root / "Third/Three.wav");
}

TEST_F (BrowserTest, StartUpListsOnlyTheShownTabsFolderAndEachOtherTabWhenItFirstShows)
{
    // Both arrays are in tab order, so folders[tab] and settingKeys[tab] belong together;
    // renumbered tabs would need the same change here.
    const juce::File folders[] = { root / "Songs", root / "Audio", root / "Other", root / "Playlists" };
    const char* const settingKeys[] = { "SongDir", "AudioDir", "OtherDir", "PlaylistDir" };
    touch (root / "Songs/Tune.song");
    touch (root / "Audio/One.wav");
    touch (root / "Other/Two.wav");
    touch (root / "Playlists/Evening.lvpl", "# Lyrovant Playlist v1.00\r\n");
    for (int tab = 0; tab < 4; ++tab)
        settings->getAppSettingsTree().setProperty (settingKeys[tab], folders[tab].getFullPathName(), nullptr);
    settings->getUiStateTree().setProperty ("FB.ActiveDirTab", FileBrowser::audioTab, nullptr);

    // A listing opens its folder: the kernel reports each open of a watched folder.
    DirectoryOpens opens;
    // The watches start after the files and settings are written, so the first take() reports
    // nothing of that, only what comes with the panel.
    for (const auto& folder : folders)
        ASSERT_TRUE (opens.watch (folder)) << folder.getFullPathName();

    FileBrowser panel (model);
    EXPECT_EQ (opens.take(), (std::map<juce::String, int> { { folders[1].getFullPathName(), 1 } }))
        << "start-up reads the shown tab's folder once, and no other";
    // take() empties the queue, so each check covers one showTab() call. The map must match as a
    // whole: an open of another tab's folder would add an entry and fail.
    for (const int tab : { FileBrowser::songsTab, FileBrowser::playlistsTab, FileBrowser::otherTab })
    {
        panel.showTab (tab);
        EXPECT_EQ (opens.take(), (std::map<juce::String, int> { { folders[tab].getFullPathName(), 1 } })) << "tab " << tab;
    }
    panel.showTab (FileBrowser::songsTab);
    panel.showTab (FileBrowser::audioTab);
    EXPECT_TRUE (opens.take().empty()) << "a tab shown again keeps its listing";
}

TEST_F (BrowserTest, PanelFiltersAndClearsSearches)
{
    touch (root / "Deep/Deeper/Blue Moon.wav");
    touch (root / "Red.wav");
    settings->getAppSettingsTree().setProperty ("AudioDir", root.get().getFullPathName(), nullptr);
    // The pool is handed over as a plain pointer. The panel lives in an inner block so that it is
    // gone before the pointer is cleared and the pool destroyed.
    ProgressMonitoredThreadPool pool (1);
    core.jobPool = &pool;
    {
        FileBrowser panel (model);
        panel.setSize (300, 500);
        panel.showTab (FileBrowser::audioTab);
        auto list = panel.getActiveDirectoryList();
        EXPECT_EQ (list->getDirectory(), root.get());
        // Deep and Red.wav: without a search only the folder's own entries count.
        EXPECT_EQ (list->getNumFiles(), 2);
        panel.getFilterEditor().setText ("moon", true); // the editor tells of its change asynchronously
        // Waits for both, as the text alone would not show that the listing has finished.
        ASSERT_TRUE (pumpUntil ([&] { return list->getSearchText() == "moon" && ! list->isCaching(); }));
        // The search goes through sub-folders and ignores case: "moon" finds Blue Moon.wav two
        // levels down, and Red.wav drops out.
        ASSERT_EQ (list->getNumFiles(), 1);
        EXPECT_EQ (list->getFile (0).getFileName(), "Blue Moon.wav");
        // triggerClick() posts the click as a message, so it takes effect only while messages are
        // pumped.
        panel.getClearButton().triggerClick();
        pumpFor (50);
        EXPECT_EQ (list->getNumFiles(), 2) << "the clear button shows the plain folder again";
        EXPECT_TRUE (panel.getFilterEditor().isEmpty());

        // Media filter: the format manager's wildcards, then ".mogg" and the video kinds.
        const auto filter = FileBrowser::makeMediaFileFilter ("*.wav;*.flac;*.mogg");
        // The whole extension must match, dot included, in either case. ".flacx" fails though it
        // starts with ".flac", and ".mkv" passes without being in the wildcards because the video
        // kinds are added.
        for (const auto& [name, matches] : std::vector<std::pair<std::string, bool>> { { ".WAV", true }, { ".mkv", true }, { ".flacx", false }, { ".txt", false } })
            EXPECT_EQ (std::regex_match (name, filter), matches) << name;
        struct Kind
        {
            std::vector<juce::File> files;
            int kind;
        };
        // 0 stands for files alone, 1 for folders alone, 2 for a mixture and also for an empty
        // selection.
        for (const auto& k : { Kind { {}, 2 }, Kind { { root / "Red.wav" }, 0 }, Kind { { root / "Deep" }, 1 }, Kind { { root / "Deep", root / "Red.wav" }, 2 } })
            EXPECT_EQ (FileBrowser::classifyFiles (k.files), k.kind);
    }
    core.jobPool = nullptr;
}

TEST_F (BrowserTest, TrashingMovesFilesWithTheirRecordsAndLeavesTheOpenSong)
{
    const auto trash = root / "Trash";
    // The trash folder is set through a static call and is not tied to the fixture, so it is put
    // back right after the trashing, ahead of the checks on the report.
    FreedesktopTrash::setTrashFolderForTesting (trash);
    touch (root / "song.wav");
    touch (root / "Open.lvsong/Open.song");
    touch (root / "Playlists/mix.lvpl", "# Lyrovant Playlist v1.00\r\n# Name=Mix\r\n");
    touch (root / "Playlists/mix.png");
    model.setActivePlaylist (model.getPlaylist (root / "Playlists/mix.lvpl"));
    ASSERT_NE (model.getActivePlaylist(), nullptr);

    // One entry for each outcome: song.wav and mix.lvpl move, Open.lvsong stays because the
    // document given as open lies inside it, and gone.wav does not exist. mix.png is not asked for
    // but goes along with its playlist, and moved still counts 2.
    const auto report = FileBrowser::trashFiles ({ root / "song.wav", root / "Open.lvsong", root / "Playlists/mix.lvpl", root / "gone.wav" },
                                                 model, { root / "Open.lvsong/Open.song" });
    FreedesktopTrash::setTrashFolderForTesting ({});

    EXPECT_EQ (report.moved, 2);
    EXPECT_EQ (report.keptOpen, juce::StringArray ({ "Open.lvsong" }));
    EXPECT_EQ (report.failed, juce::StringArray ({ "gone.wav" })) << "failures are named";
    EXPECT_EQ (model.getActivePlaylist(), nullptr) << "the trashed playlist is closed first";
    struct Row
    {
        const char* name;
        bool inTrash;
    };
    for (const auto& row : { Row { "song.wav", true }, Row { "mix.lvpl", true }, Row { "mix.png", true }, Row { "Open.lvsong", false } })
    {
        // The freedesktop layout: the file itself lies under files, and under info a record of the
        // same name plus .trashinfo, whose Path line tells where to restore it.
        EXPECT_EQ (trash.getChildFile ("files").getChildFile (row.name).exists(), row.inTrash) << row.name;
        EXPECT_EQ (trash.getChildFile ("info").getChildFile (juce::String (row.name) + ".trashinfo").existsAsFile(), row.inTrash) << row.name;
    }
    EXPECT_TRUE ((root / "Open.lvsong/Open.song").existsAsFile());
    const auto info = trash.getChildFile ("info/song.wav.trashinfo").loadFileAsString();
    EXPECT_TRUE (info.contains ("Path=" + (root / "song.wav").getFullPathName())) << info;
}

// The right-click menu offers what fits what was clicked and the tab: adding to playlists (as stems
// for a stems folder), opening, browsing to the folder of a search hit, the file manager and the
// trash; its items act on that file.
TEST_F (BrowserTest, ContextMenuFitsTheClickedFileAndItsItemsActOnIt)
{
    touch (root / "Red.wav");
    touch (root / "Deep/Blue Moon.wav");
    // With Bass and Drums in it, Band counts as a stems folder, which brings the stems items into
    // its menu.
    touch (root / "Band/Bass.wav");
    touch (root / "Band/Drums.wav");
    touch (root / "Playlists/mix.lvpl", "# Lyrovant Playlist v1.00\r\n# Name=Mix\r\n");
    settings->getAppSettingsTree().setProperty ("AudioDir", root.get().getFullPathName(), nullptr);
    // Puts the playlist among the recent ones, which the menu offers by name; "Mix" comes from the
    // Name line in the file, not from mix.lvpl.
    settings->getRecentPlaylists().addFile (root / "Playlists/mix.lvpl");
    ProgressMonitoredThreadPool pool (1);
    core.jobPool = &pool;
    {
        FileBrowser panel (model);
        panel.setSize (300, 500);
        panel.showTab (FileBrowser::audioTab);
        juce::Array<juce::File> opened;
        panel.onOpenFile = [&] (const juce::File& f) { opened.add (f); };

        struct Row
        {
            const char* clicked;
            juce::StringArray rows;
        };
        const Row rows[] = {
            { "Red.wav", { "Add to playlist/Mix", "Add to playlist/Show all playlists...", "Add to playlist/Create new playlist...",
                           "Open", "Show in file manager", "Delete file" } },
            { "Band", { "Add to playlist/Mix", "Add to playlist/Show all playlists...", "Add to playlist/Create new playlist...",
                        "Add to playlist as stems/Mix", "Add to playlist as stems/Show all playlists...",
                        "Add to playlist as stems/Create new playlist...", "Open -", "Open as Stems", "Show in file manager",
                        "Delete folder" } },
        };
        for (const auto& row : rows)
        {
            // No menu opens on screen: createFileContextMenu() builds it and notes the clicked
            // file, and contextMenuItemChosen() then acts on that file, so the two calls go in
            // pairs.
            const auto menu = panel.createFileContextMenu (root / row.clicked);
            EXPECT_EQ (menuRows (menu), row.rows) << row.clicked << ": " << menuRows (menu).joinIntoString (" | ");
            // 0 is what JUCE reports for a menu dismissed without a choice. It must open nothing:
            // opened is later found to hold just the two files chosen there.
            panel.contextMenuItemChosen (0);
        }

        // Open and Open as Stems open the clicked file.
        auto menu = panel.createFileContextMenu (root / "Red.wav");
        // Ids are looked up by the row's text, so the test does not depend on how they are
        // numbered.
        panel.contextMenuItemChosen (menuItemId (menu, "Open"));
        menu = panel.createFileContextMenu (root / "Band");
        panel.contextMenuItemChosen (menuItemId (menu, "Open as Stems"));
        EXPECT_EQ (opened, juce::Array<juce::File> ({ root / "Red.wav", root / "Band" }));

        // A recent playlist takes the clicked song.
        menu = panel.createFileContextMenu (root / "Red.wav");
        panel.contextMenuItemChosen (menuItemId (menu, "Mix"));
        // The playlist file was written without songs, so the one entry found here comes from the
        // menu item.
        const auto mix = model.getPlaylist (root / "Playlists/mix.lvpl");
        ASSERT_NE (mix, nullptr);
        ASSERT_EQ (mix->size(), 1);
        EXPECT_EQ (mix->getSongFile (0).getFileNameWithoutExtension(), "Red");

        // While searching, a hit's menu browses to its folder.
        auto list = panel.getActiveDirectoryList();
        panel.getFilterEditor().setText ("moon", true);
        ASSERT_TRUE (pumpUntil ([&] { return list->getSearchText() == "moon" && ! list->isCaching(); }));
        // The list still stands on root while it shows hits from below it, so the item has
        // somewhere to go: Deep, the parent of the clicked file.
        menu = panel.createFileContextMenu (root / "Deep/Blue Moon.wav");
        EXPECT_TRUE (menuRows (menu).contains ("Browse containing folder")) << menuRows (menu).joinIntoString (" | ");
        panel.contextMenuItemChosen (menuItemId (menu, "Browse containing folder"));
        pumpFor (50);
        EXPECT_EQ (panel.getActiveDirectoryList()->getDirectory(), root / "Deep");

        // The Playlists tab makes playlists and folders instead of adding to them.
        panel.showTab (FileBrowser::playlistsTab);
        menu = panel.createFileContextMenu (root / "Playlists/mix.lvpl");
        EXPECT_EQ (menuRows (menu), juce::StringArray ({ "Create new playlist...", "Add a folder...", "Open", "Show in file manager",
                                                         "Delete file" }))
            << menuRows (menu).joinIntoString (" | ");
        panel.contextMenuItemChosen (0);
    }
    core.jobPool = nullptr;
}
