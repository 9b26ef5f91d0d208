#pragma once

#include "ui/browser/DirectoryList_Searchable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PlaylistHeader;
class Playlist;

/** The list box of the searchable file browser: its own model, rows made by an installable
    factory (standard file rows when none), a stack of scroll positions for going into sub-folders
    and back, and juce::FileBrowserListener calls for clicks and selection. Message thread only. */
class FileListBox_Searchable : public juce::ListBox,
                               public juce::ListBoxModel,
                               public juce::ChangeListener
{
public:
    using RowComponentFactory = std::function<juce::Component* (FileListBox_Searchable&, const juce::File& folder,
                                                                const DirectoryList_Searchable::FileInfo* entry, int row,
                                                                bool selected, juce::Component* existing)>;
    enum NotificationReason
    {
        cacheNotReady = 1
    };

    /** The saved view of a list box (the panel keeps one per folder tab). */
    struct ListState
    {
        std::shared_ptr<DirectoryList_Searchable> directoryList;
        int lastRowSelected = -1;
        std::vector<juce::Point<int>> scrollStack;
        int rowHeight = 0;
        juce::Point<int> viewPosition;
        juce::File lastDirectory, fileWaitingToBeSelected;
        juce::String searchText;
    };

    explicit FileListBox_Searchable (std::shared_ptr<DirectoryList_Searchable> list);
    ~FileListBox_Searchable() override;

    void setRowComponentFactory (RowComponentFactory factory) { rowComponentFactory = std::move (factory); }
    void setSearchText (const juce::String& text);
    const juce::String& getSearchText() const noexcept { return searchText; }
    void setDirectoryList (std::shared_ptr<DirectoryList_Searchable> list);
    DirectoryList_Searchable& getDirectoryList() const noexcept { return *directoryList; }
    const std::shared_ptr<DirectoryList_Searchable>& getDirectoryListPtr() const noexcept { return directoryList; }
    ListState getState() const;
    void restoreState (const ListState& state);
    int getLastRowSelected() const noexcept { return lastRowSelected; }

    void addListener (juce::FileBrowserListener* l) { listeners.add (l); }
    void removeListener (juce::FileBrowserListener* l) { listeners.remove (l); }
    void sendSelectionChangeMessage();
    void sendMouseClickMessage (const juce::File& file, const juce::MouseEvent& e);
    void sendDoubleClickMessage (const juce::File& file);
    /** A row's mouse-down: selects by the modifier keys (a right-click on a row outside the
        selection makes it the only one), then tells the listeners of the click. */
    void rowClicked (int row, const juce::File& file, const juce::MouseEvent& e);

    virtual int getNumSelectedFiles() const;
    virtual juce::File getSelectedFile (int index) const;
    virtual void deselectAllFiles();
    virtual void scrollToTop();
    virtual void setSelectedFile (const juce::File& file);

    bool keyPressed (const juce::KeyPress& key) override;

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool rowSelected, juce::Component* existing) override;
    void backgroundClicked (const juce::MouseEvent& e) override;
    void selectedRowsChanged (int row) override;
    void deleteKeyPressed (int) override {}
    void returnKeyPressed (int row) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Told when the list changed while its cache is stale and a search text is set. */
    std::function<void (NotificationReason)> notificationCallback;

    /** A stand-in display component for the look-and-feel's row drawing and colour lookups. */
    juce::DirectoryContentsDisplayComponent& getDisplayForDrawing();

private:
    RowComponentFactory rowComponentFactory;
    std::shared_ptr<DirectoryList_Searchable> directoryList;
    juce::ListenerList<juce::FileBrowserListener> listeners;
    juce::File lastDirectory, fileWaitingToBeSelected;
    juce::String searchText;
    int lastRowSelected = -1;
    std::vector<juce::Point<int>> scrollStack;
    juce::TimeSliceThread drawingThread { "unused" }; // never started
    juce::DirectoryContentsList drawingList { nullptr, drawingThread };
    std::unique_ptr<juce::DirectoryContentsDisplayComponent> drawingDisplay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileListBox_Searchable)
};

/** The standard row: the file's kind icon, name, size and date, drawn by the look-and-feel. */
class FileListBoxItem : public juce::Component
{
public:
    explicit FileListBoxItem (FileListBox_Searchable& listBox);
    ~FileListBoxItem() override = default;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    virtual void update (const juce::File& folder, const DirectoryList_Searchable::FileInfo* entry, int newIndex, bool selected);

    const juce::File& getFile() const noexcept { return file; }
    const juce::String& getSizeText() const noexcept { return fileSize; }
    const juce::String& getTimeText() const noexcept { return modTime; }
    bool isFolder() const noexcept { return isDirectory; }

protected:
    FileListBox_Searchable& owner;
    juce::File file;
    juce::String fileSize, modTime;
    int index = 0;
    bool highlighted = false;
    bool isDirectory = false;
};

/** A folder row of the Playlists tab: the folder picture and the name. */
class GroupListBoxItem : public FileListBoxItem
{
public:
    explicit GroupListBoxItem (FileListBox_Searchable& listBox) : FileListBoxItem (listBox) {}
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void update (const juce::File& folder, const DirectoryList_Searchable::FileInfo* entry, int newIndex, bool selected) override;

private:
    bool selected = false, hover = false;
    int rowIndex = 0;
};

/** A playlist file's row on the Playlists tab: the playlist's header with cover, name and details. */
class PlaylistListBoxItem : public juce::Component
{
public:
    explicit PlaylistListBoxItem (FileListBox_Searchable& listBox);
    ~PlaylistListBoxItem() override;
    void update (const juce::File& folder, const DirectoryList_Searchable::FileInfo* entry, int newIndex, bool selected);
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    const juce::String& getName() const noexcept { return name; }
    const std::shared_ptr<Playlist>& getPlaylist() const noexcept { return playlist; }

private:
    std::unique_ptr<PlaylistHeader> header;
    FileListBox_Searchable& owner;
    std::shared_ptr<Playlist> playlist;
    juce::String name;
    juce::File file;
    int index = 0;
    bool selected = false, hover = false, isDirectory = false;
};

/** The Playlists tab's row factory: folder rows and playlist rows (never null). */
juce::Component* makePlaylistTabRow (FileListBox_Searchable& listBox, const juce::File& folder,
                                     const DirectoryList_Searchable::FileInfo* entry, int row, bool selected,
                                     juce::Component* existing);
