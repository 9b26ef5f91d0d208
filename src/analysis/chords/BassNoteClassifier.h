#pragma once

#include "analysis/chords/GmmClassifier.h"

#include <cstdint>
#include <string>
#include <vector>

/** A GmmClassifier for bass notes, with a table of chord-given-bass weights: for every frame of a
    chord segment whose bass note is known, how well each chord label fits that bass note (a bass
    on the root fits best, then the chord's other tones).

    The chord recognition does not run it; it stands beside the chord classifier. One analysis,
    one thread; no locks.
*/
class BassNoteClassifier : public GmmClassifier
{
public:
    BassNoteClassifier() = default;
    explicit BassNoteClassifier (const ChordClassifierSettings& classifierSettings) : GmmClassifier (classifierSettings) {}

    /** Scores as GmmClassifier::classify; always true. */
    bool classify (const FeatureMatrix& features, double period, const std::string& name) override;

    /** When no models are held yet, first reads those the settings name; then keeps a copy of
        the times and scores as GmmClassifier::classifyFrames. */
    bool classifyFrames (const FeatureMatrix& features, const std::vector<double>& times, const std::string& name) override;

    /** The chord labels the weight table's columns refer to ("N", then groups of 12 rooted labels,
        C first, as GmmClassifier's label list). */
    void setChordLabels (std::vector<std::string> newLabels);

    /** Fills chordBassPriors for numFrames frames: segment i starts at frame segmentStartFrames[i]
        and runs to the next start (the list may close with the frame after the last segment;
        otherwise the last runs to numFrames); bassNotes[i] is its bass pitch class + 1, 0 for
        none. Rows of frames outside every segment stay 0. Segments whose start lies outside
        0 .. numFrames - 1 are skipped. */
    void buildChordBassPriors (const std::vector<int>& segmentStartFrames, const std::vector<int>& bassNotes, int numFrames);

    /** The weight of a chord column at a frame; 0 outside the table. */
    double getChordBassPrior (int frame, int column) const noexcept;

    int32_t numFrames = 0;
    int32_t numChordLabels = 0;
    /** numFrames x numChordLabels, row-major. */
    std::vector<double> chordBassPriors;
    std::vector<int> segmentStarts;
    std::vector<double> frameTimesCopy;
    std::vector<std::string> chordLabels;
};
