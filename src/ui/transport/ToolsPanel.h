#pragma once

#include "app/DspDataModel.h"
#include "ui/transport/BottomPanelTab.h"
#include "ui/transport/LoopControlComponent.h"
#include "ui/transport/MetronomeComponent.h"
#include "ui/transport/PitchChangeControl.h"
#include "ui/transport/TempoSlider.h"

/** The bottom panel's "Tools" tab: the playback speed with the pitch change below it, the loop
    control and the metronome in one row (the bottom-panel frame), spread over the tab's width. Message thread only; the models must
    outlive the panel. */
class ToolsPanel : public BottomPanelTab
{
public:
    /** commandManager: where the loop arrows' commands go (null: the program's). */
    ToolsPanel (DspDataModel& dsp, MetronomeDataModel& metronome, TransportModel& transport,
                PhraseTrainerDataModel& phraseTrainer, juce::ApplicationCommandManager* commandManager = nullptr);
    ~ToolsPanel() override;

    /** Opens the metronome panel's options window (the "Metronome Options..." command); a null
        position centres it on the main window. */
    void showMetronomeOptions (const juce::Point<int>* screenPosition = nullptr);

    juce::GroupComponent& getSpeedGroup() noexcept { return speedGroup; }
    TempoSlider& getTempoSlider() noexcept { return tempo; }
    juce::GroupComponent& getPitchGroup() noexcept { return pitchGroup; }
    PitchChangeControl& getPitchControl() noexcept { return pitch; }
    LoopControlComponent& getLoopControl() noexcept { return loopControl; }
    MetronomeComponent& getMetronome() noexcept { return metronomePanel; }

    /** Base widths of the row members, in row order: speed, loop control, metronome. */
    static constexpr int kSpeedWidth = 290, kLoopWidth = 210, kMetronomeWidth = 180;

protected:
    void layoutRow (juce::Rectangle<int> area) override;
    /** The right-most member's right edge less 10: the row's last group ends in its own margin. */
    int contentWidth() const override;

private:
    juce::GroupComponent speedGroup { "group", TRANS ("Speed") };
    TempoSlider tempo;
    // TODO(lyrovant): the full pitch panel (cents, octaves, "Auto Pitch", chord transposition)
    // takes this place once it exists; the semitone control stands in for it.
    juce::GroupComponent pitchGroup { "group", TRANS ("Pitch") };
    PitchChangeControl pitch;
    MetronomeComponent metronomePanel;
    LoopControlComponent loopControl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolsPanel)
};
