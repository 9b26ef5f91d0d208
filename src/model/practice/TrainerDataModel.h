#pragma once

#include "model/practice/StateTreeModel.h"

class TransportModel;

/** What the phrase and the key trainer share: a "Trainers" tree with an on/off property, the
    "finished" flag of a run, and the writes both make to the looper's pass counter.

    A trainer does not watch the loop: the playroom controller tells it when a pass ends (the
    trainers' step functions) and when to start again (restart). Each trainer has its own listener
    interface. Message thread only. */
class TrainerDataModel : public StateTreeModel,
                         protected juce::ValueTree::Listener
{
public:
    TrainerDataModel (juce::ValueTree tree, const juce::Identifier& enabledProperty);
    ~TrainerDataModel() override;

    bool isEnabled() const { return (bool) state.getProperty (enabledId, false); }
    /** The run has played its last pass. */
    bool isFinished() const noexcept { return finished; }

    virtual void setEnabled (bool on) = 0;
    /** Starts the run again from its first step. */
    virtual void restart() = 0;

    /** Writes the transport's "LooperCurrentLoop" when it differs or is missing; no transport:
        nothing. */
    static void setLooperCurrentLoop (TransportModel* transport, int loop);

protected:
    /** Writes a property only when it differs from the tree's value or is missing (no undo). */
    void writeIfChanged (const juce::Identifier& property, const juce::var& value);

    juce::Identifier enabledId;
    bool finished = false;

private:
    JUCE_DECLARE_NON_COPYABLE (TrainerDataModel)
};
