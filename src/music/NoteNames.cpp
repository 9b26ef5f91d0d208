/*
 * Converts note names, degree names and frequencies to numbers and back, using constant tables of
 * twelve names. Parsing reduces text to a semitone value, with -1 for failure; naming wraps a
 * number into 0..11 and takes that column of a spelling. MIDI name parsing reuses the pitch-class
 * parser for its root, and key-aware naming goes through one row lookup that clamps the row.
 * Nothing is kept between calls.
 */
#include "music/NoteNames.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr PitchClassNames kSharp { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
constexpr PitchClassNames kFlat { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
constexpr PitchClassNames kFlatCb { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "Cb" };
constexpr PitchClassNames kSharpEs { "C", "C#", "D", "D#", "E", "E#", "F#", "G", "G#", "A", "A#", "B" };
constexpr PitchClassNames kFlatFbCb { "C", "Db", "D", "Eb", "Fb", "F", "Gb", "G", "Ab", "A", "Bb", "Cb" };
constexpr PitchClassNames kRomanLower { "i", "bii", "ii", "biii", "iii", "iv", "#iv", "v", "bvi", "vi", "bvii", "vii" };
constexpr PitchClassNames kRomanUpper { "I", "bII", "II", "bIII", "III", "IV", "#IV", "V", "bVI", "VI", "bVII", "VII" };
constexpr PitchClassNames kDegrees { "1", "b2", "2", "b3", "3", "4", "#4", "5", "b6", "6", "b7", "7" };
constexpr PitchClassNames kMixed { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
// Column 0 is A here, while the other note-name tables start at C, so columns of this row count
// semitones above A.
constexpr PitchClassNames kFlatFromA { "A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab" };
// Differs from kDegrees only in column 6, which reads b5 instead of #4.
constexpr PitchClassNames kIntervals { "1", "b2", "2", "b3", "3", "4", "b5", "5", "b6", "6", "b7", "7" };

// Rows 0..11 major keys, 12..23 minor keys by key index, 24..32 the enharmonic major keys of
// the key-name map, then the roman numerals and degree rows.
const PitchClassNames* const kNotationRows[kNumNotationRows] = {
    &kFlat,     &kFlatCb,   &kSharp,    &kFlat,     &kSharp,    &kFlat,     &kFlat,     &kSharp,
    &kFlatCb,   &kSharp,    &kFlat,     &kSharp,                                                    // 0..11
    &kFlat,     &kSharp,    &kFlat,     &kFlat,     &kSharp,    &kFlatCb,   &kSharp,    &kFlat,
    &kSharp,    &kFlat,     &kFlatCb,   &kSharp,                                                    // 12..23
    &kFlatFbCb, &kSharpEs,  &kSharpEs,  &kSharp,    &kFlat,     &kSharpEs,  &kSharpEs,  &kSharpEs,
    &kSharpEs,                                                                                      // 24..32
    &kRomanLower, &kRomanUpper, &kDegrees, &kDegrees, &kFlat, &kMixed, &kFlatFromA                  // 33..39
};

constexpr int kLetterValues[7] = { 9, 11, 0, 2, 4, 5, 7 }; // A..G
// Major-scale steps over two octaves, indexed by degree minus one: degree 9 is entry 8, 14
// semitones.
constexpr int kDegreeSemitones[14] = { 0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23 };

// In C++ the remainder keeps the sign, so -1 % 12 is -1; adding 12 and reducing again gives 11.
int wrap12 (int v) { return ((v % 12) + 12) % 12; }

int clampRow (int row) { return row < 0 ? 0 : (row >= kNumNotationRows ? kNumNotationRows - 1 : row); }

bool isTrimmed (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char toUpperAscii (char c) { return (c >= 'a' && c <= 'z') ? static_cast<char> (c - 'a' + 'A') : c; }

std::string withOctave (const char* name, int note)
{
    // Note 60 gives 60 / 12 - 1 = 4. The note must not be negative, because the division truncates
    // toward zero.
    return std::string (name) + std::to_string (note / 12 - 1);
}
} // namespace

// The marker characters are tested on the raw text, before trimming and in upper case only.
// Without failOnOtherLetter, a result of 0 can mean either C or an unknown letter.
int noteNameToPitchClass (const char* text, bool strict, bool failOnOtherLetter)
{
    if (text == nullptr)
        return -1;

    const char first = text[0];
    if (first == '\0' || first == '%' || first == 'N' || first == 'X')
        return -1;

    const char* begin = text;
    const char* end = text + std::strlen (text);
    while (begin < end && isTrimmed (*begin))
        ++begin;
    while (end > begin && isTrimmed (end[-1]))
        --end;

    const auto length = end - begin;
    // Strict length is measured after trimming, so " Bb " still passes.
    if (length == 0 || (strict && length > 2))
        return -1;

    const char letter = toUpperAscii (begin[0]);
    if (letter < 'A' || letter > 'G')
        return failOnOtherLetter ? -1 : 0;

    int value = kLetterValues[letter - 'A'];
    if (length > 1)
    {
        // Upper-casing lets both b and B act as a flat. Wrapping turns Cb into 11 and B# into 0.
        const char second = toUpperAscii (begin[1]);
        if (second == 'B')
            value = wrap12 (value - 1);
        else if (second == '#')
            value = wrap12 (value + 1);
        else if (strict)
            return -1;
    }
    return value;
}

int scaleDegreeToSemitones (const char* text, bool twoOctaves, int* consumed)
{
    if (text == nullptr)
        return -1;

    int accidentals = 0;
    int accidentalChars = 0;
    const char* p = text;
    // Characters other than # and b before the first digit are skipped without being counted, so
    // "maj7" reads as 7 and adds only 1 to consumed.
    for (; *p != '\0' && ! (*p >= '0' && *p <= '9'); ++p)
    {
        if (*p == '#')
        {
            ++accidentals;
            ++accidentalChars;
        }
        else if (*p == 'b')
        {
            --accidentals;
            ++accidentalChars;
        }
    }

    if (! (*p >= '0' && *p <= '9'))
        return -1;

    int digits = 0;
    long number = 0;
    // The number stops growing once it reaches 1000, so a long digit run cannot overflow; its
    // digits are still counted.
    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
        if (number < 1000)
            number = number * 10 + (*p - '0');

    if (number < 1 || number > 14)
        return -1;

    // "b7" gives -1 + 11 = 10; "#11" gives 1 + 17 = 18, which becomes 6 within one octave.
    int value = accidentals + kDegreeSemitones[number - 1];
    if (value < 0)
        value += 12;
    // Covers what one added octave cannot: "##14" reaches 25 and wraps to 1.
    value = ((value % 24) + 24) % 24;

    if (consumed != nullptr)
        *consumed = accidentalChars + digits;

    return twoOctaves ? value : value % 12;
}

int midiNoteFromName (const std::string& text)
{
    if (text.empty())
        return -1;

    // Only a lower-case b is a flat here. "BB4" takes B as root and then fails on "B4" as an
    // octave.
    size_t rootLength = 1;
    if (text.size() > 1 && (text[1] == '#' || text[1] == 'b'))
        rootLength = 2;

    const auto root = text.substr (0, rootLength);
    // Both flags are on, so an unknown letter fails instead of turning into C.
    const int pitchClass = noteNameToPitchClass (root.c_str(), true, true);
    if (pitchClass < 0)
        return -1;

    std::int64_t octave = -1;
    const auto rest = text.substr (rootLength);
    if (! rest.empty())
    {
        size_t i = 0;
        const bool negative = rest[0] == '-';
        if (negative)
            ++i;
        if (i >= rest.size())
            return -1;

        std::int64_t magnitude = 0;
        for (; i < rest.size(); ++i)
        {
            if (rest[i] < '0' || rest[i] > '9')
                return -1;
            magnitude = magnitude * 10 + (rest[i] - '0');
            // Checked after every digit, so magnitude cannot overflow 64 bits. The limit leaves
            // room for the lowest 32-bit negative value; the positive one is rejected below.
            if (magnitude > 2147483648LL)
                return -1;
        }
        octave = negative ? -magnitude : magnitude;
        if (octave > 2147483647LL)
            return -1;
    }

    // C4 gives (4 + 1) * 12 + 0 = 60 and G9 gives 127; G#9 gives 128 and is rejected.
    const auto note = (octave + 1) * 12 + pitchClass;
    return (note < 0 || note > 127) ? -1 : static_cast<int> (note);
}

const char* pitchClassName (int pitchClass, bool sharps)
{
    if (pitchClass < 0)
        return "N";
    return (sharps ? kSharp : kFlat)[static_cast<size_t> (wrap12 (pitchClass))];
}

const char* pitchClassNameInKey (int pitchClass, int row)
{
    if (pitchClass < 0)
        return "N";
    return notationRow (row)[static_cast<size_t> (wrap12 (pitchClass))];
}

const PitchClassNames& notationRow (int row)
{
    return *kNotationRows[clampRow (row)];
}

const PitchClassNames& sharpPitchClassNames() { return kSharp; }

const PitchClassNames& flatPitchClassNames() { return kFlat; }

const char* intervalName (int semitones)
{
    return kIntervals[static_cast<size_t> (wrap12 (semitones))];
}

const char* intervalNameBetween (int fromPitchClass, int toPitchClass)
{
    return intervalName (toPitchClass - fromPitchClass + 12);
}

const char* romanNumeralOfRoot (int pitchClass, int tonic, bool upper)
{
    // Counts semitones from the tonic up to the root: G (7) over A (9) gives 7 - 9 + 12 = 10,
    // "bVII".
    const auto column = static_cast<size_t> (wrap12 (pitchClass - wrap12 (tonic) + 12));
    return (upper ? kRomanUpper : kRomanLower)[column];
}

const char* scaleDegreeNumberOfRoot (int pitchClass, int tonic, int variant)
{
    const auto column = static_cast<size_t> (wrap12 (pitchClass - wrap12 (tonic) + 12));
    // Rows 35 and 36 both point to kDegrees, so either variant yields the same text.
    return notationRow (35 + (variant == 1 ? 1 : 0))[column];
}

std::string midiNoteName (int note, bool flats)
{
    if (note < 0 || note > 127)
        return {};
    return withOctave ((flats ? kFlat : kSharp)[static_cast<size_t> (note % 12)], note);
}

std::string midiNoteNameInKey (int note, int row)
{
    // There is no upper limit here, unlike midiNoteName: note 128 still gets a name, in octave 9.
    if (note < 0)
        return {};
    return withOctave (notationRow (row)[static_cast<size_t> (note % 12)], note);
}

std::string noteNameOfFrequency (float frequencyHz, float referenceA4Hz)
{
    // The negated comparisons also reject NaN, which compares false with everything.
    if (! (frequencyHz > 0.0f) || ! (referenceA4Hz > 0.0f))
        return {};

    // Twelve semitones per doubling, with the reference at note 69: 880 Hz against 440 Hz gives
    // 81, named A5.
    const float semis = 12.0f * (std::log2 (frequencyHz) - std::log2 (referenceA4Hz)) + 69.0f;
    const int note = static_cast<int> (std::lround (semis));
    if (note < 0)
        return {};
    return withOctave (kFlat[static_cast<size_t> (note % 12)], note);
}
