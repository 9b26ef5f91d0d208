#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A thin vertical line (the playhead, a drag reference) that its owner paints itself and moves
    while repainting only the strips around its old and new places. Message thread only. */
struct PlayheadIndicator
{
    juce::Component* owner = nullptr;      ///< not owned; repainted
    juce::Rectangle<float> line;           ///< in the owner's painting coordinates
    double lastX = 0.0;                    ///< the position last applied

    /** Repaints the line's rectangle (x taken 0.5 to the left, rounded) widened by 3 px left and
        right and 1 px above and below, shifted left by offsetX (the painting origin of an owner that
        paints shifted). */
    void repaintArea (float offsetX) const
    {
        if (owner == nullptr)
            return;
        owner->repaint (juce::roundToInt (line.getX() - 0.5f) - 3 - juce::roundToInt (offsetX),
                        juce::roundToInt (line.getY()) - 1,
                        juce::jmax (juce::roundToInt (line.getWidth()) + 6, 0),
                        juce::jmax (juce::roundToInt (line.getHeight()) + 2, 0));
    }

    /** Moves the line to x, repainting its old and new areas, unless it is already there. */
    void moveTo (double x, float offsetX)
    {
        if (x == lastX)
            return;
        repaintArea (offsetX);
        line.setX ((float) x);
        repaintArea (offsetX);
        lastX = x;
    }
};
