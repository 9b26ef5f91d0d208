/*
 * Runs the page that lists themes and loads, edits and saves the running one. Those actions work
 * on the shared AppTheme straight away, while the page writes to the settings only in
 * applyToSettings. Two members carry the outcome until then: chosenThemeFile, set by a load or a
 * save, and themeChangedInMemory, set when the editor closes with OK and cleared by a successful
 * save. The theme's file list has to be refreshed before its names are copied into the list box,
 * because rows go back to the theme as indexes.
 */
#include "ui/settings/ThemeSettings.h"

#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/AppTheme.h"
#include "ui/settings/AppThemeEditPanel.h"
#include "ui/settings/ThemeColours.h"

//==============================================================================
void ThemesListBoxModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The model is not a component and has no look-and-feel of its own, so it asks the default
    // one.
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    auto background = lf.findColour (ThemeColours::controlSurface);
    auto text = lf.findColour (ThemeColours::onControl);
    if (selected)
        std::swap (background, text);

    g.fillAll (background);
    g.setColour (text);
    g.setFont ((float) height * 0.7f);
    // A list box may paint rows past the end of the list; StringArray gives an empty string for
    // those, so they come out blank.
    g.drawText (names[row], 5, 0, width, height, juce::Justification::centredLeft, true);
}

void ThemesListBoxModel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // Calling an empty std::function would throw, hence the test.
    if (onRowDoubleClicked)
        onRowDoubleClicked (row);
}

//==============================================================================
ThemeSettings::ThemeSettings (AppTheme& t, AppSettings& s) : theme (t), settings (s)
{
    AppLookAndFeel::centreGroupTitle (currentGroup);
    AppLookAndFeel::centreGroupTitle (themesGroup);
    addAndMakeVisible (currentGroup);
    addAndMakeVisible (themesGroup);

    editButton.setTooltip ("Edit the current theme");
    editButton.onClick = [this] { openThemeEditor(); };
    addAndMakeVisible (editButton);

    saveButton.setTooltip ("Save the current theme");
    saveButton.onClick = [this] { saveThemeAs(); };
    addAndMakeVisible (saveButton);

    loadButton.setTooltip ("Load the selected theme");
    loadButton.onClick = [this] { loadSelectedTheme(); };
    addAndMakeVisible (loadButton);

    addAndMakeVisible (list);

    // Blocks until the user answers and asks before overwriting. The empty File it gives on cancel
    // is what makes saveThemeAs stop.
    chooseSaveFile = [] (const juce::File& initial)
    {
        juce::FileChooser chooser ("Select a file in which to save this Theme...", initial, "*.theme", true);
        return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();
    };
    // With no callback passed, the box runs modally and returns the answer itself, which
    // applyToSettings needs at once.
    askSaveTheme = []
    {
        return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Save Theme",
                                                   kSaveQuestion,
                                                   "Save", "Don't Save", nullptr, nullptr);
    };
    showError = [] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    // Order matters: the theme scans its files, the names are copied into the rows, and only then
    // can a row be selected.
    theme.refreshThemeFileList();
    refreshNames();
    // The row is ignored because loadSelectedTheme reads the list's selection, which the click has
    // already set.
    model.onRowDoubleClicked = [this] (int) { loadSelectedTheme(); };

    selectCurrentTheme();
}

ThemeSettings::~ThemeSettings()
{
    // The editor is a window of its own, not a child, so it would otherwise outlive the page. The
    // pointer is null once the window has deleted itself.
    if (auto* w = editorWindow.getComponent())
        delete w;
}

void ThemeSettings::refreshNames()
{
    model.names = theme.getThemeNames();
    // updateContent picks up a changed row count; the repaint covers names that changed while the
    // count stayed the same.
    list.updateContent();
    list.repaint();
}

void ThemeSettings::selectCurrentTheme()
{
    // An empty "ThemeFilename" means the default theme, which is the one running.
    const auto name = settings.getThemeFileName();
    const auto file = AppTheme::getThemesFolder().getChildFile (name);
    // A recorded file that no longer exists is treated like an empty name: nothing stays selected.
    if (name.isEmpty() || ! file.existsAsFile())
    {
        list.deselectAllRows();
        return;
    }
    // Rows carry no extension, so "Dark.theme" is looked for as "Dark". If no row matches, the
    // selection stays as it was.
    const auto wanted = file.getFileNameWithoutExtension();
    for (int row = 0; row < model.names.size(); ++row)
    {
        if (model.names[row] == wanted)
        {
            list.selectRow (row, false, true);
            return;
        }
    }
}

void ThemeSettings::loadSelectedTheme()
{
    const int row = list.getSelectedRow();
    if (row < 0)
        return;

    // The row indexes the theme's own list, so the model's names must come from the same refresh.
    // An empty result keeps the earlier chosenThemeFile.
    const auto fileName = theme.loadThemeAt (row);
    if (fileName.isNotEmpty())
        chosenThemeFile = fileName;

    // Repaint the settings window in the theme's colours, whether or not the load worked.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->sendLookAndFeelChange();
}

void ThemeSettings::saveThemeAs()
{
    // The dialog starts at the file loaded or saved on this page, or else at the one the settings
    // record.
    auto name = chosenThemeFile;
    if (name.isEmpty())
        name = settings.getAppSettingsTree()[IDs::ThemeFilename].toString();

    auto file = chooseSaveFile ? chooseSaveFile (AppTheme::getThemesFolder().getChildFile (name)) : juce::File();
    if (file == juce::File())
        return;

    // Replaces whatever extension was typed: "Dark" and "Dark.txt" both become "Dark.theme".
    file = file.withFileExtension (".theme");
    if (! theme.saveToFile (file))
    {
        // Nothing was written: the theme stays unsaved and is not recorded as the chosen file.
        if (showError)
            showError ("Couldn't write to the file",
                       "The theme could not be saved to " + file.getFullPathName() + ".\n\n" + theme.getLastError());
        return;
    }

    // A new file gets its row only after the theme has scanned the folder again.
    theme.refreshThemeFileList();
    refreshNames();
    chosenThemeFile = file.getFileName();
    themeChangedInMemory = false;
}

void ThemeSettings::openThemeEditor()
{
    // Only one editor at a time: a second request brings the open window forward.
    if (editorWindow != nullptr)
    {
        editorWindow->toFront (true);
        return;
    }

    auto* content = new EditorColorSchemeWindowComponent (theme);
    content->setSize (500, 600);
    auto* panel = new DialogPanelWithOkClose (content, 10, juce::Colours::black, true, true);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Theme Editor";
    options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.content.setOwned (panel);
    juce::Component* mainWindow = nullptr;
    if (auto* app = getProgramAccess())
        mainWindow = app->getMainWindow();
    options.componentToCentreAround = mainWindow != nullptr ? mainWindow : juce::TopLevelWindow::getActiveTopLevelWindow();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;

    // create() builds the window without showing it, which leaves room to set limits and attach
    // the closing callback below.
    auto* window = options.create();
    window->setResizeLimits (200, 300, 600, 1000);
    editorWindow = window;

    // The callback runs after the window is dismissed, when the page or the editor content may
    // already be deleted; these pointers then read null.
    juce::Component::SafePointer<ThemeSettings> safeThis (this);
    juce::Component::SafePointer<EditorColorSchemeWindowComponent> safeContent (content);
    window->setVisible (true);
    // The final true deletes the window on dismissal, but the callback runs first, so the content
    // is normally still there to revert.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, safeContent] (int result)
    {
        // Revert through the panel even when the page is gone: the colours must not stay half-edited.
        if (result != 1)
            if (auto* c = safeContent.getComponent())
                c->getPanel().revertChanges();
        if (auto* self = safeThis.getComponent())
            self->themeEditorClosed (result);
    }), true);
}

void ThemeSettings::themeEditorClosed (int result)
{
    // For any result but 1 the closing callback has already asked the panel to revert before
    // calling this.
    themeChangedInMemory = (result == 1);
}

void ThemeSettings::applyToSettings (AppSettings& s)
{
    // With nothing loaded or saved on this page, the recorded file name is left untouched.
    if (chosenThemeFile.isNotEmpty())
        s.getAppSettingsTree().setProperty (IDs::ThemeFilename, chosenThemeFile, nullptr);

    // The question is put only when edits are unsaved. Cancelling the file dialog or a failed
    // write leaves the flag set.
    if (themeChangedInMemory && askSaveTheme && askSaveTheme())
        saveThemeAs();
}

void ThemeSettings::resized()
{
    const int w = getWidth(), h = getHeight();
    // The button row is split in two: at width 500, half is 230, so Edit spans 30 to 240 and Save
    // 260 to 470. The jmax calls keep sizes from going negative in a small window.
    const int half = (w - 40) / 2;
    currentGroup.setBounds (10, 30, juce::jmax (0, w - 20), 70);
    editButton.setBounds (30, 60, juce::jmax (0, half - 20), 30);
    saveButton.setBounds (30 + half, 60, juce::jmax (0, (w - 40) - half - 20), 30);
    themesGroup.setBounds (10, 120, juce::jmax (0, w - 20), juce::jmax (0, h - 130));
    // At height 400 the list spans 150 to 340 and Load 350 to 380, both inside the group, which
    // ends at 390.
    list.setBounds (20, 150, juce::jmax (0, w - 40), juce::jmax (0, h - 210));
    loadButton.setBounds (20, juce::jmax (0, h - 50), juce::jlimit (0, 150, w - 40), 30);
}
