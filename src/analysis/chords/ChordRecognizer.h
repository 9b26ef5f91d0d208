#pragma once

#include "analysis/chords/ChordClassifier.h"
#include "analysis/chords/ChordRecognitionModelData.h"
#include "analysis/chords/ChordRecognitionSettings.h"
#include "analysis/chords/ChromaFeatureExtractor.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** The front end of chord recognition: the chroma extractor and the chord classifier, run in
    turn on a song's mono samples.

    Use: construct with the feature settings and the tuning, create `classifier` (from the
    classifier settings and extractor.settings) and give it the model data, call recognize once,
    then read the chords with classifier->getLabeledSegments. Everything runs on the caller's
    thread (the chord job's worker); afterwards the recognizer may be kept for its chroma and is
    only read. recognizeChords below does all of this in one call.
*/
class ChordRecognizer
{
public:
    /** Results of recognize. */
    enum Result
    {
        recognized = 0,     // chords are in the classifier
        modelsMissing = 1,  // no model data and none could be loaded
        aborted = 2,        // the progress callback asked to stop
        failed = 3          // the features did not fit the models; errorText says why
    };

    /** Builds the extractor from the settings and the tuning (reference frequency in Hz,
        deviation in semitones from A4 = 440 Hz); no classifier yet. */
    ChordRecognizer (const ChordFeatureSettings& settings, double referenceFrequency, float tuningDeviation);

    /** Extracts the chroma of mono samples (sampleRate Hz) and classifies it. beatTimes (seconds,
        rising; may be null) are used only when the features are beat-synchronous; featureName
        names optional output files. progress gets 5 ... 40 during extraction and 40 ... 97 during
        classification; returning true stops the run (result `aborted`, also when it happens
        during classification). Without model data the classifier first loads its models.
        Returns a Result; errorText explains modelsMissing and failed. Never throws. */
    int recognize (const std::vector<double>& samples, int sampleRate, const std::string& featureName,
                   std::shared_ptr<std::vector<double>> beatTimes, float referenceFrequency, float tuningDeviation,
                   std::function<bool (int)> progress);

    /** The chroma part; its frame-level chroma stays readable after recognize. */
    ChromaFeatureExtractor extractor;
    /** Set by the owner before recognize (see the class comment). */
    std::unique_ptr<ChordClassifier> classifier;
    /** Why the last recognize failed; empty when it did not. */
    std::string errorText;
};

/** Estimates the tuning of mono samples: {reference frequency of A4 in Hz, deviation from
    440 Hz in semitones}. Any thread. */
std::pair<double, double> estimateTuningReference (const std::vector<double>& samples, int sampleRate);

/** The file name of a path (after the last "/", else the last "\"), without its extension
    (from the last ".") when withoutExtension is set. */
std::string baseNameOfPath (const std::string& path, bool withoutExtension);

//==============================================================================
/** One recognised chord with its root and bass note. */
struct RecognizedChord
{
    double startTime = 0.0; // seconds
    double endTime = 0.0;   // seconds
    std::string label;      // chord label ("N", "C", "Eb:m7", "G/3"; ChordLabels.h reads them)
    int rootPitchClass = -1; // 0 = C .. 11, -1 for no chord
    int bassPitchClass = -1; // the sounding bass note: the root unless the label names another
};

/** How the chords are named: the analysis's chord-method choice (0 from the automatic analysis). */
enum class ChordMethod
{
    models = 0,             // the chord models' scores, decoded by the HMM
    modelsWithBassLine = 1, // the same, led by the bass-note models' bass line: slash chords
    templates = 2           // major and minor templates, no trained models
};

/** The method of a chord-method number; numbers without a method read as the models. */
ChordMethod chordMethodFromNumber (int number) noexcept;

/** What recognizeChords needs beside the audio. */
struct ChordRecognitionRequest
{
    ChordMethod method = ChordMethod::models;
    /** Tuning of A4 in Hz; 0 (or not finite) estimates it from the samples. */
    double referenceFrequency = 0.0;
    /** Deviation from 440 Hz in semitones, used with a given referenceFrequency; magnitudes of
        0.05 or less count as 0. */
    double tuningDeviation = 0.0;
    /** A model bundle file or a folder holding chordmodels.bin; empty for the built-in models. */
    std::string modelPath;
    /** The decoder's self-transition probability a frame (0 < p < 1); anything else keeps the
        recognizer's own. For comparing decoder settings. */
    double selfTransition = 0.0;
    /** Percentages 0 ... 100; true asks to stop. May be empty. */
    std::function<bool (int)> progress;
};

/** The outcome of recognizeChords. */
struct ChordRecognitionOutcome
{
    /** A ChordRecognizer::Result; modelsMissing also when the bundle cannot be read. */
    int status = ChordRecognizer::failed;
    std::string errorText;
    double referenceFrequency = 440.0;
    double tuningDeviation = 0.0;
    /** The classifier's segments in time order (empty unless status is recognized). */
    std::vector<ChordClassifier::LabeledSegment> segments;
    /** The same with roots and bass notes. */
    std::vector<RecognizedChord> chords;
    /** The recognizer that ran (its chroma stays readable); null when none was built. */
    std::shared_ptr<ChordRecognizer> recognizer;
};

/** The whole chord analysis of one song: tuning (when not given), models (built-in or from
    modelPath), recognizer with the settings the analysis uses (no diagnostic output, uniform
    transitions with diagonal 0.96 for frame-level models and 0.045 for beat-synchronous ones),
    recognition and the chords with their bass notes. The request's method picks the classifier:
    the models alone, the models with the built-in bass-note models' bass line (the classifier's
    analyzeBassRootWithChord), or the chord templates, which read the models' chroma settings
    only. samples are mono at sampleRate Hz (11025
    Hz is what the models expect); beatTimes (seconds) may be null. Runs on the caller's thread;
    never throws. */
ChordRecognitionOutcome recognizeChords (const std::vector<double>& samples, int sampleRate,
                                         std::shared_ptr<std::vector<double>> beatTimes,
                                         const ChordRecognitionRequest& request);

/** The same for float samples. */
ChordRecognitionOutcome recognizeChords (const float* samples, size_t numSamples, int sampleRate,
                                         std::shared_ptr<std::vector<double>> beatTimes,
                                         const ChordRecognitionRequest& request);

/** Root and bass pitch classes of a label ({-1, -1} for "N" or a label that cannot be read). */
std::pair<int, int> chordRootAndBass (const std::string& label);

/** A label in the common chord-label vocabulary that mir_eval and .lab files use: qualities
    spelled out ("C" -> "C:maj", "A:m7" -> "A:min7", "C:mM7" -> "C:minmaj7", "C:6" -> "C:maj6",
    "C/3" -> "C:maj/3") and altered tensions as an extension list ("C:b9" -> "C:7(b9)",
    "C:#11" -> "C:9(#11)"). "N" and the empty label give "N". Any thread. */
std::string standardChordLabel (const std::string& label);
