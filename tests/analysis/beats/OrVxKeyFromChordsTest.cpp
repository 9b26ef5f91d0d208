/*
 * Checks how a key is estimated from a lane of chord markers. Labels and times are turned into
 * duration weights for the 12 pitch classes, which are normalised and correlated with rotated key
 * profiles, and several profile sets vote. estimateKey then weighs further tonal evidence and can
 * depart from that vote. Keys are numbered 0 to 11 for major and 12 to 23 for minor, counted from
 * C, with kNoKey when nothing can be said. Tests enter this chain at different stages, so those
 * that start in the middle do the earlier steps themselves.
 */
#include "analysis/beats/OrVxKeyFromChords.h"
#include "app/Identifiers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr float kTolerance = 1e-5f;

struct Span
{
    std::string label;
    double start;
    double end;
};

// Builds the tree in the form the estimator reads: one child for each chord with start, end and
// label. The times are passed on unchecked, so that tests can also create empty and reversed
// chords.
juce::ValueTree makeChords (const std::vector<Span>& spans)
{
    juce::ValueTree chords ("Chords");
    for (const auto& s : spans)
    {
        juce::ValueTree marker ("Marker");
        marker.setProperty (IDs::startTime, s.start, nullptr);
        marker.setProperty (IDs::endTime, s.end, nullptr);
        marker.setProperty (IDs::markerText, juce::String (s.label), nullptr);
        chords.appendChild (marker, nullptr);
    }
    return chords;
}

/** Consecutive chords of equal length (2 s each). */
juce::ValueTree progression (const std::vector<std::string>& labels)
{
    // Each chord starts where the previous one ends, so with equal lengths the weight of a chord
    // depends on how often it appears.
    std::vector<Span> spans;
    double t = 0.0;
    for (const auto& label : labels)
    {
        spans.push_back ({ label, t, t + 2.0 });
        t += 2.0;
    }
    return makeChords (spans);
}

// Asks each profile set on its own, so that the single votes can be seen before a majority hides
// them. The order 8, 4, 16 must match the order of the votes in the test table.
std::vector<int> votesOf (const juce::ValueTree& chords)
{
    OrVxKeyFromChords key;
    std::vector<int> votes;
    for (int start : { 8, 4, 16 })
        votes.push_back (key.estimateKeyWithProfiles (chords, { start }));
    return votes;
}

const char* const kSharpNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

std::string root (int pitchClass, const char* quality = "")
{
    // The double modulo also brings negative pitch classes into range: -1 becomes 11, which is B.
    const std::string name = kSharpNames[((pitchClass % 12) + 12) % 12];
    return *quality == 0 ? name : name + ":" + quality;
}
} // namespace

//==================================================================================================
TEST (OrVxKeyFromChordsTest, NamedEdgeCasesGiveTheirKeys)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> labels;
        std::vector<int> votes;     // triads, pair 4/5, pair 16/17; empty: not checked
        const char* key;
    };

    // A minor is 12 + 9 = 21 and E minor 12 + 4 = 16. For C F G Am the triads vote 21, but both
    // other sets vote 0, so C wins by two to one.
    static const Case kCases[] = {
        { "single C major", { "C" }, { 0, 0, 0 }, "C" },
        { "single A minor", { "A:min" }, { 21, 21, 21 }, "Am" },
        { "C F G Am", { "C", "F", "G", "A:min" }, { 21, 0, 0 }, "C" },
        { "G D Em C", { "G", "D", "E:min", "C" }, { 16, 7, 7 }, "G" },
        { "Am Dm E", { "A:min", "D:min", "E" }, {}, "Am" },
        { "recognizer abbreviations", { "C", "F", "G", "A:m" }, { 21, 0, 0 }, "C" },
    };

    OrVxKeyFromChords key;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto chords = progression (c.labels);
        // An empty vote list means that only the final key matters for this case.
        if (! c.votes.empty())
        {
            EXPECT_EQ (votesOf (chords), c.votes);
        }
        EXPECT_EQ (key.getKeyName (key.estimateKey (chords)), c.key);
    }
}

TEST (OrVxKeyFromChordsTest, TonalEvidenceCorrectsTheProfilesVoteToARelatedKey)
{
    // The profile vote names the relative major of a minor loop and the subdominant of a major
    // song that dwells on its IV; the tonic chord's time, the cadence, the scale and the last
    // chord name the key.
    struct Case
    {
        const char* name;
        std::vector<std::string> labels;
        const char* vote;
        const char* key;
    };
    // Plays the loop the given number of times and adds one closing chord, because the last chord
    // is part of the evidence. Four rounds of four chords give 17.
    auto repeat = [] (std::vector<std::string> loop, int times, const std::string& last)
    {
        std::vector<std::string> labels;
        for (int i = 0; i < times; ++i)
            labels.insert (labels.end(), loop.begin(), loop.end());
        labels.push_back (last);
        return labels;
    };
    // In the first two cases the final key must differ from the vote. The B major song has four
    // chords on E and three on B, which pulls the profiles to E. The last two cases guard against
    // correcting too much: there the vote is right and must stand.
    const Case cases[] = {
        { "A minor pop loop i VI III VII", repeat ({ "A:min", "F", "C", "G" }, 4, "A:min"), "C", "Am" },
        { "B major dwelling on IV", { "B", "E", "E", "F#", "B", "E", "E", "C#:min", "F#:7", "B" }, "E", "B" },
        { "D major I V vi IV stays", repeat ({ "D", "A", "B:min", "G" }, 3, "D"), "D", "D" },
        { "F minor with a long III stays", repeat ({ "F:min", "Ab", "Ab", "Db", "C:7", "F:min" }, 2, "F:min"), "Fm", "Fm" },
    };

    OrVxKeyFromChords key;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto chords = progression (c.labels);
        // The vote is checked as well, since a case whose vote was already right would no longer
        // show that estimateKey corrects anything.
        EXPECT_EQ (key.getKeyName (key.estimateKeyWithProfiles (chords, { 8, 4, 16 })), c.vote);
        EXPECT_EQ (key.getKeyName (key.estimateKey (chords)), c.key);
    }
}

TEST (OrVxKeyFromChordsTest, DiatonicProgressionsNameAll24Keys)
{
    OrVxKeyFromChords key;
    // Runs the same two progressions through each transposition. An error in wrapping pitch
    // classes or in the rotation would show for some tonics and not for others.
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        // I IV V I vi ii V I: the tonic held most.
        const auto major = progression ({ root (tonic), root (tonic + 5), root (tonic + 7), root (tonic),
                                          root (tonic + 9, "min"), root (tonic + 2, "min"), root (tonic + 7, "7"),
                                          root (tonic) });
        // i iv V i VI iv V i (harmonic minor's major dominant).
        const auto minor = progression ({ root (tonic, "min"), root (tonic + 5, "min"), root (tonic + 7),
                                          root (tonic, "min"), root (tonic + 8), root (tonic + 5, "min"),
                                          root (tonic + 7, "7"), root (tonic, "min") });
        SCOPED_TRACE (tonic);
        // The tonic chord takes three of the eight places in both progressions. Major keys have
        // the tonic's own number and minor keys lie 12 above it.
        EXPECT_EQ (key.estimateKey (major), tonic);
        EXPECT_EQ (key.estimateKey (minor), tonic + 12);
    }
}

TEST (OrVxKeyFromChordsTest, WhenEverySetVotesDifferentlyTheFirstSetWins)
{
    OrVxKeyFromChords key;
    // On C F G Am the triad pair votes Am (21) and pair 4/5 votes C (0): one vote each.
    std::array<float, 12> w {};
    key.collectPitchClassWeights (progression ({ "C", "F", "G", "A:min" }), w.data());
    // voteKeyFromProfiles is called directly here, so the weights have to be collected and
    // normalised first, in this order.
    zScoreNormalise (w.data(), 12);

    // One vote each is a tie, and the set listed first decides it. Swapping the two sets therefore
    // changes the result from 21 to 0, so the order of the list matters to callers.
    EXPECT_EQ (key.voteKeyFromProfiles (w.data(), { 8, 4 }), 21);
    EXPECT_EQ (key.voteKeyFromProfiles (w.data(), { 4, 8 }), 0);
    // A majority beats the first set's vote.
    EXPECT_EQ (key.voteKeyFromProfiles (w.data(), { 8, 4, 16 }), 0);
}

TEST (OrVxKeyFromChordsTest, ChordsWithoutRootGiveNoKey)
{
    struct Case
    {
        const char* name;
        std::vector<Span> spans;
    };

    // The four augmented chords last equally long and together touch each pitch class once. All
    // weights are then equal and nothing is left after normalising that could favour a key. The
    // other lanes hold no chord with both a readable root and a positive length.
    static const Case kCases[] = {
        { "empty lane", {} },
        { "only N markers", { { "N", 0, 5 }, { "N", 5, 9 } } },
        { "unparseable labels", { { "xyz", 0, 4 }, { "", 4, 8 }, { "H:min", 8, 9 } } },
        { "zero-length chord", { { "C", 3, 3 } } },
        { "reversed chord only", { { "G", 5, 1 } } },
        { "even spread over all pitch classes", { { "C:aug", 0, 1 }, { "C#:aug", 1, 2 }, { "D:aug", 2, 3 }, { "D#:aug", 3, 4 } } },
    };

    OrVxKeyFromChords key;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const int index = key.estimateKey (makeChords (c.spans));
        EXPECT_EQ (index, OrVxKeyFromChords::kNoKey);
        // kNoKey can be passed straight to getKeyName and gives an empty name, so callers need no
        // check of their own before showing it.
        EXPECT_EQ (key.getKeyName (index), "");
    }
}

TEST (OrVxKeyFromChordsTest, NoChordAndReversedMarkersTakeNoWeight)
{
    OrVxKeyFromChords key;
    std::array<float, 12> plain {}, mixed {};
    key.collectPitchClassWeights (makeChords ({ { "C", 0, 2 } }), plain.data());
    // If the reversed marker were counted, its length of 3 - 9 = -6 seconds would take weight away
    // from E, G and B. The N marker has a normal length but no pitch classes.
    key.collectPitchClassWeights (makeChords ({ { "N", 2, 4 }, { "C", 0, 2 }, { "E:min", 9, 3 } }), mixed.data());

    for (size_t k = 0; k < 12; ++k)
        EXPECT_NEAR (mixed[k], plain[k], kTolerance) << "pitch class " << k;
    // A chord adds its length in seconds to each of its tones: two seconds of C give 2 to C, E and
    // G.
    EXPECT_NEAR (plain[0], 2.0f, kTolerance);
    EXPECT_NEAR (plain[4], 2.0f, kTolerance);
    EXPECT_NEAR (plain[7], 2.0f, kTolerance);
}

TEST (OrVxKeyFromChordsTest, LabelsCountTheirQualityTones)
{
    struct Case
    {
        const char* label;
        std::vector<int> pitchClasses;
    };

    // Only the basic quality counts. A bass note after the slash, extensions in brackets and
    // additions after the tilde bring no further tones, so G:7(b9,#11) is just G, B, D and F. An
    // unknown quality such as xyz leaves the root alone, while the case of the letter m decides
    // between minor and major.
    static const Case kCases[] = {
        { "A:min7/b3", { 9, 0, 4, 7 } },
        { "C:mM7", { 0, 3, 7, 11 } },
        { "G:7(b9,#11)", { 7, 11, 2, 5 } },
        { "D:maj~add9", { 2, 6, 9 } },
        { "E:hdim7", { 4, 7, 10, 2 } },
        { "F:xyz", { 5 } },
        { "Bb:sus4", { 10, 3, 5 } },
        { "Cmaj7", { 0, 4, 7, 11 } }, // a major seventh without the colon, not a plain triad
        { "C:M7", { 0, 4, 7, 11 } },  // capital M: major
        { "C:m7", { 0, 3, 7, 10 } },
    };

    OrVxKeyFromChords key;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.label);
        std::array<float, 12> w {};
        // The chord lasts one second, so each of its tones must weigh exactly 1 and the other
        // pitch classes 0.
        key.collectPitchClassWeights (makeChords ({ { c.label, 0, 1 } }), w.data());
        std::array<float, 12> expected {};
        for (int pc : c.pitchClasses)
            expected[static_cast<size_t> (pc)] = 1.0f;
        for (size_t k = 0; k < 12; ++k)
            EXPECT_NEAR (w[k], expected[k], kTolerance) << "pitch class " << k;
    }
}

TEST (OrVxKeyFromChordsTest, KeyNamesFollowTheTable)
{
    struct Case
    {
        int index;
        const char* name;
    };

    // Spelling depends on the mode: number 1 is Db in major, while the minor key on the same note
    // is C#m. Numbers on either side of 0 to 23 give an empty name and do not read outside the
    // table.
    static const Case kCases[] = {
        { 0, "C" }, { 1, "Db" }, { 6, "Gb" }, { 11, "B" }, { 12, "Cm" }, { 13, "C#m" },
        { 18, "F#m" }, { 20, "G#m" }, { 22, "Bbm" }, { 23, "Bm" }, { -1, "" }, { 24, "" },
    };

    OrVxKeyFromChords key;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (key.getKeyName (c.index), c.name);
    }
}

TEST (OrVxKeyFromChordsTest, RotationScoresPutTheTonicOnItsPitchClass)
{
    OrVxKeyFromChords key;
    const float* triad = OrVxKeyFromChords::getProfile (8);

    // Weights of a D major triad: rotation 2 matches exactly (dot 3 -> sqrt 3).
    std::array<float, 12> w {};
    addTriad (2, true, w.data());
    // The weights are used here without normalising, which keeps the dot products at whole
    // numbers. The score is the square root of the dot product, and its index is the pitch class
    // of the tonic.
    const auto scores = key.correlateWithRotations (triad, w.data(), 12);
    ASSERT_EQ (scores.size(), 12u);
    EXPECT_NEAR (scores[2], std::sqrt (3.0f), kTolerance);
    // Rotation 7 shares one tone (D), rotation 9 (A) shares A: dot 1 -> 1.
    EXPECT_NEAR (scores[9], 1.0f, kTolerance);
    // No shared tone: 0, not the square root of something tiny.
    EXPECT_NEAR (scores[1], 0.0f, kTolerance);

    // Negative dot products score 0.
    std::array<float, 12> negative {};
    // With -1 everywhere the dot product is -3 for each rotation. Taking its square root would
    // give not-a-number, so negative products must be set to 0 first.
    for (auto& v : negative)
        v = -1.0f;
    for (float s : key.correlateWithRotations (triad, negative.data(), 12))
        EXPECT_EQ (s, 0.0f);
}

TEST (OrVxKeyFromChordsTest, ChordRootEstimateFindsMajorAndRelativeMinor)
{
    OrVxKeyFromChords key;
    EXPECT_EQ (key.estimateKeyFromChordRoots (progression ({ "G", "C", "D", "E:min", "G" })), 7);
    // Key 16 is E minor, the relative minor of the G major found above. The two progressions draw
    // on chords of the same scale, so the estimate has to tell the two keys apart by more than the
    // notes.
    EXPECT_EQ (key.estimateKeyFromChordRoots (progression ({ "E:min", "C", "D", "E:min", "A:min", "B:min", "E:min" })), 16);
    EXPECT_EQ (key.estimateKeyFromChordRoots (progression ({ "N" })), OrVxKeyFromChords::kNoKey);
}

TEST (OrVxKeyFromChordsTest, NumericHelpersHandleDegenerateInput)
{
    std::array<float, 4> v { 1, 2, 3, 4 };
    EXPECT_NEAR (computeMean (v.data(), 4), 2.5f, kTolerance);
    // The squared deviations 2.25 + 0.25 + 0.25 + 2.25 make 5, divided by n - 1 = 3: this is the
    // sample variance, not the population variance.
    EXPECT_NEAR (computeVariance (v.data(), 4, 2.5f), 5.0 / 3.0, 1e-9);
    zScoreNormalise (v.data(), 4);
    EXPECT_NEAR (computeMean (v.data(), 4), 0.0f, kTolerance);
    EXPECT_NEAR (computeVariance (v.data(), 4, 0.0f), 1.0, 1e-5);

    // Constant input has no spread: zeros, never not-a-number.
    std::array<float, 3> flat { 0.083f, 0.083f, 0.083f };
    zScoreNormalise (flat.data(), 3);
    for (float x : flat)
        EXPECT_EQ (x, 0.0f);

    std::array<float, 3> l1 { 1, -2, 1 };
    normaliseL1 (l1.data(), 3);
    // The absolute values add up to 4, so -2 becomes -0.5. With a plain sum the total would be 0
    // and there would be nothing to divide by.
    EXPECT_NEAR (l1[1], -0.5f, kTolerance);

    std::array<float, 3> tiny { 1e-9f, -2e-9f, 0.0f };
    // The largest magnitude is 2e-9, too small to divide by sensibly, so the values stay as they
    // are and noise is not blown up to full scale.
    normaliseByMaxAbs (tiny.data(), 3);
    EXPECT_EQ (tiny[1], -2e-9f);

    std::array<float, 3> big { 1, -4, 2 };
    normaliseByMaxAbs (big.data(), 3);
    // The divisor is the magnitude 4, so the largest element keeps its sign and becomes -1.
    EXPECT_NEAR (big[1], -1.0f, kTolerance);

    std::array<float, 12> counts {};
    addDiminishedTriad (11, counts.data());   // B D F
    // The root -1 wraps round to 11. Both triads therefore start on B, which is why that pitch
    // class is counted twice below and the other tones once.
    addAugmentedTriad (-1, counts.data());    // B D# G
    EXPECT_EQ (counts[11], 2.0f);
    EXPECT_EQ (counts[2], 1.0f);
    EXPECT_EQ (counts[5], 1.0f);
    EXPECT_EQ (counts[3], 1.0f);
    EXPECT_EQ (counts[7], 1.0f);
}
