/*
 * Builds the objects that stand between the core and the program and hands out raw pointers to
 * them through CoreServices. The constructor makes them, install() publishes them and uninstall()
 * nulls the same six members; the wiring keeps the ownership, so it must outlive every use of
 * those pointers. The main window, work area and current document are not stored: the adapters and
 * lambdas ask the program access for them when they run and handle null. Player and settings are
 * followed by helper objects that exist only between the follow and stop calls.
 */
#include "ui/ProgramWiring.h"

#include "analysis/AnalysisServices.h"
#include "analysis/Analyzers.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/MainView.h"
#include "model/MarkerLabelSets.h"
#include "model/SongDocument.h"
#include "model/SongInfoDataModel.h"
#include "model/practice/PlaylistsDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "playback/SongAudioPlayer.h"
#include "separation/StemSeparationEngine.h"
#include "services/DspCommunicator.h"
#include "services/FileOpener.h"
#include "ui/FrameworkDialogs.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/ProgramWiringDocuments.h"
#include "ui/SettingsObserver.h"
#include "ui/WaveformJuceRenderer.h"
#include "ui/WaveformWorkArea.h"
#include "ui/WorkAreaAnalysisLanes.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/AppTheme.h"

namespace
{
/** The main window as the core sees it: the application's command states and the main
    component's zoom (nothing while there is no window). */
class ApplicationMainView final : public MainView
{
public:
    explicit ApplicationMainView (ProgramAccess& programAccess) : program (programAccess) {}

    void refreshCommandStatus() override
    {
        // JUCE posts this update instead of running it here, so several calls in a row end in one
        // refresh of the command states.
        if (auto* commands = program.getCommandManager())
            commands->commandStatusChanged();
    }

    SongDocument* currentDocument() override { return program.getCurrentDocument(); }
    bool isShuttingDown() const override { return program.isShuttingDownNow(); }

    void zoomToFit (int commandId, double time) override
    {
        // The window can exist without its main component, so both are checked; a zoom that finds
        // neither is dropped and not kept for later.
        if (auto* window = program.getMainWindow())
            if (auto* main = window->getMainComponent())
                main->zoomToFit (commandId, time);
    }

    bool isDocumentLoading() const override
    {
        // No window counts as not loading, so a caller that waits for a load to end does not wait
        // for a window.
        auto* window = program.getMainWindow();
        return window != nullptr && window->isDocumentLoading();
    }

    bool openSongDocument (const juce::File& songFile, int startMode) override
    {
        // The opened document is reduced to a yes or no: false means either that there is no
        // opener or that it returned no document.
        auto* opener = program.getFileOpener();
        return opener != nullptr && opener->openSongDocument (songFile, startMode) != nullptr;
    }

private:
    ProgramAccess& program;
};
} // namespace

// The lambdas capture a reference parameter by reference, which binds them to the ProgramAccess
// object itself and not to the parameter, so they stay valid after the constructor returns for as
// long as that object lives.
ProgramWiring::ProgramWiring (ProgramAccess& programAccess, AppLookAndFeel& lookAndFeelToUse)
    : program (programAccess),
      lookAndFeel (lookAndFeelToUse),
      dialogs (std::make_unique<FrameworkDialogs>()),
      mainView (std::make_unique<ApplicationMainView> (programAccess)),
      analysisLanes (std::make_unique<WorkAreaAnalysisLanes> (
          [&programAccess] { return programAccess.getWaveformWorkArea(); },
          [&programAccess]() -> std::shared_ptr<MarkerLabelSet>
          {
              // Asked anew whenever the lambda runs, so label sets that come into being after the
              // wiring are still found.
              auto* sets = programAccess.getMarkerLabelSets();
              return sets != nullptr ? sets->getLabelSet (IDs::ChordLabelSet) : nullptr;
          })),
      rendererFactory (std::make_unique<JuceWaveformRendererFactory>()),
      documents (std::make_unique<ProgramWiringDocuments> (programAccess))
{
}

ProgramWiring::~ProgramWiring() = default;

void ProgramWiring::install (CoreServices& services)
{
    services.dialogs = dialogs.get();
    services.mainView = mainView.get();
    // The palette is the look-and-feel itself, which the wiring refers to but does not own.
    services.markerPalette = &lookAndFeel;
    services.rendererFactory = rendererFactory.get();
    services.analysisLanes = analysisLanes.get();
    services.programAccess = &program;
}

void ProgramWiring::uninstall (CoreServices& services)
{
    // The observer goes first, while the services are still in place, so it no longer exists once
    // the pointers below are null.
    settingsObserver.reset();
    services.programAccess = nullptr;
    services.analysisLanes = nullptr;
    services.rendererFactory = nullptr;
    services.markerPalette = nullptr;
    services.mainView = nullptr;
    services.dialogs = nullptr;
}

void ProgramWiring::installDocumentServices (CoreServices& services)
{
    addAnalysisServices (services);

    documents->installIn (services.documentServices);
}

AppSettings::Hooks ProgramWiring::makeSettingsHooks (AppTheme& theme, MarkerLabelSets& labelSets)
{
    AppSettings::Hooks hooks;
    hooks.themes = &theme.getThemeStore();
    hooks.openSongLabelSets = &labelSets;
    return hooks;
}

void ProgramWiring::installSongInfoServices (SongInfoDataModel& songInfo, PlaylistsDataModel& playlists)
{
    // The playlists' record of the song's audio file, when they have read it already.
    songInfo.setTrackInfoCache (&playlists);
}

void ProgramWiring::installStemServices (StemsDataModel& stems, MarkerLabelSets& labelSets)
{
    // The set is read when the provider is called, so the stems model gets the one that is current
    // then and not the one from wiring time. labelSets is held by reference and must outlive the
    // provider.
    stems.setLabelSetProvider ([&labelSets] { return labelSets.waveformLabelSet; });
    stems.setSeparationRunner (std::make_unique<StemSeparationEngine>());
}

void ProgramWiring::installCommandBridge (CoreServices& services, DspCommunicator& bridge)
{
    services.dspCommunicator = &bridge;
}

void ProgramWiring::followSettings (AppSettings& settings, ChordsDataModel& chords, ViewAreaDataModel& viewArea)
{
    settingsObserver = std::make_unique<SettingsObserver> (settings, chords, viewArea);
}

void ProgramWiring::stopFollowingSettings()
{
    // Harmless without an observer, so it may be called before or after uninstall(), which resets
    // the same pointer.
    settingsObserver.reset();
}

/** Passes the player's end of playback on to the playlists. */
class ProgramWiring::PlaylistAutoAdvance final : public SongAudioPlayer::Listener
{
public:
    PlaylistAutoAdvance (SongAudioPlayer& p, PlaylistsDataModel& lists) : player (p), playlists (lists)
    {
        // The object's lifetime is the subscription: it registers here and its destructor removes
        // it, which needs the player to be alive still.
        player.addListener (this);
    }

    ~PlaylistAutoAdvance() override { player.removeListener (this); }

    void playbackReachedEnd() override { playlists.playbackReachedEnd(); }

private:
    SongAudioPlayer& player;
    PlaylistsDataModel& playlists;
};

void ProgramWiring::followPlayer (SongAudioPlayer& player, PlaylistsDataModel& playlists)
{
    // Assignment alone would build the new listener before destroying the old one, and for a
    // moment both would be registered. Resetting first keeps it to one, also when the same player
    // is passed again.
    playlistAutoAdvance.reset();
    playlistAutoAdvance = std::make_unique<PlaylistAutoAdvance> (player, playlists);
}

void ProgramWiring::stopFollowingPlayer()
{
    playlistAutoAdvance.reset();
}

std::unique_ptr<FileOpener> ProgramWiring::makeFileOpener (DataModelStore& store, AppSettings& settings)
{
    FileOpener::Hooks hooks;
    // Only the file reaches the loaders; the hooks' second argument is ignored.
    hooks.loadReferenceLabFile = [] (const juce::File& file, double) { Analyzers::loadReferenceLabFile (file); };
    hooks.loadReferenceBeatsFile = [] (const juce::File& file, double) { Analyzers::loadReferenceBeatsFile (file); };
    // The capture binds to the ProgramAccess object and not to this, so these hooks do not depend
    // on the wiring object staying alive.
    hooks.hasMainWindow = [&application = program] { return application.getMainWindow() != nullptr; };
    hooks.isLoadingDocument = [&application = program]
    {
        auto* window = application.getMainWindow();
        return window != nullptr && window->isDocumentLoading();
    };
    // The playlists model is looked up at each call and used at once, so it has to be in the store
    // before the opener calls either hook.
    hooks.openPlaylist = [&store] (const juce::File& file) { return store.find<PlaylistsDataModel>()->openPlaylist (file); };
    hooks.addToRecentPlaylists = [&store] (const juce::File& file) { store.find<PlaylistsDataModel>()->addToRecentPlaylists (file); };
    // The main window's side of the opener (lanes, tabs, focus) is not given yet: the sidebar tab
    // switch after a load waits for the side panel and its tabs.
    auto& application = program;
    return std::make_unique<FileOpener> (
        store, settings,
        [&application] (std::shared_ptr<SongDocument> document, std::function<void (SongDocument&)> postLoad)
        {
            // Without a window the answer is false, postLoad is not run from here, and this
            // callback's share of the document is released.
            auto* window = application.getMainWindow();
            return window != nullptr && window->EditDocument (std::move (document), std::move (postLoad));
        },
        std::move (hooks), nullptr);
}
