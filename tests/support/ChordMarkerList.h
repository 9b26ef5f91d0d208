#pragma once

#include "app/Identifiers.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

namespace testing_support
{
/** A "Chords" tree of "Marker" children: each chord from its start to the next chord's start,
    the last one to songEnd. */
inline juce::ValueTree chordMarkerList (const std::vector<std::pair<double, const char*>>& chords, double songEnd)
{
    juce::ValueTree list (IDs::Chords);
    for (size_t i = 0; i < chords.size(); ++i)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, chords[i].first, nullptr);
        marker.setProperty (IDs::endTime, i + 1 < chords.size() ? chords[i + 1].first : songEnd, nullptr);
        marker.setProperty (IDs::markerText, chords[i].second, nullptr);
        list.appendChild (marker, nullptr);
    }
    return list;
}
} // namespace testing_support
