#pragma once

#include "ui/settings/SettingsPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AppSettings;
class AppTheme;

/** The theme names of the themes folder as list rows; a double-click reports its row. */
class ThemesListBoxModel : public juce::ListBoxModel
{
public:
    juce::StringArray names;
    std::function<void (int row)> onRowDoubleClicked;

    int getNumRows() override { return names.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
};

/** The "Themes" settings tab: lists the ".theme" files of the themes folder, loads one into the
    running program (Load or a double-click), opens the theme editor on the current theme and
    saves it to a file. OK records the loaded or saved file as "ThemeFilename" and offers to save
    edits not yet saved. A save that fails is reported and changes no state. Message thread only. */
class ThemeSettings : public juce::Component, public SettingsPage
{
public:
    ThemeSettings (AppTheme& theme, AppSettings& settings);
    ~ThemeSettings() override;

    void applyToSettings (AppSettings& settings) override;

    /** Loads the selected row's theme into the program (Load and a double-click); nothing
        without a selection. The settings window repaints in the theme either way. */
    void loadSelectedTheme();
    /** Asks for a ".theme" file in the themes folder and saves the current theme there. */
    void saveThemeAs();
    /** Opens the modal "Theme Editor" window on the current theme. */
    void openThemeEditor();
    /** Selects the row of the theme "ThemeFilename" names (the default theme when empty). */
    void selectCurrentTheme();
    /** The theme editor closed with result (1 OK); anything else reverts the editor's changes. */
    void themeEditorClosed (int result);

    /** The dialogs the page asks; tests replace them. chooseSaveFile returns an empty File when
        the user cancels; askSaveTheme returns true for "Save"; showError shows a failed save. */
    std::function<juce::File (const juce::File& initial)> chooseSaveFile;
    std::function<bool()> askSaveTheme;
    /** The question askSaveTheme puts by default, under the title "Save Theme". */
    static constexpr const char* kSaveQuestion = "Your theme changes are currently in memory, do you want to save them?";
    std::function<void (const juce::String& title, const juce::String& message)> showError;

    juce::ListBox& getList() noexcept { return list; }
    ThemesListBoxModel& getModel() noexcept { return model; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    /** The open theme editor window, or null. */
    juce::DialogWindow* getEditorWindow() const noexcept { return editorWindow.getComponent(); }
    const juce::String& getChosenThemeFile() const noexcept { return chosenThemeFile; }
    bool isThemeChangedInMemory() const noexcept { return themeChangedInMemory; }
    void setThemeChangedInMemory (bool changed) noexcept { themeChangedInMemory = changed; }

    void resized() override;

private:
    void refreshNames();

    juce::String chosenThemeFile;
    AppTheme& theme;
    AppSettings& settings;
    juce::GroupComponent currentGroup { {}, "Current Theme" };
    juce::TextButton editButton { "Edit..." }, saveButton { "Save..." };
    juce::GroupComponent themesGroup { {}, "Themes" };
    ThemesListBoxModel model;
    juce::ListBox list { "Themes", &model };
    juce::TextButton loadButton { "Load" };
    bool themeChangedInMemory = false;
    juce::Component::SafePointer<juce::DialogWindow> editorWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThemeSettings)
};
