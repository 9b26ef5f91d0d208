#pragma once

#include "analysis/beats/BeatAccents.h"
#include "music/ExactBeatGrid.h"
#include "music/TimeSignatureInfo.h"

#include <memory>
#include <vector>

/** Fits the bar grid of a song to its exact beat times.

    The downbeats and the meter come from the chord changes over the analysed beats (see
    detectDownbeats); the bars are then extended back to the last bar start before the song and
    continued through the song's time signatures (each starts a new segment at the beat nearest
    its start time) to the first beat after the song end. A time signature that starts inside a
    bar cuts that bar short there.

    beatTimes is taken over by the grid. meterCandidates: beats-per-bar values to try (1..16),
    in order of preference. timeSignatures: sorted by start; the first one's numerator and start
    are replaced by the detected meter and the grid start, only its denominator is used.
    Returns an empty pointer (and writes nothing) when no grid can be fitted: no beat times, no
    candidates or time signatures, fewer than two analysed beats, a candidate or numerator outside
    1..16, a denominator other than 2, 4, 8, 16, two signatures on the same beat, or a grid that
    fails ExactBeatGrid::create. Any thread.
*/
std::shared_ptr<const ExactBeatGrid> fitExactBeatGrid (std::shared_ptr<const ExactBeatTimes> beatTimes,
                                                       const std::vector<double>& chordTimes,
                                                       const std::vector<double>& sectionTimes,
                                                       const std::vector<int>& meterCandidates,
                                                       const std::vector<TimeSignatureInfo>& timeSignatures,
                                                       double songEnd);

/** The same fit with the beats' accents (BeatAccents, one value per analysed beat): the bars are
    tracked beat by beat (trackBars), so their meter may change inside the song, and the time
    signatures after the first one are replaced by the tracked meters. Bars of a compound meter
    become 6/8: every beat is divided in three evenly spaced beats (the grid's beats are then
    eighths) and every bar holds six. Without accents (nullptr, or a count other than the
    analysed beats') this is the fit above. Any thread.
*/
std::shared_ptr<const ExactBeatGrid> fitExactBeatGrid (std::shared_ptr<const ExactBeatTimes> beatTimes,
                                                       const std::vector<double>& chordTimes,
                                                       const std::vector<double>& sectionTimes,
                                                       const std::vector<int>& meterCandidates,
                                                       const std::vector<TimeSignatureInfo>& timeSignatures,
                                                       double songEnd, const BeatAccents* accents);
