#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>

/*  The meaning of chord quality names, and the tokens of the chord-symbol font.

    All tables are constant data (constant-initialised, so no static-initialisation order issue)
    and may be read from any thread, the audio thread included: lookups allocate nothing.
*/

/** One flag per semitone 0..11 above a chord's root; a set flag means that pitch class sounds. */
using ChordQualityTemplate = std::bitset<12>;

/** One flag per semitone 0..23 above the root; the second octave carries 9ths, 11ths and 13ths. */
using ChordIntervalMask = std::bitset<24>;

/** A quality (or triad, or extension) name and the flags it stands for. */
template <typename Flags>
struct NamedChordFlags
{
    std::string_view name;
    Flags flags;
};

/** A token of a chord symbol and the 16-bit code point that draws it in the chord-symbol font. */
struct ChordGlyph
{
    std::string_view token;
    std::uint16_t code;
};

namespace chordtables
{
constexpr unsigned long long bits (std::initializer_list<int> semitones)
{
    unsigned long long value = 0;
    for (const int s : semitones)
        value |= 1ull << s;
    return value;
}
} // namespace chordtables

/** Quality name (exact, case-sensitive) to the pitch classes of its triad and seventh; ninth,
    eleventh and thirteenth chords reduce to their seventh chord. Read through lookupChordQuality. */
inline constexpr std::array<NamedChordFlags<ChordQualityTemplate>, 37> chordQualityTemplates { {
    { "", chordtables::bits ({ 0, 4, 7 }) },           { "maj", chordtables::bits ({ 0, 4, 7 }) },
    { "min", chordtables::bits ({ 0, 3, 7 }) },        { "m", chordtables::bits ({ 0, 3, 7 }) },
    { "aug", chordtables::bits ({ 0, 4, 8 }) },        { "dim", chordtables::bits ({ 0, 3, 6 }) },
    { "sus4", chordtables::bits ({ 0, 5, 7 }) },       { "sus2", chordtables::bits ({ 0, 2, 7 }) },
    { "7", chordtables::bits ({ 0, 4, 7, 10 }) },      { "9", chordtables::bits ({ 0, 4, 7, 10 }) },
    { "b9", chordtables::bits ({ 0, 4, 7, 10 }) },     { "#9", chordtables::bits ({ 0, 4, 7, 10 }) },
    { "11", chordtables::bits ({ 0, 4, 7, 10 }) },     { "#11", chordtables::bits ({ 0, 4, 7, 10 }) },
    { "13", chordtables::bits ({ 0, 4, 7, 10 }) },     { "b13", chordtables::bits ({ 0, 4, 7, 10 }) },
    { "maj7", chordtables::bits ({ 0, 4, 7, 11 }) },   { "maj9", chordtables::bits ({ 0, 4, 7, 11 }) },
    { "maj13", chordtables::bits ({ 0, 4, 7, 11 }) },  { "min7", chordtables::bits ({ 0, 3, 7, 10 }) },
    { "m7", chordtables::bits ({ 0, 3, 7, 10 }) },     { "min9", chordtables::bits ({ 0, 3, 7, 10 }) },
    { "m9", chordtables::bits ({ 0, 3, 7, 10 }) },     { "min11", chordtables::bits ({ 0, 3, 7, 10 }) },
    { "m11", chordtables::bits ({ 0, 3, 7, 10 }) },    { "min13", chordtables::bits ({ 0, 3, 7, 10 }) },
    { "m13", chordtables::bits ({ 0, 3, 7, 10 }) },    { "minmaj7", chordtables::bits ({ 0, 3, 7, 11 }) },
    { "mm7", chordtables::bits ({ 0, 3, 7, 11 }) },    { "maj6", chordtables::bits ({ 0, 4, 7, 9 }) },
    { "6", chordtables::bits ({ 0, 4, 7, 9 }) },       { "min6", chordtables::bits ({ 0, 3, 7, 9 }) },
    { "m6", chordtables::bits ({ 0, 3, 7, 9 }) },      { "dim7", chordtables::bits ({ 0, 3, 6, 9 }) },
    { "hdim7", chordtables::bits ({ 0, 3, 6, 10 }) },  { "1", chordtables::bits ({ 0 }) },
    { "5", chordtables::bits ({ 0, 7 }) },
} };

/** Triad names, as splitChordQuality gives them, to their intervals. */
inline constexpr std::array<NamedChordFlags<ChordIntervalMask>, 10> triadIntervalTable { {
    { "", chordtables::bits ({ 0, 4, 7 }) },    { "maj", chordtables::bits ({ 0, 4, 7 }) },
    { "min", chordtables::bits ({ 0, 3, 7 }) }, { "m", chordtables::bits ({ 0, 3, 7 }) },
    { "dim", chordtables::bits ({ 0, 3, 6 }) }, { "aug", chordtables::bits ({ 0, 4, 8 }) },
    { "sus2", chordtables::bits ({ 0, 2, 7 }) }, { "sus4", chordtables::bits ({ 0, 5, 7 }) },
    { "1", chordtables::bits ({ 0 }) },          { "5", chordtables::bits ({ 0, 7 }) },
} };

/** Extension names, as splitChordQuality gives them, to what they add to the triad. */
inline constexpr std::array<NamedChordFlags<ChordIntervalMask>, 12> extensionIntervalTable { {
    { "7", chordtables::bits ({ 10 }) },
    { "9", chordtables::bits ({ 10, 14 }) },
    { "11", chordtables::bits ({ 10, 14, 17 }) },
    { "13", chordtables::bits ({ 10, 14, 17, 21 }) },
    { "maj7", chordtables::bits ({ 11 }) },
    { "maj9", chordtables::bits ({ 11, 14 }) },
    { "maj11", chordtables::bits ({ 11, 14, 17 }) },
    { "maj13", chordtables::bits ({ 11, 14, 17, 21 }) },
    { "6", chordtables::bits ({ 9 }) },
    { "69", chordtables::bits ({ 9, 14 }) },
    { "7b5", chordtables::bits ({ 6, 10 }) },
    { "alt7", chordtables::bits ({ 10 }) },
} };

// ---- chord-symbol font tokens, in the order the renderer tries them ---------------------------

/** Raised digits of extensions; the font has no raised 8, so "8" draws as the 9. */
inline constexpr std::array<ChordGlyph, 9> chordDigitGlyphs { {
    { "1", 185 }, { "2", 217 }, { "3", 218 }, { "4", 219 }, { "5", 220 },
    { "6", 221 }, { "7", 222 }, { "8", 223 }, { "9", 223 },
} };

/** Triad signs with a lower-case m for minor (notation style 0). */
inline constexpr std::array<ChordGlyph, 7> triadSignGlyphsM { {
    { "min", 109 }, { "dim", 186 }, { "aug", 38 }, { "o", 176 }, { "m", 109 }, { "1", 185 }, { "5", 220 },
} };

/** Triad signs with a small-capital MIN for minor (notation style 2). */
inline constexpr std::array<ChordGlyph, 5> triadSignGlyphsMin { {
    { "min", 166 }, { "dim", 186 }, { "aug", 38 }, { "o", 176 }, { "m", 166 },
} };

/** Triad signs with the second m form for minor (notation style 1). */
inline constexpr std::array<ChordGlyph, 5> triadSignGlyphsAltM { {
    { "min", 338 }, { "dim", 186 }, { "aug", 38 }, { "o", 176 }, { "m", 338 },
} };

/** Quality words with "maj" drawn as the letters "ma" (notation styles 0 and 2). */
inline constexpr std::array<ChordGlyph, 11> qualityWordGlyphsMa { {
    { "maj6", 221 }, { "maj", 44 }, { "M", 179 }, { "alt", 161 }, { "add", 39 }, { "sus", 8220 },
    { "omit", 59 }, { "69", 37 }, { "x", 120 }, { "bb", 187 }, { "+", 38 },
} };

/** Quality words with "maj" drawn as the major-seventh triangle (notation style 1). */
inline constexpr std::array<ChordGlyph, 10> qualityWordGlyphsTriangle { {
    { "maj6", 221 }, { "maj", 94 }, { "M", 179 }, { "alt", 161 }, { "add", 39 }, { "sus", 8220 },
    { "omit", 59 }, { "x", 120 }, { "bb", 187 }, { "+", 38 },
} };

// ---- lookups ----------------------------------------------------------------------------------

/** The intervals of a triad name, or the empty mask for a name the table lacks. The reference
    points into constant data; copy before changing. */
const ChordIntervalMask& triadIntervalMask (std::string_view name);

/** What an extension name adds to the triad, or the empty mask for the empty name and names
    the table lacks. The reference points into constant data. */
const ChordIntervalMask& extensionIntervalMask (std::string_view name);
