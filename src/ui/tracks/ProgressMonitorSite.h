#pragma once

#include "app/ProgressMonitoredThreadPool.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ProgressGaugeGuiAttachment;

/** Shows a progress gauge over a host component for the running jobs whose names contain a filter
    text ("Bars 1" shows the first bar lane's beat analysis). Listens to the job pool on the message
    thread; the gauge polls the job's record, so no worker thread calls into the UI. */
class ProgressMonitorSite : public ProgressMonitoredThreadPool::Listener
{
public:
    /** An empty filter follows every job. pool may be null (no jobs are followed); it must
        outlive the site. */
    ProgressMonitorSite (const juce::String& filterText, const juce::String& gaugeText, juce::Component& host,
                         ProgressMonitoredThreadPool* pool);
    ~ProgressMonitorSite() override;

    /** Places a gauge for the task over the host's top-left corner. */
    virtual void showProgressGauge (std::shared_ptr<ProgressMonitorTask> task);
    /** Removes the gauge. */
    virtual void hideProgressGauge (std::shared_ptr<ProgressMonitorTask> task);

    bool isGaugeShown() const noexcept { return progressGauge != nullptr; }
    ProgressGaugeGuiAttachment* getGauge() const noexcept { return progressGauge.get(); }
    const juce::String& getFilterText() const noexcept { return progressFilter; }

    // ProgressMonitoredThreadPool::Listener
    void taskStarted (std::shared_ptr<ProgressMonitorTask> task) override;
    void taskFinished (std::shared_ptr<ProgressMonitorTask> task) override;

    /** The application's job pool, or null without an application. */
    static ProgressMonitoredThreadPool* applicationJobPool();

protected:
    /** Jobs without a progress estimate (a lyrics search) show a busy gauge. */
    bool gaugeIndeterminate = false;
    /** Gauges of jobs the user may stop (a stem separation) carry the abort button. */
    bool gaugeAbortButton = false;

private:
    bool matches (const std::shared_ptr<ProgressMonitorTask>& task) const;

    juce::String progressFilter, progressTitle;
    juce::Component& progressHost;
    ProgressMonitoredThreadPool* progressPool;
    std::shared_ptr<ProgressMonitorTask> progressTask;
    std::unique_ptr<ProgressGaugeGuiAttachment> progressGauge;

    JUCE_DECLARE_NON_COPYABLE (ProgressMonitorSite)
};
