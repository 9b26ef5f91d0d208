/*
 * Keeps the bar and the view area in step: a drag sets the view area's visible start, and its
 * range changes come back into the bar.
 */
#include "ui/WaveformViewScrollbar.h"

WaveformViewScrollbar::WaveformViewScrollbar (ViewAreaDataModel* viewAreaModel)
    : juce::ScrollBar (false), viewArea (viewAreaModel)
{
    addListener (this);
    // Limits go before the current range, which the bar clips to them; both are set silently, so
    // neither calls scrollBarMoved.
    setRangeLimits (viewArea->totalRange.get(), juce::dontSendNotification);
    setCurrentRange (viewArea->visibleRange.get(), juce::dontSendNotification);
    setAutoHide (false);
    viewArea->addListener (this);
}

WaveformViewScrollbar::~WaveformViewScrollbar()
{
    viewArea->removeListener (this);
    removeListener (this);
}

void WaveformViewScrollbar::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    viewArea->setVisibleStart (newRangeStart);
}

void WaveformViewScrollbar::totalRangeChanged (juce::Range<double> range)
{
    setRangeLimits (range, juce::sendNotificationAsync);
}

void WaveformViewScrollbar::visibleRangeChanged (juce::Range<double> range)
{
    setCurrentRange (range, juce::sendNotificationAsync);
}
