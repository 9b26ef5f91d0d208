#pragma once

#include <array>

/** The perceptual colour maps of the colour-mapped views, 256 RGB entries each in [0, 1], as
    matplotlib publishes them. The build writes the tables from Debian's matplotlib
    (tools/colour_maps/write_colour_map_tables.py); ColorMap turns them into colours. Read-only,
    any thread. */
namespace ColourMapTables
{
inline constexpr int kEntries = 256;

extern const std::array<float, kEntries * 3> plasma;
extern const std::array<float, kEntries * 3> inferno;
} // namespace ColourMapTables
