#include "program/TheApp.h"

#include "analysis/AnalysisServices.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "app/AppLog.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/AudioEngine.h"
#include "playback/SongAudioPlayer.h"
#include "separation/SharedOrtEnvironment.h"
#include "services/CommandLine.h"
#include "services/DspCommunicator.h"
#include "services/FileOpener.h"
#include "ui/ColorMap.h"
#include "ui/MainComponent.h"
#include "ui/MainMenuModel.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/ProgramWiring.h"
#include "ui/RemoteControl.h"
#include "ui/WorkspaceComponent.h"
#include "ui/X11EventQueueWatch.h"
#include "ui/settings/AppTheme.h"
#include "ui/transport/AudioStemController.h"
#include "ui/transport/StemCommands.h"

TheApp* getTheApp()
{
    return dynamic_cast<TheApp*> (juce::JUCEApplicationBase::getInstance());
}

TheApp::TheApp()
    : jobPool (std::make_unique<ProgressMonitoredThreadPool> (3)),
      services (std::make_unique<CoreServices>())
{
}

TheApp::~TheApp() = default;

//==============================================================================
// The start-up sequence: each step is a function of its own (TheAppStartup.cpp); the numbers are
// the steps of the documented start-up order. The deferred step runs from handleAsyncUpdate().

void TheApp::initialise (const juce::String&)
{
    installServices();

    // 1.-8. Logger, settings options, what the machine is, look-and-feel, start-up recovery.
    createLogger (getApplicationName() + "_");
    const auto options = getSettingsFileOptions();
    logMachineDescription();
    installLookAndFeel();
    checkStartupRecovery (options);
    timeSliceThread.startThread();

    // 9.-17. Settings, data models, audio and theme.
    if (! loadSettings (options))
        return;
    applyMarkerTracksScaleFactor();
    initialiseDataModels();
    createAudioEngine();
    loadTheme();
    initialiseAudioDevice();

    // 18.-22. Without a player nothing later can run.
    if (! createPlayer())
        return;
    createMetronome();
    createStemController();
    createCommandBridge();
    wiring->installDocumentServices (*services);

    // 23.-26.
    createMainWindow();
    finishStartup();
}

juce::PropertiesFile::Options TheApp::getSettingsFileOptions()
{
    return AppSettings::makeFileOptions();
}

WorkspaceComponent* TheApp::getWorkspace() const
{
    auto* content = mainWindow != nullptr ? mainWindow->getMainComponent() : nullptr;
    return content != nullptr ? content->getWorkspace() : nullptr;
}

void TheApp::songInfoChanged (SongInfoDataModel* model)
{
    // Once the opened song's information has arrived, an open side panel that does not show the
    // playlist turns to the song's page ("On Audio/Song Loaded"); a closed one stays closed.
    if (pendingTabAction != 1 || model == nullptr || model->getAudioFile().getFullPathName().isEmpty())
        return;
    pendingTabAction = 0;
    auto* workspace = getWorkspace();
    if (workspace == nullptr || appSettings == nullptr || model->getTrackInfo() == nullptr || ! workspace->isSidePanelShown()
        || (int) appSettings->getAppSettingsTree().getProperty (IDs::OnAudioSongLoadedShowTab, 1) == 0)
        return;
    auto& bar = workspace->getSideBar();
    if (bar.getCurrentTabName() != RightSidebarContent::kPlaylistTab)
        bar.showTab (RightSidebarContent::kSongInfoTab);
}

int TheApp::openFile (const juce::File& file)
{
    if (fileOpener == nullptr || isShuttingDown)
        return FileOpener::nothingToShow;

    // The song information may change while the song opens (its audio file is named at once):
    // the page switch waits from before the call.
    pendingTabAction = 1;
    const auto kind = fileOpener->openFile (file);
    if (kind != FileOpener::songOpening)
        pendingTabAction = 0;
    // A loaded playlist shows its tab when the settings ask for it ("On Playlist Loaded").
    if (kind == FileOpener::playlistOpened && appSettings != nullptr
        && (int) appSettings->getAppSettingsTree().getProperty (IDs::OnPlaylistLoadedShowTab, 1) != 0)
        if (auto* workspace = getWorkspace())
            workspace->showSideTab (RightSidebarContent::kPlaylistTab);
    return kind;
}

//==============================================================================
// Shutdown, command line and system events

void TheApp::shutdown()
{
    juce::Logger::writeToLog ("Shutting down...");
    removeStartupMarker();

    // The next start reopens the karaoke window when it is open now.
    if (appSettings != nullptr)
        appSettings->getAppSettingsTree().setProperty (IDs::KaraokeShown, karaokeWindow != nullptr, nullptr);
    models.songInfo.removeListener (this);
    if (appSettings != nullptr)
        appSettings->setMasterVolume (models.dsp.masterVolume.get());
    isShuttingDown = true;
    models.pitch.shutdown();
    commandManager.setFirstCommandTarget (nullptr);

    // Jobs may still use the models and the song document the main window holds: stop them
    // before the window and its document (with its analysis run) go.
    if (jobPool->getNumJobs() > 0)
        jobPool->StopAllJobs ({});

    keyboardHelpWindow.reset();
    karaokeWindow.reset();
    metronomeOptionsWindow.reset();
    // Controllers stop before the windows and models they reach go.
    externalConnectionsWindow.reset();
    if (mainWindow != nullptr)
        mainWindow->onDocumentChanged = nullptr;
    remoteControl.reset();
    if (aboutWindow != nullptr)
        delete aboutWindow.getComponent();
    fileOpener.reset();
    mainWindow.reset();
    xEventQueueWatch.reset();
    mainMenuModel.reset();
    ColorMap::releaseShared();
    models.pianoBar.shutdown();

    stemCommands.reset();
    stemController.reset();
    models.stems.cancelPendingJobs();

    // The click source leaves the processor before the player goes.
    metronomeController.reset();
    if (player != nullptr)
        player->getDspProcessor().setMetronomeSource (nullptr);
    services->metronomeSource = nullptr;

    // The bridge talks to the processor the player owns: detach it before the player goes.
    services->dspCommunicator = nullptr;
    dspCommunicator.reset();
    services->player = nullptr;
    if (wiring != nullptr)
        wiring->stopFollowingPlayer();
    player.reset();
    if (audioEngine != nullptr)
        audioEngine->shutdown();
    services->audioEngine = nullptr;
    audioEngine.reset();

    models.playlists.shutdown();
    models.songInfo.removeListener (this);

    // Jobs started while the audio shut down.
    if (jobPool->getNumJobs() > 0)
        jobPool->StopAllJobs ({});
    services->jobPool = nullptr;
    timeSliceThread.stopThread (5000);

    if (wiring != nullptr)
        wiring->stopFollowingSettings();
    appSettings.reset();
    appTheme.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    RnnBeatTracker::getInstance().unload(); // its session must go before the runtime environment
    releaseSharedOrtEnv();

    if (wiring != nullptr)
        wiring->uninstall (*services);
    servicesScope.reset();

    juce::Logger::writeToLog ("Shut down.");
    deleteOldLogFiles();
}

void TheApp::deleteOldLogFiles()
{
    juce::Logger::setCurrentLogger (nullptr);
    AppLog::restoreConsole();
    if (logger != nullptr)
        AppLog::pruneLogFolder (logger->getLogFile().getParentDirectory());
    logger.reset();
}

void TheApp::anotherInstanceStarted (const juce::String& commandLine)
{
    openCommandLineFile (commandLine);
}

void TheApp::openCommandLineFile (const juce::String& commandLine)
{
    const auto file = findCommandLineFile (commandLine, juce::File::getCurrentWorkingDirectory());
    if (file == juce::File())
        return;
    pendingCommandLineFile = file.getFullPathName();
    juce::Logger::writeToLog ("File passed on commandline: " + pendingCommandLineFile);
}

void TheApp::systemRequestedQuit()
{
    juce::Logger::writeToLog ("System requested quit");
    if (mainWindow != nullptr)
        mainWindow->tryToQuit();
    else
        quit();
}

void TheApp::suspended()
{
    juce::Logger::writeToLog ("Computer being suspended...");
    if (player != nullptr)
        player->suspend();
}

void TheApp::resumed()
{
    juce::Logger::writeToLog ("Computer resuming...");
    if (player != nullptr)
        player->resume();
}

void TheApp::unhandledException (const std::exception* e, const juce::String& sourceFilename, int lineNumber)
{
    juce::Logger::writeToLog ("Unhandled exception" + (e != nullptr ? juce::String (": ") + e->what() : juce::String())
                              + " (" + sourceFilename + ":" + juce::String (lineNumber) + ")");
    logCrashStackTrace();
}

void TheApp::logCrashStackTrace()
{
    juce::Logger::writeToLog ("\n\nCrash Stack Trace");
    juce::Logger::writeToLog (juce::SystemStats::getStackBacktrace());
}

void TheApp::stopAllJobsExcept (const std::string& jobName)
{
    if (jobPool->getNumJobs() > 0)
        jobPool->StopAllJobs (jobName);
}

juce::File TheApp::getAppFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}
