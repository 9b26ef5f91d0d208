/*
 * Runs the beat estimator over a signal and writes its beat times into a tree as numbered bars and
 * beats. The estimator fills beatTimes directly, and the tree is built from that list only after
 * it reports success.
 */
#include "analysis/jobs/RunHpaBeatTracker.h"

#include "analysis/beats/BeatEstimator.h"
#include "app/Identifiers.h"
#include "app/ProgressMonitorTask.h"

#include <juce_core/juce_core.h>

#include <cmath>

bool RunHpaBeatTracker (const std::vector<double>& samples, int sampleRate, std::shared_ptr<ProgressMonitorTask> task,
                        juce::ValueTree& beatsTree, std::shared_ptr<std::vector<double>> beatTimes)
{
    juce::Logger::writeToLog ("Analyzing Beats...");
    if (beatTimes == nullptr || sampleRate <= 0)
        return false;

    // Scales a block of 1024 samples at 44100 Hz to the given rate, rounding up: 11025 Hz gives
    // 256 and 8000 Hz gives 186.
    const int blockSize = static_cast<int> (std::ceil (sampleRate * 1024.0 / 44100.0));
    const BeatEstimateParams params (sampleRate, blockSize);

    // The return value tells the estimator whether to stop; without a task it never asks for that.
    auto progress = [task] (int percent)
    {
        if (task == nullptr)
            return false;
        task->setProgress (percent * 0.01);
        return task->shouldAbort();
    };

    const bool ok = estimateBeatTimes (params, samples, *beatTimes, progress);
    // Success with no beats still returns true and adds nothing to the tree.
    if (ok && ! beatTimes->empty())
    {
        int bar = 1, beat = 1;
        for (double t : *beatTimes)
        {
            juce::ValueTree child (IDs::BarBeat);
            child.setProperty (IDs::bar, bar, nullptr);
            child.setProperty (IDs::beat, beat, nullptr);
            child.setProperty (IDs::time, t, nullptr);
            beatsTree.appendChild (child, nullptr);
            // The fourth beat becomes bar 2, beat 1.
            if (beat == 3)
            {
                beat = 1;
                ++bar;
            }
            else
            {
                ++beat;
            }
        }
    }
    return ok;
}
