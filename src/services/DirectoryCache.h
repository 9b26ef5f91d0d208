#pragma once

#include "app/JobWithTaskMonitoring.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

/** Every folder and every matching file below a root folder, each with a lower-case search name,
    so that a name search over a whole tree runs in memory.

    The walk goes depth first (a folder's entry before its contents), skips hidden entries (names
    beginning with a dot) and follows symbolic links. Every folder is walked on its own path (so a
    search below that path always finds its contents); behind links each real folder is walked
    once, so a link back up the tree (or a second link to a folder already walked) keeps its entry
    and is not entered, and link cycles end.

    Not thread-safe: a scan job writes the entries without a lock, and the owner leaves the cache
    alone from starting the job until its callback (see DirectoryCacheJob).
*/
class DirectoryCache
{
public:
    struct Entry
    {
        std::string name;  ///< lower case; a file's name without its extension
        bool isDirectory = false;
        juce::File file;
    };
    using Range = std::pair<size_t, size_t>;

    /** A walk in progress over the cache's folder. */
    class Walk
    {
    public:
        explicit Walk (const juce::File& root);
        ~Walk();
        bool atEnd() const noexcept { return frames.empty(); }
        const juce::File& current() const noexcept { return currentFile; }
        bool currentIsDirectory() const noexcept { return currentIsDir; }
        /** Moves on; a folder just yielded is entered unless its real folder was walked already. */
        void advance();
        /** The folders met that could not be opened (no permission, gone meanwhile). */
        const std::vector<juce::File>& unreadableFolders() const noexcept { return unreadable; }

    private:
        struct Frame;
        bool enter (const juce::File& folder, bool linked);
        void readNext();
        std::vector<std::unique_ptr<Frame>> frames;
        std::vector<std::pair<unsigned long long, unsigned long long>> visited; // sorted (device, inode)
        std::vector<juce::File> unreadable;
        juce::File currentFile;
        bool currentIsDir = false;
        bool currentIsLink = false; // reached through a link, here or above
        bool enterCurrent = false;
    };

    /** The audio-file pattern: ".mp3", ".ma4", ".mp4", ".wav", ".ogg", ".aif", ".aiff" (case-sensitive). */
    static const std::regex& audioFilePattern();

    DirectoryCache (juce::File folder, const std::regex& pattern);

    /** Points the cache at a folder (its entries stay until the next scan). */
    void setDirectory (juce::File newFolder) { folder = std::move (newFolder); }
    /** A complete synchronous scan. */
    void PrepareToProcess();
    /** Clears the entries and starts a walk of the folder. */
    std::unique_ptr<Walk> startIteration();
    /** Processes up to maxCount walk positions (-1: all); true when the walk reached its end. */
    bool processEntries (Walk& walk, int maxCount);

    /** The entries below subFolder (all of them for the root folder). */
    Range getFolderRange (const juce::File& subFolder) const;
    /** The files and folders of the range whose search name contains the (lower-cased) query. */
    std::vector<juce::File> findFiles (const std::string& query, Range range) const;

    const juce::File& getDirectory() const noexcept { return folder; }
    const std::vector<Entry>& getEntries() const noexcept { return entries; }

    /** Lower case the way search names are: each byte by itself, ASCII letters only. */
    static std::string toLowerAscii (std::string text);

private:
    juce::File folder;
    std::regex pattern;
    std::vector<Entry> entries;
};

namespace DirectoryCacheTask
{
enum CallbackStatus
{
    Completed = 0,
    Aborted = 1
};
}

/** Fills a DirectoryCache on the job pool; its name "dir cache" is how progress displays know it.
    The callback always runs on the message thread, posted, with Completed when the walk reached
    its end (or the pool thread was told to exit) and Aborted when its record's abort flag was set
    or it failed. */
class DirectoryCacheJob : public JobWithTaskMonitoring
{
public:
    using Callback = std::function<void (DirectoryCacheTask::CallbackStatus)>;
    static constexpr const char* kJobName = "dir cache";
    /** Walk positions between two abort checks. */
    static constexpr int kBatchSize = 100;

    DirectoryCacheJob (std::shared_ptr<DirectoryCache> cache, Callback callback);

    /** Adds a job over the cache to the program's pool (without a pool it runs here); returns
        the pool's record (empty when it ran here). */
    static std::shared_ptr<ProgressMonitorTask> launch (std::shared_ptr<DirectoryCache> cache, Callback callback);

    JobStatus runJob() override;

private:
    std::shared_ptr<DirectoryCache> cache;
    Callback callback;
};
