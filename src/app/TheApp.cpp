/*
 * Runs the program from start to exit. initialise() brings up the logger, settings, models, audio,
 * player and window in dependency order; handleAsyncUpdate() then opens a file once the message
 * loop runs, and timerCallback() decides when the start has succeeded. Parts reach each other
 * through the shared services object, whose pointers are filled as parts appear and cleared in
 * shutdown() before those parts go. A marker file on disk spans the start-up, so the next run can
 * tell that this one died. Commands are answered here first, then by the stem commands, the
 * analyzer commands and the framework.
 */
#include "app/TheApp.h"
#include "ui/transport/MetronomeComponent.h"

#include <iostream>

#include "analysis/AnalysisServices.h"
#include "analysis/Analyzers.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "analysis/chords/KeyNames.h"
#include "app/AppLog.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/CommandLine.h"
#include "app/CoreServices.h"
#include "app/DspCommunicator.h"
#include "app/FileManagerReveal.h"
#include "app/FileOpener.h"
#include "app/ProgramWiring.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "app/StemSeparationEngine.h"
#include "audio/AudioEngine.h"
#include "audio/MetronomeAudioSource.h"
#include "audio/MetronomeController.h"
#include "audio/SongAudioPlayer.h"
#include "separation/SharedOrtEnvironment.h"
#include "model/SongDocument.h"
#include "ui/AboutWindow.h"
#include "ui/AnalyzerCommands.h"
#include "ui/AppCommands.h"
#include "ui/CommandIDs.h"
#include "ui/FrameworkDialogs.h"
#include "ui/KeyboardHelpWindow.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/WaveformView.h"
#include "ui/WaveformWorkArea.h"
#include "ui/WorkspaceComponent.h"
#include "ui/settings/AppTheme.h"
#include "ui/settings/AppTipDialog.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/transport/AudioStemController.h"
#include "ui/transport/StemCommands.h"

TheApp* getTheApp()
{
    // Null when no application object exists or it is of another type, so callers check the
    // result.
    return dynamic_cast<TheApp*> (juce::JUCEApplicationBase::getInstance());
}

// The pool exists from construction because shutdown() uses it without a null check, even when
// initialise() returned early.
TheApp::TheApp()
    : jobPool (std::make_unique<ProgressMonitoredThreadPool> (3)),
      services (std::make_unique<CoreServices>()),
      dialogs (std::make_unique<FrameworkDialogs>())
{
}

TheApp::~TheApp() = default;

//==============================================================================
void TheApp::initialise (const juce::String&)
{
    // What the core reaches of the program goes through one object, filled as its parts come up.
    servicesScope = std::make_unique<CoreServices::Scope> (*services);
    services->dialogs = dialogs.get();
    // Made before the first early return below, since shutdown() calls uninstall() on it
    // unconditionally.
    wiring = std::make_unique<ProgramWiring> (*this, lookAndFeel);
    wiring->install (*services);

    // 1. Logger, and the console stream into it.
    createLogger (getApplicationName() + "_");

    // 2.-5. Settings options and what the machine is.
    const auto options = getSettingsFileOptions();
    juce::Logger::writeToLog (juce::SystemStats::getOperatingSystemName());
    juce::Logger::writeToLog ("CPU: " + juce::String (juce::SystemStats::getCpuSpeedInMegahertz()) + "MHz  Cores: "
                              + juce::String (juce::SystemStats::getNumCpus()) + "  "
                              + juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + "MB");
    juce::Logger::writeToLog (getSystemInfoText());

    // 6.-8.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    installMarkerPaletteHooks();
    // Needed before readSettingsFile(), which asks the theme to fill in its settings hooks.
    appTheme = std::make_unique<AppTheme> (true);
    // Must come before the settings are read: if the user chooses a reset, the file is removed now
    // and the load below starts from defaults. The look-and-feel is already set, so the question
    // can be drawn with it.
    checkStartupRecovery (options);
    timeSliceThread.startThread();

    // 9. Settings.
    juce::Logger::writeToLog ("Loading AppSettings...");
    readSettingsFile();
    if (appSettings == nullptr)
    {
        juce::Logger::writeToLog ("Unable to create the settings. Startup cannot continue.");
        // This box waits for the user, so the explanation is read before the program ends.
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Settings Error",
                                           "Lyrovant could not create its settings in:\n"
                                               + AppSettings::getSettingsFile (options).getParentDirectory().getFullPathName()
                                               + "\n\nCheck that this folder can be written to, then start Lyrovant again.");
        quit();
        // quit() only asks the message loop to stop. Returning here also skips
        // triggerAsyncUpdate(), whose handler uses appSettings without a null check.
        return;
    }
    juce::Logger::writeToLog ("    ...loaded");

    // 10.-11.
    const auto appTree = appSettings->getAppSettingsTree();
    const auto scale = (float) (double) appTree.getProperty (IDs::MarkerTracksScaleFactor, 1.0);
    // The hook may be empty. It is applied here so the scale is in place before the models and the
    // main window are built.
    if (auto& setGlobal = appSettings->getHooks().setMarkerTracksScaleFactorGlobal)
        setGlobal (scale);
    lastMediaFolder = {};
    lastSongFolder = {};

    // 12.-14.
    juce::Logger::writeToLog ("Initializing data models...");
    // Needs the loaded settings, because the label sets come from their tree, and must precede
    // createPlayer(), which looks up the audio and transport models.
    initialiseDataModels();
    juce::Logger::writeToLog ("    ...initialized");

    // 15.
    juce::Logger::writeToLog ("Initializing audio...");
    services->jobPool = jobPool.get();
    audioEngine = std::make_unique<AudioEngine>();
    services->audioEngine = audioEngine.get();
    models.playlists.initialise();
    initKeySpellingMap();
    // A stored value outside 0 to 1 is clamped, so 1.4 becomes 1.0. shutdown() writes the model's
    // volume back to the settings.
    models.dsp.setMasterVolume (juce::jlimit (0.0f, 1.0f, (float) appSettings->getMasterVolume()));
    if (const juce::File songDir (appSettings->getSongDir()); ! songDir.isDirectory())
        songDir.createDirectory();
    models.songInfo.addListener (this);

    // 16.
    juce::Logger::writeToLog ("Loading theme...");
    appSettings->loadTheme();
    juce::Logger::writeToLog ("    ...loaded");

    // 17.
    const auto deviceState = appSettings->getPropertiesFile().getXmlValue (IDs::AudioDeviceState.toString());
    // With no stored device state the pointer is null, as on a first start. The XML stays owned by
    // deviceState, which lives until initialise() returns.
    audioEngine->initialise (deviceState.get());
    juce::Logger::writeToLog ("    ...audio initialized");

    // 18. Without a player nothing later can run.
    juce::Logger::writeToLog ("Initializing player...");
    // On failure createPlayer() has already told the user and called quit(). Leaving here keeps
    // the steps below from using a null player, and the deferred start-up step is not posted.
    if (! createPlayer())
        return;
    juce::Logger::writeToLog ("    ...initialized");

    // 19.-20. The click source plays through the song's processor; the controller feeds it.
    metronomeSource = std::make_unique<MetronomeAudioSource>();
    // The processor gets a plain pointer while this object keeps ownership, so shutdown() has to
    // detach the source before the player goes.
    player->getDspProcessor().setMetronomeSource (metronomeSource.get());
    services->metronomeSource = metronomeSource.get();
    metronomeController = std::make_unique<MetronomeController> (metronomeSource.get());

    // 21. The stem controller; the stems tab of the main window's bottom panel attaches to it.
    models.stems.setLabelSetProvider ([this] { return markerLabelSets.waveformLabelSet; });
    // The stems model takes ownership of the engine. The label set provider above reads
    // markerLabelSets at each call, so it follows later changes.
    models.stems.setSeparationRunner (std::make_unique<StemSeparationEngine>());
    stemController = std::make_unique<AudioStemController> (models.stems, models.dsp, models.metronome, models.pianoBar, player.get());
    // Holds a reference to the controller made just above, which is why shutdown() destroys the
    // commands first.
    stemCommands = std::make_unique<StemCommands> (models.stems, *stemController);
    models.pianoBar.setAudioDeviceManager (audioEngine->getDeviceManager());

    // 22.
    dspCommunicator = std::make_unique<DspCommunicator> (&player->getDspProcessor(), models.audio, models.dsp, models.transport);
    services->dspCommunicator = dspCommunicator.get();

    // Comes before the window is made, so documents find their services from the beginning. The
    // functions installed here therefore check for the window when they are called.
    installDocumentServices();

    // 23.
    juce::Logger::writeToLog ("Creating main window...");
    // Registration calls getAllCommands() on this object, which includes the stem commands only
    // when stemCommands exists. Creating them after this point would leave them out.
    commandManager.registerAllCommandsForTarget (this);
    mainMenuModel = std::make_unique<MainMenuModel>();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), commandManager, player.get());
    // The workspace is looked up at each call instead of being captured, because it does not exist
    // yet and goes away with the main window.
    stemCommands->onShowMixer = [this]
    {
        if (auto* workspace = getWorkspace())
            workspace->showBottomTab (BottomPanelContent::stemsTab);
    };
    FileOpener::Hooks openerHooks;
    openerHooks.loadReferenceLabFile = [] (const juce::File& file, double) { Analyzers::loadReferenceLabFile (file); };
    openerHooks.loadReferenceBeatsFile = [] (const juce::File& file, double) { Analyzers::loadReferenceBeatsFile (file); };
    // The opener does not know the window; it hands a finished document to this function, which
    // answers false when there is no window to take it. Until the opener exists, getCommandInfo()
    // greys the two open commands.
    fileOpener = std::make_unique<FileOpener> (dataModelStore, *appSettings,
        [this] (std::shared_ptr<SongDocument> document, std::function<void (SongDocument&)> postLoad)
        { return mainWindow != nullptr && mainWindow->EditDocument (std::move (document), std::move (postLoad)); },
        std::move (openerHooks));
    mainMenuModel->onRecentFileSelected = [this] (int itemId) { fileOpener->openRecentFile (itemId); };
    juce::Logger::writeToLog ("    ...created");

    // 24.-26.
    tooltipWindow.setMillisecondsBeforeTipAppears (1200);
    appSettings->restoreKeyMappings (commandManager);
    // Posts handleAsyncUpdate(), so files are opened and messages shown after initialise() has
    // returned and the message loop is running.
    triggerAsyncUpdate();
}

bool TheApp::createLogger (const juce::String& fileNameRoot)
{
    // A repeated call keeps the existing log file and only redirects the console again.
    if (logger == nullptr)
    {
        logger = AppLog::createDateStampedLogger (fileNameRoot,
                                                  AppLog::makeWelcomeMessage (getApplicationName(), getApplicationVersion()));
        juce::Logger::setCurrentLogger (logger.get());
    }
    AppLog::redirectConsoleToLogger();
    return logger != nullptr;
}

juce::PropertiesFile::Options TheApp::getSettingsFileOptions()
{
    return AppSettings::makeFileOptions();
}

void TheApp::readSettingsFile()
{
    // The hooks let settings act on parts that are created later. They capture this object and
    // test the work area or workspace at each call, so a setting applied during loading, before
    // the window exists, does nothing there.
    AppSettings::Hooks hooks;
    appTheme->fillSettingsHooks (hooks);
    hooks.setAutoScrollType = [this] (int type) { models.viewArea.setAutoScrollType ((ViewAreaDataModel::AutoScrollType) type); };
    hooks.setZoomRefPoint = [this] (int refPoint) { models.viewArea.zoomRefPoint = refPoint; };
    hooks.setMouseWheelAction = [this] (int action) { models.viewArea.mouseWheelAction = action; };
    hooks.setStemsAsMono = [this] (bool asMono)
    {
        if (workArea != nullptr)
            workArea->getWaveformView().setStemsAsMono (asMono);
    };
    hooks.setStemsColourBackground = [this] (bool coloured)
    {
        if (workArea != nullptr)
            workArea->setStemsColourBackground (coloured);
    };
    hooks.repaintMainView = [this]
    {
        if (workArea != nullptr)
            workArea->repaint();
    };
    // A local helper, so the hooks below capture it by value; a reference would dangle once this
    // method returns.
    auto workspace = [this] { return getWorkspace(); };
    hooks.setBottomPanelScaleFactor = [workspace] (float scale)
    {
        if (auto* w = workspace())
            w->setBottomPanelScaleFactor (scale);
    };
    hooks.setWorkspaceMarkerTracksScaleFactor = [workspace] (double scale)
    {
        if (auto* w = workspace())
            w->setMarkerTracksScaleFactor (scale);
    };

    // Destroyed explicitly first: with the assignment alone, the old object would live on until
    // the new one had already read the same file.
    appSettings.reset();
    appSettings = AppSettings::readSettingsFile (getSettingsFileOptions(), hooks);
}

WorkspaceComponent* TheApp::getWorkspace() const
{
    // Either step can be null, during start-up or after the window has gone, so callers get null
    // instead of a partly valid chain.
    auto* content = mainWindow != nullptr ? mainWindow->getMainComponent() : nullptr;
    return content != nullptr ? content->getWorkspace() : nullptr;
}

void TheApp::initialiseDataModels()
{
    // Registration comes first because the lookups through DataModelStore::Get, here and in
    // createPlayer(), search for registered models.
    models.registerIn (dataModelStore);

    models.transport.setBeatsModel (DataModelStore::Get<BeatsDataModel> (this));
    models.beats.setTimeSignatureDataModel (&models.timeSignatures);

    // Loaded before the lyric and section models take their label sets from it; in the other order
    // they would get sets that had not been read from the settings yet.
    markerLabelSets.load (appSettings->getMarkerLabelSetsTree());
    models.lyrics.setLyricLabelSet (markerLabelSets.getLabelSet (IDs::LyricLabelSet));
    models.sections.setSectionLabelSet (markerLabelSets.getLabelSet (IDs::SectionLabelSet));
    models.transport.loadSpacebarPlaysFromLast();
    models.audio.attachAudioThumbnailDataModel();
    models.timeSignatures.init();
    models.songInfo.init();
    models.metronome.initialise();
    models.phraseTrainer.initialise();
    models.keyTrainer.initialise();
    models.sections.init();
    models.stems.initialise();
    models.pitch.initialise();
    models.lyrics.init();
    models.pianoBar.initialise();
}

void TheApp::installDocumentServices()
{
    // Gives a plain pointer to a document that the window shares ownership of. It is null without
    // a window and must not be kept beyond the document's life.
    services->currentDocument = [this]() -> SongDocument*
    { return mainWindow != nullptr ? mainWindow->getCurrentDocument().get() : nullptr; };
    services->isShuttingDown = [this] { return isShuttingDown; };
    addAnalysisServices (*services);

    auto& documents = services->documentServices;
    // With no player the answer is true: nothing is left to play.
    documents.playerIsAtEnd = [this] { return player == nullptr || player->isAtEnd(); };
    documents.switchPlayerSource = [this] (bool stems)
    {
        if (player == nullptr)
            return;
        if (stems)
            player->switchToStemAudio();
        else
            player->switchToSongAudio();
    };
    documents.play = [this]
    {
        if (mainWindow != nullptr)
            if (auto* content = mainWindow->getMainComponent())
                content->startPlaying();
    };
    // Compares addresses, so two documents with the same content are still different ones.
    documents.isCurrentDocument = [this] (const SongDocument& document)
    { return mainWindow != nullptr && mainWindow->getCurrentDocument().get() == &document; };
    documents.hasWorkArea = [this] { return workArea != nullptr; };
    documents.setTracksEnabledState = [this] (bool bars, bool timeSigAndChords, bool sections, bool notes, bool lyrics)
    {
        if (workArea != nullptr)
            workArea->setTracksEnabledState (bars, timeSigAndChords, sections, notes, lyrics);
    };
    // Without a work area a track counts as hidden, and the matching setter below does nothing.
    documents.isTrackVisible = [this] (int kind) { return workArea != nullptr && workArea->isTrackVisible (kind); };
    documents.setTrackVisible = [this] (int kind, bool visible)
    {
        if (workArea != nullptr)
            workArea->setTrackVisible (kind, visible);
    };
    documents.focusContent = [this]
    {
        if (mainWindow != nullptr)
            if (auto* content = mainWindow->getMainComponent())
                content->grabKeyboardFocus();
    };
    // TODO(lyrovant): "Show Waveform" for a new song waits for the stems viewer switch (the command
    // stays greyed until then); the video re-extraction for the video issue.
}

bool TheApp::createPlayer()
{
    try
    {
        // The old player is destroyed before the new one is built on the same audio engine. If the
        // constructor throws, player stays null and the services pointer is not updated.
        player.reset();
        player = std::make_unique<SongAudioPlayer> (*audioEngine,
                                                    *DataModelStore::Get<AudioDataModel> (this),
                                                    *DataModelStore::Get<TransportModel> (this));
        services->player = player.get();
        // The playlists model hears this player's events from here on, so this has to be repeated
        // for a newly created player.
        player->addListener (&models.playlists);
        player->setCommandManager (&commandManager);
        return true;
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Error Initializing Audio Player.");
        // Shown without waiting, so the reset and the quit request below follow at once.
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                "Fatel error initializing audio player",
                                                "Try restarting Lyrovant and select an audio device from Settings.",
                                                {}, nullptr);
        // The settings are already loaded at this point, so the reset goes through the live
        // settings object and not directly to the file.
        resetSettingsFile();
        quit();
        return false;
    }
}

void TheApp::resetSettingsFile()
{
    // Works in both phases of the start: checkStartupRecovery() calls it before any settings
    // object exists, createPlayer() calls it afterwards.
    const auto options = getSettingsFileOptions();
    if (AppSettings::getSettingsFile (options).existsAsFile())
        juce::Logger::writeToLog ("Resetting the settings file...");

    // The live settings object must not write the file again at shutdown.
    if (appSettings != nullptr)
        appSettings->resetSettingsFile();
    else
        AppSettings::backUpAndDeleteSettingsFile (options);
}

//==============================================================================
// Start-up recovery markers

void TheApp::checkStartupRecovery (const juce::PropertiesFile::Options& options)
{
    // The markers lie beside the settings file, so the folder is found from the options alone,
    // before the settings are loaded.
    startupMarkers = std::make_unique<StartupMarkers> (AppSettings::getSettingsFile (options).getParentDirectory());
    startupMarkers->claim();

    const auto& findings = startupMarkers->getFindings();
    // Kept in members because the deferred start-up step uses them later to skip the last song and
    // to explain why.
    previousStartupFailed = findings.markerFound;
    songsNotReopened = findings.songsNotReopened;

    // Takes two failed starts in a row. The first dies and leaves a "normal" marker; the second
    // finds it, writes "recovery" and skips the last song; if that dies too, the third start
    // arrives here. Reopening a song is then not the likely cause, so the settings are offered for
    // reset.
    if (findings.recoveryModeFound)
    {
        // Set whatever the answer is, so showSongsNotReopenedDialog() does not add its general
        // message about the same failure.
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

void TheApp::removeStartupMarker()
{
    // Called when the start has settled and again from shutdown(). The second call finds no slot
    // held and changes nothing on disk. Clearing the flag also lets timerCallback() stop its
    // timer.
    startupInProgress = false;
    startupTicks = 0;
    if (startupMarkers != nullptr)
        startupMarkers->remove();
}

void TheApp::showSongsNotReopenedDialog()
{
    auto* associated = mainWindow.get();

    // Markers that name songs get the detailed question; the general message below is for a
    // failure with no song recorded.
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

        // The answer arrives later, so the list is copied into the callback. By then the program
        // may be closing or the settings gone, hence the checks before the list is touched.
        juce::AlertWindow::showAsync (options, [this, songs = songsNotReopened] (int result)
        {
            // Result 1 is the first button, Remove from Recent Files; other results leave the list
            // as it is.
            if (result != 1 || isShuttingDown || appSettings == nullptr)
                return;
            for (const auto& song : songs)
                appSettings->getRecentFiles().removeFile (juce::File (song));
            appSettings->saveSettings();
        });
        return;
    }

    // Said only when reopening the last song is switched on, since otherwise the failed start made
    // no difference to what opens.
    if (previousStartupFailed && ! resetQuestionAsked
        && appSettings != nullptr && appSettings->getBool (IDs::AppSettings, IDs::LoadLastSong))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Previous Startup Problem",
                                                "Lyrovant did not reopen your last song because the previous startup did not complete. "
                                                "Your song files and settings have not been changed.",
                                                "OK", associated);
    }
}

//==============================================================================
// Deferred start-up step and start-up completion

void TheApp::handleAsyncUpdate()
{
    std::srand ((unsigned) juce::Time::currentTimeMillis() / 1000);
    showSongsNotReopenedDialog();

    // An open modal window, such as the warning just shown, skips the automatic check for this
    // start instead of stacking another message on it.
    if (appSettings->getPropertiesFile().getValue (IDs::DontAskIfAutoUpdate.toString()).isEmpty()
        && juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0)
    {
        juce::Logger::writeToLog ("Checking for new version...");
        checkForNewVersion (false);
    }

    juce::File chosen;
    bool fromRecentFiles = false;
    // The order of choice is the file recorded by openCommandLineFile(), then the first existing
    // file among the arguments, then the most recent song, then the demo song.
    if (pendingCommandLineFile.isNotEmpty())
        chosen = juce::File (pendingCommandLineFile);
    else
        chosen = findFirstExistingFile (getCommandLineParameterArray(), juce::File::getCurrentWorkingDirectory());

    // After a failed start, or with Shift held down, the last song is not picked. That gives the
    // user a way past a song that stops the program from starting.
    if (chosen == juce::File() && ! previousStartupFailed
        && ! juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown()
        && appSettings->getRecentFiles().getNumFiles() > 0)
    {
        chosen = appSettings->getRecentFiles().getFile (0);
        // Marks a song chosen by the program and not by the user; this flag decides below whether
        // the startup marker records it.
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
        // Recorded before the song is opened, so a crash while loading leaves its path for the
        // next start to report. recordSong() writes the mode "normal", which cannot overwrite a
        // "recovery" marker here: fromRecentFiles is true only when the previous start did not
        // fail.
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

    // TODO(lyrovant): the karaoke window comes with its own issue (the main window already makes
    // its main component the first command target).
    showStartupTipWhenIdle();

    // Set after openFile(), so a document already being loaded holds back completion from the
    // first tick.
    startupInProgress = true;
    startupTicks = 0;
    startTimer (100);
}

void TheApp::showStartupTipWhenIdle()
{
    // Posted, so that whatever the start-up opened (an alert, a song) settles first; a modal
    // window at either moment means the user is busy and the tip waits for the next start.
    const auto tip = AppTipDialog::makeProjectFilesTip();
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 || ! AppTipDialog::isTipEnabled (tip.id))
        return;

    // The tip is copied into the posted function, which looks the application up again because it
    // may be closing by the time the message is handled.
    juce::MessageManager::callAsync ([tip]
    {
        auto* app = getTheApp();
        if (app == nullptr || app->isShuttingDownNow() || app->getMainWindow() == nullptr
            || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
            return;
        juce::Logger::writeToLog ("Showing the tip " + tip.id);
        AppTipDialog::showTip (tip, app->getMainWindow(), [] (const AppTipResult& result)
        {
            if (result.actionChosen)
                if (auto* a = getTheApp())
                    a->showSettingsDialog();
        });
    });
}

void TheApp::showSettingsDialog()
{
    // Refuses while another modal window is open, so the settings are not stacked on top of it.
    // The startup tip's action button comes through here too.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 || appSettings == nullptr)
        return;
    SettingsDialog().showSettings();
}

void TheApp::timerCallback()
{
    if (startupInProgress)
    {
        // While a document loads the count starts over, so a long load does not count as a
        // finished start.
        if (mainWindow != nullptr && mainWindow->isDocumentLoading())
        {
            startupTicks = 0;
        }
        else if (++startupTicks > 9)
        {
            // With a tick each 100 ms, the count passes 9 on the tenth quiet tick in a row, about
            // one second after loading ends. A crash before that leaves the marker in place.
            juce::Logger::writeToLog ("Startup completed.");
            removeStartupMarker();
        }
    }

    // removeStartupMarker() may have cleared the flag just above, so the timer stops on that same
    // tick.
    if (! startupInProgress)
        stopTimer();
}

void TheApp::songInfoChanged (SongInfoDataModel*)
{
    // TODO(lyrovant): the sidebar tab switch after a load waits for the side panel and its tabs.
    pendingTabAction = 0;
}

int TheApp::openFile (const juce::File& file)
{
    // Refused before the opener exists and once shutdown has begun, so a late request does not
    // start a load while the parts are being taken down.
    if (fileOpener == nullptr || isShuttingDown)
        return FileOpener::nothingToShow;

    const auto kind = fileOpener->openFile (file);
    if (kind == FileOpener::songOpening)
        pendingTabAction = 1;
    return kind;
}

//==============================================================================
// Shutdown, command line and system events

void TheApp::installMarkerPaletteHooks()
{
    // A song's cover colours become the marker palette; new sections take its next colour
    // (the look-and-feel is the core's MarkerPalette, see ProgramWiring).
    SongInfoDataModel::Services songInfoServices;
    songInfoServices.setMarkerPalette = [this] (const juce::Array<juce::Colour>& colours)
    { lookAndFeel.setMarkerPalette ({ colours.begin(), colours.end() }); };
    // The model keeps this function, which uses the look-and-feel owned by the application object.
    models.songInfo.setServices (std::move (songInfoServices));
}

void TheApp::shutdown()
{
    juce::Logger::writeToLog ("Shutting down...");
    // Done first, so trouble during the shutdown is not taken for a failed start. It also covers a
    // start that ended early through quit().
    removeStartupMarker();

    // The null checks in this method matter after an early return from initialise(), when the
    // settings, player or audio engine may never have been made.
    if (appSettings != nullptr)
        appSettings->getAppSettingsTree().setProperty (IDs::KaraokeShown, false, nullptr);
    models.songInfo.removeListener (this);
    // Saved while both the model and the settings still exist.
    if (appSettings != nullptr)
        appSettings->setMasterVolume (models.dsp.masterVolume.get());
    // From here openFile() refuses and pending dialog callbacks do nothing, before the parts they
    // would use are destroyed.
    isShuttingDown = true;
    models.pitch.shutdown();
    // Command routing must not keep a target that belongs to the window destroyed below.
    commandManager.setFirstCommandTarget (nullptr);

    // Jobs may still use the models and the song document the main window holds: stop them
    // before the window and its document go.
    shutdownAnalysisServices();
    // The argument names a job to spare, as in stopAllJobsExcept(); empty braces spare none.
    if (jobPool->getNumJobs() > 0)
        jobPool->StopAllJobs ({});

    keyboardHelpWindow.reset();
    metronomeOptionsWindow.reset();
    // The window may already have closed and deleted itself; the pointer is then null and there is
    // nothing to delete.
    if (aboutWindow != nullptr)
        delete aboutWindow.getComponent();
    // Goes before the window, since its callback hands documents over to that window.
    fileOpener.reset();
    // The window was given a plain pointer to the player, so it has to go while the player is
    // still alive.
    mainWindow.reset();
    mainMenuModel.reset();
    models.pianoBar.shutdown();

    // The commands refer to the controller and the controller uses the player, so they are
    // destroyed in that order, ahead of the player.
    stemCommands.reset();
    stemController.reset();
    models.stems.cancelPendingJobs();

    // The click source leaves the processor before the player goes.
    metronomeController.reset();
    // After an early return there may be no player to detach from.
    if (player != nullptr)
        player->getDspProcessor().setMetronomeSource (nullptr);
    services->metronomeSource = nullptr;

    // The bridge talks to the processor the player owns: detach it before the player goes.
    services->dspCommunicator = nullptr;
    dspCommunicator.reset();
    // The shared pointer is cleared before the object is destroyed, so code that looks in the
    // services finds null and not a dangling address. The audio engine below is treated the same
    // way.
    services->player = nullptr;
    player.reset();
    // The engine is shut down after the player built on it has gone.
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
    // Waits up to 5000 ms for the thread to finish.
    timeSliceThread.stopThread (5000);

    // The settings hold hooks filled in by the theme, so they go before it.
    appSettings.reset();
    appTheme.reset();
    // JUCE keeps only a pointer to the default look-and-feel, and this one is destroyed with the
    // application object.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    RnnBeatTracker::getInstance().unload(); // its session must go before the runtime environment
    releaseSharedOrtEnv();

    // Uninstalling still needs the filled services object, so the scope that makes it current ends
    // afterwards.
    wiring->uninstall (*services);
    servicesScope.reset();

    juce::Logger::writeToLog ("Shut down.");
    deleteOldLogFiles();
}

void TheApp::deleteOldLogFiles()
{
    // JUCE does not own the current logger, so it is detached before the object is destroyed, and
    // the console stops feeding it next.
    juce::Logger::setCurrentLogger (nullptr);
    AppLog::restoreConsole();
    // The log folder is known through the logger, so old files are pruned before it is reset.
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
    // Without a usable file the path recorded earlier is kept.
    if (file == juce::File())
        return;
    // Only recorded here; handleAsyncUpdate() reads it and prefers it to the other candidates.
    pendingCommandLineFile = file.getFullPathName();
    juce::Logger::writeToLog ("File passed on commandline: " + pendingCommandLineFile);
}

void TheApp::systemRequestedQuit()
{
    juce::Logger::writeToLog ("System requested quit");
    // With a window the request goes through it; without one, as after a failed start, the message
    // loop is told to stop directly.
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
    // The pointer is null for exceptions not derived from std::exception, so what() is read only
    // when there is one.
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
    // The executable's own folder, which does not depend on the directory the program was started
    // from.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}

//==============================================================================
// Commands of the application object. TODO(lyrovant): the karaoke, video, external
// connections, trainer toggles, metronome options and window-size commands wait for their issues and are
// greyed until then.

void TheApp::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    // The framework's commands come first, then the application's, the analyzer's and, once they
    // exist, the stem commands. perform() has to be able to handle each group added here.
    juce::JUCEApplication::getAllCommands (commands);
    for (const auto& entry : AppCommands::getApplicationCommands())
        commands.add (entry.id);
    AnalyzerCommands::getAllCommands (commands);
    if (stemCommands != nullptr)
        stemCommands->getAllCommands (commands);
}

void TheApp::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    // Commands outside the application's own table are passed on: stems first, then analyzers,
    // then the framework. They return early and do not reach the state rules below.
    if (! AppCommands::fillApplicationInfo (commandID, result))
    {
        if (stemCommands != nullptr && stemCommands->getCommandInfo (commandID, result))
            return;
        if (! AnalyzerCommands::getCommandInfo (commandID, result))
            juce::JUCEApplication::getCommandInfo (commandID, result);
        return;
    }

    switch (commandID)
    {
        case CommandIDs::openSongFile:
        case CommandIDs::openAudioFile:
        case CommandIDs::showAbout:
        case CommandIDs::showKeyboardHelp:
            // About and keyboard help are active at once; the two open commands wait until the
            // file opener exists.
            result.setActive (fileOpener != nullptr || commandID == CommandIDs::showAbout
                              || commandID == CommandIDs::showKeyboardHelp);
            break;
        case CommandIDs::toggleMetronome:
            result.setActive (isSongReady());
            result.setTicked (models.metronome.isEnabled());
            break;
        case CommandIDs::toggleCountIn:
            result.setActive (isSongReady());
            result.setTicked (models.metronome.isCountInEnabled());
            break;
        case CommandIDs::metronomeOnPlay:
            result.setActive (isSongReady());
            result.setTicked (models.metronome.isAutoOnPlay());
            break;
        case CommandIDs::metronomeOptions:
            result.setActive (true);
            break;
        case CommandIDs::showSettings:
            result.setActive (appSettings != nullptr && appTheme != nullptr);
            break;
        case CommandIDs::audioSettings:
            result.setActive (audioEngine != nullptr);
            break;
        case CommandIDs::checkForNewVersion:
            break;
        case CommandIDs::clearRecentFiles:
            result.setActive (appSettings != nullptr && appSettings->getRecentFiles().getNumFiles() > 0);
            break;
        case CommandIDs::showDocumentation:
            // Greyed when there is no address to open.
            result.setActive (getDocumentationAddress().isNotEmpty());
            break;
        case CommandIDs::videoTutorials:
            result.setActive (getVideoTutorialsAddress().isNotEmpty());
            break;
        case 0x390000: case 0x390001: case 0x390002: case 0x390003:
            // perform() sends these four to setMainWindowSizeForCommand(), so they need a window.
            result.setActive (mainWindow != nullptr);
            break;
        default:
            // A command listed in the application's table but without a case here stays greyed.
            result.setActive (false);
            break;
    }

    // Comes last so it overrides what the switch decided: while a count-in runs, the application's
    // own commands are off. Stem, analyzer and framework commands have already returned above.
    if (models.metronome.isCountInRunning())
        result.setActive (false);
}

bool TheApp::isSongReady() const
{
    const auto timings = models.beats.getBeatTimings();
    // Loaded audio alone is not enough: the metronome commands need at least one known beat, and
    // the timings may be null before any exist.
    return models.transport.getPlayState() != TransportModel::NoAudio && timings != nullptr && ! timings->empty();
}

// With the metronome on, a key press or menu click gives off. A remote invocation with the
// key-down flag set gives on, however often it is repeated.
bool TheApp::wantedState (const InvocationInfo& info, bool current)
{
    // A remote controller (method 99) names the state it wants in the key-down flag.
    return info.invocationMethod == CommandIDs::remoteInvocation ? info.isKeyDown : ! current;
}

bool TheApp::perform (const InvocationInfo& info)
{
    // Returning true marks the command as handled, even where a missing part means nothing was
    // done.
    switch (info.commandID)
    {
        case CommandIDs::openSongFile:
            if (fileOpener != nullptr)
                fileOpener->chooseAndOpenSong();
            return true;
        case CommandIDs::openAudioFile:
            if (fileOpener != nullptr)
                fileOpener->chooseAndOpenAudioOrVideo();
            return true;
        case CommandIDs::showAbout:
            AboutWindow::show (aboutWindow, getApplicationVersion());
            return true;
        case CommandIDs::showKeyboardHelp:
            KeyboardHelpWindow::show (keyboardHelpWindow, &commandManager);
            return true;
        case CommandIDs::toggleMetronome:
            models.metronome.setEnabled (wantedState (info, models.metronome.isEnabled()));
            // Makes menus and buttons ask getCommandInfo() again, so the tick follows the new
            // state.
            commandManager.commandStatusChanged();
            return true;
        case CommandIDs::toggleCountIn:
            models.metronome.setCountIn (wantedState (info, models.metronome.isCountInEnabled()));
            commandManager.commandStatusChanged();
            return true;
        case CommandIDs::metronomeOnPlay:
            models.metronome.setAutoOnPlay (wantedState (info, models.metronome.isAutoOnPlay()));
            commandManager.commandStatusChanged();
            return true;
        case CommandIDs::metronomeOptions:
            // With a workspace the options open in its tools panel. Otherwise they get a window of
            // their own, kept in metronomeOptionsWindow so shutdown() can close it.
            if (auto* workspace = getWorkspace())
                workspace->getMainPanels().getBottomPanel().getToolsPanel().showMetronomeOptions();
            else
                MetronomeComponent::showOptionsWindow (models.metronome, metronomeOptionsWindow, nullptr);
            return true;
        case CommandIDs::showSettings:
            showSettingsDialog();
            return true;
        case CommandIDs::audioSettings:
            showAudioSettings ("Audio Settings");
            return true;
        case CommandIDs::checkForNewVersion:
            // Passes true for a check the user asked for; the automatic one at start-up passes
            // false.
            checkForNewVersion (true);
            return true;
        case CommandIDs::clearRecentFiles:
            clearRecentFiles();
            return true;
        case CommandIDs::showDocumentation:
            openWithDesktop (getDocumentationAddress());
            return true;
        case CommandIDs::videoTutorials:
            openWithDesktop (getVideoTutorialsAddress());
            return true;
        case 0x390000: case 0x390001: case 0x390002: case 0x390003:
            setMainWindowSizeForCommand (info.commandID);
            return true;
        default:
            // The stem commands are tried first, and a handled one refreshes the command states.
            if (stemCommands != nullptr && stemCommands->perform (info))
            {
                commandManager.commandStatusChanged();
                return true;
            }
            // The framework is asked only when the analyzer commands did not handle it; a false
            // result from both reports the command as unhandled.
            return AnalyzerCommands::perform (info) || juce::JUCEApplication::perform (info);
    }
}
