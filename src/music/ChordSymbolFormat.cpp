#include "music/ChordSymbolFormat.h"

#include "music/ChordLabels.h"
#include "music/ChordTables.h"
#include "music/KeyNames.h"
#include "music/NoteNames.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace
{
// The editor's button lists; splitChordQuality returns indices into them.
constexpr std::array<std::string_view, 8> kTriadNames { "maj", "min", "dim", "aug", "sus2", "sus4", "5", "1" };
constexpr std::array<std::string_view, 12> kExtendedNames { "7",     "9",     "11", "13", "maj7", "maj9",
                                                            "maj11", "maj13", "6",  "69", "7b5",  "alt7" };

// Triad signs of Roman numerals: minor is the lower-case numeral itself, so "min" and "m" draw
// nothing (code 0).
constexpr std::array<ChordGlyph, 5> kRomanTriadSigns { {
    { "min", 0 }, { "dim", 186 }, { "aug", 38 }, { "o", 176 }, { "m", 0 },
} };

int indexOf (std::span<const std::string_view> names, std::string_view name)
{
    const auto found = std::find (names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int> (found - names.begin());
}

bool startsWith (std::string_view text, std::string_view prefix)
{
    return text.substr (0, prefix.size()) == prefix;
}

void appendAccidental (juce::String& symbol, char accidental)
{
    if (accidental == 'b')
        symbol += chordsymbol::kFlat;
    else if (accidental == '#')
        symbol += chordsymbol::kSharp;
}

// A note name: its letter, then the flat or sharp sign.
void appendNoteName (juce::String& symbol, std::string_view name)
{
    if (name.empty())
        return;
    symbol += static_cast<juce::juce_wchar> (name[0]);
    if (name.size() > 1)
        appendAccidental (symbol, name[1]);
}

// A degree ("b3", "#4") in Nashville numbers: accidental sign, then the digit's code.
void appendNashvilleNumber (juce::String& symbol, std::string_view number)
{
    if (! number.empty() && (number[0] == 'b' || number[0] == '#'))
    {
        appendAccidental (symbol, number[0]);
        number.remove_prefix (1);
    }
    for (const auto& glyph : chordDigitGlyphs)
    {
        if (! number.empty() && startsWith (number, glyph.token))
        {
            symbol += static_cast<juce::juce_wchar> (glyph.code);
            number.remove_prefix (glyph.token.size());
            break;
        }
    }
    for (const char c : number)
        symbol += static_cast<juce::juce_wchar> (c);
}

// A Roman numeral ("bVI"): accidental sign, then the numeral's letters.
void appendRomanNumeral (juce::String& symbol, std::string_view numeral)
{
    if (! numeral.empty() && (numeral[0] == 'b' || numeral[0] == '#'))
    {
        appendAccidental (symbol, numeral[0]);
        numeral.remove_prefix (1);
    }
    for (const char c : numeral)
        symbol += static_cast<juce::juce_wchar> (c);
}

std::span<const ChordGlyph> triadSignsOf (ChordNotation notation)
{
    switch (notation)
    {
        case ChordNotation::nashville: return triadSignGlyphsAltM;
        case ChordNotation::roman: return kRomanTriadSigns;
        case ChordNotation::letters: break;
    }
    return triadSignGlyphsM;
}

std::span<const ChordGlyph> qualityWordsOf (ChordNotation notation)
{
    if (notation == ChordNotation::nashville)
        return qualityWordGlyphsTriangle;
    return qualityWordGlyphsMa;
}
} // namespace

ChordQualitySplit splitChordQuality (const std::string& quality, std::string& triad, std::string& extendedForm)
{
    triad.clear();
    extendedForm.clear();
    ChordQualitySplit split;

    // "mm7" is the lower-cased "mM7": the minor triad under a major seventh.
    std::string text = quality;
    if (startsWith (text, "mm") && ! startsWith (text, "mmaj"))
        text = "minmaj" + text.substr (2);

    std::string before = text;
    std::string after;
    for (int i = static_cast<int> (kExtendedNames.size()) - 1; i >= 0; --i)
    {
        const auto& name = kExtendedNames[static_cast<size_t> (i)];
        const auto at = text.rfind (name);
        if (at == std::string::npos)
            continue;
        extendedForm = name;
        split.extendedIndex = i;
        before = text.substr (0, at);
        after = text.substr (at + name.size());
        break;
    }

    static constexpr std::array<std::string_view, 8> kTriadSearchOrder { "1",   "5",   "sus4", "sus2",
                                                                         "aug", "dim", "min",  "maj" };
    for (const auto& name : kTriadSearchOrder)
    {
        if (before.find (name) != std::string::npos)
        {
            triad = name;
            split.triadIndex = indexOf (kTriadNames, name);
            return split;
        }
    }

    // A triad written after the extended form ("7sus4") still counts. Only words are looked for
    // there: a digit after the seventh is an alteration ("7#5"), not a power chord.
    if (before.empty() || before == "m")
    {
        for (const std::string_view name : { "sus4", "sus2", "aug" })
        {
            if (after.find (name) != std::string::npos)
            {
                triad = name;
                split.triadIndex = indexOf (kTriadNames, name);
                return split;
            }
        }
    }

    if (before == "m")
    {
        triad = "min";
        split.triadIndex = 1;
    }
    else if (before.empty())
    {
        triad = "maj";
        split.triadIndex = 0;
    }
    return split;
}

void splitChordAlteration (std::string& quality, std::vector<std::string>& extensions)
{
    struct Alteration
    {
        std::string_view text;
        std::string_view impliedForm;
    };
    static constexpr std::array<Alteration, 4> kAlterations { {
        { "b9", "7" }, { "#9", "7" }, { "#11", "9" }, { "b13", "11" } } };

    struct Found
    {
        size_t at;
        const Alteration* alteration;
    };
    std::vector<Found> found;
    for (const auto& alteration : kAlterations)
        if (const auto at = quality.rfind (alteration.text); at != std::string::npos)
            found.push_back ({ at, &alteration });
    if (found.empty())
        return;

    // The first alteration in search order decides the implied extended form.
    const auto impliedForm = found.front().alteration->impliedForm;

    // Take every alteration out, not only the first: "7b9#11" keeps both tensions.
    std::sort (found.begin(), found.end(), [] (const Found& a, const Found& b) { return a.at < b.at; });
    std::string rest;
    size_t from = 0;
    for (const auto& f : found)
    {
        if (f.at < from)
            continue; // overlaps the one before
        rest += quality.substr (from, f.at - from);
        extensions.emplace_back (f.alteration->text);
        from = f.at + f.alteration->text.size();
    }
    rest += quality.substr (from);

    // "7#9" already names its seventh; only a bare tension ("b9") implies one.
    std::string triad, extendedForm;
    if (splitChordQuality (rest, triad, extendedForm).extendedIndex < 0)
        rest += impliedForm;
    quality = rest;
}

namespace
{
// The glyphs of a quality's text from position p on: its words as their signs, commas as the
// extension separator, dots dropped, anything else as itself. Gathered apart and made into a
// string once: appending to a juce::String one character at a time finds its end each time,
// which a long label turns into minutes.
juce::String qualityGlyphs (const std::string& quality, size_t p, ChordNotation notation)
{
    std::vector<juce::juce_wchar> glyphs;
    glyphs.reserve (quality.size() - p + 1);
    const auto words = qualityWordsOf (notation);
    const std::string_view rest (quality);
    while (p < quality.size())
    {
        const char c = quality[p];
        if (c == '.')
        {
            ++p;
            continue;
        }
        if (c == ',')
        {
            glyphs.push_back (chordsymbol::kExtensionSeparator);
            ++p;
            continue;
        }
        const auto word = std::find_if (words.begin(), words.end(),
                                        [&] (const ChordGlyph& g) { return startsWith (rest.substr (p), g.token); });
        if (word != words.end())
        {
            glyphs.push_back (static_cast<juce::juce_wchar> (word->code));
            p += word->token.size();
            continue;
        }
        glyphs.push_back (static_cast<juce::juce_wchar> (static_cast<unsigned char> (c)));
        ++p;
    }
    glyphs.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (glyphs.data()));
}
} // namespace

juce::String formatChordSymbol (const juce::String& label, int keyIndex, int notationFormat, bool multiLine)
{
    std::string root, quality, variant, bass;
    splitChordLabel (label.toStdString(), root, quality, variant, bass);
    if (root.empty())
        return label;
    if (root[0] == '%')
        return juce::String::charToString (chordsymbol::kRepeat);

    const int rootPc = noteNameToPitchClass (root.c_str(), true, true);
    if (rootPc < 0)
    {
        if (root[0] == 'N' || root[0] == 'X')
            return juce::String::charToString (chordsymbol::kNoChord);
        return label;
    }

    const auto notation = notationFormat == 1   ? ChordNotation::nashville
                          : notationFormat == 2 ? ChordNotation::roman
                                                : ChordNotation::letters;

    // "sus47" is drawn as "7sus4". Only the part before a parenthesis moves: "sus4(9)" stays.
    if (startsWith (quality, "sus2") || startsWith (quality, "sus4"))
    {
        const auto head = quality.substr (0, quality.find ('('));
        if (head.size() > 4)
            quality = head.substr (4) + head.substr (0, 4) + quality.substr (head.size());
    }

    // No key (-1) and indices past the minor keys name the chord as in C major.
    const int tonic = (keyIndex >= 0 && keyIndex < 24) ? keyIndex : 0;
    const bool major = isMajorQuality (quality.c_str());

    juce::String symbol;
    const std::string rootName = pitchClassNameInKey (rootPc, tonic);
    switch (notation)
    {
        case ChordNotation::letters: appendNoteName (symbol, rootName); break;
        case ChordNotation::nashville: appendNashvilleNumber (symbol, scaleDegreeNumberOfRoot (rootPc, tonic, 0)); break;
        case ChordNotation::roman: appendRomanNumeral (symbol, romanNumeralOfRoot (rootPc, tonic, major)); break;
    }

    quality += variant;
    // "mm7" (written mM7) shows its capital M for the major seventh.
    if (startsWith (quality, "mm") && ! startsWith (quality, "mmaj"))
        quality = "mM" + quality.substr (2);

    if (! quality.empty())
    {
        size_t p = 0;
        bool prefixed = false;
        if (! startsWith (quality, "maj"))
        {
            for (const auto& sign : triadSignsOf (notation))
            {
                if (! startsWith (quality, sign.token))
                    continue;
                if (sign.token == "1" && ! startsWithStandaloneOne (quality, 0))
                    continue;
                if (sign.token == "o" && startsWith (quality, "omit"))
                    continue;
                if (sign.code != 0)
                    symbol += static_cast<juce::juce_wchar> (sign.code);
                p = sign.token.size();
                prefixed = true;
                break;
            }
        }
        if (! prefixed && quality[0] == '5')
        {
            symbol += notation == ChordNotation::nashville ? juce::juce_wchar ('5') : chordsymbol::kPowerChord;
            p = 1;
        }

        if (p < quality.size())
        {
            if (multiLine)
                symbol += chordsymbol::kLineBreak;
            symbol += qualityGlyphs (quality, p, notation);
        }
    }

    if (! bass.empty() && bass != "1")
    {
        if (multiLine)
            symbol += chordsymbol::kLineBreak;
        symbol += chordsymbol::kSlash;
        const int s = scaleDegreeToSemitones (bass.c_str(), false);
        if (s < 0)
        {
            symbol += juce::String (bass);
            return symbol;
        }
        const int bassPc = (rootPc + s) % 12;
        switch (notation)
        {
            case ChordNotation::letters:
                // A minor chord on G spells its bass like B-flat major (G:min/b3 is over Bb).
                appendNoteName (symbol, spellTransposedNote (rootName, s, ! major));
                break;
            case ChordNotation::nashville: appendNashvilleNumber (symbol, scaleDegreeNumberOfRoot (bassPc, tonic, 0)); break;
            case ChordNotation::roman: appendRomanNumeral (symbol, romanNumeralOfRoot (bassPc, tonic, true)); break;
        }
    }
    return symbol;
}
