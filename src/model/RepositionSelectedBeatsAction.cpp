/*
 * Moves a selected run of bars to a new start time and can put the earlier state back. The
 * constructor captures timings and time signatures before anything moves, so it must run before
 * the edit; perform recomputes the move, while undo applies the capture.
 */
#include "model/RepositionSelectedBeatsAction.h"

#include <limits>

RepositionSelectedBeatsAction::RepositionSelectedBeatsAction (BeatsDataModel* m, TimeSignatureDataModel* ts,
                                                              BeatsDataModel::BarSelection s, float newStart)
    : savedTimings (m->getBeatTimings()),
      savedSnapshot (ts != nullptr ? ts->saveState() : TimeSignatureSnapshot {}),
      model (m),
      timeSignatures (ts),
      selection (s),
      newStartTime (newStart)
{
    selection.oldStartTime = -1.0f;
}

bool RepositionSelectedBeatsAction::perform()
{
    // The model gets a copy, so the stored selection is unchanged when a redo runs.
    auto s = selection;
    model->repositionSelectedBars (s, double (newStartTime), false, nullptr, false);
    if (timeSignatures != nullptr)
        timeSignatures->notifyTimeSignaturesChanged (nullptr);
    return true;
}

bool RepositionSelectedBeatsAction::undo()
{
    // Without saved bars there is nothing to restore; returning false makes the juce::UndoManager
    // clear its history.
    if (savedTimings == nullptr || savedTimings->entries.empty())
        return false;
    model->applyBeatTimingsAndTimeSignatures (savedTimings, savedSnapshot, false);
    if (timeSignatures != nullptr)
        timeSignatures->notifyTimeSignaturesChanged (nullptr);
    return true;
}

int RepositionSelectedBeatsAction::getSizeInUnits()
{
    const auto entries = int64_t (savedTimings != nullptr ? savedTimings->size() : 0);
    return int (std::min<int64_t> (40 * entries + 50, std::numeric_limits<int>::max()));
}
