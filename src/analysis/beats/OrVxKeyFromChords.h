#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

/** Estimates a song's key from its chord markers.

    Every chord adds its duration to each pitch class it sounds; the 12-value distribution is
    standardised and correlated with the 12 rotations of major and minor key profiles, and three
    profile families vote. Key indices: 0..11 major keys with tonic C..B, 12..23 minor keys with
    tonic index - 12, kNoKey when the chords say nothing about the key.

    The chord tree is any tree whose children carry "startTime", "endTime" (seconds) and
    "markerText" (a chord label, "N" for no chord). It is only read. No state: construct one on the
    stack on any thread (message thread or a job's worker thread).
*/
class OrVxKeyFromChords
{
public:
    /** Returned when there is no rooted chord of positive length, or when the chord tones are
        spread evenly over all twelve pitch classes: no key can be told. */
    static constexpr int kNoKey = -1;

    /** Number of rows of the profile table; profiles 2i and 2i + 1 form pair i (major, minor). */
    static constexpr int kNumProfiles = 24;

    OrVxKeyFromChords() = default;
    virtual ~OrVxKeyFromChords() = default;

    /** The key of the chords: triad, major/harmonic-minor-weighted and simple-profile sets vote,
        then the vote and its closest relatives are weighed on the chords' tonal evidence
        (chooseAmongRelatedKeys). kNoKey when no rooted chord has a positive duration. */
    int estimateKey (const juce::ValueTree& chords) const;

    /** Of `votedKey` and its closest relatives (its relative and parallel keys, the keys a fifth
        above and below and their relatives), the one the chords' tonal evidence favours most:
        scale fit, tonic time, dominant-to-tonic cadences, the first and last chord
        (TonalEvidence.h). Another key must beat the voted key by kVotedKeyMargin; kNoKey stays
        kNoKey. */
    int chooseAmongRelatedKeys (const juce::ValueTree& chords, int votedKey) const;

    /** "C", "Db", ... "B" for 0..11, "Cm", "C#m", ... "Bbm" for 12..23; the empty text (no key)
        for any other index. */
    std::string getKeyName (int keyIndex) const;

    /** estimateKey with the given profile-pair starts (even profile numbers 0..22). */
    int estimateKeyWithProfiles (const juce::ValueTree& chords, const std::vector<int>& pairStarts) const;

    /** Each pair in `pairStarts` votes for the best of its major and minor rotations; the most
        voted key wins (the first of equal counts), and when every pair voted differently the first
        pair's vote wins. `weights` are 12 standardised pitch-class weights. */
    int voteKeyFromProfiles (const float* weights, const std::vector<int>& pairStarts) const;

    /** The vote of the single pair 16/17 alone. */
    int estimateKeyWithSingleProfile (const juce::ValueTree& chords) const;

    /** The vote of the strongest of the pairs 0, 2, ... 20 on unstandardised weights; 0 when no
        pair scores above 0. */
    int estimateKeyBestProfile (const float* weights) const;

    /** Key from the durations of major- and minor-quality chord roots against the diatonic
        chord-root profile (pair 22/23). kNoKey when no chord has a readable root. */
    int estimateKeyFromChordRoots (const juce::ValueTree& chords) const;

    /** Adds each rooted chord's duration to the 12 weights of the pitch classes it sounds. Chords
        with an end before their start add nothing. */
    void collectPitchClassWeights (const juce::ValueTree& chords, float* weights) const;

    /** Adds each rooted chord's duration to weights[root] (major quality) or weights[root + 12]
        (minor or diminished quality); 24 weights. */
    void collectChordRootWeights (const juce::ValueTree& chords, float* weights) const;

    /** Score of each of the n rotations of `profile` (rotation i puts the tonic on pitch class i):
        sqrt of the dot product with the weights when that is at least 0.001, else 0. */
    std::vector<float> correlateWithRotations (const float* profile, const float* weights, int n) const;

    /** As correlateWithRotations for a 24-value root profile whose two halves (major roots,
        minor roots) rotate together; 12 scores. `n` must be 24. */
    std::vector<float> correlateRootProfile (const float* profile, const float* weights, int n) const;

    /** Copies profiles pairStart and pairStart + 1 into out[0..11] and out[12..23], each
        standardised. */
    void loadProfilePair (int pairStart, float* out) const;

    /** The raw profile table row (12 values), for tools and tests. */
    static const float* getProfile (int profileIndex);
};

/** values become (v - mean) / sqrt (sample variance), in place. With n < 2 or no spread every
    value becomes 0 (instead of the not-a-number a division by 0 gives). */
void zScoreNormalise (float* values, int n);

/** Mean of n values, accumulated in double; 0 for n <= 0. */
float computeMean (const float* values, int n);

/** Sample variance sum ((v - mean)^2) / (n - 1) (squares in float, summed in double); 0 for n < 2. */
double computeVariance (const float* values, int n, float mean);

/** Every value divided by the sum of magnitudes; unchanged when that sum is 0. */
void normaliseL1 (float* values, int n);

/** Every value divided by the largest magnitude when that exceeds 1e-7; otherwise unchanged. */
void normaliseByMaxAbs (float* values, int n);

/** Adds 1 at root, root + 4 (major) or root + 3 (minor) and root + 7, all mod 12. */
void addTriad (int root, bool major, float* counts);

/** Adds 1 at root, root + 3 and root + 6 (mod 12). */
void addDiminishedTriad (int root, float* counts);

/** Adds 1 at root, root + 4 and root + 8 (mod 12). */
void addAugmentedTriad (int root, float* counts);

/** Writes a pitch-class header line and the 12 values (scaled to the largest, x100) to the debug
    output. */
void printPitchClassProfile (const float* values);

/** Writes 24 lines "C: 100", ... "Bm: 12" (scaled to the largest, x100) to the debug output. */
void printKeyScores (const float* scores);
