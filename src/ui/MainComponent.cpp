/*
 * Holds the window's transport bar and workspace and, for each command of the workspace, works out
 * whether it is enabled and ticked, then routes its execution. The command system asks
 * getCommandInfo for state; that fills the fixed texts from a table and passes the id through
 * computeState, a chain of group functions where the first to recognise the id decides. perform
 * runs the matching chain of perform functions, after a check that a document is open for commands
 * that need one. State is read afresh from the data models, the transport and the workspace at
 * each query, so a command that changes something has to announce it through commandStatusChanged.
 * Bar, workspace, document and several models may be absent, and the code tests for that before
 * use.
 */
#include "ui/MainComponent.h"

#include "model/practice/PianoBarDataModel.h"

#include "model/practice/PlaylistsDataModel.h"

#include "ui/AudioTrackHeader.h"

#include "analysis/Analyzers.h"
#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "app/RemoteCommandState.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/TransportModel.h"
#include "playback/SongAudioPlayer.h"
#include "ui/AppCommands.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/WaveformWorkArea.h"
#include "ui/WorkspaceComponent.h"
#include "ui/transport/ControlBar.h"
#include "ui/transport/CountInComponent.h"

namespace
{
// Both ends belong to the range. The callers name command groups by their first and last id, so
// the groups depend on the numeric order in CommandIDs: an id inserted between two ends silently
// joins that group.
bool inRange (juce::CommandID id, juce::CommandID first, juce::CommandID last) { return id >= first && id <= last; }

/** The work area's lane kind shown and hidden by a lane command. */
int laneKindOf (juce::CommandID id)
{
    using namespace CommandIDs;
    // The final -1 means "no lane". computeViewState passes ids such as showPlaylist or scrollNone
    // through here as well and looks at lane visibility only when the answer is 0 or more.
    return id == timeSignatureTrack ? WaveformWorkArea::timeSignatureKind
         : id == sectionTrack ? WaveformWorkArea::sectionsKind
         : id == subSectionTrack ? WaveformWorkArea::subSectionsKind
         : id == chordTrack ? WaveformWorkArea::chordsKind
         : id == lyricTrack ? WaveformWorkArea::lyricsKind
         : id == noteTrack ? WaveformWorkArea::notesKind : -1;
}

// TODO(lyrovant): each of these needs a part that is not built yet: the song sheet and text
// exports, and the song sheet's view (expanding and collapsing all sections acts on the sections
// the view binds to the song sheet model; until a view binds a song they would do nothing). They
// stay greyed until it exists.
bool featureMissing (juce::CommandID id)
{
    using namespace CommandIDs;
    // getCommandInfo applies this after the group functions, so it overrides them:
    // exportSongSheetPdf is set active by computeFileState and still ends up greyed.
    switch (id)
    {
        case exportSongSheetPdf: case exportSongText:
        case expandAllSections: case collapseAllSections:
            return true;
        default:
            return false;
    }
}
} // namespace

// The models come in by reference and are kept as plain pointers, so transport, beats, viewArea
// and dsp are used later without null tests; the player may be null. The order matters: settings
// first, then the bar, a first size, and the workspace last, whose viewer callback already talks
// to the bar.
MainComponent::MainComponent (juce::ApplicationCommandManager& manager, SongAudioPlayer* songPlayer, TransportModel& transportModel,
                              BeatsDataModel& beatsModel, DspDataModel& dspModel, ViewAreaDataModel& viewAreaModel)
    : commandManager (manager),
      transport (&transportModel),
      beats (&beatsModel),
      player (songPlayer),
      viewArea (&viewAreaModel),
      dsp (&dspModel)
{
    // Looked up once and kept, unlike most optional models here, which are fetched at each use. It
    // stays null when the model is not registered by now, and computeTransportState then treats
    // the phrase trainer as off.
    phraseTrainer = DataModelStore::TryGet<PhraseTrainerDataModel>();
    keysControlNotesFlag = false;
    keysControlNotesFlag = settingFlag (IDs::OXD_KeysControlNotes, true);

    // A JUCE tree listener is attached to the ValueTree object it was added through, not to the
    // shared data behind it. The member keeps that object alive; a listener added to the temporary
    // returned by settingsTree() would vanish with it.
    listenedSettings = settingsTree();
    listenedSettings.addListener (this);

    setWantsKeyboardFocus (true);
    // ControlBar takes the chord model by reference, so without one no bar is made. Later uses of
    // controlBar test for null for this reason, and resized() still leaves its strip free.
    if (auto* chords = DataModelStore::TryGet<ChordsDataModel>())
    {
        controlBar = std::make_unique<ControlBar> (*dsp, *transport, *beats, *chords, commandManager);
        addAndMakeVisible (*controlBar);
    }
    // An opaque component has to cover its whole area itself; paint() does so with a fill of the
    // background colour.
    setOpaque (true);

    auto area = juce::Rectangle<int> (1280, 720);
    // The start size is the part of 1280 x 720 that fits in the usable area of the primary
    // display. With a 25 pixel menu bar at the top of a 1440 x 900 screen, the overlap runs from y
    // = 25 to 720, giving 1280 x 695. The position is then reset to 0, 0, as only the size is
    // wanted.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea.getIntersection ({ 0, 0, 1280, 720 }).withPosition (0, 0);
    // An overlap can be empty, for instance when the usable area lies outside the first 1280 x 720
    // pixels, so each side is kept at 1 or more. This call already triggers resized(), at a time
    // when the workspace does not exist yet.
    setSize (juce::jmax (1, area.getWidth()), juce::jmax (1, area.getHeight()));

    auto* settings = AppSettings::getInstance();
    // Without a settings object the workspace starts from an empty layout tree.
    const auto layout = settings != nullptr ? settings->getLayoutTree() : juce::ValueTree (IDs::Layout);
    // Errors thrown as text while the models are fetched or the workspace is built are caught here
    // and logged; exceptions of other types pass through. If the construction itself throws,
    // workspace stays null and the component carries on without it, which is why the rest of the
    // class tests the pointer.
    try
    {
        workspace = std::make_unique<WorkspaceComponent> (layout, *DataModelStore::Get<AudioDataModel>(), *dsp, *transport);
        addAndMakeVisible (*workspace);
        // Publishes the work area program-wide. Code without a pointer to this component, such as
        // the dialog callbacks of the chord and lyric commands, finds it through
        // getProgramAccess().
        if (auto* app = getProgramAccess())
            app->setWaveformWorkArea (&workspace->getWorkArea());
        // Keeps the bar's viewer buttons in step with the work area. The callback captures this,
        // so it must not outlive the component; the destructor destroys the workspace before the
        // other members.
        workspace->getWorkArea().onViewerChanged = [this] (int viewerMode, bool waveformAllowed)
        {
            if (controlBar != nullptr)
                controlBar->setViewerButtons (viewerMode, waveformAllowed);
        };
        // Called once by hand so that the buttons show the starting viewer mode instead of waiting
        // for the first change.
        workspace->getWorkArea().onViewerChanged (workspace->getWorkArea().getMainViewerMode(),
                                                  workspace->getWorkArea().isWaveformAllowed());
    }
    catch (const char* error)
    {
        juce::Logger::writeToLog (juce::String ("MainComponent: no workspace: ") + error);
    }
    // The size was set before the workspace was added, so no further size change would come to lay
    // it out; this call gives it its bounds.
    resized();
}

// The published work area is withdrawn before the workspace is destroyed, so nobody can fetch a
// dangling pointer from the program object. It is cleared only if it is still this component's
// own, since another one may have been registered meanwhile. Resetting the workspace here, ahead
// of the automatic member destruction, lets it go while the control bar, the timeline and the
// count-in display still exist.
MainComponent::~MainComponent()
{
    listenedSettings.removeListener (this);
    if (auto* app = getProgramAccess(); app != nullptr && workspace != nullptr && app->getWaveformWorkArea() == &workspace->getWorkArea())
        app->setWaveformWorkArea (nullptr);
    workspace.reset();
}

// The pointer is stored before the workspace test, so commands see the right document even when
// there is no workspace. A document hands its Workspace subtree to the workspace; null instead
// tells the work area that the song is gone. The caller has to pass null or another document
// before it destroys the current one, because the pointer is not owned.
void MainComponent::setDocument (SongDocument* document)
{
    currentDocument = document;
    if (workspace == nullptr)
        return;
    if (document != nullptr)
        workspace->setWorkspaceState (document->getChildTree (IDs::Workspace));
    else
        workspace->getWorkArea().songDocumentReleased();
}

WaveformWorkArea* MainComponent::getWorkArea() const noexcept
{
    return workspace != nullptr ? &workspace->getWorkArea() : nullptr;
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

// The bar takes its 80 pixels first, the workspace gets what is left. In a window only 50 pixels
// high the bar takes all 50 and the workspace has height 0. The strip is taken off even when there
// is no bar.
void MainComponent::resized()
{
    auto r = getLocalBounds();
    const auto barArea = r.removeFromTop (juce::jmin (controlBarHeight, r.getHeight()));
    if (controlBar != nullptr)
        controlBar->setBounds (barArea);
    if (workspace != nullptr)
        workspace->setBounds (r.getX(), r.getY(), juce::jmax (0, r.getWidth()), juce::jmax (0, r.getHeight()));
}

void MainComponent::lookAndFeelChanged()
{
    // The program's other windows and the cover-art colours follow the theme too.
    if (auto* access = getProgramAccess())
        access->refreshAfterThemeChange();
    repaint();
}

// Tree listeners also hear about changes in child trees, so the tree is compared with the listened
// one first. The value is read again through settingFlag rather than from the tree, so a removed
// property falls back to its default.
void MainComponent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == listenedSettings && property == IDs::OXD_KeysControlNotes)
        keysControlNotesFlag = settingFlag (IDs::OXD_KeysControlNotes, true);
}

//==============================================================================
juce::ValueTree MainComponent::settingsTree() const
{
    // The fallback tree is a member, and copies of a ValueTree share their data. Without a
    // settings object, values written by flipSetting therefore stay readable for as long as this
    // component lives.
    if (auto* settings = AppSettings::getInstance())
        return settings->getAppSettingsTree();
    return fallbackSettings;
}

bool MainComponent::settingFlag (const juce::Identifier& id, bool defaultValue) const
{
    // A key the settings know takes their default, so a tick shows what the option's readers
    // (the chord lane, the analysis) see; the caller's default serves only unknown keys.
    if (auto* settings = AppSettings::getInstance())
    {
        const auto value = settings->getSetting (IDs::AppSettings, id);
        if (! value.isVoid())
            return (bool) value;
    }
    return (bool) settingsTree().getProperty (id, defaultValue);
}

// Judged by the transport, not by currentDocument. A state such as DeviceUnavailable still counts
// as loaded, so commands that really play sound have to exclude it themselves.
bool MainComponent::isSongLoaded() const
{
    return transport->getPlayState() != TransportModel::NoAudio;
}

// Both questions have the same answer, because the work area is part of the workspace and exists
// exactly as long as it does.
bool MainComponent::hasWorkspace() const { return workspace != nullptr; }
bool MainComponent::hasWorkArea() const { return workspace != nullptr; }

// While this is true, getCommandInfo greys the commands it computes a state for, whatever their
// group decided. No metronome model counts as no count-in.
bool MainComponent::isCountInRunning() const
{
    auto* metronome = DataModelStore::TryGet<MetronomeDataModel>();
    return metronome != nullptr && metronome->isCountInRunning();
}

bool MainComponent::isShuttingDown() const
{
    auto* app = getProgramAccess();
    return app != nullptr && app->isShuttingDownNow();
}

// This is the length of the beat timing list, 0 when the model has none; toggleGrid needs just to
// know whether it is above 0.
size_t MainComponent::numBarLines() const
{
    const auto timings = beats->getBeatTimings();
    return timings != nullptr ? timings->size() : 0;
}

// The audio model's length wins when it is positive; otherwise the length kept with the beats is
// used. With no audio length and beats that report 183.5 seconds the result is 183.5.
double MainComponent::songLength() const
{
    const auto audio = timeline.getAudioModelLength();
    return audio > 0.0 ? audio : beats->getAudioLength();
}

//==============================================================================
juce::ApplicationCommandTarget* MainComponent::getNextCommandTarget()
{
    // The main window is no command target: the chain goes on to the application object.
    if (auto* parent = findFirstTargetParentComponent())
        return parent;
    return juce::JUCEApplication::getInstance();
}

// The ids come from the same AppCommands module that fillFixedInfo reads, so names and ids are
// kept outside this class.
void MainComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    for (const auto& e : AppCommands::getMainComponentCommands())
        commands.add (e.id);
}

// Runs in layers: fixed texts, then the undo and redo names, then the computed state. An id
// without fixed info leaves at once, and del and selectAll keep what the fixed info gave them.
// Changes to enabling belong in the compute functions, as the layers below overwrite the result.
void MainComponent::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& result)
{
    if (! AppCommands::fillFixedInfo (id, result))
        return;

    if (id == CommandIDs::del || id == CommandIDs::selectAll)
        return;

    if (id == CommandIDs::undo || id == CommandIDs::redo)
    {
        // The name of the pending transaction is appended, so after all chords were deleted the
        // entry reads "Undo delete all chord markers". The names are those given to
        // beginNewTransaction by the editing commands.
        const bool isUndo = id == CommandIDs::undo;
        juce::String next;
        if (currentDocument != nullptr)
            next = isUndo ? currentDocument->getUndoManager().getUndoDescription()
                          : currentDocument->getUndoManager().getRedoDescription();
        result.shortName = (isUndo ? "Undo " : "Redo ") + next;
    }

    bool active = true, ticked = false;
    computeState (id, active, ticked);
    // These two conditions come after computeState so that no group can enable a command past
    // them. The tick is left alone: a toggle greyed by a count-in still shows its state.
    if (featureMissing (id) || isCountInRunning())
        active = false;

    result.setActive (active);
    result.setTicked (ticked);
}

void MainComponent::computeState (juce::CommandID id, bool& active, bool& ticked) const
{
    // Every command starts enabled with a song; each group below names the commands it decides.
    active = isSongLoaded();
    ticked = false;

    // The chain stops at the first function that returns true. A group may return true without
    // touching active, which keeps the song default set above. An id that no group knows, such as
    // downloadLyrics, ends up enabled with a song and unticked.
    computeEditState (id, active)
        || computeFileState (id, active)
        || computeViewState (id, active, ticked)
        || computeTransportState (id, active, ticked)
        || computeLoopState (id, active, ticked)
        || computeChordAndSectionState (id, active, ticked);
}

bool MainComponent::computeEditState (juce::CommandID id, bool& active) const
{
    using namespace CommandIDs;
    switch (id)
    {
        case undo:
        case redo:
            // Starts from disabled, because undo and redo depend on the document's history and not
            // on whether the transport has audio. While an analysis runs, both stay greyed even if
            // there is history.
            active = false;
            if (currentDocument != nullptr && ! currentDocument->isAnalysisRunning())
                active = id == undo ? currentDocument->getUndoManager().canUndo()
                                    : currentDocument->getUndoManager().canRedo();
            return true;
        case cut: case copy: case paste:
            active = false;
            return true;
        default:
            return false;
    }
}

bool MainComponent::computeFileState (juce::CommandID id, bool& active) const
{
    using namespace CommandIDs;
    switch (id)
    {
        case exportSongSheetPdf: case exportSongText:
        case showToolsPanel: case showAnalyzersPanel: case mainWindowToFront:
            active = true;
            return true;
        // MusicXML export is not held back by a running audio export. For the audio export a
        // missing player counts as "no export in progress".
        case exportAudio: case exportMusicXml:
            // One audio export at a time.
            active = currentDocument != nullptr && ! isShuttingDown()
                     && (id == exportMusicXml || player == nullptr || ! player->isExportInProgress());
            return true;
        case extControlTrack: case showPitches: case showSongSheet: case songSheetOptions:
            active = false;
            return true;
        case showSongInExplorer: case showMediaInExplorer: case replaceMedia:
            active = currentDocument != nullptr && ! isShuttingDown();
            return true;
        default:
            return false;
    }
}

bool MainComponent::computeViewState (juce::CommandID id, bool& active, bool& ticked) const
{
    using namespace CommandIDs;
    const bool song = isSongLoaded();
    switch (id)
    {
        // Both commands show the docked state as their tick. A panel that is merely slid out does
        // not tick either of them.
        case sidePanel: case dockSidePanel:
            active = hasWorkspace();
            ticked = active && workspace->isSidePanelDockedNow();
            return true;
        case toggleRandomPlay: case toggleAutoAdvance:
        {
            active = hasWorkArea();
            auto* playlists = DataModelStore::TryGet<PlaylistsDataModel>();
            ticked = active && playlists != nullptr
                  && (id == toggleRandomPlay ? playlists->getRandomize() : playlists->getAutoAdvance());
            return true;
        }
        case bottomPanel:
            active = hasWorkspace();
            ticked = active && workspace->isBottomPanelShown();
            return true;
        case timeSignatureTrack: case sectionTrack: case subSectionTrack: case chordTrack: case noteTrack:
        case lyricTrack: case showWaveform: case showStems: case scrollMinimum: case scrollContinuous:
        case scrollNone: case showPlaylist:
            active = hasWorkArea();
            // Reached by non-lane ids too, for which laneKindOf gives -1 and the tick stays as it
            // was.
            if (laneKindOf (id) >= 0)
                ticked = active && getWorkArea()->isTrackVisible (laneKindOf (id));
            if (id == showWaveform || id == showStems)
            {
                // Greyed where they cannot act: without a song there is nothing to show, and the
                // waveform needs the song's own audio (a song of stem files has none). Without a
                // song neither is ticked.
                const bool viewer = active && isSongLoaded();
                // Viewer mode 0 is the waveform and 1 the stems, the same numbers
                // performViewCommand passes to setMainViewer. The tick is worked out before active
                // is narrowed below, so the waveform entry can be ticked and greyed at once.
                ticked = viewer && getWorkArea()->getMainViewerMode() == (id == showWaveform ? 0 : 1);
                auto* audio = DataModelStore::TryGet<AudioDataModel>();
                active = viewer && (id == showStems || (audio != nullptr && audio->getPrimarySource() != nullptr));
            }
            if (id == scrollMinimum || id == scrollContinuous || id == scrollNone)
            {
                // The type is read from the view state, with jump scrolling assumed when nothing
                // is stored. Here 1 ticks scrollMinimum, 2 scrollContinuous and 0 scrollNone;
                // these numbers have to agree with the ViewAreaDataModel values that
                // setAutoScrollFromCommand passes on.
                const int type = viewArea->getState().getProperty (IDs::autoScrollType, ViewAreaDataModel::jumpScroll);
                ticked = type == (id == scrollMinimum ? 1 : id == scrollContinuous ? 2 : 0);
            }
            return true;
        case toggleOnscreenPiano:
            active = true;
            if (auto* piano = DataModelStore::TryGet<PianoBarDataModel>())
                ticked = piano->isShown();
            return true;
        case songInfo: case expandAllSections: case collapseAllSections:
            active = song && hasWorkArea();
            return true;
        case autoExpandSections:
            active = song && hasWorkArea();
            if (auto* sections = DataModelStore::TryGet<SectionsDataModel>())
                ticked = sections->getAutoExpand();
            return true;
        case toggleGrid:
            // The grid needs beat timings to draw, so an empty list greys the toggle, while the
            // tick still shows the stored choice.
            active = song && numBarLines() > 0;
            ticked = beats->isGridShown();
            return true;
        case zoomToFitNotes:
            active = timeline.getNumNoteMarkers() > 0;
            return true;
        case resetTrackHeights: case resetTrackOrdering: case stereoAsMono: case stemColourBackground:
        {
            // They act on the stem rows and lanes, which show while the stem mix plays.
            auto* header = hasWorkArea() ? getWorkArea()->getStemHeader() : nullptr;
            // The ticks below are read from the waveform view and do not depend on this, so the
            // stored choice stays visible while the command is greyed.
            active = header != nullptr && header->isShowingStems();
            if (id == stereoAsMono)
                ticked = hasWorkArea() && getWorkArea()->getWaveformView().getStemsAsMono();
            if (id == stemColourBackground)
                ticked = hasWorkArea() && getWorkArea()->getWaveformView().getStemsColourBackground();
            return true;
        }
        default:
            break;
    }

    if (inRange (id, songSheetZoomFirst, songSheetZoomLast))
    {
        // TODO(lyrovant): the song-sheet viewer (main viewer 3) waits for the song sheet's view.
        active = false;
        return true;
    }
    return false;
}

bool MainComponent::computeTransportState (juce::CommandID id, bool& active, bool& ticked) const
{
    using namespace CommandIDs;
    const auto playState = transport->getPlayState();
    // Speed commands are blocked while the phrase trainer is enabled and a loop is on. Either
    // condition alone leaves them free: an enabled trainer without a loop does not block them.
    const bool speedFree = hasWorkArea() && ! (phraseTrainer != nullptr && phraseTrainer->isEnabled() && transport->isLooping());
    switch (id)
    {
        case playResume:
            // The button shows pause only while the song plays: not without a song or a device.
            ticked = playState == TransportModel::Playing;
            return true;
        // Stricter than the song default, which accepts a song whose audio device is unavailable.
        case pausePlaying: case CommandIDs::startPlaying:
            active = playState != TransportModel::NoAudio && playState != TransportModel::DeviceUnavailable;
            return true;
        case keysNavigateNotes:
            ticked = keysControlNotesFlag;
            return true;
        case spacebarAction:
            ticked = transport->getSpacebarPlaysFromLast();
            return true;
        case speedPlus1Bpm: case speedPlus5Bpm: case speedMinus1Bpm: case speedMinus5Bpm:
            active = speedFree;
            return true;
        case playPreviousSong: case playNextSong: case playFromTop:
        {
            // The playlist decides here, not the loaded song, so a first song can be started from
            // the list while nothing is open. needsSong lets these ids through for the same
            // reason.
            auto* playlists = DataModelStore::TryGet<PlaylistsDataModel>();
            active = playlists != nullptr
                  && (id == playPreviousSong ? playlists->canPlayPrevious()
                      : id == playNextSong  ? playlists->canPlayNext() : playlists->hasSongs());
            return true;
        }
        default:
            break;
    }

    if (inRange (id, speed100, speed25) || inRange (id, speed90, speed10))
    {
        active = speedFree;
        return true;
    }
    return false;
}

bool MainComponent::computeLoopState (juce::CommandID id, bool& active, bool& ticked) const
{
    using namespace CommandIDs;
    const bool looping = transport->isLooping();
    switch (id)
    {
        case toggleLoop:
            ticked = looping;
            return true;
        case loopBetweenNotes:
            active = isSongLoaded() && hasWorkArea() && timeline.getNumNoteMarkers() > 0;
            return true;
        case zoomToFitLoop:
            active = looping;
            return true;
        // A loop that starts at 0 cannot move left. For a loop from 0 to 4 seconds in a 180 second
        // song, the left commands are greyed and the right ones enabled.
        case moveLoopLeft: case moveLoopBarLeft:
            active = looping && transport->getLoopRegion().getStart() > 0.0f;
            return true;
        case moveLoopRight: case moveLoopBarRight:
            // The length is rounded to float before the comparison. Compared as a double, a loop
            // edge holding the float form of the song's length could look slightly short of the
            // end.
            active = looping && transport->getLoopRegion().getEnd() < (float) songLength();
            return true;
        default:
            break;
    }

    // Covers the block of commands that move a loop edge by a unit; they need a loop to work on.
    if (inRange (id, expandLoopEndNextSection, reduceLoopStartNextSub))
    {
        active = looping && isSongLoaded();
        return true;
    }
    return false;
}

bool MainComponent::computeChordAndSectionState (juce::CommandID id, bool& active, bool& ticked) const
{
    using namespace CommandIDs;
    const bool song = isSongLoaded();
    switch (id)
    {
        case tidySections: case deleteAllSections: case tidySubSections: case deleteAllSubSections:
            // Tidying or deleting is refused while a section analysis runs.
            active = song && Analyzers::commandsEnabled && ! Analyzers::isAnalysisRunning (Analyzers::sectionsKind);
            return true;
        case traditionalNotation: case romanNotation: case nashvilleNotation:
            if (auto* chords = DataModelStore::TryGet<ChordsDataModel>())
                ticked = chords->getChordNotationFormat() == (id == traditionalNotation ? 0 : id == romanNotation ? 2 : 1);
            return true;
        case clickPlaysChords:
            ticked = settingFlag ("ClickPlaysChords", false);
            return true;
        case autoPlayChords:
            ticked = settingFlag ("AutoPlayChords", false);
            return true;
        case autoTidyChords:
            ticked = settingFlag (IDs::AutoTidyChords, false);
            return true;
        case simplifyAllChords: case simplifyChordsDialog:
            active = song && hasWorkArea();
            return true;
        default:
            return false;
    }
}

//==============================================================================
bool MainComponent::needsSong (juce::CommandID id)
{
    using namespace CommandIDs;
    // The listed ids are the exceptions, so an id not named here is taken to need a song. The
    // ranges follow the numeric order of CommandIDs: a new id placed inside one runs without a
    // document.
    return ! (id == sidePanel || inRange (id, bottomPanel, extControlTrack) || id == subSectionTrack
              || inRange (id, showWaveform, showAnalyzersPanel) || inRange (id, lyricTrack, mainWindowToFront)
              || inRange (id, playPreviousSong, toggleAutoAdvance));
}

// Toggles pass their current state through here and apply the answer instead of negating it
// themselves, because a remote command may ask for a definite state.
bool MainComponent::wantedState (const InvocationInfo& info, bool current)
{
    return RemoteCommandState::wantedState (info.commandID, current);
}

// The second argument makes the call asynchronous: the command is posted and runs from the message
// loop after the current handler has returned.
void MainComponent::invokeAsync (juce::CommandID id)
{
    commandManager.invokeDirectly (id, true);
}

// Enabling looks at the transport, but the commands work on currentDocument, so the document is
// tested here again. After that the groups are tried in order until one returns true; false tells
// the command system that this target did not carry out the command.
bool MainComponent::perform (const InvocationInfo& info)
{
    if (needsSong (info.commandID) && (isShuttingDown() || currentDocument == nullptr))
        return false;

    return performFileCommand (info) || performViewCommand (info) || performTransportCommand (info)
        || performLoopCommand (info) || performEditingCommand (info);
}
