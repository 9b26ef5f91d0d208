#pragma once

#include "model/practice/MetronomeDataModel.h"
#include "ui/transport/SliderOscSender.h"

/** The count-in options: the number of count-in bars (1 to 8), shown as the one item of a popup
    menu from the control bar's count-in options button. Each change is stored in the model,
    which writes the "CountInNumBars" setting. Message thread only. */
class CountInOptionsPopup : public juce::PopupMenu::CustomComponent
{
public:
    explicit CountInOptionsPopup (MetronomeDataModel& metronome);

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    SliderWithOnlyTextField& getBarsSlider() noexcept { return numBars; }

private:
    MetronomeDataModel& metronome;
    juce::Label label { "lbl", "Number of count-in bars:" };
    SliderWithOnlyTextField numBars { "numbars", 1.0, 8.0 };
};
