// Bar-line dragging in the bar lane's two edit modes: hover, cursors, the drag itself, its commit
// as one undo step and its cancellation.

#include "ui/tracks/BarTrack.h"

#include <cmath>

namespace
{
/** Bars never go closer to the song end than this. */
constexpr double kSongEndMargin = 0.2;
/** "Edit as fixed BPM" follows the pointer at a quarter of its speed, for fine adjustment. */
constexpr double kFixedBpmPointerScale = 0.25;

constexpr const char* kMovedBarsStep = "Moved Bar Markers";
constexpr const char* kFixedBpmStep = "Change Fixed BPM";
} // namespace

// On an exact grid only a negative bar is clamped here, to 0. In a plain list the bar is clamped
// to the first and last entry, and an empty list gives 0.
double BarTrack::barTime (int bar) const
{
    const auto timings = beats->getBeatTimings();
    if (timings->exactGrid != nullptr)
        return timings->exactGrid->getBoundaryTime ((size_t) juce::jmax (bar, 0));
    if (timings->empty())
        return 0.0;
    return timings->entries[(size_t) juce::jlimit (0, (int) timings->size() - 1, bar)].time;
}

double BarTrack::limitToSong (double t) const
{
    return juce::jmin (t, beats->getAudioLength() - kSongEndMargin);
}

// Leaves its result in barHovered and hoveredBar, which updateEditCursor() and startBarDrag()
// read. During a drag it returns at once, so the bar caught at the press stays the dragged one
// wherever the pointer goes.
void BarTrack::updateBarHover (const juce::MouseEvent& e)
{
    if (barDragging)
        return;
    barHovered = false;
    if (beats == nullptr || ! (barEditMode || fixedBpmEditMode) || bandRange.contains (e.y))
        return;
    const auto timings = beats->getBeatTimings();
    if (timings->empty())
        return;

    // Bisection over the bar lines; equal distances choose the later bar.
    const double t = xToTime (e.x);
    int nearest = -1;
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto a = grid->findBarAt (t);
        // The boundary after the last bar can be caught too, hence the limit getNumBars() and not
        // one less. With boundaries at 2.0 and 4.0 and the pointer at 3.0, both distances are 1.0
        // and the later bar wins.
        const auto b = juce::jmin (a + 1, grid->getNumBars());
        nearest = (int) (std::abs (grid->getBoundaryTime (b) - t) <= std::abs (t - grid->getBoundaryTime (a)) ? b : a);
    }
    else
    {
        const auto it = beats->findNearestBar (t);
        if (it == timings->entries.end())
            return;
        nearest = (int) std::distance (timings->entries.begin(), it);
    }
    // Compared in pixels, so the catch width on screen is the same at every zoom.
    if (std::abs (timeToX (barTime (nearest)) - e.x) <= kBarHoverPixels)
    {
        barHovered = true;
        hoveredBar = nearest;
    }
}

// The order of the tests is the priority: the hand for panning, then the band, then a hovered bar
// line. updateBarHover() has to run first for the same event, or the cursor follows an old hover.
void BarTrack::updateEditCursor (const juce::MouseEvent& e)
{
    const auto& m = e.mods;
    if ((m.isShiftDown() && m.isCtrlDown() && ! m.isAltDown()) || m.isMiddleButtonDown())
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }
    if (bandRange.contains (e.y))
    {
        setMouseCursor (bandCursor);
        return;
    }
    if (isEnabled() && barHovered && barEditMode)
    {
        const bool shift = m.isShiftDown(), ctrl = m.isCtrlDown(), alt = m.isAltDown();
        if (! shift && ! ctrl && ! alt)
            setMouseCursor (gridCursor);
        else if (shift && ! ctrl && ! alt)
            setMouseCursor (singleBarCursor);
        else if (ctrl && alt && ! shift)
            setMouseCursor (fromHereCursor);
        return; // other combinations keep the cursor
    }
    if (isEnabled() && barHovered && fixedBpmEditMode)
    {
        setMouseCursor (fromHereCursor);
        return;
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void BarTrack::startBarDrag (const juce::MouseEvent& e)
{
    const auto timings = beats->getBeatTimings();
    // A grid of 8 bars has boundaries 0 to 8, so its last index is 8; a list of 8 entries ends at
    // 7.
    const int lastIndex = (int) (timings->exactGrid != nullptr ? timings->exactGrid->getNumBars() : timings->size() - 1);
    // Looping is off for the length of the drag; the earlier state is kept for the release or the
    // cancel.
    savedLooping = transport != nullptr && transport->isLooping();
    if (transport != nullptr && savedLooping)
        transport->setLooping (false, nullptr);
    mouseDownPosition = e.getPosition();
    barDragging = true;
    // Kept for a plain bar list, which the drag edits as it goes: the release records one step from
    // here, and a cancel puts the list back exactly.
    savedTimings = timings;
    // Saved together with the bar list, because the restore applies both in one call.
    if (auto* ts = beats->getTimeSignatureDataModel())
        savedTimeSignatures = ts->saveState();

    if (fixedBpmEditMode)
    {
        if (hoveredBar == 0)
            hoveredBar = 1; // bar 0 has no previous bar to keep
        hoveredBar = juce::jmin (hoveredBar, lastIndex);
        beats->beginBarDrag();
        dragStartTime = barTime (hoveredBar);
        // The pixels from the pointer to the bar line, so that the line doesn't jump to the
        // pointer at the press. With the line at 203 and the press at 200 the offset is 3; a move
        // of 40 pixels at quarter speed then leads to 200 + 10 + 3 = 213.
        dragOffset = juce::roundToInt (timeToX (dragStartTime)) - e.x;
        selectedBars = { hoveredBar, juce::jmax (hoveredBar, lastIndex) };
        repaint();
        return;
    }

    const auto& m = e.mods;
    if (m.isShiftDown())
        selectedBars = { hoveredBar, hoveredBar };
    else if (m.isCtrlDown() || m.isAltDown())
        selectedBars = { hoveredBar, lastIndex };
    else
        selectedBars = { 0, lastIndex };
    // The reference is the first selected bar, not the hovered one. If the whole grid is dragged
    // by bar 5 and bar 0 lies at 0.5 s, a move worth 0.1 s asks for bar 0 at 0.6 s.
    dragStartTime = barTime (selectedBars.getStart());
    repaint();
    beats->beginBarDrag();
    // Only the plain list needs the offset: with an open bar drag, barDragTimeFor() adds the
    // pointer's travel straight to dragStartTime.
    if (! beats->isBarDragOpen())
        dragOffset = juce::roundToInt (timeToX (dragStartTime)) - e.x;
}

double BarTrack::barDragTimeFor (const juce::MouseEvent& e) const
{
    const double scale = fixedBpmEditMode ? kFixedBpmPointerScale : 1.0;
    const int dx = e.x - mouseDownPosition.x;
    if (beats->isBarDragOpen())
    {
        // Without travel the exact start time comes back, free of pixel rounding. The width test
        // also prevents a division by zero below.
        if (dx == 0 || viewArea == nullptr || getWidth() <= 0)
            return limitToSong (dragStartTime);
        // With 20 s visible over 1000 pixels, 50 pixels are 1 s, or 0.25 s in the fixed BPM mode.
        return limitToSong (dragStartTime + dx * scale * viewArea->visibleRange.get().getLength() / getWidth());
    }
    return limitToSong (xToTime ((float) (mouseDownPosition.x + dx * scale + dragOffset)));
}

void BarTrack::applyBarDragTime (double t)
{
    if (selectedBars.getStart() < 0)
        return;
    if (fixedBpmEditMode)
    {
        if (beats->isBarDragOpen())
        {
            beats->dragBar (hoveredBar, t);
            return;
        }
        // A plain bar list: re-space the bars from the previous one at one even tempo.
        const double previous = barTime (hoveredBar - 1);
        const double beatsPerBar = juce::jmax (1, beats->getBeatsPerBarAtTime (previous));
        const double barLength = std::abs (t - previous);
        // Written as a negation so that NaN is turned away as well as zero.
        if (! (barLength > 0.0))
            return;
        // Gives a whole BPM: with four beats per bar, a bar of 2.0 s is 120, and one of 1.9 s is
        // 126.3, rounded to 126.
        const double bpm = std::round (juce::jlimit ((double) beats->getMinBpm(), (double) beats->getMaxBpm(),
                                                     60.0 / (barLength / beatsPerBar)));
        // No undo manager is passed for the single steps; endBarDrag() records the whole drag.
        beats->setBpmForBarRange ((float) bpm, nullptr, hoveredBar - 1, selectedBars.getEnd(), false);
        return;
    }
    BeatsDataModel::BarSelection moving { selectedBars.getStart(), selectedBars.getEnd() };
    // The selection is read back from moving afterwards, so the next step goes on with the bars
    // where they are then.
    beats->repositionSelectedBars (moving, t, true, nullptr, true);
    if (moving.first >= 0)
        selectedBars = { moving.first, moving.last };
}

void BarTrack::barDragStep (const juce::MouseEvent& e)
{
    if (! barHovered || selectedBars.getStart() < 0)
        return;
    const double t = barDragTimeFor (e);
    if (beats->isBarDragOpen())
    {
        // A burst of mouse events costs one re-layout.
        pendingDragTime = t;
        triggerAsyncUpdate();
        return;
    }
    applyBarDragTime (t);
}

void BarTrack::endBarDrag (const juce::MouseEvent& e)
{
    if (! barHovered || selectedBars.getStart() < 0)
    {
        cancelBarDrag();
        return;
    }
    // Only the press and release positions count: a drag that comes back to its starting x leaves
    // no undo step.
    const bool moved = e.x != mouseDownPosition.x;
    const char* stepName = fixedBpmEditMode ? kFixedBpmStep : kMovedBarsStep;
    // Runs the edit inside its own undo transaction. The one begun before keeps it apart from
    // earlier edits, the one begun after keeps later edits out. Without an undo manager the edit
    // still runs, with null.
    auto recordStep = [this, stepName] (auto&& edit)
    {
        if (undoManager != nullptr)
            undoManager->beginNewTransaction (stepName);
        edit (undoManager);
        if (undoManager != nullptr)
        {
            // The beats model names its own steps; the drag's name is the one the history shows.
            undoManager->setCurrentTransactionName (stepName);
            undoManager->beginNewTransaction();
        }
    };

    if (beats->isBarDragOpen())
    {
        // The release position is applied directly, since the last time stored by barDragStep()
        // may still be waiting for its async update. That update is then cancelled, or it could
        // arrive after the commit.
        applyBarDragTime (barDragTimeFor (e));
        cancelPendingUpdate();
        if (moved)
            recordStep ([this] (juce::UndoManager* um) { beats->commitBarDrag (um); });
        else
            beats->commitBarDrag (nullptr);
    }
    else
    {
        if (moved)
            barDragStep (e);
        const auto current = beats->getBeatTimings();
        // This compares pointers, not contents: it asks whether the model holds another list
        // object than at the press.
        if (current != savedTimings && savedTimings != nullptr)
        {
            // Back to the list at the press without undo, then the result as one step.
            beats->applyBeatTimingsAndTimeSignatures (savedTimings, savedTimeSignatures, true);
            // Without movement the restored list simply stays.
            if (moved)
                recordStep ([this, current] (juce::UndoManager* um) { beats->setBeatTimings (current, false, um, true); });
        }
    }
    restoreLoopingAfterDrag();
    resetBarDrag();
}

// With no drag under way this only drops a pending update, so it can be called at any time.
void BarTrack::cancelBarDrag()
{
    cancelPendingUpdate();
    if (beats == nullptr || ! barDragging)
        return;
    if (beats->isBarDragOpen())
        beats->cancelBarDrag();
    else if (savedTimings != nullptr && beats->getBeatTimings() != savedTimings)
        beats->applyBeatTimingsAndTimeSignatures (savedTimings, savedTimeSignatures, true);
    restoreLoopingAfterDrag();
    resetBarDrag();
}

// The start of -1 marks "no selection" for the drag methods. Clearing barHovered means that a new
// hover must be found before another bar can be moved.
void BarTrack::resetBarDrag()
{
    barDragging = false;
    barHovered = false;
    selectedBars = { -1, -1 };
    savedTimings.reset();
    savedTimeSignatures.clear();
    repaint();
}
