/*
 * Shows a task's progress by copying it into shownProgress ten times a second, where the bar picks
 * it up. The abort button merely sets a request on the task; the gauge stays until its owner
 * removes it.
 */
#include "ui/WaveformProgressGauge.h"

WaveformProgressGauge::WaveformProgressGauge (std::shared_ptr<ProgressMonitorTask> t, const juce::String& gaugeText,
                                              bool withAbortButton, bool isIndeterminate)
    : task (std::move (t)), text (gaugeText), indeterminate (isIndeterminate)
{
    bar.setTextToDisplay (text);
    addAndMakeVisible (bar);
    if (withAbortButton)
    {
        abortButton = std::make_unique<juce::TextButton> ("Abort");
        abortButton->onClick = [this]
        {
            if (task != nullptr)
                task->requestAbort();
            // One request is enough, so the button goes grey after the first click.
            abortButton->setEnabled (false);
        };
        addAndMakeVisible (*abortButton);
    }
    setSize (kWidth, kHeight);
    // Called directly so that the first paint does not wait 100 ms for a value.
    timerCallback();
    startTimer (100);
}

WaveformProgressGauge::~WaveformProgressGauge()
{
    stopTimer();
}

void WaveformProgressGauge::resized()
{
    auto area = getLocalBounds();
    if (abortButton != nullptr)
        abortButton->setBounds (area.removeFromRight (60).reduced (2, 0));
    bar.setBounds (area);
}

void WaveformProgressGauge::timerCallback()
{
    const double p = task != nullptr ? task->progress.load() : -1.0;
    // A negative value makes the JUCE bar show its busy animation; a fraction of 1.2 is shown as
    // 1.0.
    shownProgress = (indeterminate || p < 0.0) ? -1.0 : juce::jlimit (0.0, 1.0, p);
}
