#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The palette new section markers take their colours from (the look-and-feel's, made from the
    song's cover by the song information model). The program implements it;
    CoreServices::markerPalette holds it, and without one the sections model colours new markers a
    neutral grey and a cover's colours go nowhere. Message thread only. */
class MarkerPalette
{
public:
    virtual ~MarkerPalette() = default;

    /** The palette's next colour, for a new section marker. */
    virtual juce::Colour getNextMarkerColour() = 0;

    /** Takes the colours of a song's cover, made readable on the lanes (empty: the palette's own). */
    virtual void setMarkerPalette (const std::vector<juce::Colour>& colours) = 0;
};
