/*
 * Builds the side panel's tabs, leaving out a page whose data model is not registered, and reopens
 * the tab that was shown last. The pages belong to this object and the tab bar only refers to
 * them, so the destructor saves the index and then clears the tabs before the members go.
 */
#include "ui/RightSidebarContent.h"

#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "model/LyricDataModel.h"
#include "model/practice/PlaylistsDataModel.h"
#include "services/FileOpener.h"
#include "ui/ProgramAccess.h"
#include "ui/lyrics/SongInfoComponent.h"

namespace
{
const juce::Identifier kActiveTab { "SB.ActiveTab" };

juce::ValueTree uiState()
{
    if (auto* settings = AppSettings::getInstance())
        return settings->getUiStateTree();
    // An invalid tree stands for missing settings: reading from it yields the default, and the
    // destructor tests for it before writing.
    return {};
}
} // namespace

RightSidebarContent::RightSidebarContent() : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
    setName ("RightSidebarContent");
    if (auto* playlists = DataModelStore::TryGet<PlaylistsDataModel>())
    {
        browser = std::make_unique<FileBrowser> (*playlists);
        // The browser's own handling returns first; the application then opens the file by its kind.
        browser->onOpenFile = [] (const juce::File& file)
        {
            // The file is captured by value because the message runs after this callback has
            // returned; the opener is looked up only then.
            juce::MessageManager::callAsync ([file]
            {
                if (auto* access = getProgramAccess())
                    if (auto* opener = access->getFileOpener())
                        opener->openFile (file);
            });
        };
        addTab (kBrowserTab, juce::Colour (0), browser.get(), false);
    }
    addTab (kPlaylistTab, juce::Colour (0), &playlist, false);
    if (auto* lyrics = DataModelStore::TryGet<LyricDataModel>())
    {
        songInfo = std::make_unique<SongInfoComponent> (*lyrics);
        addTab (kSongInfoTab, juce::Colour (0), songInfo.get(), false);
    }
    const int stored = (int) uiState().getProperty (kActiveTab, 0);
    // The number of tabs depends on the registered models, so the stored index may not fit: a
    // stored 2 with two tabs becomes 1. The playlist tab is always added, which keeps the upper
    // limit at 0 or more.
    setCurrentTabIndex (juce::jlimit (0, getNumTabs() - 1, stored));
}

RightSidebarContent::~RightSidebarContent()
{
    if (auto state = uiState(); state.isValid())
        state.setProperty (kActiveTab, getCurrentTabIndex(), nullptr);
    clearTabs();
}

void RightSidebarContent::showTab (const juce::String& name)
{
    const auto names = getTabNames();
    if (const int index = names.indexOf (name); index >= 0)
        setCurrentTabIndex (index);
}
