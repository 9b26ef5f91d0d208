/*
 * Spells a chord label for export by transposing the whole label, splitting it into parts and
 * naming the root in the key and the bass relative to that root.
 */
#include "model/ExportChordSpelling.h"

#include "music/ChordLabels.h"
#include "music/ChordSymbolFormat.h"
#include "music/KeyNames.h"
#include "music/NoteNames.h"

#include <algorithm>
#include <vector>

ExportChordSpelling ExportChordSpelling::of (const std::string& chordLabel, const std::string& keyName, int transposeSemitones)
{
    auto label = chordLabel;
    if (transposeSemitones != 0)
        label = transposeChordName (label, transposeSemitones);

    std::string root, quality, variant, bass;
    std::vector<std::string> extensions;
    splitChordLabel (label, root, quality, variant, bass, &extensions);
    splitChordAlteration (quality, extensions);

    // Starts as "no chord", so returning early for "N" or an unreadable root needs no further
    // setup.
    ExportChordSpelling spelling;
    const int pitchClass = root == "N" ? -1 : noteNameToPitchClass (root.c_str(), false, true);
    if (pitchClass < 0)
        return spelling;

    spelling.noChord = false;
    // A negative index for a key that is not found becomes 0.
    spelling.root = pitchClassNameInKey (pitchClass, std::max (0, keyNameToIndex (keyName)));
    spelling.quality = quality;
    spelling.variant = variant;
    // The bass is a scale degree, so "1" is the root itself and is left empty, which keeps
    // markerText from adding a slash.
    if (! bass.empty() && bass != "1")
    {
        const int semitones = scaleDegreeToSemitones (bass.c_str(), false);
        spelling.bass = semitones >= 0 ? spellTransposedNote (spelling.root, semitones, ! isMajorQuality ((quality + variant).c_str()))
                                       : bass;
    }
    return spelling;
}

std::string ExportChordSpelling::markerText() const
{
    if (noChord)
        return "NC";
    return root + quality + variant + (bass.empty() ? "" : "/" + bass);
}
