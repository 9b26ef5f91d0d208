#include "services/DirectoryCache.h"

#include "app/ProgressMonitoredThreadPool.h"
#include "support/PumpUntil.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using testing_support::TempFolder;

void touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
}

std::vector<std::string> namesOf (const DirectoryCache& cache)
{
    std::vector<std::string> names;
    for (const auto& e : cache.getEntries())
        names.push_back ((e.isDirectory ? "D:" : "F:") + e.name);
    std::sort (names.begin(), names.end());
    return names;
}

juce::StringArray fileNames (const std::vector<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (DirectoryCache, CachesFoldersAndMatchingFilesWithLowerCaseSearchNames)
{
    struct Row
    {
        const char* file;
        bool cached;
        const char* name;
    };
    const Row rows[] = {
        { "Song.mp3", true, "F:song" },
        { "Song.MP3", false, "" },        // the pattern is case-sensitive
        { "Rock/x.txt", false, "" },      // the folder is cached, the file is not
        { "Live.aiff", true, "F:live" },
        { "Mix.wav.bak", false, "" },     // the whole extension must match
        { ".hidden.mp3", false, "" },
    };
    TempFolder temp;
    for (const auto& row : rows)
        touch (temp / row.file);
    DirectoryCache cache (temp.get(), DirectoryCache::audioFilePattern());
    cache.PrepareToProcess();
    const auto names = namesOf (cache);
    for (const auto& row : rows)
    {
        if (row.cached)
        {
            EXPECT_NE (std::find (names.begin(), names.end(), row.name), names.end()) << row.file;
        }
    }
    EXPECT_EQ (names, (std::vector<std::string> { "D:rock", "F:live", "F:song" }));
}

TEST (DirectoryCache, FolderEntriesComeBeforeTheirContents)
{
    TempFolder temp;
    touch (temp / "A/B/deep.mp3");
    DirectoryCache cache (temp.get(), DirectoryCache::audioFilePattern());
    cache.PrepareToProcess();
    ASSERT_EQ (cache.getEntries().size(), 3u);
    EXPECT_EQ (cache.getEntries()[0].name, "a");
    EXPECT_EQ (cache.getEntries()[1].name, "b");
    EXPECT_EQ (cache.getEntries()[2].name, "deep");
}

TEST (DirectoryCache, FindsFilesAndFoldersByContainedText)
{
    TempFolder temp;
    touch (temp / "Easy Tiger.mp3");
    touch (temp / "Uneasy/other.wav");
    touch (temp / "Hard.mp3");
    DirectoryCache cache (temp.get(), DirectoryCache::audioFilePattern());
    cache.PrepareToProcess();
    const auto all = cache.getFolderRange (temp.get());

    struct Row
    {
        std::string query;
        juce::StringArray expected;
    };
    const Row rows[] = {
        { "easy", { "Easy Tiger.mp3", "Uneasy" } },
        { "EASY", { "Easy Tiger.mp3", "Uneasy" } },
        { "", { "Easy Tiger.mp3", "Hard.mp3", "Uneasy", "other.wav" } },
        { "mp3", {} }, // the extension is not part of a search name
    };
    for (const auto& row : rows)
        EXPECT_EQ (fileNames (cache.findFiles (row.query, all)).joinIntoString ("|"), row.expected.joinIntoString ("|")) << row.query;

    // A sub-folder's range holds only what lies below it.
    EXPECT_EQ (fileNames (cache.findFiles ("", cache.getFolderRange (temp / "Uneasy"))), juce::StringArray ({ "other.wav" }));
    const auto missing = cache.getFolderRange (temp / "Nowhere");
    EXPECT_EQ (missing.first, missing.second);
}

TEST (DirectoryCache, AFolderRangeEndsAtASiblingWhoseNameBeginsWithTheFolderName)
{
    // Sibling folders whose names begin with each other's. The walk reads them in the file
    // system's order; the range of a folder read right before a longer sibling must not run on
    // into it. Made in a mixed order, so that neither a listing in making order nor one newest
    // first puts them longest first (the one order in which no range could run on).
    TempFolder temp;
    const juce::String names[] = { "Rock Live Two", "Rock", "Rock Live Two B", "Rock Live", "Rock Live Two B Sides", "Rock L" };
    for (const auto& name : names)
        touch ((temp / name).getChildFile (name + " take.mp3"));
    DirectoryCache cache (temp.get(), DirectoryCache::audioFilePattern());
    cache.PrepareToProcess();
    for (const auto& name : names)
        EXPECT_EQ (fileNames (cache.findFiles ("", cache.getFolderRange (temp / name))).joinIntoString ("|"), name + " take.mp3");
}

TEST (DirectoryCache, WithoutPatternHoldsFoldersOnly)
{
    TempFolder temp;
    touch (temp / "A/song.mp3");
    DirectoryCache cache (temp.get(), std::regex());
    cache.PrepareToProcess();
    EXPECT_EQ (namesOf (cache), (std::vector<std::string> { "D:a" }));
}

TEST (DirectoryCache, RootRangeCoversAllEntriesEvenBeforeAWalk)
{
    TempFolder temp;
    touch (temp / "a.mp3");
    DirectoryCache cache (temp.get(), DirectoryCache::audioFilePattern());
    EXPECT_EQ (cache.getFolderRange (temp.get()), DirectoryCache::Range (0, 0));
    cache.PrepareToProcess();
    EXPECT_EQ (cache.getFolderRange (temp.get()), DirectoryCache::Range (0, 1));
}

TEST (DirectoryCache, SymbolicLinkCyclesEndAndEachRealFolderIsWalkedOnceBehindLinks)
{
    TempFolder temp;
    touch (temp / "A/B/song.mp3");
    ASSERT_EQ (symlink ((temp / "A").getFullPathName().toRawUTF8(), (temp / "A/B/up").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ((temp / "A/B").getFullPathName().toRawUTF8(), (temp / "twin").getFullPathName().toRawUTF8()), 0);
    DirectoryCache cache (temp.get(), DirectoryCache::audioFilePattern());
    cache.PrepareToProcess();
    // The links keep their entries; the song is found on its own path, and once more through
    // "twin" only when the walk met that link before "A".
    EXPECT_EQ (fileNames (cache.findFiles ("song", cache.getFolderRange (temp / "A/B"))), juce::StringArray ("song.mp3"));
    const auto names = namesOf (cache);
    EXPECT_GE (std::count (names.begin(), names.end(), "F:song"), 1);
    EXPECT_LE (std::count (names.begin(), names.end(), "F:song"), 2);
    EXPECT_GE (std::count (names.begin(), names.end(), "D:twin"), 1);
    EXPECT_LE (cache.getEntries().size(), 8u);
}

TEST (DirectoryCache, AFolderMetFirstThroughALinkIsStillWalkedOnItsOwnPath)
{
    // The file system's order decides whether the walk meets a folder or a link to it first; with
    // sixteen such pairs, some link comes first on any file system.
    TempFolder temp;
    for (int i = 0; i < 16; ++i)
    {
        const auto real = temp / ("real" + juce::String (i));
        touch (real.getChildFile ("deep/song.mp3"));
        ASSERT_EQ (symlink (real.getFullPathName().toRawUTF8(), (temp / ("link" + juce::String (i))).getFullPathName().toRawUTF8()), 0);
    }
    DirectoryCache cache (temp.get(), DirectoryCache::audioFilePattern());
    cache.PrepareToProcess();
    for (int i = 0; i < 16; ++i)
    {
        const auto real = temp / ("real" + juce::String (i));
        const auto found = cache.findFiles ("song", cache.getFolderRange (real));
        ASSERT_EQ (found.size(), 1u) << i;
        EXPECT_EQ (found.front(), real.getChildFile ("deep/song.mp3"));
    }
}

TEST (DirectoryCacheJob, StopsBetweenBatchesWithTheStatusOfWhoAskedForIt)
{
    TempFolder temp;
    for (int i = 0; i < 350; ++i)
        touch (temp / ("s" + juce::String (i) + ".mp3"));

    struct Row
    {
        bool abortFlag;
        DirectoryCacheTask::CallbackStatus expected;
    };
    // The record's abort flag ends the job Aborted; the pool telling its thread to exit ends the
    // walk after the batch too, but as Completed.
    for (const auto& row : { Row { true, DirectoryCacheTask::Aborted }, Row { false, DirectoryCacheTask::Completed } })
    {
        auto cache = std::make_shared<DirectoryCache> (temp.get(), DirectoryCache::audioFilePattern());
        int status = -1;
        DirectoryCacheJob job (cache, [&] (DirectoryCacheTask::CallbackStatus s) { status = s; });
        auto task = std::make_shared<ProgressMonitorTask> (DirectoryCacheJob::kJobName);
        job.setTaskProgressMonitor (task);
        if (row.abortFlag)
            task->requestAbort();
        else
            job.signalJobShouldExit();
        job.runJob();
        EXPECT_EQ (status, -1) << "the callback is posted, never called from the job";
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return status != -1; }));
        EXPECT_EQ (status, row.expected);
        EXPECT_EQ (cache->getEntries().size(), (size_t) DirectoryCacheJob::kBatchSize);
        EXPECT_TRUE (task->isFinished());
    }
}

TEST (DirectoryCacheJob, RunsThroughOnThePoolAndReportsCompleted)
{
    TempFolder temp;
    for (int i = 0; i < 250; ++i)
        touch ((temp / ("d" + juce::String (i % 7))).getChildFile ("s" + juce::String (i) + ".wav"));
    ProgressMonitoredThreadPool pool (1);
    auto cache = std::make_shared<DirectoryCache> (temp.get(), DirectoryCache::audioFilePattern());
    int status = -1;
    auto job = std::make_unique<DirectoryCacheJob> (cache, [&] (DirectoryCacheTask::CallbackStatus s) { status = s; });
    auto task = pool.addJob (job.release(), true);
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return status != -1; }));
    EXPECT_EQ (status, DirectoryCacheTask::Completed);
    EXPECT_EQ (cache->getEntries().size(), 257u);
    EXPECT_EQ (task->name, "dir cache");
}

// A folder the walk cannot open is listed, so that what skips it can say so. Root opens every
// folder whatever its permissions, so the test runs the walk out of file descriptors instead:
// room for the walk's first folder only.
TEST (DirectoryCache, AFolderThatCannotBeOpenedIsListedAsUnreadable)
{
    TempFolder temp;
    touch (temp / "A/B/song.mp3");
    touch (temp / "top.mp3");

    const int lowestFree = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (lowestFree, 0);
    ::close (lowestFree);
    rlimit old {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = (rlim_t) lowestFree + 1;
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &tight), 0);
    juce::StringArray met;
    std::vector<juce::File> unreadable;
    {
        DirectoryCache::Walk walk (temp.get());
        for (; ! walk.atEnd(); walk.advance())
            met.add (walk.current().getFileName());
        unreadable = walk.unreadableFolders();
    }
    ::setrlimit (RLIMIT_NOFILE, &old);

    met.sort (false);
    EXPECT_EQ (met.joinIntoString (" "), "A top.mp3");
    ASSERT_EQ (unreadable.size(), 1u);
    EXPECT_EQ (unreadable[0], temp / "A");
}
