/*
 * Holds a fixed table of chord qualities and two conversions that start from a quality name: one
 * gives twelve on/off semitone flags, the other a short label spelling. Neither conversion reads
 * the table. The flags come from the key estimate's templates, so they need not match a row's
 * semitones.
 */
#include "ChordModelQualities.h"

#include "analysis/beats/OrVxKeyFromChordsLabels.h"

#include <algorithm>
#include <cctype>
#include <map>

const std::vector<ChordModelQuality>& chordModelQualities()
{
    // Built on the first call and kept until program exit, so the returned reference stays valid.
    // Semitones alone do not identify a row: "7" and "maj/b7" both hold 0, 4, 7, 10 and differ
    // only in bass, 0 against 10.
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
    // One quality table for the program: the key estimate's.
    std::string key (quality);
    // Taking unsigned char matters: std::tolower is undefined for the negative values a plain char
    // can hold. "mM7" is looked up as "mm7".
    std::transform (key.begin(), key.end(), key.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    const auto tones = keyfromchords::qualityTemplate (key);
    if (! tones.has_value())
        return std::nullopt;
    ChordModelTones result {};
    // Any positive weight counts as sounding; its size is dropped.
    for (size_t s = 0; s < result.size(); ++s)
        result[s] = (*tones)[s] > 0.0f;
    return result;
}

std::string abbreviatedModelQuality (const std::string& quality)
{
    // Whole names are tested before the loop, which would turn "minmaj7" into "mmaj7".
    if (quality == "minmaj7")
        return "mM7";
    if (quality == "maj")
        return {};
    if (quality == "maj6")
        return "6";
    std::string result;
    for (size_t i = 0; i < quality.size();)
    {
        // Near the end compare sees fewer than three characters and cannot match, so no length
        // check is needed. "min/b7" becomes "m/b7".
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
