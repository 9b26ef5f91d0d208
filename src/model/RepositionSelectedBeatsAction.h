#pragma once

#include "model/BeatsDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

/** Moves a selected run of bar lines of a plain bar list ("Change bar timings"); undo puts the
    saved bar list and time signatures back. Message thread only. */
class RepositionSelectedBeatsAction : public juce::UndoableAction
{
public:
    /** Saves the model's current timings and time signatures; the selection's old start is -1. */
    RepositionSelectedBeatsAction (BeatsDataModel* model, TimeSignatureDataModel* timeSignatures,
                                   BeatsDataModel::BarSelection selection, float newStartTime);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

private:
    std::shared_ptr<const BeatTimings> savedTimings;
    TimeSignatureSnapshot savedSnapshot;
    BeatsDataModel* model;
    TimeSignatureDataModel* timeSignatures;
    BeatsDataModel::BarSelection selection;
    float newStartTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepositionSelectedBeatsAction)
};
