#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** Median-cut colour quantisation (modified median cut): a 5-bit-per-channel colour histogram,
    boxes of that cube split at the median of their longest side, first by pixel count and then by
    pixel count times volume; every final box gives its average colour.

    Pixel triples are stored blue, green, red (the framework's ARGB byte order, alpha dropped).
    Every call keeps its own state; any thread. */
namespace ColourQuantizer
{
using Pixel = std::array<std::uint8_t, 3>; ///< blue, green, red

class ColourBox
{
public:
    ColourBox (int rMin, int rMax, int gMin, int gMax, int bMin, int bMax, const std::vector<int>* histogram);

    int count();
    Pixel average();
    std::int64_t volume() const;

    int rMin, rMax, gMin, gMax, bMin, bMax;

private:
    const std::vector<int>* histogram;
    Pixel averageColour {};
    bool hasAverage = false;
    int pixelCount = 0;
    bool hasCount = false;
};

struct ColourMap
{
    struct Entry
    {
        Pixel colour;
        std::shared_ptr<ColourBox> box;
    };
    std::vector<Entry> entries;
    std::shared_ptr<const std::vector<int>> histogram; ///< the cells the boxes count

    /** The colours in entry order, leaving out boxes that hold no pixel. */
    std::vector<Pixel> palette() const;
};

/** Throws std::runtime_error "Empty pixels when quantize" for no pixels, then "Wrong number of max
    colors when quantize." for maxColors outside 2..256. */
ColourMap quantizeColours (const std::vector<Pixel>& pixels, int maxColors);

/** The palette of an image's pixels of alpha 125 or more (empty for an invalid image). */
std::vector<Pixel> quantizeImageColours (const juce::Image& image, int maxColors);

inline juce::Colour toColour (const Pixel& p) { return juce::Colour (p[2], p[1], p[0]); }
} // namespace ColourQuantizer
