// The application object's start-up recovery: the marker of a start-up in progress, the reset
// offered after repeated failed starts, and the songs not reopened.

#include "program/TheApp.h"

#include "app/AppSettings.h"
#include "ui/MainWindow.h"

// Keeps a marker while the program starts, so that the next start can tell that this one never
// finished. checkStartupRecovery claims the marker and copies what earlier starts left behind;
// after a repeated failure it offers to reset the settings, which works with or without a live
// settings object. The deferred start then shows the songs that were held back, and the timer
// calls removeStartupMarker once the start has settled. previousStartupFailed and
// resetQuestionAsked carry the outcome between these steps.
void TheApp::resetSettingsFile()
{
    const auto options = getSettingsFileOptions();
    if (AppSettings::getSettingsFile (options).existsAsFile())
        juce::Logger::writeToLog ("Resetting the settings file...");

    // The live settings object must not write the file again at shutdown.
    if (appSettings != nullptr)
        appSettings->resetSettingsFile();
    else
        AppSettings::backUpAndDeleteSettingsFile (options);
}

// Needs only the file options, not a loaded settings object. The question box is given no
// callback, so it blocks and start-up waits for the answer.
void TheApp::checkStartupRecovery (const juce::PropertiesFile::Options& options)
{
    // The markers live in the folder of the settings file.
    startupMarkers = std::make_unique<StartupMarkers> (AppSettings::getSettingsFile (options).getParentDirectory());
    startupMarkers->claim();

    const auto& findings = startupMarkers->getFindings();
    previousStartupFailed = findings.markerFound;
    songsNotReopened = findings.songsNotReopened;

    if (findings.recoveryModeFound)
    {
        // Remembered so that showSongsNotReopenedDialog does not add a second message about the
        // same failed start.
        resetQuestionAsked = true;
        const auto settingsFile = AppSettings::getSettingsFile (options);
        const bool reset = juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::WarningIcon, "Lyrovant Startup Problem",
            "Lyrovant appears to have crashed during startup even after the last song was not reopened.\n\n"
            "Would you like to reset Lyrovant's settings? This will restore preferences and window layouts to their "
            "defaults. Your song files will not be deleted.\n\nSettings file: " + settingsFile.getFullPathName(),
            "Reset Settings", "Keep Settings", nullptr, nullptr);
        if (reset)
        {
            settingsResetChosen = true;
            resetSettingsFile();
        }
    }
}

// The timer calls this after ten ticks of 100 ms in a row without a document loading, about a
// second. Clearing startupInProgress also lets that same timer callback stop the timer.
void TheApp::removeStartupMarker()
{
    startupInProgress = false;
    startupTicks = 0;
    if (startupMarkers != nullptr)
        startupMarkers->remove();
}

// Shows at most one message: the list of songs held back if there is one, otherwise a plain notice
// about the last song.
void TheApp::showSongsNotReopenedDialog()
{
    auto* associated = mainWindow.get();

    if (! songsNotReopened.isEmpty())
    {
        const bool one = songsNotReopened.size() == 1;
        const juce::String message =
            juce::String (one ? "Lyrovant did not reopen the following file because it appears the previous startup did not complete while loading it:"
                              : "Lyrovant did not reopen the following files because previous startup attempts did not complete while loading them:")
            + "\n\n" + songsNotReopened.joinIntoString ("\n") + "\n\n"
            + (one ? "Would you like to remove it from the Recent Files list? The file is not deleted and can still be opened from the File menu."
                   : "Would you like to remove them from the Recent Files list? The files are not deleted and can still be opened from the File menu.");

        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                           .withTitle (one ? "Song Not Reopened" : "Songs Not Reopened")
                           .withMessage (message)
                           .withButton ("Remove from Recent Files")
                           .withButton ("Keep")
                           .withAssociatedComponent (associated);

        // The alert returns at once and is answered later, so the lambda takes its own copy of the
        // song list.
        juce::AlertWindow::showAsync (options, [this, songs = songsNotReopened] (int result)
        {
            // With two buttons JUCE reports 1 for the first, here the removal, and 0 for the
            // second. The program may be closing by the time the answer comes, so that is tested
            // too.
            if (result != 1 || isShuttingDown || appSettings == nullptr)
                return;
            for (const auto& song : songs)
                appSettings->getRecentFiles().removeFile (juce::File (song));
            appSettings->saveSettings();
        });
        return;
    }

    // The notice says the last song was not reopened, which is only true if the user has
    // LoadLastSong switched on.
    if (previousStartupFailed && ! resetQuestionAsked
        && appSettings != nullptr && appSettings->getBool (IDs::AppSettings, IDs::LoadLastSong))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Previous Startup Problem",
                                                "Lyrovant did not reopen your last song because the previous startup did not complete. "
                                                "Your song files and settings have not been changed.",
                                                "OK", associated);
    }
}
