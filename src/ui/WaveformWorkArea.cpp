/*
 * Builds and stacks the marker lanes, their headers, the waveform or stems viewer and the
 * scrollbar, and keeps them tied to the open song. The layout state holds which lanes show and
 * which viewer is up; resized turns lane visibility and heights into bounds. When the song's audio
 * changes, the viewer is decided again and the lanes get the new song's undo manager, which
 * songDocumentReleased takes away before the document goes. Header menus either act on their lane
 * directly or send application commands.
 */
#include "ui/WaveformWorkArea.h"

#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/DspDataModel.h"
#include "model/SongDocument.h"
#include "model/practice/StemsDataModel.h"
#include "ui/AudioTrackHeader.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/TrackHeader.h"
#include "ui/WaveOverlay.h"
#include "ui/WaveformView.h"
#include "ui/WaveformViewScrollbar.h"
#include "ui/WaveformWorkAreaLayout.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/ChordMarkerTrack.h"
#include "ui/tracks/LyricMarkerTrack.h"
#include "ui/tracks/MarkerTrack.h"
#include "ui/tracks/NotesMarkerTrack.h"
#include "ui/tracks/SectionMarkerTrack.h"
#include "ui/tracks/TimeSigMarkerTrack.h"

namespace
{
// Settings of the "AppSettings" tree that the viewer reads at construction.
const juce::Identifier kStemsAsMono { "StemsAsMono" };
const juce::Identifier kStemsColorBg { "StemsColorBg" };

// The default is returned both when there is no settings object and when the tree lacks the
// property, so a caller can't tell a stored value from a missing one.
bool appSetting (const juce::Identifier& id, bool defaultValue)
{
    if (auto* settings = AppSettings::getInstance())
        return (bool) settings->getAppSettingsTree().getProperty (id, defaultValue);
    return defaultValue;
}

// Tells the command manager's listeners that ticks and enabled states may have changed. Without a
// manager it does nothing.
void commandStatusChanged()
{
    if (auto* commands = getProgramCommandManager())
        commands->commandStatusChanged();
}

// Item ids of the lane header menus.
enum HeaderMenuIds
{
    // Zero must stay unused, because a popup menu returns it when it is dismissed without a
    // choice.
    deleteAllItem = 3,
    hideTrackItem = 4,
    tidyItem = 6,
    simplifyChordsItem = 8,
    // The three notation ids must stay consecutive and in this order: the chord menu's handler
    // subtracts the first of them to get the format to store, so Nashville gives 11 - 10 = 1.
    normalNotationItem = 10,
    nashvilleNotationItem = 11,
    romanNotationItem = 12,
    refreshColoursItem = 20,
    editLabelSetItem = 21,
    refreshAllColoursItem = 22
};

// Posts the command to the message loop, so it runs after the menu handler that asked for it has
// returned. The lambda copies the id and looks the command manager up again when it runs, as the
// manager may be gone by then.
void invokeAsync (int commandId)
{
    juce::MessageManager::callAsync ([commandId]
                                     {
                                         if (auto* commands = getProgramCommandManager())
                                             commands->invokeDirectly (commandId, true);
                                     });
}

/** Whether an application command would run now: an item that invokes it is greyed otherwise,
    so that choosing it is never silently ignored. */
bool isCommandActive (int commandId)
{
    auto* commands = getProgramCommandManager();
    if (commands == nullptr)
        return false;
    juce::ApplicationCommandInfo info (commandId);
    // Besides finding the target, this call fills info with the target's current flags, which the
    // last line tests. A command that nobody handles counts as inactive.
    if (commands->getTargetForCommand (commandId, info) == nullptr)
        return false;
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
}

// The item takes its text, tick and enabled state from the registered command, and choosing it
// invokes that command, so the result handlers below need no case for it. A command the manager
// doesn't know adds no item.
void addCommandItem (juce::PopupMenu& menu, int commandId)
{
    if (auto* commands = getProgramCommandManager())
        menu.addCommandItem (commands, commandId);
}

/** The items every marker-lane header menu ends with. */
void addCommonHeaderItems (juce::PopupMenu& menu, TrackHeader& header)
{
    // The ids added here come back as the result that the handler in addMarkerLaneMenu switches
    // on, so a new item needs a case there as well.
    menu.addItem (editLabelSetItem, "Edit Label-Color Scheme...", header.canEditLabelSet());
    menu.addItem (refreshColoursItem, "Refresh Colors for track");
    menu.addItem (refreshAllColoursItem, "Refresh Colors for ALL tracks");
    menu.addSeparator();
    menu.addItem (deleteAllItem, "Delete all markers");
    menu.addItem (hideTrackItem, "Hide track");
}

// Stands in for the list of a missing data model: a valid tree of the expected type without
// children, so that the lane can still be built and laid out.
juce::ValueTree emptyMarkerList (const juce::Identifier& type)
{
    return juce::ValueTree (type);
}
} // namespace

// Of the models, dsp is handed to the viewer as a pointer, while the view area, transport,
// thumbnails, beats, audio and stems are dereferenced there and so must not be null. The order
// below matters: the bar lane exists before the lanes that draw its lines, and the lanes before
// the headers that point at them.
WaveformWorkArea::WaveformWorkArea (juce::ValueTree layoutStateToUse, ViewAreaDataModel* viewAreaModel, DspDataModel* dsp,
                                    TransportModel* transportModel, AudioThumbnailDataModel* thumbnails, BeatsDataModel* beatsModel,
                                    AudioDataModel* audioModel, StemsDataModel* stems)
    : layoutState (layoutStateToUse),
      viewArea (viewAreaModel),
      transport (transportModel),
      beats (beatsModel),
      audio (audioModel)
{
    setName ("WaveformWorkArea");
    setOpaque (true);

    stemsModel = stems;
    waveformView = std::make_unique<WaveformView> (layoutState, *viewArea, dsp, *transport, *thumbnails, *beats, *audio, *stems);
    waveformView->setStemsAsMono (appSetting (kStemsAsMono, true));
    mainViewer = waveformView.get();
    addAndMakeVisible (*waveformView);

    barTrack = std::make_unique<BarTrack> (viewArea, transport, beats);
    addAndMakeVisible (*barTrack);
    // Puts the bar lane behind the viewer, which was added before it. Children added later go in
    // front by themselves.
    barTrack->toBack();
    waveformView->createBarLineDrawer (barTrack.get());

    scrollbar = std::make_unique<WaveformViewScrollbar> (viewArea);
    addAndMakeVisible (*scrollbar);

    // Either model may be missing, so the code below tests these two pointers before calling into
    // them and gives the lanes an empty list instead.
    sections = DataModelStore::TryGet<SectionsDataModel>();
    chords = DataModelStore::TryGet<ChordsDataModel>();
    // These values write straight through to the layout state without an undo manager, so showing
    // or hiding a lane is no undo step. Where the property is missing, the section and chord lanes
    // start shown and the other four hidden.
    timeSigVisible.referTo (layoutState, IDs::IsTimeSignatureTrackVisible, nullptr, false);
    sectionVisible.referTo (layoutState, IDs::IsSectionTrackVisible, nullptr, true);
    subSectionVisible.referTo (layoutState, IDs::IsSubSectionTrackVisible, nullptr, false);
    chordVisible.referTo (layoutState, IDs::IsChordTrackVisible, nullptr, true);
    notesVisible.referTo (layoutState, IDs::IsNoteTrackVisible, nullptr, false);
    lyricVisible.referTo (layoutState, IDs::IsLyricTrackVisible, nullptr, false);

    auto* timeSigs = DataModelStore::TryGet<TimeSignatureDataModel>();
    timeSigTrack = std::make_unique<TimeSigMarkerTrack> (timeSigs != nullptr ? timeSigs->getState() : emptyMarkerList (IDs::TimeSigs),
                                                         viewArea, beats, timeSigs);
    sectionTrack = std::make_unique<SectionMarkerTrack> (
        sections != nullptr ? sections->getSectionTimings() : emptyMarkerList (IDs::SectionTimings), "Structure", viewArea,
        beats, AppLookAndFeel::sectionLaneGroup, "Section", true);
    subSectionTrack = std::make_unique<SectionMarkerTrack> (
        sections != nullptr ? sections->getSubSectionTimings() : emptyMarkerList (IDs::SubSectionTimings), "Sub-structure",
        viewArea, beats, AppLookAndFeel::sectionLaneGroup, "Sub-section", true);
    // Both section lanes are of one class; this flag is what tells the sub-section lane from the
    // main one.
    subSectionTrack->setMainSectionLane (false);
    chordTrack = std::make_unique<ChordMarkerTrack> (chords != nullptr ? chords->getChords() : emptyMarkerList (IDs::Chords),
                                                     "Chords", viewArea, beats, chords, AppLookAndFeel::chordLaneGroup, "Chord",
                                                     true);
    auto* notes = DataModelStore::TryGet<NotesDataModel>();
    notesTrack = std::make_unique<NotesMarkerTrack> (notes != nullptr ? notes->getState() : emptyMarkerList (IDs::Markers), notes,
                                                     "Notes", viewArea, beats, AppLookAndFeel::notesLaneGroup, "Note");
    auto* lyrics = DataModelStore::TryGet<LyricDataModel>();
    lyricTrack = std::make_unique<LyricMarkerTrack> (lyrics != nullptr ? lyrics->getState() : emptyMarkerList (IDs::Lyric), lyrics,
                                                     "Lyrics", viewArea, beats, AppLookAndFeel::chordLaneGroup, "Lyrics",
                                                     transport);
    // The links run both ways between sections and chords and between sections and notes, so they
    // can be made only after the lanes at both ends exist.
    sectionTrack->setSubSectionTrack (subSectionTrack.get());
    sectionTrack->setChordTrack (chordTrack.get());
    chordTrack->setSectionTrack (sectionTrack.get());
    sectionTrack->setNotesTrack (notesTrack.get());
    notesTrack->setSectionTrack (sectionTrack.get());
    for (MarkerTrack* lane : { (MarkerTrack*) timeSigTrack.get(), (MarkerTrack*) sectionTrack.get(),
                               (MarkerTrack*) subSectionTrack.get(), (MarkerTrack*) chordTrack.get(),
                               (MarkerTrack*) notesTrack.get(), (MarkerTrack*) lyricTrack.get() })
    {
        lane->finishSetup();
        lane->createBarLineDrawer (barTrack.get());
        addAndMakeVisible (*lane);
    }
    // Hands the lane its own list once more, now that its section link and bar lines are in place.
    // There is no undo manager yet; audioSourceChanged supplies the song's.
    chordTrack->setState (chordTrack->getState(), nullptr);

    overlay = std::make_unique<waveOverlay> (barTrack.get(), viewArea, transport);
    addAndMakeVisible (*overlay);
    // The headers, and extra lanes added later on, become children after the overlay and would
    // otherwise be placed in front of it.
    overlay->setAlwaysOnTop (true);

    setupTrackHeaders();

    const bool colouredStems = appSetting (kStemsColorBg, true);
    if (colouredStems != waveformView->getStemsColourBackground())
        waveformView->setStemsColourBackground (colouredStems);

    // Listening starts only after the lanes and headers have been built, because the callbacks use
    // them without testing for null.
    if (sections != nullptr)
        sections->addListener (this);
    if (chords != nullptr)
        chords->addListener (this);
    audio->addListener (this);

    // Passing each value's own current setting looks idle, but it brings lane and header into line
    // with the layout state and writes the default into the tree where the property was missing.
    applyTrackVisibility (timeSigTrack.get(), timeSigHeader.get(), timeSigVisible, timeSigVisible.get());
    applyTrackVisibility (sectionTrack.get(), sectionHeader.get(), sectionVisible, sectionVisible.get());
    applyTrackVisibility (subSectionTrack.get(), subSectionHeader.get(), subSectionVisible, subSectionVisible.get());
    applyTrackVisibility (chordTrack.get(), chordHeader.get(), chordVisible, chordVisible.get());
    applyTrackVisibility (notesTrack.get(), notesHeader.get(), notesVisible, notesVisible.get());
    applyTrackVisibility (lyricTrack.get(), lyricHeader.get(), lyricVisible, lyricVisible.get());
    resized();

    setMainViewer ((int) layoutState.getProperty (IDs::MainViewerDisplaying, 0));
    // With true, this object also hears mouse events that go to nested children such as the lanes
    // and headers, which would otherwise not reach it.
    addMouseListener (this, true);
}

WaveformWorkArea::~WaveformWorkArea()
{
    // The command manager must not keep a lane that is about to go as its first target, also
    // when the application has already let go of this work area.
    if (auto* commands = getProgramCommandManager(); commands != nullptr && activeTrack != nullptr
                                                     && commands->getFirstCommandTarget (0) == activeTrack)
        commands->setFirstCommandTarget (nullptr);
    // With this null, trackDeleted returns at once when the lanes destroyed below call it, so
    // nothing sets a new command target while the work area is going away.
    activeTrack = nullptr;
    removeMouseListener (this);
    // The models are left before the first lane or header is destroyed; a change arriving later
    // would reach a lane that no longer exists.
    audio->removeListener (this);
    if (chords != nullptr)
        chords->removeListener (this);
    if (sections != nullptr)
        sections->removeListener (this);
    // Headers go before the lanes, because they were given the address of the lane's component.
    extraTrackHeaders.clear();
    extraTracks.clear();
    // Reverse order of the members; the lanes' destructors reach trackDeleted while this object
    // is still whole.
    if (waveformView != nullptr)
        waveformView->setAudioTrackHeader (nullptr);
    // The viewer has just let go of its pointer to this header, so the header can be destroyed
    // while the viewer still exists.
    audioHeader.reset();
    lyricHeader.reset();
    notesHeader.reset();
    chordHeader.reset();
    subSectionHeader.reset();
    sectionHeader.reset();
    timeSigHeader.reset();
    barsHeader.reset();
    overlay.reset();
    scrollbar.reset();
    waveformView.reset();
    lyricTrack.reset();
    notesTrack.reset();
    chordTrack.reset();
    subSectionTrack.reset();
    sectionTrack.reset();
    timeSigTrack.reset();
    // The viewer, the overlay and the marker lanes were all handed a pointer to the bar lane, so
    // it is the last to go.
    barTrack.reset();
}

//==============================================================================
void WaveformWorkArea::setWorkspaceState (juce::ValueTree tree)
{
    // Moves the work area to another layout tree and puts the lanes out of use;
    // setTracksEnabledState is what enables them again.
    layoutState = tree;
    for (juce::Component* c : { (juce::Component*) barTrack.get(), (juce::Component*) timeSigTrack.get(),
                                (juce::Component*) timeSigHeader.get(), (juce::Component*) sectionTrack.get(),
                                (juce::Component*) subSectionTrack.get(), (juce::Component*) chordTrack.get(),
                                (juce::Component*) barsHeader.get(), (juce::Component*) sectionHeader.get(),
                                (juce::Component*) subSectionHeader.get(), (juce::Component*) chordHeader.get(),
                                (juce::Component*) notesTrack.get(), (juce::Component*) notesHeader.get(),
                                (juce::Component*) lyricHeader.get() })
        c->setEnabled (false); // the lyric lane itself stays enabled
    // layoutState has already been replaced, so the viewer is read from the new tree and
    // setMainViewer writes the outcome back to that same tree.
    setMainViewer ((int) layoutState.getProperty (IDs::MainViewerDisplaying, 0));
}

// Covers the six built-in marker lanes. An unknown kind gives null, which isTrackVisible reports
// as hidden; the bar lane and the extra lanes have no kind here.
MarkerTrack* WaveformWorkArea::getMarkerTrack (int kind) const
{
    switch (kind)
    {
        case timeSignatureKind: return timeSigTrack.get();
        case sectionsKind:    return sectionTrack.get();
        case subSectionsKind: return subSectionTrack.get();
        case chordsKind:      return chordTrack.get();
        case notesKind:       return notesTrack.get();
        case lyricsKind:      return lyricTrack.get();
        default:              return nullptr;
    }
}

bool WaveformWorkArea::isTrackVisible (int kind) const
{
    const auto* lane = getMarkerTrack (kind);
    // This reads the lane's own flag, so a lane can count as visible while the whole work area is
    // off screen.
    return lane != nullptr && lane->isVisible();
}

// Shows or hides lane and header together and records the choice. It does not lay anything out:
// callers must run resized afterwards, or the stack keeps the old gap or lacks room for the new
// lane.
void WaveformWorkArea::applyTrackVisibility (juce::Component* lane, juce::Component* header, juce::CachedValue<bool>& value,
                                             bool visible)
{
    if (header != nullptr)
        header->setVisible (visible);
    if (lane != nullptr)
        lane->setVisible (visible);
    // A missing property reads as its default, so comparing values alone would leave it
    // unrecorded. For example, chords default to true: with visible true and no property, the
    // first test is false and the second one causes the write.
    if (visible != value.get() || ! layoutState.hasProperty (value.getPropertyID()))
        value = visible;
}

void WaveformWorkArea::setTrackVisible (int kind, bool visible)
{
    switch (kind)
    {
        case timeSignatureKind:
            applyTrackVisibility (timeSigTrack.get(), timeSigHeader.get(), timeSigVisible, visible);
            break;
        case sectionsKind:
            applyTrackVisibility (sectionTrack.get(), sectionHeader.get(), sectionVisible, visible);
            break;
        case subSectionsKind:
            applyTrackVisibility (subSectionTrack.get(), subSectionHeader.get(), subSectionVisible, visible);
            break;
        case chordsKind:
            applyTrackVisibility (chordTrack.get(), chordHeader.get(), chordVisible, visible);
            break;
        case notesKind:
            applyTrackVisibility (notesTrack.get(), notesHeader.get(), notesVisible, visible);
            break;
        case lyricsKind:
            applyTrackVisibility (lyricTrack.get(), lyricHeader.get(), lyricVisible, visible);
            break;
        default:
            break;
    }
    // Changing a child's visibility doesn't resize its parent, so the layout has to be run by
    // hand. An unknown kind changes no lane and just repeats the present layout.
    resized();
}

// The flags point two ways: the busy flags are negated, while lyricsEnabled is used as it is. Lane
// and header get the same state, so a disabled lane doesn't keep a working header.
void WaveformWorkArea::setTracksEnabledState (const LaneStates& states)
{
    barTrack->setEnabled (! states.barsBusy);
    barsHeader->setEnabled (! states.barsBusy);
    for (juce::Component* c : { (juce::Component*) chordTrack.get(), (juce::Component*) chordHeader.get(),
                                (juce::Component*) timeSigTrack.get(), (juce::Component*) timeSigHeader.get() })
        c->setEnabled (! states.timeSigAndChordsBusy);
    for (juce::Component* c : { (juce::Component*) sectionTrack.get(), (juce::Component*) subSectionTrack.get(),
                                (juce::Component*) sectionHeader.get(), (juce::Component*) subSectionHeader.get() })
        c->setEnabled (! states.sectionsBusy);
    notesTrack->setEnabled (! states.notesBusy);
    notesHeader->setEnabled (! states.notesBusy);
    lyricTrack->setEnabled (states.lyricsEnabled);
    lyricHeader->setEnabled (states.lyricsEnabled);
}

void WaveformWorkArea::setMainViewer (int mode)
{
    // Folds the modes into two viewers: 2 counts as the stems viewer 1, and 3 as the waveform
    // viewer 0. The wish is kept even when the tests below settle on the other viewer, so that it
    // can be tried again later.
    requestedViewer = mode == 2 ? 1 : mode == 3 ? 0 : mode;
    // The mode is compared as it came in, so 2 and 3 go through the whole decision even when their
    // viewer is already showing.
    if (mode != mainViewerMode)
    {
        mainViewerMode = requestedViewer;
        waveformAllowed = true;
        if (isSongShuttingDownOrExternalStems())
            waveformAllowed = false;
        if (audio->getPrimarySource() == nullptr && mainViewerMode == 0)
            waveformAllowed = false;
        // This fallback and the next one can't undo each other. This one needs a missing primary
        // source or external stems; the next needs a primary source and no external stems. Asking
        // for 0 with external stems gives 1 and stays there; asking for 1 with a primary source
        // but no stems gives 0.
        if (mainViewerMode == 0 && ! waveformAllowed)
            mainViewerMode = 1;
        // The stems viewer needs stems as the waveform needs the song's audio: without any it
        // would show the same waveform under a ticked "Show Stems" and a lit mixer button.
        if (mainViewerMode == 1 && audio->getPrimarySource() != nullptr && ! isSongShuttingDownOrExternalStems()
            && ! hasStemsToShow())
            mainViewerMode = 0;

        // One component serves both viewers, so the pointer is the same in either mode;
        // setShowsStemsViewer is what switches the content.
        mainViewer = waveformView.get();
        waveformView->setVisible (true);
        if (audioHeader != nullptr)
            audioHeader->setVisible (true);
        waveformView->setShowsStemsViewer (mainViewerMode == 1);
        resized();
        commandStatusChanged();
    }
    else
    {
        waveformAllowed = true;
    }

    // Stores the viewer that is shown, not the one asked for: a request for 1 that fell back for
    // want of stems is written as 0, while requestedViewer still holds 1.
    layoutState.setProperty (IDs::MainViewerDisplaying, mainViewerMode, nullptr);
    // Runs on each call, also when the viewer stayed the same, so the receiver must cope with
    // being told the same mode twice.
    if (onViewerChanged)
        onViewerChanged (mainViewerMode, waveformAllowed);
}

bool WaveformWorkArea::hasStemsToShow() const
{
    if (audio->getStemsMix() != nullptr || isSongShuttingDownOrExternalStems())
        return true;
    const auto* stems = DataModelStore::TryGet<StemsDataModel>();
    // An active mixer, a separation in progress or existing stem files count as well as a finished
    // mix, so the stems viewer can open before the audio model has a mix.
    return stems != nullptr && (stems->isMixerActive() || stems->isSeparating() || stems->hasStemFiles());
}

bool WaveformWorkArea::isSongShuttingDownOrExternalStems() const
{
    // No song while the program shuts down.
    const auto* document = coreServices().currentDocument();
    // Without a document this is false, despite the name; it is true just for an open document
    // that reports external stems.
    return document != nullptr && document->isExternalStems();
}

//==============================================================================
void WaveformWorkArea::zoomIn()
{
    const double total = viewArea->totalRange.get().getLength();
    // The zoom is the share of the total range to show. With 30 of 120 visible the share is 0.25,
    // and 0.25 * 0.8 = 0.2 leaves 24 visible. An empty total range would divide by zero, so it
    // asks for the whole range instead.
    const double f = total > 0.0 ? viewArea->visibleRange.get().getLength() / total * 0.8 : 1.0;
    waveformView->setZoom (f);
}

void WaveformWorkArea::zoomOut()
{
    const double total = viewArea->totalRange.get().getLength();
    // With 30 of 120 visible this gives 0.25 * 1.2 = 0.3, so 36. It isn't the exact reverse of
    // zoomIn: in and then out leaves 0.96 of the earlier share. From the whole range it passes
    // 1.2, and no limit is applied here.
    const double f = total > 0.0 ? viewArea->visibleRange.get().getLength() / total * 1.2 : 1.0;
    waveformView->setZoom (f);
}

void WaveformWorkArea::zoomReset()
{
    waveformView->setZoom (1.0);
}

void WaveformWorkArea::setStemsColourBackground (bool coloured)
{
    // An unchanged setting stops here and so spares the header a new layout of its rows.
    if (coloured == waveformView->getStemsColourBackground())
        return;
    waveformView->setStemsColourBackground (coloured);
    if (auto* header = getStemHeader())
        header->relayoutRows();
    else if (audioHeader != nullptr)
        audioHeader->resized();
}

AudioTrackHeader* WaveformWorkArea::getStemHeader() const
{
    // Null when setupTrackHeaders built a plain header for want of a stems or audio model, so
    // callers have to test the result.
    return dynamic_cast<AudioTrackHeader*> (audioHeader.get());
}

MarkerTrack* WaveformWorkArea::getTimeSignatureLane() const
{
    return timeSigTrack.get();
}

// Reaches the six marker lane headers and the audio header; the bars header and the headers of
// extra lanes are not in the list. The pointers aren't tested, so setupTrackHeaders must have run.
void WaveformWorkArea::refreshAllTrackColours()
{
    for (auto* header : { timeSigHeader.get(), sectionHeader.get(), subSectionHeader.get(), chordHeader.get(),
                          notesHeader.get(), lyricHeader.get(), audioHeader.get() })
        header->refreshTrackColours();
}

//==============================================================================
void WaveformWorkArea::addExtraTrack (std::shared_ptr<ExtraMarkerTrack> track, const juce::String& name)
{
    if (track == nullptr)
        return;
    // extraTracks and extraTrackHeaders run in parallel: the header at index i belongs to the
    // track at index i. Code that adds or removes an entry in one must do the same in the other.
    extraTracks.push_back (track);
    auto& component = track->getComponent();
    auto header = std::make_shared<TrackHeader> (name, &component, true, false, juce::String());
    extraTrackHeaders.push_back (header);
    // An extra track's component need not be a MarkerTrack; one of another class is stacked like
    // the rest but gets no bar lines.
    if (auto* lane = dynamic_cast<MarkerTrack*> (&component))
        lane->createBarLineDrawer (barTrack.get());
    addAndMakeVisible (component);
    addAndMakeVisible (*header);
    resized();
}

void WaveformWorkArea::removeExtraTrack (std::shared_ptr<ExtraMarkerTrack> track)
{
    auto it = std::find (extraTracks.begin(), extraTracks.end(), track);
    // A track that was never added, or has already been dropped by audioSourceChanged, is ignored.
    if (it == extraTracks.end())
        return;
    // The component is still needed for removeChildComponent after the vector has given up its
    // share of the track, so a reference is held here.
    auto held = *it;
    // The position has to be taken before the erase, which invalidates the iterator; it then finds
    // the matching header.
    const auto index = (size_t) std::distance (extraTracks.begin(), it);
    extraTracks.erase (it);
    if (index < extraTrackHeaders.size())
    {
        removeChildComponent (extraTrackHeaders[index].get());
        extraTrackHeaders.erase (extraTrackHeaders.begin() + (std::ptrdiff_t) index);
    }
    removeChildComponent (&held->getComponent());
    resized();
}

void WaveformWorkArea::closeEditorWindows()
{
    barTrack->closeBarEditor();
    for (MarkerTrack* lane : { (MarkerTrack*) timeSigTrack.get(), (MarkerTrack*) sectionTrack.get(),
                               (MarkerTrack*) subSectionTrack.get(), (MarkerTrack*) chordTrack.get(),
                               (MarkerTrack*) notesTrack.get(), (MarkerTrack*) lyricTrack.get() })
        lane->closeEditWindow();
}

void WaveformWorkArea::songDocumentReleased()
{
    // An open editor counts as cancelled, while the song's undo manager still lives.
    closeEditorWindows();
    // The lanes must not keep an undo manager that dies with its document.
    undoManager = nullptr;
    barTrack->setUndoManager (nullptr);
    // setState is how a lane receives its undo manager, so each gets its present list back with
    // null. The member is cleared as well, because the list callbacks fall back on it and would
    // hand the old manager to a lane again.
    for (MarkerTrack* lane : { (MarkerTrack*) timeSigTrack.get(), (MarkerTrack*) sectionTrack.get(),
                               (MarkerTrack*) subSectionTrack.get(), (MarkerTrack*) chordTrack.get(),
                               (MarkerTrack*) notesTrack.get(), (MarkerTrack*) lyricTrack.get() })
        lane->setState (lane->getState(), nullptr);
}

void WaveformWorkArea::trackDeleted (TrackBaseComponent* track)
{
    // The pointer is compared and not followed, because the call can come from the destructor of
    // the lane. Lanes other than the active one need nothing done.
    if (track == nullptr || track != activeTrack)
        return;
    activeTrack = nullptr;
    // Commands go back to the window's main component that holds this work area.
    auto* commands = getProgramCommandManager();
    if (auto* mainTarget = findParentComponentOfClass<juce::ApplicationCommandTarget>(); commands != nullptr && mainTarget != nullptr)
        commands->setFirstCommandTarget (mainTarget);
}

// Keeps marker selection to one lane: the other marker lanes, extra ones included, drop theirs.
// With null no lane is spared, which is how the Escape key clears the whole work area.
void WaveformWorkArea::deselectOtherTracks (TrackBaseComponent* keep)
{
    for (MarkerTrack* lane : { (MarkerTrack*) timeSigTrack.get(), (MarkerTrack*) sectionTrack.get(),
                               (MarkerTrack*) subSectionTrack.get(), (MarkerTrack*) chordTrack.get(),
                               (MarkerTrack*) notesTrack.get(), (MarkerTrack*) lyricTrack.get() })
        if (static_cast<TrackBaseComponent*> (lane) != keep)
            lane->deselectAllMarkers();
    for (auto& extra : extraTracks)
        if (auto* lane = dynamic_cast<MarkerTrack*> (&extra->getComponent()))
            if (static_cast<TrackBaseComponent*> (lane) != keep)
                lane->deselectAllMarkers();
}

void WaveformWorkArea::getSizeLimits (int& minimum, int& maximum, int& preferred) const
{
    // Adds up the lanes that exist, not those that are visible, so a hidden lane still counts
    // toward the preferred height.
    preferred = 2;
    if (barTrack != nullptr)
        preferred += kBarTrackHeight;
    if (notesTrack != nullptr)
        preferred += notesTrack->getPreferredHeight();
    if (timeSigTrack != nullptr)
        preferred += kTimeSigTrackHeight;
    if (sectionTrack != nullptr)
        preferred += kSectionTrackHeight;
    if (subSectionTrack != nullptr)
        preferred += kSubSectionTrackHeight;
    if (chordTrack != nullptr)
        preferred += kChordTrackHeight;
    if (lyricTrack != nullptr)
        preferred += LyricMarkerTrack::kPreferredHeight;
    if (waveformView != nullptr)
        preferred += kViewerPreferredHeight;
    if (scrollbar != nullptr)
        preferred += kScrollbarHeight;
    preferred += kExtraTrackHeight * (int) extraTracks.size();
    // Both limits follow from the preferred height: if that came to 700, the minimum would be 560
    // and the maximum 10700.
    minimum = preferred - 140;
    maximum = preferred + 10000;
}

float WaveformWorkArea::markerTracksScale() const
{
    return getMarkerTracksScaleFactorGlobal();
}

//==============================================================================
void WaveformWorkArea::resized()
{
    const float scale = markerTracksScale();
    WorkAreaLayout::Input in;
    in.bounds = getLocalBounds();
    in.headerColumnWidth = kHeaderColumnWidth;
    in.scrollbarHeight = scrollbar != nullptr ? kScrollbarHeight : 0;
    in.hasViewer = waveformView != nullptr;
    // Lanes with their headers in stacking order.
    std::vector<std::pair<juce::Component*, juce::Component*>> stack;
    // Adds a lane to stack and in.lanes in one go. The two must grow together, because the
    // computed bounds are matched to the lanes by index; a null lane therefore enters neither.
    auto add = [&] (juce::Component* lane, juce::Component* header, int height)
    {
        if (lane == nullptr)
            return;
        stack.emplace_back (lane, header);
        // A hidden lane is entered too, flagged as not visible, so that out.lanes[i] still belongs
        // to stack[i].
        in.lanes.push_back ({ lane->isVisible(), WorkAreaLayout::scaled (height, scale) });
    };
    add (barTrack.get(), barsHeader.get(), kBarTrackHeight);
    add (timeSigTrack.get(), timeSigHeader.get(), kTimeSigTrackHeight);
    add (sectionTrack.get(), sectionHeader.get(), kSectionTrackHeight);
    add (subSectionTrack.get(), subSectionHeader.get(), kSubSectionTrackHeight);
    add (chordTrack.get(), chordHeader.get(), kChordTrackHeight);
    if (notesTrack != nullptr) // its preferred height is already scaled
    {
        // Going through add would apply the scale a second time: at a scale of 1.5, a height of 90
        // that already includes it would become 135.
        stack.emplace_back (notesTrack.get(), notesHeader.get());
        in.lanes.push_back ({ notesTrack->isVisible(), notesTrack->getPreferredHeight() });
    }
    add (lyricTrack.get(), lyricHeader.get(), LyricMarkerTrack::kPreferredHeight);
    // Extra lanes come last, below the lyrics, in the order they were added. One without a header
    // is entered with null, which the loop below tests for.
    for (size_t i = 0; i < extraTracks.size(); ++i)
        add (&extraTracks[i]->getComponent(), i < extraTrackHeaders.size() ? extraTrackHeaders[i].get() : nullptr,
             kExtraTrackHeight);

    const auto out = WorkAreaLayout::compute (in);
    headerColumnBounds = out.headerColumn;
    // Setting bounds runs the overlay's own resized only when its size changes, and at this point
    // the bar lane still has its old height. The call at the end covers both cases.
    if (overlay != nullptr)
        overlay->setBounds (out.overlay);
    for (size_t i = 0; i < stack.size(); ++i)
    {
        // A hidden lane and its header keep their old bounds; setTrackVisible runs this method
        // again when the lane is shown.
        if (! stack[i].first->isVisible())
            continue;
        stack[i].first->setBounds (out.lanes[i]);
        if (stack[i].second != nullptr)
            stack[i].second->setBounds (out.headers[i]);
    }
    if (scrollbar != nullptr)
        scrollbar->setBounds (out.scrollbar);
    if (waveformView != nullptr)
        waveformView->setBounds (out.viewer);
    if (audioHeader != nullptr)
        audioHeader->setBounds (out.audioHeader);
    // The overlay's lines start below the bar lane, whose height is only known now.
    if (overlay != nullptr)
        overlay->resized();
}

void WaveformWorkArea::paint (juce::Graphics& g)
{
    // Fills just the frame: the header column found by the last resized, strips along the four
    // edges and a margin round the scrollbar. The children draw the rest.
    g.setColour (findColour (ThemeColours::surface1));
    g.fillRect (headerColumnBounds);
    const auto b = getLocalBounds();
    // The limits keep the strips inside a very small component. At a height of 2 the top strip is
    // min(3, 2) = 2 high, and the bottom strip starts at max(0, 2 - 3) = 0 rather than above the
    // component.
    g.fillRect (b.withHeight (juce::jmin (3, b.getHeight())));
    g.fillRect (b.withTop (juce::jmax (0, b.getBottom() - 3)));
    g.fillRect (b.withWidth (juce::jmin (1, b.getWidth())));
    g.fillRect (b.withLeft (juce::jmax (0, b.getRight() - 1)));
    if (scrollbar != nullptr)
        g.fillRect (scrollbar->getBounds().expanded (2));
}

bool WaveformWorkArea::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Escape counts only without Shift, Ctrl or Alt. Returning true ends the key's journey here;
    // with false it goes on to the parent components.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        deselectOtherTracks (nullptr);
        return true;
    }
    return false;
}

//==============================================================================
void WaveformWorkArea::audioSourceChanged (std::shared_ptr<juce::PositionableAudioSource>, double, bool, int)
{
    // The arguments are ignored: setMainViewer asks the audio model for its primary source, so the
    // model must already hold the new one when it makes this call.
    reconsiderMainViewer();

    // Cleared first, so that without a program or a current document the bar lane gets no undo
    // manager rather than the previous song's.
    undoManager = nullptr;
    if (auto* app = getProgramAccess())
        if (auto* document = app->getCurrentDocument())
            undoManager = &document->getUndoManager();
    // The bar editing modes don't carry over to the new audio; they are switched off before the
    // lane changes its undo manager.
    barTrack->setBarEditMode (false);
    barTrack->setFixedBpmEditMode (false);
    barTrack->setUndoManager (undoManager);
    // The lanes edit through the new song's undo manager from now on.
    timeSigTrack->setState (timeSigTrack->getState(), undoManager);
    // The section and chord lists are fetched from their models again, since the new song may have
    // brought other trees. If the model is missing, the lane keeps its list and just changes its
    // undo manager.
    sectionTrack->setState (sections != nullptr ? sections->getSectionTimings() : sectionTrack->getState(), undoManager);
    subSectionTrack->setState (sections != nullptr ? sections->getSubSectionTimings() : subSectionTrack->getState(), undoManager);
    chordTrack->setState (chords != nullptr ? chords->getChords() : chordTrack->getState(), undoManager);
    if (auto* notes = DataModelStore::TryGet<NotesDataModel>())
        notesTrack->setState (notes->getState(), undoManager);
    if (auto* lyrics = DataModelStore::TryGet<LyricDataModel>())
        lyricTrack->setState (lyrics->getState(), undoManager);
    else
        lyricTrack->setState (lyricTrack->getState(), undoManager);
    // Extra lanes don't survive a change of audio; whoever added them has to add them again. They
    // are detached as children while the vectors still hold them, and the headers are released
    // before the tracks.
    for (auto& extra : extraTracks)
        removeChildComponent (&extra->getComponent());
    for (auto& header : extraTrackHeaders)
        removeChildComponent (header.get());
    extraTrackHeaders.clear();
    extraTracks.clear();
    resized();
}

void WaveformWorkArea::stemsSourceChanged (std::shared_ptr<MultiMixer>, double)
{
    // A new stems mix can change which viewer may show, but not the song, so lanes and undo
    // manager are left as they are.
    reconsiderMainViewer();
}

void WaveformWorkArea::reconsiderMainViewer()
{
    // The audio that decides which view may show has changed: decide again, for the view shown
    // too (a song of stem files opened over the waveform view has no waveform to show). The view
    // asked for may have waited for this audio: the song's own for its waveform, stems for the
    // stems viewer.
    mainViewerMode = -1;
    // The -1 equals none of the modes 0 to 3, so setMainViewer goes through its whole decision. If
    // stems were asked for when there were none, mode 0 was shown and requestedViewer kept 1; once
    // stems arrive, this call switches to 1.
    setMainViewer (requestedViewer);
}

void WaveformWorkArea::sectionsChanged (juce::ValueTree newList, juce::UndoManager* source)
{
    // The undo manager named by the sender wins. A change that names none must not take the lane's
    // away, so the current song's is used; that one is null after songDocumentReleased. The
    // sub-section and chord callbacks follow the same rule.
    sectionTrack->setState (newList, source != nullptr ? source : undoManager);
}

void WaveformWorkArea::subSectionsChanged (juce::ValueTree newList, juce::UndoManager* source)
{
    subSectionTrack->setState (newList, source != nullptr ? source : undoManager);
}

void WaveformWorkArea::chordsChanged (juce::ValueTree& list, juce::UndoManager* undo)
{
    chordTrack->setState (list, undo != nullptr ? undo : undoManager);
}

//==============================================================================
void WaveformWorkArea::addMarkerLaneMenu (TrackHeader& header, MarkerTrack* lane, int hideCommand, const juce::String& tidyText)
{
    // Both lambdas live in the header and keep plain pointers to it and to the lane. That holds as
    // long as the header is destroyed before its lane, the order the destructor keeps.
    auto* headerPtr = &header;
    header.onPopulateMenu = [headerPtr, tidyText] (juce::PopupMenu& menu)
    {
        // An empty text leaves the tidy item out, as for the time signature lane.
        if (tidyText.isNotEmpty())
        {
            menu.addItem (tidyItem, tidyText);
            menu.addSeparator();
        }
        addCommonHeaderItems (menu, *headerPtr);
    };
    header.onMenuResult = [this, headerPtr, lane, hideCommand] (int result)
    {
        switch (result)
        {
            case deleteAllItem:
                lane->deleteAllMarkers();
                break;
            case hideTrackItem:
                invokeAsync (hideCommand);
                break;
            case tidyItem:
            {
                // The whole lane is tidied (no selection counts as all); the selection comes back.
                std::vector<juce::ValueTree> kept;
                // Trees are kept instead of marker pointers, because a tree stays valid whatever
                // tidying does to the marker that showed it.
                for (auto* m : lane->getSelectedMarkers())
                    kept.push_back (m->getState());
                lane->deselectAllMarkers();
                int v = lane->getEffectiveSnap();
                // songSetting is no snap value of its own: it says that the lane follows the song,
                // so the beats model's setting takes its place before tidying.
                if (v == (int) SnappingValue::songSetting && beats != nullptr)
                    v = (int) beats->getSnapping();
                lane->tidyMarkerTimings (v, true);
                // Each marker is looked up afresh by its tree; where the lookup gives null,
                // nothing is selected.
                for (const auto& tree : kept)
                    if (auto* m = lane->getMarker (lane->indexOf (tree)))
                        lane->selectMarker (m);
                break;
            }
            case refreshColoursItem:
                headerPtr->refreshTrackColours();
                break;
            case editLabelSetItem:
                headerPtr->editLabelSet();
                break;
            case refreshAllColoursItem:
                refreshAllTrackColours();
                break;
            default:
                break;
        }
    };
}

void WaveformWorkArea::setupTrackHeaders()
{
    // Needs the lanes and the viewer to exist, since the headers receive their pointers, and must
    // run before the constructor applies the stored visibility to lanes and headers.
    barsHeader = std::make_unique<TrackHeader> ("Bars", barTrack.get(), true, false, juce::String());
    timeSigHeader = std::make_unique<TrackHeader> ("Time Sig.", timeSigTrack.get(), true, false, juce::String());
    sectionHeader = std::make_unique<SectionTrackHeader> ("Structure", sectionTrack.get(), sections);
    subSectionHeader = std::make_unique<SectionTrackHeader> ("Sub-structure", subSectionTrack.get(), sections);
    chordHeader = std::make_unique<TrackHeader> ("Chords", chordTrack.get(), true, false, "Chords");
    // Only the chord lane's scheme editor lists a quick-import folder.
    notesHeader = std::make_unique<TrackHeader> ("Notes", notesTrack.get(), true, false, juce::String());
    lyricHeader = std::make_unique<TrackHeader> ("Lyric", lyricTrack.get(), true, false, juce::String());
    if (stemsModel != nullptr && audio != nullptr)
    {
        // Held under its own type until the viewer has its pointer, then moved into audioHeader,
        // which knows it as a plain TrackHeader. The move doesn't change the address the viewer
        // was given.
        auto header = std::make_unique<AudioTrackHeader> ("Audio", waveformView.get(), *stemsModel, *audio);
        waveformView->setAudioTrackHeader (header.get());
        audioHeader = std::move (header);
    }
    else
    {
        audioHeader = std::make_unique<TrackHeader> ("Audio", waveformView.get(), true, false, juce::String());
    }
    for (auto* header : { barsHeader.get(), timeSigHeader.get(), sectionHeader.get(), subSectionHeader.get(), chordHeader.get(),
                          notesHeader.get(), lyricHeader.get(), audioHeader.get() })
        addAndMakeVisible (*header);

    // This menu consists of command items, which the command manager runs, so the bars header gets
    // no result handler.
    barsHeader->onPopulateMenu = [] (juce::PopupMenu& menu)
    {
        using namespace CommandIDs;
        for (int id : { halveBpm, doubleBpm, shiftBeatsLeft, shiftBeatsRight })
            addCommandItem (menu, id);
        menu.addSeparator();
        addCommandItem (menu, modifyBarsInLoop);
        menu.addSeparator();
        addCommandItem (menu, editBarTimes);
        addCommandItem (menu, editAsFixedBpm);
    };

    addMarkerLaneMenu (*timeSigHeader, timeSigTrack.get(), CommandIDs::timeSignatureTrack, {});
    addMarkerLaneMenu (*sectionHeader, sectionTrack.get(), CommandIDs::sectionTrack, "Tidy up Sections to bars");
    addMarkerLaneMenu (*subSectionHeader, subSectionTrack.get(), CommandIDs::subSectionTrack, "Tidy up Sub-sections to bars");

    // For the chord header only the result handler set here stays in use, wrapped by another one;
    // its menu is replaced at the end of this method.
    addMarkerLaneMenu (*chordHeader, chordTrack.get(), CommandIDs::chordTrack, "Tidy up chords to Snap setting");
    addMarkerLaneMenu (*notesHeader, notesTrack.get(), CommandIDs::noteTrack, "Tidy up Notes to Snap setting");
    addMarkerLaneMenu (*lyricHeader, lyricTrack.get(), CommandIDs::lyricTrack, "Tidy up Lyrics to Snap setting");
    // The audio header: the stems' colour scheme, how stem lanes draw, and the rows' heights
    // and order put back.
    audioHeader->onPopulateMenu = [this] (juce::PopupMenu& menu)
    {
        menu.addItem (editLabelSetItem, "Edit Label-Color Scheme...", audioHeader->canEditLabelSet());
        menu.addSeparator();
        addCommandItem (menu, CommandIDs::stereoAsMono);
        addCommandItem (menu, CommandIDs::stemColourBackground);
        menu.addSeparator();
        addCommandItem (menu, CommandIDs::resetTrackHeights);
        addCommandItem (menu, CommandIDs::resetTrackOrdering);
    };
    audioHeader->onMenuResult = [this] (int result)
    {
        // The scheme item is the one choice handled here. The command items run by themselves, and
        // the 0 of a dismissed menu matches nothing.
        if (result == editLabelSetItem)
            audioHeader->editLabelSet();
    };

    // Copied before the handler is replaced below, and captured by value there, so the shared
    // handling stays available to the new one.
    auto commonResult = chordHeader->onMenuResult;
    chordHeader->onPopulateMenu = [this] (juce::PopupMenu& menu)
    {
        // The format decides which notation is ticked; without a chords model it counts as 0, the
        // normal notation.
        const int format = chords != nullptr ? chords->getChordNotationFormat() : 0;
        menu.addItem (normalNotationItem, "Normal Notation", true, format == 0);
        menu.addItem (romanNotationItem, "Roman Notation", true, format == 2);
        menu.addItem (nashvilleNotationItem, "Nashville Notation", true, format == 1);
        menu.addSeparator();
        menu.addItem (tidyItem, "Tidy up chords to Snap setting");
        // This is a plain item, not a command item, so its enabled state has to be asked for here
        // and the handler below has to invoke the command.
        menu.addItem (simplifyChordsItem, "Simplify Chords...", isCommandActive (CommandIDs::simplifyChordsDialog));
        menu.addSeparator();
        addCommandItem (menu, CommandIDs::clickPlaysChords);
        addCommandItem (menu, CommandIDs::autoPlayChords);
        menu.addSeparator();
        addCommonHeaderItems (menu, *chordHeader);
    };
    chordHeader->onMenuResult = [this, commonResult] (int result)
    {
        switch (result)
        {
            case simplifyChordsItem:
                invokeAsync (CommandIDs::simplifyChordsDialog);
                break;
            case normalNotationItem:
            case nashvilleNotationItem:
            case romanNotationItem:
                // Roman notation arrives as 12 and is stored as 12 - 10 = 2, the same value its
                // tick is compared with when the menu opens next.
                if (chords != nullptr)
                    chords->setChordNotationFormat (result - normalNotationItem);
                break;
            default:
                // The tidy, delete, hide and colour items go to the shared handler, as does the 0
                // of a dismissed menu, which falls into its empty default.
                commonResult (result);
        }
    };
}
