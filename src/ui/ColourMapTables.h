#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The perceptual colour maps of the colour-mapped views, 256 RGB entries each in [0, 1], as
    matplotlib publishes them. The build writes the tables from Debian's matplotlib
    (tools/colour_maps/write_colour_map_tables.py). Read-only, any thread. */
namespace ColourMapTables
{
inline constexpr int kEntries = 256;

extern const std::array<float, kEntries * 3> plasma;
extern const std::array<float, kEntries * 3> inferno;
} // namespace ColourMapTables

/** The inferno entry round (v x 255) of a value clamped to [0, 1] (NaN reads as 0), each channel
    scaled to 0 ... 255 with the fraction dropped. Any thread. */
juce::Colour infernoColour (float value);
