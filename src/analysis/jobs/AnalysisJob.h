#pragma once

#include "app/BackgroundJob.h"

#include <functional>
#include <memory>
#include <string>

class ProgressMonitoredThreadPool;

/** The analysis jobs' base: the BackgroundJob frame (its lifecycle, outcomes and dropped-job
    answer) plus what the analyses share. A job is made by its class's static `launch`, which
    names it (an empty name becomes the job's default) and calls start().
*/
class AnalysisJob : public BackgroundJob
{
public:
    /** nameOfJob names the job and its progress record. */
    explicit AnalysisJob (const juce::String& nameOfJob);

    //==============================================================================================
    /** The pool that background jobs go to: CoreServices::jobPool, or null, which runs every job
        on the calling thread. The pool must outlive its installation. */
    static ProgressMonitoredThreadPool* getJobPool();

    /** `name` as a job name, or `defaultName` when it is empty. */
    static juce::String jobNameOr (const std::string& name, const juce::String& defaultName);

    /** A file factory's signal: the whole file mixed to mono and resampled to rate. Null, with
        the reason in error, when the file cannot be read. Any thread. */
    static std::shared_ptr<std::vector<double>> readMonoSignal (const juce::String& path, int rate, juce::String& error);
};
