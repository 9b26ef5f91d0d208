/*
 * Shows a job's progress by polling its shared record. The timer calls updateDisplay(), which
 * turns the record into barValue and either a remaining-time text or the percentage; the bar holds
 * a reference to barValue and reads new values from there. Aborting only files a request with the
 * task, and the shared pointer keeps the record alive while the gauge exists.
 */
#include "ui/ProgressGaugeGuiAttachment.h"

#include "ui/settings/ThemeColours.h"

juce::String formatRemainingTime (std::int64_t millis)
{
    if (millis < 0)
        return {};
    // Rounding up keeps 0:00 for exactly zero, as 1 ms already gives 0:01. For example, 3722001 ms
    // becomes 3723 s and shows as 1:02:03.
    const auto seconds = (millis + 999) / 1000;
    const auto hours = seconds / 3600, minutes = (seconds / 60) % 60, secs = seconds % 60;
    if (hours > 0)
        return juce::String (hours) + ":" + juce::String (minutes).paddedLeft ('0', 2) + ":"
               + juce::String (secs).paddedLeft ('0', 2);
    return juce::String (seconds / 60) + ":" + juce::String (secs).paddedLeft ('0', 2);
}

// isSeparation reads the member task, since the parameter is empty after the move. This relies on
// task being declared before isSeparation in the class.
ProgressGaugeGuiAttachment::ProgressGaugeGuiAttachment (const juce::String& caption,
                                                        std::shared_ptr<ProgressMonitorTask> t, bool showAbortButton)
    : task (std::move (t)), isSeparation (task != nullptr && juce::String (task->name).startsWith ("Separate Tracks"))
{
    label.setText (caption, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (label);
    addAndMakeVisible (bar);
    abortButton.setTooltip ("Abort");
    abortButton.onClick = [this] { abortClicked(); };
    addChildComponent (abortButton);
    // Must be settled before setSize() below, because resized() reserves room for the button only
    // when it is visible.
    abortButton.setVisible (showAbortButton);

    setAlpha (0.95f);
    setSize (kWidth, kHeight);
    updateDisplay();
    startTimer (40);
}

ProgressGaugeGuiAttachment::~ProgressGaugeGuiAttachment()
{
    // The timer base is destroyed after the members, so it is stopped here, before the task and
    // bar that its callback uses go.
    stopTimer();
}

void ProgressGaugeGuiAttachment::setIndeterminate (bool isBusy)
{
    busy = isBusy;
    updateDisplay();
}

void ProgressGaugeGuiAttachment::timerCallback()
{
    updateDisplay();
}

void ProgressGaugeGuiAttachment::updateDisplay()
{
    juce::String text;
    bool percentage = false;
    if (task == nullptr)
    {
        barValue = busy ? -1.0 : 0.0;
    }
    else
    {
        const double progress = task->getProgress();
        const auto mode = task->estimateMode.load (std::memory_order_acquire);
        const auto remaining = task->remainingMillis();
        // The separation reports nothing useful until its first chunk is done: show it busy until then.
        const bool separationWaiting = isSeparation && progress < 1.0
                                       && (progress <= 0.0
                                           || (mode == ProgressMonitorTask::kLinearEstimate && remaining < 0));
        // A separation at 0.1 in linear-estimate mode still waits while the remaining time is
        // negative. At 1.0 it never does, so a finished job shows a full bar unless busy is set.
        if (busy || separationWaiting)
        {
            // JUCE draws its busy animation for a value outside 0 to 1.
            barValue = -1.0;
        }
        else
        {
            barValue = progress;
            if (mode == ProgressMonitorTask::kLinearEstimate)
                text = formatRemainingTime (remaining);
            else
                percentage = true;
        }
    }

    // The members start as an empty text with the percentage on, which is how a new JUCE bar
    // starts, so the first comparison is already right.
    if (text != barText || percentage != percentageShown)
    {
        barText = text;
        percentageShown = percentage;
        bar.setTextToDisplay (text); // clears the percentage flag, so set that after
        bar.setPercentageDisplay (percentage);
    }
    bar.repaint();
}

void ProgressGaugeGuiAttachment::abortClicked()
{
    // This replaces the caption for good, so getText() returns it from here on.
    label.setText ("Canceling...", juce::dontSendNotification);
    // The gauge stays until the job's record finishes and its site takes it away.
    if (task != nullptr)
        task->requestAbort();
}

void ProgressGaugeGuiAttachment::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (ThemeColours::surface1));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (ThemeColours::controlPrimary));
    // A stroke is centred on its path, so the half-pixel inset keeps the one-pixel outline inside
    // the bounds.
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
}

void ProgressGaugeGuiAttachment::resized()
{
    // At the default 250 by 25 with the button shown, the margin leaves 244 by 19; less 100 for
    // the caption, 25 for the button and two gaps of 5, the bar is 109 wide.
    auto area = getLocalBounds().reduced (3);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    // Given two rows (a narrow site), the caption takes the top row and the bar the one below.
    if (getHeight() >= kStackedHeight)
        label.setBounds (area.removeFromTop (area.getHeight() / 2));
    else
        label.setBounds (area.removeFromLeft (juce::jmin (100, area.getWidth())));
    // In the stacked layout the caption's row is already cut off, so the button shares the lower
    // row with the bar.
    if (abortButton.isVisible())
        abortButton.setBounds (area.removeFromRight (juce::jmin (25, area.getWidth())));
    area.removeFromLeft (juce::jmin (5, area.getWidth()));
    area.removeFromRight (juce::jmin (5, area.getWidth()));
    bar.setBounds (area);
}
