#pragma once

#include "../beats/Block2d.h"
#include "ChordRecognitionSettings.h"
#include "GaussianMixtureDiagonal.h"

#include <cstdint>
#include <string>
#include <vector>

/** Tables of the hidden Markov model that smooths the chord labels. Probabilities are natural
    logarithms, taken after adding probabilityFloor so that a zero stays finite. */
struct ChordHmmTables
{
    /** The smallest normal double. */
    double probabilityFloor = 2.2250738585072014e-308;
    /** numStates entries of log (1 / numStates + probabilityFloor). */
    std::vector<double> initialLogProbabilities;
    /** numStates x numStates; row = previous label, column = next label. */
    Block2d<double> transitionLogMatrix;
    /** The diagonal probability of a uniform matrix; 0 when the matrix came from a file. */
    double selfTransitionProbability = 0.0;
    int32_t numStates = 0;
};

/** The models of chord recognition: the feature settings they were trained with, one mixture set
    per chroma sub-band, and the HMM tables the chord classifier decodes with.

    One holder per analysis, set up before its classifier runs and then only read on that
    analysis's worker thread; no locks. The model sets are shared with the band classifiers.
*/
class ChordRecognitionModelData
{
public:
    ChordRecognitionModelData() = default;

    /** Replaces the model sets (and the feature settings) with a bundle in memory. On failure
        (also for a bundle that holds no model set) the model sets are empty and `error` (when
        given) says why; the settings change only when the bundle could be read. */
    bool loadFromMemory (const void* data, int32_t size, std::string* error = nullptr);

    /** The same from a bundle file. */
    bool loadFromBinaryFile (const std::string& fileName, std::string* error = nullptr);

    /** Reads fileName + i + ".gmmtext" for i = 0 .. count - 1 into the model sets (empty after a
        failure). A name without an extension gives false at once and changes nothing. */
    bool loadFromTextFile (const std::string& fileName, int32_t count, std::string* error = nullptr);

    /** Uniform tables for n states that stay with probability d (0 <= d <= 1) and move to each
        other state with (1 - d) / (n - 1). */
    void setUniformTransitions (int32_t n, double d);

    /** Reads a square "blok" file of plain transition probabilities into the log matrix. False,
        with the tables unchanged, when the file cannot be read, is not square, or does not match
        a state count already set. numStates and the initial probabilities are not touched. */
    bool loadTransitionMatrix (const std::string& fileName, std::string* error = nullptr);

    /** loadFromBinaryFile, then uniform tables with d for 12 states per model of the first set
        (one "X" model counts as a single state). */
    bool loadFromBinaryFileWithDiagonal (const std::string& fileName, double d);

    /** loadFromBinaryFile, then loadTransitionMatrix; true when both succeed. */
    bool loadFromBinaryFileWithTransitions (const std::string& fileName, const std::string& transitionFileName);

    /** Models in the first set; 0 without a set. */
    int firstSetModelCount() const;

    ChordFeatureSettings featureSettings;
    std::vector<GmmModelSet> modelSets;
    ChordHmmTables hmm;

private:
    void resetInitialProbabilities();
};

/** Writes a matrix as a "blok" file (tag, int16 version 1, type byte '3', int32 rows, cols, cols,
    then the doubles row by row) through a temporary file; false when it cannot be written. */
bool WriteBlockMatrix (const std::string& fileName, const Block2d<double>& matrix);

/** Reads a "blok" file of doubles. False, with the matrix unchanged and the reason in `error`
    (when given), for a missing file, another tag or element type, negative sizes or a file
    shorter than its sizes say. Never throws. */
bool ReadBlockMatrix (const std::string& fileName, Block2d<double>& matrix, std::string* error = nullptr);
