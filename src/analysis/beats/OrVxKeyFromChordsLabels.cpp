/*
 * Turns a chord label into a root and twelve flags for the pitch classes it sounds.
 * chordPitchClasses splits the label, reads the root and only then looks up the quality; a label
 * that stops at the root step comes back with root -1 and all flags 0.
 */
#include "analysis/beats/OrVxKeyFromChordsLabels.h"

#include "music/ChordLabels.h"
#include "music/ChordTables.h"
#include "music/NoteNames.h"

namespace keyfromchords
{
std::optional<std::array<float, 12>> qualityTemplate (const std::string& quality)
{
    for (const auto& entry : chordQualityTemplates)
    {
        if (entry.name != quality)
            continue;
        std::array<float, 12> tones {};
        for (size_t s = 0; s < tones.size(); ++s)
            tones[s] = entry.flags[s] ? 1.0f : 0.0f;
        return tones;
    }
    return std::nullopt;
}

void splitLabel (const std::string& label, std::string& rootText, std::string& quality)
{
    // The extension list is split off, so "G:7(b9)" counts as its seventh chord.
    std::string variant, bass;
    std::vector<std::string> extensions;
    splitChordLabel (label, rootText, quality, variant, bass, &extensions);
}

ChordPitchClasses chordPitchClasses (const std::string& label)
{
    ChordPitchClasses result;

    std::string rootText, quality;
    splitLabel (label, rootText, quality);
    if (rootText == "N" || rootText.empty())
        return result;

    result.root = noteNameToPitchClass (rootText.c_str(), false, true); // "H" or "?" is no root
    if (result.root < 0 || result.root > 11)
    {
        result.root = -1;
        return result;
    }

    // The root goes into the lookup, so index i is an absolute pitch class: a G major triad (root
    // 7) sets 7, 11 and 2.
    const auto tones = lookupChordQuality (quality, result.root);
    for (size_t i = 0; i < 12; ++i)
        result.flags[i] = tones[i] ? 1.0f : 0.0f;
    return result;
}

bool isMajorQuality (const std::string& quality)
{
    // Without the leading :: the name would resolve to this function itself, and the call would
    // recurse without end.
    return ::isMajorQuality (quality.c_str());
}
} // namespace keyfromchords
