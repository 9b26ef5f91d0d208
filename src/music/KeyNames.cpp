/*
 * Converts key names to pitch classes, key indices and fifths, and turns shifted pitch classes
 * back into names spelled to suit a key or root. Most conversions parse the tonic to a pitch
 * class, shift it modulo 12 and look the result up in a row of names. The choice of row decides
 * between sharps and flats, so the same pitch can come back under different names. The tables held
 * here are constant once built.
 */
#include "music/KeyNames.h"

#include "music/NoteNames.h"

#include <map>
#include <set>

namespace
{
// The remainder keeps the sign of v in C++, hence the second step: -1 gives -1, then 11.
int wrap12 (int v) { return ((v % 12) + 12) % 12; }

bool endsWithMinor (const std::string& key) { return ! key.empty() && key.back() == 'm'; }

// Built on first use so that a caller that runs before start-up's initKeySpellingMap (a test, a
// tool) still sees the full table; the function-local static makes that first fill thread-safe.
const std::map<std::string, int>& keySpellingMap()
{
    // Rows 0 to 11 equal the pitch class of the key, while the other spellings get rows from 24 up
    // ("C#" 25 beside "Db" 1). Rows 12 to 23 are left out because keyNameToIndex uses those
    // numbers for minor keys, and its result selects a row too.
    static const std::map<std::string, int> map {
        { "C", 0 },   { "Db", 1 },  { "D", 2 },   { "Eb", 3 },  { "E", 4 },   { "F", 5 },  { "Gb", 6 },
        { "G", 7 },   { "Ab", 8 },  { "A", 9 },   { "Bb", 10 }, { "B", 11 },  { "Cb", 24 }, { "C#", 25 },
        { "D#", 26 }, { "E#", 27 }, { "Fb", 28 }, { "F#", 29 }, { "G#", 30 }, { "A#", 31 }, { "B#", 32 },
    };
    return map;
}
} // namespace

void initKeySpellingMap()
{
    (void) keySpellingMap();
}

std::optional<int> keySpellingRow (const std::string& key)
{
    const auto& map = keySpellingMap();
    if (const auto it = map.find (key); it != map.end())
        return it->second;
    return std::nullopt;
}

bool isFlatKey (const std::string& key)
{
    static const std::set<std::string> flatKeys { "F",  "Bb", "Eb", "Ab",  "Db",  "Gb",  "Cb",
                                                  "Dm", "Gm", "Cm", "Fm", "Bbm", "Ebm", "Abm" };
    return flatKeys.count (key) > 0;
}

bool isNoKey (const std::string& key)
{
    return key.empty() || key == "-";
}

int keyNameToIndex (const std::string& key)
{
    if (isNoKey (key))
        return -1;

    const int pitchClass = noteNameToPitchClass (key.c_str(), false, false);
    if (pitchClass < 0)
        return -1;
    // "F#m" gives 6 + 12 = 18.
    return pitchClass + (endsWithMinor (key) ? 12 : 0);
}

KeySignature keySignatureFromKeyName (const std::string& key)
{
    // Both lists follow the circle of fifths from seven flats to seven sharps, so the position
    // minus 7 is the signature: "Eb" at 4 gives -3. A major key and its relative minor share a
    // position ("A" and "F#m" at 10, +3), so the two lists must stay aligned.
    static const char* const majors[] = { "Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C", "G", "D", "A", "E", "B", "F#", "C#" };
    static const char* const minors[] = { "Abm", "Ebm", "Bbm", "Fm", "Cm", "Gm", "Dm", "Am", "Em", "Bm", "F#m", "C#m", "G#m", "D#m", "A#m" };
    for (int i = 0; i < 15; ++i)
    {
        if (key == majors[i])
            return { i - 7, false };
        if (key == minors[i])
            return { i - 7, true };
    }
    return {};
}

std::string transposeKeyName (const std::string& key, int semitones)
{
    if (isNoKey (key))
        return "-";

    const int pitchClass = wrap12 (noteNameToPitchClass (key.c_str(), false, false));
    // "Bb" up 3 is 10 + 3 = 13, column 1, "Db". The spelling depends on the column alone, so the
    // accidental style of the input is not kept.
    const int column = wrap12 (semitones + pitchClass);
    if (endsWithMinor (key))
        return std::string (notationRow (38)[static_cast<size_t> (column)]) + "m";
    return notationRow (37)[static_cast<size_t> (column)];
}

int keyTransposeInterval (const std::string& fromKey, const std::string& toKey)
{
    if (isNoKey (fromKey) || isNoKey (toKey))
        return 0;

    const auto relativeMajorPitch = [] (const std::string& key)
    {
        // A minor tonic lies three semitones below its relative major, so "Am" counts as 9 + 3 =
        // 12, the same as "C" after wrapping.
        return noteNameToPitchClass (key.c_str(), false, false) + (endsWithMinor (key) ? 3 : 0);
    };

    const int d = wrap12 (relativeMajorPitch (toKey) - relativeMajorPitch (fromKey) + 24);
    // Picks the shorter direction: "C" to "G" is 7, returned as -5. A tritone goes down, as -6.
    return d < 6 ? d : d - 12;
}

std::string relativeMinorKeyName (const std::string& key)
{
    if (isNoKey (key))
        return key;

    const int pitchClass = wrap12 (noteNameToPitchClass (key.c_str(), false, false));
    const int row = keyNameToIndex (key);
    // Nine semitones up is the same pitch class as three down. "F#" has index 6, the "Gb" row, and
    // 6 + 9 wraps to 3, which is why it comes out as "Ebm". A name without an index uses row 0.
    return std::string (pitchClassNameInKey (wrap12 (pitchClass + 9), row < 0 ? 0 : row)) + "m";
}

std::string relativeMajorKeyName (const std::string& key)
{
    if (isNoKey (key))
        return key;

    const int pitchClass = wrap12 (noteNameToPitchClass (key.c_str(), false, false));
    const int row = keyNameToIndex (key);
    // Here the row is the minor key's own index: "Bbm" is row 22, and 10 + 3 wraps to 1, "Db".
    return pitchClassNameInKey (wrap12 (pitchClass + 3), row < 0 ? 0 : row);
}

const char* spellTransposedNote (const std::string& rootName, int semitones, bool minorOnG)
{
    const int pitchClass = noteNameToPitchClass (rootName.c_str(), false, false);
    // G minor (not G# or Gb minor) borrows the flats of B-flat major.
    const bool spellAsBb = minorOnG && rootName == "G";
    const auto row = keySpellingRow (spellAsBb ? std::string ("Bb") : rootName);

    // A root the table lacks is spelled as its own pitch class's major key.
    const int notationRowIndex = row.has_value() ? *row : wrap12 (pitchClass);
    const int note = wrap12 (wrap12 (pitchClass) + semitones);
    // The row can still yield an accidental that clashes with the root, so the name gets a last
    // check against it.
    return spellLikeRoot (rootName, note, pitchClassNameInKey (note, notationRowIndex));
}

const char* spellLikeRoot (const std::string& rootName, int pitchClass, const char* name)
{
    const std::string text (name != nullptr ? name : "");
    const bool rootSharp = rootName.find ('#') != std::string::npos;
    // Searching from position 1 skips the note letter, so only an accidental counts as a flat.
    const bool rootFlat = rootName.size() > 1 && rootName.find ('b', 1) != std::string::npos;
    if (rootSharp && text.find ('b', 1) != std::string::npos)
        return sharpPitchClassNames()[(size_t) wrap12 (pitchClass)];
    if (rootFlat && text.find ('#') != std::string::npos)
        return flatPitchClassNames()[(size_t) wrap12 (pitchClass)];
    // Hands back the caller's own pointer, so a null name stays null and the text lives only as
    // long as the caller's.
    return name;
}

const char* keyTonicName (int pitchClass, bool minor, bool flats)
{
    if (pitchClass < 0)
        return "N";
    // Only keys with a real signature (at most seven sharps or flats); where both spellings have
    // one, the side of the circle decides.
    static const char* const sharpMajors[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    static const char* const flatMajors[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    static const char* const sharpMinors[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    static const char* const flatMinors[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    // The major lists differ only at 1 and 6, the minor ones only at 3, 8 and 10; elsewhere
    // `flats` has no effect. Pitch class 8 in major is "Ab" either way, since G# major would need
    // eight sharps.
    const auto& names = minor ? (flats ? flatMinors : sharpMinors) : (flats ? flatMajors : sharpMajors);
    // The remainder lets a minor key index be passed directly: 15 picks the same entry as 3.
    return names[pitchClass % 12];
}
