#include "ui/tracks/ProgressMonitorSite.h"

#include "app/TheApp.h"
#include "ui/WaveformProgressGauge.h"

ProgressMonitorSite::ProgressMonitorSite (const juce::String& filterText, const juce::String& gaugeText,
                                          juce::Component& hostComponent, ProgressMonitoredThreadPool* jobPool)
    : progressFilter (filterText), progressTitle (gaugeText), progressHost (hostComponent), progressPool (jobPool)
{
    if (progressPool != nullptr && progressFilter.isNotEmpty())
        progressPool->addListener (this);
}

ProgressMonitorSite::~ProgressMonitorSite()
{
    if (progressPool != nullptr)
        progressPool->removeListener (this);
}

ProgressMonitoredThreadPool* ProgressMonitorSite::applicationJobPool()
{
    auto* app = getTheApp();
    return app != nullptr ? &app->getJobPool() : nullptr;
}

bool ProgressMonitorSite::matches (const std::shared_ptr<ProgressMonitorTask>& task) const
{
    return task != nullptr && progressFilter.isNotEmpty() && juce::String (task->name).contains (progressFilter);
}

void ProgressMonitorSite::taskStarted (std::shared_ptr<ProgressMonitorTask> task)
{
    if (matches (task) && ! task->isFinished())
        showProgressGauge (task);
}

void ProgressMonitorSite::taskFinished (std::shared_ptr<ProgressMonitorTask> task)
{
    if (matches (task) && task == progressTask)
        hideProgressGauge (task);
}

void ProgressMonitorSite::showProgressGauge (std::shared_ptr<ProgressMonitorTask> task)
{
    progressTask = task;
    progressGauge = std::make_unique<WaveformProgressGauge> (task, progressTitle, true, gaugeIndeterminate);
    progressGauge->setTopLeftPosition (1, 1);
    progressGauge->setSize (juce::jmin (WaveformProgressGauge::kWidth, juce::jmax (40, progressHost.getWidth() - 2)),
                    juce::jmin (WaveformProgressGauge::kHeight, juce::jmax (8, progressHost.getHeight() - 2)));
    progressGauge->setAlwaysOnTop (true);
    progressHost.addAndMakeVisible (*progressGauge);
}

void ProgressMonitorSite::hideProgressGauge (std::shared_ptr<ProgressMonitorTask>)
{
    progressTask.reset();
    progressGauge.reset();
}
