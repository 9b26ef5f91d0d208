/*
 * Estimates a song's key from its chord markers, as an index: 0 to 11 for major keys from C
 * upwards, 12 to 23 for minor ones. The default route adds up how long each pitch class sounds,
 * normalises those twelve weights, lets several profile pairs vote and then weighs the winner
 * against its close relatives. A second route matches chord roots, split into major and other
 * chords, with a single 24-value profile. The free functions at the end supply the normalising
 * they share, triad counting and debug printing.
 */
#include "analysis/beats/OrVxKeyFromChords.h"

#include "analysis/beats/OrVxKeyFromChordsLabels.h"
#include "analysis/beats/TonalEvidence.h"
#include "app/Identifiers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
using Profile = std::array<float, 12>;

// Pairs (major, minor); values are per semitone above the tonic.
const std::array<Profile, OrVxKeyFromChords::kNumProfiles> keyProfiles {{
    { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 },
    { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1 },
    { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f },
    { 6.33f, 2.68f, 3.52f, 5.38f, 2.6f, 3.53f, 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f },
    { 5, 2, 3.5f, 2, 4.5f, 4, 2, 4.5f, 2, 3.5f, 1.5f, 4 },
    { 5, 2, 3.5f, 4.5f, 2, 4, 2, 4.5f, 3.5f, 2, 1.5f, 4 },
    { 81302, 320, 65719, 1916, 77469, 40928, 2223, 83997, 1218, 39853, 1579, 28908 },
    // The minor key scored with its relative major's distribution.
    { 39853, 1579, 28908, 81302, 320, 65719, 1916, 77469, 40928, 2223, 83997, 1218 },
    { 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0 },
    { 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0 },
    { 0.748f, 0.06f, 0.488f, 0.082f, 0.67f, 0.46f, 0.096f, 0.715f, 0.104f, 0.366f, 0.057f, 0.4f },
    { 0.712f, 0.084f, 0.474f, 0.618f, 0.049f, 0.46f, 0.105f, 0.747f, 0.404f, 0.067f, 0.133f, 0.33f },
    { 0.95162f, 0.20742f, 0.71758f, 0.22007f, 0.71341f, 0.48841f, 0.31431f, 1, 0.20957f, 0.53657f, 0.22585f, 0.55363f },
    { 0.94409f, 0.21742f, 0.64525f, 0.63229f, 0.27897f, 0.57709f, 0.26428f, 1, 0.26428f, 0.30633f, 0.45924f, 0.35929f },
    { 6.6f, 2, 3.5f, 2.3f, 4.6f, 4, 2.5f, 5.2f, 2.4f, 3.7f, 2.3f, 3.4f },
    { 6.5f, 2.7f, 3.5f, 5.4f, 2.6f, 3.5f, 2.5f, 5.2f, 4, 2.7f, 4.3f, 3.2f },
    { 0.82f, 0, 0.55f, 0, 0.53f, 0.3f, 0.08f, 1, 0, 0.38f, 0, 0.47f },
    { 0.81f, 0, 0.53f, 0.54f, 0, 0.27f, 0.07f, 1, 0.27f, 0.07f, 0.1f, 0.36f },
    { 0.0629f, 0.0146f, 0.061f, 0.0121f, 0.0623f, 0.0414f, 0.0248f, 0.0631f, 0.015f, 0.0521f, 0.0142f, 0.0478f },
    { 0.0682f, 0.0138f, 0.0543f, 0.0519f, 0.0234f, 0.0544f, 0.0176f, 0.067f, 0.0349f, 0.0297f, 0.0401f, 0.027f },
    { 0.083f, 0.083f, 0.083f, 0.083f, 0.083f, 0.083f, 0.083f, 0.083f, 0.083f, 0.083f, 0.083f, 0.083f },
    { 0.17235348f, 0.04f, 0.0761009f, 0.12f, 0.05621498f, 0.08527853f, 0.0497915f, 0.13451001f, 0.07458916f,
      0.05003023f, 0.09187879f, 0.05545106f },
    // Together one chord-root profile: major chords on 0, 5, 7 and minor chords on 2, 4, 9.
    { 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0 },
    { 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0 },
}};

// Indexed by key, major half first. The minor half has its own spellings, such as C# where the
// major half has Db; getKeyName adds the "m".
const char* const keyNames[24] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B",
                                   "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };

const char* const flatPitchClassNames[12] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

// The votes of the default estimate: triads, then the two weighted-scale sets.
const std::vector<int> kDefaultPairStarts { 8, 4, 16 };

struct ChordSpan
{
    double duration = 0.0;
    std::string label;
};

// A marker's length; reversed or non-finite times count as no length, so a malformed marker can
// never take weight away from the chords around it.
ChordSpan readChord (const juce::ValueTree& marker)
{
    // A missing time reads as 0, so a marker with a start above 0 but no end comes out reversed
    // and gets no length.
    const double start = marker.getProperty (IDs::startTime, 0.0);
    const double end = marker.getProperty (IDs::endTime, 0.0);
    double duration = end - start;
    if (! std::isfinite (duration) || duration < 0.0)
        duration = 0.0;
    return { duration, marker.getProperty (IDs::markerText).toString().toStdString() };
}

// Ties go to the lowest index. The callers index with the result, so the vector must not be empty.
int indexOfFirstMax (const std::vector<float>& values)
{
    return static_cast<int> (std::max_element (values.begin(), values.end()) - values.begin());
}

// Normalised weights and profiles have negative entries, so the dot product can be negative.
// Anything below 0.001 becomes 0, which also keeps the square root real. Above that the root
// preserves the order: 9 gives 3 and 16 gives 4.
float scoreOf (double dot)
{
    if (! std::isfinite (dot) || dot < 0.001)
        return 0.0f;
    return static_cast<float> (std::sqrt (dot));
}

// The vote of one profile pair and the strength of its winner.
struct PairVote
{
    int key = 0;
    float strength = 0.0f;
};

// Scores the twelve major keys with the first half of the pair and the twelve minor keys with the
// second, then takes the better of the two winners.
PairVote votePair (const OrVxKeyFromChords& estimator, int pairStart, const float* weights)
{
    std::array<float, 24> pq {};
    estimator.loadProfilePair (pairStart, pq.data());

    const auto a = estimator.correlateWithRotations (pq.data(), weights, 12);
    const auto b = estimator.correlateWithRotations (pq.data() + 12, weights, 12);
    const int i = indexOfFirstMax (a);
    const int j = indexOfFirstMax (b);

    PairVote vote;
    // Major wins only when strictly better. If every score is 0, both indices are 0 and the vote
    // is 0 + 12, C minor, which is why callers turn away weights without spread first.
    vote.key = a[static_cast<size_t> (i)] > b[static_cast<size_t> (j)] ? i : j + 12;
    vote.strength = std::max (a[static_cast<size_t> (i)], b[static_cast<size_t> (j)]);
    return vote;
}

// The comparison is exact, so the smallest difference counts as spread. Needs at least one value.
bool hasSpread (const float* values, int n)
{
    const float first = values[0];
    for (int k = 1; k < n; ++k)
        if (values[k] != first)
            return true;
    return false;
}

bool allFinite (const float* values, int n)
{
    return std::all_of (values, values + n, [] (float v) { return std::isfinite (v); });
}
} // namespace

//==================================================================================================
int OrVxKeyFromChords::estimateKey (const juce::ValueTree& chords) const
{
    // The vote has to come first: the second step only looks at keys close to the one it is given.
    return chooseAmongRelatedKeys (chords, estimateKeyWithProfiles (chords, kDefaultPairStarts));
}

int OrVxKeyFromChords::chooseAmongRelatedKeys (const juce::ValueTree& chords, int votedKey) const
{
    // Anything outside 0 to 23 names no key and has no relatives, so it is handed back as it came.
    if (votedKey < 0 || votedKey >= 24)
        return votedKey;

    const auto tonal = tonalevidence::readTonalChords (chords);
    // The relative minor lies nine semitones above the major tonic, the relative major three above
    // the minor one: C major (0) gives 9 + 12 = 21, A minor, and 21 gives (9 + 3) % 12 = 0 again.
    const auto relativeOf = [] (int key) { return key < 12 ? (key + 9) % 12 + 12 : (key - 12 + 3) % 12; };
    // Moves the tonic and keeps the mode: G major (7) moved by 7 gives 14 % 12 = 2, D major.
    const auto fifthFrom = [] (int key, int semitones) { return (key % 12 + semitones) % 12 + (key >= 12 ? 12 : 0); };
    const int parallel = votedKey < 12 ? votedKey + 12 : votedKey - 12;
    const int above = fifthFrom (votedKey, 7);
    const int below = fifthFrom (votedKey, 5);
    // For C major these are A minor, C minor, G major, E minor, F major and D minor.
    const int relatives[] = { relativeOf (votedKey), parallel, above, relativeOf (above), below, relativeOf (below) };

    int best = votedKey;
    // The margin is added to the voted key alone, so the first rival to replace it must beat its
    // score by more than that. Later rivals are then compared with the new best score, which
    // carries no margin.
    double bestScore = tonalevidence::scoreKey (tonal, votedKey) + tonalevidence::kVotedKeyMargin;
    for (int key : relatives)
    {
        const double score = tonalevidence::scoreKey (tonal, key);
        // Strictly greater, so among rivals with equal scores the one listed first stays.
        if (score > bestScore)
        {
            best = key;
            bestScore = score;
        }
    }
    return best;
}

std::string OrVxKeyFromChords::getKeyName (int keyIndex) const
{
    if (keyIndex < 0 || keyIndex >= 24)
        return {};
    return std::string (keyNames[keyIndex]) + (keyIndex >= 12 ? "m" : "");
}

int OrVxKeyFromChords::estimateKeyWithProfiles (const juce::ValueTree& chords, const std::vector<int>& pairStarts) const
{
    // Must start at zero, because collectPitchClassWeights adds to what is there.
    std::array<float, 12> weights {};
    collectPitchClassWeights (chords, weights.data());

    // Without weight, or with the same weight everywhere, every key scores alike: the profiles'
    // tie-break would name "Cm" for a song without chords.
    if (! allFinite (weights.data(), 12) || ! hasSpread (weights.data(), 12))
        return kNoKey;

    // Centring makes pitch classes held for less than the average count against the keys that
    // contain them.
    zScoreNormalise (weights.data(), 12);
    return voteKeyFromProfiles (weights.data(), pairStarts);
}

int OrVxKeyFromChords::voteKeyFromProfiles (const float* weights, const std::vector<int>& pairStarts) const
{
    // Without this, the counts would all be zero and the maximum search below would name key 0, C
    // major.
    if (pairStarts.empty())
        return kNoKey;

    std::vector<int> votes;
    std::array<int, 24> counts {};
    for (int start : pairStarts)
    {
        const int vote = votePair (*this, start, weights).key;
        votes.push_back (vote);
        ++counts[static_cast<size_t> (vote)];
    }

    // max_element returns the first maximum, so keys with equal counts are settled by the lower
    // index.
    const auto best = std::max_element (counts.begin(), counts.end());
    // When all pairs disagree, the first in the list decides, so the order of pairStarts matters.
    // Votes 7, 16, 7 give 7 by majority; votes 7, 16, 0 also give 7, as the first vote, not 0 as
    // the lowest index.
    if (*best == 1)
        return votes.front();
    return static_cast<int> (best - counts.begin());
}

int OrVxKeyFromChords::estimateKeyWithSingleProfile (const juce::ValueTree& chords) const
{
    // With a single pair the highest count is 1, so its vote is returned directly.
    return estimateKeyWithProfiles (chords, { 16 });
}

// Takes the key from the pair with the strongest winner instead of counting votes. The twelve
// weights are used as passed in, with no normalising here. If no pair scores above zero, the
// result is 0.
int OrVxKeyFromChords::estimateKeyBestProfile (const float* weights) const
{
    int result = 0;
    float bestStrength = 0.0f;
    // Stops at 20 because profiles 22 and 23 are two halves of one chord-root profile, not a major
    // and a minor key. In the pair at 20 the major profile is flat and normalises to zeros, so
    // that pair can only vote for a minor key.
    for (int start = 0; start <= 20; start += 2)
    {
        const auto vote = votePair (*this, start, weights);
        if (vote.strength > bestStrength)
        {
            bestStrength = vote.strength;
            result = vote.key;
        }
    }
    return result;
}

// Finds the best major tonic from the chord roots alone, then settles between that key and its
// relative minor by comparing two chord durations.
int OrVxKeyFromChords::estimateKeyFromChordRoots (const juce::ValueTree& chords) const
{
    std::array<float, 24> raw {};
    collectChordRootWeights (chords, raw.data());
    if (! allFinite (raw.data(), 24) || ! hasSpread (raw.data(), 24))
        return kNoKey;

    // Only the copy is normalised; the final comparison reads the durations in raw.
    auto w = raw;
    zScoreNormalise (w.data(), 24);

    std::array<float, 24> rootProfile {};
    std::copy_n (getProfile (22), 12, rootProfile.begin());
    std::copy_n (getProfile (23), 12, rootProfile.begin() + 12);
    // Normalised as one block of 24, unlike loadProfilePair, because both halves are scored
    // together: the six ones share a mean of 6 / 24 = 0.25.
    zScoreNormalise (rootProfile.data(), 24);

    const auto scores = correlateRootProfile (rootProfile.data(), w.data(), 24);
    const int best = indexOfFirstMax (scores);
    const int t = scores[static_cast<size_t> (best)] > 0.0f ? best : 0;

    // The profile cannot tell a major key from its relative minor: the longer-held of the
    // tonic's major chord and the relative minor's minor chord decides.
    const int relativeMinor = (t + 9) % 12;
    // For t = 0 this compares slot 21, chords on A that are not major, with slot 0, C major. Equal
    // durations keep the major key.
    if (raw[static_cast<size_t> (12 + relativeMinor)] > raw[static_cast<size_t> (t)])
        return relativeMinor + 12;
    return t;
}

// Adds to weights without clearing them, so the caller passes twelve zeroed values.
void OrVxKeyFromChords::collectPitchClassWeights (const juce::ValueTree& chords, float* weights) const
{
    for (const auto& marker : chords)
    {
        const auto chord = readChord (marker);
        const auto tones = keyfromchords::chordPitchClasses (chord.label);
        // A negative root means the label gave no chord; the marker is skipped.
        if (tones.root < 0)
            continue;

        // A chord of length 2 adds 2 to each pitch class whose flag is 1, so long chords outweigh
        // short ones.
        for (size_t k = 0; k < 12; ++k)
            weights[k] += static_cast<float> (tones.flags[k] * chord.duration);
    }
}

// Like collectPitchClassWeights, but each chord counts once, at its root. The array has 24 slots
// and must arrive zeroed.
void OrVxKeyFromChords::collectChordRootWeights (const juce::ValueTree& chords, float* weights) const
{
    for (const auto& marker : chords)
    {
        const auto chord = readChord (marker);
        std::string rootText, quality;
        keyfromchords::splitLabel (chord.label, rootText, quality);
        // The label "N" adds no weight to any root.
        if (rootText == "N")
            continue;

        const int root = keyfromchords::chordPitchClasses (chord.label).root;
        if (root < 0)
            continue;

        // Slots 12 to 23 take every quality that isMajorQuality rejects, not just minor chords.
        const int slot = keyfromchords::isMajorQuality (quality) ? root : root + 12;
        weights[slot] += static_cast<float> (chord.duration);
    }
}

// scores[i] tells how well the weights fit the profile with its tonic on pitch class i. A
// non-positive n gives an empty result.
std::vector<float> OrVxKeyFromChords::correlateWithRotations (const float* profile, const float* weights, int n) const
{
    std::vector<float> scores (static_cast<size_t> (std::max (n, 0)), 0.0f);
    if (n <= 0)
        return scores;

    std::vector<float> rotated (profile, profile + n);
    for (int i = 0; i < n; ++i)
    {
        // Through reverse iterators this shifts right by one, the last value moving to the front.
        // The shifts add up over the passes, so pass i is i semitones up: a triad at 0, 4, 7
        // stands at 2, 6, 9 when i = 2.
        if (i > 0)
            std::rotate (rotated.rbegin(), rotated.rbegin() + 1, rotated.rend());

        // The products are summed in double, which keeps the rounding error of the sum small.
        double dot = 0.0;
        for (int k = 0; k < n; ++k)
            dot += static_cast<double> (weights[k]) * rotated[static_cast<size_t> (k)];
        scores[static_cast<size_t> (i)] = scoreOf (dot);
    }
    return scores;
}

// Gives one score for each of the twelve tonics, with the major and minor halves added into it.
std::vector<float> OrVxKeyFromChords::correlateRootProfile (const float* profile, const float* weights, int n) const
{
    jassert (n == 24);
    std::vector<float> scores (12, 0.0f);
    // jassert does nothing in a release build, so a wrong length must still be caught before 24
    // values are read.
    if (n != 24)
        return scores;

    // Each half is a circle of twelve pitch classes of its own. Rotating all 24 values together
    // would carry major entries into the minor half.
    std::vector<float> major (profile, profile + 12);
    std::vector<float> minor (profile + 12, profile + 24);
    for (int i = 0; i < 12; ++i)
    {
        if (i > 0)
        {
            std::rotate (major.rbegin(), major.rbegin() + 1, major.rend());
            std::rotate (minor.rbegin(), minor.rbegin() + 1, minor.rend());
        }

        double dot = 0.0;
        for (size_t k = 0; k < 12; ++k)
            dot += static_cast<double> (weights[k]) * major[k] + static_cast<double> (weights[k + 12]) * minor[k];
        scores[static_cast<size_t> (i)] = scoreOf (dot);
    }
    return scores;
}

// Writes 24 values: the major profile, then the minor one.
void OrVxKeyFromChords::loadProfilePair (int pairStart, float* out) const
{
    jassert (pairStart >= 0 && pairStart + 1 < kNumProfiles);
    // The upper limit is kNumProfiles - 2 so that the second profile of the pair still exists.
    const int start = std::clamp (pairStart, 0, kNumProfiles - 2);
    std::copy_n (getProfile (start), 12, out);
    std::copy_n (getProfile (start + 1), 12, out + 12);
    // Each half gets mean 0 and deviation 1 on its own. The table's scales run from fractions to
    // tens of thousands, and strengths could not be compared across profiles otherwise.
    zScoreNormalise (out, 12);
    zScoreNormalise (out + 12, 12);
}

// Points into the constant table, so the caller neither frees nor changes the twelve values. An
// index out of range gives the nearest profile: -1 gives profile 0.
const float* OrVxKeyFromChords::getProfile (int profileIndex)
{
    return keyProfiles[static_cast<size_t> (std::clamp (profileIndex, 0, kNumProfiles - 1))].data();
}

//==================================================================================================
void zScoreNormalise (float* values, int n)
{
    if (n <= 0)
        return;

    const float mean = computeMean (values, n);
    const double variance = computeVariance (values, n, mean);
    const double sd = std::sqrt (variance);

    // No spread means no information: zeros, rather than the not-a-number 0/0 would spread.
    if (! (sd > 0.0) || ! std::isfinite (sd))
    {
        std::fill (values, values + n, 0.0f);
        return;
    }

    // The values 1, 2, 3 have mean 2 and deviation 1 and become -1, 0, 1.
    for (int k = 0; k < n; ++k)
        values[k] = static_cast<float> ((values[k] - mean) / sd);
}

float computeMean (const float* values, int n)
{
    if (n <= 0)
        return 0.0f;
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += values[k];
    return static_cast<float> (sum / n);
}

// Divides by n - 1, the sample variance: 1, 2, 3 give 2 / 2 = 1. Fewer than two values return 0,
// which avoids dividing by zero and makes zScoreNormalise write zeros.
double computeVariance (const float* values, int n, float mean)
{
    if (n < 2)
        return 0.0;
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const float d = values[k] - mean;
        sum += d * d;
    }
    return sum / (n - 1);
}

// Scales so that the absolute values add up to 1, keeping signs: 2 and -2 become 0.5 and -0.5. All
// zeros stay as they are.
void normaliseL1 (float* values, int n)
{
    double sum = 0.0;
    for (int k = 0; k < n; ++k)
        sum += std::abs (values[k]);
    if (sum <= 0.0)
        return;
    for (int k = 0; k < n; ++k)
        values[k] = static_cast<float> (values[k] / sum);
}

void normaliseByMaxAbs (float* values, int n)
{
    if (n <= 0)
        return;
    const auto [lo, hi] = std::minmax_element (values, values + n);
    // The largest magnitude sits at one of the two extremes: for values from -4 to 2 it is 4, and
    // they end up between -1 and 0.5.
    const float m = std::max (std::abs (*lo), *hi);
    // Values that are all practically zero are left alone, since dividing would only magnify
    // rounding noise.
    if (m > 1e-7f)
        for (int k = 0; k < n; ++k)
            values[k] /= m;
}

namespace
{
void addAt (float* counts, int pitchClass)
{
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: -1 becomes 11.
    counts[((pitchClass % 12) + 12) % 12] += 1.0f;
}
} // namespace

// Adds 1 for each chord tone to twelve running counts, which are not cleared. A minor (root 9)
// counts 9, 12 % 12 = 0 and 16 % 12 = 4.
void addTriad (int root, bool major, float* counts)
{
    addAt (counts, root);
    addAt (counts, root + (major ? 4 : 3));
    addAt (counts, root + 7);
}

// Both steps are minor thirds: root 11 counts 11, 2 and 5.
void addDiminishedTriad (int root, float* counts)
{
    addAt (counts, root);
    addAt (counts, root + 3);
    addAt (counts, root + 6);
}

// Two major thirds divide the octave evenly, so roots 0, 4 and 8 all raise the same three counts.
void addAugmentedTriad (int root, float* counts)
{
    addAt (counts, root);
    addAt (counts, root + 4);
    addAt (counts, root + 8);
}

void printPitchClassProfile (const float* values)
{
    // Scaling works on a copy, so the caller's values stay as they are.
    std::array<float, 12> copy {};
    std::copy_n (values, 12, copy.begin());
    normaliseByMaxAbs (copy.data(), 12);

    juce::String line;
    // Prints percentages of the largest magnitude; the cast drops the fraction, so 0.729 shows as
    // 72.
    for (float v : copy)
        line << static_cast<int> (v * 100.0f) << "  ";

    juce::Logger::outputDebugString (" C  C#   D  Eb   E   F  F#  G  Ab  A  Bb  B");
    juce::Logger::outputDebugString (line);
}

// Expects 24 scores in key order, major then minor. Both halves are scaled by one common maximum,
// so their percentages can be compared.
void printKeyScores (const float* scores)
{
    std::array<float, 24> copy {};
    std::copy_n (scores, 24, copy.begin());
    normaliseByMaxAbs (copy.data(), 24);

    juce::String text;
    // k % 12 names both halves from the flat list, so minor keys appear here as "Dbm", where
    // getKeyName gives "C#m".
    for (int k = 0; k < 24; ++k)
        text << flatPitchClassNames[k % 12] << (k >= 12 ? "m" : "") << ": "
             << static_cast<int> (copy[static_cast<size_t> (k)] * 100.0f) << "\n";

    // Drops the line break left after the last key.
    juce::Logger::outputDebugString (text.trimEnd());
}
