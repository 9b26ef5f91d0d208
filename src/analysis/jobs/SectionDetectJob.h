#pragma once

#include "analysis/chords/ChromaFeatureExtractor.h"
#include "analysis/jobs/AnalysisJob.h"
#include "analysis/jobs/SectionJobInput.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** Status values of the novelty section job's result callback. */
struct SectionDetectTask
{
    enum class CallbackStatus
    {
        Completed = 1,
        Aborted = 2,
        /** The features or the segmentation could not be computed; nothing is delivered. */
        Failed = 3
    };
};

/** Finds a song's sections by novelty segmentation (OrVxSegment) of beat-synchronous chroma and
    hands them to the caller on the message thread as one flat "SectionTimings" tree of "Marker"
    children ("startTime", "endTime" in seconds, "markerText" the section's name; no colour).

    A stop is Aborted and a failure (no signal, no chroma, no sections found) Failed; both come
    with an empty "SectionTimings", so no caller can install part of a result. The job works only
    on the inputs it was given and never touches a model.
*/
class SectionDetectJob : public AnalysisJob
{
public:
    /** The "SectionTimings" tree and the status; runs on the message thread. */
    using Callback = std::function<void (juce::ValueTree&, SectionDetectTask::CallbackStatus)>;

    static constexpr const char* kDefaultName = "Section 1";
    static constexpr int kAnalysisRate = 11025;

    /** What one segmentation works on. */
    struct Options
    {
        SectionJobInput input {};
        /** The song's length (seconds). */
        double songLengthSeconds = 0.0;
        /** Kept for the caller and not read. */
        juce::Range<double> timeRange {};
        int sectionMethod = 2;
    };

    /** Starts a segmentation; callback hears its outcome. Message thread. */
    static void launch (Options options, Callback callback);

    /** The chroma settings of the section analysis: beat-synchronous 12-bin chroma from C1 to C8,
        averaged over the middle 60 % of each beat, background subtracted, Max-normalised. */
    static ChordFeatureSettings sectionFeatureSettings();

    /** Beat-synchronous chroma of the signal, numBandSets matrices (one row per beat interval,
        with its start time). Null when stopped through progress or when the extractor fails.
        Any thread. */
    static std::shared_ptr<ChromagramBands> computeFeatures (const std::vector<double>& signal, int sampleRate,
                                                             std::shared_ptr<std::vector<double>> beatTimes,
                                                             double tuningFrequency, float tuningDeviation,
                                                             int numBandSets, std::function<bool (int)> progress);

    /** The job launch starts (runInBackground is not read here). */
    SectionDetectJob (Options options, Callback callback);

protected:
    void process() override;
    void cleanup() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    std::shared_ptr<std::vector<double>> signal;
    std::shared_ptr<std::vector<double>> beatTimes;
    double songLength;
    juce::Range<double> timeRange;
    int sectionMethod;
    double tuningFrequency;
    float tuningDeviation;
    Callback callback;

    juce::ValueTree result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionDetectJob)
};
