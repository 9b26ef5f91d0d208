#pragma once

#include "model/TimeSignatureSnapshot.h"
#include "music/BeatTimings.h"
#include "music/TimeSignatureInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class BeatsDataModel;
class TimeSignatureDataModel;

/** Changes one time signature and re-lays the bars of the range it governs.

    mode 0 keeps the beats (only makes sure a bar line starts the range), 1 re-bars to the new
    numerator, 2 lays `tempoBpm`, 3 lays `barCount` bars. On an exact grid the first perform
    records the result and later performs restore it. Message thread only.
*/
class TimeSignaturesChangeAction : public juce::UndoableAction
{
public:
    TimeSignaturesChangeAction (BeatsDataModel* beats, TimeSignatureDataModel* timeSignatures,
                                const TimeSignatureInfo& oldSignature, const TimeSignatureInfo& newSignature,
                                int mode, double tempoBpm, int barCount);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

private:
    BeatsDataModel* beats;
    TimeSignatureDataModel* timeSignatures;
    int markerIndex = -1;
    int mode;
    std::shared_ptr<const BeatTimings> oldTimings;
    std::shared_ptr<const BeatTimings> newTimings;
    TimeSignatureSnapshot oldSnapshot;
    TimeSignatureSnapshot newSnapshot;
    TimeSignatureInfo oldSignature;
    TimeSignatureInfo newSignature;
    double tempo;
    int barCount;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeSignaturesChangeAction)
};
