/*
 * These tests run DirectoryList_Searchable on real files in temporary folders. Without a search
 * text it lists one folder; with one it scans the tree under its root on the job pool and shows
 * the matches. The end of a scan and the folder watcher's news reach the list through the message
 * loop, so the tests pump that loop until the expected state appears. Tests that search create
 * PoolServices before the list, so the pool is there for the scan and outlives the list.
 */
#include "ui/browser/DirectoryList_Searchable.h"

#include "app/JobWithTaskMonitoring.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

namespace
{
using testing_support::pumpFor;
using testing_support::pumpUntil;
using testing_support::TempFolder;

// Makes the missing parent folders too, so one call can build a whole branch. The content does not
// matter, as the list goes by names.
void touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
}

const std::regex& audioFilter()
{
    // Being static, the expression is compiled once and the returned reference stays valid for
    // every list. It has no end anchor, so "song.mp3.bak" is kept out only because the list
    // matches the whole extension.
    static const std::regex filter (R"(\.(?:mp3|wav))", std::regex::ECMAScript | std::regex::icase);
    return filter;
}

// Gives the bare names in the list's own order, so comparing with it checks the sorting too.
juce::StringArray shown (const DirectoryList_Searchable& list)
{
    juce::StringArray names;
    for (int i = 0; i < list.getNumFiles(); ++i)
        names.add (list.getFile (i).getFileName());
    return names;
}

// Declare it after the list it counts for: it is then destroyed first and can still remove itself
// from a living broadcaster.
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (DirectoryList_Searchable& l) : list (l) { list.addChangeListener (this); }
    ~ChangeCounter() override { list.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    DirectoryList_Searchable& list;
    int changes = 0;
};

/** Services with a job pool, so scans run in the background. */
struct PoolServices
{
    explicit PoolServices (int threads = 2) : pool (threads) { services.jobPool = &pool; }
    // The pointer is cleared before the members go, so the services never hold the address of a
    // dead pool.
    ~PoolServices() { services.jobPool = nullptr; }
    ProgressMonitoredThreadPool pool;
    testing_support::TestCoreServices services;
};

/** Holds the pool's only thread until released, so that a scan added after it waits queued. */
struct GateJob : JobWithTaskMonitoring
{
    explicit GateJob (std::shared_ptr<juce::WaitableEvent> g) : JobWithTaskMonitoring ("gate"), gate (std::move (g)) {}
    JobStatus runJob() override
    {
        // The time limit lets the thread go even if a failed assertion leaves the test before the
        // gate is opened.
        gate->wait (20000);
        return completeJob ({});
    }
    // The pool owns the job and may still be running it when the test's own pointer goes, so both
    // share the event.
    std::shared_ptr<juce::WaitableEvent> gate;
};
} // namespace

TEST (DirectoryList, PlainListingSortsNaturallyAndFiltersWholeExtensions)
{
    TempFolder temp;
    for (const char* name : { "Track 10.wav", "track 2.wav", "SONG.MP3", "song.mp3.bak", "notes.txt", ".hidden.wav" })
        touch (temp / name);
    (temp / "Zeta").createDirectory();
    DirectoryList_Searchable list (temp.get(), audioFilter());
    // Folders come first, case is ignored, and numbers count as numbers, so 2 stands before 10.
    // The text file, the backup and the hidden file are left out.
    EXPECT_EQ (shown (list), juce::StringArray ({ "Zeta", "SONG.MP3", "track 2.wav", "Track 10.wav" }));
    EXPECT_TRUE (list.isCacheStale());
    EXPECT_FALSE (list.isCaching()) << "no scan until a search text is set";
    // Index 2 is "track 2.wav", the first of the two names with that letter.
    EXPECT_EQ (list.findIndexOfFirstFileStartingWith ('t'), 2);
    EXPECT_EQ (list.findIndexOfFirstFileStartingWith ('Q'), -1);
}

TEST (DirectoryList, SearchScansOnceAndShowsTheWholeSubtree)
{
    PoolServices pool;
    TempFolder temp;
    touch (temp / "Rock/Easy Tiger.mp3");
    touch (temp / "Rock/Deep/easy going.wav");
    touch (temp / "Uneasy/x.wav");
    touch (temp / "song.mp3");
    DirectoryList_Searchable list (temp.get(), audioFilter());
    list.setSearchText ("easy");
    EXPECT_TRUE (list.isCaching());
    EXPECT_EQ (list.getNumFiles(), 0) << "the list is empty while the scan runs";
    list.refresh(); // a refresh during the scan starts no second scan
    list.invalidateCache();
    // Neither the refresh nor the invalidated cache has added a task to the one that setSearchText
    // started.
    EXPECT_EQ (pool.pool.getTasks().size(), 1u);
    ASSERT_TRUE (pumpUntil ([&] { return ! list.isCaching(); }));
    auto names = shown (list);
    // The test does not depend on the order of the matches, so it sorts them. The sort minds case,
    // which puts "easy going.wav" after the capitals.
    names.sort (false);
    // The text may stand anywhere in a name, and folders match too. "x.wav" is missing because
    // only its folder's name contains the text.
    EXPECT_EQ (names.joinIntoString ("|"), "Easy Tiger.mp3|Uneasy|easy going.wav");

    list.setSearchText ("mp3");
    EXPECT_EQ (list.getNumFiles(), 0) << "extensions are not searched";
    list.setSearchText ("easy");
    list.setDirectory (temp / "Rock");
    // No pumping is needed here: the answer comes from the scan already made. "Uneasy" lies
    // outside Rock and drops out, and the file in Rock/Deep still counts.
    EXPECT_EQ (list.getNumFiles(), 2) << "a sub-folder searches only its own entries";
}

TEST (DirectoryList, LeavingTheRootDuringASearchMovesTheRootAndRescans)
{
    PoolServices pool;
    TempFolder a, b;
    touch (a / "one.mp3");
    touch (b / "two.mp3");
    DirectoryList_Searchable list (a.get(), audioFilter());
    list.setSearchText ("o");
    ASSERT_TRUE (pumpUntil ([&] { return ! list.isCaching(); }));
    list.setDirectory (b.get());
    EXPECT_EQ (list.getRootDirectory(), b.get());
    // Waiting for the file count as well keeps the test from going on in a moment when no scan is
    // running but the new result is not yet shown.
    ASSERT_TRUE (pumpUntil ([&] { return ! list.isCaching() && list.getNumFiles() == 1; }));
    EXPECT_EQ (shown (list), juce::StringArray ({ "two.mp3" }));
}

// "Music2" begins with "Music" as text, so a plain comparison of path beginnings would take it for
// a sub-folder and search the old tree.
TEST (DirectoryList, AFolderBesideTheRootWhoseNameBeginsWithTheRootsNameIsOutsideTheTree)
{
    PoolServices pool;
    TempFolder temp;
    touch (temp / "Music/one.mp3");
    touch (temp / "Music2/two.mp3");
    DirectoryList_Searchable list (temp / "Music", audioFilter());
    list.setSearchText ("o");
    ASSERT_TRUE (pumpUntil ([&] { return ! list.isCaching(); }));
    list.setDirectory (temp / "Music2");
    EXPECT_EQ (list.getRootDirectory(), temp / "Music2");
    ASSERT_TRUE (pumpUntil ([&] { return ! list.isCaching() && list.getNumFiles() == 1; }));
    EXPECT_EQ (shown (list), juce::StringArray ({ "two.mp3" }));
}

TEST (DirectoryList, AbortedScanOrClearedFilterShowsThePlainListing)
{
    // One thread only, as with a second one the scan would run past the gate job.
    PoolServices pool (1);
    TempFolder temp;
    for (int i = 0; i < 3000; ++i)
        touch ((temp / ("f" + juce::String (i % 40))).getChildFile ("s" + juce::String (i) + ".mp3"));
    touch (temp / "top.mp3");

    struct Row
    {
        const char* what;
        bool abort;
    };
    for (const auto& row : { Row { "aborted", true }, Row { "filter cleared", false } })
    {
        // The scan waits behind a job that holds the pool's thread, so it is surely still to come.
        auto gate = std::make_shared<juce::WaitableEvent>();
        // The pool deletes the job when it is done. Each row needs a new gate, because the old one
        // has been signalled.
        pool.pool.addJob (new GateJob (gate), true);
        DirectoryList_Searchable list (temp.get(), audioFilter());
        list.setSearchText ("s1");
        ASSERT_TRUE (list.isCaching()) << row.what;
        ASSERT_NE (list.getScanTask(), nullptr);
        if (row.abort)
            list.getScanTask()->requestAbort();
        else
            list.setSearchText ({});
        // The gate opens only after the abort or the cleared text, so in both rows the scan is
        // called off before it can start.
        gate->signal();
        ASSERT_TRUE (pumpUntil ([&] { return ! list.isCaching(); })) << row.what;
        // Gives a late callback time to arrive, which could otherwise replace the listing after
        // the checks.
        pumpFor (50);
        // The 3000 files lie in 40 folders, and with top.mp3 the root has 41 entries.
        EXPECT_EQ (list.getNumFiles(), 41) << row.what << ": the plain listing, never the flattened tree";
        EXPECT_TRUE (list.getSearchText().isEmpty()) << row.what;
    }
}

TEST (DirectoryList, ScanEndingAfterTheListWentReachesNothing)
{
    PoolServices pool;
    TempFolder temp;
    for (int i = 0; i < 500; ++i)
        touch ((temp / ("f" + juce::String (i % 10))).getChildFile ("s" + juce::String (i) + ".mp3"));
    {
        // The list dies at the end of this block with its scan queued, running or just finished.
        // The pool lives on, so the scan may end with no list to report to.
        DirectoryList_Searchable list (temp.get(), audioFilter());
        list.setSearchText ("s");
    }
    ASSERT_TRUE (pumpUntil ([&] { return pool.pool.getNumJobs() == 0; }));
    pumpFor (50); // the posted callback finds no list
}

TEST (DirectoryList, WatcherRefreshesTheShownFolderOnly)
{
    TempFolder temp;
    touch (temp / "a.mp3");
    touch (temp / "Sub/inner.mp3");
    DirectoryList_Searchable list (temp.get(), audioFilter());
    ChangeCounter counter (list);
    // Lets messages from the list's construction arrive now, so that they are not counted as
    // refreshes.
    pumpFor (50);

    struct Row
    {
        const char* what;
        std::function<void()> change;
        juce::StringArray expected;
        bool refreshes;
    };
    // The rows build on each other: each expected list includes the changes of the rows before it,
    // so their order matters.
    const Row rows[] = {
        { "create", [&] { touch (temp / "b.mp3"); }, { "Sub", "a.mp3", "b.mp3" }, true },
        { "rename", [&] { (temp / "b.mp3").moveFileTo (temp / "c.wav"); }, { "Sub", "a.mp3", "c.wav" }, true },
        { "delete", [&] { (temp / "a.mp3").deleteFile(); }, { "Sub", "c.wav" }, true },
        { "in a sub-folder", [&] { touch (temp / "Sub/deeper.mp3"); }, { "Sub", "c.wav" }, false },
    };
    for (const auto& row : rows)
    {
        const int before = counter.changes;
        row.change();
        if (row.refreshes)
            ASSERT_TRUE (pumpUntil ([&] { return shown (list) == row.expected; }, 5000)) << row.what;
        else
        {
            // Nothing is expected to happen here, so there is no state to wait for. The pause is
            // several times the 100 ms between refreshes, enough for a wrong one to show up.
            pumpFor (400);
            EXPECT_EQ (counter.changes, before) << row.what;
        }
        EXPECT_EQ (shown (list), row.expected) << row.what;
    }

    // A burst of changes makes one refresh per 100 ms at most.
    pumpFor (200);
    const int before = counter.changes;
    const auto start = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 50; ++i)
        touch (temp / ("burst" + juce::String (i) + ".mp3"));
    // 50 new files, the folder Sub and c.wav make 52 entries.
    ASSERT_TRUE (pumpUntil ([&] { return list.getNumFiles() == 52; }, 5000));
    pumpFor (300);
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    // The extra 300 ms are part of the elapsed time, so late refreshes are counted fairly. After
    // 450 ms, for example, 4 + 1 = 5 changes are allowed.
    EXPECT_LE (counter.changes - before, (int) (elapsed / 100) + 1);
}

TEST (DirectoryList, AShownFolderMadeLaterFillsTheListAndOneThatGoesIsAwaitedAgain)
{
    TempFolder temp;
    // None of the three folders exists yet, so the list is given a path that it can only wait for.
    const auto songs = temp / "Music/Lyrovant/Songs";
    DirectoryList_Searchable list (songs, audioFilter());
    EXPECT_EQ (list.getNumFiles(), 0);
    EXPECT_EQ (list.getWatchedFolder(), temp.get()) << "the nearest existing parent is watched";

    struct Row
    {
        const char* what;
        std::function<void()> change;
        juce::StringArray expected;
    };
    // Each row starts from what the one before left on disk. The third removes the shown folder
    // together with its parents, so the list must fall back to waiting higher up before the fourth
    // can work.
    const Row rows[] = {
        { "made with its parents, then a song saved in it", [&] { touch (songs.getChildFile ("First.mp3")); }, { "First.mp3" } },
        { "a second song", [&] { touch (songs.getChildFile ("Second.wav")); }, { "First.mp3", "Second.wav" } },
        { "the folder removed", [&] { (temp / "Music").deleteRecursively(); }, {} },
        { "made again", [&] { touch (songs.getChildFile ("Third.mp3")); }, { "Third.mp3" } },
    };
    for (const auto& row : rows)
    {
        row.change();
        ASSERT_TRUE (pumpUntil ([&] { return shown (list) == row.expected; }, 5000))
            << row.what << ": " << shown (list).joinIntoString ("|");
    }
    // After the folder's return the watch is on the folder itself again and no longer on a parent.
    EXPECT_EQ (list.getWatchedFolder(), songs);
}
