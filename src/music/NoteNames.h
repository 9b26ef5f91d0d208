#pragma once

#include <array>
#include <string>

/*  Pitch classes, note names, MIDI note names, scale degrees and roman numerals.

    Conventions: a pitch class is 0..11 with 0 = C and -1 = no pitch ("N"); a MIDI note is 0..127
    with note 60 = "C4"; a notation row (0..39) picks one spelling of the twelve pitch classes:
    rows 0..23 are addressed by key index (tonic pitch class, plus 12 for minor).

    Every function is pure and safe on any thread. Functions returning `const char*` hand out
    text from constant tables that live for the whole run; the caller never frees it.
*/

/** Number of rows of the notation table. */
constexpr int kNumNotationRows = 40;

/** Twelve names, one per pitch class. */
using PitchClassNames = std::array<const char*, 12>;

// ---- parsing ---------------------------------------------------------------------------------

/** Pitch class of a note name ("C", "Bb", "f#", " e "), or -1.
    A null text or one starting with "%", "N" or "X" gives -1. With `strict`, texts longer than two
    characters and unknown second characters give -1. A first character other than A..G gives -1
    with `failOnOtherLetter`, else 0. Only the first two characters are looked at. */
int noteNameToPitchClass (const char* text, bool strict, bool failOnOtherLetter);

/** Semitones above the root of a degree name ("3", "b7", "#11"), or -1.
    Within one octave unless `twoOctaves`. `consumed`, when given, receives the number of
    accidentals plus digits read. */
int scaleDegreeToSemitones (const char* text, bool twoOctaves, int* consumed = nullptr);

/** MIDI note number of a name with an optional octave ("C4", "Bb-1", "G9"; "C" alone is octave -1),
    or -1 when the text is malformed or the note lies outside 0..127. */
int midiNoteFromName (const std::string& text);

// ---- naming ----------------------------------------------------------------------------------

/** "N" for -1, else the sharp (`sharps`) or flat spelling of the pitch class. */
const char* pitchClassName (int pitchClass, bool sharps);

/** "N" for -1, else the name of the pitch class in the given notation row. */
const char* pitchClassNameInKey (int pitchClass, int row);

/** The twelve names of a notation row (0..39). */
const PitchClassNames& notationRow (int row);

/** "C", "C#", "D", ... */
const PitchClassNames& sharpPitchClassNames();

/** "C", "Db", "D", ... */
const PitchClassNames& flatPitchClassNames();

/** Interval name of 0..11 semitones: "1", "b2", "2", ... "7". */
const char* intervalName (int semitones);

/** Interval name from one pitch class up to another. */
const char* intervalNameBetween (int fromPitchClass, int toPitchClass);

/** Roman numeral ("v", "bVI") of a root relative to a tonic; upper case with `upper`. */
const char* romanNumeralOfRoot (int pitchClass, int tonic, bool upper);

/** Scale-degree number ("5", "#4") of a root relative to a tonic; `variant` is 0 or 1. */
const char* scaleDegreeNumberOfRoot (int pitchClass, int tonic, int variant);

/** "C#4" / "Db4" style name of a MIDI note; the empty text outside 0..127. */
std::string midiNoteName (int note, bool flats);

/** Name of a MIDI note (0 or above) spelled by a notation row, with its octave number. */
std::string midiNoteNameInKey (int note, int row);

/** Name with octave of the equal-tempered note nearest to a frequency, both in Hz. */
std::string noteNameOfFrequency (float frequencyHz, float referenceA4Hz);
