#pragma once

#include "model/MarkerLabelSet.h"
#include "ui/tracks/ColorPicker.h"

#include <memory>

/** A colour picker whose swatches are a label set's colours (tooltips: the labels' names); a
    changed set rebuilds the swatches. Stays registered with the set for its whole life. */
class MarkerColorSwatchPicker : public ColorPicker,
                                private MarkerLabelSet::Listener
{
public:
    /** labelSet may be null (no swatches). Edge gap 4. */
    MarkerColorSwatchPicker (std::shared_ptr<MarkerLabelSet> labelSet, int pickerFlags);
    ~MarkerColorSwatchPicker() override;

    int getNumSwatches() const override;
    juce::Colour getSwatchColour (int index) const override;
    void setSwatchColour (int index, juce::Colour newColour) override;
    juce::String getSwatchTooltip (int index) const override;

private:
    void labelSetChanged (juce::ValueTree&) override;

    std::shared_ptr<MarkerLabelSet> labelSet;
};
