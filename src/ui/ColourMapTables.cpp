#include "ui/ColourMapTables.h"

#include <cmath>

juce::Colour infernoColour (float value)
{
    // A NaN would otherwise survive both comparisons and index nowhere.
    const float v = std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value);
    const auto entry = static_cast<size_t> (std::lround (v * 255.0f)) * 3;
    const auto channel = [entry] (size_t c) { return static_cast<juce::uint8> (ColourMapTables::inferno[entry + c] * 255.0f); };
    return juce::Colour (channel (0), channel (1), channel (2));
}
