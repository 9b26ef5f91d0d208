#pragma once

#include "model/BeatTimingsReplacement.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class BeatsDataModel;
class TimeSignatureDataModel;

/** Replaces the beats model's whole bar list together with the time signatures that belong to it.

    Plain bar lists (no exact grid on either side) keep the time-signature marker edits of the
    realignment in a private history and replay it; otherwise the snapshots are swapped, which
    restores the very marker objects. Message thread only.
*/
class ReplaceBeatTimingsAction : public juce::UndoableAction
{
public:
    /** Empty oldTimings / oldSnapshot are taken from the models now; an empty newSnapshot is taken
        on the first perform. */
    ReplaceBeatTimingsAction (BeatsDataModel& model, TimeSignatureDataModel* timeSignatures,
                              BeatTimingsReplacement replacement);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

private:
    BeatsDataModel& model;
    TimeSignatureDataModel* timeSignatures;
    std::shared_ptr<const BeatTimings> oldTimings;
    std::shared_ptr<const BeatTimings> newTimings;
    TimeSignatureSnapshot oldSnapshot;
    TimeSignatureSnapshot newSnapshot;
    bool timeSignaturesFromBars;
    bool notify;
    bool snapTimeSignaturesToBars;
    bool ownHistoryInUse;
    juce::UndoManager ownHistory;
    bool performedOnce = false;

    juce::ValueTree timeSigsTree() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReplaceBeatTimingsAction)
};
