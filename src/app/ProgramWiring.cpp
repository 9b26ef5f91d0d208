/*
 * Fills CoreServices with raw pointers to adapters and with callbacks that reach the running
 * program through ProgramAccess. The constructor builds the adapters, install lends them out and
 * uninstall clears the pointers again, so this object must stay alive between those two calls. The
 * callbacks of installDocumentServices and makeFileOpener look up the window, player or work area
 * afresh on each call and check for null, so they may be set before any of these exist and keep
 * working when one is replaced.
 */
#include "app/ProgramWiring.h"

#include "analysis/AnalysisServices.h"
#include "analysis/Analyzers.h"
#include "app/CoreServices.h"
#include "app/FileOpener.h"
#include "app/Identifiers.h"
#include "audio/SongAudioPlayer.h"
#include "model/MainView.h"
#include "model/MarkerLabelSets.h"
#include "model/SongDocument.h"
#include "ui/MainComponent.h"
#include "ui/MainWindow.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformJuceRenderer.h"
#include "ui/WaveformWorkArea.h"
#include "ui/WorkAreaAnalysisLanes.h"
#include "ui/settings/AppLookAndFeel.h"

namespace
{
/** The main window as the core sees it: the application's command states and the main
    component's zoom (nothing while there is no window). */
class ApplicationMainView final : public MainView
{
public:
    // Keeps a reference only, so the program object must outlive this view.
    explicit ApplicationMainView (ProgramAccess& programAccess) : program (programAccess) {}

    void refreshCommandStatus() override
    {
        if (auto* commands = program.getCommandManager())
            commands->commandStatusChanged();
    }

    void zoomToFit (int commandId, double time) override
    {
        // The window can exist without a main component, so both steps are checked and the zoom
        // request is dropped if either is missing.
        if (auto* window = program.getMainWindow())
            if (auto* main = window->getMainComponent())
                main->zoomToFit (commandId, time);
    }

private:
    ProgramAccess& program;
};
} // namespace

// The two lane lambdas capture the constructor's argument rather than this object, and ask for the
// work area and the label set only when called. Nothing here needs a window or a song yet.
ProgramWiring::ProgramWiring (ProgramAccess& programAccess, AppLookAndFeel& lookAndFeelToUse)
    : program (programAccess),
      lookAndFeel (lookAndFeelToUse),
      mainView (std::make_unique<ApplicationMainView> (programAccess)),
      analysisLanes (std::make_unique<WorkAreaAnalysisLanes> (
          [&programAccess] { return programAccess.getWaveformWorkArea(); },
          [&programAccess]() -> std::shared_ptr<MarkerLabelSet>
          {
              // With no label sets the lanes get a null set, so a caller must be ready for that.
              auto* sets = programAccess.getMarkerLabelSets();
              return sets != nullptr ? sets->getLabelSet (IDs::ChordLabelSet) : nullptr;
          })),
      rendererFactory (std::make_unique<JuceWaveformRendererFactory>())
{
}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions.
ProgramWiring::~ProgramWiring() = default;

// Ownership stays with this object: services receives plain pointers, which are valid only until
// uninstall or destruction.
void ProgramWiring::install (CoreServices& services)
{
    services.mainView = mainView.get();
    services.markerPalette = &lookAndFeel;
    services.rendererFactory = rendererFactory.get();
    services.analysisLanes = analysisLanes.get();
    programAccessScope = std::make_unique<ProgramAccess::Scope> (program);
}

// Undoes install in reverse order. The callbacks set by installDocumentServices stay in place;
// they refer to the program object and not to this one.
void ProgramWiring::uninstall (CoreServices& services)
{
    programAccessScope.reset();
    services.analysisLanes = nullptr;
    services.rendererFactory = nullptr;
    services.markerPalette = nullptr;
    services.mainView = nullptr;
}

void ProgramWiring::installDocumentServices (CoreServices& services)
{
    // The lambdas capture this alias, which binds them to the program object itself; using the
    // member directly would capture this and tie them to the wiring's lifetime.
    auto& application = program;
    services.currentDocument = [&application] { return application.getCurrentDocument(); };
    services.isShuttingDown = [&application] { return application.isShuttingDownNow(); };
    addAnalysisServices (services);

    auto& documents = services.documentServices;
    documents.playerIsAtEnd = [&application]
    {
        // No player counts as being at the end, so the answer is true and not false when nothing
        // can play.
        auto* player = application.getSongAudioPlayer();
        return player == nullptr || player->isAtEnd();
    };
    documents.switchPlayerSource = [&application] (bool stems)
    {
        auto* player = application.getSongAudioPlayer();
        if (player == nullptr)
            return;
        if (stems)
            player->switchToStemAudio();
        else
            player->switchToSongAudio();
    };
    documents.play = [&application]
    {
        if (auto* window = application.getMainWindow())
            if (auto* content = window->getMainComponent())
                content->startPlaying();
    };
    // Compares addresses, so a different document object with equal content is not current, and
    // with no open document the answer is false.
    documents.isCurrentDocument = [&application] (const SongDocument& document)
    { return application.getCurrentDocument() == &document; };
    documents.hasWorkArea = [&application] { return application.getWaveformWorkArea() != nullptr; };
    // The five flags have the same type and are passed on by position; swapping two of them would
    // still compile and would switch the wrong tracks.
    documents.setTracksEnabledState = [&application] (bool bars, bool timeSigAndChords, bool sections, bool notes, bool lyrics)
    {
        if (auto* workArea = application.getWaveformWorkArea())
            workArea->setTracksEnabledState (bars, timeSigAndChords, sections, notes, lyrics);
    };
    documents.isTrackVisible = [&application] (int kind)
    {
        // Without a work area a track reads as not visible, whatever its kind.
        auto* workArea = application.getWaveformWorkArea();
        return workArea != nullptr && workArea->isTrackVisible (kind);
    };
    documents.setTrackVisible = [&application] (int kind, bool visible)
    {
        if (auto* workArea = application.getWaveformWorkArea())
            workArea->setTrackVisible (kind, visible);
    };
    documents.focusContent = [&application]
    {
        if (auto* window = application.getMainWindow())
            if (auto* content = window->getMainComponent())
                content->grabKeyboardFocus();
    };
    // TODO(lyrovant): "Show Waveform" for a new song waits for the stems viewer switch (the command
    // stays greyed until then); the video re-extraction for the video issue.
}

std::unique_ptr<FileOpener> ProgramWiring::makeFileOpener (DataModelStore& store, AppSettings& settings)
{
    FileOpener::Hooks hooks;
    // The hook signature carries a second argument, a double, that the analyzers' loaders do not
    // take; these lambdas drop it.
    hooks.loadReferenceLabFile = [] (const juce::File& file, double) { Analyzers::loadReferenceLabFile (file); };
    hooks.loadReferenceBeatsFile = [] (const juce::File& file, double) { Analyzers::loadReferenceBeatsFile (file); };
    // The main window's side of the opener (lanes, tabs, focus) is not given yet: the sidebar tab
    // switch after a load waits for the side panel and its tabs.
    auto& application = program;
    return std::make_unique<FileOpener> (
        store, settings,
        [&application] (std::shared_ptr<SongDocument> document, std::function<void (SongDocument&)> postLoad)
        {
            // With no window the && stops before the moves, so the document is not handed on and
            // the opener receives false.
            auto* window = application.getMainWindow();
            return window != nullptr && window->EditDocument (std::move (document), std::move (postLoad));
        },
        std::move (hooks), nullptr);
}
