#pragma once

#include "ChordRecognitionSettings.h"
#include "FeatureMatrix.h"

#include <array>
#include <map>
#include <string>
#include <vector>

/** A chord type's pitch-class template: 1 for a chord tone above the root, 0 otherwise. */
struct ChordTemplate
{
    std::string name;
    std::array<double, 12> values {};
};

/** The templates "5th", "maj" and "min", in that order, each scaled to unit length. */
std::vector<ChordTemplate> defaultTemplates();

/** A chord classifier without trained models: every chroma frame is compared, by cosine
    similarity, with the templates of its chord types in all twelve transpositions.

    Known types: "maj" (0 4 7), "min" (0 3 7), "5th" (0 7), "root" (0); other names are skipped.
    Labels: for each type in order, "C" .. "B" followed by ":" + type ("maj" has no suffix).
    Used on one thread at a time.
*/
class ChordTemplateClassifier
{
public:
    /** Copies the settings (of which useHmm, writeResultFiles, outputPathPrefix and
        resultsOutputDirectory are read) and sets the chord types. */
    ChordTemplateClassifier (const ChordClassifierSettings& settings, const ChordFeatureSettings& featureSettings,
                             const std::vector<std::string>& chordTypes = defaultChordTypes());

    /** {"maj", "min"}. */
    static std::vector<std::string> defaultChordTypes();

    /** Appends the templates of the known names, in the order given. */
    void setChordTypes (const std::vector<std::string>& chordTypes);

    /** Scores every frame of a chroma matrix (12 columns or more; the first 12 are used) against
        every label and picks a label per frame: the best-scoring one, or with useHmm the Viterbi
        path through uniform transitions (self-transition 0.05) with the logarithms of the scores
        as observations. With writeResultFiles the scores go to outputPathPrefix +
        resultsOutputDirectory + "/" + runName + ".scoremat". False when the frames have fewer
        than 12 columns; never throws. */
    bool classify (const FeatureMatrix& chroma, const std::string& runName);

    int getNumLabels();
    const std::string& getLabel (int column);
    /** The column of a label; an unknown label is entered with column 0. */
    int getLabelIndex (const std::string& label);

    /** The chosen column per frame of the last classification. */
    const std::vector<int>& getBestLabels() const noexcept { return bestLabels; }
    /** One row per frame of the last classification, one cosine similarity per label. */
    const std::vector<std::vector<double>>& getScores() const noexcept { return scores; }

private:
    void buildLabels();
    void decodeBestPath();

    ChordClassifierSettings settings;
    ChordFeatureSettings featureSettings;
    std::vector<ChordTemplate> templates;
    bool labelsStale = true;
    std::vector<std::string> labels;
    std::map<std::string, int> labelIndex;
    std::map<std::string, int> typeIndex;
    std::vector<int> bestLabels;
    std::vector<std::vector<double>> scores;
};
