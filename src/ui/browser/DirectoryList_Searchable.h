#pragma once

#include "services/DirectoryCache.h"
#include "services/FolderWatcher.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>
#include <vector>

/** The model behind the song browser's file lists: one folder's sub-folders and matching files,
    or, while a search text is set, every entry anywhere below the shown folder whose name holds
    that text, answered from a DirectoryCache that a "dir cache" job fills in the background.

    A folder watcher refreshes the plain listing when files appear in the shown folder, vanish
    from it or take a new name there (a burst of changes makes one refresh per 100 ms at most).
    A shown folder that does not exist yet (a music folder made after start-up) is awaited at its
    nearest existing parent folder: the list fills when the folder appears, and waits again when it
    goes.
    Every change of the entries ends in a change message. Message thread only.
*/
class DirectoryList_Searchable : public juce::ChangeBroadcaster,
                                 private FolderWatcher::Listener
{
public:
    struct FileInfo
    {
        juce::String filename, path;
        juce::int64 fileSize = 0;
        juce::Time modificationTime, creationTime;
        bool isDirectory = false, isReadOnly = false;
    };

    /** Watcher events closer together than this make one refresh. */
    static constexpr int kRefreshCoalesceMs = 100;

    /** A list whose cache root is folder, showing shown (folder itself when shown is empty). */
    DirectoryList_Searchable (const juce::File& folder, const std::regex& filter, const juce::File& shown = {});
    ~DirectoryList_Searchable() override;

    void setRootDirectory (const juce::File& folder);
    void invalidateCache();
    void setDirectory (juce::File folder);
    void refresh();
    void setSearchText (const juce::String& text);
    const juce::String& getSearchText() const noexcept { return searchText; }

    bool isCaching() const noexcept { return caching; }
    bool isCacheStale() const noexcept { return cacheStale; }
    int getNumFiles() const noexcept { return (int) files.size(); }
    juce::File getFile (int index) const;
    bool getFileInfo (int index, FileInfo& info) const;
    int findIndexOfFirstFileStartingWith (juce::juce_wchar c) const;
    const juce::File& getDirectory() const noexcept { return currentFolder; }
    const juce::File& getRootDirectory() const noexcept { return rootFolder; }
    const std::regex& getFilter() const noexcept { return filter; }
    /** The record of the scan job running for this list (empty when none, or it ran here). */
    std::shared_ptr<ProgressMonitorTask> getScanTask() const { return scanTask; }

    /** Starts a scan of the cache's root folder (nothing while one runs). */
    void cacheFilesInBG();
    /** The plain listing of the shown folder: folders first, then files, in natural order. */
    void getFilesInCurrentDirectory();

    /** The watcher's events, as posted to the message thread. */
    void folderChanged (const juce::File& folder) override;
    void fileChanged (const juce::File& file, FolderWatcher::FileSystemEvent kind) override;

    /** The folder the watcher watches: the shown folder, or its nearest existing parent while the
        shown folder does not exist. */
    juce::File getWatchedFolder() const { return watcher.getWatchedFolders().getFirst(); }

private:
    void watchShownFolder();
    bool awaitsShownFolder() const { return getWatchedFolder() != currentFolder; }
    void handleFileEvent (const juce::File& file);
    void scheduleRefresh();
    void scanFinished (DirectoryCacheTask::CallbackStatus status);

    juce::File rootFolder, currentFolder;
    juce::String searchText;
    std::regex filter;
    std::vector<juce::File> files;
    std::shared_ptr<DirectoryCache> cache;
    std::atomic<bool> caching { false }, cacheStale { true };
    bool refreshPending = false;
    std::shared_ptr<ProgressMonitorTask> scanTask;
    FolderWatcher watcher;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DirectoryList_Searchable)
    JUCE_DECLARE_NON_COPYABLE (DirectoryList_Searchable)
};
