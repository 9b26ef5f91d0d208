// The application object's start-up steps, in the order initialise() runs them.

#include "program/TheApp.h"

#include "analysis/Analyzers.h"
#include "app/AppLog.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/AudioEngine.h"
#include "audio/MetronomeAudioSource.h"
#include "model/SongDocument.h"
#include "music/KeyNames.h"
#include "playback/MetronomeController.h"
#include "playback/SongAudioPlayer.h"
#include "remote/midi/JuceMidiDevices.h"
#include "services/DspCommunicator.h"
#include "services/FileOpener.h"
#include "ui/BottomPanelContent.h"
#include "ui/CommandIDs.h"
#include "ui/MainComponent.h"
#include "ui/MainMenuModel.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/ProgramWiring.h"
#include "ui/RemoteControl.h"
#include "ui/WaveformView.h"
#include "ui/WaveformWorkArea.h"
#include "ui/WorkspaceComponent.h"
#include "ui/X11EventQueueWatch.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/AppTheme.h"
#include "ui/transport/AudioStemController.h"
#include "ui/transport/StemCommands.h"

namespace
{
/** What the views reach of the application object (installed by ProgramWiring). */
class ApplicationAccess final : public ProgramAccess
{
public:
    // Keeps only a reference, so the application object must outlive this one.
    explicit ApplicationAccess (TheApp& application) : app (application) {}

    juce::ApplicationCommandManager* getCommandManager() override { return &app.getCommandManager(); }
    MainWindow* getMainWindow() override { return app.getMainWindow(); }
    MainMenuModel* getMainMenuModel() override { return app.getMainMenuModel(); }
    WaveformWorkArea* getWaveformWorkArea() override { return app.getWaveformWorkArea(); }
    void setWaveformWorkArea (WaveformWorkArea* area) override { app.setWaveformWorkArea (area); }
    // The waveform work area also serves as the lane host, so this is null whenever no work area
    // is set.
    LaneHost* getLaneHost() override { return app.getWaveformWorkArea(); }
    // Null while there is no main window or the window has no document. The bare pointer does not
    // keep the document alive, so callers should not store it.
    SongDocument* getCurrentDocument() override
    {
        auto* window = app.getMainWindow();
        return window != nullptr ? window->getCurrentDocument().get() : nullptr;
    }
    MarkerLabelSets* getMarkerLabelSets() override { return &app.getMarkerLabelSets(); }
    ProgressMonitoredThreadPool* getJobPool() override { return &app.getJobPool(); }
    AppTheme* getAppTheme() override { return &app.getAppTheme(); }
    juce::Component* getMainWindowComponent() override { return app.getMainWindow(); }
    AudioEngine* getAudioEngine() override { return app.getAudioEngine(); }
    SongAudioPlayer* getSongAudioPlayer() override { return app.getSongAudioPlayer(); }
    AudioStemController* getStemController() override { return app.getStemController(); }
    FileOpener* getFileOpener() override { return app.getFileOpener(); }
    bool isShuttingDownNow() const override { return app.isShuttingDownNow(); }
    void showAudioSettings (const juce::String& title) override { app.showAudioSettings (title); }
    void refreshAfterThemeChange() override { app.refreshAfterThemeChange(); }
    // The context belongs to the main window, so there is none before the window is created.
    juce::OpenGLContext* getOpenGLContext() override
    {
        auto* window = app.getMainWindow();
        return window != nullptr ? window->getOpenGLContext() : nullptr;
    }

private:
    TheApp& app;
};
} // namespace

// Has to run before the other steps that use wiring, such as installLookAndFeel and
// createStemController.
void TheApp::installServices()
{
    // What the core reaches of the program goes through one object, filled as its parts come up.
    servicesScope = std::make_unique<CoreServices::Scope> (*services);
    // Created before the wiring, which is handed a reference to it.
    programAccess = std::make_unique<ApplicationAccess> (*this);
    wiring = std::make_unique<ProgramWiring> (*programAccess, lookAndFeel);
    wiring->install (*services);
}

// May be called again: an existing logger is kept and only the console redirection is repeated.
// False means that no log could be created.
bool TheApp::createLogger (const juce::String& fileNameRoot)
{
    if (logger == nullptr)
    {
        logger = AppLog::createDateStampedLogger (fileNameRoot,
                                                  AppLog::makeWelcomeMessage (getApplicationName(), getApplicationVersion()));
        // JUCE does not take ownership of the logger, so the member must stay alive for as long as
        // it is the current one.
        juce::Logger::setCurrentLogger (logger.get());
    }
    AppLog::redirectConsoleToLogger();
    return logger != nullptr;
}

void TheApp::logMachineDescription()
{
    juce::Logger::writeToLog (juce::SystemStats::getOperatingSystemName());
    juce::Logger::writeToLog ("CPU: " + juce::String (juce::SystemStats::getCpuSpeedInMegahertz()) + "MHz  Cores: "
                              + juce::String (juce::SystemStats::getNumCpus()) + "  "
                              + juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + "MB");
    juce::Logger::writeToLog (getSystemInfoText());
}

// Needs the wiring, and must come before loadSettings, because readSettingsFile dereferences the
// theme created here.
void TheApp::installLookAndFeel()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    wiring->installSongInfoServices (models.songInfo, models.playlists);
    appTheme = std::make_unique<AppTheme> (true);
}

// False means that the caller must stop starting up. The options only serve to name the folder in
// the error message; readSettingsFile fetches its own.
bool TheApp::loadSettings (const juce::PropertiesFile::Options& options)
{
    juce::Logger::writeToLog ("Loading AppSettings...");
    readSettingsFile();
    if (appSettings == nullptr)
    {
        juce::Logger::writeToLog ("Unable to create the settings. Startup cannot continue.");
        juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Settings Error",
                                           "Lyrovant could not create its settings in:\n"
                                               + AppSettings::getSettingsFile (options).getParentDirectory().getFullPathName()
                                               + "\n\nCheck that this folder can be written to, then start Lyrovant again.");
        // quit() only asks the message loop to end and then returns, so the false result is what
        // keeps the later steps from using null settings.
        quit();
        return false;
    }
    juce::Logger::writeToLog ("    ...loaded");
    return true;
}

void TheApp::readSettingsFile()
{
    // Destroys the old settings object before the new one reads the file. With the assignment
    // alone, both would exist at the same time for a moment.
    appSettings.reset();
    appSettings = AppSettings::readSettingsFile (getSettingsFileOptions(),
                                                 ProgramWiring::makeSettingsHooks (*appTheme, markerLabelSets));
}

// Needs loaded settings. A missing property counts as 1.0, meaning no scaling. The remembered
// media and song folders are emptied as well.
void TheApp::applyMarkerTracksScaleFactor()
{
    const auto appTree = appSettings->getAppSettingsTree();
    const auto scale = (float) (double) appTree.getProperty (IDs::MarkerTracksScaleFactor, 1.0);
    setMarkerTracksScaleFactorGlobal (scale);
    lastMediaFolder = {};
    lastSongFolder = {};
}

void TheApp::initialiseDataModels()
{
    juce::Logger::writeToLog ("Initializing data models...");
    // Registration comes first because the DataModelStore::Get lookups, here and in createPlayer,
    // find the models through the store.
    models.registerIn (dataModelStore);

    models.transport.setBeatsModel (DataModelStore::Get<BeatsDataModel> (this));
    models.beats.setTimeSignatureDataModel (&models.timeSignatures);

    // The label sets are loaded before the lyrics, sections and pitch models ask for theirs below.
    markerLabelSets.load (appSettings->getMarkerLabelSetsTree());
    models.lyrics.setLyricLabelSet (markerLabelSets.getLabelSet (IDs::LyricLabelSet));
    ProgramWiring::installLyricsHooks (models.lyrics);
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
    models.pitch.initialise (markerLabelSets.getLabelSet (IDs::WaveformLabelSet));
    models.lyrics.init();
    models.pianoBar.initialise();
    // Comes last, when the models have been initialised and the label sets are in place.
    wiring->followSettings (*appSettings, models.chords, models.viewArea);
    juce::Logger::writeToLog ("    ...initialized");
}

// Needs the loaded settings and the job pool. The services receive bare pointers, while the
// members keep ownership.
void TheApp::createAudioEngine()
{
    juce::Logger::writeToLog ("Initializing audio...");
    services->jobPool = jobPool.get();
    audioEngine = std::make_unique<AudioEngine>();
    services->audioEngine = audioEngine.get();
    models.playlists.initialise (&timeSliceThread);
    initKeySpellingMap();
    // Holds a stored volume within 0 to 1: 1.3 becomes 1.0 and -0.2 becomes 0.0.
    models.dsp.setMasterVolume (juce::jlimit (0.0f, 1.0f, (float) appSettings->getMasterVolume()));
    // Creates the song folder if the configured path is not a directory yet.
    if (const juce::File songDir (appSettings->getSongDir()); ! songDir.isDirectory())
        songDir.createDirectory();
    models.songInfo.addListener (this);
}

void TheApp::loadTheme()
{
    juce::Logger::writeToLog ("Loading theme...");
    appSettings->loadTheme();
    juce::Logger::writeToLog ("    ...loaded");
}

// A first start has no saved device state. The XML pointer is then null, and that null is what the
// engine is given.
void TheApp::initialiseAudioDevice()
{
    const auto deviceState = appSettings->getPropertiesFile().getXmlValue (IDs::AudioDeviceState.toString());
    audioEngine->initialise (deviceState.get());
    juce::Logger::writeToLog ("    ...audio initialized");
}

// Needs the audio engine and the registered models. On false the caller must stop, since
// createMetronome and the steps after it dereference the player.
bool TheApp::createPlayer()
{
    juce::Logger::writeToLog ("Initializing player...");
    try
    {
        // Any earlier player is destroyed before a new one is built on the same audio engine.
        player.reset();
        player = std::make_unique<SongAudioPlayer> (*audioEngine,
                                                    *DataModelStore::Get<AudioDataModel> (this),
                                                    *DataModelStore::Get<TransportModel> (this));
        // Set only once construction has succeeded; if the constructor throws, control jumps to
        // the catch block and the service pointer is not touched.
        services->player = player.get();
        wiring->followPlayer (*player, models.playlists);
        player->setCommandManager (&commandManager);
        juce::Logger::writeToLog ("    ...initialized");
        return true;
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Error Initializing Audio Player.");
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                "Fatel error initializing audio player",
                                                "Try restarting Lyrovant and select an audio device from Settings.",
                                                {}, nullptr);
        resetSettingsFile();
        quit();
        return false;
    }
}

void TheApp::createMetronome()
{
    // The click source plays through the song's processor; the controller feeds it.
    metronomeSource = std::make_unique<MetronomeAudioSource>();
    // The processor and the services get the bare pointer while metronomeSource owns the object,
    // so the source must outlive their use of it.
    player->getDspProcessor().setMetronomeSource (metronomeSource.get());
    services->metronomeSource = metronomeSource.get();
    metronomeController = std::make_unique<MetronomeController> (metronomeSource.get());
}

// Runs after the audio engine and the player exist, because both are used here or in
// createStemCommands.
void TheApp::createStemController()
{
    // The stems tab of the main window's bottom panel attaches to it.
    wiring->installStemServices (models.stems, markerLabelSets);
    createStemCommands();
    models.pianoBar.setAudioDeviceManager (audioEngine->getDeviceManager(), &audioEngine->getFormatManager());
}

// The controller comes first because the commands hold on to it by reference. Both must exist
// before createMainWindow, which registers the command target and sets onShowMixer.
void TheApp::createStemCommands()
{
    stemController = std::make_unique<AudioStemController> (models.stems, models.dsp, models.metronome, models.pianoBar, player.get());
    stemCommands = std::make_unique<StemCommands> (models.stems, *stemController);
}

// The communicator is given the address of the player's processor, so the player has to exist
// first.
void TheApp::createCommandBridge()
{
    dspCommunicator = std::make_unique<DspCommunicator> (&player->getDspProcessor(), models.audio, models.dsp, models.transport);
    wiring->installCommandBridge (*services, *dspCommunicator);
}

void TheApp::createMainWindow()
{
    juce::Logger::writeToLog ("Creating main window...");
    xEventQueueWatch = std::make_unique<X11EventQueueWatch>();
    // Registration calls getAllCommands and getCommandInfo at once, while the main window and file
    // opener are still null. That is why the descriptions test those pointers.
    commandManager.registerAllCommandsForTarget (this);
    mainMenuModel = std::make_unique<MainMenuModel>();
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), commandManager, player.get());
    // The workspace is looked up on each call instead of being captured, so a missing one just
    // means that nothing happens.
    stemCommands->onShowMixer = [this]
    {
        if (auto* workspace = getWorkspace())
            workspace->showBottomTab (BottomPanelContent::stemsTab);
    };
    fileOpener = wiring->makeFileOpener (dataModelStore, *appSettings);
    // Reads fileOpener at the time of the click, so it must still be set whenever a recent file
    // can be chosen.
    mainMenuModel->onRecentFileSelected = [this] (int itemId) { fileOpener->openRecentFile (itemId); };
    // MIDI controllers are heard through the audio engine's device manager.
    std::unique_ptr<MidiDevices> midiDevices;
    // Without a device manager midiDevices stays null, and the remote control is created with that
    // null.
    if (audioEngine != nullptr && audioEngine->getDeviceManager() != nullptr)
        midiDevices = std::make_unique<JuceMidiDevices> (*audioEngine->getDeviceManager());
    remoteControl = std::make_unique<RemoteControl> (commandManager, appSettings->getExternalConnectionsTree(),
                                                     std::move (midiDevices));
    remoteControl->start();
    // Passes each change of document on to the remote control. The null test covers a change that
    // arrives when there is no remote control.
    mainWindow->onDocumentChanged = [this] (SongDocument* song)
    {
        if (remoteControl != nullptr)
            remoteControl->songChanged (song);
    };
    juce::Logger::writeToLog ("    ...created");
}

void TheApp::finishStartup()
{
    tooltipWindow.setMillisecondsBeforeTipAppears (1200);
    // Key mappings refer to command ids, so they are restored only after createMainWindow has
    // registered the commands.
    appSettings->restoreKeyMappings (commandManager);
    // Posts handleAsyncUpdate to the message loop, so the files, alerts and tip of the deferred
    // step wait until this call chain has returned.
    triggerAsyncUpdate();
}
