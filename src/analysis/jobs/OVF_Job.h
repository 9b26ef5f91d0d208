#pragma once

#include "analysis/jobs/AnalysisJob.h"
#include "analysis/pitch/AAudioToPitch.h"
#include "audio/ReferenceCountedBuffer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/** The note-extraction job: prepares a song's signal for a pitch analyser and runs it on a worker
    thread of the job pool, then hands the analyser's results to a callback on the message thread.

    Preparation (prepareSignal): mono (channels 0 and 1 averaged), resampled to the analyser's rate
    behind its lead-in of zeros, a block noise gate with fades, peak normalisation to 0.952 and an
    optional offline pitch shift. */
class OVF_Job : public AnalysisJob
{
public:
    enum Status
    {
        succeeded = 0,
        aborted = 1,
        failed = 2
    };

    /** (status, results); runs on the message thread. */
    using Callback = std::function<void (int status, std::shared_ptr<AAudioToPitch::OutputResults> results)>;

    static constexpr const char* kJobNamePrefix = "Extracting notes";

    /** The noise gate's fixed settings. */
    struct GateSettings
    {
        float closeRatio = 0.5f;
        int blocksToOpen = 2;
        int preRollBlocks = 1;
        int holdBlocks = 3;
        int longestGapToFill = 3;
        int fadeLength = 128;
        float threshold = 0.0032f;
    };

    /** What one extraction works on. */
    struct Options
    {
        /** The job is named "Extracting notes " + nameSuffix. */
        std::string nameSuffix {};
        /** Handed to the analyser as they stand. */
        AAudioToPitch::Settings settings {};
        std::wstring text {};
        float value = 0.0f;
        ReferenceCountedBuffer::Ptr audio {};
        std::shared_ptr<AAudioToPitch> analyser {};
        /** The signal is shifted by this much before the analyser hears it. */
        int pitchShiftCents = 0;
        /** See AnalysisJob::start. */
        bool runInBackground = true;
    };

    /** Starts an extraction; callback hears its outcome. */
    static void launch (Options options, Callback callback);

    /** The signal the analyser gets: see the class comment. Any thread. */
    static std::vector<float> prepareSignal (const ReferenceCountedBuffer& audio, double analysisRate, int leadIn,
                                             int gateBlockSize, int pitchShiftCents);

    /** The block noise gate, in place (blocks of blockSize samples). Nothing happens for an empty
        signal, blockSize <= 0 or a threshold <= 0. */
    static void applyNoiseGate (std::vector<float>& samples, int blockSize, const GateSettings& gate);
    static void applyNoiseGate (std::vector<float>& samples, int blockSize);

    /** Multiplies every sample so that the largest magnitude becomes 0.9523809523809523; a silent
        signal stays as it is. */
    static void normalisePeak (std::vector<float>& samples);

    /** The job launch starts (runInBackground is not read here). */
    OVF_Job (Options options, Callback callback);

    /** Also installs an abort callback on the record that marks the job cancelled (the analyser is
        not interrupted; the result then comes with status `aborted`). */
    void setTaskProgressMonitor (std::shared_ptr<ProgressMonitorTask> newTask) override;

protected:
    void process() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    AAudioToPitch::Settings settings;
    std::wstring text;
    float value;
    int pitchShift;
    ReferenceCountedBuffer::Ptr audio;
    std::shared_ptr<AAudioToPitch> analyser;
    Callback callback;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>> (false);

    std::shared_ptr<AAudioToPitch::OutputResults> results;
    bool analysisSucceeded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OVF_Job)
};
