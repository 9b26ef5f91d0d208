#pragma once

#include "model/DspDataModel.h"
#include "ui/transport/BottomPanelTab.h"
#include "ui/transport/KeyTrainerComponent.h"
#include "ui/transport/LoopControlComponent.h"
#include "ui/transport/MetronomeComponent.h"
#include "ui/transport/MixerComponent.h"
#include "ui/transport/PhraseTrainerComponent.h"
#include "ui/transport/PitchModifyComponent.h"
#include "ui/transport/PlayroomController.h"
#include "ui/transport/SliderOscSender.h"
#include "ui/transport/SliderValueBinding.h"
#include "ui/transport/TempoSlider.h"

class PianoBarDataModel;

/** The bottom panel's "Tools" tab: the playback speed with the pitch panel below it, the loop
    control, the phrase trainer with the key trainer below it, the metronome and the volumes (song,
    metronome and keyboard faders with the song's pan) in one row (the bottom-panel frame), spread
    over the tab's width. The sliders show their model properties and write them only on the
    user's gestures. The tab owns the PlayroomController that ties loop passes to the trainers.
    Message thread only; the models must outlive the panel. */
class ToolsPanel : public BottomPanelTab
{
public:
    /** commandManager: where the loop arrows' commands go (null: the program's). The keyboard
        fader takes the registered "PianoBar" model and the phrase trainer the "Bars" model
        (DataModelStore::Get throws when one is missing). */
    ToolsPanel (DspDataModel& dsp, MetronomeDataModel& metronome, TransportModel& transport,
                PhraseTrainerDataModel& phraseTrainer, KeyTrainerDataModel& keyTrainer, ChordsDataModel& chords,
                juce::ApplicationCommandManager* commandManager = nullptr);
    ~ToolsPanel() override;

    /** Opens the metronome panel's options window (the "Metronome Options..." command); a null
        position centres it on the main window. */
    void showMetronomeOptions (const juce::Point<int>* screenPosition = nullptr);

    /** The trainer commands' step: while looping, one step of the running trainer back (false) or
        forward (true) from the loop start; not looping: nothing. */
    void stepTrainer (bool forward);

    juce::GroupComponent& getSpeedGroup() noexcept { return speedGroup; }
    TempoSlider& getTempoSlider() noexcept { return tempo; }
    PitchModifyComponent& getPitchPanel() noexcept { return pitch; }
    PhraseTrainerComponent& getPhraseTrainer() noexcept { return phraseTrainerPanel; }
    KeyTrainerComponent& getKeyTrainer() noexcept { return keyTrainerPanel; }
    PlayroomController& getController() noexcept { return *controller; }
    LoopControlComponent& getLoopControl() noexcept { return loopControl; }
    MetronomeComponent& getMetronome() noexcept { return metronomePanel; }
    juce::GroupComponent& getVolumeGroup() noexcept { return volumeGroup; }
    VolumeFader& getSongFader() noexcept { return songFader; }
    VolumeFader& getMetronomeFader() noexcept { return metronomeFader; }
    VolumeFader& getKeyboardFader() noexcept { return keyboardFader; }
    SliderOscSender& getPanSlider() noexcept { return panSlider; }

    /** Base widths of the row members, in row order: speed, loop control, phrase trainer,
        metronome, volumes. */
    static constexpr int kSpeedWidth = 290, kLoopWidth = 210, kTrainerWidth = 220, kMetronomeWidth = 180, kVolumeWidth = 135;

protected:
    void layoutRow (juce::Rectangle<int> area) override;
    /** The right-most member's right edge less 10: the row's last group ends in its own margin. */
    int contentWidth() const override;

private:
    juce::GroupComponent speedGroup { "group", TRANS ("Speed") };
    TempoSlider tempo;
    PitchModifyComponent pitch;
    juce::GroupComponent volumeGroup { "grp", TRANS ("Volume") };
    VolumeFader songFader { "songVolume" }, metronomeFader { "metroVolume" }, keyboardFader { "keybdVolume" };
    SliderOscSender panSlider { "pan" };
    juce::Label songLabel { "l", TRANS ("song") }, metronomeLabel { "l", TRANS ("metro") },
        keyboardLabel { "l", TRANS ("keybd") }, panLabel { "l", TRANS ("pan:") };
    MetronomeComponent metronomePanel;
    LoopControlComponent loopControl;
    PhraseTrainerComponent phraseTrainerPanel;
    KeyTrainerComponent keyTrainerPanel;
    SliderValueBinding songBinding, metronomeBinding, keyboardBinding, panBinding;
    TransportModel& transport;
    std::unique_ptr<PlayroomController> controller;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToolsPanel)
};
