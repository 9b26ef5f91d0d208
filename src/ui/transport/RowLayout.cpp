/*
 * Places a row of components in two passes: the first adds up the scaled widths of the visible
 * ones, the second sets their bounds in unscaled pixels. Both passes must skip the same
 * components, or the gaps would be reckoned for another number of them.
 */
#include "ui/transport/RowLayout.h"

#include <cmath>

namespace
{
/** Nearest integer, halves to even (as the row's arithmetic asks). */
int roundHalfEven (double v) { return (int) std::nearbyint (v); }
} // namespace

void layoutComponentsInRow (juce::Rectangle<int> area, const std::vector<juce::Component*>& components,
                            const juce::Array<int>& baseWidths, float scale, int maxGap)
{
    if (scale <= 0.0f)
        scale = 1.0f;
    int n = 0, total = 0;
    std::vector<int> scaled (components.size(), 0);
    for (size_t i = 0; i < components.size(); ++i)
    {
        if (components[i] == nullptr || ! components[i]->isVisible())
            continue;
        // An index past the end of baseWidths reads as 0, so such a component gets no width.
        scaled[i] = (int) ((float) baseWidths[(int) i] * scale);
        total += scaled[i];
        ++n;
    }
    if (n == 0)
        return;

    const int spare = area.getWidth() - total;
    double gap = 5.0;
    int x = area.getX();
    if (spare > 5 * (n - 1))
    {
        // With scale 1, spare room of 100 and two components, maxGap 30 gives a gap of 30 and a
        // left margin of 35.
        gap = n > 1 ? juce::jmin ((double) maxGap, (double) spare / (n - 1)) : (double) maxGap;
        x = area.getX() + roundHalfEven ((spare - (n - 1) * gap) * 0.5 / scale);
    }
    const int gapInTab = roundHalfEven (gap / scale);

    // Widths and gaps together stop at 10000 pixels; components after that get width 0.
    int budget = 10000;
    for (size_t i = 0; i < components.size(); ++i)
    {
        if (components[i] == nullptr || ! components[i]->isVisible())
            continue;
        const int width = juce::jmin (budget, roundHalfEven ((double) scaled[i] / scale));
        components[i]->setBounds (x, area.getY(), width, area.getHeight());
        const int step = width + juce::jmin (budget - width, gapInTab);
        x += step;
        budget -= step;
    }
}
