#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Lays the visible components out left to right in the area (the bottom-panel tabs' rows): the
    row is centred with gaps of up to maxGap when there is room, else it starts at the area's left
    edge with 5-pixel gaps and runs past the right edge. Base widths are given per component; the
    spare room and gaps are reckoned on the widths scaled by scale, while each component keeps its
    base width. Hidden components take no room and keep their bounds. */
void layoutComponentsInRow (juce::Rectangle<int> area, const std::vector<juce::Component*>& components,
                            const juce::Array<int>& baseWidths, float scale, int maxGap);
