/*
 * Checks the path from a chord label to the MIDI notes that sound it, along with two steps on the
 * way: turning variant text into extension tokens, and applying tokens to a mask of intervals.
 * Output containers start with old contents, because the functions differ in whether they replace
 * or append.
 */
#include "music/ChordVoicing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct VoicingCase
{
    const char* label;
    // The bass comes first and lies between 40 and 51. The chord tones are counted from the root
    // placed between 52 and 63, so C:maj gives 48, then 60, 64, 67. A slash moves only the bass:
    // C:maj/3 starts on 40 and keeps the other three.
    std::vector<int> notes;
};

const VoicingCase kVoicingCases[] = {
    { "C:maj", { 48, 60, 64, 67 } },
    { "C", { 48, 60, 64, 67 } },
    { "A:min7", { 45, 57, 60, 64, 67 } },
    { "C:maj/3", { 40, 60, 64, 67 } },
    { "C:maj/2", { 50, 60, 64, 67 } },
    { "G:7(b9)", { 43, 55, 59, 62, 65, 68 } },
    { "D:maj~omit5", { 50, 62, 66 } },
    { "D:maj(*5)", { 50, 62, 66 } },
    { "C:7b5", { 48, 60, 64, 66, 70 } },
    { "C:aug7", { 48, 60, 64, 68, 70 } },
    { "C:alt7", { 48, 60, 64, 66, 67, 70 } },
    { "F:sus4(9)", { 41, 53, 58, 60, 67 } },
    { "N", {} },
    { "%", {} },
    { "X:maj", {} },
    { "", {} },
    { "E:min", { 40, 52, 55, 59 } },
    { "D#:maj", { 51, 63, 67, 70 } },
    { "C:maj/x", { 48, 60, 64, 67 } },
    { "C:maj~add9", { 48, 60, 64, 67, 74 } },
    { "C:13", { 48, 60, 64, 67, 70, 74, 77, 81 } },
    { "C:69", { 48, 60, 64, 67, 69, 74 } },
    { "C:5", { 48, 60, 67 } },
    { "C:1", { 48, 60 } },
    // The sus4 of a seventh chord stays.
    { "C:7sus4", { 48, 60, 65, 67, 70 } },
    { "C:sus47", { 48, 60, 65, 67, 70 } },
    // A capital M is major; mM7 is minor with a major seventh.
    { "C:M7", { 48, 60, 64, 67, 71 } },
    { "C:mM7", { 48, 60, 63, 67, 71 } },
    // A label without a colon is read with its quality.
    { "Cmaj7", { 48, 60, 64, 67, 71 } },
    { "Am", { 45, 57, 60, 64 } },
    // The diminished seventh is a sixth above the root; the half-diminished keeps its minor seventh.
    { "C:dim7", { 48, 60, 63, 66, 69 } },
    { "C:hdim7", { 48, 60, 63, 66, 70 } },
    // A tension in the quality sounds like one in the list.
    { "C:7b9", { 48, 60, 64, 67, 70, 73 } },
    { "C:b9", { 48, 60, 64, 67, 70, 73 } },
};
} // namespace

TEST (ChordVoicingTest, LabelsGiveBassThenCloseChordTones)
{
    // Shared by all rows and never cleared here. The call must replace the contents, even for "N",
    // which has to leave the list empty.
    std::vector<int> notes { 1, 2, 3 };
    for (const auto& c : kVoicingCases)
    {
        chordSymbolToMidiNotes (c.label, notes);
        EXPECT_EQ (notes, c.notes) << c.label;
    }
}

TEST (ChordVoicingTest, VariantDegreesBecomeExtensionTokens)
{
    // "add" is dropped and "omit" becomes a star, so "add9,omit5" gives "9" and "*5". Text without
    // a readable degree adds no token.
    struct Case
    {
        const char* variant;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        { "add9", { "9" } },           { "omit5", { "*5" } },     { "*3", { "*3" } },
        { "b13", { "b13" } },          { "add9,omit5", { "9", "*5" } },
        { "9,11", { "9", "11" } },         { "addx", {} },            { "", {} },
        { "add", {} },
    };
    for (const auto& c : cases)
    {
        // This entry must survive, since new tokens are appended to the list.
        std::vector<std::string> tokens { "kept" };
        parseChordVariantDegrees (c.variant, tokens);
        auto expected = c.tokens;
        expected.insert (expected.begin(), "kept");
        EXPECT_EQ (tokens, expected) << c.variant;
    }
}

TEST (ChordVoicingTest, ExtensionDegreesSetAndClearIntervals)
{
    // Each bit is a distance in semitones above the root. A thirteenth is 21, so "b13" sets bit
    // 20, and the star clears the same bit.
    ChordIntervalMask mask;
    applyExtensionDegree ("b13", mask);
    EXPECT_TRUE (mask[20]);
    applyExtensionDegree ("*b13", mask);
    EXPECT_FALSE (mask[20]);
    // Neither token names a degree, so the mask must remain as empty as the line before left it.
    applyExtensionDegree ("x", mask);
    applyExtensionDegree ("*", mask);
    EXPECT_TRUE (mask.none());

    // The union is written to the third argument only. The last check relies on that: a still
    // holds 0b1001 when bit 23 is added to it.
    ChordIntervalMask a (0b1001), b (0b0110), out;
    unionIntervalMasks (a, b, out);
    EXPECT_EQ (out, ChordIntervalMask (0b1111));
    addIntervalMask (a, ChordIntervalMask (1u << 23));
    EXPECT_EQ (a, ChordIntervalMask ((1u << 23) | 0b1001));
}
