#pragma once

#include "music/ChordTables.h"

#include <string>
#include <vector>

/*  The notes the piano bar sounds for a chord label: a bass note, then the chord tones in close
    position above a root between E3 (52) and D#4 (63).

    Pure functions over constant tables; the piano bar calls them on the message thread and on the
    audio thread. They allocate strings and list storage.
*/

/** Clears `notes` and fills it with MIDI note numbers: element 0 the bass, then the chord tones in
    ascending order. Empty for "N", "%" and labels whose root is not a note. Extensions in
    parentheses and the "~" variant (add, omit, "*" degrees) are honoured. */
void chordSymbolToMidiNotes (const std::string& label, std::vector<int>& notes);

/** Appends the degree tokens of a variant text to a list: "add9" gives "9", "omit5" and "*5"
    give "*5", "b13" gives "b13". Stops at the first text that is not a degree. */
void parseChordVariantDegrees (const std::string& variant, std::vector<std::string>& extensions);

/** Sets the interval of a degree token ("9", "b13"), or clears it for a removal ("*5"); a token
    that is not a degree changes nothing. */
void applyExtensionDegree (const std::string& token, ChordIntervalMask& mask);

/** Writes the flag-wise union of two masks to `out`. */
void unionIntervalMasks (const ChordIntervalMask& a, const ChordIntervalMask& b, ChordIntervalMask& out);

/** Adds the flags of `addend` to `mask`. */
void addIntervalMask (ChordIntervalMask& mask, const ChordIntervalMask& addend);
