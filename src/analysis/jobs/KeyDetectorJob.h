#pragma once

#include "analysis/jobs/AnalysisJob.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** Status values of the key job's result callback. */
struct KeyDetectorTask
{
    enum class CallbackStatus
    {
        Completed = 0,
        /** Also sent when the key could not be computed (the key name is then empty). */
        Aborted = 1
    };
};

/** Names the song's key from its chord markers, as a background job.

    The chord markers are copied from the Chords model when the job is made (on the message
    thread), so the worker never reads a model the message thread may be changing. The audio
    arguments are kept for the caller and not used. The result is a "Key" tree whose "Key"
    property is the key name ("Eb", "F#m"; empty when the chords tell no key) and the same name.
*/
class KeyDetectorJob : public AnalysisJob
{
public:
    /** ("Key" tree, key name, status); runs on the message thread. */
    using Callback = std::function<void (juce::ValueTree keyTree, std::string keyName, KeyDetectorTask::CallbackStatus)>;

    /** The job's name, also that of its progress record. */
    static constexpr const char* kJobName = "Detect Key";

    /** Starts a key estimate on the current chords of the Chords model (registered as "Chords";
        throws the store's error when it is not). Message thread. */
    static void launch (std::shared_ptr<const std::vector<double>> signal, juce::Range<double> timeRange, int value,
                        double otherValue, bool runInBackground, Callback callback);

    /** As launch, for a song file instead of its signal (backslashes become "/"). */
    static void launchForFile (const juce::String& path, juce::Range<double> timeRange, int value, double otherValue,
                               bool runInBackground, Callback callback);

    /** Writes "Analyzing for Key..." to the console, then starts the job (see AnalysisJob::start). */
    static void addToPool (bool runInBackground, std::unique_ptr<KeyDetectorJob> job);

    /** The key name of a chord tree ("" for no key), computed at once on the calling thread. */
    static std::string computeKey (const juce::ValueTree& chords);

    /** chords: the chord markers to read (the job keeps a deep copy). */
    KeyDetectorJob (juce::ValueTree chords, std::shared_ptr<const std::vector<double>> signal, juce::String filePath,
                    juce::Range<double> timeRange, int value, double otherValue, Callback callback);

protected:
    void process() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    juce::ValueTree chords;
    std::shared_ptr<const std::vector<double>> signal;
    juce::String filePath;
    juce::Range<double> timeRange;
    int value;
    double otherValue;
    Callback callback;

    juce::ValueTree keyTree { "Key" };
    std::string keyName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyDetectorJob)
};
