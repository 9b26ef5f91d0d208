/*
 * Takes chord labels apart, puts them together again, and derives display names, transposed names
 * and pitch classes from them. Most of the work rests on splitChordLabel, which peels off the
 * bass, the extensions and the variant before it separates root from quality; respelling and
 * parsing both start from its pieces. Qualities are normalised during that split, so the later
 * table lookup and abbreviation can compare plain lower-case text. The functions share no mutable
 * state and hand results back by value or through reference parameters.
 */
#include "music/ChordLabels.h"

#include "music/NoteNames.h"

#include <cctype>

namespace
{
// The remainder of a negative number is negative in C++, so -1 first gives -1 and only the added
// 12 turns it into 11.
int wrap12 (int value)
{
    return ((value % 12) + 12) % 12;
}

// The cast matters: std::tolower is undefined for negative char values other than EOF, which
// non-ASCII bytes can be.
char lower (char c)
{
    return static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
}

bool isLetter (char c)
{
    return std::isalpha (static_cast<unsigned char> (c)) != 0;
}

// Adjacent, leading and trailing separators produce no piece: "a//b" gives "a" and "b", and a text
// of separators alone gives an empty list.
std::vector<std::string> splitDroppingEmpty (const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size())
    {
        auto end = text.find (separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string trimmed (const std::string& text)
{
    const auto* whitespace = " \t\r\n";
    const auto first = text.find_first_not_of (whitespace);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of (whitespace);
    return text.substr (first, last - first + 1);
}

bool isNoteLetter (char c)
{
    return c >= 'A' && c <= 'G';
}

// Length of the note name that starts a colon-less label ("C", "Bb", "F#"), 0 when none does.
size_t leadingRootLength (const std::string& text)
{
    if (text.empty() || ! isNoteLetter (text[0]))
        return 0;
    return (text.size() > 1 && (text[1] == 'b' || text[1] == '#')) ? 2 : 1;
}
// Accidentals then a number: "3", "b7", "#11".
bool isDegreeName (const std::string& text)
{
    // Text made of accidentals alone has no digit position and is refused, so a bass of "b" is not
    // taken for a degree.
    const auto digits = text.find_first_not_of ("b#");
    return digits != std::string::npos && text.find_first_not_of ("0123456789", digits) == std::string::npos
           && scaleDegreeToSemitones (text.c_str(), false) >= 0;
}
} // namespace

std::string normalizeChordQuality (const std::string& quality)
{
    std::string result;
    // Room for one lone "M" growing into "maj".
    result.reserve (quality.size() + 2);
    for (size_t i = 0; i < quality.size(); ++i)
    {
        const char c = quality[i];
        if (c != 'M')
        {
            result += lower (c);
            continue;
        }
        bool startsWord = false;
        if (i + 2 < quality.size())
        {
            const char second = lower (quality[i + 1]);
            const char third = lower (quality[i + 2]);
            startsWord = (second == 'a' && third == 'j') || (second == 'i' && third == 'n');
        }
        // "MAJ", "Min" are words; the M of "mM7" belongs to the minor-major form. Only a lone
        // capital M means major.
        if (startsWord || (i > 0 && isLetter (quality[i - 1])))
            result += 'm';
        else
            result += "maj";
    }
    return result;
}

// The outputs are reset before the label is read, so the label must not be the same string object
// as any of them. For example, "C:7(9,b13)~add9/E" with an extension list gives root "C", quality
// "7", extensions "9" and "b13", variant "add9" and bass "E".
void splitChordLabel (const std::string& label, std::string& root, std::string& quality, std::string& variant,
                      std::string& bass, std::vector<std::string>* extensions)
{
    root = "N";
    quality.clear();
    variant.clear();
    bass.clear();
    if (extensions != nullptr)
        extensions->clear();

    if (label.empty() || label == "N")
        return;

    bass = "1";
    std::string text = label;

    if (text.find ('/') != std::string::npos)
    {
        const auto pieces = splitDroppingEmpty (text, '/');
        text = pieces.empty() ? std::string() : pieces.front();
        // With more than one bass part, as in "C/E/G", the bass stays "1" and the later parts are
        // dropped.
        if (pieces.size() == 2)
            bass = pieces[1];
    }

    if (extensions != nullptr)
    {
        const auto open = text.find ('(');
        if (open != std::string::npos)
        {
            auto extensionText = text.substr (open + 1);
            text.resize (open);
            // Without a closing parenthesis everything after the opening one is read as the list.
            const auto close = extensionText.rfind (')');
            if (close != std::string::npos)
            {
                // A "~" variant follows the list; it stays in the text so that it is not lost.
                text += extensionText.substr (close + 1);
                extensionText.resize (close);
            }
            for (const auto& piece : splitDroppingEmpty (extensionText, ','))
            {
                auto item = trimmed (piece);
                // A piece of spaces alone is no extension.
                if (! item.empty())
                    extensions->push_back (std::move (item));
            }
        }
    }

    if (text.find ('~') != std::string::npos)
    {
        const auto pieces = splitDroppingEmpty (text, '~');
        // Any other number of pieces leaves the "~" in the text, where it ends up in the root or
        // quality.
        if (pieces.size() == 2)
        {
            text = pieces[0];
            variant = pieces[1];
        }
    }

    const auto colon = text.find (':');
    if (colon != std::string::npos)
    {
        root.clear();
        if (colon > 0)
        {
            // Only the note letter and one accidental are taken; other characters before the colon
            // are ignored. A label that starts with the colon gets an empty root.
            root += text[0];
            if (text.size() > 1 && (text[1] == 'b' || text[1] == '#'))
                root += text[1];
        }
        quality = normalizeChordQuality (text.substr (colon + 1));
        return;
    }

    // Without a colon a leading note name is still the root: "Cmaj7" is not a plain C triad.
    if (const auto rootLength = leadingRootLength (text); rootLength > 0)
    {
        root = text.substr (0, rootLength);
        quality = normalizeChordQuality (text.substr (rootLength));
        return;
    }
    // Text that starts with no note name is kept whole as the root, so callers have to check that
    // it names a pitch.
    root = text;
}

std::string formatExtensionList (const std::vector<std::string>* extensions)
{
    if (extensions == nullptr || extensions->empty())
        return {};
    std::string text = "(";
    for (size_t i = 0; i < extensions->size(); ++i)
    {
        if (i > 0)
            text += ',';
        text += (*extensions)[i];
    }
    return text + ")";
}

// The parts are written in the order splitChordLabel expects: the bass is last because it is cut
// off first, and the variant follows the closing parenthesis.
std::string joinChordLabel (const std::string& root, const std::string& quality, const std::string& variant,
                            const std::string& bass, const std::vector<std::string>* extensions)
{
    std::string label = root;
    if (! quality.empty())
        label += ":" + quality;
    label += formatExtensionList (extensions);
    if (! variant.empty())
        label += "~" + variant;
    if (! bass.empty() && bass != "1")
        label += "/" + bass;
    return label;
}

void abbreviateChordQuality (std::string& quality)
{
    // This case has to come before the general replacement, which would turn "minmaj7" into
    // "mmaj7".
    if (quality == "minmaj7")
    {
        quality = "mM7";
        return;
    }
    if (quality == "maj")
    {
        quality.clear();
        return;
    }
    if (quality == "maj6")
    {
        quality = "6";
        return;
    }
    for (auto at = quality.find ("min"); at != std::string::npos; at = quality.find ("min", at + 1))
        quality.replace (at, 3, "m");
}

bool isMajorQuality (const char* quality)
{
    if (quality == nullptr || quality[0] == '\0')
        return true;
    // A single "m" has its terminator at index 1, so the read stays inside the string and the
    // answer is false. The test is case-sensitive and expects a normalised quality.
    if (quality[0] == 'm')
        return quality[1] == 'a';
    return ! (quality[0] == 'd' && quality[1] == 'i');
}

std::string respellChordLabel (const std::string& label, bool abbreviate, int row)
{
    std::string root, quality, variant, bass;
    // No extension list is passed, so a parenthesised part stays in the quality and is shown with
    // it.
    splitChordLabel (label, root, quality, variant, bass);
    if (root == "N")
        return {};
    const int rootPc = noteNameToPitchClass (root.c_str(), false, false);
    if (rootPc < 0)
        return {};

    // No key known (-1) or a row out of range: name the root as C major would.
    const int spellingRow = (row >= 0 && row < kNumNotationRows) ? row : 0;

    if (abbreviate)
        abbreviateChordQuality (quality);
    // The colon is written even when the quality is empty: an abbreviated "C:maj" in the C major
    // row becomes "C:".
    std::string result = std::string (pitchClassNameInKey (rootPc, spellingRow)) + ":" + quality;
    if (! variant.empty())
        result += "~" + variant;

    // The default bass "1" is the root itself, not the note C.
    if (bass.empty() || bass == "1")
        return result;
    // A bass already written as a degree ("b3" is not the note B) stays as it is.
    if (isDegreeName (bass))
        return result + "/" + bass;
    const int bassPc = noteNameToPitchClass (bass.c_str(), false, true);
    // A bass that names no pitch, or the same pitch as the root, is left out.
    if (bassPc >= 0 && bassPc != rootPc)
        result += std::string ("/") + intervalNameBetween (rootPc, bassPc);
    return result;
}

std::string transposeChordName (const std::string& name, int semitones)
{
    if (semitones == 0 || name.empty() || ! isNoteLetter (name[0]))
        return name;

    // Semitones above A, because the notation row used below is indexed from A. "C#" up 2 is 3 + 1
    // + 2 = 6, which is "Eb".
    static constexpr int kValueFromA[] = { 0, 2, 3, 5, 7, 8, 10 }; // A B C D E F G
    int value = kValueFromA[name[0] - 'A'];
    size_t rootLength = 1;
    if (name.size() > 1 && (name[1] == 'b' || name[1] == '#'))
    {
        value += name[1] == 'b' ? -1 : 1;
        rootLength = 2;
    }
    return std::string (notationRow (39)[static_cast<size_t> (wrap12 (semitones + value))]) + name.substr (rootLength);
}

// The whole quality text must match a table name exactly, so it should be normalised first.
ChordQualityTemplate lookupChordQuality (const std::string& quality, int root)
{
    ChordQualityTemplate pitchClasses (1); // the root alone
    for (const auto& entry : chordQualityTemplates)
    {
        if (entry.name == quality)
        {
            pitchClasses = entry.flags;
            break;
        }
    }
    if (root < 1 || root > 11)
        return pitchClasses;
    ChordQualityTemplate rotated;
    for (size_t i = 0; i < 12; ++i)
        if (pitchClasses[i])
            rotated.set ((i + static_cast<size_t> (root)) % 12);
    return rotated;
}

// For no chord the pitch classes are still filled in, from the empty quality, so callers must
// recognise that case by a rootPc of -1.
void parseChordLabel (const std::string& label, int& rootPc, std::string& quality, int& bass,
                      ChordQualityTemplate& pitchClasses)
{
    std::string root, variant, bassText;
    splitChordLabel (label, root, quality, variant, bassText);
    const bool noChord = root == "N";
    rootPc = noChord ? -1 : noteNameToPitchClass (root.c_str(), false, false);
    bass = noChord ? -1 : scaleDegreeToSemitones (bassText.c_str(), false);
    pitchClasses = lookupChordQuality (quality, rootPc);
}

bool startsWithStandaloneOne (const std::string& text, size_t start)
{
    if (start >= text.size())
        return false;
    const auto open = text.find ('(');
    const auto piece = text.substr (start, open == std::string::npos ? std::string::npos : open);
    if (piece.empty() || piece[0] != '1')
        return false;
    int number = 0;
    // Reads the digits after the leading 1: "11" leaves 1 and "13" leaves 3, which are refused,
    // while "1" alone leaves 0 and passes. The limit of 1000 stops long digit runs before the int
    // can overflow.
    for (size_t i = 1; i < piece.size() && std::isdigit (static_cast<unsigned char> (piece[i])) != 0 && number < 1000; ++i)
        number = number * 10 + (piece[i] - '0');
    return number != 1 && number != 3;
}
