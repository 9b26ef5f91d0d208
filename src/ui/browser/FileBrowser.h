#pragma once

#include "ui/browser/FileBrowserComponent_Searchable.h"
#include "ui/browser/SongInfoPreviewComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <regex>
#include <vector>

class PlaylistsDataModel;
class SvgButton;

/** The song browser: the side bar's "Browser" page. Four folder tabs ("Songs", "Audio", "Other",
    "Playlists"), each listing its configured folder through its own searchable list in one shared
    browser with the song information preview; a filter field that searches the tab's whole folder
    tree as the user types, a clear and a cache-refresh button; double-click opens, a right-click
    menu opens, adds to playlists, shows the file in the file manager and moves files to the
    trash. Remembers the active tab ("FB.ActiveDirTab") and three folders between runs and follows
    the folder settings. Message thread only. */
class FileBrowser : public juce::Component,
                    public juce::FileBrowserListener,
                    private juce::ValueTree::Listener
{
public:
    static constexpr int kNumTabs = 4;
    static constexpr const char* kTabNames[kNumTabs] = { "Songs", "Audio", "Other", "Playlists" };
    enum Tab
    {
        songsTab = 0,
        audioTab = 1,
        otherTab = 2,
        playlistsTab = 3
    };

    explicit FileBrowser (PlaylistsDataModel& model);
    ~FileBrowser() override;

    /** Opens a file; set by the owner before the user can double-click. */
    std::function<void (const juce::File&)> onOpenFile;

    void createNewPlaylistFolder (juce::File place);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void selectionChanged() override {}
    void fileClicked (const juce::File& file, const juce::MouseEvent& e) override;
    void fileDoubleClicked (const juce::File& file) override;
    void browserRootChanged (const juce::File&) override {}

    int getActiveTab() const noexcept { return activeTab; }
    void showTab (int tab);
    FileBrowserComponent_Searchable& getBrowser() noexcept { return *browserComponent; }
    juce::TextEditor& getFilterEditor() noexcept { return filterEditor; }
    juce::Button& getTabButton (int tab) noexcept { return *tabButtons[(size_t) tab]; }
    juce::Button& getClearButton() noexcept { return *clearButton; }
    juce::Button& getRefreshButton() noexcept;
    SongInfoPreviewComponent& getPreview() noexcept { return previewPane; }
    std::shared_ptr<DirectoryList_Searchable> getActiveDirectoryList() const;

    /** 0 all files, 1 all folders, 2 both or none. */
    static int classifyFiles (const std::vector<juce::File>& files);
    /** The Audio and Other tabs' filter from a wildcard list ("*.wav;*.flac"), video kinds added. */
    static std::regex makeMediaFileFilter (const juce::String& wildcards);
    static std::regex makePlaylistFileFilter();

    /** What moving files to the trash did. */
    struct TrashReport
    {
        juce::StringArray failed;      ///< names that could not be moved
        juce::StringArray keptOpen;    ///< names that belong to the open song: left where they are
        int moved = 0;
    };
    /** Moves the files (a playlist with its ".png" picture) to the trash, closing the active
        playlist when it is one of them. Files of the open song (its document, song folder or
        audio file, as given) are left alone and reported. */
    static TrashReport trashFiles (const std::vector<juce::File>& files, PlaylistsDataModel& model,
                                   const std::vector<juce::File>& openSongFiles);

    /** The right-click menu of file (else of the chosen files, else of the previewed one), ready
        to show: it keeps the files its items act on until contextMenuItemChosen. */
    juce::PopupMenu createFileContextMenu (const juce::File& file);
    /** Carries out the item of the last createFileContextMenu (0: nothing chosen). */
    void contextMenuItemChosen (int result);

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void showFileContextMenu (const juce::File& file);
    void playlistMenuItemChosen (PlaylistsDataModel* model, const std::vector<juce::File>& files, int result, juce::Component* parent);
    juce::PopupMenu createAddToPlaylistMenu (int firstId, bool withCreate);
    std::vector<juce::File> getChosenFiles() const;
    void deleteFiles (const std::vector<juce::File>& files);
    void tabButtonClicked (int tab);
    std::vector<juce::File> openSongFiles() const;
    /** The tab's list, made (and its folder read) when first asked for. */
    std::shared_ptr<DirectoryList_Searchable>& listOf (int tab);
    /** The tab's list as it is: null until first made. */
    std::shared_ptr<DirectoryList_Searchable>& slotOf (int tab);
    juce::File& folderOf (int tab);
    const std::regex& filterOf (int tab) const;

    PlaylistsDataModel& playlistsModel;
    juce::File songFolder, playlistFolder, audioFolder, otherFolder;
    std::unique_ptr<std::regex> mediaFilter;
    std::regex songFilter, playlistFilter;
    std::shared_ptr<DirectoryList_Searchable> songList, audioList, otherList, playlistList;
    std::vector<FileListBox_Searchable::ListState> tabStates;
    juce::File contextFile;
    std::vector<juce::File> contextFiles;
    int defaultRowHeight = 40;
    int activeTab = audioTab;
    std::array<std::unique_ptr<juce::TextButton>, kNumTabs> tabButtons;
    std::unique_ptr<FileBrowserComponent_Searchable> browserComponent;
    juce::TextEditor filterEditor;
    juce::Label filterLabel { "Filter", "Filter:" };
    std::unique_ptr<juce::DrawableButton> clearButton;
    std::unique_ptr<SvgButton> refreshButton;
    SongInfoPreviewComponent previewPane;
    juce::ValueTree appSettingsTree;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileBrowser)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileBrowser)
};
