/*
 * Swaps the beats model's bar list for another as one undoable step, along with the time
 * signatures. The constructor picks one of two ways for the action's whole life: with no exact
 * grid on either side, a private undo manager replays the marker edits recorded by the first
 * perform; otherwise saved snapshots are applied in both directions. The bar lists are shared
 * pointers to const data, so whole lists are exchanged and none is edited in place.
 */
#include "model/ReplaceBeatTimingsAction.h"

#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"

#include <limits>

namespace
{
int64_t gridUnits (const ExactBeatGrid* grid)
{
    if (grid == nullptr)
        return 0;
    // A grid with 10 bars and 11 bar starts comes to 120 + 44 = 164 units.
    return 12 * int64_t (grid->bars.size()) + 4 * int64_t (grid->barStarts.size());
}
}

ReplaceBeatTimingsAction::ReplaceBeatTimingsAction (BeatsDataModel& m, TimeSignatureDataModel* ts,
                                                    BeatTimingsReplacement r)
    : model (m),
      timeSignatures (ts),
      oldTimings (r.oldTimings != nullptr ? std::move (r.oldTimings) : m.getBeatTimings()),
      newTimings (std::move (r.newTimings)),
      oldSnapshot (std::move (r.oldSnapshot)),
      newSnapshot (std::move (r.newSnapshot)),
      timeSignaturesFromBars (r.timeSignaturesFromBars),
      notify (r.notify),
      snapTimeSignaturesToBars (r.snapTimeSignaturesToBars)
{
    if (oldSnapshot.isEmpty() && timeSignatures != nullptr)
        oldSnapshot = timeSignatures->saveState();

    ownHistoryInUse = (oldTimings == nullptr || oldTimings->exactGrid == nullptr)
                      && (newTimings == nullptr || newTimings->exactGrid == nullptr);
}

juce::ValueTree ReplaceBeatTimingsAction::timeSigsTree() const
{
    return timeSignatures != nullptr ? timeSignatures->getState() : juce::ValueTree();
}

bool ReplaceBeatTimingsAction::perform()
{
    if (newTimings == nullptr)
        return false;

    // The first run works out the time signatures and then saves the result as newSnapshot. The
    // flag is needed because newSnapshot stays empty without a time-signature model, and a redo
    // would then look like a first run.
    if (! performedOnce && newSnapshot.isEmpty())
    {
        performedOnce = true;
        ownHistory.beginNewTransaction();
        model.installBeatTimings (newTimings, timeSignaturesFromBars, true, notify, false, {},
                                  ownHistoryInUse ? &ownHistory : nullptr, snapTimeSignaturesToBars);
        if (timeSignatures != nullptr)
            newSnapshot = timeSignatures->saveState();
        return true;
    }
    performedOnce = true;

    if (ownHistoryInUse)
    {
        {
            // The earlier value is put back rather than false, so a caller that had already raised
            // the flag keeps it raised.
            const auto previous = model.isUpdating();
            model.setUpdating (true);
            ownHistory.redo();
            model.setUpdating (previous);
        }
        // The replay has already brought the time signatures back, so this install gets no history
        // and derives and snaps nothing.
        model.installBeatTimings (newTimings, false, true, notify, false, timeSigsTree(), nullptr, false);
        return true;
    }

    model.applyBeatTimingsAndTimeSignatures (newTimings, newSnapshot, notify);
    return true;
}

bool ReplaceBeatTimingsAction::undo()
{
    if (! ownHistoryInUse)
    {
        model.applyBeatTimingsAndTimeSignatures (oldTimings, oldSnapshot, notify);
        return true;
    }

    {
        const auto previous = model.isUpdating();
        model.setUpdating (true);
        ownHistory.undo();
        model.setUpdating (previous);
    }
    if (timeSignatures != nullptr)
        timeSignatures->invalidateCache();
    model.installBeatTimings (oldTimings, false, true, notify, false, timeSigsTree(), nullptr, false);
    return true;
}

int ReplaceBeatTimingsAction::getSizeInUnits()
{
    const auto* oldGrid = oldTimings != nullptr ? oldTimings->exactGrid.get() : nullptr;
    const auto* newGrid = newTimings != nullptr ? newTimings->exactGrid.get() : nullptr;

    // Summed in 64 bits and clamped at the end, so long lists cannot overflow int. Two plain lists
    // of 100 entries give 100 + 16 * 200 = 3300.
    int64_t size = 100;
    size += 16 * int64_t ((oldTimings != nullptr ? oldTimings->size() : 0) + (newTimings != nullptr ? newTimings->size() : 0));
    size += gridUnits (oldGrid) + gridUnits (newGrid);
    if (oldGrid != nullptr)
        size += 8 * int64_t (oldGrid->getTimes().size());
    // Beat times that are equal in both grids are counted once.
    if (newGrid != nullptr && (oldGrid == nullptr || oldGrid->exactBeatTimes != newGrid->exactBeatTimes))
        size += 8 * int64_t (newGrid->getTimes().size());

    return int (std::min<int64_t> (size, std::numeric_limits<int>::max()));
}
