#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

class ProgressMonitorTask;

/** Runs the older onset-based beat and tempo estimator over a mono signal and appends the beats
    it finds to beatsTree as "BarBeat" children ("bar", "beat", "time" in seconds), numbered in
    bars of three (1, 2, 3, 1, ...), without undo. beatTimes receives the times (it must not be
    null). task (optional) gets the progress and asks the estimate to stop. Returns the
    estimator's result; on failure the tree is left unchanged. Any thread, but the tree must
    not be shared with the message thread while this runs. */
bool RunHpaBeatTracker (const std::vector<double>& samples, int sampleRate, std::shared_ptr<ProgressMonitorTask> task,
                        juce::ValueTree& beatsTree, std::shared_ptr<std::vector<double>> beatTimes);
