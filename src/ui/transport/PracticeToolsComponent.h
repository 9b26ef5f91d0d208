#pragma once

#include "app/DspDataModel.h"
#include "ui/FloatingToolWindow.h"
#include "ui/transport/LoopControlComponent.h"
#include "ui/transport/MetronomeComponent.h"
#include "ui/transport/TempoSlider.h"

/** The practice tools shown together: the playback speed, the loop control and the metronome,
    side by side in a row 220 pixels high. It stands in for the Tools tab of the bottom panel,
    which is not built, and is shown by "Show Tools Panel" in a tool window. Message thread only;
    the models must outlive it. */
class PracticeToolsComponent : public juce::Component
{
public:
    PracticeToolsComponent (DspDataModel& dsp, TransportModel& transport, MetronomeDataModel& metronome,
                            PhraseTrainerDataModel& phraseTrainer, juce::ApplicationCommandManager* commandManager);

    void resized() override;
    void paint (juce::Graphics&) override;

    /** Opens (or brings back) the tools window into the caller's slot. */
    static void showWindow (FloatingToolWindow::OwnerSlot& slot, DspDataModel& dsp, TransportModel& transport,
                            MetronomeDataModel& metronome, PhraseTrainerDataModel& phraseTrainer,
                            juce::ApplicationCommandManager* commandManager);

    LoopControlComponent& getLoopControl() noexcept { return loopControl; }
    MetronomeComponent& getMetronome() noexcept { return metronomePanel; }
    TempoSlider& getTempoSlider() noexcept { return tempo; }

private:
    juce::GroupComponent tempoGroup { "group", "Speed" };
    TempoSlider tempo;
    LoopControlComponent loopControl;
    MetronomeComponent metronomePanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PracticeToolsComponent)
};
