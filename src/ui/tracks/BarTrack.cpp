/*
 * Draws the bar lane, as numbered bar lines or as a plain time ruler when there are no beats, and
 * turns mouse, keys, menu and commands into changes of the beats and transport models. A press in
 * the upper band selects a loop; below it a press moves the playhead or, in one of two edit modes,
 * drags a bar line. The flags selecting and barDragging carry a gesture from mouseDown through
 * mouseDrag to mouseUp. Beat edits run in undo transactions of their own, and the models'
 * callbacks trigger the repaint.
 */
#include "ui/tracks/BarTrack.h"

#include "analysis/Analyzers.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/MainView.h"
#include "app/SongDocumentDialogs.h"
#include "model/MarkerFileFormats.h"
#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/MetronomeDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "ui/CommandIDs.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"
#include "ui/tracks/BarEditorInLoopRegion.h"
#include "ui/tracks/BarTrackCursors.h"
#include "ui/tracks/PlayheadTimeAxis.h"
#include "ui/tracks/WorkAreaLink.h"

#include <cmath>
#include <sstream>

namespace
{
// A colour set on the component or on its look-and-feel wins. The theme's colour is used
// otherwise, because JUCE's findColour asserts and returns black for an id nobody has specified.
juce::Colour laneColour (const juce::Component& c, int id)
{
    return c.isColourSpecified (id) || c.getLookAndFeel().isColourSpecified (id) ? c.findColour (id)
                                                                                 : AppLookAndFeel::getThemeColour (id);
}

/** "m:ss" of a time in whole seconds (truncated). */
juce::String minutesAndSeconds (double seconds)
{
    // The small offset absorbs rounding errors: 59.9999999999 gives "1:00" and not "0:59". A time
    // of 125.7 gives "2:05".
    const auto whole = (juce::int64) std::floor (seconds + 1.0e-9);
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

constexpr double kLabelSpacingFraction = 0.025; // labels at least 1/40 of the width (40 px at 1000 px)
constexpr double kMinBarLabelSpacingPx = 30.0;
constexpr double kMinLoopSeconds = 0.01;

/** "Bars 1" for the first lane made, "Bars 2" for the next ...: the first lane shows the beat
    analysis, whose job carries the default name. */
juce::String nextJobFilter()
{
    // The count does not go down when a lane is deleted, so a lane made later still gets a new
    // name.
    static int laneCount = 0;
    return "Bars " + juce::String (++laneCount);
}
} // namespace

// Each of the three models may be null. Listeners are added just for those present, and the
// destructor removes them under the same checks.
BarTrack::BarTrack (ViewAreaDataModel* viewAreaModel, TransportModel* transportModel, BeatsDataModel* beatsModel)
    : ProgressMonitorSite (nextJobFilter(), "Analyzing Beats:", *this, ProgressMonitorSite::applicationJobPool()),
      viewArea (viewAreaModel), transport (transportModel), beats (beatsModel),
      gridCursor (BarTrackCursors::makeGridCursor()), fromHereCursor (BarTrackCursors::makeFromHereCursor()),
      singleBarCursor (BarTrackCursors::makeSingleBarCursor()), bandCursor (BarTrackCursors::makeBandCursor()),
      loopPoints (transportModel, beatsModel, AppLookAndFeel::getThemeColour (AppLookAndFeel::loopRegion),
                  AppLookAndFeel::getThemeColour (AppLookAndFeel::loopRegionDark), viewAreaModel,
                  DataModelStore::TryGet<PhraseTrainerDataModel>(), DataModelStore::TryGet<KeyTrainerDataModel>(), nullptr),
      playhead (*this, transportModel)
{
    setWantsKeyboardFocus (true);
    // Painting stays clipped: the lane's bar numbers and its playhead handle (which paints
    // unclipped inside it) would otherwise spill over the header column beside the lane.
    if (viewArea != nullptr)
        viewArea->addListener (this);
    if (transport != nullptr)
    {
        transport->addListener (this);
        listeningToTransport = true;
    }
    if (beats != nullptr)
        beats->addListener (this);

    loopPoints.setAlwaysOnTop (true);
    // Added hidden; the next line shows it if the transport is already looping, and loopingChanged
    // and transportStateLoaded keep it in step afterwards.
    addChildComponent (loopPoints);
    loopPoints.setVisible (transport != nullptr && transport->isLooping());
    addAndMakeVisible (playhead);
    if (transport != nullptr)
        playhead.positionFor (transport->getPlayheadTime());
    hasBeats = beats != nullptr && ! beats->getBeatTimings()->empty();
    // The loop handles were built with the theme's own colours. This call replaces them with
    // whatever the lane or its look-and-feel specifies.
    lookAndFeelChanged();

    // Registering makes the command manager ask this lane for its commands and their present
    // state, so it comes last, once the models are connected and the lane is set up.
    if (auto* commands = getProgramCommandManager())
        commands->registerAllCommandsForTarget (this);
}

BarTrack::~BarTrack()
{
    // A drag step still waiting in handleAsyncUpdate must not run on a lane that is being
    // destroyed.
    cancelPendingUpdate();
    WorkAreaLink::trackDeleted (this);
    if (viewArea != nullptr)
        viewArea->removeListener (this);
    if (transport != nullptr)
        transport->removeListener (this);
    if (beats != nullptr)
    {
        // A drag in progress is ended while the lane's members and its link to the beats model are
        // still intact.
        cancelBarDrag();
        beats->removeListener (this);
    }
}

//==============================================================================
void BarTrack::restoreLoopingAfterDrag()
{
    // The comparison spares the transport a call when looping already has the saved value.
    if (transport != nullptr && transport->isLooping() != savedLooping)
        transport->setLooping (savedLooping, nullptr);
}

// Switching in either direction ends a bar drag and forgets the hovered line and the selected
// bars. Switching on also turns the fixed bpm mode off, so the two modes exclude each other.
// Switching off leaves fixedBpmEditMode as it is; callers that want both modes off must clear that
// flag themselves, as showProgressGauge does.
void BarTrack::setBarEditMode (bool on)
{
    cancelBarDrag();
    barEditMode = on;
    barHovered = false;
    if (on)
    {
        // selectionStep and endSelection both test this flag, so a loop selection under way no
        // longer makes a loop.
        selectionCancelled = true;
        fixedBpmEditMode = false;
    }
    // A negative start stands for no selected bars; drawBar tests for it.
    selectedBars = { -1, -1 };
    repaint();
    // No beat has changed here: the listeners are notified because the edit mode did.
    if (beats != nullptr)
        beats->sendBeatsChanged();
}

void BarTrack::setFixedBpmEditMode (bool on)
{
    if (on)
        selectionCancelled = true;
    // This does the clean-up shared by both modes and must come before the next line. The fixed
    // bpm mode needs at least two beat entries, so with none or one it stays off even when asked
    // for.
    setBarEditMode (false);
    fixedBpmEditMode = on && beats != nullptr && beats->getBeatTimings()->size() >= 2;
    repaint();
    if (beats != nullptr)
        beats->sendBeatsChanged();
}

bool BarTrack::canModifyBarsInLoopRegion() const
{
    return commandsAllowed() && transport != nullptr && transport->isLooping();
}

void BarTrack::modifyBarsInLoopRegion()
{
    if (beats == nullptr || transport == nullptr)
        return;
    // The tempo offered is the one at the start of the inner loop region, the same region that
    // applyBarEditor later re-lays.
    const float tempo = beats->getBpmAtTime (transport->getLoopInnerRegion().getStart());
    auto* editor = new BarEditorInLoopRegion (BarEditorInLoopRegion::getDefaultBarCount(), tempo);
    // The callback holds a SafePointer because the editor's window could report back after the
    // lane is gone; the call then does nothing.
    editor->onComplete = [safe = juce::Component::SafePointer<BarTrack> (this)] (bool cancelled)
    {
        if (safe != nullptr)
            safe->applyBarEditor (cancelled);
    };
    // The editor's 250 by 135 plus the frame gives 254 by 163. The same numbers serve as minimum
    // and maximum, which fixes the window's size.
    const int w = editor->getWidth() + 4, h = editor->getHeight() + 28;
    // Constructing the window puts it into the slot, which deletes a window open before.
    new BarEditorDialogWindow ({ .title = "Modify Bars in Region",
                                 .positionKey = "BarRegionEditorPosition",
                                 .content = editor,
                                 .ownerSlot = &barEditorWindow,
                                 .width = w,
                                 .height = h,
                                 .minWidth = w,
                                 .minHeight = h,
                                 .maxWidth = w,
                                 .maxHeight = h,
                                 .alwaysOnTop = true });
}

void BarTrack::closeBarEditor()
{
    // Closing from outside counts as a cancel: the bars stay as they are and the window goes away.
    if (barEditorWindow != nullptr)
        applyBarEditor (true);
}

BarEditorInLoopRegion* BarTrack::getBarEditor() const
{
    return barEditorWindow != nullptr ? dynamic_cast<BarEditorInLoopRegion*> (barEditorWindow->getContentComponent()) : nullptr;
}

// Every ending of the editor comes through here. On a cancel, with a model missing or after the
// time signature warning nothing is re-laid, but the window is released in each of these cases
// too, so the user has to open it again after the warning.
void BarTrack::applyBarEditor (bool cancelled)
{
    auto* editor = getBarEditor();
    if (! cancelled && editor != nullptr && beats != nullptr && transport != nullptr)
    {
        const auto loop = transport->getLoopInnerRegion();
        const juce::Range<double> region ((double) loop.getStart(), (double) juce::jmax (loop.getStart(), loop.getEnd()));
        if (beats->rangeCrossesTimeSignature (region))
        {
            coreServices().getDialogs().showWarning (
                "Modify Bars in Region",
                "The current loop region includes a Time Signature change. Please select a region that doesn't include a Time Signature.");
        }
        else
        {
            if (undoManager != nullptr)
                undoManager->beginNewTransaction ("Modify Bars in Loop Region");
            if (editor->usesBarCount())
                beats->setBarCountInRange (region, editor->getBarCount(), undoManager, true);
            else
                beats->setBpmInRange (region, (float) editor->getTempo(), true, undoManager, true);
            // The beats model names its step; the user sees the editor's name.
            if (undoManager != nullptr)
            {
                // The order matters: the name must go onto the transaction that holds the edit
                // before the next call opens a fresh one, which keeps later changes out of this
                // undo step.
                undoManager->setCurrentTransactionName ("Modify Bars in Loop Region");
                undoManager->beginNewTransaction();
            }
        }
    }
    // The editor may be inside its own button callback: hide now, delete after this event.
    if (auto* window = barEditorWindow.release())
    {
        window->setVisible (false);
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (window)]
                                         { delete safe.getComponent(); });
    }
}

void BarTrack::setUndoManager (juce::UndoManager* um)
{
    undoManager = um;
    // Loop drags are undoable with the song, one step per drag.
    loopPoints.setUndoManager (um);
}

void BarTrack::setDragReferenceVisible (bool shown)
{
    dragReferenceShown = shown;
    // Listeners get both the visibility and the time whichever of the two changed, so they need
    // not remember the other.
    listeners.call ([this] (Listener& l) { l.dragReferenceChanged (dragReferenceShown, dragReferenceTime); });
}

void BarTrack::setDragReferenceTime (double seconds)
{
    dragReferenceTime = seconds;
    listeners.call ([this] (Listener& l) { l.dragReferenceChanged (dragReferenceShown, dragReferenceTime); });
}

//==============================================================================
bool BarTrack::isBarLineNear (int x) const
{
    if (beats == nullptr)
        return false;
    const auto timings = beats->getBeatTimings();
    if (timings->empty())
        return false;
    const double t = xToTime (x);
    const auto& entries = timings->entries;
    // The entries are sorted by time, so the closest line is either the first one at or after t or
    // the one just before it. Both are measured in pixels, and the checks against end and begin
    // cover a position past the last line or before the first.
    auto it = std::lower_bound (entries.begin(), entries.end(), t,
                                [] (const BarBeatEntry& e, double time) { return e.time < time; });
    auto near = [&] (std::vector<BarBeatEntry>::const_iterator e)
    { return e != entries.end() && std::abs (timeToX (e->time) - x) <= kBarHoverPixels; };
    return near (it) || (it != entries.begin() && near (std::prev (it)));
}

bool BarTrack::canInsertBarAt (double t) const
{
    if (beats == nullptr)
        return false;
    // The beats model adds bars between its first and last bar line only.
    const auto timings = beats->getBeatTimings();
    if (timings->size() < 2 || t <= timings->entries.front().time || t >= timings->entries.back().time)
        return false;
    // The distance is in pixels, so it depends on the zoom: a time refused because a line is too
    // close can be accepted after zooming in.
    return ! isBarLineNear (juce::roundToInt (timeToX (t)));
}

// The first beginNewTransaction names the undo step and the second closes it, so a later edit
// cannot join it. The other beat edits below use the same pair. A negative bar number from the
// model is reported as false.
bool BarTrack::insertBarAt (double t)
{
    if (! canInsertBarAt (t))
        return false;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Insert bar");
    const int bar = beats->insertBar ((float) t, undoManager, true);
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    return bar >= 0;
}

// Any time inside a bar will do, as findBarAt looks up the bar that holds it. When there is none
// the method returns before it opens an undo transaction.
bool BarTrack::deleteBarAt (double t)
{
    if (beats == nullptr)
        return false;
    const auto timings = beats->getBeatTimings();
    const auto bar = timings->findBarAt (t);
    if (bar == timings->entries.end())
        return false;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Delete bar");
    beats->removeBar (bar->bar, undoManager, true);
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    return true;
}

void BarTrack::halveBpm()
{
    if (beats == nullptr)
        return;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Halve BPM");
    beats->halveBpm (undoManager);
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void BarTrack::doubleBpm()
{
    if (beats == nullptr)
        return;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Double BPM");
    beats->doubleBpm (undoManager);
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

// A negative count moves the beats earlier and a positive one later; the commands pass -1 and 1.
void BarTrack::shiftBeats (int numBeats)
{
    if (beats == nullptr)
        return;
    if (undoManager != nullptr)
        undoManager->beginNewTransaction (numBeats < 0 ? "Shift Beats Left" : "Shift Beats Right");
    beats->shiftBeats (numBeats, undoManager);
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

//==============================================================================
double BarTrack::timeToX (double seconds) const
{
    // Without a view area every time maps to pixel 0, and the xToTime overloads likewise return 0
    // seconds.
    return viewArea != nullptr ? PlayheadTimeAxis::timeToX (seconds, viewArea->visibleRange.get(), getWidth()) : 0.0;
}

double BarTrack::xToTime (int x) const
{
    return xToTime ((float) x);
}

double BarTrack::xToTime (float x) const
{
    return viewArea != nullptr ? PlayheadTimeAxis::xToTime ((double) x, viewArea->visibleRange.get(), getWidth()) : 0.0;
}

void BarTrack::movePlayheadTo (double seconds, bool snap, bool alsoSetStart)
{
    if (transport == nullptr || transport->getPlayState() == TransportModel::NoAudio)
        return;
    if (snap && beats != nullptr)
        seconds = beats->snapTime (seconds, SnappingValue::songSetting, 0.0);
    // The limit is applied after snapping, so neither a position left of time 0 nor a snapped
    // result can put the playhead at a negative time.
    transport->setPlayheadTime (juce::jmax (seconds, 0.0), nullptr, alsoSetStart);
}

//==============================================================================
bool BarTrack::commandsAllowed() const
{
    // The common gate of the beat commands and their menu items: they are off while a beat
    // analysis or a metronome count-in runs. A true result also means that beats is not null,
    // which getCommandInfo relies on when it calls canShiftBeats.
    if (beats == nullptr || ! Analyzers::commandsEnabled || Analyzers::isAnalysisRunning (Analyzers::beatsKind))
        return false;
    if (auto* metronome = DataModelStore::TryGet<MetronomeDataModel>())
        if (metronome->isCountInRunning())
            return false;
    return true;
}

int BarTrack::countTimeSignatures() const
{
    if (beats != nullptr)
        if (auto* ts = beats->getTimeSignatureDataModel())
            return ts->getNumTimeSignatures();
    // A result of 0 fails the "exactly one" tests in getCommandInfo and createContextMenu, so
    // halving and fixed bpm editing are off without a time signature model.
    return 0;
}

juce::ApplicationCommandTarget* BarTrack::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

juce::Array<juce::CommandID> BarTrack::beatGridCommands()
{
    return { CommandIDs::halveBpm, CommandIDs::doubleBpm, CommandIDs::shiftBeatsLeft, CommandIDs::shiftBeatsRight,
             CommandIDs::editBarTimes, CommandIDs::editAsFixedBpm, CommandIDs::modifyBarsInLoop };
}

void BarTrack::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray (beatGridCommands());
}

bool BarTrack::describeCommand (juce::CommandID id, juce::ApplicationCommandInfo& result)
{
    switch (id)
    {
        case CommandIDs::halveBpm:
            result.setInfo ("Halve BPM", "Cut in half the current bpm rate", "Analyzers", 0);
            break;
        case CommandIDs::doubleBpm:
            result.setInfo ("Double BPM", "Double the current bpm rate", "Analyzers", 0);
            break;
        case CommandIDs::shiftBeatsLeft:
            result.setInfo ("Shift Beats Left", "Bump the calculated beats one beat to the left (earlier in time)",
                            "Analyzers", 0);
            break;
        case CommandIDs::shiftBeatsRight:
            result.setInfo ("Shift Beats Right", "Bump the calculated beats one beat to the right (later in time)",
                            "Analyzers", 0);
            break;
        case CommandIDs::editBarTimes:
            result.setInfo ("Edit bar times", "Drag bar lines to correct the bar times", "Analyzers", 0);
            break;
        case CommandIDs::editAsFixedBpm:
            result.setInfo ("Edit as fixed bpm", "Drag a bar line to set one tempo from there to the end", "Analyzers", 0);
            break;
        case CommandIDs::modifyBarsInLoop:
            result.setInfo ("Modify bars in loop region", "Re-lay the bars of the loop region at a tempo or as a number of bars",
                            "Analyzers", 0);
            break;
        default:
            return false;
    }
    // The description starts out inactive because it does not look at the song; getCommandInfo
    // then switches on what can run now.
    result.setActive (false);
    return true;
}

void BarTrack::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& result)
{
    if (! describeCommand (id, result))
        return;
    const bool ok = commandsAllowed();
    const float avgBpm = beats != nullptr ? beats->getAverageBpm() : 0.0f;
    switch (id)
    {
        case CommandIDs::halveBpm:
            // An average of 80 can be halved to 40 and once more to 20, where the limit stops it.
            // More than one time signature rules halving out altogether, a condition doubling does
            // not have.
            result.setActive (ok && avgBpm >= 40.0f && countTimeSignatures() == 1);
            break;
        case CommandIDs::doubleBpm:
            // The limit itself is excluded: 149 can be doubled to 298, while 150 cannot be
            // doubled.
            result.setActive (ok && avgBpm < 150.0f);
            break;
        case CommandIDs::shiftBeatsLeft:
            result.setActive (ok && beats->canShiftBeats (-1));
            break;
        case CommandIDs::shiftBeatsRight:
            result.setActive (ok && beats->canShiftBeats (1));
            break;
        case CommandIDs::editBarTimes:
            result.setActive (ok);
            result.setTicked (barEditMode);
            break;
        case CommandIDs::editAsFixedBpm:
            result.setActive (ok && countTimeSignatures() == 1);
            result.setTicked (fixedBpmEditMode);
            break;
        case CommandIDs::modifyBarsInLoop:
            result.setActive (canModifyBarsInLoopRegion());
            break;
        default:
            break;
    }
}

// Apart from the loop region command, nothing here checks whether the command is active. The JUCE
// command manager does that before it invokes a target, and handleMenuResult does it before
// calling this directly.
bool BarTrack::perform (const InvocationInfo& info)
{
    if (beats == nullptr)
        return false;
    switch (info.commandID)
    {
        case CommandIDs::halveBpm:        halveBpm(); return true;
        case CommandIDs::doubleBpm:       doubleBpm(); return true;
        case CommandIDs::shiftBeatsLeft:  shiftBeats (-1); return true;
        case CommandIDs::shiftBeatsRight: shiftBeats (1); return true;
        case CommandIDs::editBarTimes:    setBarEditMode (! barEditMode); return true;
        case CommandIDs::editAsFixedBpm:  setFixedBpmEditMode (! fixedBpmEditMode); return true;
        case CommandIDs::modifyBarsInLoop:
            if (canModifyBarsInLoopRegion())
                modifyBarsInLoopRegion();
            // The command counts as handled even when the region cannot be modified, so it is not
            // reported as unknown.
            return true;
        default:                          return false;
    }
}

//==============================================================================
juce::PopupMenu BarTrack::createContextMenu (int x)
{
    const bool ok = commandsAllowed();
    juce::PopupMenu menu;
    // These four take their enabled state from getCommandInfo, so the menu applies the same limits
    // as the commands do.
    for (auto id : { CommandIDs::halveBpm, CommandIDs::doubleBpm, CommandIDs::shiftBeatsLeft, CommandIDs::shiftBeatsRight })
    {
        juce::ApplicationCommandInfo info (id);
        getCommandInfo (id, info);
        menu.addItem (id, info.shortName, (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0);
    }
    menu.addSeparator();
    menu.addItem (menuModifyBarsInLoop, "Modify bars in loop region...", canModifyBarsInLoopRegion());
    menu.addSeparator();
    menu.addItem (menuEditBarTimes, "Edit bar times", ok, barEditMode);
    menu.addItem (menuEditAsFixedBpm, "Edit as fixed BPM", ok && countTimeSignatures() == 1, fixedBpmEditMode);
    menu.addSeparator();
    // The position of the click decides this item: it is off outside the first and last bar lines
    // and close to an existing line.
    menu.addItem (menuAddBar, "Add a bar", ok && canInsertBarAt (xToTime (x)));
    menu.addItem (menuDeleteBar, "Delete bar", ok);
    menu.addSeparator();
    if (auto* commands = getProgramCommandManager())
        menu.addCommandItem (commands, CommandIDs::toggleLoop);
    else
        menu.addItem (CommandIDs::toggleLoop, "Toggle Loop");
    menu.addItem (CommandIDs::zoomToFitLoop, "Zoom to fit loop", transport != nullptr && transport->isLooping());
    menu.addItem (menuSaveBeatsFile, "Save to beats file", ok);
    return menu;
}

void BarTrack::handleMenuResult (int itemId)
{
    // The pointer has moved into the menu by now, so bars are added, deleted and zoomed to at the
    // place where the right button went down.
    const double t = xToTime (mouseDownPosition.x);
    switch (itemId)
    {
        case menuEditBarTimes:     setBarEditMode (! barEditMode); break;
        case menuEditAsFixedBpm:   setFixedBpmEditMode (! fixedBpmEditMode); break;
        case menuSaveBeatsFile:
            if (beats != nullptr)
            {
                auto beatTimes = beats->getBeatTimesAndNumbers();
                saveBeatsFile ({}, beatTimes.times, beatTimes.numbers);
            }
            break;
        case menuModifyBarsInLoop: modifyBarsInLoopRegion(); break;
        case menuAddBar:           insertBarAt (t); break;
        case menuDeleteBar:        deleteBarAt (t); break;
        case CommandIDs::halveBpm:
        case CommandIDs::doubleBpm:
        case CommandIDs::shiftBeatsLeft:
        case CommandIDs::shiftBeatsRight:
        {
            // Checked again: the song may have changed while the menu was open.
            juce::ApplicationCommandInfo info (itemId);
            getCommandInfo (itemId, info);
            if ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0)
                perform (InvocationInfo (itemId));
            break;
        }
        case CommandIDs::toggleLoop:
            if (getProgramCommandManager() == nullptr && transport != nullptr)
                transport->setLooping (! transport->isLooping(), nullptr);
            break; // with a command manager the menu invokes the command itself
        case CommandIDs::zoomToFitLoop:
            if (auto* view = coreServices().mainView)
                view->zoomToFit (CommandIDs::zoomToFitLoop, t);
            break;
        case CommandIDs::reanalyseBeats:
            // Always into the song's own grid: the lane's menu is about this lane.
            if (commandsAllowed() && transport != nullptr && transport->getPlayState() != TransportModel::NoAudio)
                Analyzers::computeBeats (Analyzers::beatMethod, false, true);
            break;
        default:
            break;
    }
}

//==============================================================================
void BarTrack::saveBeatsFile (const juce::File& initialPath, std::shared_ptr<std::vector<double>> times,
                              std::shared_ptr<std::vector<int>> numbers)
{
    // Without times there is nothing to write. Missing numbers are allowed: they change the file
    // filter and reach the writer as null.
    if (times == nullptr)
        return;
    // The dialog runs asynchronously and the chooser must outlive this call, hence the static. A
    // new save replaces the chooser of the one before.
    static std::unique_ptr<juce::FileChooser> chooser;
    chooser = std::make_unique<juce::FileChooser> ("Save to beats file", initialPath,
                                                   numbers != nullptr ? "*.txt;*.bars.txt" : "*.txt;*.beat.txt", true);
    const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::warnAboutOverwriting;
    // The shared pointers are captured by value, which keeps both lists alive until the user has
    // answered the dialog and, if needed, the overwrite question.
    chooser->launchAsync (flags, [times, numbers] (const juce::FileChooser& fc)
    {
        auto file = fc.getResult();
        if (file == juce::File())
            return;
        auto write = [times, numbers] (const juce::File& f) { MarkerFileFormats::writeBeatsFile (f, *times, numbers.get()); };
        // The chooser has already asked about overwriting a name typed with its extension, so that
        // one is written at once.
        if (file.getFileExtension().isNotEmpty())
        {
            write (file);
            return;
        }
        // "song" becomes "song.beats", a name the chooser has not checked, so an existing file
        // needs a question of its own.
        file = file.withFileExtension (".beats");
        if (! file.existsAsFile())
        {
            write (file);
            return;
        }
        const auto message = juce::String ("There's already a file called: FLNM").replace ("FLNM", file.getFullPathName())
                             + "\n\nAre you sure you want to overwrite it?";
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "File already exists", message,
                                            "Overwrite", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([file, write] (int result)
                                            {
                                                if (result != 0)
                                                    write (file);
                                            }));
    });
}

//==============================================================================
void BarTrack::resized()
{
    const auto b = getLocalBounds();
    const int w = b.getWidth(), h = b.getHeight();
    // A lane 40 pixels high gives c = 36, bandY = 21 and a bandRange of 0 to 20. The end of a
    // juce::Range is excluded, so presses at y 0 to 19 start a loop selection in mouseDown. The
    // loop handles cover y 2 to 25 and so reach a little below the band. The limits at 0 keep very
    // small lanes from getting negative sizes.
    const int c = juce::jmax (h - 4, 0);
    bandY = (int) (c * 0.6);
    bandRange = { 0, juce::jmax (0, bandY - 1) };

    const int loopTop = b.getY() + 2;
    const int loopBottom = (int) ((float) c * 0.7f);
    loopPoints.setBounds (b.getX(), loopTop, juce::jmax (w, 0), juce::jmax (0, loopBottom - loopTop));

    if (transport != nullptr)
        playhead.positionFor (transport->getPlayheadTime());
    playhead.setBounds (-1, juce::jmax (0, bandY + 2), juce::jmax (0, juce::roundToInt ((h - bandY - 1) * 0.9) + 3),
                        juce::jmax (0, h - bandY + 1));
}

void BarTrack::lookAndFeelChanged()
{
    const auto inner = laneColour (*this, AppLookAndFeel::loopRegion);
    const auto outer = laneColour (*this, AppLookAndFeel::loopRegionDark);
    loopPoints.getInnerStartHandle().setColour (inner);
    loopPoints.getInnerEndHandle().setColour (inner);
    loopPoints.getInnerBody().setColour (inner);
    loopPoints.getOuterStartHandle().setColour (outer);
    loopPoints.getOuterEndHandle().setColour (outer);
    loopPoints.getLeadInBody().setColour (outer);
    loopPoints.getLeadOutBody().setColour (outer);
}

void BarTrack::enablementChanged()
{
    // A drag whose release will never come is rolled back.
    if (! isEnabled())
        cancelBarDrag();
    repaint();
}

//==============================================================================
void BarTrack::paint (juce::Graphics& g)
{
    paintBackground (g);
    g.setColour (laneColour (*this, ThemeColours::barLineColor).withAlpha (isEnabled() ? 1.0f : 0.4f));
    // Two rulers stand in for the bars: minutes and seconds while no beats are known, and whole
    // seconds when the list turns out empty although hasBeats was set.
    if (! hasBeats || beats == nullptr)
    {
        paintTimeRuler (g, false);
        return;
    }
    const auto timings = beats->getBeatTimings();
    if (timings->empty())
        paintTimeRuler (g, true);
    else
        paintBars (g, *timings);
}

void BarTrack::paintBackground (juce::Graphics& g)
{
    const auto base = laneColour (*this, ThemeColours::timeBarBg);
    const auto top = base.brighter (0.4f), bottom = base.darker (0.4f);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) getHeight(), false));
    g.fillRect (getLocalBounds());
    g.setColour (top);
    g.drawHorizontalLine (0, 0.0f, (float) getWidth());
    g.setColour (bottom);
    g.drawHorizontalLine (1, 0.0f, (float) getWidth());
}

void BarTrack::paintTimeRuler (juce::Graphics& g, bool wholeSeconds)
{
    if (viewArea == nullptr || getWidth() <= 0)
        return;
    const auto visible = viewArea->visibleRange.get();
    const double s = visible.getStart(), e = visible.getEnd();
    // Written this way round, the test also rejects a range whose ends are not numbers.
    if (! (e > s))
        return;
    // The least number of seconds between labels, rounded up below to a power of 2 or of 10. With
    // 120 seconds over 1000 pixels it is 120 / 25 = 4.8, which gives a step of 8 for whole seconds
    // and 10 for minutes and seconds. The exponent is kept at 0 or above, so a step is at least 1
    // second.
    const double perLabel = (e - s) / (getWidth() * kLabelSpacingFraction);
    const double step = wholeSeconds ? std::pow (2.0, std::ceil (juce::jmax (std::log2 (perLabel), 0.0)))
                                     : std::pow (10.0, juce::jmax (std::ceil (std::log10 (perLabel)), 0.0));
    const int h = getHeight();
    const int tickBottom = wholeSeconds ? h - 2 : h;
    g.setFont (juce::Font (juce::jmax (10.0f, (float) (h - bandY) * 0.8f)));
    // Rounding down starts at the label at or before the left edge, so a text that begins outside
    // the view is still partly drawn.
    for (auto k = (juce::int64) std::floor (s / step);; ++k)
    {
        const double t = (double) k * step;
        if (t >= e)
            break;
        const int x = juce::roundToInt (timeToX (t));
        g.fillRect (x, bandY + 2, 1, juce::jmax (0, tickBottom - (bandY + 2)));
        const auto text = wholeSeconds ? juce::String ((juce::int64) std::llround (t)) : minutesAndSeconds (t);
        g.drawText (text, x + 3, bandY, 37, h - bandY, juce::Justification::centredLeft, false);
    }
}

void BarTrack::paintBars (juce::Graphics& g, const BeatTimings& timings)
{
    const auto visible = viewArea != nullptr ? viewArea->visibleRange.get() : juce::Range<double>();
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || ! (visible.getLength() > 0.0))
        return;
    const double pxPerSecond = w / visible.getLength();

    int lineId = ThemeColours::barLineColor;
    if (barEditMode)
        lineId = BarLineDrawer::kEditBarTimesColourId;
    else if (fixedBpmEditMode)
        lineId = BarLineDrawer::kEditFixedBpmColourId;
    // Opaque on an enabled lane, as the ruler is, whatever alpha the theme gives the colour.
    const float alpha = isEnabled() ? 1.0f : 0.5f;
    const auto lineColour = laneColour (*this, lineId).withAlpha (alpha);
    const auto numberColour = ((barEditMode || fixedBpmEditMode) ? lineColour : laneColour (*this, ThemeColours::onTimeBar))
                                  .withAlpha (alpha);
    const auto tickColour = lineColour.brighter (0.4f);
    const int tickTop = bandY + (h - bandY) / 2 + 2;
    g.setFont (juce::Font (juce::jmax (9.0f, (float) (h - bandY) * 0.9f)));

    // Draws one bar: its number, its line and, when asked, the ticks of its inner beats. The first
    // beat is the bar line itself, so the ticks start at 1: a bar of 2 seconds with 4 beats at 50
    // pixels per second has them 25, 50 and 75 pixels after the line.
    auto drawBar = [&] (double t, int number, double barEnd, int beatsPerBar, bool ticks)
    {
        const int x = juce::roundToInt (timeToX (t));
        g.setColour (numberColour);
        g.drawText (juce::String (number), x + 3, bandY - 2, 27, juce::jmax (0, h - 5 - (bandY - 2)),
                    juce::Justification::bottomLeft, false);
        g.setColour (lineColour);
        const bool selectedBar = selectedBars.getStart() >= 0 && number >= selectedBars.getStart()
                                 && number <= selectedBars.getEnd();
        g.fillRect (x, bandY + 2, selectedBar ? 2 : 1, juce::jmax (0, h - (bandY + 2)));
        if (ticks && beatsPerBar > 1 && barEnd > t)
        {
            g.setColour (tickColour);
            const double beatWidth = (barEnd - t) * pxPerSecond / beatsPerBar;
            for (int beat = 1; beat < beatsPerBar; ++beat)
                g.fillRect (juce::roundToInt (x + beat * beatWidth), tickTop, 1, juce::jmax (0, h - tickTop));
        }
    };

    if (timings.exactGrid != nullptr)
    {
        const auto& grid = *timings.exactGrid;
        const BarLineLayout layout (timings.exactGrid, visible.getStart(), visible.getEnd(), pxPerSecond, w);
        labelStep = (int) layout.step;
        firstLabelledBar = (int) layout.firstBar;
        // Bar 0 is followed by bar 1, and the step counts from there: starting at 0 with a step of
        // 4, the lines drawn are 0, 1, 5 and 9.
        for (size_t a = layout.firstBar; a < layout.endBar; a = (a == 0 ? 1 : a + layout.step))
        {
            const double t = grid.getBoundaryTime (a);
            if (t >= visible.getEnd())
                break;
            // The last boundary closes the grid and has no bar after it. Its end then equals its
            // start and its beat count is 0, so drawBar adds no ticks and barStarts is not read
            // past its end.
            const bool inGrid = a < grid.getNumBars();
            const double end = inGrid ? grid.getBoundaryTime (a + 1) : t;
            const int beatsPerBar = inGrid ? (int) (grid.barStarts[a + 1] - grid.barStarts[a]) : 0;
            drawBar (t, (int) a, end, beatsPerBar, layout.step == 1 && layout.beatLinesFit);
        }
        return;
    }

    // A plain bar list: thin the labels to a power of two from the average visible bar width.
    const auto& entries = timings.entries;
    auto first = timings.findBarAt (visible.getStart());
    if (first == entries.end())
        return;
    // Finds the first entry at or after the right edge. It ends the count of visible bars, and its
    // time ends the span they cover; when there is none, the right edge itself does.
    auto last = std::lower_bound (entries.begin(), entries.end(), visible.getEnd(),
                                  [] (const BarBeatEntry& e, double time) { return e.time < time; });
    const auto firstIndex = (size_t) std::distance (entries.begin(), first);
    const auto lastIndex = (size_t) std::distance (entries.begin(), last);
    const size_t visibleBars = juce::jmax ((size_t) 1, lastIndex - firstIndex);
    const double spanEnd = lastIndex < entries.size() ? (double) entries[lastIndex].time : visible.getEnd();
    const double averageBarPx = (spanEnd - first->time) * pxPerSecond / (double) visibleBars;
    // Bars 20 pixels wide are closer than 30, so n becomes 2 and bars 1, 3, 5 and so on are
    // labelled, 40 pixels apart. The test for a positive width and the cap on n end the loop for
    // bars of no or hardly any width.
    int n = 1;
    while (averageBarPx > 0.0 && averageBarPx * n < kMinBarLabelSpacingPx && n < (1 << 20))
        n *= 2;
    labelStep = n;

    // The last bar at or before the view start whose number minus 1 is a multiple of n.
    size_t startIndex = firstIndex;
    // A C++ remainder keeps the sign, so n is added to bring bar numbers below 1 into the same
    // pattern: bar 0 with n = 4 gives -1, then 3. Going back this far lets a number whose bar line
    // lies left of the view still show its visible part. The search stops at the first entry even
    // if that one gets no label.
    while (startIndex > 0 && ((entries[startIndex].bar - 1) % n + n) % n != 0)
        --startIndex;
    firstLabelledBar = entries[startIndex].bar;

    for (size_t i = startIndex; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        if (entry.time >= visible.getEnd())
            break;
        // An entry that is not a first beat gets a bare line without a number, and the thinning
        // below does not apply to it.
        if (entry.beat != 1)
        {
            g.setColour (lineColour);
            const int x = juce::roundToInt (timeToX (entry.time));
            g.fillRect (x, bandY + 2, 1, juce::jmax (0, h - 1 - (bandY + 2)));
            continue;
        }
        if (((entry.bar - 1) % n + n) % n != 0)
            continue;
        // The last entry has no successor, so its end equals its start and drawBar leaves out the
        // ticks.
        const double end = i + 1 < entries.size() ? (double) entries[i + 1].time : entry.time;
        const int beatsPerBar = beats->getBeatsPerBarAtTime (entry.time);
        const double beatPx = beatsPerBar > 0 ? (end - entry.time) * pxPerSecond / beatsPerBar : 0.0;
        // Ticks need every bar to be labelled and beats wide enough to tell apart.
        drawBar (entry.time, entry.bar, end, beatsPerBar, n == 1 && beatPx >= minBarWidthForBeats / 4.0f);
    }
}

//==============================================================================
bool BarTrack::isIgnoredCombination (const juce::MouseEvent& e) const
{
    // mouseDown, mouseDrag and mouseUp all ask this, so a gesture refused at the press is also
    // refused while it moves, as long as the keys are held.
    const auto& m = e.mods;
    return (m.isLeftButtonDown() && m.isShiftDown() && m.isCtrlDown() && ! m.isAltDown()) || m.isMiddleButtonDown();
}

void BarTrack::mouseMove (const juce::MouseEvent& e)
{
    updateBarHover (e);
    updateEditCursor (e);
}

void BarTrack::mouseDown (const juce::MouseEvent& e)
{
    const auto& m = e.mods;
    if (isEnabled() && m.isRightButtonDown() && ! m.isAltDown() && ! m.isShiftDown())
    {
        mouseDownPosition = e.getPosition();
        // The menu is answered later, when the lane may no longer exist. A result of 0 means it
        // was dismissed without a choice.
        juce::Component::SafePointer<BarTrack> safe (this);
        createContextMenu (e.x).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                               [safe] (int result)
                                               {
                                                   if (safe != nullptr && result != 0)
                                                       safe->handleMenuResult (result);
                                               });
        return;
    }
    if (isIgnoredCombination (e))
        return;
    mouseDownPosition = e.getPosition();
    // The band is tested before the edit modes, so a loop can be selected while bars are being
    // edited. The selection starts out empty at the snapped time of the press.
    if (bandRange.contains (e.y))
    {
        selecting = true;
        selectionCancelled = false;
        if (transport != nullptr)
        {
            double t = xToTime (e.x);
            if (beats != nullptr)
                t = beats->snapTime (t, SnappingValue::songSetting, 0.0);
            transport->setSelectedRange ({ (float) t, (float) t }, nullptr);
        }
        return;
    }
    if (isEnabled() && (barEditMode || fixedBpmEditMode))
    {
        // The hover state is refreshed for this very position, as it may date from an earlier
        // mouse move. A press that misses the bar lines goes on to move the playhead.
        updateBarHover (e);
        if (barHovered)
        {
            startBarDrag (e);
            return;
        }
    }
    // Snapping is left out during playback and while Shift is held.
    const bool snap = transport != nullptr && transport->getPlayState() != TransportModel::Playing && ! m.isShiftDown();
    movePlayheadTo (xToTime (e.x), snap, true);
}

void BarTrack::selectionStep (const juce::MouseEvent& e)
{
    if (transport == nullptr || selectionCancelled)
        return;
    double t = xToTime (e.x);
    if (beats != nullptr && beats->getSnapping() != SnappingValue::none && ! e.mods.isShiftDown())
        t = beats->snapTime (t, SnappingValue::songSetting, 0.0);
    // The fixed end of the selection is read back from the transport. After a press at 10 seconds,
    // dragging left to 8 moves the start and gives 8 to 10, while dragging right to 12 moves the
    // end and gives 10 to 12. The limits keep the start from passing the end.
    auto range = transport->getSelectedRange();
    float start = range.getStart(), end = range.getEnd();
    if (e.x < mouseDownPosition.x)
    {
        start = (float) t;
        end = juce::jmax (end, start);
    }
    else
    {
        end = (float) t;
        start = juce::jmin (start, end);
    }
    transport->setSelectedRange ({ start, end }, nullptr);
    repaint();
}

void BarTrack::endSelection (const juce::MouseEvent& e)
{
    // The position of the release counts as a last step before the result is judged.
    selectionStep (e);
    selecting = false;
    if (transport == nullptr)
        return;
    const auto range = transport->getSelectedRange();
    if (! selectionCancelled)
    {
        const double widthPx = timeToX (range.getEnd()) - timeToX (range.getStart());
        // Both limits must be met, so a plain click in the band, whose range is empty, makes no
        // loop.
        if (widthPx >= kMinLoopSelectionPixels && range.getLength() > kMinLoopSeconds)
        {
            // Both regions are set before looping goes on, so it starts with the new range.
            transport->setLoopRegion (range, nullptr);
            transport->setLoopInnerRegion (range, nullptr);
            transport->setLooping (true, nullptr);
            if (auto* commands = getProgramCommandManager())
                commands->commandStatusChanged();
        }
    }
    // Cancelled or not, the selection shrinks to its start: the loop region has taken over its
    // role, or there is nothing to keep.
    transport->setSelectedRange ({ range.getStart(), range.getStart() }, nullptr);
}

void BarTrack::mouseDrag (const juce::MouseEvent& e)
{
    const auto& m = e.mods;
    if ((m.isRightButtonDown() && ! m.isAltDown() && ! m.isShiftDown()) || isIgnoredCombination (e))
        return;
    if (selecting)
    {
        selectionStep (e);
        return;
    }
    // In an edit mode a drag that did not catch a bar line does nothing, so the playhead moves
    // with the press but does not follow the mouse.
    if (isEnabled() && (barEditMode || fixedBpmEditMode))
    {
        if (barDragging)
            barDragStep (e);
        return;
    }
    if (m.isLeftButtonDown() && ! m.isCtrlDown() && ! m.isAltDown())
    {
        const bool snap = transport != nullptr && transport->getPlayState() != TransportModel::Playing && ! m.isShiftDown();
        movePlayheadTo (xToTime (e.x), snap, true);
    }
}

void BarTrack::mouseUp (const juce::MouseEvent& e)
{
    // A bar drag ends with its release whatever keys are held by then.
    if (barDragging)
    {
        endBarDrag (e);
        return;
    }
    // JUCE still reports the released button in this event, which is how the release of a right
    // click is recognised.
    if (e.mods.isRightButtonDown() || isIgnoredCombination (e))
        return;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    if (selecting)
    {
        endSelection (e);
        return;
    }
}

void BarTrack::mouseDoubleClick (const juce::MouseEvent&)
{
    invokeToggleLoopCommand();
}

bool BarTrack::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && barDragging)
    {
        cancelBarDrag();
        return true;
    }
    if (key == juce::KeyPress::escapeKey && selecting && transport != nullptr)
    {
        // The flag selecting stays on until the release, so the rest of the drag still goes to
        // selectionStep, which ignores it, and does not start moving the playhead. The key is not
        // consumed, so other handlers of Escape get it as well.
        selectionCancelled = true;
        const auto range = transport->getSelectedRange();
        transport->setSelectedRange ({ range.getStart(), range.getStart() }, nullptr);
    }
    return false;
}

//==============================================================================
void BarTrack::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    ProgressMonitorSite::showProgressGauge (task);
    // Disabling the lane also rolls back a bar drag, through enablementChanged.
    setEnabled (false);
    setBarEditMode (false);
    // Needed in addition to the call above, which leaves this mode untouched when it switches bar
    // editing off.
    fixedBpmEditMode = false;
    selectedBars = { -1, -1 };
    barHovered = false;
    repaint();
    if (beats != nullptr)
        beats->sendBeatsChanged();
}

void BarTrack::hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    ProgressMonitorSite::hideProgressGauge (task);
    repaint();
    if (beats != nullptr)
        beats->sendBeatsChanged();
}

//==============================================================================
void BarTrack::visibleRangeChanged (juce::Range<double>)
{
    // The playhead's pixel position depends on the visible range, so it is worked out again
    // although its time is unchanged.
    if (transport != nullptr)
        playhead.positionFor (transport->getPlayheadTime());
    repaint();
}

void BarTrack::transportStateLoaded (juce::ValueTree)
{
    if (transport == nullptr)
        return;
    transport->addListener (this); // the list ignores a listener it already has
    listeningToTransport = true;
    // Loading replaces the state as a whole, so the loop handles and the playhead are brought up
    // to date from the transport here.
    loopPoints.setVisible (transport->isLooping());
    playhead.positionFor (transport->getPlayheadTime());
}

void BarTrack::loopingChanged (bool looping)
{
    loopPoints.setVisible (looping);
}

void BarTrack::selectedRangeChanged (juce::Range<float> range)
{
    selection = range;
    repaint();
}

void BarTrack::beatTimingsChanged (std::shared_ptr<const BeatTimings> timings, bool, bool)
{
    // A null or empty list sends paint back to the ruler.
    hasBeats = timings != nullptr && ! timings->empty();
    repaint();
}

void BarTrack::handleAsyncUpdate()
{
    // AsyncUpdater merges requests made before it runs, so several quick moves cost one update
    // with the latest pendingDragTime. If the hover has been cleared meanwhile, as by a change of
    // edit mode, the waiting step is dropped.
    if (barHovered)
        applyBarDragTime (pendingDragTime);
}
