/*
 * Turns values from 0 to 1 into colours by looking them up in a one-row image. setColours converts
 * float triples into pixels once, and colourAt then only clamps, rounds and reads a pixel. Two
 * reference-counted maps are built on demand in shared slots, while the inferno map is a separate
 * function-local static that releaseShared does not touch.
 */
#include "ui/ColorMap.h"

#include "ui/ColourMapTables.h"

#include <array>
#include <cmath>

namespace
{
constexpr std::array<float, 27> kRamp {
    0.0f, 0.0f, 0.5f,  0.0f, 0.0f, 1.0f,  0.0f, 0.5f, 1.0f,
    0.0f, 1.0f, 1.0f,  0.5f, 1.0f, 0.5f,  1.0f, 1.0f, 0.0f,
    1.0f, 0.5f, 0.0f,  1.0f, 0.0f, 0.0f,  0.5f, 0.0f, 0.0f
};

// The shared slots: filled on request on the message thread, emptied at shutdown.
std::array<ColorMap::Ptr, 2> sharedMaps;
} // namespace

ColorMap::ColorMap (const float* rgb, int numFloats)
{
    setColours (rgb, numFloats);
}

void ColorMap::setColours (const float* rgb, int numFloats)
{
    // Integer division ignores one or two leftover floats, and a null pointer counts as no
    // colours.
    const int width = rgb != nullptr ? numFloats / 3 : 0;
    if (width <= 0)
    {
        image = {};
        return;
    }
    // The image need not be cleared, as the loop writes each pixel.
    image = juce::Image (juce::Image::ARGB, width, 1, false);
    const auto channel = [] (float c) { return static_cast<juce::uint8> (std::isnan (c) ? 0.0f : juce::jlimit (0.0f, 1.0f, c) * 255.0f); };
    for (int i = 0; i < width; ++i)
        image.setPixelAt (i, 0, juce::Colour (channel (rgb[3 * i]), channel (rgb[3 * i + 1]), channel (rgb[3 * i + 2])));
}

juce::Colour ColorMap::colourAt (float value) const
{
    if (! image.isValid())
        return {};
    // A NaN would otherwise survive both comparisons and index nowhere.
    const float v = std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value);
    // On the 9-pixel ramp, 0.3 gives 0.3 x 8 = 2.4, rounded to pixel 2, whose triple 0, 0.5, 1 was
    // stored as 0, 127, 255.
    return image.getPixelAt (static_cast<int> (std::lround (v * static_cast<float> (image.getWidth() - 1))), 0);
}

ColorMap::Ptr ColorMap::getShared (int index)
{
    if (index < 0 || index >= static_cast<int> (sharedMaps.size()))
        return {};
    auto& slot = sharedMaps[static_cast<size_t> (index)];
    if (slot == nullptr)
    {
        if (index == 0)
            slot = new ColorMap (kRamp.data(), static_cast<int> (kRamp.size()));
        else
            slot = new ColorMap (ColourMapTables::plasma.data(), static_cast<int> (ColourMapTables::plasma.size()));
    }
    return slot;
}

// Maps still held elsewhere stay valid. A later getShared finds the slot empty and builds a new
// map.
void ColorMap::releaseShared()
{
    for (auto& slot : sharedMaps)
        slot = nullptr;
}

juce::Colour infernoColour (float value)
{
    // Made on first use and never changed, so any thread may read it.
    static const ColorMap inferno (ColourMapTables::inferno.data(), static_cast<int> (ColourMapTables::inferno.size()));
    return inferno.colourAt (value);
}
