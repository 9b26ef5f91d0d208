/*
 * Shows one gauge at a time for pool jobs whose name contains the filter text. A matching start
 * stores the task and builds the gauge, and only the end of that same task removes it. A later
 * matching job takes the gauge over from an earlier one.
 */
#include "ui/tracks/ProgressMonitorSite.h"

#include "ui/ProgramAccess.h"
#include "ui/ProgressGaugeGuiAttachment.h"

ProgressMonitorSite::ProgressMonitorSite (const juce::String& filterText, const juce::String& gaugeText,
                                          juce::Component& hostComponent, ProgressMonitoredThreadPool* jobPool)
    : progressFilter (filterText), progressTitle (gaugeText), progressHost (hostComponent), progressPool (jobPool)
{
    if (progressPool != nullptr)
        progressPool->addListener (this);
}

ProgressMonitorSite::~ProgressMonitorSite()
{
    if (progressPool != nullptr)
        progressPool->removeListener (this);
}

ProgressMonitoredThreadPool* ProgressMonitorSite::applicationJobPool()
{
    auto* app = getProgramAccess();
    return app != nullptr ? app->getJobPool() : nullptr;
}

bool ProgressMonitorSite::matches (const std::shared_ptr<ProgressMonitorTask>& task) const
{
    // An empty filter follows every job.
    return task != nullptr && juce::String (task->name).contains (progressFilter);
}

void ProgressMonitorSite::taskStarted (std::shared_ptr<ProgressMonitorTask> task)
{
    // A job that has already finished when its start is reported gets no gauge.
    if (matches (task) && ! task->isFinished())
        showProgressGauge (task);
}

void ProgressMonitorSite::taskFinished (std::shared_ptr<ProgressMonitorTask> task)
{
    // Only the job the gauge shows takes it away: an earlier job of the same name ending must not
    // hide the gauge of the one still running.
    if (matches (task) && task == progressTask)
        hideProgressGauge (task);
}

void ProgressMonitorSite::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    // Remembered so that taskFinished can compare by identity rather than by name.
    progressTask = task;
    // Assigning the new gauge destroys the previous one, so two matching jobs never stack gauges
    // on the host.
    progressGauge = std::make_unique<ProgressGaugeGuiAttachment> (progressTitle, task, gaugeAbortButton);
    progressGauge->setTopLeftPosition (1, 2);
    progressGauge->setIndeterminate (gaugeIndeterminate);
    progressGauge->setAlwaysOnTop (true);
    progressHost.addAndMakeVisible (*progressGauge);
}

void ProgressMonitorSite::hideProgressGauge (std::shared_ptr<ProgressMonitorTask>)
{
    // Both are dropped together, which keeps isGaugeShown in step with the stored task.
    progressTask.reset();
    progressGauge.reset();
}
