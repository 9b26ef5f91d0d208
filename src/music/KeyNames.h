#pragma once

#include <optional>
#include <string>

/*  Key names: a tonic name with "m" appended for minor ("C", "F#", "Bbm"); the empty text and "-"
    mean no key. A key index is the tonic's pitch class (major) or pitch class + 12 (minor), -1 for
    no key. All functions are pure and may be called from any thread once initKeySpellingMap ran.
*/

/** Fills the table that maps a major key name to its notation row. Called once at start-up,
    on the message thread, before any chord work; calling it again does no harm. */
void initKeySpellingMap();

/** The notation row the key-name table holds for a major key name ("Db" -> 1, "C#" -> 25),
    or nothing for a name it lacks. Never changes the table. */
std::optional<int> keySpellingRow (const std::string& key);

/** True for the flat keys "F", "Bb", ... "Cb" and their relative minors "Dm" ... "Abm". */
bool isFlatKey (const std::string& key);

/** True for the empty text and "-". */
bool isNoKey (const std::string& key);

/** 0..11 for a major key, 12..23 for a minor key (name ending in "m"), -1 for no key. */
int keyNameToIndex (const std::string& key);

/** A key signature: fifths from -7 (seven flats) to +7 (seven sharps) and whether it is minor. */
struct KeySignature
{
    int fifths = 0;
    bool minor = false;
    bool operator== (const KeySignature&) const = default;
};

/** The key signature of one of the 15 major key names ("Cb" -7 .. "C#" +7) or the 15 minor ones
    ("Abm" -7 .. "A#m" +7); {0, major} for any other name. */
KeySignature keySignatureFromKeyName (const std::string& key);

/** The key moved by `semitones` (-36 or above); majors come out with flats ("Db"), minors as
    "C#m", "Ebm", "F#m", "G#m", "Bbm". "-" for no key. */
std::string transposeKeyName (const std::string& key, int semitones);

/** Signed shift -6..5 from one key to another, a minor key counting as its relative major;
    0 when either is no key. */
int keyTransposeInterval (const std::string& fromKey, const std::string& toKey);

/** The name of the key whose tonic is pitchClass, without "m", spelled as a key is written:
    never a key that would need more than seven sharps or flats (Ab, not G#, for a major key);
    where both spellings are real keys (C# or Db major, D# or Eb minor), flats picks the flat one.
    "N" for -1. Text from a constant table. */
const char* keyTonicName (int pitchClass, bool minor, bool flats);

/** The relative minor of a major key, spelled for the key ("F#" -> "Ebm"); no key unchanged. */
std::string relativeMinorKeyName (const std::string& key);

/** The relative major of a minor key ("Bbm" -> "Db"); no key unchanged. */
std::string relativeMajorKeyName (const std::string& key);

/** The name of the note `semitones` (-12 or above) above a root, spelled as the root's major key
    spells it, in the root's own sharps or flats (spellLikeRoot); with `minorOnG` a root of G is
    spelled like Bb major. Text from a constant table. */
const char* spellTransposedNote (const std::string& rootName, int semitones, bool minorOnG);

/** A note name that goes with a chord root: a sharp root never takes a flat note and a flat root
    never a sharp one (G#m over F#, not Gb; Db over Ab, not G#); the pitch class is then named
    from the plain sharp or flat row. Any other name comes back unchanged. */
const char* spellLikeRoot (const std::string& rootName, int pitchClass, const char* name);
