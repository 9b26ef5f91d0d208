#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class BeatsDataModel;

/*  "Tidy up timings" of the chord lane: moves the start of every chord marker onto the nearest
    beat, records the bar and beat it now starts on, prefers a downbeat where the snapping left a
    chord one beat beside it, and keeps successive chords apart.

    The beats come from the model's exact beat grid when it has one, else from its bar list (then
    every time written is rounded to float precision). Every move is written to the marker's
    "startTime" through the given undo manager, so one tidy is one undoable step when the caller
    opened a transaction. Message thread (it reads the beats model and writes marker trees).
*/

/** One chord marker being tidied, in marker order. */
struct ChordTimingEntry
{
    /** The chord marker ("Marker" tree with "startTime", "endTime", "markerText"). */
    juce::ValueTree marker;
    /** Current start in seconds; the passes update it. */
    double time = 0.0;
    /** Start before the tidy; not changed. */
    double initialTime = 0.0;
    /** Bar index of the start after the tidy; -1 before. */
    int32_t bar = -1;
    /** Beat within that bar after the tidy (0 = first beat); -1 before. */
    int32_t beat = -1;
};

/** The whole tidy: snapping to the nearest beat, the downbeat pass (target beat 0), then an
    ordering pass that keeps every start at least minSpacing (seconds) after the one before.
    Entries must be in marker order. Nothing happens for an empty list, or when the model has no
    beats to snap to (no grid and fewer than two bar lines). A start at exactly 0, or one that is
    not a finite number, is left where it is. */
void assignBeatPositionsToChords (std::vector<ChordTimingEntry>& entries, double minSpacing,
                                  juce::UndoManager* undoManager, BeatsDataModel& beats);

/** The downbeat pass: for every bar from the one nearest the first entry to the one nearest the
    last, moves onto the bar's beat `targetBeat` a chord that the snapping left on the beat just
    before it (moved back) or just after it (moved forward). Bars that start on a later beat (an
    upbeat bar) receive no chord. */
void snapChordsToDownbeats (std::vector<ChordTimingEntry>& entries, int targetBeat, juce::UndoManager* undoManager,
                            BeatsDataModel& beats, double minSpacing);

/** Half the length of the beat interval at `time` (seconds), or `minimum` when that is larger. */
double halfBeatSpacingAt (const BeatsDataModel& beats, double time, double minimum);

/** The chords of one bar that the downbeat pass may move: indices into the entries, -1 for none. */
struct DownbeatCandidates
{
    /** Where the next bar's scan starts: the first entry of a later bar or of this bar after its
        second beat; entries.size() when the scan ran through. */
    size_t stop = 0;
    /** On the previous bar's last beat. */
    int late = -1;
    /** Exactly on the downbeat. */
    int exact = -1;
    /** On this bar's second beat. */
    int early = -1;
};

/** The candidate scan of snapChordsToDownbeats for bar `bar` whose downbeat is at downbeatTime,
    starting at entries[from]. A later match replaces an earlier one of the same kind. */
DownbeatCandidates findDownbeatCandidates (const std::vector<ChordTimingEntry>& entries, size_t from, int lastBeat,
                                           int secondBeat, int bar, double downbeatTime);
