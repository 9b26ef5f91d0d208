#pragma once

#include "ChordModelQualities.h"
#include "ChordRecognitionSettings.h"
#include "FeatureMatrix.h"
#include "GaussianMixtureDiagonal.h"

#include <map>
#include <string>
#include <vector>

/** Scores the frames of one feature sub-band against one model set. Every mixture stands for
    twelve labels, one per root, scored by rotating the frame instead of keeping twelve models;
    column 0 is "N" (no chord). A near-silent frame gets a fixed row that favours "N".

    A classifier belongs to one analysis and is used on that analysis's worker thread only. The
    model set it holds is shared with the model data and only read here.
*/
class GmmClassifier
{
public:
    GmmClassifier();
    explicit GmmClassifier (const ChordClassifierSettings& settings);
    virtual ~GmmClassifier() = default;

    /** Holds the set and rebuilds the label tables. With several mixtures of one name the first
        one counts and the others are ignored. */
    virtual void setModels (GmmModelSet set);

    /** Reads a ".gmmtext" model set (the settings' m_gmm_models_filename when path is empty) and
        holds it. Before reading, the classifier lets go of its previous set (other holders keep
        theirs intact). False, with a console message and no models, when nothing could be read. */
    virtual bool loadModels (const std::string& path);

    /** Scores frame-level features with the given frame period (seconds). False, with the scores
        empty, when there are no models or the frames have fewer columns than the models; never
        throws. The name is not used. */
    virtual bool classify (const FeatureMatrix& features, double period, const std::string& name);

    /** As classify, for rows that start at the given times (seconds); framePeriod becomes 0. */
    virtual bool classifyFrames (const FeatureMatrix& features, const std::vector<double>& times, const std::string& name);

    /** The silence rule: whether row `row` of a sub-band sounds, so that the models score it;
        a silent row is "no chord" (0.99). sum is the sum of the row's 12 values. A row with its
        loudness (FeatureMatrix::frameEnergy) sounds when that is above a quiet floor and the row
        is not empty, however its chroma is shaped: a loud single note is no silence. A row
        without it falls back to the mean of its normalised values (at least 0.1). Any thread. */
    static bool isSoundingRow (const FeatureMatrix& features, int row, double sum);

    /** Number of score columns. */
    int getNumLabels() const noexcept { return static_cast<int> (labels.size()); }

    /** The label of a column ("N", "C", "Db:m7", "C/3"). */
    const std::string& getLabel (int column) const { return labels.at (static_cast<size_t> (column)); }

    /** The column of a label; an unknown label is entered with column 0. */
    int getLabelIndex (const std::string& label);

    /** Root pitch class (-1 for "N") and pitch-class template of a column's label; the template
        is empty for "N" and for a quality without one. */
    struct LabelChord
    {
        int root = -1;
        ChordModelTones tones {};
    };
    LabelChord getLabelChord (int column) const;

    std::vector<std::string> labels;
    std::map<std::string, GaussianMixtureDiagonal*> modelsByName;
    GmmModelSet models;
    ChordClassifierSettings settings;
    std::map<std::string, int> labelIndex;
    std::map<std::string, int> modelFirstIndex;
    double framePeriod = 0.0;
    std::vector<double> frameTimes;
    /** One row per frame of the last scoring, one entry per label. */
    std::vector<std::vector<double>> scores;

protected:
    void buildLabelTables();
    bool scoreFrames (const FeatureMatrix& features);
};
