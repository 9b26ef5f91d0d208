#include "ChordModelQualities.h"

#include <algorithm>
#include <cctype>
#include <map>

const std::vector<ChordModelQuality>& chordModelQualities()
{
    static const std::vector<ChordModelQuality> qualities {
        { "7",       { 0, 4, 7, 10 },        0 },
        { "maj/3",   { 0, 4, 7 },            4 },
        { "min/5",   { 0, 3, 7 },            7 },
        { "dim",     { 0, 3, 6 },            0 },
        { "maj/5",   { 0, 4, 7 },            7 },
        { "min",     { 0, 3, 7 },            0 },
        { "min/b3",  { 0, 3, 7 },            3 },
        { "maj",     { 0, 4, 7 },            0 },
        { "sus4",    { 0, 5, 7 },            0 },
        { "5",       { 0, 7 },               0 },
        { "sus2",    { 0, 2, 7 },            0 },
        { "maj6",    { 0, 4, 7, 9 },         0 },
        { "1",       { 0 },                  0 },
        { "aug",     { 0, 4, 8 },            0 },
        { "maj/7",   { 0, 4, 7, 11 },        11 },
        { "min7",    { 0, 3, 7, 10 },        0 },
        { "maj/2",   { 0, 2, 4, 7 },         2 },
        { "min/b7",  { 0, 3, 7, 10 },        10 },
        { "min11",   { 0, 2, 3, 5, 7, 10 },  0 },
        { "maj7",    { 0, 4, 7, 11 },        0 },
        { "maj/b7",  { 0, 4, 7, 10 },        10 },
        { "#9",      { 0, 3, 4, 7, 10 },     0 },
        { "maj9",    { 0, 2, 4, 7, 11 },     0 },
        { "13",      { 0, 2, 4, 7, 9, 10 },  0 },
        { "11",      { 0, 2, 4, 5, 7, 10 },  0 },
        { "min9",    { 0, 2, 3, 7, 10 },     0 },
        { "minmaj7", { 0, 3, 7, 11 },        0 },
        { "dim7",    { 0, 3, 6, 9 },         0 },
        { "#11",     { 0, 2, 4, 6, 7, 10 },  0 },
        { "9",       { 0, 2, 4, 7, 10 },     0 },
        { "hdim7",   { 0, 3, 6, 10 },        0 },
        { "b9",      { 0, 1, 4, 7, 10 },     0 },
        { "maj13",   { 0, 2, 4, 7, 9, 11 },  0 },
        { "min13",   { 0, 2, 3, 7, 9, 10 },  0 },
    };
    return qualities;
}

std::optional<ChordModelTones> chordQualityTones (const std::string& quality)
{
    static const std::map<std::string, std::vector<int>> table = [] {
        std::map<std::string, std::vector<int>> t;
        const auto add = [&t] (std::initializer_list<const char*> names, std::vector<int> semitones) {
            for (const char* n : names)
                t[n] = semitones;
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
        return t;
    }();

    std::string key (quality);
    std::transform (key.begin(), key.end(), key.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    const auto it = table.find (key);
    if (it == table.end())
        return std::nullopt;
    ChordModelTones tones {};
    for (int s : it->second)
        tones[static_cast<size_t> (s)] = true;
    return tones;
}

std::string abbreviatedModelQuality (const std::string& quality)
{
    if (quality == "minmaj7")
        return "mM7";
    if (quality == "maj")
        return {};
    if (quality == "maj6")
        return "6";
    std::string result;
    for (size_t i = 0; i < quality.size();)
    {
        if (quality.compare (i, 3, "min") == 0)
        {
            result += 'm';
            i += 3;
        }
        else
        {
            result += quality[i++];
        }
    }
    return result;
}
