#pragma once

#include "model/TimeSignatureSnapshot.h"
#include "music/BeatTimings.h"

#include <memory>

/** One replacement of the beats model's whole bar list, as ReplaceBeatTimingsAction does and
    undoes it. */
struct BeatTimingsReplacement
{
    std::shared_ptr<const BeatTimings> newTimings = {};
    bool timeSignaturesFromBars = false; ///< markers move to their bars' new start times
    bool notify = true;                  ///< listeners hear of the change
    /** Empty: the model's timings when the action is made. */
    std::shared_ptr<const BeatTimings> oldTimings = {};
    /** Empty: the time signatures when the action is made. */
    TimeSignatureSnapshot oldSnapshot = {};
    bool snapTimeSignaturesToBars = false; ///< markers take the nearest bar and its metre
    /** Empty: taken after the first perform. */
    TimeSignatureSnapshot newSnapshot = {};
};
