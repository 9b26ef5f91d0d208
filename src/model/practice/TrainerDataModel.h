#pragma once

#include "model/practice/StateTreeModel.h"

/** Common shape of the phrase and key trainers: a "Trainers" tree and an enabled flag.

    TODO(lyrovant): the loop-by-loop tempo and key steps wait for the practice tools issue.
*/
class TrainerDataModel : public StateTreeModel
{
public:
    TrainerDataModel (juce::ValueTree tree, const juce::Identifier& enabledProperty)
        : StateTreeModel (std::move (tree))
    {
        enabled.referTo (state, enabledProperty, nullptr, false);
    }

    void initialise() {}
    bool isEnabled() const { return enabled.get(); }
    void setEnabled (bool shouldBeEnabled) { enabled = shouldBeEnabled; }

private:
    juce::CachedValue<bool> enabled;
};
