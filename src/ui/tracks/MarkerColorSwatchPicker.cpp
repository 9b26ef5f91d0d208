/*
 * Presents a marker label set as colour swatches: child i of the set's state is swatch i, reads
 * and recolouring go to the set by that index, and a change in the set discards the swatches and
 * lays them out anew.
 */
#include "ui/tracks/MarkerColorSwatchPicker.h"

MarkerColorSwatchPicker::MarkerColorSwatchPicker (std::shared_ptr<MarkerLabelSet> set, int pickerFlags)
    : ColorPicker (pickerFlags, 4, 7), labelSet (std::move (set))
{
    if (labelSet != nullptr)
        labelSet->addListener (this);
    // Virtual calls in the base constructor do not reach the overrides below, so the layout runs
    // here.
    resized();
}

MarkerColorSwatchPicker::~MarkerColorSwatchPicker()
{
    if (labelSet != nullptr)
        labelSet->removeListener (this);
}

int MarkerColorSwatchPicker::getNumSwatches() const
{
    return labelSet != nullptr ? labelSet->getState().getNumChildren() : 0;
}

juce::Colour MarkerColorSwatchPicker::getSwatchColour (int index) const
{
    return labelSet != nullptr ? labelSet->getColourAt (index) : juce::Colours::black;
}

void MarkerColorSwatchPicker::setSwatchColour (int index, juce::Colour newColour)
{
    if (labelSet != nullptr)
        labelSet->setColourAt (index, newColour);
}

juce::String MarkerColorSwatchPicker::getSwatchTooltip (int index) const
{
    if (labelSet == nullptr)
        return {};
    juce::String name, colourText;
    labelSet->getLabelTextAt (index, name, colourText);
    return name;
}

void MarkerColorSwatchPicker::labelSetChanged (juce::ValueTree&)
{
    deleteSwatches();
    resized();
}
