#pragma once

#include <vector>

/** What the audio says about the bars between the beats: how strongly each beat is struck, in
    the whole spectrum and in the bass register (kick and bass notes fall on downbeats more than
    elsewhere), and whether the beats divide in three or in two.

    Read from the spectral flux of the song (512-point frames at 11025 Hz, hop 128, scaled with
    other rates): the positive rise of each bin's log magnitude from one frame to the next, summed
    over all bins and over the bins below 160 Hz. Procedural and re-entrant: any thread.
*/
struct BeatAccents
{
    /** Per beat: the flux at the beat (summed over the five frames around it) over its mean at
        all beats, so 1 is an ordinary beat; a beat too near the song's start or end to be
        measured counts as ordinary. Empty with fewer than two beats. */
    std::vector<float> full;
    /** The same below 160 Hz. */
    std::vector<float> low;
    /** Over the beat intervals, the weaker of the flux at a third and at two thirds of the
        interval over the flux half-way, each less the interval's background (the median flux of
        twelve points evenly through it): above 1 the beats divide in three (a compound meter such
        as 6/8), below 1 in two. 0 without intervals or without notes at the thirds or half-way;
        very large with notes at the thirds only. */
    float subdivisionRatio = 0.0f;
    /** Per beat, for the interval from it to the next beat (0 for the last beat): the flux above
        the interval's background at the weaker of its thirds and half-way, as subdivisionRatio
        sums them; the same length as full. */
    std::vector<float> thirds, halves;
    /** Per beat, the beat network's downbeat activation at it (0...1: how likely the beat starts
        a bar), set by the caller when the network gives one; empty otherwise. */
    std::vector<float> downbeat;

    /** Accents of count beats (ascending, seconds) of mono samples at sampleRate. */
    static BeatAccents measure (const double* samples, int sampleCount, double sampleRate, const double* beats,
                                int count);
};
