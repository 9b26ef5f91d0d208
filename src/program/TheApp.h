#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/StartupMarkers.h"
#include "audio/MetronomeAudioSource.h"
#include "model/MarkerLabelSets.h"
#include "playback/MetronomeController.h"
#include "services/AppDataModels.h"
#include "ui/FloatingToolWindow.h"
#include "ui/settings/AppLookAndFeel.h"

class AppSettings;
class AppTheme;
class FileOpener;
class AudioEngine;
class DspCommunicator;
class MainMenuModel;
class MainWindow;
class ProgramAccess;
class ProgramWiring;
class RemoteControl;
class ProgressMonitoredThreadPool;
class SongAudioPlayer;
class WaveformWorkArea;
class X11EventQueueWatch;

/** The application object: owns every data model, the registry, the job pool, the "tslice"
    thread, the settings, the audio objects and the main window for the whole run, and runs the
    fixed start-up and shutdown sequences. Message thread only. */
class AudioStemController;
class StemCommands;
class WorkspaceComponent;

class TheApp : public juce::JUCEApplication,
               private juce::AsyncUpdater,
               private juce::Timer,
               private SongInfoDataModel::Listener
{
public:
    TheApp();
    ~TheApp() override;

    const juce::String getApplicationName() override { return "Lyrovant 5"; }
    const juce::String getApplicationVersion() override { return "5.2.00"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;
    void unhandledException (const std::exception*, const juce::String& sourceFilename, int lineNumber) override;
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }

    // Commands of the application object.
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    /** Audio loaded and at least one bar line: the metronome commands need both. */
    bool isSongReady() const;
    /** The state a toggle command sets: the remote controller's wish, else the opposite. */
    static bool wantedState (const InvocationInfo& info, bool current);

    /** Opens the "Karaoke Lyrics" tool window (replacing an open one) and stores "KaraokeShown". */
    void showKaraokeWindow();
    /** Closes the karaoke window when it is open (storing "KaraokeShown" = false), else opens it. */
    void toggleKaraokeWindow();
    bool isKaraokeWindowShown() const noexcept { return karaokeWindow != nullptr; }

    //==============================================================================
    AudioEngine* getAudioEngine() const noexcept { return audioEngine.get(); }
    /** The song player; null before it was created or when creating it failed. */
    SongAudioPlayer* getSongAudioPlayer() const noexcept { return player.get(); }
    MainMenuModel* getMainMenuModel() const noexcept { return mainMenuModel.get(); }
    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    ProgressMonitoredThreadPool& getJobPool() noexcept { return *jobPool; }
    juce::TimeSliceThread& getTimeSliceThread() noexcept { return timeSliceThread; }
    juce::ApplicationCommandManager& getCommandManager() noexcept { return commandManager; }
    DataModelStore& getDataModelStore() noexcept { return dataModelStore; }
    MarkerLabelSets& getMarkerLabelSets() noexcept { return markerLabelSets; }
    AppTheme& getAppTheme() noexcept { return *appTheme; }

    /** The main window's waveform work area (null while none exists). The main component
        publishes it; zoom commands and the lanes reach it through here. Not owned. */
    WaveformWorkArea* getWaveformWorkArea() const noexcept { return workArea; }
    void setWaveformWorkArea (WaveformWorkArea* area) noexcept { workArea = area; }

    /** The main window's workspace; null while there is none. */
    WorkspaceComponent* getWorkspace() const;

    /** The stem controller the bottom panel's stems tab attaches to (null before it exists). */
    AudioStemController* getStemController() const noexcept { return stemController.get(); }

    /** Stops every job but the one named (when the pool has any job). */
    void stopAllJobsExcept (const std::string& jobName);

    /** The folder that holds the running program file. */
    static juce::File getAppFolder();

    /** The settings-file options: "Lyrovant" + ".settings.xml" in the per-user settings folder. */
    static juce::PropertiesFile::Options getSettingsFileOptions();

    /** Records the first existing file a handed-over command line names, for the deferred step. */
    void openCommandLineFile (const juce::String& commandLine);

    /** Opens a file the user chose or dropped. Returns 0 nothing to show, 1 a song is being
        opened, 2 a playlist was opened. */
    int openFile (const juce::File& file);

    /** Deletes the settings file (kept as a backup) with the log line "Resetting the settings file...". */
    void resetSettingsFile();

    /** Logs the current stack backtrace. */
    static void logCrashStackTrace();

    /** The multi-line system report written to the log at start-up. */
    static juce::String getSystemInfoText();

    bool isShuttingDownNow() const noexcept { return isShuttingDown; }
    /** The file opener; null before start-up made it and after shutdown. */
    FileOpener* getFileOpener() const noexcept { return fileOpener.get(); }

    /** The settings command: opens the settings window unless a modal window is active. */
    void showSettingsDialog();

    /** The audio device dialog with the given title; closing it stores the device state. */
    void showAudioSettings (const juce::String& title);

    /** After a look-and-feel or theme change: the About dialog, the keyboard help and the main
        window's content take a look-and-feel change, then the song information rebuilds the
        marker colours from the cover art. A change it sets off itself is not answered again. */
    void refreshAfterThemeChange();

    /** Starts an update check (userStarted: the user asked, so "up to date" and failures are shown). */
    void checkForNewVersion (bool userStarted);

    /** Empties the recent-files list, saves the settings and refreshes the menu. */
    void clearRecentFiles();

    /** Resizes the main window for one of the "Set Window WxH" commands (0x390000 to 0x390003). */
    void setMainWindowSizeForCommand (juce::CommandID id);

    /** The documentation page: the configured address, else the installed read-me; empty when
        neither exists. The video tutorials have an address only when one is configured. */
    static juce::String getDocumentationAddress();
    static juce::String getVideoTutorialsAddress();

private:
    friend struct TheAppTestAccess;

    /** What a command is and whether it acts, before the count-in rule. */
    void describeCommand (juce::CommandID commandID, juce::ApplicationCommandInfo& result);
    /** The stem controller and the stems' commands over the stems model (player may be null). */
    void createStemCommands();

    /** Hands the look-and-feel's marker palette to the models that colour new markers. */
    /** The karaoke window opened or closed: stores "KaraokeShown" and updates the menu tick. */
    void karaokeShownChanged (bool shown);

    // Start-up steps (TheAppStartup.cpp), in the order initialise() runs them
    void installServices();
    bool createLogger (const juce::String& fileNameRoot);
    void logMachineDescription();
    void installLookAndFeel();
    bool loadSettings (const juce::PropertiesFile::Options& options);
    void readSettingsFile();
    void applyMarkerTracksScaleFactor();
    void initialiseDataModels();
    void createAudioEngine();
    void loadTheme();
    void initialiseAudioDevice();
    bool createPlayer();
    void createMetronome();
    void createStemController();
    void createCommandBridge();
    void createMainWindow();
    void finishStartup();

    // Start-up recovery (TheAppRecovery.cpp) and the deferred step (TheAppDeferredStart.cpp)
    void checkStartupRecovery (const juce::PropertiesFile::Options& options);
    void removeStartupMarker();
    void showStartupTipWhenIdle();
    void showSongsNotReopenedDialog();
    void deleteOldLogFiles();

    void handleAsyncUpdate() override;
    void timerCallback() override;
    void songInfoChanged (SongInfoDataModel* model) override;

    //==============================================================================
    std::unique_ptr<juce::FileLogger> logger;
    MarkerLabelSets markerLabelSets;
    AppLookAndFeel lookAndFeel;
    juce::String lastMediaFolder, lastSongFolder;
    DataModelStore dataModelStore;

    // The twenty data models, in construction order; registered in initialiseDataModels().
    AppDataModels models;

    std::unique_ptr<ProgressMonitoredThreadPool> jobPool;
    // What the core reaches of the program; installed from initialise() to the end of shutdown().
    std::unique_ptr<CoreServices> services;
    std::unique_ptr<CoreServices::Scope> servicesScope;
    // What the views reach of this object, and the program's objects behind the core's
    // interfaces; installed with the services.
    std::unique_ptr<ProgramAccess> programAccess;
    std::unique_ptr<ProgramWiring> wiring;
    juce::TimeSliceThread timeSliceThread { "tslice" };
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    // Hands the framework X events that OpenGL threads left waiting in Xlib's queue.
    std::unique_ptr<X11EventQueueWatch> xEventQueueWatch;
    juce::ApplicationCommandManager commandManager;

    // Audio objects and windows; destroyed explicitly in shutdown() in the fixed order.
    std::unique_ptr<AudioEngine> audioEngine;
    std::unique_ptr<SongAudioPlayer> player;
    std::unique_ptr<MetronomeAudioSource> metronomeSource;
    std::unique_ptr<MetronomeController> metronomeController;
    std::unique_ptr<DspCommunicator> dspCommunicator;
    std::unique_ptr<AudioStemController> stemController;
    std::unique_ptr<StemCommands> stemCommands;
    std::unique_ptr<MainMenuModel> mainMenuModel;
    std::unique_ptr<MainWindow> mainWindow;
    juce::Component::SafePointer<juce::DialogWindow> aboutWindow;
    std::unique_ptr<FloatingToolWindow> keyboardHelpWindow;
    std::unique_ptr<FloatingToolWindow> karaokeWindow;
    // "Metronome Options..." opens its window here when there is no main window with its Tools tab.
    std::unique_ptr<FloatingToolWindow> metronomeOptionsWindow;
    std::unique_ptr<FloatingToolWindow> externalConnectionsWindow;
    // OSC connections, the command receiver and state feedback; made with the main window, gone
    // before the models.
    std::unique_ptr<RemoteControl> remoteControl;
    bool refreshingTheme = false; // refreshAfterThemeChange is sending its look-and-feel changes
    WaveformWorkArea* workArea = nullptr; // owned by the main window's workspace

    std::unique_ptr<AppTheme> appTheme;
    std::unique_ptr<FileOpener> fileOpener;
    std::unique_ptr<AppSettings> appSettings;

    // Start-up state
    std::unique_ptr<StartupMarkers> startupMarkers;
    bool isShuttingDown = false;
    bool previousStartupFailed = false;
    bool settingsResetChosen = false;
    bool resetQuestionAsked = false;
    bool startupInProgress = false;
    int startupTicks = 0;
    int pendingTabAction = 0;
    juce::String pendingCommandLineFile;
    juce::StringArray songsNotReopened;

    JUCE_DECLARE_NON_COPYABLE (TheApp)
};

/** The running application object (null in programs without one, such as the tests). */
TheApp* getTheApp();
