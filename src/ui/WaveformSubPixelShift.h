#pragma once

#include <juce_graphics/juce_graphics.h>

/** Moves the columns [first, end) of an image left by a fraction of a pixel into a scratch image:
    scratch pixel x gets the source at x + frac, interpolated between its two neighbours (the last
    column of the source repeats at its right edge). It gives what drawing the image translated by
    -frac with the framework's interpolation gives, for a fraction of the cost, so that a scrolling
    view can keep the sub-pixel motion of its pictures and still copy them as whole pixels.
    frac is limited to 0..1. scratch takes the source's size and format when it has another one;
    its other columns are left as they were. Message thread only. */
void shiftLeftBySubPixel (const juce::Image& source, juce::Range<int> columns, float frac, juce::Image& scratch);
