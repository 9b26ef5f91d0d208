/*
 * Turns a chord label into MIDI notes by collecting its tones in a 24-flag mask, one flag per
 * semitone above the root. Tensions from the variant and from the quality join one extension list,
 * while the triad and extension tables fill the mask. The list then edits the mask token by token,
 * and the set flags are read out upward after the bass.
 */
#include "music/ChordVoicing.h"

#include "music/ChordLabels.h"
#include "music/ChordSymbolFormat.h"
#include "music/NoteNames.h"

namespace
{
constexpr int kLowestRoot = 52; // E3
} // namespace

void unionIntervalMasks (const ChordIntervalMask& a, const ChordIntervalMask& b, ChordIntervalMask& out)
{
    out = a | b;
}

void addIntervalMask (ChordIntervalMask& mask, const ChordIntervalMask& addend)
{
    mask |= addend;
}

void parseChordVariantDegrees (const std::string& variant, std::vector<std::string>& extensions)
{
    size_t at = 0;
    while (at < variant.size())
    {
        if (variant[at] == ',')
        {
            ++at;
            continue;
        }
        bool omission = false;
        if (variant.compare (at, 3, "add") == 0 && variant.size() - at >= 3)
            at += 3;
        else if (variant.compare (at, 4, "omit") == 0 && variant.size() - at >= 4)
        {
            at += 4;
            omission = true;
        }
        else if (variant[at] == '*')
        {
            ++at;
            omission = true;
        }

        int consumed = 0;
        // Stopping when nothing was consumed also guarantees that the loop advances; tokens
        // appended so far stay in the list.
        if (scaleDegreeToSemitones (variant.c_str() + at, true, &consumed) < 0 || consumed <= 0)
            return;
        extensions.push_back ((omission ? "*" : "") + variant.substr (at, static_cast<size_t> (consumed)));
        at += static_cast<size_t> (consumed);
    }
}

void applyExtensionDegree (const std::string& token, ChordIntervalMask& mask)
{
    const bool removal = ! token.empty() && token[0] == '*';
    const int semitones = scaleDegreeToSemitones (token.c_str() + (removal ? 1 : 0), true);
    if (semitones < 0)
        return;
    mask.set (static_cast<size_t> (semitones), ! removal);
}

void chordSymbolToMidiNotes (const std::string& label, std::vector<int>& notes)
{
    notes.clear();
    if (label == "N" || label == "%")
        return;

    std::string root, quality, variant, bass;
    std::vector<std::string> extensions;
    splitChordLabel (label, root, quality, variant, bass, &extensions);
    parseChordVariantDegrees (variant, extensions);
    // A tension written in the quality (C:7b9) sounds like one in the list (C:7(b9)).
    splitChordAlteration (quality, extensions);

    std::string triad, extension;
    // Needs the tensions taken out first: in "7b9" the search would meet 9 before 7 and be left
    // with "7b", which names no triad.
    splitChordQuality (quality, triad, extension);

    ChordIntervalMask mask;
    unionIntervalMasks (triadIntervalMask (triad), extensionIntervalMask (extension), mask);
    mask.set (0);

    // The extension "7" on a diminished triad is the diminished seventh (a sixth above the root),
    // except in the half-diminished chord.
    if (triad == "dim" && extension == "7" && quality.find ("hdim") == std::string::npos)
    {
        mask.reset (10);
        mask.set (9);
    }

    // Applied in list order, so for the same semitone a later token wins over an earlier one.
    for (const auto& token : extensions)
        applyExtensionDegree (token, mask);

    int rootNote = midiNoteFromName (root + "3");
    if (rootNote < 0)
        return;
    if (rootNote < kLowestRoot)
        rootNote += 12;

    int bassNote = rootNote - 12;
    if (! bass.empty() && bass != "1")
    {
        const int s = scaleDegreeToSemitones (bass.c_str(), false);
        if (s >= 0)
        {
            // The candidate lies in 48..59 and stays there if it is more than eight semitones
            // below the root, else it drops an octave. Under root 60, s = 2 gives 50, which stays;
            // s = 4 gives 52, which becomes 40.
            const int b = 48 + (rootNote % 12 + s) % 12;
            bassNote = b < rootNote - 8 ? b : b - 12;
        }
    }
    notes.push_back (bassNote);

    // An altered fifth replaces the perfect fifth ...
    if (mask[7] && (mask[6] || mask[8]))
        mask.reset (7);
    // ... but the altered dominant keeps it beside its flat fifth and flat eleventh.
    if (extension == "alt7")
    {
        // Has to follow the replacement above, which would clear flag 7 if flag 6 were already
        // set.
        mask.set (6);
        mask.set (4);
    }

    for (size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            notes.push_back (rootNote + static_cast<int> (i));
}
