#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** A value-tree listener whose property callback is forwarded to dataModelPropertyChanged();
    the other tree callbacks do nothing. Base of DspDataModel. */
class DataModelListener : public juce::ValueTree::Listener
{
public:
    ~DataModelListener() override = default;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        dataModelPropertyChanged (tree, property);
    }

    /** Called for every property change of the trees this object listens to (message thread). */
    virtual void dataModelPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) = 0;
};
