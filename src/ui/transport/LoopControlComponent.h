#pragma once

#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/TransportModel.h"
#include "ui/transport/ArrowButton2.h"
#include "ui/transport/SliderOscSender.h"
#include "ui/transport/SliderValueBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The "Adjust" tab of the loop control (194 x 139): a picture of the loop's edges above four rows
    of arrow buttons that widen, narrow, nudge and move the loop through application commands. */
class LoopAdjustmentComponent : public juce::GroupComponent
{
public:
    /** commandManager: where the arrows' commands go (null: the program's). */
    LoopAdjustmentComponent (juce::Colour inner, juce::Colour outer, juce::ApplicationCommandManager* commandManager = nullptr);

    const std::vector<std::unique_ptr<ArrowButton2>>& getArrows() const noexcept { return arrows; }
    /** The command of each arrow, in the order of getArrows(). */
    static const std::vector<int>& arrowCommands();
    juce::Component& getPicture() noexcept { return *picture; }

private:
    std::vector<std::unique_ptr<ArrowButton2>> arrows;
    juce::OwnedArray<juce::Label> labels;
    std::unique_ptr<juce::Component> picture;
};

/** The Tools tab's loop control (210 x 220): how often the loop plays ("Num times", 0 = for ever,
    with "clear"), and two tabs: "Adjust" (LoopAdjustmentComponent) and "At end" (what happens to
    the loop after the last pass, with its beat and percent counts). The counts show the transport's
    values and write them only when the user changes them. Message thread only. */
class LoopControlComponent : public juce::Component,
                             private TransportModel::Listener,
                             private PhraseTrainerDataModel::Listener,
                             private juce::Button::Listener
{
public:
    LoopControlComponent (PhraseTrainerDataModel& phraseTrainer, TransportModel& transport,
                          juce::ApplicationCommandManager* commandManager = nullptr);
    ~LoopControlComponent() override;

    /** Enables or disables the repeat label, count and clear button together. */
    void setRepeatControlsEnabled (bool enabled);

    SliderWithOnlyTextField& getRepeatCount() noexcept { return repeatCount; }
    SliderWithOnlyTextField& getBeatsCount() noexcept { return beatsCount; }
    SliderWithOnlyTextField& getPercentCount() noexcept { return percentCount; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TabbedComponent& getTabs() noexcept { return tabs; }
    /** The at-end toggle of a loop mode (0 to 4); null for others. */
    juce::ToggleButton* getModeToggle (int loopMode) noexcept;
    LoopAdjustmentComponent& getAdjustment() noexcept { return *adjustment; }

private:
    void loopModeChanged (TransportModel::LoopMode mode) override;
    void buttonClicked (juce::Button*) override;

    TransportModel& transport;
    PhraseTrainerDataModel& phraseTrainer;
    juce::GroupComponent loopGroup { "group", TRANS ("Loop Control") };
    juce::Label repeatLabel { "label", TRANS ("Num times:") };
    SliderWithOnlyTextField repeatCount { "numTimes", 0.0, 20.0 };
    juce::TextButton clearButton { "Outlined" };
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::GroupComponent atEndGroup { "group", TRANS ("At end move loop:") };
    juce::OwnedArray<juce::ToggleButton> toggles; // in the order of modes 0 to 4
    SliderWithOnlyTextField beatsCount { "numBeats", 1.0, 20.0 };
    SliderWithOnlyTextField percentCount { "percent", 10.0, 100.0 };
    std::unique_ptr<LoopAdjustmentComponent> adjustment;
    std::unique_ptr<SliderValueBinding> repeatBinding, beatsBinding, percentBinding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopControlComponent)
};
