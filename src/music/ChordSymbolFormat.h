#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/*  Chord symbols as the chord lane draws them, and the split of a chord quality into the parts
    the chord editor offers.

    A chord symbol is a string of code points of the chord-symbol font: letters and digits stand
    for themselves, the codes below (and those of the glyph tables in ChordTables.h) for the
    special signs. Pure functions; any thread.
*/

namespace chordsymbol
{
inline constexpr juce::juce_wchar kLineBreak = 10;     // stacked form only
inline constexpr juce::juce_wchar kSlash = 63;         // before the bass
inline constexpr juce::juce_wchar kRepeat = 163;       // the label "%"
inline constexpr juce::juce_wchar kFlat = 168;
inline constexpr juce::juce_wchar kSharp = 169;
inline constexpr juce::juce_wchar kNoChord = 181;
inline constexpr juce::juce_wchar kPowerChord = 220;
/** Separates extensions in a list: the comma's own code 44 draws "ma" in the chord font, so
    "(9,11)" would otherwise read as "(911)". A private-use code of our font. */
inline constexpr juce::juce_wchar kExtensionSeparator = 0xE02C;
} // namespace chordsymbol

/** Chord notations of the chord lane ("ChordNotationFormat"). */
enum class ChordNotation
{
    letters = 0,
    nashville = 1,
    roman = 2
};

/** The chord-font string of a label in one notation, relative to a key index (0..23; 24 or more,
    and no key, count as C major). With `multiLine` the quality and the bass go on lines of their
    own. A label that cannot be read comes back unchanged. */
juce::String formatChordSymbol (const juce::String& label, int keyIndex, int notationFormat, bool multiLine);

/** Indices into the chord editor's lists: triads maj, min, dim, aug, sus2, sus4, 5, 1 and
    extended forms 7, 9, 11, 13, maj7, maj9, maj11, maj13, 6, 69, 7b5, alt7; -1 for none. */
struct ChordQualitySplit
{
    int triadIndex = -1;
    int extendedIndex = -1;
};

/** Splits a quality into its triad ("min") and extended form ("7"): min7 -> min, 7; hdim7 ->
    dim, 7; maj9 -> maj, maj9; 7sus4 -> sus4, 7; mm7 (the minor-major seventh) -> min, maj7.
    Without a triad name the triad is "maj" for an empty remainder, "min" for "m", else empty. */
ChordQualitySplit splitChordQuality (const std::string& quality, std::string& triad, std::string& extendedForm);

/** Moves the altered tensions (b9, #9, #11, b13) out of a quality into the extension list, and
    completes a quality that had no extended form besides them: b9 -> 7 (b9), 7#9 -> 7 (#9),
    maj7#11 -> maj7 (#11), m7b9#11 -> m7 (b9, #11). A quality without them is left alone. */
void splitChordAlteration (std::string& quality, std::vector<std::string>& extensions);
