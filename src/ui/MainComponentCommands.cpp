// The main component's file, lyric, view and editing commands.
#include "ui/MainComponent.h"

#include "model/practice/PlaylistsDataModel.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWrite.h"
#include "app/DataModelStore.h"
#include "app/FileManagerReveal.h"
#include "app/Identifiers.h"
#include "app/RemoteCommandState.h"
#include "model/ChordsDataModel.h"
#include "model/DspDataModel.h"
#include "model/LyricDataModel.h"
#include "model/NotesDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SnappingValue.h"
#include "model/SongDocument.h"
#include "model/SongInfoDataModel.h"
#include "model/ViewAreaDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PianoBarDataModel.h"
#include "model/practice/SongSheetDataModel.h"
#include "model/practice/StemsDataModel.h"
#include "model/practice/TransportModel.h"
#include "services/FileOpener.h"
#include "ui/AudioTrackHeader.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/SimplifyChordOptions.h"
#include "ui/WaveformWorkArea.h"
#include "ui/WorkspaceComponent.h"
#include "ui/export/SongExports.h"
#include "ui/lyrics/LyricDialogs.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/NotesMarkerTrack.h"
#include "ui/tracks/SectionMarkerTrack.h"

#include <iterator>

namespace
{
/** The main chord lane, or null without a work area. */
ChordMarkerTrack* mainChordLane()
{
    // Looked up at each call, since the callers include callbacks that run long after a dialog was
    // opened. MainComponent's destructor withdraws its work area, and a late call then gets null
    // instead of a dangling lane.
    auto* app = getProgramAccess();
    auto* area = app != nullptr ? app->getWaveformWorkArea() : nullptr;
    return area != nullptr ? area->getChordTrack() : nullptr;
}

/** What the "Simplify Chords" dialog's choice does: it becomes the simplification setting; then,
    when the action button was pressed, the chords are simplified to it, or, when it asks for more
    detail than the chords carry (a higher level, bass notes switched on), re-analysed after the
    user agrees to lose chord edits. */
void simplifyChordsChosen (int result, Chords::SimplifyChordsTo level, bool showBass)
{
    auto* settings = AppSettings::getInstance();
    // The old values have to be read before the new ones are stored below; otherwise the later
    // comparison would find no difference. The stored level is held to 0..3, and 2 stands in when
    // there are no settings.
    const int storedLevel = juce::jlimit (0, 3, settings != nullptr ? settings->getInt (IDs::AppSettings, IDs::SimplifyChords) : 2);
    // Without settings bass notes count as already shown, so bassSwitchedOn is false and cannot by
    // itself lead to a new analysis.
    const bool storedShowBass = settings == nullptr || settings->getBool (IDs::AppSettings, IDs::SimplifyChordsShowBass);
    const bool bassSwitchedOn = showBass && ! storedShowBass;

    // This happens for each result, before the button is looked at: closing the dialog in another
    // way still keeps the choice as the setting, it just leaves the existing chords alone.
    if (settings != nullptr)
    {
        settings->setSetting (IDs::AppSettings, IDs::SimplifyChords, (int) level);
        settings->setSetting (IDs::AppSettings, IDs::SimplifyChordsShowBass, showBass);
    }
    if (auto* chords = DataModelStore::TryGet<ChordsDataModel>())
        chords->setSimplifyTo ((int) level);

    if (result != 1)
        return;
    // A higher level needs detail that the present chords may have lost. Going from stored level 1
    // to 3 asks for a new analysis; going from 3 to 1 with bass unchanged skips the question and
    // simplifies the markers in place.
    if (storedLevel < (int) level || bassSwitchedOn)
    {
        // With a callback the box does not block: the call returns at once and the answer arrives
        // later, which is why the function returns right after it.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Simplify Chords",
                                            "By continuing this action any changes you made to chords will be lost.\n\nContinue?",
                                            {}, {}, nullptr,
                                            juce::ModalCallbackFunction::create ([] (int answer)
                                            {
                                                // 0 is the cancel answer. The chords stay as they
                                                // are, but the setting stored above is not rolled
                                                // back.
                                                if (answer == 0)
                                                    return;
                                                // Runs through the command manager, asynchronously,
                                                // so that the new analysis starts after the box's
                                                // callback has finished and follows the normal
                                                // command route.
                                                if (auto* commands = getProgramCommandManager())
                                                    commands->invoke (
                                                        juce::ApplicationCommandTarget::InvocationInfo (CommandIDs::reanalyseChords), true);
                                            }));
        return;
    }
    if (auto* lane = mainChordLane())
        lane->simplifyChordMarkers (true, true);
}

/** Asks for a file to save the lyrics to and writes them there (lines ended by CR LF, no
    byte-order mark, written to a temporary file first). A cancelled chooser writes nothing. */
void exportLyrics (SongDocument& document, bool asLrc)
{
    // This lookup decides whether a chooser is worth opening; the callback below fetches the model
    // again before it writes.
    auto* lyrics = DataModelStore::TryGet<LyricDataModel>();
    auto* settings = AppSettings::getInstance();
    if (lyrics == nullptr)
        return;

    // LRC and text exports each remember their own folder.
    const auto folder = juce::File (settings != nullptr ? (asLrc ? settings->getLyricExportLrcDir() : settings->getLyricExportTextDir())
                                                        : juce::String());
    const auto audioName = juce::File (document.getAudioFilePath (true)).getFileNameWithoutExtension();
    // A remembered folder may have been deleted or sit on a drive that is not connected, so it is
    // used only if it exists as a directory; the user's music folder takes its place otherwise.
    const auto startFolder = folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // The suggested name follows the song's audio file: "Blue Sky.wav" gives "Blue Sky.lrc" or
    // "Blue Sky.txt".
    const auto start = startFolder.getChildFile (audioName + (asLrc ? ".lrc" : ".txt"));

    // The chooser is opened asynchronously and must stay alive until the user answers. The
    // callback captures the shared pointer, which keeps the object alive after this function has
    // returned.
    auto chooser = std::make_shared<juce::FileChooser> (asLrc ? "Save lyric to LRC file..." : "Export lyric text to file...",
                                                         start, asLrc ? "*.lrc" : "*.txt", true);
    const auto flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;
    chooser->launchAsync (flags, [chooser, asLrc] (const juce::FileChooser& fc)
    {
        const auto file = fc.getResult();
        // An empty File is what a cancelled chooser returns; leaving here keeps the remembered
        // folder too.
        if (file == juce::File())
            return;
        // The song or program state may have changed while the chooser was open, so the model is
        // looked up again rather than captured. What is written are the lyrics at the moment of
        // saving, not those at the moment the command was chosen.
        auto* model = DataModelStore::TryGet<LyricDataModel>();
        if (model == nullptr)
            return;
        // The folder is remembered before the write, so it is kept even when writing fails.
        if (auto* s = AppSettings::getInstance())
        {
            if (asLrc)
                s->setLyricExportLrcDir (file.getParentDirectory().getFullPathName());
            else
                s->setLyricExportTextDir (file.getParentDirectory().getFullPathName());
        }
        const auto text = asLrc ? model->exportLrc() : model->getLyricsText (true);
        // Line ends are first reduced to a bare LF and then widened to CR LF. Without the first
        // step, a line that already ends in CR LF would come out as CR CR LF.
        if (const auto written = AtomicFileWrite::writeText (file, text.replace ("\r\n", "\n").replace ("\n", "\r\n"));
            written.failed())
        {
            juce::Logger::writeToLog ("Export Lyrics: " + written.getErrorMessage());
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Export Lyrics",
                                                    "Unable to write " + file.getFullPathName() + "\n\n"
                                                        + written.getErrorMessage());
        }
    });
}
/** Opens the lyric import dialog of a kind; OK imports its text into the lyric model. */
void importLyrics (bool asLrc)
{
    // Tested here so that the dialog is not opened with a null model. The import itself happens in
    // the callback, which fetches the models again when OK is pressed.
    auto* model = DataModelStore::TryGet<LyricDataModel>();
    if (model == nullptr)
        return;
    LyricImportDialog::ShowDialog (model, asLrc ? "Import LRC/Synchronized Lyric" : "Import TEXT Lyric",
                                   asLrc ? "LRC" : "TEXT", asLrc ? "*.lrc" : "*.txt",
                                   [asLrc] (int result, const juce::String& text)
                                   {
                                       auto* lyrics = DataModelStore::TryGet<LyricDataModel>();
                                       auto* audio = DataModelStore::TryGet<AudioDataModel>();
                                       // Results other than 1 import nothing, and the check also
                                       // covers a lyric model that has gone since the dialog was
                                       // opened.
                                       if (result != 1 || lyrics == nullptr)
                                           return;
                                       // Both import functions receive the audio length in
                                       // seconds; it is 0 when no audio model is registered.
                                       const auto length = audio != nullptr ? (float) audio->getAudioLength() : 0.0f;
                                       // OK on the untouched dialog must not make its prompt a lyric line.
                                       const auto lyricText = text.trim() == LyricImportDialog::placeholderText ? juce::String() : text;
                                       const bool imported = asLrc ? lyrics->importLrc (lyricText, length)
                                                                   : lyrics->importPlainLyrics (lyricText, length);
                                       // A false result means that no lyric line came out of the
                                       // text, and the message names the reason for each format.
                                       // On success the lyric lane is made visible, through the
                                       // program object because this callback has no component to
                                       // ask.
                                       if (! imported)
                                           juce::AlertWindow::showMessageBoxAsync (
                                               juce::MessageBoxIconType::WarningIcon, "Import Lyrics",
                                               asLrc ? "No timed lyric lines were found. LRC lines start with a time such as [01:23.45]."
                                                     : "There are no lyric lines to import.");
                                       else if (auto* program = getProgramAccess())
                                           if (auto* area = program->getWaveformWorkArea())
                                               area->setTrackVisible (WaveformWorkArea::lyricsKind, true);
                                   });
}
} // namespace

// True means that the id belongs to this group, not that something happened: a command whose model
// or document is absent also returns true. This keeps perform from trying the id in the other
// groups.
bool MainComponent::performFileCommand (const InvocationInfo& info)
{
    using namespace CommandIDs;
    switch (info.commandID)
    {
        case downloadLyrics:
            // The request goes to the lyric model, so nothing is awaited or reported here.
            if (auto* lyrics = DataModelStore::TryGet<LyricDataModel>())
                lyrics->fetchLyricsForCurrentSong (false, true);
            return true;
        case importLyricLrc:
        case importLyricText:
            if (currentDocument != nullptr)
                importLyrics (info.commandID == importLyricLrc);
            return true;
        case songInfo:
            if (auto* songInfoModel = DataModelStore::TryGet<SongInfoDataModel>())
                songInfoModel->ShowSongInfoDialog ({});
            return true;
        case exportLyricLrc:
        case exportLyricText:
            if (currentDocument != nullptr)
                exportLyrics (*currentDocument, info.commandID == exportLyricLrc);
            return true;
        case exportAudio:
            SongExports::exportAudio (currentDocument, player);
            return true;
        case exportMusicXml:
            SongExports::exportMusicXml (currentDocument);
            return true;
        case showSongInExplorer:
            if (currentDocument != nullptr)
                revealInFileManager (currentDocument->getFile());
            return true;
        case showMediaInExplorer:
            // For a video song the video file is shown rather than its soundtrack, which is a
            // separate file reached through getAudioFilePath.
            if (currentDocument != nullptr)
                revealInFileManager (juce::File (currentDocument->isVideoSong() ? currentDocument->getVideoFilePath (true)
                                                                                : currentDocument->getAudioFilePath (true)));
            return true;
        case replaceMedia:
            // A video song takes another video, whose soundtrack is then imported again.
            if (currentDocument != nullptr && currentDocument->isVideoSong())
            {
                // The soundtrack is imported again only after the browse call reports success, so
                // a cancelled choice leaves the existing audio untouched.
                if (currentDocument->browseForVideoFile ("Select Video file"))
                    if (auto* access = getProgramAccess())
                        if (auto* opener = access->getFileOpener())
                            opener->reextractVideoAudio (*currentDocument);
            }
            else if (currentDocument != nullptr)
            {
                currentDocument->browseForAudioFile ("Select Audio file");
            }
            return true;
        default:
            return false;
    }
}

// Each branch changes a model or the workspace, and most of them then call commandStatusChanged,
// which makes menus and buttons query getCommandInfo again. A new toggle that leaves out this call
// would keep showing its old tick until some other update.
bool MainComponent::performViewCommand (const InvocationInfo& info)
{
    using namespace CommandIDs;
    const auto id = info.commandID;
    switch (id)
    {
        case showToolsPanel:
        case showAnalyzersPanel:
            if (workspace != nullptr)
                workspace->showBottomTab (id == showToolsPanel ? BottomPanelContent::toolsTab : BottomPanelContent::analyzersTab);
            commandManager.commandStatusChanged();
            return true;
        case sidePanel:
            if (workspace != nullptr)
            {
                // Three cases in order. A remote request sets the docking to the wanted state.
                // Otherwise a docked panel is undocked, and an undocked one slides in or out.
                // Pressed repeatedly from the docked state, the command first undocks and from
                // then on flips the sliding panel; it does not dock again by itself.
                if (const auto wanted = RemoteCommandState::requested (id))
                    workspace->setSidePanelDocked (*wanted);
                else if (workspace->isSidePanelDockedNow())
                    workspace->setSidePanelDocked (false);
                else
                    workspace->setSidePanelShown (! workspace->getSlidingPanel().isShown());
            }
            commandManager.commandStatusChanged();
            return true;
        case dockSidePanel:
            // Unlike sidePanel this is no toggle: without a remote request the panel is docked,
            // and undocking takes a request with the value false.
            if (workspace != nullptr)
                workspace->setSidePanelDocked (RemoteCommandState::requested (id).value_or (true));
            commandManager.commandStatusChanged();
            return true;
        case playPreviousSong: case playNextSong: case playFromTop: case toggleRandomPlay: case toggleAutoAdvance:
        case showPlaylist:
            performPlaylistCommand (id);
            commandManager.commandStatusChanged();
            return true;
        case toggleOnscreenPiano:
            // The piano exists independently of a song, so just its model is tested here.
            if (auto* piano = DataModelStore::TryGet<PianoBarDataModel>())
                piano->setShown (wantedState (info, piano->isShown()));
            commandManager.commandStatusChanged();
            return true;
        case bottomPanel:
            if (workspace != nullptr)
                workspace->setBottomPanelVisible (wantedState (info, workspace->isBottomPanelShown()));
            commandManager.commandStatusChanged();
            return true;
        case timeSignatureTrack:
        case sectionTrack:
        case subSectionTrack:
        case chordTrack:
        case lyricTrack:
        case noteTrack:
            if (auto* area = getWorkArea())
            {
                // The last branch stands for chordTrack. That holds because the case labels admit
                // just these six ids; a seventh label without its own branch would act on the
                // chord lane.
                const int kind = id == timeSignatureTrack ? WaveformWorkArea::timeSignatureKind
                               : id == sectionTrack ? WaveformWorkArea::sectionsKind
                               : id == subSectionTrack ? WaveformWorkArea::subSectionsKind
                               : id == lyricTrack ? WaveformWorkArea::lyricsKind
                               : id == noteTrack ? WaveformWorkArea::notesKind : WaveformWorkArea::chordsKind;
                // The current visibility is read from the work area itself, so the toggle is right
                // even if the lane was shown by other means, such as a lyric import.
                area->setTrackVisible (kind, wantedState (info, area->isTrackVisible (kind)));
                if (auto* commands = getProgramCommandManager())
                    commands->commandStatusChanged();
            }
            return true;
        case showWaveform:
        case showStems:
        {
            // Stem playback follows the view: the stems view plays the stem mix when there is one.
            const bool stemsView = id == showStems;
            if (auto* stems = DataModelStore::TryGet<StemsDataModel>())
                stems->setStemsEnabled (stemsView, false, true);
            // The numbers are the viewer modes that computeViewState compares for its ticks: 1 for
            // stems, 0 for the waveform.
            if (workspace != nullptr)
                workspace->setMainViewer (stemsView ? 1 : 0);
            commandManager.commandStatusChanged();
            return true;
        }
        case resetTrackHeights:
        case resetTrackOrdering:
        case stereoAsMono:
        case stemColourBackground:
            performStemHeaderCommand (info);
            return true;
        case mainWindowToFront:
            if (auto* top = getTopLevelComponent())
            {
                // Raising the window and taking the keyboard focus go together, so key presses
                // reach the main window after the switch.
                top->toFront (true);
                top->grabKeyboardFocus();
            }
            return true;
        case scrollMinimum:
        case scrollNone:
        case scrollContinuous:
            setAutoScrollFromCommand (id);
            return true;
        case autoExpandSections:
            if (auto* sections = DataModelStore::TryGet<SectionsDataModel>())
                sections->setAutoExpand (! sections->getAutoExpand());
            return true;
        case expandAllSections: case collapseAllSections:
            if (auto* sheet = DataModelStore::TryGet<SongSheetDataModel>())
            {
                if (id == expandAllSections)
                    sheet->expandAllSections();
                else
                    sheet->collapseAllSections();
            }
            return true;
        // Swallowed without an action. computeFileState keeps these ids greyed, and returning true
        // stops the search through the other groups.
        case extControlTrack: case showPitches: case showSongSheet: case songSheetOptions:
            return true;
        default:
            break;
    }

    if (id >= songSheetZoomFirst && id <= songSheetZoomLast)
    {
        // The position in the table is the id's distance from songSheetZoomFirst: the first id
        // gives 150 percent, the one three further on gives 90. The table therefore has to follow
        // the order of the ids.
        static constexpr int kZoomPercents[] = { 150, 120, 100, 90, 80, 70, 60, 50, 40, 30 };
        // Stops the build when ids are added to or removed from the range without a matching table
        // entry, which would otherwise let the index below run past the end. It checks the count,
        // not the order.
        static_assert (std::size (kZoomPercents) == size_t (songSheetZoomLast - songSheetZoomFirst + 1));
        if (auto* sheet = DataModelStore::TryGet<SongSheetDataModel>())
            sheet->setZoomLevel (kZoomPercents[id - songSheetZoomFirst]);
        return true;
    }
    return false;
}

// Expects one of the four stem ids; the last else takes whatever is left as stemColourBackground.
// The header is required for all four, including the two that act on the waveform view or the work
// area, so without it nothing changes.
void MainComponent::performStemHeaderCommand (const InvocationInfo& info)
{
    using namespace CommandIDs;
    const auto id = info.commandID;
    auto* area = hasWorkArea() ? getWorkArea() : nullptr;
    auto* header = area != nullptr ? area->getStemHeader() : nullptr;
    if (header == nullptr)
        return;
    if (id == resetTrackHeights)
        header->resetTrackHeights();
    else if (id == resetTrackOrdering)
        header->sortTracks();
    else if (id == stereoAsMono)
        area->getWaveformView().setStemsAsMono (wantedState (info, area->getWaveformView().getStemsAsMono()));
    else
        area->setStemsColourBackground (wantedState (info, area->getWaveformView().getStemsColourBackground()));
    // Refreshes the ticks of the mono and colour toggles. The early return above skips it, as
    // nothing has changed then.
    commandManager.commandStatusChanged();
}

void MainComponent::setAutoScrollFromCommand (juce::CommandID id)
{
    using namespace CommandIDs;
    // The "minimum" command maps to jump scrolling, and anything that is neither scrollMinimum nor
    // scrollNone becomes continuous, so callers must pass just the three scroll ids.
    const auto type = id == scrollMinimum ? ViewAreaDataModel::jumpScroll
                    : id == scrollNone ? ViewAreaDataModel::noScroll : ViewAreaDataModel::continuousScroll;
    // The view model takes effect now; the copy in the settings is written separately below, and
    // is skipped when there are none.
    viewArea->setAutoScrollType (type);
    auto* settings = AppSettings::getInstance();
    if (settings != nullptr)
        settings->setAutoScroll ((int) type);
    if (type == ViewAreaDataModel::continuousScroll && settings != nullptr)
    {
        auto& props = settings->getPropertiesFile();
        const int asks = props.getIntValue ("OpenGLAsks", 0);
        // The hint is shown at most once per properties file. The counter starts at 0 and becomes
        // 1 with the first message, after which this test fails. With OpenGL already on, no
        // message appears and the counter is not used up.
        if (asks < 1 && ! (bool) settingsTree().getProperty (IDs::UseOpenGL, false))
        {
            props.setValue ("OpenGLAsks", asks + 1);
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Continous Scrolling Performance",
                "You may be able to improve scrolling performance by enabling the OpenGL renderer in Settings dialog.");
        }
    }
}

void MainComponent::performPlaylistCommand (juce::CommandID id)
{
    using namespace CommandIDs;
    auto* playlists = DataModelStore::TryGet<PlaylistsDataModel>();
    // Nothing happens while a modal component is open, which keeps the song from being switched
    // underneath a dialog. The rule covers the two toggles and showPlaylist as well.
    if (playlists == nullptr || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return;
    switch (id)
    {
        // Stepping back or forward needs an active playlist as a point of reference; playFromTop
        // has no such condition here and leaves the choice to the model.
        case playPreviousSong:
            if (playlists->getActivePlaylist() != nullptr)
                playlists->playPrevious (true);
            break;
        case playNextSong:
            if (playlists->getActivePlaylist() != nullptr)
                playlists->playNext (true);
            break;
        case playFromTop:
            playlists->playFirst();
            break;
        case toggleRandomPlay:
            // Asks RemoteCommandState directly because this function receives the bare id; the
            // member wantedState forwards to the same call.
            playlists->setRandomize (RemoteCommandState::wantedState (id, playlists->getRandomize()));
            break;
        case toggleAutoAdvance:
            playlists->setAutoAdvance (RemoteCommandState::wantedState (id, playlists->getAutoAdvance()));
            break;
        case showPlaylist:
            if (workspace != nullptr)
                workspace->showSideTab (RightSidebarContent::kPlaylistTab);
            break;
        default:
            break;
    }
}

// Works in two stages. The first switch handles commands that act through models and lanes and
// tolerate a missing document, with a null undo manager. The second holds the standard editing
// ids, which make no sense without an undo history and are reached only with a document.
bool MainComponent::performEditingCommand (const InvocationInfo& info)
{
    using namespace CommandIDs;
    const auto id = info.commandID;
    auto* undoManager = currentDocument != nullptr ? &currentDocument->getUndoManager() : nullptr;

    switch (id)
    {
        case deleteAllSections:
        case deleteAllSubSections:
            if (auto* sections = DataModelStore::TryGet<SectionsDataModel>())
            {
                // A new named transaction makes the whole deletion one undo step, separate from
                // the edit before it. The name reappears in the menu text built by getCommandInfo.
                if (undoManager != nullptr)
                    undoManager->beginNewTransaction (id == deleteAllSections ? "delete all section markers"
                                                                              : "delete all sub-section markers");
                // The first argument selects the lane: true for sections, false for sub-sections.
                // The undo manager is the one whose transaction was just opened, so the change
                // lands in that step.
                sections->resetToSingleSection (id == deleteAllSections, undoManager);
            }
            return true;
        case tidySections:
        case tidySubSections:
            // Section starts go to the nearest bar line; the lane opens "Tidy up timings".
            if (auto* area = getWorkArea())
                if (auto* lane = id == tidySections ? area->getSectionTrack() : area->getSubSectionTrack())
                    lane->tidyMarkerTimings ((int) SnappingValue::bar, true);
            return true;
        case tidyChords:
            // Chord starts go to the nearest beat; the lane opens "Tidy up timings".
            if (auto* area = getWorkArea())
                if (auto* lane = area->getChordTrack())
                    lane->tidyMarkerTimings ((int) SnappingValue::oneBeat, true);
            return true;
        case deleteAllChords:
            if (auto* chords = DataModelStore::TryGet<ChordsDataModel>())
            {
                if (undoManager != nullptr)
                    undoManager->beginNewTransaction ("delete all chord markers");
                chords->resetToSingleChord (undoManager);
            }
            return true;
        case traditionalNotation:
        case romanNotation:
        case nashvilleNotation:
            if (auto* chords = DataModelStore::TryGet<ChordsDataModel>())
                chords->setChordNotationFormat (id == traditionalNotation ? 0 : id == romanNotation ? 2 : 1);
            return true;
        case clickPlaysChords:
            // With a settings object its own getter and setter are used. flipSetting serves the
            // other case, where the value goes to the component's fallback tree.
            if (auto* settings = AppSettings::getInstance())
                settings->setClickPlaysChords (wantedState (info, settings->getClickPlaysChords()));
            else
                flipSetting ("ClickPlaysChords", false, info);
            return true;
        case autoPlayChords:
            // The setting has to be flipped before the test below, which reads it back: only when
            // the new value is off is the sounding chord stopped.
            flipSetting ("AutoPlayChords", false, info);
            if (auto* piano = DataModelStore::TryGet<PianoBarDataModel>(); piano != nullptr && ! PianoBarDataModel::getAutoPlayChords())
                piano->playChord ({}, 0, true, 0.0); // chord following off: the chord that sounds stops
            return true;
        case autoTidyChords:
            flipSetting (IDs::AutoTidyChords, false, info);
            return true;
        case simplifyAllChords:
            if (auto* lane = mainChordLane())
                lane->simplifyChordMarkers (true, true);
            return true;
        case simplifyChordsDialog:
        {
            auto* chords = DataModelStore::TryGet<ChordsDataModel>();
            const auto* settings = AppSettings::getInstance();
            // The dialog opens at the level the chord model uses, or 2 without a model. Clamping
            // to 0..3 comes before the cast to the enum, so an odd stored number cannot become an
            // undefined level.
            const int level = juce::jlimit (0, 3, chords != nullptr ? chords->getSimplifyTo() : 2);
            const bool showBass = settings == nullptr || settings->getBool (IDs::AppSettings, IDs::SimplifyChordsShowBass);
            // The dialog reports back to simplifyChordsChosen, which stores the choice and decides
            // between simplifying in place and a new analysis.
            SimplifyChordOptions::ShowDialog ((Chords::SimplifyChordsTo) level, showBass, simplifyChordsChosen);
            return true;
        }
        case insertNoteMarker:
            // Through the notes lane, so the note is numbered and coloured as the lane's own.
            if (auto* area = getWorkArea(); area != nullptr && area->getNotesTrack() != nullptr)
            {
                // Gives the added note its own undo step. The lane check comes first, so no
                // transaction is opened when there is no lane to add to.
                if (undoManager != nullptr)
                    undoManager->beginNewTransaction ("added note");
                area->getNotesTrack()->addMarker ((float) transport->getPlayheadTime(), -1, -1, nullptr);
            }
            return true;
        default:
            break;
    }

    // From here on the undo manager is used without further tests. Returning false marks the id as
    // not carried out, and as this is the last group in perform, that becomes perform's own
    // result.
    if (undoManager == nullptr)
        return false;

    // The standard editing IDs: each starts a new (unnamed) transaction first.
    switch (id)
    {
        case undo:
        case redo:
            undoManager->beginNewTransaction();
            if (id == undo)
                undoManager->undo();
            else
                undoManager->redo();
            // Views that follow the document's change messages update before the next command.
            currentDocument->dispatchPendingMessages();
            // Closes the step again, so that the next edit opens a transaction of its own instead
            // of joining one that came out of the undo or redo.
            undoManager->beginNewTransaction();
            return true;
        case del: case cut: case copy: case paste: case selectAll:
            // For these ids only a transaction boundary is set here; the document's content is not
            // touched.
            undoManager->beginNewTransaction();
            return true;
        default:
            return false;
    }
}

// The current value is read through settingFlag, which knows the settings' own defaults, so a key
// that was not stored yet flips from the value its readers see: with a default of false the first
// call writes true. The null undo manager keeps settings out of the song's undo history.
void MainComponent::flipSetting (const juce::Identifier& id, bool defaultValue, const InvocationInfo& info)
{
    settingsTree().setProperty (id, wantedState (info, settingFlag (id, defaultValue)), nullptr);
}
