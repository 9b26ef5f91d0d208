#pragma once

#include <string>

/** A chord label spelled for an exported file (MIDI markers, MusicXML harmonies): the root, after
    a transposition, named as the song's key spells it (C major's spelling for an empty or unknown
    key), the quality and variant as stored, and the bass note's name when the bass is not the root
    (the degree text itself when it is not a degree). Extensions and alterations are dropped. */
struct ExportChordSpelling
{
    bool noChord = true;
    std::string root;       ///< "Db", "F#"
    std::string quality;    ///< "maj7", "min", "" (alterations cut off)
    std::string variant;    ///< "add9", ""
    std::string bass;       ///< "F#", or empty when the bass is the root

    static ExportChordSpelling of (const std::string& label, const std::string& keyName, int transposeSemitones);

    /** root + quality + variant, "/" and the bass when there is one; "NC" for no chord. */
    std::string markerText() const;
};
