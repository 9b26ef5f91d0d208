#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

/*  Settings of chord recognition: chroma extraction (ChordFeatureSettings, JSON section "features"),
    score normalisation and HMM smoothing (ChordClassifierSettings, section "classifier"), and the
    record of a batch evaluation or training run that holds both (ChordEvaluationSettings).

    The first kFeatureSettingsImageSize bytes of ChordFeatureSettings, in the byte layout that
    featureSettingsImage writes, are stored in every chord-model bundle: that layout is a file
    format and must not change.

    Plain values without locking; the functions are safe on any thread for distinct records.
*/

/** How a vector of features or scores is scaled. The numbers are stored in model bundles. */
enum class NormalizationType : int32_t
{
    None = 0,
    L1 = 1,
    L2 = 2,
    MinMax = 3,
    Max = 4
};

/** "None", "L1", "L2", "MinMax", "Max"; the empty text for any other value. */
std::string normalizationName (NormalizationType type);

/** Case-insensitive "l1", "l2" and "minmax" give their type; every other text gives None
    (also "max": Max is written but not read back). */
NormalizationType parseNormalization (const std::string& text);

/** Chroma extraction settings. Frequencies in Hz, cq_nhop in samples. */
struct ChordFeatureSettings
{
    ChordFeatureSettings();

    bool adjustTuning = true;
    int32_t tuningSampleRate = 11025;
    int32_t tuningFftSize = 4096;
    double tuningMinFrequency = 100.0;
    double tuningMaxFrequency = 1600.0;
    int32_t hppssAlgo = 0;
    int32_t cq_sampleRate = 11025;
    int32_t cq_nhop = 1024;
    float cq_minFreq = 0.0f;   // set from note "C1" by the constructor
    float cq_maxFreq = 0.0f;   // set from note "C9" by the constructor
    int32_t cq_bpo = 60;
    int32_t cq_gamma = 1000;
    int32_t reserved = 2;
    bool subMeanStdDevFromBG = false;
    bool subtractBG = false;
    int32_t numOutsideBinsToIgnore = 1;
    float subtractBgMinThreshold = 0.0001f;
    NormalizationType chromaNormalize = NormalizationType::L2;
    /** Chroma sub-bands; in a bundle also the number of model sets (1 .. kMaxSubBands). */
    int32_t numSubBands = 1;
    std::array<double, 10> bandScoreWeights { 0.8, 1.0, 1.2, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.0 };
    bool useBassBand = false;
    bool applyGaussianFilterChroma = true;
    bool beatsync = false;
    bool beatsyncUseAverage = true;
    int32_t beatsyncDoubleBpmIfLessThan = 90;
    float beatsync_neighborhood = 0.7f;
    bool verbose = true;
    bool showPlots = false;
    bool writeFeatures = false;
    bool useBPConstQ = false;
    bool useDnnConstQ = false;
    /** Not part of the byte image: lives in memory only. */
    std::string featureOutputDirectory;
    /** Steady inharmonic lines that sound through many chords (a ride cymbal's fixed
        partials) are turned down to their neighbourhood before the chroma is taken
        (ChromaFeatureExtractor::suppressSteadyLines). Not part of the byte image: the chord
        recognizer turns it on. */
    bool suppressSteadyLines = false;
};

/** The most sub-bands a feature record (and a model bundle) can describe. */
constexpr int kMaxSubBands = 10;

/** Bytes of ChordFeatureSettings stored in a model bundle. */
constexpr int kFeatureSettingsImageSize = 192;

using FeatureSettingsImage = std::array<uint8_t, kFeatureSettingsImageSize>;

/** The settings in their stored byte layout (little-endian, zero padding). */
FeatureSettingsImage featureSettingsImage (const ChordFeatureSettings& settings);

/** Overwrites the first `size` bytes of the settings' byte image with `bytes` and takes the
    fields back from the image; fields beyond `size` keep their values. False, with nothing
    changed, when size is negative or above kFeatureSettingsImageSize. */
bool applyFeatureSettingsImage (const uint8_t* bytes, int size, ChordFeatureSettings& settings);

/** Empty when every stored field of the record but numSubBands lies in the range chroma
    extraction can use (0 where the extractor reads 0 as its default), else what is out of
    range, naming the field. A
    model bundle's settings are checked before they are taken, so that no damaged or hostile file
    makes the extractor allocate for billions of bins. */
std::string checkFeatureSettings (const ChordFeatureSettings& settings);

/** Score normalisation, HMM smoothing and result-dump settings of the classifiers. */
struct ChordClassifierSettings
{
    NormalizationType normalizeScores = NormalizationType::L1;
    bool useHmm = true;
    std::string transitionMatrixFilename;
    double uniFormTransitionDiagonal = 0.96;
    bool verbose = true;
    bool writeLabFiles = true;
    bool writeResultFiles = false;
    std::string outputPathPrefix;
    std::string resultsOutputDirectory = "_testOutput";
    std::string labFileDirectory = "_testOutput";
    std::string m_gmm_models_filename;
    bool analyzeBassRootWithChord = false;
};

/** A batch evaluation or training run; only ever filled from a file. */
struct ChordEvaluationSettings
{
    std::string trainAudioList;
    std::string evalAudioList;
    bool startFromScratch = false;
    std::string baseResultsDir;
    std::string featuresName;
    std::string classifierName;
    std::string dataSetName;
    std::string fixedFeaturesDir;
    std::string baseAudioPath;
    bool tidyChords = false;
    std::string pretrain_chords;
    int32_t num_gmm_components = 0;
    ChordFeatureSettings features;
    ChordClassifierSettings classifier;
};

/** Stores the settings as an object under `key`. */
void writeClassifierSettings (nlohmann::json& root, const ChordClassifierSettings& settings, const std::string& key);

/** Reads the object under `key`. A missing flag keeps the record's value; a missing section,
    number or text or a value of the wrong type is an error: false with the reason in `error`
    (when given) and the record unchanged. Never throws. */
bool readClassifierSettings (const nlohmann::json& root, ChordClassifierSettings& settings, const std::string& key,
                             std::string* error = nullptr);

/** Stores the settings as the object "features". */
void writeFeatureSettings (nlohmann::json& root, const ChordFeatureSettings& settings);

/** Reads the object "features", with the rules of readClassifierSettings. Also rejects a
    numSubBands outside 1 .. kMaxSubBands, a "bandScoreWeights" array shorter than numSubBands
    and a frequency that is no note name. Never throws. */
bool readFeatureSettings (const nlohmann::json& root, ChordFeatureSettings& settings, std::string* error = nullptr);

/** Parses a JSON file into the record. False when the file cannot be opened, or, after the line
    "ERROR READING CONFIG" and the reason on the console, when it cannot be parsed or a value is
    missing or of the wrong type; the record is only changed when everything was read. */
bool readEvaluationSettingsFile (const std::string& path, ChordEvaluationSettings& settings);

/** Writes the record as a JSON file with an indent of 4, through a temporary file that replaces
    the target only when complete. False when the file cannot be written. */
bool writeEvaluationSettingsFile (const std::string& path, const ChordEvaluationSettings& settings);

/** Writes {"features": ...} with an indent of 4 and an end of line. */
void printFeatureSettings (std::ostream& out, const ChordFeatureSettings& settings);
