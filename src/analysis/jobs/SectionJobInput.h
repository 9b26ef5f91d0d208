#pragma once

#include <memory>
#include <string>
#include <vector>

/** What both section jobs (SectionDetectJob and SectionLsdJob) take from a song: its analysis
    signal, its beats, its tuning and how the job runs. Snapshots copied on the message thread. */
struct SectionJobInput
{
    /** Mono, at the job's analysis rate (11025 Hz). */
    std::shared_ptr<std::vector<double>> signal {};
    /** The song's beats, seconds, ascending. */
    std::shared_ptr<std::vector<double>> beatTimes {};
    /** Hz and semitones, for the chroma (the hierarchical job keeps them and does not read them). */
    double tuningFrequency = 440.0;
    float tuningDeviation = 0.0f;
    /** Empty: "Section 1". */
    std::string jobName {};
    /** See AnalysisJob::start. */
    bool runInBackground = true;
};
