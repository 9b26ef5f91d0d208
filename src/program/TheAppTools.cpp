// The application object's tool windows and small application commands.

#include "BuildPaths.h"
#include "program/TheApp.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "program/LatestVersionCheckerAndUpdater.h"
#include "services/WebAddresses.h"
#include "ui/FloatingToolWindow.h"
#include "ui/MainMenuModel.h"
#include "ui/MainWindow.h"
#include "ui/lyrics/KaraokeWindow.h"
#include "ui/settings/AudioSettingsDialog.h"

void TheApp::showAudioSettings (const juce::String& title)
{
    // While any modal component is open the command does nothing, so this dialog is never started
    // on top of one.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    AudioSettingsDialog::show (SettingsDialog::makeApplicationContext(), title);
}

void TheApp::showKaraokeWindow()
{
    auto* view = new KaraokeWindow (models.lyrics, "LyWin", { 10, 16, 24, 36, 48, 60, 96 }, true, 36, KaraokeWindow::black);
    view->setSize (400, 500);
    // The window puts itself into the slot (an open one goes); its close button clears it.
    auto* window = new FloatingToolWindow ({ .title = "Karaoke Lyrics",
                                             .positionKey = "KaraokePos",
                                             .content = view,
                                             .ownerSlot = &karaokeWindow,
                                             .resizable = true,
                                             .width = 400,
                                             .height = 500,
                                             .minWidth = 100,
                                             .minHeight = 50,
                                             .maxWidth = 10000,
                                             .maxHeight = 10000,
                                             .nativeTitleBar = true,
                                             .onClose = [this] { karaokeShownChanged (false); },
                                             .alwaysOnTop = true,
                                             .forwardKeysToMainWindow = true });
    // The last argument keeps the buttons off the left side of the title bar.
    window->setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
    window->setName ("Karaoke Lyrics");
    karaokeShownChanged (true);
}

void TheApp::toggleKaraokeWindow()
{
    if (karaokeWindow == nullptr)
    {
        showKaraokeWindow();
        return;
    }
    // Emptying the slot here is a separate route from the close button, so the shown state has to
    // be stored explicitly. It is stored after the reset, so whatever reacts to the change finds
    // the slot already empty.
    karaokeWindow.reset();
    karaokeShownChanged (false);
}

// Stores the flag without an undo manager, so undo cannot bring the window's state back. The
// command status is refreshed even when there are no settings to write to, because ticks and
// button states are queried again through it.
void TheApp::karaokeShownChanged (bool shown)
{
    if (appSettings != nullptr)
        appSettings->getAppSettingsTree().setProperty (IDs::KaraokeShown, shown, nullptr);
    commandManager.commandStatusChanged();
}

void TheApp::checkForNewVersion (bool userStarted)
{
    LatestVersionCheckerAndUpdater::getInstance().checkForNewVersion (userStarted);
}

void TheApp::clearRecentFiles()
{
    if (appSettings == nullptr)
        return;
    appSettings->getRecentFiles().clear();
    // Saved right after clearing, so the emptied list does not depend on a later save. The menu
    // and the commands are refreshed last and so see the list already empty.
    appSettings->saveSettings();
    if (mainMenuModel != nullptr)
        mainMenuModel->menuItemsChanged();
    commandManager.commandStatusChanged();
}

void TheApp::setMainWindowSizeForCommand (juce::CommandID id)
{
    static const juce::Point<int> sizes[] = { { 1200, 768 }, { 1920, 1080 }, { 1366, 768 }, { 1280, 720 } };
    // The command ids run in step with the table: 0x390001 gives index 1 and so 1920 by 1080. An
    // id below the base gives a negative index, which isPositiveAndBelow rejects together with
    // those past the end. Reordering the table changes what the existing commands do.
    const int index = id - 0x390000;
    if (mainWindow == nullptr || ! juce::isPositiveAndBelow (index, (int) std::size (sizes)))
        return;
    mainWindow->setSize (sizes[index].x, sizes[index].y);
}

// Tries three places in turn: the configured address, the installed read-me, the read-me of the
// sources. The result may therefore be a web address or a full file path, and it is empty when
// neither file exists. Only the files are checked for existence.
juce::String TheApp::getDocumentationAddress()
{
    const juce::String configured (LYROVANT_DOCUMENTATION_URL);
    if (configured.isNotEmpty())
        return configured;
    // Installed beside the data folder; in a build tree, the read-me of the sources.
    const auto installed = juce::File (LYROVANT_INSTALL_DATA_DIR).getSiblingFile ("doc").getChildFile ("lyrovant")
                               .getChildFile ("README.md");
    if (installed.existsAsFile())
        return installed.getFullPathName();
    const auto source = juce::File (LYROVANT_SOURCE_DIR).getChildFile ("README.md");
    return source.existsAsFile() ? source.getFullPathName() : juce::String();
}

juce::String TheApp::getVideoTutorialsAddress()
{
    return LYROVANT_VIDEO_TUTORIALS_URL;
}

void TheApp::refreshAfterThemeChange()
{
    // The main window's content asks for this from its own look-and-feel change: the changes sent
    // from here come back, and are not answered again.
    if (refreshingTheme)
        return;
    // sendLookAndFeelChange calls the components before it returns, so the flag is still set when
    // the request comes back. The setter restores it on leaving the method.
    const juce::ScopedValueSetter<bool> sending (refreshingTheme, true);
    if (auto* about = aboutWindow.getComponent())
        about->sendLookAndFeelChange();
    if (keyboardHelpWindow != nullptr)
        keyboardHelpWindow->sendLookAndFeelChange();
    if (karaokeWindow != nullptr)
        karaokeWindow->sendLookAndFeelChange();
    if (mainWindow != nullptr)
    {
        if (auto* content = mainWindow->getContentComponent())
            content->sendLookAndFeelChange();
        mainWindow->refreshVideoWindowLookAndFeel();
    }
    // Runs whether or not a main window exists, and after the components have been told of the new
    // look.
    models.songInfo.applyCoverArtColours();
}
