#pragma once

#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/PhraseTrainerDataModel.h"
#include "model/practice/TransportModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KeyTrainerComponent;
class LoopControlComponent;
class PhraseTrainerComponent;
class PitchModifyComponent;

/** Ties loop passes to the trainers: at every completed pass it lets the phrase trainer step the
    tempo or the key trainer step the key (or, with no trainer, counts the looper's passes), and
    when a run is done stops playback at the loop's end or moves the loop as the loop mode says.
    It keeps the two trainers from being on together, switches a trainer off while looping is off
    and on again when looping resumes, restarts the trainers when the loop moves or playback starts
    after a finished run, and enables the controls a running trainer owns (the looper's count, the
    speed slider, the semitones).

    The panels are optional (null in a test of the logic alone). Message thread only; the models
    and panels must outlive the controller. */
class PlayroomController : private TransportModel::Listener,
                           private PhraseTrainerDataModel::Listener,
                           private KeyTrainerDataModel::Listener
{
public:
    PlayroomController (LoopControlComponent* loopControl, PhraseTrainerComponent* phrasePanel, KeyTrainerComponent* keyPanel,
                        juce::Component* tempoSlider, PitchModifyComponent* pitchPanel, PhraseTrainerDataModel& phraseTrainer,
                        KeyTrainerDataModel& keyTrainer, TransportModel& transport);
    ~PlayroomController() override;

    /** A step asked for by a button or command: -1 back, +1 forward; only while looping. Moves the
        playhead to the loop start and handles the step at once. */
    void step (int direction);

    void restartTrainers (bool movePlayhead);
    void restartPhraseTrainer();
    void restartKeyTrainer();

    /** 0 none, 1 the phrase trainer, 2 the key trainer: the one to switch on when looping resumes. */
    int getSuspendedTrainer() const noexcept { return suspendedTrainer; }
    bool willRestartOnPlay() const noexcept { return restartOnPlay; }

    // TransportModel::Listener (public: a pass can be handled at once)
    void loopPassCompleted() override;

private:
    void transportStateLoaded (juce::ValueTree) override { suspendedTrainer = 0; }
    void playStateChanged (TransportModel::PlayState state) override;
    void loopRegionChanged (juce::Range<float> region) override;
    void loopingChanged (bool on) override;

    void phraseTrainerEnabledChanged (bool on) override;
    void phraseTrainerPropertyChanged (juce::ValueTree, const juce::Identifier& property) override;
    void phraseTrainerStateLoaded() override;

    void keyTrainerEnabledChanged (bool on) override;
    void keyTrainerPropertyChanged (juce::ValueTree, const juce::Identifier& property) override;

    void moveToLoopStart();
    void stopAtLoopEnd();
    void updateOwnedControls();

    PhraseTrainerDataModel& phraseTrainer;
    KeyTrainerDataModel& keyTrainer;
    TransportModel& transport;
    LoopControlComponent* loopControl;
    PhraseTrainerComponent* phrasePanel;
    KeyTrainerComponent* keyPanel;
    juce::Component* tempoSlider;
    PitchModifyComponent* pitchPanel;

    int suspendedTrainer = 0;
    juce::Range<float> loopRegion;
    bool restartOnPlay = true;
    int stepRequest = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlayroomController)
};
