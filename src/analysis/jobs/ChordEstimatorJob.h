#pragma once

#include "analysis/jobs/AnalysisJob.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class ChordRecognizer;

/** Status values of the chord job's result callback. */
struct ChordEstimatorTask
{
    enum class CallbackStatus
    {
        Completed = 1,
        /** The user or the pool stopped the job. */
        Aborted = 2,
        /** The recognition could not run (no usable chord models, features that do not fit
            them, an error inside the recognizer); the reason is in the log. */
        Failed = 3
    };
};

/** What a comparison of chord settings changes in a song's recognition: a model bundle file in
    place of the one the "ChordModel" setting names, and the decoder's self-transition probability
    a frame (0 keeps the recognizer's own). The program's runs leave it empty. */
struct ChordRecognitionVariant
{
    juce::File modelFile;
    double selfTransition = 0.0;
};

/** Recognises the chords of a song's mono 11025 Hz analysis signal and hands them to the caller
    on the message thread as a "Chords" tree: one "Marker" child per chord segment in time order,
    with "startTime" and "endTime" (seconds, stored as the text of the double) and "markerText"
    (the chord label). The tree has children only with status Completed; an aborted or failed job
    delivers an empty tree, so a partial result never reaches a model.

    A tuning frequency of 0 (or not a number) makes the job estimate the tuning from the signal
    itself; deviations of 5 cents or less count as 0. On success the recognizer that ran is handed
    to the Chords model (on the message thread, and only while the model still holds the song the
    job was started for), so its chroma stays at hand.

    The job works only on the signal and beat times it was given (snapshots of the song it was
    started for) and never reads a model on its own thread.
*/
class ChordEstimatorJob : public AnalysisJob
{
public:
    /** (chords tree, status); runs on the message thread. */
    using Callback = std::function<void (const juce::ValueTree&, ChordEstimatorTask::CallbackStatus)>;

    /** See ChordRecognitionVariant. */
    using Variant = ChordRecognitionVariant;

    /** Default job name. */
    static constexpr const char* kDefaultName = "Chord 1";
    /** Rate of the analysis signal. */
    static constexpr int kAnalysisRate = 11025;

    /** What one recognition works on. */
    struct Options
    {
        /** The 11025 Hz analysis signal. */
        std::shared_ptr<std::vector<double>> signal {};
        /** Kept for the caller and not read. */
        juce::Range<double> timeRange {};
        /** The classifier (chordMethodFromNumber: 0 the chord models, 1 the models led by the
            bass line, 2 the chord templates). */
        int chordMethod = 0;
        /** The "ChordModel" setting: "Best" or empty the program's own models
            (chordModelFileFor, chordModelFolders); a model that is not installed, or that cannot
            be used (a damaged bundle), ends the job as failed with a log line naming it, unless
            builtInWhenUnusable is set. */
        std::string chordModel {};
        /** Hz (0: estimate it), and semitones. */
        float tuningFrequency = 0.0f;
        float tuningDeviation = 0.0f;
        /** Seconds, ascending (may be null). */
        std::shared_ptr<std::vector<double>> beatTimes {};
        /** Empty: "Chord 1". */
        std::string jobName {};
        /** See AnalysisJob::start. */
        bool runInBackground = true;
        Variant variant {};
        /** An unusable chordModel is logged once and the built-in models run instead. */
        bool builtInWhenUnusable = false;
    };

    /** Starts a recognition; callback hears its outcome. Message thread. */
    static void launch (Options options, Callback callback);

    /** The model bundle a "ChordModel" name asks for: an empty File for "Best" or an empty name
        (the built-in models), else "models/<name>.cm" in the first of the folders that has it
        (the first folder's when none has it). A name that is no plain file name (a folder part,
        "..") never leaves the models folders and names no existing file. Any thread. */
    static juce::File chordModelFileFor (const std::string& chordModel, const juce::Array<juce::File>& folders);

    /** Where chordModelFileFor looks: the user's settings folder, then the installed data folder. */
    static juce::Array<juce::File> chordModelFolders();

    /** The "Chords" tree of a list of (start, end, label) segments. Any thread (the tree is new). */
    static juce::ValueTree makeChordsTree (const std::vector<std::tuple<double, double, std::string>>& segments);

    /** The job launch starts (runInBackground is not read here). Message thread. */
    ChordEstimatorJob (Options options, Callback callback);

protected:
    void process() override;
    void cleanup() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    std::shared_ptr<std::vector<double>> signal;
    juce::Range<double> timeRange;
    float tuningFrequency;
    float tuningDeviation;
    std::shared_ptr<std::vector<double>> beatTimes;
    int chordMethod;
    std::string chordModel;
    /** The bundle chordModel names (empty: the built-in models), looked up on the message thread. */
    juce::File chordModelFile;
    double selfTransition = 0.0;
    /** False when chordModel is no plain file name (a folder part, ".."): it names no model. */
    bool plainModelName = true;
    bool builtInWhenUnusable = false;
    Callback callback;
    /** The song's "Tonal" tree when the job was made: the recognizer goes only to that song. */
    juce::ValueTree songTonalTree;

    std::vector<std::tuple<double, double, std::string>> segments;
    std::shared_ptr<ChordRecognizer> recognizer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordEstimatorJob)
};
