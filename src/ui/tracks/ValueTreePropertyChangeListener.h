/*
 * Gives the ValueTree listener callbacks empty bodies, so a subclass overrides just those it
 * needs. It does not register itself with a tree; that is left to the code using it.
 */
#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** A value-tree listener whose callbacks do nothing unless overridden. */
class ValueTreePropertyChangeListener : public juce::ValueTree::Listener
{
public:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}
};
