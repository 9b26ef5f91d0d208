#include "ui/browser/FileListBox_Searchable.h"

#include "app/DataModelStore.h"
#include "model/practice/PlaylistsDataModel.h"
#include "ui/browser/PlaylistHeader.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

#include <optional>

namespace
{
using DC = juce::DirectoryContentsDisplayComponent;

/** The look-and-feel's file-row drawing asks a display component for its colours; the rows of
    the searchable list give it this stand-in, whose colours are the look-and-feel's. */
struct DrawingDisplay : juce::Component,
                        juce::DirectoryContentsDisplayComponent
{
    explicit DrawingDisplay (juce::DirectoryContentsList& list) : juce::DirectoryContentsDisplayComponent (list) {}
    int getNumSelectedFiles() const override { return 0; }
    juce::File getSelectedFile (int) const override { return {}; }
    void deselectAllFiles() override {}
    void scrollToTop() override {}
    void setSelectedFile (const juce::File&) override {}
};

void drawBottomLine (juce::Graphics& g, const juce::Component& row)
{
    g.setColour (row.findColour (ThemeColours::surface1));
    g.fillRect (0, row.getHeight() - 1, row.getWidth(), 1);
}
} // namespace

FileListBox_Searchable::FileListBox_Searchable (std::shared_ptr<DirectoryList_Searchable> list)
    : juce::ListBox ({}, nullptr), directoryList (std::move (list))
{
    setModel (this);
    lastDirectory = directoryList->getDirectory();
    directoryList->addChangeListener (this);
}

FileListBox_Searchable::~FileListBox_Searchable()
{
    directoryList->removeChangeListener (this);
}

juce::DirectoryContentsDisplayComponent& FileListBox_Searchable::getDisplayForDrawing()
{
    if (drawingDisplay == nullptr)
        drawingDisplay = std::make_unique<DrawingDisplay> (drawingList);
    return *drawingDisplay;
}

void FileListBox_Searchable::setSearchText (const juce::String& text)
{
    searchText = text;
    deselectAllFiles();
    directoryList->setSearchText (text);
}

void FileListBox_Searchable::setDirectoryList (std::shared_ptr<DirectoryList_Searchable> list)
{
    directoryList->removeChangeListener (this);
    directoryList = std::move (list);
    directoryList->addChangeListener (this);
    lastDirectory = directoryList->getDirectory();
    searchText = directoryList->getSearchText();
    deselectAllFiles();
    updateContent();
}

FileListBox_Searchable::ListState FileListBox_Searchable::getState() const
{
    ListState state;
    state.directoryList = directoryList;
    state.viewPosition = getViewport()->getViewPosition();
    state.lastRowSelected = lastRowSelected;
    state.scrollStack = scrollStack;
    state.rowHeight = getRowHeight();
    state.lastDirectory = lastDirectory;
    state.fileWaitingToBeSelected = fileWaitingToBeSelected;
    state.searchText = searchText;
    return state;
}

void FileListBox_Searchable::restoreState (const ListState& state)
{
    setDirectoryList (state.directoryList);
    lastRowSelected = state.lastRowSelected;
    scrollStack = state.scrollStack;
    lastDirectory = state.lastDirectory;
    fileWaitingToBeSelected = state.fileWaitingToBeSelected;
    searchText = state.searchText;
    setRowHeight (state.rowHeight);
    if (lastRowSelected >= 0)
        selectRow (lastRowSelected, true, false);
    getViewport()->setViewPosition (state.viewPosition);
}

void FileListBox_Searchable::sendSelectionChangeMessage()
{
    listeners.call ([] (juce::FileBrowserListener& l) { l.selectionChanged(); });
}

void FileListBox_Searchable::sendMouseClickMessage (const juce::File& file, const juce::MouseEvent& e)
{
    if (directoryList->getDirectory().exists())
        listeners.call ([&] (juce::FileBrowserListener& l) { l.fileClicked (file, e); });
}

void FileListBox_Searchable::rowClicked (int row, const juce::File& file, const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        selectRowsBasedOnModifierKeys (row, e.mods, true);
    else if (! isRowSelected (row))
        selectRow (row, false, true);
    sendMouseClickMessage (file, e);
}

void FileListBox_Searchable::sendDoubleClickMessage (const juce::File& file)
{
    if (directoryList->getDirectory().exists())
        listeners.call ([&] (juce::FileBrowserListener& l) { l.fileDoubleClicked (file); });
}

int FileListBox_Searchable::getNumSelectedFiles() const
{
    return getNumSelectedRows();
}

juce::File FileListBox_Searchable::getSelectedFile (int index) const
{
    return directoryList->getFile (getSelectedRow (index));
}

void FileListBox_Searchable::deselectAllFiles()
{
    deselectAllRows();
}

void FileListBox_Searchable::scrollToTop()
{
    getVerticalScrollBar().setCurrentRangeStart (0, juce::sendNotificationAsync);
}

void FileListBox_Searchable::setSelectedFile (const juce::File& file)
{
    for (int i = directoryList->getNumFiles(); --i >= 0;)
    {
        if (directoryList->getFile (i) == file)
        {
            fileWaitingToBeSelected = juce::File();
            selectRow (i, true, true);
            return;
        }
    }
    deselectAllRows();
    fileWaitingToBeSelected = file;
}

bool FileListBox_Searchable::keyPressed (const juce::KeyPress& key)
{
    if (juce::ListBox::keyPressed (key))
        return true;
    const auto c = key.getTextCharacter();
    if (c > ' ')
    {
        const int index = directoryList->findIndexOfFirstFileStartingWith (c);
        if (index >= 0)
            selectRow (index, true, true);
        return true;
    }
    return false;
}

int FileListBox_Searchable::getNumRows()
{
    return directoryList->getNumFiles();
}

juce::Component* FileListBox_Searchable::refreshComponentForRow (int row, bool rowSelected, juce::Component* existing)
{
    DirectoryList_Searchable::FileInfo info;
    const bool haveInfo = directoryList->getFileInfo (row, info);
    const auto folder = directoryList->getDirectory();
    if (rowComponentFactory)
        if (auto* made = rowComponentFactory (*this, folder, haveInfo ? &info : nullptr, row, rowSelected, existing))
            return made;

    auto* item = dynamic_cast<FileListBoxItem*> (existing);
    if (item == nullptr || dynamic_cast<GroupListBoxItem*> (existing) != nullptr)
    {
        delete existing;
        item = new FileListBoxItem (*this);
    }
    item->update (folder, haveInfo ? &info : nullptr, row, rowSelected);
    return item;
}

void FileListBox_Searchable::backgroundClicked (const juce::MouseEvent& e)
{
    listeners.call ([&] (juce::FileBrowserListener& l) { l.fileClicked (juce::File(), e); });
}

void FileListBox_Searchable::selectedRowsChanged (int row)
{
    lastRowSelected = row;
    sendSelectionChangeMessage();
}

void FileListBox_Searchable::returnKeyPressed (int row)
{
    sendDoubleClickMessage (directoryList->getFile (row));
}

void FileListBox_Searchable::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (directoryList->isCacheStale() && searchText.isNotEmpty() && notificationCallback)
        notificationCallback (cacheNotReady);

    const auto folder = directoryList->getDirectory();
    const bool wentDown = folder.getParentDirectory() == lastDirectory;
    const bool wentUp = lastDirectory.getParentDirectory() == folder;
    const auto position = getViewport()->getViewPosition();
    updateContent();

    std::optional<juce::Point<int>> restore;
    if (folder != lastDirectory)
    {
        fileWaitingToBeSelected = juce::File();
        lastDirectory = folder;
        deselectAllRows();
        if (wentDown)
        {
            scrollStack.push_back (position);
            getViewport()->setViewPosition (0, 0);
        }
        else if (wentUp && ! scrollStack.empty())
        {
            restore = scrollStack.back();
            scrollStack.pop_back();
        }
        else
            scrollStack.clear();
    }
    if (fileWaitingToBeSelected != juce::File())
        setSelectedFile (fileWaitingToBeSelected);
    else if (directoryList->getNumFiles() > 0)
        setSelectedFile (directoryList->getFile (0));
    if (restore)
        getViewport()->setViewPosition (*restore);
}

//==================================================================================================
FileListBoxItem::FileListBoxItem (FileListBox_Searchable& o) : owner (o) {}

void FileListBoxItem::update (const juce::File& folder, const DirectoryList_Searchable::FileInfo* entry, int newIndex, bool selected)
{
    if (selected != highlighted || newIndex != index)
    {
        highlighted = selected;
        index = newIndex;
        repaint();
    }
    juce::File newFile;
    juce::String newSize, newTime;
    if (entry != nullptr)
    {
        newFile = folder.getChildFile (entry->filename.isNotEmpty() ? entry->filename : entry->path);
        newSize = juce::File::descriptionOfSizeInBytes (entry->fileSize);
        newTime = entry->modificationTime.formatted ("%d %b '%y %H:%M");
    }
    if (newFile != file || newSize != fileSize || newTime != modTime)
    {
        file = newFile;
        fileSize = newSize;
        modTime = newTime;
        isDirectory = entry != nullptr && entry->isDirectory;
        repaint();
    }
}

void FileListBoxItem::paint (juce::Graphics& g)
{
    auto& display = owner.getDisplayForDrawing();
    if (auto* lf = dynamic_cast<AppLookAndFeel*> (&getLookAndFeel()))
        lf->drawFileListRow (g, getWidth(), getHeight(), file, file.getFileName(), nullptr, fileSize, modTime, isDirectory,
                             highlighted, index, display);
    else
        getLookAndFeel().drawFileBrowserRow (g, getWidth(), getHeight(), file, file.getFileName(), nullptr, fileSize, modTime,
                                             isDirectory, highlighted, index, display);
}

void FileListBoxItem::mouseDown (const juce::MouseEvent& e)
{
    owner.rowClicked (index, file, e);
}

void FileListBoxItem::mouseDoubleClick (const juce::MouseEvent&)
{
    owner.sendDoubleClickMessage (file);
}

//==================================================================================================
void GroupListBoxItem::update (const juce::File& folder, const DirectoryList_Searchable::FileInfo* entry, int newIndex, bool isSelected)
{
    if (isSelected != selected || newIndex != rowIndex)
    {
        selected = isSelected;
        rowIndex = newIndex;
        repaint();
    }
    FileListBoxItem::update (folder, entry, newIndex, isSelected);
}

void GroupListBoxItem::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void GroupListBoxItem::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void GroupListBoxItem::paint (juce::Graphics& g)
{
    const auto highlight = owner.findColour (DC::highlightColourId);
    juce::Colour base = findColour (ThemeColours::surface1);
    if (selected)
        g.fillAll (base = highlight);
    else if (hover)
        g.fillAll (base = highlight.withAlpha (0.5f));
    if (! selected)
        drawBottomLine (g, *this);
    auto text = getLocalBounds();
    if (auto* folderImage = getLookAndFeel().getDefaultFolderImage())
        folderImage->drawWithin (g, juce::Rectangle<float> (2.0f, 2.0f, 28.0f, (float) getHeight() - 4.0f),
                                 juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    text.removeFromLeft (38);
    g.setColour (base.contrasting (1.0f).withAlpha (0.8f));
    g.setFont (18.0f);
    g.drawFittedText (file.getFileName(), text.getX(), 0, juce::jmax (5, text.getWidth()), getHeight(),
                      juce::Justification::centredLeft, 1);
}

//==================================================================================================
PlaylistListBoxItem::PlaylistListBoxItem (FileListBox_Searchable& o) : header (std::make_unique<PlaylistHeader> (false)), owner (o)
{
    header->coverMargin = 4;
    header->setColours (findColour (ThemeColours::surface2));
    header->colours.background = juce::Colour (0);
    header->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*header);
}

PlaylistListBoxItem::~PlaylistListBoxItem() = default;

void PlaylistListBoxItem::update (const juce::File& folder, const DirectoryList_Searchable::FileInfo* entry, int newIndex, bool isSelected)
{
    if (isSelected != selected || newIndex != index)
    {
        selected = isSelected;
        index = newIndex;
        repaint();
    }
    juce::File newFile;
    if (entry != nullptr)
    {
        newFile = folder.getChildFile (entry->filename.isNotEmpty() ? entry->filename : entry->path);
        if (newFile != file)
        {
            auto* model = DataModelStore::TryGet<PlaylistsDataModel>();
            playlist = model != nullptr ? model->getPlaylist (newFile) : nullptr;
            name = playlist != nullptr ? playlist->getName() : juce::String ("<bad playlist>");
            header->setPlaylist (playlist);
        }
    }
    if (newFile != file)
    {
        file = newFile;
        isDirectory = entry != nullptr && entry->isDirectory;
        repaint();
    }
}

void PlaylistListBoxItem::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void PlaylistListBoxItem::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void PlaylistListBoxItem::mouseDown (const juce::MouseEvent& e)
{
    owner.rowClicked (index, file, e);
}

void PlaylistListBoxItem::mouseDoubleClick (const juce::MouseEvent&)
{
    owner.sendDoubleClickMessage (file);
}

void PlaylistListBoxItem::paint (juce::Graphics& g)
{
    const auto highlight = owner.findColour (DC::highlightColourId);
    juce::Colour text;
    if (selected)
    {
        g.fillAll (highlight);
        text = owner.findColour (DC::highlightedTextColourId);
    }
    else if (hover)
    {
        g.fillAll (highlight.withAlpha (0.5f));
        text = owner.findColour (DC::highlightedTextColourId);
    }
    else
        text = owner.findColour (DC::textColourId);
    header->colours.primaryText = text;
    header->colours.extraText = text.withAlpha (0.4f);
    if (! selected)
        drawBottomLine (g, *this);
}

void PlaylistListBoxItem::resized()
{
    header->setBounds (getLocalBounds());
}

juce::Component* makePlaylistTabRow (FileListBox_Searchable& listBox, const juce::File& folder,
                                     const DirectoryList_Searchable::FileInfo* entry, int row, bool selected,
                                     juce::Component* existing)
{
    // The entry knows whether it is a folder (its details were read for this row already).
    if (entry != nullptr ? entry->isDirectory : folder.isDirectory())
    {
        auto* item = dynamic_cast<GroupListBoxItem*> (existing);
        if (item == nullptr)
        {
            delete existing;
            item = new GroupListBoxItem (listBox);
        }
        item->update (folder, entry, row, selected);
        return item;
    }
    auto* item = dynamic_cast<PlaylistListBoxItem*> (existing);
    if (item == nullptr)
    {
        delete existing;
        item = new PlaylistListBoxItem (listBox);
    }
    item->update (folder, entry, row, selected);
    return item;
}
