#pragma once

#include "app/ProgressMonitorTask.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The small progress display the waveform view shows over its top-left corner for a running
    loading or separation job: a bar (busy animation when indeterminate) with the job's text and,
    for jobs that can be stopped, an "Abort" button. It polls the job's shared record on a timer,
    so the worker thread never calls into the UI. Message thread only. */
class WaveformProgressGauge : public juce::Component,
                              private juce::Timer
{
public:
    WaveformProgressGauge (std::shared_ptr<ProgressMonitorTask> task, const juce::String& text, bool hasAbortButton,
                           bool indeterminate);
    ~WaveformProgressGauge() override;

    const juce::String& getText() const noexcept { return text; }
    bool hasAbortButton() const noexcept { return abortButton != nullptr; }
    /** The value the bar shows: -1 (busy) or the job's fraction done. */
    double getShownProgress() const noexcept { return shownProgress; }

    void resized() override;

    static constexpr int kWidth = 260, kHeight = 22;

private:
    void timerCallback() override;

    std::shared_ptr<ProgressMonitorTask> task;
    juce::String text;
    bool indeterminate;
    double shownProgress = -1.0; // the bar reads this
    juce::ProgressBar bar { shownProgress };
    std::unique_ptr<juce::TextButton> abortButton;
};
