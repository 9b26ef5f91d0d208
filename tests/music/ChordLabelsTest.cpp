/*
 * Takes chord labels such as A:min7/b3 through splitting, joining, respelling, transposing and
 * parsing, and compares the results with tables of cases. One group of functions works on text, as
 * root, quality, variant, bass and extensions. The other gives note sets as bitsets, which
 * setFlags turns into index lists that are easy to compare and to read in a failure. Splitting and
 * joining are also run one after the other, so a change to one side of the grammar has to be
 * matched on the other.
 */
#include "music/ChordLabels.h"
#include "music/ChordTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Lists the set bits in ascending order, so expected lists must be ascending too and not in chord
// order: A minor seventh is written 0, 4, 7, 9 although its root is 9.
template <size_t N>
std::vector<int> setFlags (const std::bitset<N>& flags)
{
    std::vector<int> result;
    for (size_t i = 0; i < N; ++i)
        if (flags[i])
            result.push_back (static_cast<int> (i));
    return result;
}

// One label with its expected parts. withList decides whether the call gets a list for the
// extensions; without one the expected extensions are not compared.
struct SplitCase
{
    const char* label;
    bool withList;
    const char* root;
    const char* quality;
    const char* variant;
    const char* bass;
    std::vector<std::string> extensions;
};

// A missing bass comes back as "1", the root itself, except for N, whose bass is empty; an empty
// label is read as N. Without a list the bracketed extensions stay in the quality, space included.
// With two slashes neither part is taken as bass, so "C:maj/3/5" gives "1". Quality is lower-cased
// but the variant keeps its case, as "OMIT3" shows. "N.C." and "%" do not begin with a note name,
// so the whole text becomes the root.
const SplitCase kSplitCases[] = {
    { "A:min7/b3", true, "A", "min7", "", "b3", {} },
    { "C", true, "C", "", "", "1", {} },
    { "N", true, "N", "", "", "", {} },
    { "", true, "N", "", "", "", {} },
    { "C:MAJ7", true, "C", "maj7", "", "1", {} },
    { "F#:7(b9, #11)", true, "F#", "7", "", "1", { "b9", "#11" } },
    { "F#:7(b9, #11)", false, "F#", "7(b9, #11)", "", "1", {} },
    { "C:maj/3/5", true, "C", "maj", "", "1", {} },
    { "D:maj~add9", true, "D", "maj", "add9", "1", {} },
    { "G:7(b9)~omit5/3", true, "G", "7", "omit5", "3", { "b9" } },
    { "Bb:hdim7", true, "Bb", "hdim7", "", "1", {} },
    { ":maj", true, "", "maj", "", "1", {} },
    // A capital M alone is major; the words and the minor-major form are only lower-cased.
    { "C:M7", true, "C", "maj7", "", "1", {} },
    { "C:M", true, "C", "maj", "", "1", {} },
    { "C:Maj9", true, "C", "maj9", "", "1", {} },
    { "C:MIN7", true, "C", "min7", "", "1", {} },
    { "A:mM7", true, "A", "mm7", "", "1", {} },
    { "C:7~OMIT3", true, "C", "7", "OMIT3", "1", {} },
    // Without a colon a leading note name is still the root.
    { "Cmaj7", true, "C", "maj7", "", "1", {} },
    { "Am", true, "A", "m", "", "1", {} },
    { "Bb7/3", true, "Bb", "7", "", "3", {} },
    { "CM7", true, "C", "maj7", "", "1", {} },
    { "N.C.", true, "N.C.", "", "", "1", {} },
    { "%", true, "%", "", "", "1", {} },
};
} // namespace

TEST (ChordLabelsTest, SplitTakesEveryPartOfTheGrammarApart)
{
    for (const auto& c : kSplitCases)
    {
        SCOPED_TRACE (std::string (c.label) + (c.withList ? " with list" : " without list"));
        // The outputs start with junk so that a part missing from the label must be actively
        // emptied or set, not just left alone.
        std::string root = "x", quality = "x", variant = "x", bass = "x";
        std::vector<std::string> extensions { "stale" };
        splitChordLabel (c.label, root, quality, variant, bass, c.withList ? &extensions : nullptr);
        EXPECT_EQ (root, c.root);
        EXPECT_EQ (quality, c.quality);
        EXPECT_EQ (variant, c.variant);
        EXPECT_EQ (bass, c.bass);
        if (c.withList)
        {
            EXPECT_EQ (extensions, c.extensions);
        }
    }
}

TEST (ChordLabelsTest, JoinBuildsLabelsAndRoundTripsLowerCaseLabels)
{
    const std::vector<std::string> b9 { "b9" };
    // A bass of "1" is not written, and an empty quality drops the colon as well.
    EXPECT_EQ (joinChordLabel ("C", "", "", "1"), "C");
    EXPECT_EQ (joinChordLabel ("G", "7", "", "3", &b9), "G:7(b9)/3");
    EXPECT_EQ (joinChordLabel ("D", "maj", "add9", "1"), "D:maj~add9");
    EXPECT_EQ (formatExtensionList (nullptr), "");
    const std::vector<std::string> none;
    EXPECT_EQ (formatExtensionList (&none), "");

    // These labels are already in the form that joining writes: lower-case qualities and no space
    // after a comma. "F#:7(b9, #11)" would come back without its space and fail.
    for (const char* label : { "C", "A:min7/b3", "G:7(b9,#11)~omit5/3", "D:maj~add9", "E:hdim7", "N", "F#:sus4(9)" })
    {
        SCOPED_TRACE (label);
        std::string root, quality, variant, bass;
        std::vector<std::string> extensions;
        splitChordLabel (label, root, quality, variant, bass, &extensions);
        EXPECT_EQ (joinChordLabel (root, quality, variant, bass, &extensions), label);
    }
}

TEST (ChordLabelsTest, AbbreviationAndMajorTest)
{
    // "maj" disappears and "maj6" becomes "6", but "maj7" must stay, because a bare "7" names the
    // dominant seventh, a different chord.
    const std::pair<const char*, const char*> abbreviations[] = {
        { "min7", "m7" }, { "minmaj7", "mM7" }, { "maj", "" }, { "maj6", "6" }, { "maj7", "maj7" },
        { "hdim7", "hdim7" }, { "dim", "dim" }, { "min", "m" }, { "min11", "m11" },
    };
    for (const auto& [quality, expected] : abbreviations)
    {
        // The function changes the string in place, so each name is copied first.
        std::string text = quality;
        abbreviateChordQuality (text);
        EXPECT_EQ (text, expected) << quality;
    }

    // The result does not tell whether the chord has a major third: hdim7 has a minor third and
    // sus4 has none, yet both count as major here.
    const std::pair<const char*, bool> majors[] = {
        { "", true },     { "m", false },    { "maj7", true }, { "min", false },  { "m7", false },
        { "dim7", false }, { "hdim7", true }, { "aug", true },  { "sus4", true },  { "7", true },
        { "min9", false }, { "dim", false },
    };
    for (const auto& [quality, expected] : majors)
        EXPECT_EQ (isMajorQuality (quality), expected) << quality;
}

TEST (ChordLabelsTest, RespellNamesRootByKeyAndBassAsInterval)
{
    struct Case
    {
        const char* label;
        bool abbreviate;
        int row;
        const char* expected;
    };
    // A bass note is turned into its distance from the root: F is 3 semitones above D, so it
    // becomes b3, and G# is 7 above C#, so it becomes 5. The row chooses the spelling of the root:
    // C# turns into Db in rows 0 and 1 here but stays C# in row 13. Abbreviating "maj" leaves the
    // colon, hence "C:/3", and N gives an empty text.
    const Case cases[] = {
        { "D:min/F", false, 2, "D:min/b3" },
        { "C#:7/G#", false, 1, "Db:7/5" },
        { "C:maj/E", true, 0, "C:/3" },
        { "N", false, 0, "" },
        { "C#:min~add9/E", true, 13, "C#:m~add9/b3" },
        { "C:maj/C", false, 0, "C:maj" },
        // The default bass is the root, not the note C.
        { "D:min", false, 2, "D:min" },
        // A bass already written as a degree stays.
        { "D:min/b3", false, 2, "D:min/b3" },
        // No key known: named as in C major.
        { "C#:7/G#", false, -1, "Db:7/5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (respellChordLabel (c.label, c.abbreviate, c.row), c.expected) << c.label << " row " << c.row;
}

TEST (ChordLabelsTest, TransposeMovesRootsAndSpellsThemWithFlats)
{
    struct Case
    {
        const char* name;
        int semitones;
        const char* expected;
    };
    const Case cases[] = {
        { "C:maj", 2, "D:maj" }, { "C#:min7", 2, "Eb:min7" }, { "Bb", 2, "C" },          { "A:7", -3, "Gb:7" },
        { "N", 5, "N" },         { "c:maj", 2, "c:maj" },     { "C:maj/3", 2, "D:maj/3" }, { "C#", 0, "C#" },
        { "", 3, "" },           { "G:7", -23, "Ab:7" },      { "B:min", 13, "C:min" },    { "Cb", 1, "C" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (transposeChordName (c.name, c.semitones), c.expected) << c.name << " by " << c.semitones;
}

TEST (ChordLabelsTest, LookupRotatesTemplatesToTheRoot)
{
    EXPECT_EQ (setFlags (lookupChordQuality ("maj", 2)), (std::vector<int> { 2, 6, 9 }));
    EXPECT_EQ (setFlags (lookupChordQuality ("xyz", 5)), (std::vector<int> { 5 }));
    EXPECT_EQ (setFlags (lookupChordQuality ("min", -1)), (std::vector<int> { 0, 3, 7 }));
    EXPECT_EQ (setFlags (lookupChordQuality ("min", 12)), (std::vector<int> { 0, 3, 7 }));
    EXPECT_EQ (setFlags (lookupChordQuality ("hdim7", 11)), (std::vector<int> { 2, 5, 9, 11 }));
    EXPECT_EQ (setFlags (lookupChordQuality ("MAJ", 0)), (std::vector<int> { 0 })) << "the table is case-sensitive";
}

TEST (ChordLabelsTest, ParseInterpretsLabels)
{
    struct Case
    {
        const char* label;
        int root;
        const char* quality;
        int bass;
        std::vector<int> pitchClasses;
    };
    const Case cases[] = {
        { "A:min7/b3", 9, "min7", 3, { 0, 4, 7, 9 } },
        { "N", -1, "", -1, { 0, 4, 7 } },
        { "C:mM7", 0, "mm7", 0, { 0, 3, 7, 11 } },
        { "C:M7", 0, "maj7", 0, { 0, 4, 7, 11 } },
        { "Cmaj7", 0, "maj7", 0, { 0, 4, 7, 11 } },
        { "Am", 9, "m", 0, { 0, 4, 9 } },
        { "G:7/x", 7, "7", -1, { 2, 5, 7, 11 } },
        { "E:sus4(9)", 4, "sus4(9)", 0, { 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        int root = 99, bass = 99;
        std::string quality = "x";
        ChordQualityTemplate pitchClasses;
        parseChordLabel (c.label, root, quality, bass, pitchClasses);
        EXPECT_EQ (root, c.root);
        EXPECT_EQ (quality, c.quality);
        EXPECT_EQ (bass, c.bass);
        EXPECT_EQ (setFlags (pitchClasses), c.pitchClasses);
    }
}

TEST (ChordLabelsTest, StandaloneOneIsNotTheStartOfElevenOrThirteen)
{
    const std::pair<const char*, bool> cases[] = {
        { "1", true }, { "1(9)", true }, { "11", false }, { "13", false }, { "7", false }, { "", false }, { "11(b9)", false },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (startsWithStandaloneOne (text), expected) << text;
    EXPECT_TRUE (startsWithStandaloneOne ("m1", 1));
}

TEST (ChordTablesTest, IntervalMasksAndGlyphs)
{
    EXPECT_EQ (triadIntervalMask ("min"), triadIntervalMask ("m"));
    EXPECT_EQ (setFlags (triadIntervalMask ("min")), (std::vector<int> { 0, 3, 7 }));
    EXPECT_EQ (setFlags (triadIntervalMask ("")), (std::vector<int> { 0, 4, 7 }));
    EXPECT_TRUE (triadIntervalMask ("maj7").none());
    EXPECT_EQ (setFlags (extensionIntervalMask ("alt7")), (std::vector<int> { 10 }));
    EXPECT_EQ (setFlags (extensionIntervalMask ("13")), (std::vector<int> { 10, 14, 17, 21 }));
    EXPECT_TRUE (extensionIntervalMask ("").none());
    EXPECT_TRUE (extensionIntervalMask ("7alt").none());

    const auto digit = [] (std::string_view token) {
        for (const auto& g : chordDigitGlyphs)
            if (g.token == token)
                return static_cast<int> (g.code);
        return -1;
    };
    EXPECT_EQ (digit ("8"), 223);
    EXPECT_EQ (digit ("9"), 223);

    // Every name of the template table is distinct, so a lookup cannot hit the wrong row.
    for (size_t i = 0; i < chordQualityTemplates.size(); ++i)
        for (size_t j = i + 1; j < chordQualityTemplates.size(); ++j)
            EXPECT_NE (chordQualityTemplates[i].name, chordQualityTemplates[j].name);
}
