#pragma once

#include "app/DspDataModel.h"
#include "ui/transport/BottomPanelTab.h"
#include "ui/transport/LoopControlComponent.h"
#include "ui/transport/MetronomeComponent.h"
#include "ui/transport/MixerComponent.h"
#include "ui/transport/PitchChangeControl.h"
#include "ui/transport/SliderOscSender.h"
#include "ui/transport/SliderValueBinding.h"
#include "ui/transport/TempoSlider.h"

class PianoBarDataModel;

/** The bottom panel's "Tools" tab: the playback speed with the pitch change below it, the loop
    control, the metronome and the volumes (song, metronome and keyboard faders with the song's
    pan) in one row (the bottom-panel frame), spread over the tab's width. The faders and the pan
    show their model properties and write them only on the user's gestures. Message thread only;
    the models must outlive the panel. */
class ToolsPanel : public BottomPanelTab
{
public:
    /** commandManager: where the loop arrows' commands go (null: the program's). The keyboard
        fader takes the registered "PianoBar" model (DataModelStore::Get throws when it is missing). */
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
    juce::GroupComponent& getVolumeGroup() noexcept { return volumeGroup; }
    VolumeFader& getSongFader() noexcept { return songFader; }
    VolumeFader& getMetronomeFader() noexcept { return metronomeFader; }
    VolumeFader& getKeyboardFader() noexcept { return keyboardFader; }
    SliderOscSender& getPanSlider() noexcept { return panSlider; }

    /** Base widths of the row members, in row order: speed, loop control, metronome, volumes. */
    static constexpr int kSpeedWidth = 290, kLoopWidth = 210, kMetronomeWidth = 180, kVolumeWidth = 135;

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
    juce::GroupComponent volumeGroup { "grp", TRANS ("Volume") };
    VolumeFader songFader { "songVolume" }, metronomeFader { "metroVolume" }, keyboardFader { "keybdVolume" };
    SliderOscSender panSlider { "pan" };
    juce::Label songLabel { "l", TRANS ("song") }, metronomeLabel { "l", TRANS ("metro") },
        keyboardLabel { "l", TRANS ("keybd") }, panLabel { "l", TRANS ("pan:") };
    MetronomeComponent metronomePanel;
    LoopControlComponent loopControl;
    SliderValueBinding songBinding, metronomeBinding, keyboardBinding, panBinding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolsPanel)
};
