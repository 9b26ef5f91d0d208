#include "services/DirectoryCache.h"

#include "app/CoreServices.h"
#include "app/ProgressMonitoredThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <iostream>
#include <sys/stat.h>

struct DirectoryCache::Walk::Frame
{
    DIR* dir = nullptr;
    juce::File folder;
    std::pair<unsigned long long, unsigned long long> key; // (device, inode)
    bool linked = false; // reached through a symbolic link here or in a folder above
    ~Frame()
    {
        if (dir != nullptr)
            closedir (dir);
    }
};

DirectoryCache::Walk::Walk (const juce::File& root)
{
    if (enter (root, false))
        readNext();
}

DirectoryCache::Walk::~Walk() = default;

bool DirectoryCache::Walk::enter (const juce::File& folder, bool linked)
{
    const auto path = folder.getFullPathName().toStdString();
    struct stat info {};
    if (::stat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return false;
    const std::pair<unsigned long long, unsigned long long> key { (unsigned long long) info.st_dev, (unsigned long long) info.st_ino };
    const auto at = std::lower_bound (visited.begin(), visited.end(), key);
    const bool seen = at != visited.end() && *at == key;
    // A folder on its real path is always walked, unless it contains itself (a bind mount): were it
    // skipped because a link (or a bind mount, or an overlay file system's reused inode number)
    // reached the same folder first, a search below that path would find nothing. Behind a link
    // each real folder is walked once, which ends link cycles.
    if (linked ? seen : std::any_of (frames.begin(), frames.end(), [&key] (const auto& f) { return f->key == key; }))
        return false;
    if (! seen)
        visited.insert (at, key);
    auto frame = std::make_unique<Frame>();
    frame->dir = opendir (path.c_str());
    if (frame->dir == nullptr)
    {
        unreadable.push_back (folder);
        return false;
    }
    frame->folder = folder;
    frame->key = key;
    frame->linked = linked;
    frames.push_back (std::move (frame));
    return true;
}

void DirectoryCache::Walk::readNext()
{
    while (! frames.empty())
    {
        auto& top = *frames.back();
        const dirent* item = readdir (top.dir);
        if (item == nullptr)
        {
            frames.pop_back();
            continue;
        }
        const char* name = item->d_name;
        if (name[0] == '.')
            continue; // hidden, and "." and ".."
        currentFile = top.folder.getChildFile (juce::String::fromUTF8 (name));
        bool isDir = item->d_type == DT_DIR;
        bool isLink = item->d_type == DT_LNK;
        if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN)
        {
            struct stat info {};
            const auto* path = currentFile.getFullPathName().toRawUTF8();
            isDir = ::stat (path, &info) == 0 && S_ISDIR (info.st_mode);
            if (item->d_type == DT_UNKNOWN)
                isLink = ::lstat (path, &info) == 0 && S_ISLNK (info.st_mode);
        }
        currentIsDir = isDir;
        currentIsLink = top.linked || isLink;
        enterCurrent = isDir;
        return;
    }
}

void DirectoryCache::Walk::advance()
{
    if (frames.empty())
        return;
    if (enterCurrent)
    {
        enterCurrent = false;
        enter (currentFile, currentIsLink);
    }
    readNext();
}

//==================================================================================================
const std::regex& DirectoryCache::audioFilePattern()
{
    static const std::regex pattern (R"(\.(?:mp3|ma4|mp4|wav|ogg|aif|aiff))", std::regex::ECMAScript);
    return pattern;
}

DirectoryCache::DirectoryCache (juce::File f, const std::regex& p)
    : folder (std::move (f)), pattern (p)
{
}

std::string DirectoryCache::toLowerAscii (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
    return text;
}

void DirectoryCache::PrepareToProcess()
{
    entries.clear();
    std::unique_ptr<Walk> walk;
    try
    {
        walk = std::make_unique<Walk> (folder);
    }
    catch (...)
    {
        std::cout << "Exception in DirectoryCache::PrepareToProcess()" << std::endl;
        return;
    }
    processEntries (*walk, -1);
}

std::unique_ptr<DirectoryCache::Walk> DirectoryCache::startIteration()
{
    entries.clear();
    return std::make_unique<Walk> (folder);
}

bool DirectoryCache::processEntries (Walk& walk, int maxCount)
{
    while (! walk.atEnd() && maxCount != 0)
    {
        try
        {
            const auto& file = walk.current();
            if (walk.currentIsDirectory())
                entries.push_back ({ toLowerAscii (file.getFileName().toStdString()), true, file });
            else
            {
                // A default-made pattern (no pattern) matches nothing: such a cache holds folders only.
                const auto extension = file.getFileExtension().toStdString();
                if (std::regex_match (extension, pattern))
                    entries.push_back ({ toLowerAscii (file.getFileNameWithoutExtension().toStdString()), false, file });
            }
        }
        catch (...)
        {
            std::cout << "DirectoryCache: Error caught in directory iteration" << std::endl;
        }
        if (maxCount != -1)
            --maxCount;
        walk.advance();
    }
    return walk.atEnd();
}

DirectoryCache::Range DirectoryCache::getFolderRange (const juce::File& subFolder) const
{
    if (subFolder == folder)
        return { 0, entries.size() };
    size_t i = 0;
    while (i < entries.size() && ! (entries[i].isDirectory && entries[i].file == subFolder))
        ++i;
    if (i >= entries.size())
        return { entries.size(), entries.size() };
    // The folder's path with its separator, so that a sibling whose name merely begins with the
    // folder's name ("Rock" and "Rock Live") is not taken for its contents.
    const auto prefix = entries[i].file.getFullPathName() + juce::File::getSeparatorString();
    size_t end = i + 1;
    while (end < entries.size() && entries[end].file.getFullPathName().startsWith (prefix))
        ++end;
    return { i + 1, end };
}

std::vector<juce::File> DirectoryCache::findFiles (const std::string& query, Range range) const
{
    const auto lowered = toLowerAscii (query);
    std::vector<juce::File> result;
    const auto last = std::min (range.second, entries.size());
    for (size_t i = range.first; i < last; ++i)
        if (lowered.empty() || entries[i].name.find (lowered) != std::string::npos)
            result.push_back (entries[i].file);
    return result;
}

//==================================================================================================
DirectoryCacheJob::DirectoryCacheJob (std::shared_ptr<DirectoryCache> c, Callback cb)
    : JobWithTaskMonitoring (kJobName), cache (std::move (c)), callback (std::move (cb))
{
    setOnDropped ([done = callback]
    {
        if (done)
            done (DirectoryCacheTask::Aborted);
    });
}

std::shared_ptr<ProgressMonitorTask> DirectoryCacheJob::launch (std::shared_ptr<DirectoryCache> cache, Callback callback)
{
    auto job = std::make_unique<DirectoryCacheJob> (std::move (cache), std::move (callback));
    if (auto* pool = coreServices().jobPool.load())
        return pool->addJob (job.release(), true);
    job->runJob();
    return {};
}

namespace
{
// The scan gauge's test clicks its "X" while a scan of the whole file system runs, so it needs a
// scan that outlasts its clicks on any machine: LYROVANT_TEST_FIRST_SCAN_BATCH_DELAY_MS holds each
// batch of the program's first scan back that long (later scans run at full speed). The program
// never sets it.
int takeFirstScanBatchDelayMs()
{
    static std::atomic<bool> taken { false };
    if (taken.exchange (true))
        return 0;
    const char* value = std::getenv ("LYROVANT_TEST_FIRST_SCAN_BATCH_DELAY_MS");
    return value != nullptr ? std::clamp (std::atoi (value), 0, 1000) : 0;
}
} // namespace

juce::ThreadPoolJob::JobStatus DirectoryCacheJob::runJob()
{
    auto post = [this] (DirectoryCacheTask::CallbackStatus status)
    {
        return completeJob ([done = callback, status] (bool)
        {
            if (done)
                done (status);
        });
    };
    try
    {
        reportProgress (-1.0);
        const int delay = takeFirstScanBatchDelayMs();
        auto walk = cache->startIteration();
        while (! cache->processEntries (*walk, kBatchSize))
        {
            if (delay > 0)
                juce::Thread::sleep (delay);
            if (shouldAbort())
                break;
        }
        return post (wasAborted() ? DirectoryCacheTask::Aborted : DirectoryCacheTask::Completed);
    }
    catch (...)
    {
        std::cout << "ERROR: Caught exception in DirectoryCacheJob" << std::endl;
        return post (DirectoryCacheTask::Aborted);
    }
}
