/*
 * Shows time signatures as text-sized tags on a lane and turns adding, dragging and deleting them
 * into edits of the marker tree and the bar list. While a drag runs, only the marker's start time
 * changes; on release the state at the press is restored and an accepted drop is applied afresh as
 * one edit. With an exact grid, moves and deletions go to the beats model. Otherwise
 * performRecordedEdit runs them between two captured states, which become a single undoable
 * action, and bar numbers are then read again from the bar list.
 */
#include "ui/tracks/TimeSigMarkerTrack.h"

#include "app/Identifiers.h"
#include "model/MarkerLabelSet.h"
#include "model/MarkerLabelSets.h"
#include "model/MarkerListEdits.h"
#include "music/BeatTimings.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/BarTrack.h"
#include "ui/tracks/MarkerEditControl.h"
#include "ui/tracks/TimeSigEditor.h"

namespace
{
constexpr int kTextColourId = 0x231001c;
// Tolerance for finding the bar that sits at a marker's own start time. It is far tighter than
// kMinGapSeconds, so removing that bar does not take one that is merely close.
constexpr double kOnBarSeconds = 1.0e-5;

GenericMarker* makeTimeSigMarker (const juce::ValueTree& tree, MarkerTrack& lane)
{
    auto* marker = new TimeSigMarker (tree, &lane, lane.getUndoManager());
    // A signature with bar number 0 is made non-draggable, while a tree without the property
    // counts as bar 1 and can be dragged.
    marker->draggable = (int) tree.getProperty (IDs::barNumber, 1) != 0;
    return marker;
}

/** One undo step holding the bar list and the time signatures before and after an edit. */
class RecordedTimeSigEdit : public juce::UndoableAction
{
public:
    struct State
    {
        // Shared and const, so a recorded step keeps the existing bar list alive instead of
        // copying it.
        std::shared_ptr<const BeatTimings> timings;
        TimeSignatureSnapshot signatures;
    };

    RecordedTimeSigEdit (BeatsDataModel& beatsModel, TimeSignatureDataModel& tsModel, State beforeEdit, State afterEdit)
        : beats (beatsModel), timeSigs (tsModel), before (std::move (beforeEdit)), after (std::move (afterEdit))
    {
    }

    // Redo and undo put whole states in place rather than repeating the edit, so the result does
    // not depend on searching for bars again.
    bool perform() override { return apply (after); }
    bool undo() override { return apply (before); }

private:
    bool apply (const State& s)
    {
        beats.applyBeatTimingsAndTimeSignatures (s.timings, s.signatures, true);
        // A null source names no lane as the origin, so the lane that made the edit is not skipped
        // by the source check in timeSignaturesChanged.
        timeSigs.notifyTimeSignaturesChanged (nullptr);
        return true;
    }

    // Held by reference, so both models must outlive the undo history that owns this action.
    BeatsDataModel& beats;
    TimeSignatureDataModel& timeSigs;
    State before, after;
};
} // namespace

//==============================================================================
TimeSigMarker::TimeSigMarker (juce::ValueTree markerState, MarkerTrackBase* ownerLane, juce::UndoManager* um)
    : GenericMarker (markerState, ownerLane, um)
{
    outlineThickness = 1.0f;
    widthFromLabel = true;
    rounded = false;
}

juce::String TimeSigMarker::getDisplayText() const
{
    const auto text = state[IDs::markerText].toString();
    // For example, "3" is shown as "3/4" and "6/8" stays as it is.
    return text.containsChar ('/') ? text : text + "/4";
}

// Painting and hit testing share this rectangle, so a pinned tag can be grabbed where it is seen.
// Pinning replaces only the left edge; x keeps the true position, which layoutMarkers needs to
// decide when to unpin.
juce::Rectangle<float> TimeSigMarker::box() const
{
    return { pinnedToLeft ? pinnedX : x, y, width, height };
}

MarkerHit TimeSigMarker::getHitZone (juce::Point<float> p)
{
    MarkerHit hit;
    if (shown && box().contains (p))
    {
        hit.marker = this;
        hit.zone = MarkerHitZone::body;
    }
    return hit;
}

void TimeSigMarker::updateBounds (juce::Rectangle<int> trackBounds, bool positions, bool labels)
{
    if (owner == nullptr)
        return;
    if (positions)
    {
        x = (float) owner->durationToWidth (juce::jmax (0.0f, getStartTime()));
        y = (float) trackBounds.getY();
        height = (float) trackBounds.getHeight();
    }
    // Text is measured only on request or while no valid width is cached, so a pass for positions
    // alone reuses the last width.
    if (labels || ! labelWidthValid)
    {
        labelWidth = juce::Font (getFontHeight()).getStringWidth (getDisplayText());
        labelWidthValid = true;
    }
    // Two pixels wider than the text: a 20-pixel label gives a 22-pixel tag, and an empty one
    // still gets 2.
    width = (float) juce::jmax (2, labelWidth + 2);
}

void TimeSigMarker::paint (juce::Graphics& g, float, int, int colourIdBase)
{
    if (! shown)
        return;
    const auto b = box();
    const auto fill = getMarkerColour();
    g.setColour (fill);
    g.fillRect (b);
    // A refused drop position shows as translucent red over the marker's own colour.
    if (displayState == displayRefused)
    {
        g.setColour (juce::Colour (0xffff0000).withAlpha (0.4f));
        g.fillRect (b);
    }
    auto& lf = owner != nullptr ? owner->getTrackLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    // The border matches the fill unless the marker is selected and the look-and-feel defines the
    // colour. That is tested first because findColour asserts on an unregistered id.
    g.setColour (selected && lf.isColourSpecified (colourIdBase + 3) ? lf.findColour (colourIdBase + 3) : fill);
    g.drawRect (b, 2.0f);
    g.setColour (lf.isColourSpecified (kTextColourId) ? lf.findColour (kTextColourId) : getLabelColour (fill));
    g.setFont (juce::Font (getFontHeight()));
    g.drawText (getDisplayText(), b, juce::Justification::centred, true);
}

//==============================================================================
TimeSigMarkerTrack::TimeSigMarkerTrack (juce::ValueTree stateTree, ViewAreaDataModel* viewAreaModel, BeatsDataModel* beatsModel,
                                        TimeSignatureDataModel* timeSigs)
    : MarkerTrack (stateTree, { .markerKindName = "Time Signature",
                                .viewArea = viewAreaModel,
                                .beats = beatsModel,
                                .markerFactory = makeTimeSigMarker,
                                .backgroundColourId = AppLookAndFeel::timeSigLaneGroup,
                                .markerTitle = "Time Signature",
                                .contiguous = false,
                                .jobFilter = "TimeSig",
                                .gaugeText = "TimeSig" }),
      timeSigModel (timeSigs)
{
    timeSignatureLane = true;
    existingMarkerMenuInserts = true;
    setMultipleSelection (false);
    // addMarker snaps with this value, whatever the song's own snapping setting is.
    defaultSnap = (int) SnappingValue::beat;
    if (auto* app = getProgramAccess())
        if (auto* sets = app->getMarkerLabelSets())
            setLabelSet (sets->getLabelSet (IDs::TimeSigLabelSet));
    if (timeSigModel != nullptr)
        timeSigModel->addListener (this);
}

TimeSigMarkerTrack::~TimeSigMarkerTrack()
{
    // A running drag is ended while this class is still whole; once the base destructor runs,
    // virtual calls no longer reach the overrides here. The listener is then removed so that the
    // model keeps no dangling pointer.
    cancelDrag();
    if (timeSigModel != nullptr)
        timeSigModel->removeListener (this);
}

bool TimeSigMarkerTrack::hasExactGrid() const
{
    const auto timings = beats != nullptr ? beats->getBeatTimings() : nullptr;
    return timings != nullptr && timings->exactGrid != nullptr;
}

// Gives the lower limit for a signature's start time. With bars at 0.5, 2.5 and 4.5 s, a tree with
// bar number 1 gets 0.7 s and others get 2.5 s. An invalid tree, which canPlaceMarker passes for a
// new marker, reads as -1 and so also gets 2.5 s.
float TimeSigMarkerTrack::earliestTimeFor (const juce::ValueTree& tree) const
{
    const auto timings = beats != nullptr ? beats->getBeatTimings() : nullptr;
    if (timings == nullptr || timings->empty())
        return 0.0f;
    if ((int) tree.getProperty (IDs::barNumber, -1) == 1)
        return timings->entries.front().time + 0.2f;
    return timings->size() > 1 ? timings->entries[1].time : timings->entries.front().time;
}

GenericMarker* TimeSigMarkerTrack::addMarker (float time, int labelIndex, int, GenericMarker* source)
{
    // Tested at the unsnapped time first, so snapping cannot rescue a position that is itself
    // refused.
    if (! canPlaceMarker (nullptr, time))
        return nullptr;
    double t = time;
    if (beats != nullptr)
        t = beats->snapTime (t, (SnappingValue) defaultSnap, snapTolerance);
    // The snapped time may have come within 0.1 s of a neighbour.
    if (! canPlaceMarker (nullptr, t))
        return nullptr;
    // The transaction stays open: it holds the provisional marker until the editor finishes.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("add " + getMarkerKindName() + " marker");
    juce::ValueTree tree (IDs::Marker);
    // Fills in defaults from the signature in force at this time; the source marker or the label
    // below then overrides them.
    initNewMarkerState (tree, (float) t);
    if (source != nullptr)
    {
        tree.setProperty (IDs::markerText, source->getState()[IDs::markerText], nullptr);
        tree.setProperty (IDs::markerColor, source->getState()[IDs::markerColor], nullptr);
    }
    else if (labelIndex >= 0 && labelSet != nullptr)
    {
        juce::String name, colourText;
        labelSet->getLabelAt (labelIndex, name, colourText);
        // A default label leaves the text taken from the signature in force, but its colour still
        // applies.
        if (! MarkerLabelSet::isDefaultLabel (name))
            tree.setProperty (IDs::markerText, name, nullptr);
        if (colourText.isNotEmpty())
            tree.setProperty (IDs::markerColor, colourText, nullptr);
    }
    tree.setProperty (IDs::startTime, (float) t, nullptr);
    tree.setProperty (IDs::endTime, (float) (t + widthToDuration (30)), nullptr);
    insertMarkerState (tree);
    packMarkers (undoManager);

    // Looked up by tree first; if no object stands for that tree, the marker at the snapped time
    // is taken instead.
    auto* added = getMarker (indexOf (tree));
    if (added == nullptr)
        added = getMarker (findMarkerIndexAtTime (t));
    deselectAllMarkers();
    if (added != nullptr)
        selectMarker (added);
    commandStatusChanged();
    // The editor works on the selection, which holds just the new marker, or nothing if it was not
    // found; in that case no editor opens.
    if (getSelectedMarkers().size() == 1)
        editMarkerInDialog (getSelectedMarkers(), 128);
    return added;
}

MarkerEditControl* TimeSigMarkerTrack::CreateMarkerEditor (MarkerTrack*)
{
    return new MarkerEditControl (this, 1, false, true, false, labelSet, new TimeSigEditor (labelSet, timeSigModel), true);
}

void TimeSigMarkerTrack::initNewMarkerState (juce::ValueTree tree, float time)
{
    MarkerTrack::initNewMarkerState (tree, time);
    TimeSignatureInfo info;
    if (timeSigModel != nullptr)
        timeSigModel->getTimeSignatureAt (time, info);
    // The new marker repeats the signature already in force, so it changes nothing in the metre
    // until its text is edited.
    tree.setProperty (IDs::markerText, TimeSignatureDataModel::timeSignatureToText (info.numerator, info.denominator), nullptr);
    const auto timings = beats != nullptr ? beats->getBeatTimings() : nullptr;
    // Stays 0 when no bar is found at this time, the value for which makeTimeSigMarker switches
    // dragging off.
    int barNumber = 0;
    if (timings != nullptr)
        if (const auto bar = timings->findBarAt (time); bar != timings->entries.end())
            barNumber = bar->bar;
    tree.setProperty (IDs::barNumber, barNumber, nullptr);
    if (labelSet != nullptr)
    {
        juce::String first, firstColour;
        labelSet->getFirstLabel (first, firstColour);
        if (firstColour.isNotEmpty())
            tree.setProperty (IDs::markerColor, firstColour, nullptr);
    }
}

void TimeSigMarkerTrack::insertMarkerState (juce::ValueTree tree)
{
    // Set before the insertion so that the property is present when listeners see the new child.
    // updateBarsForMarker decides its real value later.
    tree.setProperty (IDs::addedBar, false, nullptr);
    MarkerTrack::insertMarkerState (tree);
}

// Without a marker the tree is invalid and equals no child, so the time is checked against every
// signature; an existing marker skips itself. A neighbour at 10.0 s refuses 10.05 s and accepts
// 10.2 s.
bool TimeSigMarkerTrack::canPlaceMarker (GenericMarker* marker, double time)
{
    const auto tree = marker != nullptr ? marker->getState() : juce::ValueTree();
    if (time < (double) earliestTimeFor (tree))
        return false;
    for (const auto& other : parent)
        if (other != tree && std::abs ((double) (float) other[IDs::startTime] - time) < kMinGapSeconds)
            return false;
    return true;
}

// Refuses index 0, and also -1, which means that the marker's state is not in this tree.
bool TimeSigMarkerTrack::canDeleteMarker (GenericMarker* marker)
{
    // The song's first signature stays.
    return marker != nullptr && parent.indexOf (marker->getState()) > 0;
}

void TimeSigMarkerTrack::renumberBars()
{
    const auto timings = beats != nullptr ? beats->getBeatTimings() : nullptr;
    // Without a bar list the old numbers are kept rather than reset to 0.
    if (timings == nullptr || timings->empty())
        return;
    for (auto child : parent)
    {
        const auto bar = timings->findBarAt ((double) child[IDs::startTime]);
        const int number = bar != timings->entries.end() ? bar->bar : 0;
        // A missing number reads as -1, so such a marker gets the property even when its number is
        // 0.
        if ((int) child.getProperty (IDs::barNumber, -1) != number)
            child.setProperty (IDs::barNumber, number, nullptr);
    }
}

void TimeSigMarkerTrack::updateBarsForMarker (juce::ValueTree tree)
{
    if (beats == nullptr)
        return;
    const float t = tree[IDs::startTime];
    const auto timings = beats->getBeatTimings();
    const auto nearest = beats->findNearestBar (t);
    const bool onBar = timings != nullptr && nearest != timings->entries.end() && std::abs (nearest->time - t) < kMinGapSeconds;
    // A bar at 12.04 s serves a signature at 12.0 s. If the nearest is at 12.3 s, a new bar goes
    // in at 12.0 s.
    if (! onBar)
        beats->insertBar (t, nullptr, false);
    // Records whether the marker brought its own bar, which later lets a move or deletion take
    // that bar away without touching bars that were there before.
    tree.setProperty (IDs::addedBar, ! onBar, nullptr);
    // Has to follow the insertion, because a new bar can change the numbers of this marker and
    // those after it.
    renumberBars();
}

void TimeSigMarkerTrack::performRecordedEdit (const juce::String& undoName, std::function<void()> edit)
{
    if (beats == nullptr || timeSigModel == nullptr)
        return;
    RecordedTimeSigEdit::State before { beats->getBeatTimings(), timeSigModel->saveState() };
    // The edit must write with a null undo manager; steps recorded in here would be undone on top
    // of the whole-state swap.
    edit();
    RecordedTimeSigEdit::State after { beats->getBeatTimings(), timeSigModel->saveState() };
    // With no undo history the edit simply stays in place and only has to be announced.
    if (undoManager == nullptr)
    {
        timeSigModel->notifyTimeSignaturesChanged (nullptr);
        return;
    }
    // The edit is already in place: put the old state back and let the action perform the new one.
    beats->applyBeatTimingsAndTimeSignatures (before.timings, before.signatures, false);
    // An empty name leaves the action in the transaction that is already open, which is what
    // deleteMarker relies on.
    if (undoName.isNotEmpty())
        undoManager->beginNewTransaction (undoName);
    // JUCE takes ownership of the action and calls its perform() at once, which brings the edited
    // state back and notifies the listeners.
    undoManager->perform (new RecordedTimeSigEdit (*beats, *timeSigModel, std::move (before), std::move (after)));
}

void TimeSigMarkerTrack::deleteMarker (GenericMarker* marker)
{
    if (! canDeleteMarker (marker))
        return;
    // This handle keeps the state alive after the marker object is gone.
    auto tree = marker->getState();
    // The drag must not hold a pointer to a marker that is about to be deleted.
    if (draggedMarker.marker == marker)
        draggedMarker = {};
    if (hasExactGrid())
    {
        beats->deleteTimeSignature (tree, undoManager);
    }
    else
    {
        performRecordedEdit ({}, [this, tree]() mutable
        {
            const float t = tree[IDs::startTime];
            if ((bool) tree.getProperty (IDs::addedBar, false))
                if (const auto timings = beats->getBeatTimings(); timings != nullptr)
                    for (size_t i = 0; i < timings->size(); ++i)
                        if (std::abs ((double) timings->entries[i].time - t) < kOnBarSeconds)
                        {
                            // The index belongs to the list fetched before this removal, so the
                            // search ends here.
                            beats->removeBar ((int) i, nullptr, false);
                            break;
                        }
            parent.removeChild (tree, nullptr);
            renumberBars();
        });
    }
    commandStatusChanged();
}

void TimeSigMarkerTrack::deleteAllMarkers()
{
    MarkerTrack::deleteAllMarkers();
    requestMarkerLayout (true, true);
}

//==============================================================================
void TimeSigMarkerTrack::mouseDown (const juce::MouseEvent& e)
{
    MarkerTrack::mouseDown (e);
    // A plain drag carries the signature's bar line along; a Ctrl-drag leaves it where it is.
    addBarFlag = ! e.mods.isCtrlDown();
}

void TimeSigMarkerTrack::addMarkerOnDoubleClick (double t)
{
    if (beats != nullptr)
    {
        const int songSnap = (int) beats->getSnapping();
        // These two settings are replaced by snapping to a beat. Others pass the time on
        // unsnapped, though addMarker still applies defaultSnap.
        if (songSnap == (int) SnappingValue::autoSnap || songSnap == (int) SnappingValue::songSetting)
            t = beats->snapTime (t, SnappingValue::beat, snapTolerance);
    }
    addMarker ((float) t, -1, 0, nullptr);
}

void TimeSigMarkerTrack::dragMarkerFree (juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager*)
{
    auto* marker = draggedMarker.marker;
    if (marker == nullptr || dragOriginals.empty())
        return;
    // Signatures sit on bar lines: the drag snaps to a near bar line itself, the song's snapping
    // setting is left alone.
    double t = dragStartTimes.getStart() + xToTime (position.x) - xToTime (mouseDownPos.x);
    if (beats != nullptr && beats->getSnapping() != SnappingValue::none && ! mods.isShiftDown())
        t = beats->snapTime (t, SnappingValue::barIfClose, snapTolerance);
    // Dragging too far left stops at the limit, so in the check below only a neighbour that is too
    // close can cause a refusal.
    t = juce::jmax (t, 0.0, (double) earliestTimeFor (marker->getState()));
    // Only the marker moves while dragging; the bar list changes once, on release.
    marker->getState().setProperty (IDs::startTime, (float) t, nullptr);
    marker->displayState = canPlaceMarker (marker, t) ? GenericMarker::displayDragCopy : GenericMarker::displayRefused;
    if (barTrack != nullptr)
        barTrack->setDragReferenceTime (t);
    requestMarkerLayout (true, false);
    repaint();
}

void TimeSigMarkerTrack::commitMarkerMove (const juce::MouseEvent&)
{
    auto* marker = draggedMarker.marker;
    if (marker == nullptr)
        return;
    // The target and the verdict are read now, because restoring the originals puts the old start
    // time back.
    const float target = marker->getStartTime();
    const bool accepted = marker->displayState != GenericMarker::displayRefused && canPlaceMarker (marker, target);
    auto tree = marker->getState();
    // Back to the state at the press, silently; an accepted drop then becomes one step.
    restoreDragOriginals();
    finishDragDisplay();
    const float from = tree[IDs::startTime];

    // A press and release without real movement records no step.
    if (accepted && std::abs (target - from) > 1.0e-6f && beats != nullptr)
    {
        // The bar goes along only if the drag was a plain one and the marker brought that bar
        // itself.
        const bool carryBar = addBarFlag && (bool) tree.getProperty (IDs::addedBar, false);
        if (hasExactGrid())
        {
            // The beats model records into the current transaction, so one is opened here;
            // performRecordedEdit opens its own.
            if (undoManager != nullptr)
                undoManager->beginNewTransaction ("Move Time Signature");
            beats->moveTimeSignature (tree, target, carryBar, undoManager);
        }
        else
        {
            performRecordedEdit ("Time Signature Move", [this, tree, from, target, carryBar]() mutable
            {
                // The old bar has to go before updateBarsForMarker searches. On a move from 10.0
                // to 10.05 s it would otherwise count as near enough, and no bar would be placed
                // at the new time.
                if (carryBar)
                    if (const auto timings = beats->getBeatTimings(); timings != nullptr)
                        for (size_t i = 0; i < timings->size(); ++i)
                            if (std::abs ((double) timings->entries[i].time - from) < kOnBarSeconds)
                            {
                                beats->removeBar ((int) i, nullptr, false);
                                break;
                            }
                tree.setProperty (IDs::startTime, target, nullptr);
                updateBarsForMarker (tree);
            });
        }
    }
    // Closes the move, so that the next edit starts a step of its own.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    dragIndex = -1;
    requestMarkerLayout (true, true);
    repaint();
    commandStatusChanged();
}

void TimeSigMarkerTrack::layoutMarkers (bool positions, bool labels)
{
    // Runs first so that the first marker's x is current when it is compared below.
    MarkerTrack::layoutMarkers (positions, labels);
    if (objects.isEmpty())
        return;
    const auto timings = beats != nullptr ? beats->getBeatTimings() : nullptr;
    auto* first = dynamic_cast<TimeSigMarker*> (getMarker (0));
    if (first == nullptr)
        return;
    // The first signature stays in sight at the left edge while the song start is scrolled away.
    const float visibleLeft = (float) durationToWidth (visibleRange.getStart());
    // Worked out afresh on each layout, so the tag lets go once its true position is visible
    // again. With x at 0 and the visible edge at 300, it is drawn at 300.
    first->pinnedToLeft = timings != nullptr && timings->size() >= 3 && first->x < visibleLeft;
    first->pinnedX = visibleLeft;
}

void TimeSigMarkerTrack::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Start times are put back by the recorded steps, not re-synced here.
}

void TimeSigMarkerTrack::timeSignaturesChanged (juce::ValueTree& timeSigsTree, void* source)
{
    if (source == this)
        return;
    // ValueTree compares by identity, not content, so a different tree with equal content still
    // makes the lane attach to it. For the same tree a new layout is enough.
    if (timeSigsTree != parent)
        setState (timeSigsTree, undoManager);
    else
        requestMarkerLayout (true, true);
}
