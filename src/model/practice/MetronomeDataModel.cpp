#include "model/practice/MetronomeDataModel.h"

MetronomeDataModel::MetronomeDataModel (juce::ValueTree tree) : StateTreeModel (std::move (tree))
{
    enabled.referTo (state, IDs::MetronomeEnabled, nullptr, false);
    autoOnPlay.referTo (state, IDs::MetronomeAutoOnPlay, nullptr, false);
}

void MetronomeDataModel::initialise() {}

void MetronomeDataModel::setEnabled (bool shouldBeEnabled)
{
    if (enabled.get() != shouldBeEnabled)
        enabled = shouldBeEnabled;
}

void MetronomeDataModel::setAutoOnPlay (bool shouldAutoStart)
{
    autoOnPlay = shouldAutoStart;
}
