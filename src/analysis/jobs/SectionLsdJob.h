#pragma once

#include "analysis/jobs/AnalysisJob.h"
#include "analysis/jobs/SectionJobInput.h"
#include "analysis/sections/SectionSegment.h"
#include "analysis/sections/SongSections_LSD.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/** Status values of the hierarchical section job's result callback. */
struct SectionLsdDetectTask
{
    enum class CallbackStatus
    {
        Completed = 1,
        Aborted = 2,
        /** The analysis could not run to its end: no analysis signal, the decomposition failed,
            or it threw. The song's sections must be left as they are. */
        Failed = 3
    };
};

/** Finds a song's sections at several levels of detail (SongSections_LSD) and hands them to the
    caller on the message thread as one "Hierarchy" tree of "Level" children, coarse to fine.

    A level has "Id" (its cluster count: the number of section kinds the clustering made),
    "Times" (segment starts in seconds joined by ",") and "Labels" (one capital letter per
    segment, joined by "|": "A" for the kind of the first segment, "B" for the next new kind, and
    so on). A level with a single label and a repeat of the
    level before (the same starts and labels) are left out.

    A song too short to divide (its last beat before 10 s) gets one level with one section "A"
    from 0 s, as a Completed result. A song without beats, or any other failure, is Failed and a
    stop is Aborted; both come with an empty "Hierarchy", so no caller can install part of
    a result. The outcome is logged once the caller has had it ("Sections analysed: N level(s)",
    "Section analysis stopped" or "... failed"). The job works only on the inputs it was given (snapshots taken on the message
    thread) and never touches a model.
*/
class SectionLsdJob : public AnalysisJob
{
public:
    /** The "Hierarchy" tree and the status; runs on the message thread. */
    using Callback = std::function<void (juce::ValueTree&, SectionLsdDetectTask::CallbackStatus)>;

    /** Default job name. */
    static constexpr const char* kDefaultName = "Section 1";
    /** Rate of the analysis signal. */
    static constexpr int kAnalysisRate = 11025;

    /** What one analysis works on; the fields not given keep the new song's defaults. */
    struct Options
    {
        /** The tuning is kept for the caller and not read: the analysis needs none. */
        SectionJobInput input {};
        /** The signal's rate (the callers pass the 11025 Hz analysis copy). */
        int sampleRate = kAnalysisRate;
        /** The song's tempo (BPM) and beats per bar. */
        float tempo = 0.0f;
        int beatsPerBar = 4;
        /** Kept for the caller and not read. */
        juce::Range<float> timeRange { 0.0f, -1.0f };
        /** The levels: one for each cluster count from minClusters to maxClusters. */
        int minClusters = 2;
        int maxClusters = 13;
        LsdSettings settings {};
        /** With debugOutput and a non-empty debugFolder the analysis writes its matrices there. */
        bool debugOutput = false;
        std::string debugFolder {};
        /** Not empty: the cues of the boundaries the levels offer are written to this file. */
        std::string cuesFile {};
    };

    /** Starts an analysis; callback hears its outcome. Message thread. */
    static void launch (Options options, Callback callback);

    /** The hierarchy of a list of levels (coarse to fine, the first of firstClusterCount
        clusters, each further one of one more) under the rules of the class comment; one level
        "A" from 0 when none is kept. Level keptLevel, when it has two sections or more, is kept
        even when it repeats the level before it: the level the song is to show first (the boundary
        model refined it) must not give way to another. Any thread (the tree is new and unshared). */
    static juce::ValueTree hierarchyFromLevels (const std::vector<SectionLevel>& levels, int firstClusterCount,
                                                int keptLevel = -1);

    /** The index into levels of the level a song shows first once hierarchyFromLevels made its
        hierarchy; -1 when that is no level of the list (the one-section hierarchy). */
    static int shownLevelIndex (const std::vector<SectionLevel>& levels, int firstClusterCount);

    /** The one-section hierarchy: "Id" 1, "Times" "0.0", "Labels" "A". */
    static juce::ValueTree singleSectionHierarchy();

    /** Whether the analysis can divide a song with these beats (at least one, the last at 10 s
        or later). */
    static bool canDivide (const std::vector<double>* beatTimes);

    /** The job launch starts (runInBackground is not read here). */
    SectionLsdJob (Options options, Callback callback);

protected:
    void process() override;
    void cleanup() override;
    std::function<void (Outcome)> makeDelivery() override;

private:
    std::shared_ptr<std::vector<double>> signal;
    std::shared_ptr<std::vector<double>> beatTimes;
    int sampleRate;
    float tempo;
    int beatsPerBar;
    juce::Range<float> timeRange;
    int minClusters;
    int maxClusters;
    double tuningFrequency;
    float tuningDeviation;
    LsdSettings settings;
    bool debugOutput;
    std::string debugFolder;
    std::string cuesFile;
    Callback callback;

    /** Built by process(); delivered only when it ran to its end. */
    juce::ValueTree result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionLsdJob)
};
