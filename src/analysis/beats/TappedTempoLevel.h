#pragma once

#include "analysis/beats/Block2d.h"

#include <cstddef>
#include <vector>

/** The metrical level a listener taps, where the decoder may have followed the eighths.

    Under a slow song's busy eighths (a hi-hat, a strum, a picked guitar) the network marks the
    eighths nearly as strongly as the beats, and the decoder follows them at double the tempo:
    a 66 BPM ballad comes out at 132. Three things together tell such a song: people tap few
    songs as fast as that (the log density of the tempi annotated for 5,375 recordings of
    fifteen human-annotated sets, tools/realdev/annotated_tempi.py, says how much likelier the
    half tempo is); the network's own tempo output, averaged over the song, holds the half
    nearly as likely as the tempo found; and the spectrum rises halfway between the beats found
    (under eighths followed as beats those points are sixteenths, rarely silent in a
    recording's busy texture). Where their sum exceeds kHalvingThreshold, every other beat of
    the runs at the fast level is kept (onBeatHalf). The tempo found stands above kHalvingUpToBpm (fast songs are played and
    annotated there, and these cues do not tell them from eighths), where the beats fall in
    bars of three (a waltz, 6/8 in its eighths: their half is no level), and without the
    network's tempo and downbeat outputs. The weights, the threshold and the bound were chosen
    on development recordings, among the settings under which no synthesized development song
    loses its tempo.
*/
namespace tapped_level
{
/** Weight of the network's tempo output (log probability at the half tempo less at the tempo). */
constexpr double kNetworkWeight = 0.75;

/** Weight of the rise halfway between the beats over the rise at the beats. */
constexpr double kBetweenWeight = 2.0;

/** The half tempo is taken where the three together sum above this. */
constexpr double kHalvingThreshold = -0.25;

/** A tempo found above this (BPM) is never halved. */
constexpr double kHalvingUpToBpm = 180.0;

/** Fewer beats than this leave the level as it is. */
constexpr size_t kMinimumBeats = 8;

/** The natural log of the density (per log2 of the tempo) of tempi people annotate, at bpm;
    held at the table's ends outside 30-340 BPM. */
double annotatedTempoLogDensity (double bpm);

/** How much the whole spectrum rises halfway between the beats (frames, ascending) over how
    much it rises at them; 0 where it rises at none. spectrogram: the network's input, one row
    per frame. */
double riseBetweenBeats (const Block2d<float>& spectrogram, const std::vector<size_t>& beatFrames);

/** The log evidence for half of bpm: its annotated density over bpm's, kBetweenWeight times
    riseBetween, and kNetworkWeight times the log of the network's tempo output (averaged over
    its frames; tempoClasses values a frame, classes spaced as BeatTempoPrior reads them) at the
    half over at bpm, 0 without it. Non-finite outputs count as 0. */
double halfTempoEvidence (double bpm, double riseBetween, const float* tempoRows, size_t tempoClasses, size_t frames);

/** Whether the beats (frames, ascending) fall in bars of three: the network's downbeat output
    (one value per frame) is higher, on average, at the likeliest of every third beat than at
    the likeliest of every fourth. Half of such a beat is no level a listener taps (a waltz, the
    eighths of 6/8). False without the output. */
bool groupsInThrees (const std::vector<size_t>& beatFrames, const std::vector<float>& downbeats);

/** Half the tempo of the beats found (60 over their median interval; frames, ascending) where a
    listener would tap that, else 0: halfTempoEvidence exceeds kHalvingThreshold, the tempo found
    is at most kHalvingUpToBpm, its half at least minBpm (the slowest tempo the decoder follows)
    and the beats do not fall in threes. 0 with fewer than kMinimumBeats beats or without the
    network's tempo or downbeat output. */
double tappedHalfTempo (const std::vector<size_t>& beatFrames, double frameRate, const Block2d<float>& spectrogram,
                        const float* tempoRows, size_t tempoClasses, const std::vector<float>& downbeats, size_t frames,
                        double minBpm);

/** An interval between beats found this many times the median one is already at the slower
    level: the decoder may follow a song's quiet opening in its beats and the rest in eighths. */
constexpr double kSlowIntervalRatio = 1.5;

/** The beats found (frames, ascending) at half their level. In each run of beats at the fast
    level (every interval shorter than kSlowIntervalRatio times the median) every other one is
    kept: the half where the network's downbeat output (one value per frame) is higher on
    average, as bars start on beats, not between them; beats already at the slower level stay.
    One half for a whole run: on development songs, following a change of phase (an eighth the
    decoder dropped or added) put more beats off than it mended, and the network's marks and the
    rise of the spectrum, weighed beside the downbeats, chose the off-beats of a funk song whose
    snare and hi-hat fall between the beats. */
std::vector<size_t> onBeatHalf (const std::vector<size_t>& beatFrames, const std::vector<float>& downbeats);
}
