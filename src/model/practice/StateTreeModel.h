#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Shared base of the practice and library models that keep their state in one value tree.

    loadState() copies a song's saved tree into the model's own tree (properties and children),
    so objects bound to the model's tree stay bound. Message thread only.
*/
class StateTreeModel
{
public:
    explicit StateTreeModel (juce::ValueTree tree) : state (std::move (tree)) {}
    virtual ~StateTreeModel() = default;

    /** The model's live tree. */
    juce::ValueTree getState() const { return state; }

    /** Copies the saved tree's properties and children into the model's tree. The song stores
        some models under a name of its own (the key trainer as "KeyTrainer"), so the saved tree's
        type is not checked. An invalid tree changes nothing. */
    virtual void loadState (const juce::ValueTree& saved, juce::UndoManager* undoManager = nullptr)
    {
        if (saved.isValid())
            state.copyPropertiesAndChildrenFrom (saved, undoManager);
    }

protected:
    juce::ValueTree state;

private:
    JUCE_DECLARE_NON_COPYABLE (StateTreeModel)
};
