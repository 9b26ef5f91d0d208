#include "ui/tracks/ProgressMonitorSite.h"

#include "app/TheApp.h"
#include "ui/WaveformProgressGauge.h"

ProgressMonitorSite::ProgressMonitorSite (const juce::String& filterText, const juce::String& gaugeText,
                                          juce::Component& hostComponent, ProgressMonitoredThreadPool* jobPool)
    : filter (filterText), text (gaugeText), host (hostComponent), pool (jobPool)
{
    if (pool != nullptr && filter.isNotEmpty())
        pool->addListener (this);
}

ProgressMonitorSite::~ProgressMonitorSite()
{
    if (pool != nullptr)
        pool->removeListener (this);
}

ProgressMonitoredThreadPool* ProgressMonitorSite::applicationJobPool()
{
    auto* app = getTheApp();
    return app != nullptr ? &app->getJobPool() : nullptr;
}

bool ProgressMonitorSite::matches (const std::shared_ptr<ProgressMonitorTask>& task) const
{
    return task != nullptr && filter.isNotEmpty() && juce::String (task->name).contains (filter);
}

void ProgressMonitorSite::taskStarted (std::shared_ptr<ProgressMonitorTask> task)
{
    if (matches (task) && ! task->isFinished())
        showProgressGauge (task);
}

void ProgressMonitorSite::taskFinished (std::shared_ptr<ProgressMonitorTask> task)
{
    if (matches (task) && task == shownTask)
        hideProgressGauge (task);
}

void ProgressMonitorSite::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    shownTask = task;
    gauge = std::make_unique<WaveformProgressGauge> (task, text, true, false);
    gauge->setTopLeftPosition (1, 1);
    gauge->setSize (juce::jmin (WaveformProgressGauge::kWidth, juce::jmax (40, host.getWidth() - 2)),
                    juce::jmin (WaveformProgressGauge::kHeight, juce::jmax (8, host.getHeight() - 2)));
    gauge->setAlwaysOnTop (true);
    host.addAndMakeVisible (*gauge);
}

void ProgressMonitorSite::hideProgressGauge (std::shared_ptr<ProgressMonitorTask>)
{
    shownTask.reset();
    gauge.reset();
}
