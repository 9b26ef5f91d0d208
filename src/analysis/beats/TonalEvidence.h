#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

/*  What a song's chords say about its tonal centre beyond the pitch-class totals that the key
    profiles correlate with: keys a fifth apart share six of seven scale notes, and a major key
    shares all seven with its relative minor, so the profiles alone often name the subdominant,
    the dominant or the relative key. The evidence here tells them apart:
    - scale fit: the share of chord time whose tones lie in the key's scale (the major scale, or
      natural minor with the raised seventh of its dominant chord);
    - the time the tonic chord sounds;
    - cadences: how often a major chord a fifth above the tonic moves to the tonic chord;
    - whether the song ends, or begins, on the tonic chord.
    Pure functions, any thread.
*/
namespace tonalevidence
{
/** One chord of the lane with repeats of the same root and mode merged. */
struct TonalChord
{
    int root = 0;                    // pitch class 0..11
    bool minor = false;              // minor third without major third (minor, diminished)
    std::array<bool, 12> tones {};   // sounding pitch classes
    int numTones = 0;
    double duration = 0.0;
};

/** The rooted chords of a chord tree ("startTime", "endTime", "markerText" children) in time
    order, consecutive chords of one root and mode merged; "N", unreadable labels and markers
    without length are left out. */
std::vector<TonalChord> readTonalChords (const juce::ValueTree& chords);

/** How much more evidence another key needs than the profiles' vote to replace it: a short
    loop's first or last chord alone does not overturn the vote. */
constexpr double kVotedKeyMargin = 0.1;

/** The weighted sum of the evidence for the key (0..11 major, 12..23 minor); 0 without chords. */
double scoreKey (const std::vector<TonalChord>& chords, int keyIndex);
} // namespace tonalevidence
