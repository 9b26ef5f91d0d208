/*
 * Checks the arithmetic and spelling of key names: conversion to an index, transposing, relative
 * keys, note spelling and key signatures. Most tests walk a table of rows, and SCOPED_TRACE names
 * the row that fails. The fixture fills the shared spelling map before any test of the suite runs,
 * so the tests may run in any order. Both "" and "-" stand for having no key, and each function
 * has its own answer for them.
 */
#include "music/KeyNames.h"

#include <gtest/gtest.h>

namespace
{
class KeyNamesTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite, not before each test.
    static void SetUpTestSuite() { initKeySpellingMap(); }
};

struct IndexCase
{
    const char* key;
    // Major keys count semitones from C, and minor keys follow after an offset of 12: Am is 12 + 9
    // = 21. No key gives -1.
    int index;
};

const IndexCase kIndexCases[] = {
    { "C", 0 }, { "F#", 6 }, { "Am", 21 }, { "Bbm", 22 }, { "-", -1 }, { "", -1 }, { "G#m", 20 },
};

struct TransposeCase
{
    const char* key;
    int semitones;
    const char* expected;
};

// Steps wrap around the octave in both directions: C by -13 lands on 11, which is B. A shift of 0
// still respells, so C# becomes Db, and an empty name comes back as "-".
const TransposeCase kTransposeCases[] = {
    { "C", 1, "Db" },   { "Am", 1, "Bbm" }, { "Em", 2, "F#m" }, { "B", 1, "C" },  { "F#", -1, "F" },
    { "", 3, "-" },     { "-", 3, "-" },    { "C#", 0, "Db" },  { "C", -13, "B" }, { "Am", 24, "Am" },
    { "Dm", -36, "Dm" },
};

struct IntervalCase
{
    const char* from;
    const char* to;
    int expected;
};

// Both keys are reduced to their major first, so Am to C is 0. The result lies between -6 and 5: C
// to G is -5 rather than 7, and the tritone from C to F# goes down. If either key is missing, it
// is 0.
const IntervalCase kIntervalCases[] = {
    { "C", "G", -5 }, { "C", "F", 5 },  { "C", "F#", -6 }, { "Am", "C", 0 },
    { "Em", "G", 0 }, { "-", "G", 0 },  { "G", "", 0 },    { "Am", "Bbm", 1 },
};

struct RelativeCase
{
    const char* key;
    const char* expected;
};

// Here no key is returned as it was given: "" stays "" and does not turn into "-" as it does when
// transposing.
const RelativeCase kRelativeMinorCases[] = {
    { "C", "Am" }, { "Eb", "Cm" }, { "F#", "Ebm" }, { "-", "-" }, { "", "" }, { "G", "Em" },
};

const RelativeCase kRelativeMajorCases[] = {
    { "Am", "C" }, { "F#m", "A" }, { "Ebm", "Gb" }, { "Bbm", "Db" }, { "-", "-" }, { "", "" },
};

struct SpellCase
{
    const char* root;
    int semitones;
    // Affects the third above G, which is A# without the flag and Bb with it. G# by 10 gives F#
    // either way.
    bool minorOnG;
    const char* expected;
};

const SpellCase kSpellCases[] = {
    { "D", 4, false, "F#" }, { "Db", 10, false, "Cb" }, { "G", 3, false, "A#" }, { "G", 3, true, "Bb" },
    { "C#", 4, false, "E#" }, { "F", -12, false, "F" },
    // A slash bass keeps the root's own sharps or flats: G#m over F#, not Gb.
    { "G#", 10, true, "F#" }, { "G#", 10, false, "F#" }, { "Gb", 10, true, "E" }, { "Db", 7, false, "Ab" },
    { "Ab", 4, true, "C" },
};
} // namespace

TEST_F (KeyNamesTest, KeyNameToIndex)
{
    for (const auto& c : kIndexCases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (keyNameToIndex (c.key), c.index);
    }
}

TEST_F (KeyNamesTest, TransposeKeyNameSpellsMajorsWithFlats)
{
    for (const auto& c : kTransposeCases)
    {
        SCOPED_TRACE (std::string (c.key) + " by " + std::to_string (c.semitones));
        EXPECT_EQ (transposeKeyName (c.key, c.semitones), c.expected);
    }
}

TEST_F (KeyNamesTest, KeyTransposeIntervalComparesRelativeMajors)
{
    for (const auto& c : kIntervalCases)
    {
        SCOPED_TRACE (std::string (c.from) + " -> " + c.to);
        EXPECT_EQ (keyTransposeInterval (c.from, c.to), c.expected);
    }
}

TEST_F (KeyNamesTest, RelativeKeys)
{
    for (const auto& c : kRelativeMinorCases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (relativeMinorKeyName (c.key), c.expected);
    }
    for (const auto& c : kRelativeMajorCases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (relativeMajorKeyName (c.key), c.expected);
    }
}

TEST_F (KeyNamesTest, SpellTransposedNoteUsesTheRootsKey)
{
    for (const auto& c : kSpellCases)
    {
        SCOPED_TRACE (std::string (c.root) + " + " + std::to_string (c.semitones));
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ (spellTransposedNote (c.root, c.semitones, c.minorOnG), c.expected);
    }
}

TEST_F (KeyNamesTest, SpellingTableAndFlatKeys)
{
    EXPECT_EQ (keySpellingRow ("Gb"), 6);
    // A row number is not a pitch class, since B# has row 32. "Am" has no row because the table is
    // looked up by root name, without the minor suffix.
    EXPECT_EQ (keySpellingRow ("B#"), 32);
    EXPECT_FALSE (keySpellingRow ("H").has_value());
    EXPECT_FALSE (keySpellingRow ("Am").has_value());

    EXPECT_TRUE (isFlatKey ("Bbm"));
    EXPECT_TRUE (isFlatKey ("Cb"));
    EXPECT_FALSE (isFlatKey ("G"));
    EXPECT_FALSE (isFlatKey ("Am"));

    EXPECT_TRUE (isNoKey (""));
    EXPECT_TRUE (isNoKey ("-"));
    EXPECT_FALSE (isNoKey ("C"));
}

TEST_F (KeyNamesTest, KeySignaturesOfKeyNames)
{
    struct Case
    {
        const char* key;
        // Negative values count flats and positive values count sharps, from -7 for Cb to 7 for
        // C#.
        int fifths;
        bool minor;
    };
    // The fifteen major and minor names at both ends and between; any other name is C major.
    const Case cases[] = {
        { "Cb", -7, false }, { "F", -1, false },  { "C", 0, false },  { "C#", 7, false }, { "Abm", -7, true },
        { "Am", 0, true },   { "F#m", 3, true },  { "A#m", 7, true }, { "Fb", 0, false }, { "-", 0, false },
        { "", 0, false },    { "c", 0, false },   { "H", 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        EXPECT_EQ (keySignatureFromKeyName (c.key), (KeySignature { c.fifths, c.minor }));
    }
}
