/*
 * Runs looped practice: at the end of a loop pass it advances the tempo trainer, the key trainer
 * or a plain repeat count, and when the run is done it stops or moves the loop on. Model callbacks
 * and the panels' restart and step buttons all lead to the restart methods or to
 * loopPassCompleted, where that choice is made. Enabling one trainer disables the other. Switching
 * looping off suspends the active trainer, and suspendedTrainer remembers which one to resume: 1
 * for phrase, 2 for key, 0 for neither.
 */
#include "ui/transport/PlayroomController.h"

#include "app/Identifiers.h"
#include "model/practice/TrainerDataModel.h"
#include "ui/transport/KeyTrainerComponent.h"
#include "ui/transport/LoopControlComponent.h"
#include "ui/transport/PhraseTrainerComponent.h"
#include "ui/transport/PitchModifyComponent.h"

PlayroomController::PlayroomController (LoopControlComponent* loop, PhraseTrainerComponent* phrase, KeyTrainerComponent* key,
                                        juce::Component* tempo, PitchModifyComponent* pitch, PhraseTrainerDataModel& phraseModel,
                                        KeyTrainerDataModel& keyModel, TransportModel& transportModel)
    : phraseTrainer (phraseModel), keyTrainer (keyModel), transport (transportModel), loopControl (loop), phrasePanel (phrase),
      keyPanel (key), tempoSlider (tempo), pitchPanel (pitch)
{
    transport.addListener (this);
    phraseTrainer.addListener (this);
    keyTrainer.addListener (this);
    suspendedTrainer = phraseTrainer.isEnabled() ? 1 : keyTrainer.isEnabled() ? 2 : 0;
    // Kept as the reference for loopRegionChanged, which has to know the previous edges to tell a
    // move from a resize.
    loopRegion = transport.getLoopRegion();

    if (phrasePanel != nullptr)
    {
        phrasePanel->onRestart = [this]
        {
            // The playhead jumps only while looping, but the counters are reset either way.
            if (transport.isLooping())
                moveToLoopStart();
            restartPhraseTrainer();
        };
        phrasePanel->onStep = [this] (int direction) { step (direction); };
    }
    if (keyPanel != nullptr)
    {
        keyPanel->onRestart = [this]
        {
            if (transport.isLooping())
                moveToLoopStart();
            restartKeyTrainer();
        };
        keyPanel->onStep = [this] (int direction) { step (direction); };
    }
    // The other calls come from the enabled callbacks, so the controls must be matched once to the
    // trainers' initial state.
    updateOwnedControls();
}

PlayroomController::~PlayroomController()
{
    // The callbacks capture this controller and would dangle if a panel outlived it. Panels that
    // were passed in must therefore still exist here.
    if (phrasePanel != nullptr)
        phrasePanel->onRestart = nullptr, phrasePanel->onStep = nullptr;
    if (keyPanel != nullptr)
        keyPanel->onRestart = nullptr, keyPanel->onStep = nullptr;
    transport.removeListener (this);
    phraseTrainer.removeListener (this);
    keyTrainer.removeListener (this);
}

void PlayroomController::moveToLoopStart()
{
    transport.setPlayheadTime (transport.getLoopRegion().getStart(), nullptr, true);
}

void PlayroomController::stopAtLoopEnd()
{
    transport.setPlayState (TransportModel::Stopped);
    transport.setPlayheadTime (transport.getLoopRegion().getEnd(), nullptr, true);
}

void PlayroomController::step (int direction)
{
    if (! transport.isLooping())
        return;
    // Set before the pass is completed, because loopPassCompleted reads it to tell a manual step
    // from an ordinary pass. A direction of 0 counts as forward.
    stepRequest = direction < 0 ? -1 : 1;
    moveToLoopStart();
    loopPassCompleted();
}

void PlayroomController::restartPhraseTrainer()
{
    // Drops a manual step not yet used, so the new run does not begin by taking it.
    stepRequest = 0;
    TrainerDataModel::setLooperCurrentLoop (&transport, 1);
    phraseTrainer.restart();
    phraseTrainer.sendProgressChanged();
}

void PlayroomController::restartKeyTrainer()
{
    stepRequest = 0;
    TrainerDataModel::setLooperCurrentLoop (&transport, 1);
    keyTrainer.restart();
    // Progress is announced through the phrase trainer for a key run too, as loopPassCompleted
    // also does.
    phraseTrainer.sendProgressChanged();
}

void PlayroomController::restartTrainers (bool movePlayhead)
{
    // Callers pass false to reset the run while leaving the playhead where it is, as when the loop
    // itself has been moved.
    if (movePlayhead && transport.isLooping())
        moveToLoopStart();
    if (! transport.isLooping())
        return;
    if (phraseTrainer.isEnabled())
        restartPhraseTrainer();
    else if (keyTrainer.isEnabled())
        restartKeyTrainer();
    else if (transport.getLooperNumRepeats() > 0)
    {
        stepRequest = 0;
        TrainerDataModel::setLooperCurrentLoop (&transport, 1);
    }
}

// Advances whichever run is active by one pass; the phrase trainer is asked first, then the key
// trainer, then the plain repeat count. The early returns for a held tempo or key also skip the
// progress message at the end.
void PlayroomController::loopPassCompleted()
{
    bool done = false;
    if (transport.isLooping())
    {
        if (phraseTrainer.isEnabled())
        {
            // With no repeat count the tempo holds until the user steps.
            if (phraseTrainer.getNumRepeats() == 0 && stepRequest == 0)
                return;
            done = phraseTrainer.stepTempo (stepRequest);
            stepRequest = 0;
        }
        else if (keyTrainer.isEnabled())
        {
            if (keyTrainer.getRepeatKey() == 0 && stepRequest == 0)
                return;
            done = keyTrainer.stepKey (stepRequest);
            stepRequest = 0;
            // The key index counts from 0 and the looper's pass number from 1, so the first key
            // shows as pass 1.
            TrainerDataModel::setLooperCurrentLoop (&transport, keyTrainer.getKeyIndex() + 1);
        }
        else if (const int repeats = transport.getLooperNumRepeats(); repeats > 0)
        {
            // The count starts at 1 and the check comes before the increment, so 3 repeats play
            // three passes: the first two raise the count to 2 and 3, and the third finds 3 and
            // ends the run.
            if (transport.getLooperCurrentLoop() >= repeats)
                done = true;
            else
                TrainerDataModel::setLooperCurrentLoop (&transport, transport.getLooperCurrentLoop() + 1);
        }

        if (done)
        {
            // Only this mode arms restartOnPlay, so that the next play starts a fresh run.
            // Otherwise the loop is moved on, and playback stops only when moveLoop reports
            // failure; a region whose two edges both change restarts the run through
            // loopRegionChanged.
            if (transport.getLoopMode() == TransportModel::Stop)
            {
                stopAtLoopEnd();
                restartOnPlay = true;
            }
            else if (! transport.moveLoop (true))
            {
                stopAtLoopEnd();
            }
        }
    }
    phraseTrainer.sendProgressChanged();
}

void PlayroomController::playStateChanged (TransportModel::PlayState state)
{
    if (state == TransportModel::Playing && restartOnPlay)
    {
        // Cleared first, so that one finished run causes one restart and later pauses resume in
        // place.
        restartOnPlay = false;
        restartTrainers (true);
    }
}

// Going from 10-20 to 12-22 restarts the run, while 10-20 to 10-24 leaves it alone.
void PlayroomController::loopRegionChanged (juce::Range<float> region)
{
    // A moved loop starts the run again; a resized one (one edge dragged) does not.
    const bool moved = region.getStart() != loopRegion.getStart() && region.getEnd() != loopRegion.getEnd();
    // Stored after a resize as well, so each change is compared with the latest region: dragging
    // one edge and then the other is two resizes, not a move.
    loopRegion = region;
    if (moved)
        restartTrainers (false);
}

void PlayroomController::loopingChanged (bool on)
{
    if (on)
    {
        if (suspendedTrainer == 1)
            phraseTrainer.setEnabled (true);
        else if (suspendedTrainer == 2)
            keyTrainer.setEnabled (true);
        // The playhead jumps to the loop start only when there is a run to begin; plain looping
        // without a trainer or repeat count leaves it in place.
        restartTrainers (phraseTrainer.isEnabled() || keyTrainer.isEnabled() || transport.getLooperNumRepeats() != 0);
        return;
    }
    if (phraseTrainer.isEnabled())
    {
        phraseTrainer.setEnabled (false);
        // Set after the switch-off so that this value stands even if the trainer's callback has
        // touched the field.
        suspendedTrainer = 1;
    }
    else if (keyTrainer.isEnabled())
    {
        keyTrainer.setEnabled (false);
        suspendedTrainer = 2;
    }
    else
    {
        suspendedTrainer = 0;
    }
}

void PlayroomController::updateOwnedControls()
{
    // An active trainer owns the controls it drives: the phrase trainer the tempo, the key trainer
    // the semitones, and either one the repeat controls. They are disabled so the user cannot work
    // against it.
    const bool phraseOff = ! phraseTrainer.isEnabled();
    const bool keyOff = ! keyTrainer.isEnabled();
    if (loopControl != nullptr)
        loopControl->setRepeatControlsEnabled (phraseOff && keyOff);
    if (tempoSlider != nullptr)
        tempoSlider->setEnabled (phraseOff);
    if (pitchPanel != nullptr)
        pitchPanel->getSemitones().setEnabled (keyOff);
}

void PlayroomController::phraseTrainerEnabledChanged (bool on)
{
    if (on)
    {
        // The other trainer goes off first, because its handler clears suspendedTrainer while
        // looping; the assignment after it then has the last word.
        keyTrainer.setEnabled (false);
        suspendedTrainer = 1;
        if (transport.isLooping())
            moveToLoopStart();
    }
    else if (transport.isLooping())
    {
        // Switched off during looping, the trainer is not to be resumed later. With looping off
        // the field is left alone, since loopingChanged may still need it.
        suspendedTrainer = 0;
    }
    restartPhraseTrainer();
    updateOwnedControls();
}

void PlayroomController::phraseTrainerPropertyChanged (juce::ValueTree, const juce::Identifier& property)
{
    if (! transport.isLooping() || ! phraseTrainer.isEnabled())
        return;
    // Only a start tempo raised above the current one forces a restart: at 80, a new start of 90
    // does, a new start of 70 does not.
    if (property == IDs::PhraseStartBpm && phraseTrainer.getCurrentTempo() < phraseTrainer.getStartBpm())
    {
        moveToLoopStart();
        restartPhraseTrainer();
    }
}

void PlayroomController::phraseTrainerStateLoaded()
{
    suspendedTrainer = phraseTrainer.isEnabled() ? 1 : keyTrainer.isEnabled() ? 2 : 0;
}

void PlayroomController::keyTrainerEnabledChanged (bool on)
{
    if (on)
    {
        phraseTrainer.setEnabled (false);
        suspendedTrainer = 2;
    }
    else if (transport.isLooping())
    {
        suspendedTrainer = 0;
    }
    // Unlike the phrase trainer's handler, this returns to the loop start on switching off as well
    // as on.
    if (transport.isLooping())
        moveToLoopStart();
    restartKeyTrainer();
    updateOwnedControls();
}

void PlayroomController::keyTrainerPropertyChanged (juce::ValueTree, const juce::Identifier& property)
{
    if (! transport.isLooping() || ! keyTrainer.isEnabled())
        return;
    // A new sequence starts the run over. A lowered repeat limit completes the pass at once only
    // if the counter is already beyond it: at count 3, a limit of 2 advances, while a limit of 3
    // lets the current pass finish. A key limit of 0 also gets there, but loopPassCompleted then
    // returns early and the key holds.
    if (property == IDs::KeyTrainerSequence)
    {
        moveToLoopStart();
        restartKeyTrainer();
    }
    else if (property == IDs::KeyTrainerRepeatKey && keyTrainer.getKeyRepeatCounter() > keyTrainer.getRepeatKey())
    {
        loopPassCompleted();
    }
    else if (property == IDs::KeyTrainerRepeatSequence && keyTrainer.getSequenceRepeatCounter() > keyTrainer.getRepeatSequence())
    {
        loopPassCompleted();
    }
}
