#pragma once

#include "model/practice/KeyTrainerDataModel.h"
#include "model/practice/TransportModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SvgButton;

/** The Tools tab's "Key Trainer" panel (220 x 100): the on/off switch, the key sequence, "setup"
    (the settings dialog), and "Reset", "Prev Key" and "Next Key", which call the playroom
    controller's callbacks. Usable only while the transport loops and the song's key is known.
    Message thread only; the models must outlive the panel. */
class KeyTrainerComponent : public juce::Component,
                            private TransportModel::Listener,
                            private KeyTrainerDataModel::Listener
{
public:
    KeyTrainerComponent (KeyTrainerDataModel& trainer, TransportModel& transport);
    ~KeyTrainerComponent() override;

    std::function<void()> onRestart;
    std::function<void (int)> onStep;

    /** Opens "Key Trainer Settings"; OK writes the repeats, the pattern and a valid sequence. */
    void showDialog();
    /** What the dialog's OK hands back, applied to the model (also the dialog's completion). */
    void applyDialogResult (int result, int keyRepeats, int sequenceRepeats, const juce::String& sequence, int patternId);

    juce::Button& getPowerButton() noexcept;
    juce::Label& getSequenceLabel() noexcept { return sequenceLabel; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getSetupButton() noexcept { return setupButton; }
    juce::TextButton& getPrevButton() noexcept { return prevButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }

private:
    void loopingChanged (bool) override { updateEnabledState(); }
    void keyTrainerStateChanged() override { updateEnabledState(); }
    void keyTrainerSongKeyChanged (const juce::String&) override { updateEnabledState(); }
    void keyTrainerEnabledChanged (bool on) override;
    void keyTrainerPropertyChanged (juce::ValueTree, const juce::Identifier& property) override;
    void updateEnabledState();
    void updateStepButtonNames();

    TransportModel& transport;
    KeyTrainerDataModel& trainer;
    juce::GroupComponent group { "new group", TRANS ("Key Trainer") };
    std::unique_ptr<SvgButton> powerButton;
    juce::Label sequenceLabel { "l", {} };
    juce::TextButton resetButton { "Outlined" }, setupButton { "Outlined" }, prevButton { "Outlined" }, nextButton { "Outlined" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyTrainerComponent)
};
