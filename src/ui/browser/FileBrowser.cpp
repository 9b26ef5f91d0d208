/*
 * Runs a panel of four tabs (songs, audio, other files, playlists) that share one browser
 * component. Each tab has its own root folder, filter, directory list and saved view state, and
 * tabButtonClicked saves the view of the tab going off and installs that of the tab coming on. A
 * right click fills contextFile and contextFiles, and the chosen menu id then opens, reveals,
 * trashes or adds those files to playlists. Folder settings arrive through a ValueTree listener,
 * and the active tab and shown folders go to the UI state on destruction.
 */
#include "ui/browser/FileBrowser.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/FileManagerReveal.h"
#include "audio/SongAudioFormats.h"
#include "model/FreedesktopTrash.h"
#include "model/SongDocument.h"
#include "model/practice/PlaylistsDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "services/FileOpener.h"
#include "ui/AssetManager.h"
#include "ui/ProgramAccess.h"
#include "ui/SvgButton.h"
#include "ui/browser/PlaylistMenuHelpers.h"
#include "ui/browser/PlaylistPropertiesDialog.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

namespace
{
const juce::Identifier kActiveDirTab { "FB.ActiveDirTab" };
// Indexed by tab number. The playlists tab has no entry, so loops and tests that use this array
// stop at 3.
const juce::Identifier kRememberedFolders[3] = { "FB.SongDirectory", "FB.AudioDirectory", "FB.OtherDirectory" };
// Indexed by tab number, in the same order as folderOf, because valueTreePropertyChanged turns a
// matching name straight into a tab.
const juce::Identifier kFolderSettings[FileBrowser::kNumTabs] = { "SongDir", "AudioDir", "OtherDir", "PlaylistDir" };
const char* const kHintWords[FileBrowser::kNumTabs] = { "Lyrovant .song", "Audio", "Audio", "Playlist" };
constexpr int kTabRadioGroup = 135346;
constexpr int kPlaylistRowHeight = 60;

// Two circular arrows, 24 x 24.
const char kRefreshIconSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                               R"(<path d="M4 12a8 8 0 0 1 13.7-5.7L20 4v6h-6l2.3-2.3A6 6 0 0 0 6 12z" fill="#000"/>)"
                               R"(<path d="M20 12a8 8 0 0 1-13.7 5.7L4 20v-6h6l-2.3 2.3A6 6 0 0 0 18 12z" fill="#000"/></svg>)";

/** The name of files of a kind (FileBrowser::classifyFiles): "file", "folder" or "item", or its plural. */
const char* kindName (int kind, bool one)
{
    // The order follows the results of classifyFiles: 0 for files only, 1 for folders only, 2 for
    // a mixture or an empty list.
    static const char* const singular[] = { "file", "folder", "item" };
    static const char* const plural[] = { "files", "folders", "items" };
    return one ? singular[kind] : plural[kind];
}

juce::ValueTree uiState()
{
    // Without settings this is an invalid tree. Reading a property from it still gives the
    // caller's default, but a writer has to test isValid first.
    auto* settings = AppSettings::getInstance();
    return settings != nullptr ? settings->getUiStateTree() : juce::ValueTree();
}

juce::String mediaWildcards()
{
    return SongAudioFormats::getFormatManager().getWildcardForAllFormats() + ";*.mogg";
}
} // namespace

// Turns a wildcard list into one regular expression on the extension. "*.wav;*.mogg" becomes
// \.(?:wav|mogg|mp4|...) with the video extensions appended, and upper and lower case both match.
// Tokens that do not start with "*." are left out. The extensions go into the pattern unescaped,
// so they must hold no characters with a meaning in regular expressions.
std::regex FileBrowser::makeMediaFileFilter (const juce::String& wildcards)
{
    const auto text = wildcards + ";" + "*.mp4;*.mov;*.m4v;*.avi;*.mkv;*.webm;*.wmv;*.mpeg;*.mpg";
    juce::StringArray extensions;
    for (auto token : juce::StringArray::fromTokens (text, ";", {}))
    {
        token = token.trim();
        if (token.startsWith ("*."))
            extensions.add (token.substring (2));
    }
    const auto pattern = "\\.(?:" + extensions.joinIntoString ("|") + ")";
    return std::regex (pattern.toStdString(), std::regex::ECMAScript | std::regex::icase);
}

std::regex FileBrowser::makePlaylistFileFilter()
{
    // Upper and lower case differ here, unlike in the media filter.
    return std::regex (R"(\.(?:lvpl))", std::regex::ECMAScript);
}

int FileBrowser::classifyFiles (const std::vector<juce::File>& files)
{
    if (files.empty())
        return 2;
    int folders = 0;
    // isDirectory asks the disk, so a path that has vanished counts as a file. Two folders and one
    // file give folders = 2 of 3 and therefore the mixed kind.
    for (const auto& f : files)
        folders += f.isDirectory() ? 1 : 0;
    return folders == 0 ? 0 : folders == (int) files.size() ? 1 : 2;
}

FileBrowser::FileBrowser (PlaylistsDataModel& model)
    : playlistsModel (model),
      songFilter (R"(\.(?:song))", std::regex::ECMAScript),
      playlistFilter (makePlaylistFileFilter())
{
    if (auto* settings = AppSettings::getInstance())
    {
        // Kept as a member because a listener belongs to the ValueTree object it was added to. On
        // a temporary copy it would be gone at once.
        appSettingsTree = settings->getAppSettingsTree();
        appSettingsTree.addListener (this);
        songFolder = juce::File (settings->getSongDir());
        audioFolder = juce::File (settings->getAudioDir());
        playlistFolder = juce::File (settings->getPlaylistDir());
        otherFolder = juce::File (settings->getOtherDir());
    }
    activeTab = (int) uiState().getProperty (kActiveDirTab, (int) audioTab);
    // Must exist before the first call of listOf below, since filterOf dereferences it for the
    // audio and other tabs.
    mediaFilter = std::make_unique<std::regex> (makeMediaFileFilter (mediaWildcards()));

    // Only the shown tab's folder is read now; the others are read when their tab first shows.
    using Flags = FileBrowserComponent_Searchable::Flags;
    // The stored tab number is limited to the valid range before use, so a stored 7 opens tab 3.
    browserComponent = std::make_unique<FileBrowserComponent_Searchable> (Flags::openMode | Flags::canSelectFiles | Flags::canSelectMultipleItems
                                                                              | Flags::filenameBoxIsReadOnly | Flags::hideFilenameBox,
                                                                          songFolder.getFullPathName().toStdString(),
                                                                          *mediaFilter, &previewPane,
                                                                          listOf (juce::jlimit (0, kNumTabs - 1, activeTab)));
    addAndMakeVisible (*browserComponent);
    browserComponent->addListener (this);

    for (int tab = 0; tab < kNumTabs; ++tab)
    {
        auto button = std::make_unique<juce::TextButton> (kTabNames[tab], kTabNames[tab]);
        button->setClickingTogglesState (true);
        // As a radio group, switching one button on switches the previous one off, and both run
        // tabButtonClicked: first the tab that goes off, then the one that comes on.
        button->setRadioGroupId (kTabRadioGroup);
        button->setBounds (20 + 65 * tab, 10, 65, 24);
        button->setConnectedEdges (tab == 0 ? juce::Button::ConnectedOnRight
                                   : tab == 3 ? juce::Button::ConnectedOnLeft
                                              : juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
        addAndMakeVisible (*button);
        tabButtons[(size_t) tab] = std::move (button);
    }
    tabStates.resize (kNumTabs);
    // Read before the playlists tab can set its taller rows, so that the other tabs can return to
    // this height.
    defaultRowHeight = browserComponent->getDisplayComponent().getRowHeight();
    browserComponent->getPathBox().setEnabled (true);
    // Connected only now, because the handler needs the buttons, the tab states and the default
    // row height.
    for (int tab = 0; tab < kNumTabs; ++tab)
        tabButtons[(size_t) tab]->onClick = [this, tab] { tabButtonClicked (tab); };

    const int shown = juce::jlimit (0, kNumTabs - 1, activeTab);
    auto& shownButton = *tabButtons[(size_t) shown];
    // setToggleState sends nothing when the state does not change, so a button that is already on
    // needs the direct call to get its list installed.
    if (shownButton.getToggleState())
        tabButtonClicked (shown);
    shownButton.setToggleState (true, juce::sendNotificationSync);

    addAndMakeVisible (filterEditor);
    filterEditor.setMultiLine (false);
    filterEditor.setSelectAllWhenFocused (false);
    filterEditor.setText ({}, false);
    filterEditor.onTextChange = [this] { browserComponent->getDisplayComponent().setSearchText (filterEditor.getText()); };
    addAndMakeVisible (filterLabel);
    filterLabel.attachToComponent (&filterEditor, true);

    clearButton.reset (AppLookAndFeel::createClearButton());
    clearButton->setTooltip ("Clear the filter");
    // The second argument sends the change message, so onTextChange clears the list's search text
    // as well as the box.
    clearButton->onClick = [this] { filterEditor.setText ({}, true); };
    addAndMakeVisible (*clearButton);

    // The size leaves out the terminating zero of the string literal.
    refreshButton = AssetManager::createSvgButton (kRefreshIconSvg, sizeof (kRefreshIconSvg) - 1, 2);
    refreshButton->setTooltip ("Refresh the filter's filelist cache. Use this if you've added or removed files and they are not showing up in the list.");
    refreshButton->onClick = [this] { browserComponent->rebuildCache(); };
    addAndMakeVisible (*refreshButton);

    // When the list box reports that its cache is not ready, the typed text is removed, so the box
    // does not show a filter that the list does not apply.
    browserComponent->getDisplayComponent().notificationCallback = [this] (FileListBox_Searchable::NotificationReason reason)
    {
        if (reason == FileListBox_Searchable::cacheNotReady)
            filterEditor.setText ({}, true);
    };
}

FileBrowser::~FileBrowser()
{
    // Saved first, while the lists still exist. slotOf is used instead of listOf, which would
    // create the missing lists just to be destroyed.
    if (auto state = uiState(); state.isValid())
    {
        state.setProperty (kActiveDirTab, activeTab, nullptr);
        // A tab never shown keeps the folder remembered before.
        for (int tab = 0; tab < 3; ++tab)
            if (const auto& list = slotOf (tab))
                state.setProperty (kRememberedFolders[tab], list->getDirectory().getFullPathName(), nullptr);
    }
    appSettingsTree.removeListener (this);
    browserComponent->removeListener (this);
    // Destroyed by hand before the other members go, because it holds a pointer to previewPane and
    // shows the lists.
    browserComponent.reset();
}

juce::Button& FileBrowser::getRefreshButton() noexcept
{
    return *refreshButton;
}

// Gives the tab's list as it is, null for a tab that has not been needed yet. Use it to ask
// whether a list exists and listOf to get one that surely does. A number outside the first three
// tabs means the playlists tab.
std::shared_ptr<DirectoryList_Searchable>& FileBrowser::slotOf (int tab)
{
    switch (tab)
    {
        case songsTab: return songList;
        case audioTab: return audioList;
        case otherTab: return otherList;
        default: return playlistList;
    }
}

std::shared_ptr<DirectoryList_Searchable>& FileBrowser::listOf (int tab)
{
    auto& list = slotOf (tab);
    if (list == nullptr)
    {
        // It opens on the folder it showed last time (the Songs, Audio and Other tabs), so that it
        // reads that folder only.
        juce::File shown;
        // The stored path counts only if it is absolute and still a folder. Otherwise shown stays
        // empty and the list opens on the tab's root folder. The absolute test comes before the
        // File is made, since juce::File expects absolute paths.
        if (tab < 3)
            if (const auto stored = uiState().getProperty (kRememberedFolders[tab]).toString();
                stored.isNotEmpty() && juce::File::isAbsolutePath (stored) && juce::File (stored).isDirectory())
                shown = juce::File (stored);
        list = std::make_shared<DirectoryList_Searchable> (folderOf (tab), filterOf (tab), shown);
    }
    return list;
}

juce::File& FileBrowser::folderOf (int tab)
{
    switch (tab)
    {
        case songsTab: return songFolder;
        case audioTab: return audioFolder;
        case otherTab: return otherFolder;
        default: return playlistFolder;
    }
}

const std::regex& FileBrowser::filterOf (int tab) const
{
    return tab == songsTab ? songFilter : tab == playlistsTab ? playlistFilter : *mediaFilter;
}

// The cast is needed because listOf creates the list on first use, so even this const call can
// start reading a folder.
std::shared_ptr<DirectoryList_Searchable> FileBrowser::getActiveDirectoryList() const
{
    return const_cast<FileBrowser*> (this)->listOf (activeTab);
}

// Goes through the button, so the tab that goes off is saved as with a real click. Asking for the
// tab already shown does nothing.
void FileBrowser::showTab (int tab)
{
    tabButtons[(size_t) juce::jlimit (0, kNumTabs - 1, tab)]->setToggleState (true, juce::sendNotificationSync);
}

// Runs for the tab going off as well as for the one coming on, told apart by the toggle state.
// From Songs to Playlists, the Songs call saves its view and returns, then the Playlists call sets
// its row factory and installs its list.
void FileBrowser::tabButtonClicked (int n)
{
    if (browserComponent->getBlankingWindow().isVisible())
        return;
    auto& listBox = browserComponent->getDisplayComponent();
    const bool on = tabButtons[(size_t) n]->getToggleState();
    if (n != playlistsTab)
        listBox.setRowComponentFactory ({});
    else if (on)
        listBox.setRowComponentFactory (makePlaylistTabRow);
    if (! on)
    {
        // Taken while the list box still shows this tab, before the next tab's list replaces it.
        tabStates[(size_t) n] = listBox.getState();
        return;
    }
    // A state without a directory list belongs to a tab that has not been left yet or whose folder
    // setting changed, so its list is installed afresh.
    if (tabStates[(size_t) n].directoryList != nullptr)
        browserComponent->restoreListState (tabStates[(size_t) n]);
    else
    {
        browserComponent->setRowHeight (n == playlistsTab ? kPlaylistRowHeight : defaultRowHeight);
        browserComponent->setDirectoryList (listOf (n), 0, {});
    }
    browserComponent->getPathBox().setEnabled (n != playlistsTab);
    // The search text is kept per list. Putting it back with a change message brings the box and
    // the list box to this tab's filter.
    filterEditor.setText (listOf (n)->getSearchText(), true);
    if (n != playlistsTab)
        previewPane.selectedFileChanged (browserComponent->getPreviewFile());
    activeTab = n;
    if (n == playlistsTab)
        browserComponent->resized();
    repaint();
}

// Called for changes of any property in the settings tree. Names outside kFolderSettings are
// ignored.
void FileBrowser::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    int tab = -1;
    for (int i = 0; i < kNumTabs; ++i)
        if (property == kFolderSettings[i])
            tab = i;
    if (tab < 0)
        return;
    // Stored even when the tab has no list yet, because listOf reads it when the tab first shows.
    folderOf (tab) = juce::File (appSettingsTree.getProperty (property).toString());
    auto& list = slotOf (tab);
    // A list that already shows the new folder is kept with its entries. A replacement gets no
    // remembered folder and so opens on the new root.
    if (list != nullptr && list->getDirectory() != folderOf (tab))
    {
        list = std::make_shared<DirectoryList_Searchable> (folderOf (tab), filterOf (tab));
        // Without this, tabButtonClicked would restore the saved view and bring the old list back.
        tabStates[(size_t) tab] = {};
    }
    // Runs the handler for the tab that is on, so that a replaced list appears without a click.
    for (int i = 0; i < kNumTabs; ++i)
        if (tabButtons[(size_t) i]->getToggleState())
            tabButtonClicked (i);
}

void FileBrowser::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::surface2));
}

void FileBrowser::paintOverChildren (juce::Graphics& g)
{
    // With a filter text, an empty list means no match and not a wrong folder, so the hint stays
    // away.
    if (filterEditor.getText().isNotEmpty() || getActiveDirectoryList()->getNumFiles() != 0)
        return;
    const auto browser = browserComponent->getBounds();
    const auto text = juce::String ("You can change the directory of your ") + kHintWords[activeTab] + " files in the "
                    + "Edit | Settings dialog";
    g.setColour (findColour (juce::DirectoryContentsDisplayComponent::textColourId));
    g.drawMultiLineText (text, browser.getX() + 20, browser.getY() + (int) (juce::jmax (0, browser.getHeight()) * 0.33),
                         juce::jmax (0, browser.getWidth() - 40), juce::Justification::centred);
}

void FileBrowser::resized()
{
    auto r = getLocalBounds().reduced (4);
    r.setSize (juce::jmax (0, r.getWidth()), juce::jmax (0, r.getHeight()));
    r.removeFromTop (juce::jmin (40, r.getHeight()));
    // Three tabs of width d and the playlists tab of 1.5 d make 4.5 d, hence the factor 2/9. With
    // a = 250, d rounds to 56 and the playlists tab is 84 wide, 252 in all. Very narrow panels
    // keep d at 20.
    const int a = juce::jmin (r.getWidth(), 250);
    const int d = juce::jmax (20, juce::roundToInt (a * 2.0 / 9.0));
    int x = r.getX() + juce::jmax (0, (r.getWidth() - a) / 2);
    for (int tab = 0; tab < kNumTabs; ++tab)
    {
        auto& button = *tabButtons[(size_t) tab];
        const int w = tab == playlistsTab ? (int) (d * 1.5) : d;
        // Adding back the 8 pixels of margin gives the panel's width. Below 168 the tabs show only
        // their first letter.
        button.setButtonText (r.getWidth() + 8 < 168 ? juce::String::charToString (kTabNames[tab][0]) : juce::String (kTabNames[tab]));
        button.setBounds (x, 10, w, 24);
        x += w;
    }
    auto row = r.removeFromTop (juce::jmin (30, r.getHeight()));
    const int w = juce::jmax (0, r.getWidth()), h = juce::jmax (0, row.getHeight() - 8);
    // Leaves 38 pixels on the left for the attached label and 44 on the right for two buttons.
    // With w = 300 the editor covers 38 to 256, the clear button 257 to 277 and the refresh button
    // 279 to 299.
    filterEditor.setBounds (r.getX() + juce::jmin (w, 38), row.getY() + 4, w - juce::jmin (w, 38) - 44, h);
    clearButton->setBounds (r.getX() + w - 43, row.getY() + 5, 20, juce::jmax (0, h - 2));
    refreshButton->setBounds (r.getX() + w - 21, row.getY() + 5, 20, juce::jmax (0, h - 2));
    browserComponent->setBounds (r);
}

void FileBrowser::fileClicked (const juce::File& file, const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && ! e.mods.isAltDown())
        showFileContextMenu (file);
}

void FileBrowser::fileDoubleClicked (const juce::File& file)
{
    juce::Component::unfocusAllComponents();
    onOpenFile (file);
}

std::vector<juce::File> FileBrowser::getChosenFiles() const
{
    std::vector<juce::File> files;
    // Selected entries that have vanished from the disk since they were listed are left out.
    for (int i = 0; i < browserComponent->getNumSelectedFiles(); ++i)
        if (const auto f = browserComponent->getSelectedFile (i); f.exists())
            files.push_back (f);
    return files;
}

// The ids are offsets from first, and playlistMenuItemChosen decodes them with first = 10, or 110
// for stems. The second recent playlist is 11 or 111, "Show all" 16 or 116 and "Create new" 18 or
// 118. Both methods must change together.
juce::PopupMenu FileBrowser::createAddToPlaylistMenu (int first, bool withCreate)
{
    juce::PopupMenu menu;
    const auto recent = playlistsModel.getRecentPlaylists();
    for (size_t i = 0; i < recent.size() && i < 3; ++i)
        menu.addItem (first + (int) i, recent[i]->getName());
    if (! recent.empty())
        menu.addSeparator();
    menu.addItem (first + 6, "Show all playlists...");
    menu.addSeparator();
    if (withCreate)
        menu.addItem (first + 8, "Create new playlist...");
    return menu;
}

void FileBrowser::showFileContextMenu (const juce::File& file)
{
    auto menu = createFileContextMenu (file);
    juce::WeakReference<FileBrowser> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [self] (int result)
    {
        // The panel may be gone by the time the menu answers. A dismissed menu gives 0, which
        // matches no action but still clears the stored files.
        if (auto* panel = self.get())
            panel->contextMenuItemChosen (result);
    });
}

// Decides which files the menu is about and stores them until the answer comes. With A and B
// selected, a right click on B means both, while one on C means C alone. If file does not exist,
// the selection and the previewed file are used.
juce::PopupMenu FileBrowser::createFileContextMenu (const juce::File& file)
{
    contextFiles = getChosenFiles();
    contextFile = browserComponent->getPreviewFile();
    if (file.exists())
    {
        contextFile = file;
        if (std::find (contextFiles.begin(), contextFiles.end(), file) == contextFiles.end())
            contextFiles = { file };
    }
    if (contextFiles.empty() && contextFile.exists())
        contextFiles = { contextFile };

    // No file at all also counts as single. The entries then depend on contextFile existing.
    const bool single = contextFiles.size() <= 1;
    bool withStems = false;
    for (const auto& f : contextFiles)
        withStems = withStems || (f.isDirectory() && ! f.hasFileExtension (".lvsong") && folderHasStems (f));

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    if (activeTab == playlistsTab)
    {
        menu.addItem (15, "Create new playlist...");
        menu.addItem (17, "Add a folder...");
        menu.addSeparator();
    }
    else
    {
        menu.addSubMenu ("Add to playlist", createAddToPlaylistMenu (10, true), ! contextFiles.empty());
        if (withStems)
            menu.addSubMenu ("Add to playlist as stems", createAddToPlaylistMenu (110, true), ! contextFiles.empty());
    }
    menu.addSeparator();
    menu.addItem (2, "Open", single && (contextFile.existsAsFile() || (contextFile.isDirectory() && contextFile.hasFileExtension (".lvsong"))));
    if (contextFile.isDirectory() && (activeTab == audioTab || activeTab == otherTab) && folderHasStems (contextFile))
        menu.addItem (4, "Open as Stems", single);
    // Search results can come from any depth below the shown folder, so only then is there another
    // folder to go to.
    if (browserComponent->getDisplayComponent().getSearchText().isNotEmpty())
        menu.addItem (9, "Browse containing folder", single);
    menu.addItem (3, "Show in file manager", single && contextFile.exists());
    menu.addSeparator();
    // With no files the kind is taken from contextFile, so the disabled entry reads "Delete file"
    // and not "Delete item".
    const int kind = classifyFiles (contextFiles.empty() ? std::vector<juce::File> { contextFile } : contextFiles);
    menu.addItem (5, juce::String ("Delete ") + kindName (kind, single), contextFile.exists());
    return menu;
}

void FileBrowser::contextMenuItemChosen (int result)
{
    auto& listBox = browserComponent->getDisplayComponent();
    switch (result)
    {
        case 2:
        case 4:
            if (contextFile.exists())
                listBox.setSelectedFile (contextFile);
            onOpenFile (contextFile);
            break;
        case 3:
            listBox.setSelectedFile (contextFile);
            if (! revealInFileManager (contextFile))
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Show in file manager",
                                                        "The file manager could not be started to show:\n\n" + contextFile.getFullPathName());
            break;
        case 5:
            deleteFiles (contextFiles);
            break;
        case 9:
            listBox.setSelectedFile (contextFile);
            browserComponent->setRoot (contextFile.getParentDirectory());
            break;
        // Playlist ids from 10 up end here, and so does the 0 of a dismissed menu, which
        // playlistMenuItemChosen ignores.
        default:
            playlistMenuItemChosen (&playlistsModel, contextFiles, result, this);
            break;
    }
    // Cleared only after the action, because playlistMenuItemChosen still reads contextFile to
    // place a new playlist or folder.
    contextFile = juce::File();
    contextFiles.clear();
}

void FileBrowser::playlistMenuItemChosen (PlaylistsDataModel* model, const std::vector<juce::File>& files, int id, juce::Component* parent)
{
    if (id < 10)
        return;
    const bool fromSongsTab = activeTab == songsTab;
    // Stem ids are the plain ones plus 100, so 116 becomes 16 with asStems set and then takes case
    // 6.
    const bool asStems = id > 100;
    if (asStems)
        id -= 100;
    std::vector<juce::File> targets;
    // A song folder is replaced by the song file in it, so the playlist gets the song and not a
    // folder.
    for (const auto& f : files)
        targets.push_back (f.isDirectory() && f.hasFileExtension (".lvsong") ? FileOpener::getSongFileInFolder (f) : f);

    const auto recent = model->getRecentPlaylists();
    // The limit of 3 matches the menu. Without it, eight recent playlists would make id 15,
    // "Create new playlist...", add to the sixth one.
    if (id - 10 < (int) recent.size() && id - 10 < 3)
    {
        if (! asStems && ! PlaylistMenuHelpers::confirmAddingFolders (targets))
            return;
        PlaylistMenuHelpers::addFilesAndReport (targets, recent[(size_t) (id - 10)], asStems, fromSongsTab);
        return;
    }
    const auto place = contextFile.isDirectory() ? contextFile.getParentDirectory() : contextFile;
    switch (id - 10)
    {
        case 5:
            // No targets are passed, so this playlist starts without the context files, unlike the
            // one in case 8.
            PlaylistMenuHelpers::createNewPlaylist (model, listOf (playlistsTab)->getDirectory(), place, {}, asStems, fromSongsTab, parent);
            break;
        case 6:
            PlaylistMenuHelpers::selectFromAllPlaylistsAndAdd (model, targets, asStems, fromSongsTab);
            break;
        case 7:
            createNewPlaylistFolder (place);
            break;
        case 8:
            if (activeTab == playlistsTab || (! asStems && ! PlaylistMenuHelpers::confirmAddingFolders (targets)))
                return;
            PlaylistMenuHelpers::createNewPlaylist (model, listOf (playlistsTab)->getDirectory(), {}, targets, asStems, fromSongsTab, parent);
            break;
        default:
            break;
    }
}

// Collects what trashFiles must not move: the song file, its .lvsong folder if it lies in one, and
// its audio file. Without an open document the list is empty and nothing is held back.
std::vector<juce::File> FileBrowser::openSongFiles() const
{
    std::vector<juce::File> open;
    if (auto* document = coreServices().currentDocument())
    {
        const auto songFile = document->getFile();
        open.push_back (songFile);
        if (songFile.getParentDirectory().hasFileExtension (".lvsong"))
            open.push_back (songFile.getParentDirectory());
        if (const auto audio = document->getAudioFilePath (true); audio.isNotEmpty() && juce::File::isAbsolutePath (audio))
            open.push_back (juce::File (audio));
    }
    return open;
}

// Handles each file on its own, so a failure is reported and the rest still go. The moved count
// covers the given files, not the pictures that go with playlists.
FileBrowser::TrashReport FileBrowser::trashFiles (const std::vector<juce::File>& files, PlaylistsDataModel& model,
                                                  const std::vector<juce::File>& openSongFiles)
{
    TrashReport report;
    for (const auto& file : files)
    {
        // A folder is kept as well when something open lies anywhere below it. With
        // /m/a.lvsong/a.song open, /m stays while /m/b.wav can go.
        const bool belongsToOpenSong = std::any_of (openSongFiles.begin(), openSongFiles.end(), [&] (const juce::File& open)
                                                    { return open == file || open.isAChildOf (file); });
        if (belongsToOpenSong)
        {
            report.keptOpen.add (file.getFileName());
            continue;
        }
        // The model must not keep a playlist active whose file is about to go.
        while (model.getActivePlaylist() != nullptr && model.getActivePlaylist()->getFile() == file)
            model.setActivePlaylist (nullptr);
        // A picture with the playlist's name goes along, mix.png with mix.lvpl. Having none is no
        // failure, and a picture that cannot be moved does not keep the playlist from going.
        if (file.hasFileExtension ("lvpl"))
            if (const auto picture = file.withFileExtension (".png"); picture.existsAsFile() && ! FreedesktopTrash::moveToTrash (picture))
                report.failed.add (picture.getFileName());
        if (FreedesktopTrash::moveToTrash (file))
            ++report.moved;
        else
            report.failed.add (file.getFileName());
    }
    return report;
}

void FileBrowser::deleteFiles (const std::vector<juce::File>& files)
{
    if (files.empty())
        return;
    // Determined before anything is moved, since a folder already in the trash would count as a
    // file.
    const int kind = classifyFiles (files);
    const bool one = files.size() == 1;
    const auto message = one ? "Are you sure you want to delete:\n\n" + files.front().getFullPathName()
                             : "Are you sure you want to delete " + juce::String ((int) files.size()) + " " + kindName (kind, false) + "?";
    const auto title = juce::String ("Delete ") + kindName (kind, one);
    // With a null callback the box is modal, so the call returns only when the user has answered.
    if (! juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, "DELETE", "Cancel", this, nullptr))
        return;
    const auto report = trashFiles (files, playlistsModel, openSongFiles());
    // One refresh after the whole batch, also when some files could not be moved.
    getActiveDirectoryList()->refresh();
    juce::String problems;
    if (! report.keptOpen.isEmpty())
        problems << "These belong to the song that is open and were not moved to the trash:\n" << report.keptOpen.joinIntoString ("\n") << "\n\n";
    if (! report.failed.isEmpty())
        problems << "These could not be moved to the trash:\n" << report.failed.joinIntoString ("\n");
    if (problems.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, problems.trim(), {}, this);
}

// The new folder goes into place itself if that is a folder, beside it if it is a file, and
// otherwise into the folder the playlists tab shows.
void FileBrowser::createNewPlaylistFolder (juce::File place)
{
    juce::File base = place.isDirectory() ? place : place.existsAsFile() ? place.getParentDirectory() : listOf (playlistsTab)->getDirectory();
    const auto suggestion = base.getNonexistentChildFile ("folder", {}, true);
    juce::WeakReference<FileBrowser> self (this);
    PlaylistPropertiesDialog::showDialog ("Create New Playlist Folder", suggestion.getFileName(), {},
        [self, suggestion] (int result, juce::String name, juce::String)
        {
            auto* panel = self.get();
            if (panel == nullptr || result != 1)
                return;
            // The typed name is made unique once more, since the user may have entered one that is
            // taken. A number is then appended, and an existing folder is never reused.
            const auto folder = suggestion.getParentDirectory().getNonexistentChildFile (name, {}, false);
            if (panel->playlistsModel.createPlaylistFolder (folder))
                panel->listOf (playlistsTab)->refresh();
        },
        true);
}
