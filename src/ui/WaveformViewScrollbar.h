#pragma once

#include "model/ViewAreaDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The horizontal scrollbar under the work area's viewer: mirrors the view area's total and visible
    ranges and scrolls the view. The view area's answer to a drag comes back asynchronously as the
    bar's current range. Message thread only. */
class WaveformViewScrollbar : public juce::ScrollBar,
                              public juce::ScrollBar::Listener,
                              public ViewAreaDataModel::Listener
{
public:
    /** Registers with the view area (not owned; it must outlive the scrollbar). */
    explicit WaveformViewScrollbar (ViewAreaDataModel* viewArea);
    ~WaveformViewScrollbar() override;

    // juce::ScrollBar::Listener
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    // ViewAreaDataModel::Listener
    void totalRangeChanged (juce::Range<double> range) override;
    void visibleRangeChanged (juce::Range<double> range) override;

private:
    ViewAreaDataModel* viewArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformViewScrollbar)
};
