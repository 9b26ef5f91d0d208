#pragma once

#include "analysis/beats/Block2d.h"

#include <cstddef>
#include <vector>

/** A second look at the metrical level the decoder followed. Under a slow beat with busy
    eighths (a hi-hat, picked or strummed eighths) the network marks the eighths almost as
    strongly as the beats, and the decoder, which gains by every marked peak on its path,
    follows the eighths at double the tempo. Two signs together tell such a doubled beat from
    a real one:
    - every other beat found is marked clearly more weakly than the ones between (the
      off-beat eighths), and
    - the bass does not sound halfway between the beats found: under a real beat it often
      does (its eighths, a syncopated line), under a doubled one those points are sixteenths.
    Then the more strongly marked half of the beats is the beat. Both settings were chosen on
    development songs.
*/
namespace metrical_level
{
/** The weaker half of the beats is marked at most this share of the stronger half. */
constexpr double kMaxWeakerShare = 0.8;

/** The bass onsets halfway between beats reach at most this share of those on the beats. */
constexpr double kMaxBassBetweenShare = 0.2;

/** The spectrogram's lowest bands that count as bass (30-95 Hz at 12 bands an octave). */
constexpr int kBassBands = 20;

/** Fewer beats than this leave the level as it is. */
constexpr size_t kMinimumBeats = 8;

/** The beats (frames, ascending) at the level chosen: beatFrames as they are, or every
    other one of them. activations: the network's, one per frame; spectrogram: its input,
    one row per frame, lowest band first; minBpm: the slowest tempo the decoder follows (a
    half tempo below it is never chosen). */
std::vector<size_t> chooseLevel (const std::vector<float>& activations, const Block2d<float>& spectrogram,
                                 std::vector<size_t> beatFrames, double frameRate, double minBpm);
}
