#include "analysis/beats/OrVxKeyFromChordsLabels.h"

#include "analysis/chords/NoteNames.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>

namespace keyfromchords
{
namespace
{
using Template = std::array<float, 12>;

Template makeTemplate (std::initializer_list<int> semitones)
{
    Template t {};
    for (int s : semitones)
        t[static_cast<size_t> (s)] = 1.0f;
    return t;
}

// Quality name -> chord tones above the root; extended chords reduce to their seventh chord.
const std::map<std::string, Template>& qualityTemplates()
{
    static const std::map<std::string, Template> table = []
    {
        std::map<std::string, Template> m;
        const auto add = [&m] (std::initializer_list<const char*> names, std::initializer_list<int> semitones)
        {
            for (const char* name : names)
                m[name] = makeTemplate (semitones);
        };
        add ({ "", "maj" }, { 0, 4, 7 });
        add ({ "min", "m" }, { 0, 3, 7 });
        add ({ "aug" }, { 0, 4, 8 });
        add ({ "dim" }, { 0, 3, 6 });
        add ({ "sus4" }, { 0, 5, 7 });
        add ({ "sus2" }, { 0, 2, 7 });
        add ({ "7", "9", "b9", "#9", "11", "#11", "13", "b13" }, { 0, 4, 7, 10 });
        add ({ "maj7", "maj9", "maj13" }, { 0, 4, 7, 11 });
        add ({ "min7", "m7", "min9", "m9", "min11", "m11", "min13", "m13" }, { 0, 3, 7, 10 });
        add ({ "minmaj7", "mm7" }, { 0, 3, 7, 11 });
        add ({ "maj6", "6" }, { 0, 4, 7, 9 });
        add ({ "min6", "m6" }, { 0, 3, 7, 9 });
        add ({ "dim7" }, { 0, 3, 6, 9 });
        add ({ "hdim7" }, { 0, 3, 6, 10 });
        add ({ "1" }, { 0 });
        add ({ "5" }, { 0, 7 });
        return m;
    }();
    return table;
}

std::string firstPiece (const std::string& text, char separator)
{
    const auto pos = text.find (separator);
    return pos == std::string::npos ? text : text.substr (0, pos);
}
} // namespace

std::optional<std::array<float, 12>> qualityTemplate (const std::string& quality)
{
    const auto& table = qualityTemplates();
    const auto it = table.find (quality);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

void splitLabel (const std::string& label, std::string& rootText, std::string& quality)
{
    rootText = "N";
    quality.clear();

    if (label.empty() || label == "N")
        return;

    // Bass, variant and extensions do not change the chord tones the key estimate counts.
    std::string text = label;
    const auto firstNonSlash = text.find_first_not_of ('/');
    text = firstNonSlash == std::string::npos ? std::string() : firstPiece (text.substr (firstNonSlash), '/');
    text = firstPiece (text, '(');
    text = firstPiece (text, '~');

    const auto colon = text.find (':');
    if (colon == std::string::npos)
    {
        rootText = text;
        return;
    }

    rootText.clear();
    if (colon > 0)
    {
        rootText += text[0];
        if (text.size() > 1 && (text[1] == 'b' || text[1] == '#'))
            rootText += text[1];
    }

    quality = text.substr (colon + 1);
    std::transform (quality.begin(), quality.end(), quality.begin(),
                    [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
}

ChordPitchClasses chordPitchClasses (const std::string& label)
{
    ChordPitchClasses result;

    std::string rootText, quality;
    splitLabel (label, rootText, quality);
    if (rootText == "N" || rootText.empty())
        return result;

    result.root = noteNameToPitchClass (rootText.c_str(), false, true);
    if (result.root < 0 || result.root > 11)
    {
        result.root = -1;
        return result;
    }

    const auto& table = qualityTemplates();
    const auto it = table.find (quality);
    const Template& tones = it != table.end() ? it->second : table.at ("1");

    for (size_t i = 0; i < 12; ++i)
        result.flags[(i + static_cast<size_t> (result.root)) % 12] = tones[i];

    return result;
}

bool isMajorQuality (const std::string& quality)
{
    if (quality.empty())
        return true;
    if (quality[0] == 'm' && (quality.size() == 1 || quality[1] != 'a'))
        return false;
    return quality.rfind ("di", 0) != 0;
}
} // namespace keyfromchords
