#include "ui/ColorMap.h"

#include "ui/ColourMapTables.h"

#include <array>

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
    const int width = rgb != nullptr ? numFloats / 3 : 0;
    if (width <= 0)
    {
        image = {};
        return;
    }
    image = juce::Image (juce::Image::ARGB, width, 1, false);
    for (int i = 0; i < width; ++i)
        image.setPixelAt (i, 0, juce::Colour::fromFloatRGBA (rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 1.0f));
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

void ColorMap::releaseShared()
{
    for (auto& slot : sharedMaps)
        slot = nullptr;
}
