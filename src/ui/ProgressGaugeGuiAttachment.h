#pragma once

#include "app/ProgressMonitorTask.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

/** Remaining time as the gauges show it: "4:07" under an hour, "1:02:09" from an hour on, the
    milliseconds rounded up to whole seconds; empty for a negative value (no estimate). */
juce::String formatRemainingTime (std::int64_t millis);

/** The small progress gauge a view shows over itself while a job it waits for runs: a caption, a
    bar with the remaining time (or the percentage, or the busy animation) and optionally an "X"
    that asks the job to stop. It polls the job's shared record every 40 ms, so the worker thread
    never calls into the UI. Message thread only. */
class ProgressGaugeGuiAttachment : public juce::Component,
                                   private juce::Timer
{
public:
    /** task may be null (an empty bar, or the busy animation once setIndeterminate is set). */
    ProgressGaugeGuiAttachment (const juce::String& caption, std::shared_ptr<ProgressMonitorTask> task,
                                bool showAbortButton);
    ~ProgressGaugeGuiAttachment() override;

    /** While set, the bar shows the busy animation whatever the record says. */
    void setIndeterminate (bool isBusy);

    juce::String getText() const { return label.getText(); }
    bool hasAbortButton() const noexcept { return abortButton.isVisible(); }
    /** The value the bar shows: -1 (busy) or the job's fraction done. */
    double getShownProgress() const noexcept { return barValue; }
    /** The text on the bar: the remaining time in estimate mode, else empty (the bar shows its
        percentage when percentageShown). */
    const juce::String& getBarText() const noexcept { return barText; }
    bool isPercentageShown() const noexcept { return percentageShown; }

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int kWidth = 250, kHeight = 25;
    /** From this height on the caption lies above the bar instead of left of it. */
    static constexpr int kStackedHeight = 44;

private:
    void timerCallback() override;
    void updateDisplay();
    void abortClicked();

    std::shared_ptr<ProgressMonitorTask> task;
    const bool isSeparation;
    double barValue = 0.0; // the bar reads this
    bool busy = false;
    bool percentageShown = true;
    juce::String barText;
    juce::Label label;
    juce::ProgressBar bar { barValue };
    juce::TextButton abortButton { "X" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressGaugeGuiAttachment)
};
