#pragma once

#include "analysis/jobs/AnalysisJob.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ProgressableMemoryAudioSource;

/** Status values of the bar detection job's result callback. */
struct BarDetectorTask
{
    enum class CallbackStatus
    {
        Completed = 1,
        Aborted = 2,
        /** Neither the beat network nor the older estimator could run (they threw). */
        Failed = 3
    };
};

/** Finds the beat times of a song's mono 11025 Hz analysis signal and hands them to the caller on
    the message thread; bars and meter are fitted by the caller afterwards.

    The beat network (RnnBeatTracker, one program-wide instance) is loaded from the model file on
    first use. When there is no model file, or the neural runtime cannot load or run it (a missing
    library, a bad model: OrtException), the job logs why, once per run of the program, and takes
    the beats from the older onset-based estimator instead; neither case ever escapes the job.
    Beats of the network are delivered at frame time + 512/44100 s (one frame of its 44.1 kHz
    grid). Tracking is not interrupted by an abort: the full list comes back with Aborted.
    The job works only on the signal it was given (a snapshot of the song it was started for).
*/
class BarDetectorJob : public AnalysisJob
{
public:
    /** Empty "BeatTimings" tree, beat times (seconds, ascending; may be empty or null), per beat
        the network's downbeat activation (0...1; null when the network has no downbeat output or
        the older estimator found the beats), status. Runs on the message thread. */
    using Callback = std::function<void (juce::ValueTree, std::shared_ptr<std::vector<double>>,
                                         std::shared_ptr<const std::vector<float>>, BarDetectorTask::CallbackStatus)>;

    /** Which tracker produced the last delivered beats. */
    enum class Method
    {
        none,
        network,
        olderEstimator
    };

    /** Default job name. */
    static constexpr const char* kDefaultName = "Bars 1";
    /** Offset added to every beat of the network: one frame of its 44.1 kHz grid. */
    static constexpr double kNetworkFrameOffsetSeconds = 512.0 / 44100.0;
    /** Rate of the analysis signal. */
    static constexpr int kAnalysisRate = 11025;

    /** Starts a detection over `signal` (mono, 11025 Hz). songAudio, timeRange and beatMethod are
        kept for the caller and not read. An empty jobName gives "Bars 1". Message thread. */
    static void launch (std::shared_ptr<std::vector<double>> signal,
                        std::shared_ptr<ProgressableMemoryAudioSource> songAudio, juce::Range<double> timeRange,
                        int beatMethod, bool runInBackground, const std::string& jobName, Callback callback);

    /** As launch, for an audio file, under the name "Detect Bars": the job reads the file mixed to
        mono at 11025 Hz (backslashes in the path become "/"). A file that cannot be read gives
        status Failed. Message thread. */
    static void launchForFile (const juce::String& path, juce::Range<double> timeRange, int beatMethod,
                               bool runInBackground, Callback callback);

    /** The beat network's model file: CoreServices' beat model file, else "models/beats.onnx"
        in the installed data folder. Without an override the job runs the network built into
        the program instead of reading this file. */
    static juce::File getModelFile();
    /** Whether the services name a model file (tests, command-line tools); it takes effect for a
        tracker that has not loaded a model yet. */
    static bool hasModelFileOverride();

    /** The tracker that produced the most recent result of any detection (any thread). */
    static Method getLastMethod();

    BarDetectorJob (std::shared_ptr<std::vector<double>> signal, std::shared_ptr<ProgressableMemoryAudioSource> songAudio,
                    juce::Range<double> timeRange, int beatMethod, const juce::String& name, Callback callback,
                    juce::String filePath = {});

protected:
    void process() override;
    void cleanup() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    /** Beats from the network into `beats`, and its downbeat activation at each of them into
        `downbeats` when it gives one; false (with the reason logged) when it cannot run. */
    bool trackWithNetwork (std::vector<double>& beats, std::vector<float>& downbeats);
    /** Beats from the older estimator; false when it finds none. */
    bool trackWithOlderEstimator (std::vector<double>& beats);

    std::shared_ptr<std::vector<double>> signal;
    std::shared_ptr<ProgressableMemoryAudioSource> songAudio;
    juce::String filePath;
    juce::Range<double> timeRange;
    int beatMethod = 0;
    Callback callback;

    std::shared_ptr<std::vector<double>> beatTimes;
    std::shared_ptr<const std::vector<float>> downbeatActivations;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarDetectorJob)
};
