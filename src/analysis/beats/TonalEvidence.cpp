/*
 * Scores how well a chord sequence supports a candidate key. readTonalChords turns chord markers
 * into a time-ordered list with repeats merged, and scoreKey walks that list to add up weighted
 * shares of scale fit, tonic time and cadences, plus the opening and closing chords. Merging
 * matters to the scoring, since cadences are counted between neighbouring entries and divided by
 * the number of chord changes. Nothing is kept between calls.
 */
#include "analysis/beats/TonalEvidence.h"

#include "analysis/beats/OrVxKeyFromChordsLabels.h"
#include "app/Identifiers.h"

#include <algorithm>
#include <cmath>

namespace tonalevidence
{
namespace
{
// Chosen on the development songs of the synthesized corpus (never on the held-out sets).
constexpr double kScaleFitWeight = 2.0;
// The weighted quantities each lie in 0..1, so a weight is the most its cue can add; scale fit at
// 2.0 outweighs the other four together (1.75).
constexpr double kTonicTimeWeight = 1.0;
constexpr double kCadenceWeight = 0.5;
constexpr double kEndsOnTonicWeight = 0.15;
constexpr double kBeginsOnTonicWeight = 0.1;

constexpr std::array<int, 7> kMajorScale { 0, 2, 4, 5, 7, 9, 11 };
// In A minor (tonic 9) steps 10 and 11 are G and G sharp, so both a G major and an E major chord
// fit completely.
constexpr std::array<int, 8> kMinorScale { 0, 2, 3, 5, 7, 8, 10, 11 };

struct Key
{
    int tonic = 0;
    bool minor = false;
};

std::array<bool, 12> scaleOf (Key key)
{
    std::array<bool, 12> scale {};
    auto mark = [&] (const auto& steps)
    {
        for (int step : steps)
            scale[static_cast<size_t> ((key.tonic + step) % 12)] = true;
    };
    if (key.minor)
        mark (kMinorScale);
    else
        mark (kMajorScale);
    return scale;
}

bool isTonicChord (const TonalChord& chord, Key key)
{
    // minor is false for a chord without any third as well, so such a chord on the tonic matches
    // the major key, not the minor one.
    return chord.root == key.tonic && chord.minor == key.minor;
}
} // namespace

std::vector<TonalChord> readTonalChords (const juce::ValueTree& tree)
{
    struct Timed
    {
        double start;
        TonalChord chord;
    };
    std::vector<Timed> timed;
    for (const auto& marker : tree)
    {
        const double start = marker.getProperty (IDs::startTime, 0.0);
        const double end = marker.getProperty (IDs::endTime, 0.0);
        const double duration = end - start;
        // A single non-finite duration would carry into every total that scoreKey divides by.
        if (! std::isfinite (duration) || duration <= 0.0)
            continue;

        const auto pitches = keyfromchords::chordPitchClasses (marker.getProperty (IDs::markerText).toString().toStdString());
        if (pitches.root < 0)
            continue;

        TonalChord chord;
        chord.root = pitches.root;
        chord.duration = duration;
        for (size_t k = 0; k < 12; ++k)
            chord.tones[k] = pitches.flags[k] > 0.0f;
        chord.numTones = static_cast<int> (std::count (chord.tones.begin(), chord.tones.end(), true));
        const auto third = [&] (int semitones) { return chord.tones[static_cast<size_t> ((chord.root + semitones) % 12)]; };
        chord.minor = third (3) && ! third (4);
        timed.push_back ({ start, chord });
    }
    // Merging compares neighbours only, so the order must be settled first; markers with equal
    // starts keep their order in the tree.
    std::stable_sort (timed.begin(), timed.end(), [] (const Timed& a, const Timed& b) { return a.start < b.start; });

    std::vector<TonalChord> merged;
    for (const auto& t : timed)
    {
        // The merged entry keeps the first chord's tones: C followed by C7 counts as plain C for
        // both durations. Skipped markers leave no gap, so equal chords on either side of one
        // merge too.
        if (! merged.empty() && merged.back().root == t.chord.root && merged.back().minor == t.chord.minor)
            merged.back().duration += t.chord.duration;
        else
            merged.push_back (t.chord);
    }
    return merged;
}

double scoreKey (const std::vector<TonalChord>& chords, int keyIndex)
{
    if (chords.empty() || keyIndex < 0 || keyIndex >= 24)
        return 0.0;

    // Index 21 gives tonic 9, minor.
    const Key key { keyIndex % 12, keyIndex >= 12 };
    const auto scale = scaleOf (key);

    double total = 0.0, inScale = 0.0, tonicTime = 0.0;
    for (const auto& chord : chords)
    {
        total += chord.duration;
        int fitting = 0;
        for (size_t k = 0; k < 12; ++k)
            fitting += chord.tones[k] && scale[k] ? 1 : 0;
        // A G7 lasting 2 seconds adds 2 in C major but 1.5 in G major, where its F is outside the
        // scale.
        inScale += chord.duration * fitting / std::max (1, chord.numTones);
        if (isTonicChord (chord, key))
            tonicTime += chord.duration;
    }
    if (total <= 0.0)
        return 0.0;

    int cadences = 0;
    const int dominant = (key.tonic + 7) % 12;
    // The chord before must not be minor: E to A minor counts, E minor to A minor does not.
    for (size_t i = 1; i < chords.size(); ++i)
        if (isTonicChord (chords[i], key) && chords[i - 1].root == dominant && ! chords[i - 1].minor)
            ++cadences;
    const double cadenceShare = cadences / static_cast<double> (std::max<size_t> (1, chords.size() - 1));

    // For C, F, G, C of equal length, C major scores 2 + 0.5 + 0.17 + 0.15 + 0.1 = 2.92, and F
    // major 1.83 + 0.25 + 0.17 = 2.25.
    return kScaleFitWeight * inScale / total + kTonicTimeWeight * tonicTime / total + kCadenceWeight * cadenceShare
           + kEndsOnTonicWeight * (isTonicChord (chords.back(), key) ? 1.0 : 0.0)
           + kBeginsOnTonicWeight * (isTonicChord (chords.front(), key) ? 1.0 : 0.0);
}
} // namespace tonalevidence
