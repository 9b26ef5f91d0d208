#pragma once

#include "app/AppSettings.h"
#include "ui/ProgramAccess.h"

#include <memory>

class AppLookAndFeel;
class AppTheme;
class ChordsDataModel;
class DspCommunicator;
class FrameworkDialogs;
class CoreServices;
class DataModelStore;
class FileOpener;
class MainView;
class MarkerLabelSets;
class SettingsObserver;
class ViewAreaDataModel;
class ProgramWiringDocuments;
class WorkAreaAnalysisLanes;
class JuceWaveformRendererFactory;
class LyricDataModel;
class PlaylistsDataModel;
class SongAudioPlayer;
class SongInfoDataModel;
class StemsDataModel;

/** Every door between the core and the program, in one place: which program object stands
    behind each interface the core declares (CoreServices' members), and the views' access to
    the program (ProgramAccess). A reader looking for the implementation of a door starts here. The application object owns it for its whole run and
    installs it when its services are installed. Message thread only. */
class ProgramWiring
{
public:
    /** program: the application object's side (it outlives the wiring); lookAndFeel: the
        program's look-and-feel, which is the core's marker palette. */
    ProgramWiring (ProgramAccess& program, AppLookAndFeel& lookAndFeel);
    ~ProgramWiring();

    /** Puts the program's objects behind the core's interfaces in services and installs the
        views' program access. */
    void install (CoreServices& services);

    /** Takes them out again (at the end of shutdown, before the services go). */
    void uninstall (CoreServices& services);

    /** Fills what the song documents and the analysis runs reach of the program: the analysis
        services, and the player, main window and work area the documents drive. Once the player
        and the command bridge exist. */
    void installDocumentServices (CoreServices& services);

    /** What the settings reach of the program: its colour themes and the application's label
        schemes (both outlive the settings). */
    static AppSettings::Hooks makeSettingsHooks (AppTheme& theme, MarkerLabelSets& labelSets);

    /** The lyric model's doors: the current song document, the lyric lane, the download job and
        the lyric dialogs. */
    static void installLyricsHooks (LyricDataModel& lyrics);

    /** The song information model finds the records the playlists have read already. */
    static void installSongInfoServices (SongInfoDataModel& songInfo, PlaylistsDataModel& playlists);

    /** The stems model's separation engine and the label scheme of its stem lanes. */
    static void installStemServices (StemsDataModel& stems, MarkerLabelSets& labelSets);

    /** The command bridge from the models to the playback processor, once the player exists. */
    static void installCommandBridge (CoreServices& services, DspCommunicator& bridge);

    /** The views and view models follow the settings from now on (SettingsObserver), until
        stopFollowingSettings(); once the data models exist. */
    void followSettings (AppSettings& settings, ChordsDataModel& chords, ViewAreaDataModel& viewArea);
    void stopFollowingSettings();

    /** The playlists hear from the song's player when playback reached the song's end (their
        auto-advance), until stopFollowingPlayer(), which must come before the player goes. */
    void followPlayer (SongAudioPlayer& player, PlaylistsDataModel& playlists);
    void stopFollowingPlayer();

    /** The file opener of the program: documents go to the main window, reference annotations
        to the analyses' extra lanes. */
    std::unique_ptr<FileOpener> makeFileOpener (DataModelStore& store, AppSettings& settings);

private:
    ProgramAccess& program;
    AppLookAndFeel& lookAndFeel;
    std::unique_ptr<FrameworkDialogs> dialogs;
    std::unique_ptr<MainView> mainView;
    std::unique_ptr<WorkAreaAnalysisLanes> analysisLanes;
    std::unique_ptr<JuceWaveformRendererFactory> rendererFactory;
    std::unique_ptr<ProgramWiringDocuments> documents;
    std::unique_ptr<SettingsObserver> settingsObserver;
    class PlaylistAutoAdvance;
    std::unique_ptr<PlaylistAutoAdvance> playlistAutoAdvance;
};
