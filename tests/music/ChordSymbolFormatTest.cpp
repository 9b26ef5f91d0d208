/*
 * Checks how chord labels become display characters and how a chord quality is cut into parts. One
 * table goes through formatChordSymbol and is compared code by code, so a wrong glyph shows up as
 * a number. The later tables feed quality strings to splitChordQuality and splitChordAlteration,
 * which answer through reference parameters that the caller sets up first. Rows do not depend on
 * each other, so a new case can be added anywhere in its table.
 */
#include "music/ChordSymbolFormat.h"
#include "music/KeyNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Converted to int so that it can stand among the plain integer codes of a row.
constexpr int kSep = static_cast<int> (chordsymbol::kExtensionSeparator);

// Steps through the string by character rather than by byte, so a code such as 8220 gives one
// entry however the string stores it. The walk ends at the terminating null, and an empty string
// gives an empty list.
std::vector<int> codesOf (const juce::String& symbol)
{
    std::vector<int> codes;
    for (auto p = symbol.getCharPointer(); ! p.isEmpty(); ++p)
        codes.push_back (static_cast<int> (*p));
    return codes;
}

struct FormatCase
{
    const char* label;
    // Semitones of the tonic above C, with 12 added for a minor key. At 9 the chord on A prints
    // 185, the code that the chord on C gets at 0; at 21 the A minor chord prints as "i".
    int key;
    int notation; // 0 letters, 1 Nashville, 2 Roman
    bool multiLine;
    // Letters and digits appear as themselves and the other numbers are the codes of special
    // signs. Code 10 is the line break of a stacked symbol: D:min7 gives D, 109, 10, 7, and G:/3
    // breaks before its slash sign 63.
    std::vector<int> codes;
};

const FormatCase kFormatCases[] = {
    { "N", 0, 0, false, { 181 } },
    { "N.C.", 0, 0, false, { 181 } },
    { "X", 0, 1, false, { 181 } },
    { "%", 0, 2, false, { 163 } },
    { "D:min7", 0, 0, false, { 'D', 109, '7' } },
    { "D:min7", 0, 2, false, { 'i', 'i', '7' } },
    { "D:min7", 0, 1, false, { 217, 338, '7' } },
    { "D:min7", 0, 0, true, { 'D', 109, 10, '7' } },
    { "A:maj7", 0, 0, false, { 'A', 44, '7' } },
    { "A:maj7", 9, 1, false, { 185, 94, '7' } },
    { "E:sus47", 0, 0, false, { 'E', '7', 8220, '4' } },
    { "E:sus47", 0, 0, true, { 'E', 10, '7', 8220, '4' } },
    { "F:sus4(9)", 0, 0, false, { 'F', 8220, '4', '(', '9', ')' } },
    { "E:sus47(9)", 0, 0, false, { 'E', '7', 8220, '4', '(', '9', ')' } },
    { "G:/3", 0, 0, false, { 'G', 63, 'B' } },
    { "G:/3", 0, 0, true, { 'G', 10, 63, 'B' } },
    { "G:min/b3", 0, 0, false, { 'G', 109, 63, 'B', 168 } },
    { "D:min/b3", 0, 0, false, { 'D', 109, 63, 'F' } },
    // The comma between extensions gets a sign of its own (its code 44 would draw "ma").
    { "A:maj7(9,11)", 0, 0, false, { 'A', 44, '7', '(', '9', kSep, '1', '1', ')' } },
    { "C:13", 0, 0, false, { 'C', '1', '3' } },
    { "C:1", 0, 0, false, { 'C', 185 } },
    { "C:5", 0, 0, false, { 'C', 220 } },
    { "C:5", 0, 2, false, { 'I', 220 } },
    { "C:5", 0, 1, false, { 185, '5' } },
    { "C:dim7", 0, 0, false, { 'C', 186, '7' } },
    { "C:aug", 0, 1, false, { 185, 38 } },
    { "C:o7", 0, 0, false, { 'C', 176, '7' } },
    { "C:omit3", 0, 0, false, { 'C', 59, '3' } },
    { "C:7alt", 0, 0, false, { 'C', '7', 161 } },
    { "C:maj6", 0, 0, false, { 'C', 221 } },
    { "C:69", 0, 0, false, { 'C', 37 } },
    { "C:69", 0, 1, false, { 185, '6', '9' } },
    { "C:7~add9", 0, 0, false, { 'C', '7', 39, '9' } },
    { "C:mM7", 0, 0, false, { 'C', 109, 179, '7' } },
    { "C:M7", 0, 0, false, { 'C', 44, '7' } },
    { "Am", 0, 0, false, { 'A', 109 } },
    { "Bb:7", 0, 2, false, { 168, 'V', 'I', 'I', '7' } },
    { "F#:min", 2, 0, false, { 'F', 169, 109 } },
    { "Gb:7", 4, 0, false, { 'F', 169, '7' } },
    { "Eb:7", 0, 1, false, { 168, 218, '7' } },
    { "C:/5", 0, 2, false, { 'I', 63, 'V' } },
    { "C:/3", 0, 1, false, { 185, 63, 218 } },
    { "C:/b7", 0, 1, false, { 185, 63, 168, 222 } },
    { "C:/x", 0, 0, false, { 'C', 63, 'x' } },
    // In B major a G-sharp minor chord over its seventh reads G#m/F#, vi/V, 6m/5.
    { "G#:min/b7", 11, 0, false, { 'G', 169, 109, 63, 'F', 169 } },
    { "Ab:min/b7", 11, 0, false, { 'G', 169, 109, 63, 'F', 169 } },
    { "G#:min/b7", 11, 2, false, { 'v', 'i', 63, 'V' } },
    { "G#:min/b7", 8, 0, false, { 'A', 168, 109, 63, 'G', 168 } },
    // Key index 24 or more, and no key, count as C major.
    { "D:min7", 24, 1, false, { 217, 338, '7' } },
    { "D:min7", -1, 1, false, { 217, 338, '7' } },
    { "A:min", 21, 2, false, { 'i' } },
};
} // namespace

TEST (ChordSymbolFormatTest, FormatsLabelsInTheThreeNotations)
{
    initKeySpellingMap();
    for (const auto& c : kFormatCases)
    {
        // The same label occurs with several keys and notations, so the label alone would not
        // identify a failing row.
        SCOPED_TRACE (std::string (c.label) + " key " + std::to_string (c.key) + " notation " + std::to_string (c.notation)
                      + (c.multiLine ? " stacked" : ""));
        EXPECT_EQ (codesOf (formatChordSymbol (c.label, c.key, c.notation, c.multiLine)), c.codes);
    }
}

TEST (ChordSymbolFormatTest, UnreadableLabelsComeBackUnchanged)
{
    for (const char* label : { "Hm", "Intro", ":maj" })
        EXPECT_EQ (formatChordSymbol (label, 0, 0, false), juce::String (label)) << label;
}

TEST (ChordSymbolFormatTest, SplitQualityIntoTriadAndExtendedForm)
{
    struct Case
    {
        const char* quality;
        const char* triad;
        const char* extended;
        // The two indexes number the triads and the extended forms separately, and -1 means that
        // the part is absent. For "m7b5" the triad is "min" with index 1 and the extended form
        // "7b5" with index 10.
        int triadIndex;
        int extendedIndex;
    };
    // A quality that names no triad counts as major, so "" and "69" both give "maj". Only the
    // unreadable "xyz" leaves both strings empty and both indexes at -1.
    const Case cases[] = {
        { "min7", "min", "7", 1, 0 },    { "maj7", "maj", "maj7", 0, 4 }, { "m7b5", "min", "7b5", 1, 10 },
        { "sus4", "sus4", "", 5, -1 },   { "hdim7", "dim", "7", 2, 0 },   { "maj9", "maj", "maj9", 0, 5 },
        { "m11", "min", "11", 1, 2 },    { "", "maj", "", 0, -1 },        { "m", "min", "", 1, -1 },
        { "69", "maj", "69", 0, 9 },     { "alt7", "maj", "alt7", 0, 11 }, { "5", "5", "", 6, -1 },
        { "1", "1", "", 7, -1 },         { "aug", "aug", "", 3, -1 },     { "sus2", "sus2", "", 4, -1 },
        { "dim7", "dim", "7", 2, 0 },    { "maj13", "maj", "maj13", 0, 7 }, { "6", "maj", "6", 0, 8 },
        { "xyz", "", "", -1, -1 },
        // The triad after the extended form is kept.
        { "7sus4", "sus4", "7", 5, 0 },  { "9sus2", "sus2", "9", 4, 1 },
        // A digit after the seventh is an alteration, not a power chord.
        { "7#5", "maj", "7", 0, 0 },
        // mM7, lower-cased, is the minor triad with a major seventh.
        { "mm7", "min", "maj7", 1, 4 },  { "mmaj7", "min", "maj7", 1, 4 }, { "minmaj7", "min", "maj7", 1, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.quality);
        // Filled with junk on purpose: "sus4" expects an empty extended form, so the test fails if
        // the function leaves an output untouched instead of clearing it.
        std::string triad = "stale", extended = "stale";
        const auto split = splitChordQuality (c.quality, triad, extended);
        EXPECT_EQ (triad, c.triad);
        EXPECT_EQ (extended, c.extended);
        EXPECT_EQ (split.triadIndex, c.triadIndex);
        EXPECT_EQ (split.extendedIndex, c.extendedIndex);
    }
}

TEST (ChordSymbolFormatTest, SplitAlterationMovesTensionsToTheList)
{
    struct Case
    {
        const char* quality;
        const char* rest;
        std::vector<std::string> extensions;
    };
    // A bare tension brings in the extended form below it: "b9" leaves "7", "#11" leaves "9" and
    // "b13" leaves "11". The flat fifth of "7b5" is not a tension and stays in the quality.
    const Case cases[] = {
        { "b9", "7", { "b9" } },
        { "#9", "7", { "#9" } },
        { "#11", "9", { "#11" } },
        { "b13", "11", { "b13" } },
        // A quality that names its extended form keeps it as it is.
        { "7#9", "7", { "#9" } },
        { "maj7#11", "maj7", { "#11" } },
        { "m7b9", "m7", { "b9" } },
        // Every tension is kept, and so is what follows them.
        { "7b9#11", "7", { "b9", "#11" } },
        { "7b9sus4", "7sus4", { "b9" } },
        { "min7", "min7", {} },
        { "7b5", "7b5", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.quality);
        // The function shortens this string in place, so each row works on a copy and the table
        // stays constant.
        std::string quality = c.quality;
        std::vector<std::string> extensions;
        splitChordAlteration (quality, extensions);
        EXPECT_EQ (quality, c.rest);
        EXPECT_EQ (extensions, c.extensions);
    }
}
