/*
 * Checks the conversions between note names, scale degrees, MIDI numbers and frequencies, and the
 * name tables used for display. Parsing is driven by tables of text and expected number, with -1
 * standing for text that is refused. Naming is checked call by call, including how a key changes
 * the spelling of the same pitch class.
 */
#include "music/NoteNames.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct PitchCase
{
    const char* text;
    bool strict;
    bool failOnOtherLetter;
    int expected;
};

// Accidentals wrap inside the octave: "cb" is 0 - 1, which gives 11, and "B#" is 11 + 1, which
// gives 0. Text after the name is ignored unless `strict` is set, so "Cm" gives 0 or -1. A letter
// outside the note names, such as "H", gives 0 unless `failOnOtherLetter` is set.
const PitchCase kPitchCases[] = {
    { "Bb", false, false, 10 }, { "cb", false, false, 11 }, { "B#", false, false, 0 },
    { "E#", false, false, 5 },  { "Fb", false, false, 4 },  { " e ", false, false, 4 },
    { "N", false, false, -1 },  { "X", false, false, -1 },  { "%", false, false, -1 },
    { "", false, false, -1 },   { "C#m7", false, false, 1 }, { "Cm", false, false, 0 },
    { "Cm", true, false, -1 },  { "C#m", true, false, -1 }, { "H", false, false, 0 },
    { "H", false, true, -1 },   { "\t\n", false, false, -1 }, { "Db", true, true, 1 },
};

struct DegreeCase
{
    const char* text;
    int oneOctave;
    int twoOctaves;
};

// The ninth is 14 semitones in two octaves and 14 - 12 = 2 in one. A flattened root wraps up to 11
// in both, and degrees beyond 13 are refused.
const DegreeCase kDegreeCases[] = {
    { "1", 0, 0 },    { "3", 4, 4 },     { "b3", 3, 3 },    { "b5", 6, 6 },    { "5", 7, 7 },
    { "b7", 10, 10 }, { "7", 11, 11 },   { "9", 2, 14 },    { "b9", 1, 13 },   { "#9", 3, 15 },
    { "11", 5, 17 },  { "#11", 6, 18 },  { "13", 9, 21 },   { "b13", 8, 20 },  { "b1", 11, 11 },
    { "bb7", 9, 9 },  { "15", -1, -1 },  { "0", -1, -1 },   { "b", -1, -1 },   { "", -1, -1 },
};

struct MidiCase
{
    const char* text;
    int expected;
};

// The octave adds (octave + 1) * 12 to the pitch class, so "Cb4" is 60 + 11 = 71 and not 59. "G#9"
// would be 128 and "C-2" would be -12, both outside 0 to 127. The last entry has an octave too
// large for an int and must be refused as well.
const MidiCase kMidiCases[] = {
    { "C4", 60 },   { "A4", 69 },  { "c#4", 61 }, { "Bb-1", 10 }, { "C", 0 },   { "G9", 127 },
    { "G#9", -1 },  { "C-2", -1 }, { "C4x", -1 }, { "H4", -1 },   { "", -1 },   { "Cb4", 71 },
    { "B#3", 48 },  { "C-", -1 },  { "C99999999999", -1 },
};
} // namespace

TEST (NoteNamesTest, NoteNameToPitchClassFollowsTheNamingRules)
{
    for (const auto& c : kPitchCases)
    {
        SCOPED_TRACE (std::string ("'") + c.text + "' strict=" + std::to_string (c.strict));
        EXPECT_EQ (noteNameToPitchClass (c.text, c.strict, c.failOnOtherLetter), c.expected);
    }
    EXPECT_EQ (noteNameToPitchClass (nullptr, false, false), -1);
}

TEST (NoteNamesTest, ScaleDegreesInOneAndTwoOctaves)
{
    for (const auto& c : kDegreeCases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (scaleDegreeToSemitones (c.text, false), c.oneOctave);
        EXPECT_EQ (scaleDegreeToSemitones (c.text, true), c.twoOctaves);
    }

    int consumed = 0;
    EXPECT_EQ (scaleDegreeToSemitones ("#11", true, &consumed), 18);
    // The count covers the accidental and both digits.
    EXPECT_EQ (consumed, 3);
}

TEST (NoteNamesTest, MidiNoteFromNameKeepsPitchClassOutOfTheOctave)
{
    for (const auto& c : kMidiCases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (midiNoteFromName (c.text), c.expected);
    }
}

TEST (NoteNamesTest, NamesFromTables)
{
    EXPECT_STREQ (pitchClassName (-1, true), "N");
    EXPECT_STREQ (pitchClassName (3, true), "D#");
    EXPECT_STREQ (pitchClassName (3, false), "Eb");

    // A tonic named as its own major key names it.
    EXPECT_STREQ (pitchClassNameInKey (1, 1), "Db");
    EXPECT_STREQ (pitchClassNameInKey (6, 6), "Gb");
    EXPECT_STREQ (pitchClassNameInKey (11, 11), "B");
    EXPECT_STREQ (pitchClassNameInKey (11, 1), "Cb");   // Db major spells B as Cb
    EXPECT_STREQ (pitchClassNameInKey (5, 25), "E#");   // C# major spells F as E#
    EXPECT_STREQ (pitchClassNameInKey (4, 24), "Fb");   // Cb major spells E as Fb
    EXPECT_STREQ (pitchClassNameInKey (0, 39), "A");
    EXPECT_STREQ (pitchClassNameInKey (-1, 0), "N");

    EXPECT_STREQ (intervalName (6), "b5");
    // From 9 up to 4 is 4 - 9 + 12 = 7 semitones, a fifth; swapped arguments would give 5, a
    // fourth.
    EXPECT_STREQ (intervalNameBetween (9, 4), "5");
    EXPECT_STREQ (notationRow (35)[6], "#4");
    EXPECT_STREQ (sharpPitchClassNames()[10], "A#");
    EXPECT_STREQ (flatPitchClassNames()[10], "Bb");
}

TEST (NoteNamesTest, RomanNumeralsAndDegreeNumbers)
{
    EXPECT_STREQ (romanNumeralOfRoot (7, 0, false), "v");
    // The root lies 10 - 2 = 8 semitones above the tonic, hence the flat sixth.
    EXPECT_STREQ (romanNumeralOfRoot (10, 2, true), "bVI");
    EXPECT_STREQ (romanNumeralOfRoot (2, 14, true), "I"); // a minor key index counts by its tonic
    EXPECT_STREQ (scaleDegreeNumberOfRoot (6, 0, 0), "#4");
    EXPECT_STREQ (scaleDegreeNumberOfRoot (6, 0, 1), "#4");
}

TEST (NoteNamesTest, MidiAndFrequencyNames)
{
    EXPECT_EQ (midiNoteName (61, false), "C#4");
    EXPECT_EQ (midiNoteName (61, true), "Db4");
    EXPECT_EQ (midiNoteName (0, false), "C-1");
    // 128 and -1 lie just outside the MIDI range and give an empty name.
    EXPECT_EQ (midiNoteName (128, false), "");
    EXPECT_EQ (midiNoteName (-1, false), "");
    EXPECT_EQ (midiNoteNameInKey (66, 29), "F#4");

    EXPECT_EQ (noteNameOfFrequency (440.0f, 440.0f), "A4");
    EXPECT_EQ (noteNameOfFrequency (261.63f, 440.0f), "C4");
    // 466.16 Hz is one semitone above 440 Hz, and this function spells it with a flat.
    EXPECT_EQ (noteNameOfFrequency (466.16f, 440.0f), "Bb4");
    EXPECT_EQ (noteNameOfFrequency (27.5f, 440.0f), "A0");
}
