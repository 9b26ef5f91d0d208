#pragma once

#include "analysis/beats/BeatAccents.h"

#include <vector>

/** The bars of a song found beat by beat, so the meter may change inside the song.

    Every beat gets a downbeat score: the chord change on it (weighted by how long the chord lasts,
    as detectDownbeats weighs it), how strongly it is struck in the bass register and, a little,
    in the whole spectrum, and the beat network's downbeat activation when it gives one, less the
    song's mean score. A Viterbi pass over the states (meter,
    position in the bar) then chooses the bars whose first beats score most, paying for every
    change of meter, for two-beat bars and a little for the candidates after the first, so a song
    keeps one meter unless its chords and accents clearly say otherwise, and a song without
    evidence keeps the first candidate. Where the song's beats divide in three
    (BeatAccents::subdivisionRatio above compoundRatio) and 2 is a candidate, its bars are two
    beats of three eighths each (6/8), except where the beats around them clearly divide in two
    (a 3/4 passage counted in its own quarters): there the candidates compete as in a simple
    song. Where the beats are fast and a run of three-beat bars strikes every other downbeat
    clearly harder in the bass, the beats are the eighths of 6/8 bars (two dotted quarters, the
    second weaker) and pairs of those bars join; where fast four-beat bars do so and the chords
    change on every other one, the beats are the eighths of 4/4 bars, written 8/8, and pairs of
    those bars join likewise; the song's bars are then tracked again in eighths, every bar twice a
    candidate's beats (8/8, 6/8 for a bar of three quarters, a two-beat bar of four eighths), so no
    bar starts on an off-beat eighth. A few shorter bars that open the song before a long run of
    longer ones (an intro, a count-in, or the first chord off the song's downbeats) become a pick-up
    and bars of the run's meter. Procedural, re-entrant: any thread.
*/
struct BarTrackerSettings
{
    int chordCapBeats = 8;        ///< a chord's weight is its length in beats, at most this
    float chordScale = 0.25f;     ///< chord weight per beat of length
    float lowWeight = 1.0f;       ///< weight of the bass-register accent
    float fullWeight = 0.25f;     ///< weight of the whole-spectrum accent
    float networkWeight = 1.0f;   ///< weight of the beat network's downbeat activation (itself 0...1; chosen on recordings)
    float accentFloor = 0.05f;    ///< accents within this of the mean beat's count as ordinary
    float changeCost = 2.0f;      ///< paid at every change of meter
    float twoBeatCost = 2.0f;     ///< paid for every two-beat bar of a simple meter
    float laterCandidateCost = 0.05f; ///< paid for every bar of a candidate after the first (ties)
    float compoundRatio = 1.0f;   ///< subdivision ratio above which beats divide in three
    /** In such a song, per beat of a bar in three the gain (of a simple bar the loss) at beats
        around which the thirds wholly outweigh the halves. */
    float subdivisionWeight = 0.5f;
    int subdivisionWindowBeats = 4; ///< beats either side whose thirds and halves are weighed
    /** Three-beat bars whose beats are this short (seconds, the run's mean) may be the halves of
        6/8 bars whose eighths are the beats. */
    double eighthsUpToSeconds = 0.42;
    /** Such bars pair into 6/8 bars where every other bar's first beat is struck at least this
        many times as hard in the bass as the bars' between (3/4 strikes every bar alike). */
    float halfBarBassRatio = 1.2f;
    /** ... and the bars between still struck harder in the bass than the song's mean beat: a
        6/8 bar's second dotted quarter is a beat, a 3/4 bar's fourth eighth is not. */
    float halfBarWeakBassAtLeast = 1.0f;
    /** ... and the chords change on the bars between at most once for this many changes on the
        bars that start the pairs (a 6/8 bar mostly keeps its chord through its second dotted
        quarter). */
    int halfBarChordShare = 2;
    int halfBarPairsAtLeast = 4;  ///< the fewest bar pairs a run of three-beat bars must make
    /** Four-beat bars whose beats are this short (seconds, the run's mean) may be the halves of
        4/4 bars whose eighths are the beats (a recording's beats followed at twice the tempo).
        They pair into 8/8 bars as three-beat bars pair into 6/8, by halfBarChordShare and
        halfBarPairsAtLeast (here also the fewest chord changes on the pairs' first beats), where
        every other bar's first beat is struck at least halfFourBassRatio times as hard in the
        bass as the bars' between; the bars between may be struck weakly (an off-beat eighth). */
    double quarterEighthsUpToSeconds = 0.42;
    float halfFourBassRatio = 1.25f;
    /** Bars that open the song, shorter than those of the run after it (3/4 before 4/4) and in at
        most this many beats, become that run's meter, laid back from its first bar... */
    int openingBeatsAtMost = 16;
    /** ... where the run holds at least this many bars. */
    int openingRunBarsAtLeast = 8;
};

/** Beats per bar of a bar of six eighths (6/8) when the tracked beats are the eighths. */
constexpr int kSixEighths = 6;
/** Beats per bar of a 4/4 bar counted in its eighths (written 8/8). */
constexpr int kEightEighths = 8;

struct TrackedBars
{
    /** Per bar its first beat (an index into the tracked beats) and its beats; bar 0 may start
        before beat 0 (a pick-up: its first beat is -leadingBeats), the others start on beats. */
    std::vector<int> barStarts;
    std::vector<int> beatsPerBar;
    /** Beats of bar 0 before beat 0 (0 when the song starts on a downbeat). */
    int leadingBeats = 0;
    /** Per bar, whether its beats divide in three: a bar of two dotted-quarter beats (6/8). */
    std::vector<bool> inThree;
    /** Some bars' beats divide in three. */
    bool compound = false;
    /** Some bars are kSixEighths beats long: the beats are eighths and those bars are 6/8. */
    bool sixEighths = false;
    /** Some bars are kEightEighths beats long: the beats are eighths and those bars are 8/8. */
    bool eightEighths = false;
};

/** Tracks the bars of count beats (ascending seconds) from the chord start times and the beats'
    accents (accents.full and accents.low must hold count values, else every accent counts as
    ordinary). meterCandidates: beats per bar to consider (each 1..16), in order of preference on
    ties. Empty result for fewer than two beats or no candidates. */
TrackedBars trackBars (const double* beats, int count, const std::vector<double>& chordTimes,
                       const BeatAccents& accents, const std::vector<int>& meterCandidates,
                       const BarTrackerSettings& settings = {});
