#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

/** The main window's menu bar. Every menu is built afresh from application command IDs when it
    opens, so items show the names, keys and enabled and ticked states the command targets
    report; an item whose command no target registered is left out. Message thread only. */
class MainMenuModel : public juce::MenuBarModel
{
public:
    /** Item ID of the first recent file in "Open Recent"; the others follow in list order. */
    static constexpr int firstRecentFileItemId = 256;

    /** Watches the given command manager, or the running application's when null. */
    explicit MainMenuModel (juce::ApplicationCommandManager* commandManager = nullptr);
    ~MainMenuModel() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    /** Called with the item ID (256 + index into the recent files) when a recent file is chosen;
        the application object opens it. Other item IDs are ignored. */
    std::function<void (int menuItemId)> onRecentFileSelected;

    /** The recent files the "Open Recent" submenu lists; the settings' list when not set. */
    void setRecentFiles (juce::RecentlyOpenedFilesList* list) { recentFiles = list; }

private:
    juce::PopupMenu buildRecentFilesMenu() const;
    void addItem (juce::PopupMenu& menu, juce::CommandID id, const juce::String& displayName = {}) const;

    juce::ApplicationCommandManager* manager = nullptr;
    juce::RecentlyOpenedFilesList* recentFiles = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuModel)
};
