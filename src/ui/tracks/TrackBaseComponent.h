#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The common base of every lane of the waveform workspace: a component that the work area can make
    the active command target. It holds nothing; the command-target operations stay to the lanes. */
class TrackBaseComponent : public juce::Component,
                           public juce::ApplicationCommandTarget
{
public:
    TrackBaseComponent() = default;
    ~TrackBaseComponent() override = default;

    /** The wheel over any lane scrolls and zooms the waveform view, as over the view itself. */
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackBaseComponent)
};
