/*
 * Provides the entries of one folder, either as a plain sorted listing or, while there is a search
 * text, as the matches a cache finds below that folder. refresh chooses between the two; a search
 * on a stale cache starts a background scan instead, and scanFinished fills the list when it ends.
 * cacheStale says that a scan is needed, caching that one is running, and refreshPending that a
 * delayed refresh is already due. Watcher events are handed to the message thread through weak
 * references before they change the list.
 */
#include "ui/browser/DirectoryList_Searchable.h"

#include <algorithm>

DirectoryList_Searchable::DirectoryList_Searchable (const juce::File& folder, const std::regex& f, const juce::File& shown)
    : rootFolder (folder), filter (f), cache (std::make_shared<DirectoryCache> (folder, f))
{
    setDirectory (shown == juce::File() ? folder : shown);
    watcher.addListener (this);
}

DirectoryList_Searchable::~DirectoryList_Searchable()
{
    watcher.removeListener (this);
    // Callbacks still queued or delayed hold weak references; from here on they read null and do
    // nothing.
    masterReference.clear();
}

void DirectoryList_Searchable::setRootDirectory (const juce::File& folder)
{
    if (folder == rootFolder)
        return;
    rootFolder = folder;
    // Set before setDirectory, whose refresh may look at it to decide on a scan of the new root.
    cacheStale = true;
    setDirectory (folder);
}

void DirectoryList_Searchable::invalidateCache()
{
    cacheStale = true;
    // Starting the scan directly leaves the present matches in the list until it ends, whereas
    // refresh would empty the list first.
    if (searchText.isNotEmpty())
        cacheFilesInBG();
    else
        refresh();
}

void DirectoryList_Searchable::setDirectory (juce::File folder)
{
    const auto path = folder.getFullPathName();
    // On Windows a bare "C:" means the current folder of that drive, not its root, so the
    // backslash is added.
    if (path.length() == 2 && path[1] == ':')
        folder = juce::File (path + "\\");
    if (folder == currentFolder)
        return;
    if (! files.empty())
    {
        files.clear();
        sendChangeMessage();
    }
    currentFolder = folder;
    // The watch is set before the folder is read: an entry made earlier is in the listing, and one
    // made later is left to the watcher to report.
    watchShownFolder();
    sendChangeMessage();
    refresh();
}

// Watches the shown folder or, while that does not exist, its nearest existing ancestor, so that
// its appearance can be noticed. With /a/b/c shown and just /a present, /a is watched.
void DirectoryList_Searchable::watchShownFolder()
{
    watcher.removeAllFolders();
    auto target = currentFolder;
    for (;;)
    {
        // A file system root is its own parent, which ends the climb.
        while (! target.isDirectory() && target.getParentDirectory() != target)
            target = target.getParentDirectory();
        if (! target.isDirectory() || ! watcher.addFolder (target))
            return;
        // A folder made between the test and the watch would go unseen: look again once watched.
        if (target == currentFolder || ! currentFolder.isAChildOf (target))
            break;
        // Finds the step directly below the watched folder, /a/b in the example for /a/b/c. If it
        // exists by now, the search starts over from the shown folder to get a closer watch.
        auto deeper = currentFolder;
        while (deeper.getParentDirectory() != target)
            deeper = deeper.getParentDirectory();
        if (! deeper.isDirectory())
            break;
        watcher.removeAllFolders();
        target = currentFolder;
    }
}

void DirectoryList_Searchable::refresh()
{
    files.clear();
    if (! currentFolder.isDirectory())
        return;
    if (searchText.isEmpty())
    {
        getFilesInCurrentDirectory();
        sendChangeMessage();
        return;
    }
    if (caching)
        return; // the running scan fills the list when it ends: one scan per cache at a time
    // A folder outside the cached root becomes the new root and needs a scan. One inside it, such
    // as /music/live under /music, uses the cache there is, narrowed to the folder's own range.
    if (currentFolder != rootFolder && ! currentFolder.isAChildOf (rootFolder))
    {
        rootFolder = currentFolder;
        cacheStale = true;
    }
    if (cacheStale)
    {
        // Empty until the scan's callback fills the list (no change message here: the list box
        // would take a stale cache with a search text for a search to drop).
        cache->setDirectory (rootFolder);
        cacheFilesInBG();
        return;
    }
    files = cache->findFiles (searchText.toStdString(), cache->getFolderRange (currentFolder));
    sendChangeMessage();
}

void DirectoryList_Searchable::setSearchText (const juce::String& text)
{
    if (text == searchText)
        return;
    searchText = text;
    // While a scan runs, a new text that is not empty needs no action here, because scanFinished
    // searches with the text it finds at that time.
    if (! caching)
        refresh();
    else if (searchText.isEmpty())
    {
        // A filter cleared while the scan runs shows the plain listing at once (never the
        // flattened tree when the scan ends).
        files.clear();
        if (currentFolder.isDirectory())
            getFilesInCurrentDirectory();
        sendChangeMessage();
    }
}

juce::File DirectoryList_Searchable::getFile (int index) const
{
    return juce::isPositiveAndBelow (index, (int) files.size()) ? files[(size_t) index] : juce::File();
}

bool DirectoryList_Searchable::getFileInfo (int index, FileInfo& info) const
{
    if (! juce::isPositiveAndBelow (index, (int) files.size()))
        return false;
    try
    {
        const auto& file = files[(size_t) index];
        info.filename = info.path = file.getFullPathName();
        info.isDirectory = file.isDirectory();
        info.fileSize = info.isDirectory ? 0 : file.getSize();
        info.modificationTime = file.getLastModificationTime();
        info.isReadOnly = false;
        return true;
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Failed to get file information");
        return false;
    }
}

int DirectoryList_Searchable::findIndexOfFirstFileStartingWith (juce::juce_wchar c) const
{
    const auto lower = juce::CharacterFunctions::toLowerCase (c);
    // Folders come first in the plain listing, so there a folder wins over a file with the same
    // first letter.
    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto name = files[i].getFileName();
        if (name.isNotEmpty() && juce::CharacterFunctions::toLowerCase (name[0]) == lower)
            return (int) i;
    }
    return -1;
}

void DirectoryList_Searchable::cacheFilesInBG()
{
    if (caching)
        return;
    caching = true;
    juce::WeakReference<DirectoryList_Searchable> self (this);
    scanTask = DirectoryCacheJob::launch (cache, [self] (DirectoryCacheTask::CallbackStatus status)
    {
        // A list destroyed while its scan ran is never reached.
        if (auto* list = self.get())
            list->scanFinished (status);
    });
}

void DirectoryList_Searchable::scanFinished (DirectoryCacheTask::CallbackStatus status)
{
    scanTask.reset();
    if (status == DirectoryCacheTask::Completed)
    {
        files.clear();
        cacheStale = false;
        caching = false;
        if (searchText.isEmpty())
        {
            // Folder and search text are read now, not as they were when the scan was launched,
            // since both may have changed meanwhile.
            if (currentFolder.isDirectory())
                getFilesInCurrentDirectory();
        }
        else
            files = cache->findFiles (searchText.toStdString(), cache->getFolderRange (currentFolder));
        sendChangeMessage();
        return;
    }
    // The search is dropped (the cache stays stale): the plain listing returns.
    caching = false;
    // The text has to go before refresh: with it still set and the cache still stale, refresh
    // would launch the next scan, and so on after each failure.
    searchText.clear();
    refresh();
    // refresh returns without a message when the folder is gone, so the change is announced here
    // too.
    sendChangeMessage();
}

void DirectoryList_Searchable::getFilesInCurrentDirectory()
{
    // Names are taken once per entry, so that the sort compares kept strings.
    using Named = std::pair<juce::String, juce::File>;
    std::vector<Named> folders, matching;
    for (const auto& entry : juce::RangedDirectoryIterator (currentFolder, false, "*",
                                                            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        // Caught per entry, so one that throws is logged and left out while the rest are still
        // listed.
        try
        {
            const auto& file = entry.getFile();
            if (entry.isDirectory())
                folders.emplace_back (file.getFileName(), file);
            else if (std::regex_match (file.getFileExtension().toStdString(), filter))
                matching.emplace_back (file.getFileName(), file);
        }
        catch (...)
        {
            juce::Logger::writeToLog ("getFilesInCurrentDirectory: Error caught in directory iteration");
        }
    }
    // Natural order ignores case and compares digits as numbers: "take2" comes before "Take10".
    // Folders and files are sorted apart so that folders stay on top.
    const auto natural = [] (const Named& a, const Named& b) { return a.first.compareNatural (b.first, false) < 0; };
    std::sort (folders.begin(), folders.end(), natural);
    std::sort (matching.begin(), matching.end(), natural);
    files.clear();
    files.reserve (folders.size() + matching.size());
    for (auto* part : { &folders, &matching })
        for (auto& named : *part)
            files.push_back (std::move (named.second));
}

void DirectoryList_Searchable::folderChanged (const juce::File& folder)
{
    // The watched folder itself went or moved: wait for the shown folder at the parent that is left.
    if (folder != getWatchedFolder() || folder.isDirectory())
        return;
    juce::WeakReference<DirectoryList_Searchable> self (this);
    juce::MessageManager::callAsync ([self]
    {
        auto* list = self.get();
        // Tested again on the message thread, because the folder may have come back in the
        // meantime.
        if (list == nullptr || list->getWatchedFolder().isDirectory())
            return;
        list->watchShownFolder();
        if (! list->files.empty())
        {
            list->files.clear();
            list->sendChangeMessage();
        }
    });
}

void DirectoryList_Searchable::fileChanged (const juce::File& file, FolderWatcher::FileSystemEvent kind)
{
    // Only events that change which names exist matter here. For a rename the event with the new
    // name is enough, as the refresh reads the whole folder again.
    if (kind != FolderWatcher::fileCreated && kind != FolderWatcher::fileDeleted && kind != FolderWatcher::fileRenamedNewName)
        return;
    juce::WeakReference<DirectoryList_Searchable> self (this);
    juce::MessageManager::callAsync ([self, file]
    {
        if (auto* list = self.get())
            list->handleFileEvent (file);
    });
}

void DirectoryList_Searchable::handleFileEvent (const juce::File& file)
{
    // While /a/b/c is awaited, a new /a/b lies on the way and moves the watch deeper; a new /a/x
    // is ignored.
    if (awaitsShownFolder())
    {
        // An entry on the way to the shown folder appeared: watch deeper, and list once it exists.
        if (file != currentFolder && ! currentFolder.isAChildOf (file))
            return;
        watchShownFolder();
        if (awaitsShownFolder() || caching || searchText.isNotEmpty())
            return;
        scheduleRefresh();
        return;
    }
    // Search results come from the cache and not from the folder, so file events leave them alone.
    if (caching || ! currentFolder.isDirectory() || searchText.isNotEmpty())
        return;
    // The plain listing holds direct children, so a change further down does not alter it.
    if (file.getParentDirectory() != currentFolder)
        return;
    scheduleRefresh();
}

void DirectoryList_Searchable::scheduleRefresh()
{
    if (refreshPending)
        return; // a burst: the refresh already due covers this change too
    refreshPending = true;
    juce::WeakReference<DirectoryList_Searchable> self (this);
    juce::Timer::callAfterDelay (kRefreshCoalesceMs, [self]
    {
        auto* list = self.get();
        if (list == nullptr)
            return;
        // Lowered before the test, even if the refresh is then skipped; left up, it would block
        // later changes from scheduling one.
        list->refreshPending = false;
        // A scan or a search may have begun during the delay, or the folder may have gone, so the
        // conditions are checked afresh.
        if (! list->caching && list->currentFolder.isDirectory() && list->searchText.isEmpty())
            list->refresh();
    });
}
