#pragma once

#include "music/BeatTimings.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

/** The "ExactBeatGrid" property of the "Beats" tree: the grid's binary layout in standard Base64.

    Layout, little-endian: version (int32, 1), beat count B, bar-start count S, first analysed
    beat, end of analysed beats (int32 each), B doubles, S int32 bar starts, S - 1 meters of three
    int32 (numerator, denominator, leading offset). Total 8 + 8B + 16S bytes.
*/
namespace ExactBeatGridText
{
/** The grid as text; empty when it does not fit the 32-bit layout. */
juce::String encode (const ExactBeatGrid& grid);

/** The bar list carrying the decoded grid, or empty when the text is malformed or does not agree
    with the "BeatTimings" tree and the time signatures it was saved with. Never reads out of
    bounds, whatever the text. */
std::shared_ptr<const BeatTimings> decode (const juce::String& text, const juce::ValueTree& beatTimingsTree,
                                           const std::vector<TimeSignatureInfo>& timeSignatures);

/** Strict standard Base64 (no whitespace, "=" only as final padding); false on any fault. */
bool decodeBase64 (const juce::String& text, std::vector<uint8_t>& bytes);
/** Standard Base64 with padding. */
juce::String encodeBase64 (const std::vector<uint8_t>& bytes);
}
