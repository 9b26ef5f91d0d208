/*
 * Binds a panel of buttons and a label to the key trainer and transport models. Clicks go to the
 * trainer model, to the settings dialog or to the owner's onRestart and onStep callbacks; the
 * models' listener calls bring changes back and refresh the controls silently, so no update loops.
 * Two levels of enabling work together: the whole panel follows looping and the song key, while
 * Reset and the step buttons also follow the trainer's own switch. The dialog's values return
 * through applyDialogResult.
 */
#include "ui/transport/KeyTrainerComponent.h"

#include "app/Identifiers.h"
#include "ui/AssetManager.h"
#include "ui/SvgButton.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/transport/KeyTrainerDialog.h"

KeyTrainerComponent::KeyTrainerComponent (KeyTrainerDataModel& trainerModel, TransportModel& transportModel)
    : transport (transportModel), trainer (trainerModel)
{
    setName ("KeyTrainer");
    setSize (220, 100);
    setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (group);
    group.setBounds (0, 0, 220, 100);

    powerButton = AssetManager::createPowerButton (TRANS ("Enable Key Trainer when looping. A loop must be defined before this is enabled."));
    powerButton->setName ("keyPower");
    powerButton->setWantsKeyboardFocus (false);
    group.addAndMakeVisible (*powerButton);
    powerButton->setTopRightPosition (group.getWidth() - 4, 4);
    powerButton->setToggleState (trainer.isEnabled(), juce::dontSendNotification);
    powerButton->onClick = [this]
    {
        trainer.setEnabled (powerButton->getToggleState());
        // Asks the model again instead of using the button's state, so Reset follows what the
        // model now holds.
        resetButton.setEnabled (trainer.isEnabled());
    };

    resetButton.setButtonText (TRANS ("Reset"));
    resetButton.setTooltip (TRANS ("Reset to the starting tempo."));
    resetButton.setBounds (150, 4, 40, 18);
    // The owner may leave the callback unset; the click then does nothing, as with onStep below.
    resetButton.onClick = [this] { if (onRestart) onRestart(); };

    AppLookAndFeel::configureLabel (sequenceLabel, nullptr, false);
    sequenceLabel.setBounds (14, 27, 150, 24);
    sequenceLabel.setText (trainer.getSequence(), juce::dontSendNotification);
    group.addAndMakeVisible (sequenceLabel);

    setupButton.setButtonText (TRANS ("setup"));
    setupButton.setBounds (174, 27, 45, 20);
    setupButton.onClick = [this]
    {
        // The patterns offered in the dialog are built from the song's key, so without one (empty
        // or "-") the click opens nothing.
        const auto key = trainer.getSongKey();
        if (key.isNotEmpty() && key != "-")
            showDialog();
    };

    prevButton.setButtonText (TRANS ("Prev Key"));
    nextButton.setButtonText (TRANS ("Next Key"));
    prevButton.setBounds (25, 49, 80, 22);
    nextButton.setBounds (115, 49, 80, 22);
    for (auto* b : { &prevButton, &nextButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (0xff32cd32));
    }
    prevButton.onClick = [this] { if (onStep) onStep (-1); };
    nextButton.onClick = [this] { if (onStep) onStep (1); };
    for (auto* b : { &resetButton, &setupButton, &prevButton, &nextButton })
    {
        b->setWantsKeyboardFocus (false);
        group.addAndMakeVisible (b);
    }

    // Registered once the children exist, since the callbacks touch them. The three calls below
    // then set the state that no change message has reported yet.
    transport.addListener (this);
    trainer.addListener (this);
    keyTrainerEnabledChanged (trainer.isEnabled());
    updateStepButtonNames();
    updateEnabledState();
}

KeyTrainerComponent::~KeyTrainerComponent()
{
    // The models outlive the panel, so they must not keep a pointer to it.
    transport.removeListener (this);
    trainer.removeListener (this);
}

juce::Button& KeyTrainerComponent::getPowerButton() noexcept { return *powerButton; }

// Disabling the panel makes its children act disabled but keeps their own flags, so when looping
// resumes Reset and the step buttons return to the state keyTrainerEnabledChanged gave them.
void KeyTrainerComponent::updateEnabledState()
{
    const auto key = trainer.getSongKey();
    setEnabled (transport.isLooping() && key.isNotEmpty() && key != "-");
}

void KeyTrainerComponent::updateStepButtonNames()
{
    // Zero key repeats means the loop stays on its key until Next Key is clicked, and the step
    // buttons carry a different name for that case. The caption is separate and does not change;
    // setName does not redraw, hence the repaint.
    const auto name = trainer.getRepeatKey() != 0 ? "Outlined" : "xOutlined";
    for (auto* b : { &prevButton, &nextButton })
    {
        b->setName (name);
        b->repaint();
    }
}

void KeyTrainerComponent::keyTrainerEnabledChanged (bool on)
{
    // Silent, so a change that came from the model does not run onClick and write it again. Setup
    // is not in the list below and stays usable while the trainer is off.
    powerButton->setToggleState (on, juce::dontSendNotification);
    for (auto* b : { &resetButton, &prevButton, &nextButton })
        b->setEnabled (on);
}

void KeyTrainerComponent::keyTrainerPropertyChanged (juce::ValueTree, const juce::Identifier& property)
{
    if (property == IDs::KeyTrainerSequence)
        sequenceLabel.setText (trainer.getSequence(), juce::dontSendNotification);
    else if (property == IDs::KeyTrainerRepeatKey)
        updateStepButtonNames();
}

void KeyTrainerComponent::showDialog()
{
    // The dialog returns at once and answers later, when the panel may already be gone.
    juce::Component::SafePointer<KeyTrainerComponent> safeThis (this);
    KeyTrainerDialog::ShowDialog (trainer, "Key Trainer Settings", trainer.getRepeatKey(), trainer.getRepeatSequence(),
                                  trainer.getSequence(), trainer.getPredefinedPattern(),
                                  [safeThis] (int result, int keyReps, int seqReps, juce::String sequence, int pattern)
                                  {
                                      if (auto* self = safeThis.getComponent())
                                          self->applyDialogResult (result, keyReps, seqReps, sequence, pattern);
                                  });
}

void KeyTrainerComponent::applyDialogResult (int result, int keyReps, int seqReps, const juce::String& sequence, int pattern)
{
    // Anything but OK leaves the model as it was.
    if (result != 1)
        return;
    trainer.setRepeatKey (keyReps);
    trainer.setRepeatSequence (seqReps);
    // A pattern whose text the user edited is a sequence of the user's own.
    if (pattern != 0 && trainer.makePredefinedSequence (pattern).trim() != sequence.trim())
        pattern = 0;
    // If pattern 2 was chosen and its text then changed by a key, 0 is stored here; spaces at the
    // ends do not count as a change.
    trainer.setPredefinedPattern (pattern);
    // An empty result means valid. A bad sequence is skipped while the repeats and pattern above
    // stay stored.
    if (KeyTrainerDataModel::validateSequence (sequence).isEmpty())
        trainer.setSequence (sequence);
}
