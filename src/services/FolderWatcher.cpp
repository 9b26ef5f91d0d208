/*
 * Turns inotify events into listener calls on the message thread. A watcher registers its folders
 * with the shared Hub, whose reader thread waits in poll, splits each read into events and posts
 * one message per interested watcher; that message ends in deliver, which calls the listeners.
 * Both threads use the map from watch descriptors to watchers, so it is touched only under the
 * hub's lock. The watcher's own folder list has no lock and belongs to the message thread.
 */
#include "services/FolderWatcher.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

/** The program's one inotify instance and its reader thread, shared by every watcher. */
class FolderWatcher::Hub
{
public:
    // Keeps only a weak pointer, so the hub ends with its last watcher and the next watcher builds
    // a new one.
    static std::shared_ptr<Hub> get()
    {
        static std::mutex lock;
        static std::weak_ptr<Hub> shared;
        std::lock_guard<std::mutex> guard (lock);
        auto hub = shared.lock();
        if (hub == nullptr)
        {
            hub = std::make_shared<Hub>();
            shared = hub;
        }
        return hub;
    }

    Hub()
    {
        fd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0 && pipe2 (wakePipe, O_CLOEXEC | O_NONBLOCK) == 0)
            reader = std::thread ([this] { run(); });
    }

    // The byte in the wake pipe ends the wait in run, which has no time-out. The join comes before
    // the descriptors are closed because the reader uses them until it returns.
    ~Hub()
    {
        if (reader.joinable())
        {
            const char stop = 1;
            [[maybe_unused]] const auto written = write (wakePipe[1], &stop, 1);
            reader.join();
        }
        for (int p : wakePipe)
            if (p >= 0)
                close (p);
        if (fd >= 0)
            close (fd);
    }

    bool add (FolderWatcher& watcher, const juce::File& folder)
    {
        if (fd < 0)
            return false;
        const int wd = inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(),
                                          IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                              | IN_MOVE_SELF | IN_ONLYDIR);
        if (wd < 0)
            return false;
        std::lock_guard<std::mutex> guard (lock);
        // inotify returns the same descriptor for a folder it already watches, so several watchers
        // can share one entry.
        watches[wd].push_back ({ juce::WeakReference<FolderWatcher> (&watcher), &watcher, folder });
        return true;
    }

    // An empty folder matches all of the watcher's folders. The kernel's watch goes only with the
    // last entry: when two watchers share a folder and one leaves, the other still gets its
    // events.
    void remove (FolderWatcher& watcher, const juce::File& folder)
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto it = watches.begin(); it != watches.end();)
        {
            auto& list = it->second;
            list.erase (std::remove_if (list.begin(), list.end(), [&] (const Watch& w)
                                        { return w.owner == &watcher && (folder == juce::File() || w.folder == folder); }),
                        list.end());
            if (list.empty())
            {
                inotify_rm_watch (fd, it->first);
                it = watches.erase (it);
            }
            else
                ++it;
        }
    }

private:
    struct Watch
    {
        juce::WeakReference<FolderWatcher> ref;
        // Only compared, not dereferenced. The watcher's destructor clears its weak references
        // before it calls remove, so ref could not identify it there.
        const FolderWatcher* owner;
        juce::File folder;
    };

    // A rename inside one folder arrives as two events, the old name (4) and the new one (5); a
    // move in from an unwatched folder brings only the 5.
    static int kindOf (uint32_t mask)
    {
        if (mask & IN_CREATE) return fileCreated;
        if (mask & IN_DELETE) return fileDeleted;
        if (mask & IN_CLOSE_WRITE) return fileUpdated;
        if (mask & IN_MOVED_FROM) return fileRenamedOldName;
        if (mask & IN_MOVED_TO) return fileRenamedNewName;
        return 0; // the folder itself went or moved
    }

    void run()
    {
        alignas (inotify_event) char buffer[16384];
        pollfd fds[2] = { { fd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        for (;;)
        {
            if (poll (fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            const auto length = read (fd, buffer, sizeof (buffer));
            if (length <= 0)
                continue;
            for (ssize_t offset = 0; offset < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                // Events vary in length: a 16-byte header plus len, which counts the padded name.
                // A len of 16 moves the offset by 32.
                offset += (ssize_t) (sizeof (inotify_event) + event->len);
                post (event->wd, event->len > 0 ? juce::String::fromUTF8 (event->name) : juce::String(), kindOf (event->mask));
            }
        }
    }

    void post (int wd, const juce::String& name, int kind)
    {
        // Copied so that the lock is not held while the messages are posted.
        std::vector<Watch> targets;
        {
            std::lock_guard<std::mutex> guard (lock);
            if (auto it = watches.find (wd); it != watches.end())
                targets = it->second;
        }
        for (auto& target : targets)
        {
            const auto file = name.isEmpty() ? target.folder : target.folder.getChildFile (name);
            juce::MessageManager::callAsync ([ref = target.ref, folder = target.folder, file, kind]
            {
                if (auto* watcher = ref.get())
                    watcher->deliver (folder, file, kind);
            });
        }
    }

    int fd = -1;
    int wakePipe[2] = { -1, -1 };
    std::mutex lock;
    std::map<int, std::vector<Watch>> watches;
    std::thread reader;
};

FolderWatcher::FolderWatcher() : hub (Hub::get()) {}

FolderWatcher::~FolderWatcher()
{
    // Comes first, so that messages already posted find no watcher and do nothing.
    masterReference.clear();
    removeAllFolders();
}

bool FolderWatcher::addFolder (const juce::File& folder)
{
    // The list takes a folder only once the hub watches it; adding one a second time returns false
    // and changes nothing.
    if (folders.contains (folder) || ! hub->add (*this, folder))
        return false;
    folders.add (folder);
    return true;
}

void FolderWatcher::removeFolder (const juce::File& folder)
{
    if (folders.contains (folder))
    {
        hub->remove (*this, folder);
        folders.removeFirstMatchingValue (folder);
    }
}

void FolderWatcher::removeAllFolders()
{
    hub->remove (*this, {});
    folders.clear();
}

juce::Array<juce::File> FolderWatcher::getWatchedFolders() const
{
    return folders;
}

void FolderWatcher::deliver (const juce::File& folder, const juce::File& file, int kind)
{
    // The folder may have been removed while the message was waiting.
    if (! folders.contains (folder))
        return;
    listeners.call ([&] (Listener& l) { l.folderChanged (folder); });
    if (kind != 0)
        listeners.call ([&] (Listener& l) { l.fileChanged (file, (FileSystemEvent) kind); });
}
