#pragma once

#include "analysis/beats/Block2d.h"
#include "analysis/chords/BassNoteClassifier.h"
#include "analysis/chords/ChordRecognitionModelData.h"
#include "analysis/chords/ChordRecognitionSettings.h"
#include "analysis/chords/ChromaFeatureExtractor.h"
#include "analysis/chords/GmmClassifier.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** Turns the sub-band chroma of a song into one chord label per feature frame and then into
    timed chord segments: one GmmClassifier per sub-band scores every frame against every label,
    the band scores are fused into one matrix by a weighted geometric mean, and a hidden Markov
    model (tables in the shared ChordRecognitionModelData) picks the most likely label sequence.

    Use: construct, setModelData (or let loadModels read models), classify, getLabeledSegments.
    A classifier belongs to one analysis and runs on that analysis's worker thread; no locks.
    setModelData writes the holder's HMM tables, so one holder must not serve two classifiers
    that run at the same time.
*/
class ChordClassifier
{
public:
    /** One chord over a stretch of the song. */
    struct LabeledSegment
    {
        double startTime = 0.0; // seconds
        double endTime = 0.0;   // seconds
        std::string label;      // a label of the band classifiers ("N", "C", "Eb:m", "G/3")

        bool operator== (const LabeledSegment&) const = default;
    };

    /** Copies both records; creates no band classifier yet. */
    ChordClassifier (const ChordClassifierSettings& classifierSettings, const ChordFeatureSettings& featureSettings);

    /** The same with the feature settings of a recognizer's extractor (as completed by it). */
    ChordClassifier (const ChordClassifierSettings& classifierSettings, const ChromaFeatureExtractor& extractor);

    /** Default settings that read their models from modelFileName, for numSubBands bands. */
    ChordClassifier (const std::string& modelFileName, int32_t numSubBands);

    virtual ~ChordClassifier() = default;

    /** Holds the model data (also when it then fails) and builds one band classifier per model
        set. When the label count differs from the holder's HMM state count, the holder gets
        uniform tables with the settings' uniFormTransitionDiagonal. False, with no band
        classifier, for a null holder or one without model sets. */
    virtual bool setModelData (std::shared_ptr<ChordRecognitionModelData> data);

    /** Scores the bands (one FeatureMatrix per sub-band, in model-set order: frame-level ones
        with a frame period, or beat-synchronous ones with frame times), fuses and decodes them
        into labelPath. progress gets 40 ... 70 while scoring, 70, 70 ... 95 every 200 decoded
        frames, 95 and 97; true asks to stop (see wasAborted). Returns true when a new label path
        was decoded (empty for bands of zero frames); false when stopped, and, with errorText
        set, when the bands do not fit the models (no models, a missing or misshapen band, fewer
        bands than models). Never throws. */
    virtual bool classify (const ChromagramBands& bands, const std::string& runName, std::function<bool (int)> progress);

    /** Builds a new model holder and installs it with setModelData. The models come from the
        settings' m_gmm_models_filename: a bundle file when it has an extension, numbered
        ".gmmtext" files (name + i + ".gmmtext", one per sub-band) when it has none, and the
        built-in bundle when it is empty. The HMM tables come from transitionMatrixFilename when
        set (false when it cannot be read or does not match the label count), else uniform. */
    virtual bool loadModels();

    /** Appends the segments of the last label path to out (clears out first when asked). A
        segment ends where the next starts; the last one ends at the song's end when
        setSongEndTime gave it, else at the end of the last frame. */
    void getLabeledSegments (std::vector<LabeledSegment>& out, bool clearFirst = false) const;

    /** Bass-note models (one set, scored on the lowest sub-band). With the settings'
        analyzeBassRootWithChord on, classify follows the bass line with them: chords whose root
        or modelled bass is the bass note weigh more, and a chord over another of its own tones
        is labelled with that bass ("C/3"). False, with no bass pass, for a null or empty set. */
    bool setBassModels (GmmModelSet bassModels);

    /** The length of the song in seconds, so that the last chord reaches the end of the audio.
        0 or less: unknown. */
    void setSongEndTime (double seconds) noexcept { songEndTime = seconds; }

    /** New uniform HMM tables with self-transition probability d when d or the label count
        differs from the holder's. */
    void setTransitionDiagonal (double d);

    /** Raises "N" in every composite row whose best score is below 6 / (label count) to 1.1 x
        that score, so that frames without a clear chord tend to no chord. */
    void boostNoChord();

    /** The label of a column; the empty text without band classifiers or out of range. */
    std::string getLabelName (int index) const;

    /** Writes the decoded progression in chord-label-file form to the console stream. */
    void printRecognizedProgression() const;

    /** True when the last classify was stopped through its progress callback. */
    bool wasAborted() const noexcept { return aborted; }

    /** Why the last classify or loadModels failed; empty after a success. */
    const std::string& getErrorText() const noexcept { return errorText; }

    //==============================================================================
    // Steps of classify, public for tests.

    /** bandWeights = the first numSubBands bandScoreWeights divided by their sum. Weights that
        cannot be normalised (a sum not above 0, a negative or non-finite weight) give equal
        weights instead. */
    void computeBandWeights();

    /** compositeScores (already shaped and filled with 1.0) times the weighted geometric mean of
        the band classifiers' scores (each of the composite's shape), which are released on the way. */
    void combineBandScores();
    /** One band's part of combineBandScores: its weighted scores multiplied in, then released. */
    void foldBandScores (size_t band);
    /** The last part of combineBandScores, once every band is in. */
    void finishBandFusion();

    //==============================================================================
    /** Model sets and HMM tables; null until setModelData or loadModels. */
    std::shared_ptr<ChordRecognitionModelData> modelData;
    /** Copied at construction; every band classifier is built from it. */
    ChordClassifierSettings classifierSettings;
    /** Only numSubBands (set by setModelData to the model-set count) and bandScoreWeights are read. */
    ChordFeatureSettings featureSettings;
    /** One per model set, in model-set order; all share one label list. */
    std::vector<std::unique_ptr<GmmClassifier>> bandClassifiers;
    /** Normalised weight of each band (they sum to 1), from the last classify. */
    std::vector<double> bandWeights;
    /** frames x labels, the fused scores of the last classify. */
    Block2d<double> compositeScores;
    /** Label index per frame of the last classify. */
    std::vector<int> labelPath;
    /** Scores the bass line when setBassModels gave models; null otherwise. */
    std::unique_ptr<BassNoteClassifier> bassClassifier;
    /** Bass note per frame of the last classify with the bass pass (pitch class + 1, 0 for none);
        empty without it. */
    std::vector<int> bassPath;

private:
    /** Scores every band and folds it into compositeScores at once. False when progress asked to
        stop or when a band could not be scored (then error says why). */
    bool scoreBands (const ChromagramBands& bands, const std::string& runName, const std::function<bool (int)>& progress,
                     std::string& error);
    bool ensureTransitionTables();
    void applyBassLine (const FeatureMatrix& lowestBand);
    std::string labelWithBass (const std::string& label, size_t startFrame, size_t endFrame) const;
    /** With writeResultFiles: a band's scores as "<run>_<band>.scoremat". */
    void writeBandScoreFile (size_t band, const std::string& runName) const;
    void writeOutputFiles (const std::string& runName) const;
    void writeLabFile (const std::string& runName) const;
    const GmmClassifier* timingClassifier() const;
    bool fail (const std::string& text);

    double songEndTime = 0.0;
    bool aborted = false;
    std::string errorText;
};

/** The most likely state sequence through scores (frames x states, plain likelihoods; values
    that are negative or not finite count as 0) under the log initial probabilities (one per
    state) and the log transition matrix (states x states, row = previous state). Ties go to
    the lowest state. progress gets int (t x 25 / T + 70) after every 200th frame; true stops the
    decoding with an empty path. Tables whose sizes do not match the score columns also give an
    empty path. */
std::vector<int> decodeViterbi (const Block2d<double>& scores, const std::vector<double>& initialLogProbabilities,
                                const Block2d<double>& transitionLogMatrix, const std::function<bool (int)>& progress);

/** The positions at which the label differs from the one before (0 included), followed by the
    last position; empty for no labels. */
std::vector<int> findRunStarts (const std::vector<int>& labels);

/** index x period for every index. */
std::vector<double> frameIndicesToTimes (const std::vector<int>& indices, double period);

/** Rows of equal length as a matrix (cols from the first row; shorter rows are padded with 0). */
Block2d<double> makeScoreMatrix (const std::vector<std::vector<double>>& rows);
