#pragma once

#include "ui/FloatingToolWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The content of the "Modify Bars in Region" window: re-lays the bars of the inner loop region
    either as a number of equal bars or at a fixed tempo. The editor only collects the choice; its
    opener (the bar lane) applies it through onComplete. Message thread only. */
class BarEditorInLoopRegion : public juce::Component,
                              private juce::Slider::Listener
{
public:
    /** barCount: the count offered (clamped to 1..1000); tempoBpm: the tempo offered, truncated. */
    BarEditorInLoopRegion (int barCount, float tempoBpm);
    ~BarEditorInLoopRegion() override;

    /** Told once the user decides: true when cancelled. Set by the opener. */
    std::function<void (bool cancelled)> onComplete;

    /** The count the next editor offers: 8 at start-up, then the last count confirmed with "Ok". */
    static int getDefaultBarCount() noexcept;
    static void setDefaultBarCount (int count) noexcept;

    /** "Ok": remembers the bar count, then onComplete (false). */
    void confirm();
    /** "Cancel": onComplete (true). */
    void cancel();

    bool usesBarCount() const { return useBarCountToggle.getToggleState(); }
    int getBarCount() const { return juce::roundToInt (barCountSlider.getValue()); }
    double getTempo() const { return bpmSlider.getValue(); }

    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::GroupComponent group { "group", {} };
    juce::ToggleButton useFixedBpmToggle { "use fixed bpm:" };
    juce::Slider bpmSlider;
    juce::ToggleButton useBarCountToggle { "use number of bars:" };
    juce::Slider barCountSlider;
    juce::TextButton okButton { "Ok" }, cancelButton { "Cancel" };

private:
    void sliderValueChanged (juce::Slider* slider) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarEditorInLoopRegion)
};

/** The floating window around a BarEditorInLoopRegion: its close button and Escape cancel. */
class BarEditorDialogWindow : public FloatingToolWindow
{
public:
    using FloatingToolWindow::FloatingToolWindow;

    void closeButtonPressed() override;
};
