/*
 * Forms the common base of the trainers, listening to its tree for as long as the object lives and
 * writing properties only when they really change.
 */
#include "model/practice/TrainerDataModel.h"

#include "app/Identifiers.h"
#include "model/practice/TransportModel.h"

TrainerDataModel::TrainerDataModel (juce::ValueTree tree, const juce::Identifier& enabledProperty)
    : StateTreeModel (std::move (tree)), enabledId (enabledProperty)
{
    state.addListener (this);
}

TrainerDataModel::~TrainerDataModel()
{
    state.removeListener (this);
}

void TrainerDataModel::setLooperCurrentLoop (TransportModel* transport, int loop)
{
    if (transport == nullptr)
        return;
    auto tree = transport->getState();
    // A missing counter reads as 0, so without the property test a loop of 0 would never be
    // written.
    if (! tree.hasProperty (IDs::LooperCurrentLoop) || (int) tree[IDs::LooperCurrentLoop] != loop)
        transport->getLooperCurrentLoopValue().setValue (loop, nullptr);
}

void TrainerDataModel::writeIfChanged (const juce::Identifier& property, const juce::var& value)
{
    if (! state.hasProperty (property) || state[property] != value)
        state.setProperty (property, value, nullptr);
}
