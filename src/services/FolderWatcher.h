#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/** Watches folders for files that appear, vanish, are written or take a new name, and tells its
    listeners on the message thread.

    On Linux it rests on inotify: one reader thread serves every watcher of the program, and each
    event is posted to the message thread through a weak reference, so an event that arrives after
    its watcher was destroyed does nothing. Watching is not recursive: only the folders added are
    watched, not their sub-folders. Message thread only (apart from the shared reader).
*/
class FolderWatcher
{
public:
    /** The kinds of file events, numbered as the listeners receive them. */
    enum FileSystemEvent
    {
        fileCreated = 1,
        fileDeleted = 2,
        fileUpdated = 3,
        fileRenamedOldName = 4,
        fileRenamedNewName = 5
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Something in a watched folder changed (also the folder itself went or moved). */
        virtual void folderChanged (const juce::File& folder) { juce::ignoreUnused (folder); }
        /** One file of a watched folder changed. */
        virtual void fileChanged (const juce::File& file, FileSystemEvent kind) { juce::ignoreUnused (file, kind); }
    };

    FolderWatcher();
    ~FolderWatcher();

    /** Starts watching a folder (false when it cannot be watched). */
    bool addFolder (const juce::File& folder);
    void removeFolder (const juce::File& folder);
    void removeAllFolders();
    juce::Array<juce::File> getWatchedFolders() const;

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Calls the listeners; the reader's posted messages end here. */
    void deliver (const juce::File& folder, const juce::File& file, int kind);

    class Hub;

private:
    std::shared_ptr<Hub> hub;
    juce::Array<juce::File> folders;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FolderWatcher)
    JUCE_DECLARE_NON_COPYABLE (FolderWatcher)
};
