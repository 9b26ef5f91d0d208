#pragma once

#include <juce_graphics/juce_graphics.h>

/** The palette new section markers take their colours from (the look-and-feel's, made from the
    song's cover). The program implements it; CoreServices::markerPalette holds it, and without one
    the sections model colours new markers a neutral grey. Message thread only. */
class MarkerPalette
{
public:
    virtual ~MarkerPalette() = default;

    /** The palette's next colour, for a new section marker. */
    virtual juce::Colour getNextMarkerColour() = 0;
};
