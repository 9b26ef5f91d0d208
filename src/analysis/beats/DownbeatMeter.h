#pragma once

#include <vector>

/** Downbeat and meter detection from chord changes.

    For each candidate meter the beats on which chords change are folded onto the positions of
    one bar, each change weighted by how long its chord lasts (in beats, capped at two bars); the
    meter and the position whose fold varies most win. Procedural, re-entrant, any thread.
*/

/** Index of the beat nearest to time t among beats[0 .. count - 1] (ascending), searching from
    firstIndex on. A time exactly half-way between two beats goes to the earlier beat; a time
    before beats[firstIndex] (or NaN) gives firstIndex; firstIndex >= count gives count - 1. */
int nearestBeatIndex (const double* beats, int count, int firstIndex, double t);

/** Core form. beats: count ascending beat times (seconds). chordTimes and sectionTimes: start
    times in seconds (the sections are accepted but do not influence the result).
    meterCandidates: beats-per-bar values in order of preference for ties; must not be empty and
    every value must be at least 1 (a candidate of 1 scores 0: a one-position fold has no
    variation). barStarts (optional) receives phase, phase + meter, ... below count; phase
    (optional) the position of the first downbeat. Returns the chosen meter. */
int detectDownbeats (const double* beats, int count, const std::vector<double>& chordTimes,
                     const std::vector<double>& sectionTimes, const std::vector<int>& meterCandidates,
                     std::vector<int>* barStarts, int* phase);

/** Vector form of the above, without the phase output. */
int detectDownbeats (const std::vector<double>& beats, const std::vector<double>& chordTimes,
                     const std::vector<double>& sectionTimes, const std::vector<int>& meterCandidates,
                     std::vector<int>& barStarts);
