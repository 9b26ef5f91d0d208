#pragma once

#include "analysis/beats/BeatAccents.h"
#include "music/ExactBeatTimes.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

/** Turns analysed beat times into the song's bar grid and stores it in the "Bars" model.

    With exact beat times the beats model fits and stores an exact grid
    (BeatsDataModel::applyDetectedBars). Otherwise the meter and downbeats come from
    detectDownbeats over the plain beat times, the bars go in as a bar list and the time
    signature in force at 0 takes the detected meter. chords and sections: marker trees whose
    children carry "startTime" (either may be invalid or empty). undoManager: the song's; every
    change goes through it. Returns true when a grid was stored; false (changing nothing) for
    fewer than two beat times or when no grid fits. accents (optional, with exact beat times
    only): the analysed beats' accents, so the bars follow the song beat by beat, its meter may
    change and a song whose beats divide in three gets 6/8 bars where 2 is a candidate.
    Message thread; needs the "Bars" and "TimeSignatures" models in the current DataModelStore. */
bool fitBarGrid (std::shared_ptr<std::vector<double>> beatTimes, const std::vector<int>& meterCandidates,
                 const juce::ValueTree& chords, const juce::ValueTree& sections,
                 std::shared_ptr<const ExactBeatTimes> exactBeatTimes, juce::UndoManager* undoManager,
                 const BeatAccents* accents = nullptr);
