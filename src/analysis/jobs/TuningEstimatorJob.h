#pragma once

#include "analysis/jobs/AnalysisJob.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/** Status values of the tuning job's result callback. */
struct TuningEstimator
{
    enum class CallbackStatus
    {
        Completed = 0,
        Aborted = 1,
        /** The estimate could not run (it threw); the analysis sequence ends its run on it. */
        Failed = 2
    };
};

/** Estimates how far the song's tuning lies from A = 440 Hz equal temperament.

    The result is the reference frequency 440 * 2^(d / 12) Hz and the deviation d in semitones.
    A signal that yields no estimate (silence, no stable partials, nothing to analyse) reports
    440 Hz and 0 as a completed result: the playback tuning is then left at equal temperament
    rather than shifted by a meaningless value. The estimate itself is not interrupted: an
    aborted job still delivers its result, with status Aborted.
*/
class TuningEstimatorJob : public AnalysisJob
{
public:
    /** frequency (Hz), deviation (semitones), status; runs on the message thread. */
    using Callback = std::function<void (double frequencyHz, double deviationSemitones, TuningEstimator::CallbackStatus)>;

    /** The job's name, also that of its progress record. */
    static constexpr const char* kJobName = "Estimate Tuning";

    /** Sample rate of the file factory's analysis signal. */
    static constexpr int kFileSampleRate = 11025;

    /** Starts an estimate over the whole signal (a mono analysis signal, sampleRate Hz; the
        analysis sequence passes 11025). `timeRange` and `flag` are kept for the caller and not
        read. Message thread. */
    static void launch (std::shared_ptr<const std::vector<double>> signal, int sampleRate, juce::Range<double> timeRange,
                        bool flag, bool runInBackground, Callback callback);

    /** As launch, for an audio file: the job reads it, mixed to mono at 11025 Hz. A file that
        cannot be read gives status Failed. */
    static void launchForFile (const juce::String& path, juce::Range<double> timeRange, bool flag, bool runInBackground,
                               Callback callback);

    /** 440 * 2^(deviation / 12). */
    static double frequencyForDeviation (double deviationSemitones);

    TuningEstimatorJob (std::shared_ptr<const std::vector<double>> signal, int sampleRate, juce::String filePath,
                        juce::Range<double> timeRange, bool flag, Callback callback);

protected:
    void process() override;
    void cleanup() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    std::shared_ptr<const std::vector<double>> signal;
    int sampleRate;
    juce::String filePath;
    juce::Range<double> timeRange;
    bool flag;
    Callback callback;

    double deviation = 0.0;
    double frequency = 440.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningEstimatorJob)
};
