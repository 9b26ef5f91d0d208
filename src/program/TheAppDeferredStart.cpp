// The application object's deferred start-up step and the completion of the start-up.

#include "program/TheApp.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/Identifiers.h"
#include "audio/AudioEngine.h"
#include "services/CommandLine.h"
#include "ui/CommandIDs.h"
#include "ui/MainWindow.h"
#include "ui/settings/AppTipDialog.h"

void TheApp::handleAsyncUpdate()
{
    std::srand ((unsigned) juce::Time::currentTimeMillis() / 1000);
    showSongsNotReopenedDialog();

    if (appSettings->getPropertiesFile().getValue (IDs::DontAskIfAutoUpdate.toString()).isEmpty()
        && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
    {
        juce::Logger::writeToLog ("Checking for new version...");
        checkForNewVersion (false);
    }

    juce::File chosen;
    bool fromRecentFiles = false;
    if (pendingCommandLineFile.isNotEmpty())
        chosen = juce::File (pendingCommandLineFile);
    else
        chosen = findFirstExistingFile (getCommandLineParameterArray(), juce::File::getCurrentWorkingDirectory());

    if (chosen == juce::File() && ! previousStartupFailed
        && ! juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown()
        && appSettings->getRecentFiles().getNumFiles() > 0)
    {
        chosen = appSettings->getRecentFiles().getFile (0);
        fromRecentFiles = true;
    }

    // A first start with nothing to open shows the demo song, so a newcomer sees a song's waveform,
    // bars and analysis at once. Its song document goes to the song folder like any audio file's.
    if (chosen == juce::File() && ! previousStartupFailed && appSettings->isFirstStart()
        && ! juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown()
        && appSettings->getRecentFiles().getNumFiles() == 0 && AppPaths::getDemoSongFile().existsAsFile())
    {
        chosen = AppPaths::getDemoSongFile();
        juce::Logger::writeToLog ("First start: opening the demo song " + chosen.getFullPathName());
    }

    if (previousStartupFailed)
        juce::Logger::writeToLog ("Previous startup failed. Skipping automatic loading of the last song.");

    if (appSettings->getBool (IDs::AppSettings, IDs::LoadLastSong) && chosen.exists())
    {
        if (fromRecentFiles && startupMarkers->holdsSlot() && ! startupMarkers->recordSong (chosen))
            juce::Logger::writeToLog ("Unable to record the song being opened in the startup marker.");
        openFile (chosen);
    }

    if (audioEngine->getDeviceManager()->getCurrentAudioDevice() == nullptr)
    {
        // Closing the alert opens the audio settings, where the user can pick a device that works.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Audio Error",
                                                "Failed to initialize an audio device", {}, mainWindow.get(),
                                                juce::ModalCallbackFunction::create ([] (int)
                                                {
                                                    if (auto* app = getTheApp())
                                                        app->commandManager.invokeDirectly (CommandIDs::audioSettings, true);
                                                }));
    }

    if (appSettings != nullptr && (bool) appSettings->getAppSettingsTree().getProperty (IDs::KaraokeShown, false))
        showKaraokeWindow();
    showStartupTipWhenIdle();

    startupInProgress = true;
    startupTicks = 0;
    startTimer (100);
}

void TheApp::showStartupTipWhenIdle()
{
    // Posted, so that whatever the start-up opened (an alert, a song) settles first; a modal
    // window at either moment means the user is busy and the tip waits for the next start.
    // Either way the log says what became of the tip, once per start.
    const auto tip = AppTipDialog::makeProjectFilesTip();
    if (! AppTipDialog::isTipEnabled (tip.id))
    {
        juce::Logger::writeToLog ("Not showing the tip " + tip.id + ": it is turned off");
        return;
    }
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
    {
        juce::Logger::writeToLog ("Not showing the tip " + tip.id + ": another window is open");
        return;
    }

    juce::MessageManager::callAsync ([tip]
    {
        auto* app = getTheApp();
        if (app == nullptr || app->isShuttingDownNow() || app->getMainWindow() == nullptr)
            return;
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        {
            juce::Logger::writeToLog ("Not showing the tip " + tip.id + ": another window is open");
            return;
        }
        juce::Logger::writeToLog ("Showing the tip " + tip.id);
        AppTipDialog::showTip (tip, app->getMainWindow(), [] (const AppTipResult& result)
        {
            if (result.actionChosen)
                if (auto* a = getTheApp())
                    a->showSettingsDialog();
        });
    });
}

void TheApp::timerCallback()
{
    if (startupInProgress)
    {
        if (mainWindow != nullptr && mainWindow->isDocumentLoading())
        {
            startupTicks = 0;
        }
        else if (++startupTicks > 9)
        {
            juce::Logger::writeToLog ("Startup completed.");
            removeStartupMarker();
        }
    }

    if (! startupInProgress)
        stopTimer();
}
