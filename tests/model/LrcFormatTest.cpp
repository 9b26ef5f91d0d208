/*
 * Checks the reading and writing of LRC lyric text: time tags, headers, the offset, malformed
 * lines and line breaks or brackets inside values. Most tests run a table of inputs through parse
 * or formatTimeTag, while others write text and parse it again to show that nothing falls apart on
 * the way. Parsing gives headers, lines sorted by time, one reason for each malformed line, and a
 * flag telling whether it gave up. Expected lines often begin with "..." at 0, the gap that parse
 * adds when the first lyric starts later.
 */
#include "model/LrcFormat.h"

#include "app/Identifiers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Close enough for ordinary song times, but for the far ones it demands the very same float: near
// 6.0e9 neighbouring floats lie 512 apart.
constexpr float kTimeTolerance = 1e-4f;

struct Line
{
    float time;
    const char* text;
};

struct ParseCase
{
    const char* name;
    const char* input;
    std::vector<Line> lines;
};

// The offset is in milliseconds and is subtracted from each time: 10.00 with offset 500 gives 9.5,
// and with -250 gives 10.25. It holds for the whole text wherever it stands. A time that would
// fall below zero becomes 0, so with offset 3000 the line at 1.00 lands on 0 and no gap is added
// before it. For the far line, 99999999 * 60 + 99.99 = 6000000039.99, and the nearest float to
// that is 6.0e9.
const ParseCase kParseCases[] = {
    { "leading gap before a later first line", "[00:12.34]Hello", { { 0.0f, "..." }, { 12.34f, "Hello" } } },
    { "no gap for a line at zero", "[00:00.00]Hello", { { 0.0f, "Hello" } } },
    { "every time tag of a line counts", "[01:02.03][01:10.00]Chorus",
      { { 0.0f, "..." }, { 62.03f, "Chorus" }, { 70.0f, "Chorus" } } },
    { "repeated tags are put in time order", "[00:20.00][00:05.00]Chorus\n[00:10.00]Verse",
      { { 0.0f, "..." }, { 5.0f, "Chorus" }, { 10.0f, "Verse" }, { 20.0f, "Chorus" } } },
    { "a later non-time tag stays text", "[00:01.00][x]y", { { 0.0f, "..." }, { 1.0f, "[x]y" } } },
    { "empty text is a gap", "[00:10.00]", { { 0.0f, "..." }, { 10.0f, "..." } } },
    { "two-digit fraction", "[00:12.50]a", { { 0.0f, "..." }, { 12.5f, "a" } } },
    { "three-digit fraction is milliseconds", "[00:12.500]a", { { 0.0f, "..." }, { 12.5f, "a" } } },
    { "three-digit fraction 012", "[00:12.012]a", { { 0.0f, "..." }, { 12.012f, "a" } } },
    { "one-digit fraction is tenths", "[00:12.5]a", { { 0.0f, "..." }, { 12.5f, "a" } } },
    { "minutes beyond an hour", "[75:00.25]late", { { 0.0f, "..." }, { 4500.25f, "late" } } },
    { "positive offset shows lyrics sooner", "[offset:500]\n[00:10.00]a", { { 0.0f, "..." }, { 9.5f, "a" } } },
    { "negative offset", "[offset:-250]\n[00:10.00]a", { { 0.0f, "..." }, { 10.25f, "a" } } },
    { "offset with plus sign", "[offset:+1000]\n[00:10.00]a", { { 0.0f, "..." }, { 9.0f, "a" } } },
    { "offset after the lines applies to all", "[00:10.00]a\n[00:20.00]b\n[offset:2000]",
      { { 0.0f, "..." }, { 8.0f, "a" }, { 18.0f, "b" } } },
    { "minutes of many digits give a far time", "[99999999:99.99]far line",
      { { 0.0f, "..." }, { 6.0e9f, "far line" } } },
    { "an offset of many digits moves lines far, never wrapped round", "[offset:-99999999999999]\n[00:10.00]a",
      { { 0.0f, "..." }, { 1.0e11f, "a" } } },
    { "offset never moves a line before zero", "[offset:3000]\n[00:01.00]a\n[00:05.00]b",
      { { 0.0f, "a" }, { 2.0f, "b" } } },
    { "CRLF and lone CR line ends, blank lines", "[00:01.00]a\r\n\r\n[00:02.00]b\r[00:03.00]c",
      { { 0.0f, "..." }, { 1.0f, "a" }, { 2.0f, "b" }, { 3.0f, "c" } } },
    { "line is trimmed and text loses leading space", "   [00:01.00]   words here  ",
      { { 0.0f, "..." }, { 1.0f, "words here" } } },
    { "time without a point is ignored", "[00:12]x", {} },
    { "negative time is not a time", "[-1:00.00]x", {} },
    { "nested brackets form one tag", "[a[b]c]x", {} },
    { "text after a nested-bracket tag", "[00:01.00][[x]]y", { { 0.0f, "..." }, { 1.0f, "[[x]]y" } } },
    { "text beyond ASCII keeps its characters", "[00:01.00]\t Gr\xc3\xbc\xc3\x9f [dich] \xe2\x99\xaa",
      { { 0.0f, "..." }, { 1.0f, "Gr\xc3\xbc\xc3\x9f [dich] \xe2\x99\xaa" } } },
    { "time tags around white space", "[00:01.00]  [00:02.00]\tboth", { { 0.0f, "..." }, { 1.0f, "both" }, { 2.0f, "both" } } },
};

struct TagCase
{
    float seconds;
    const char* tag;
};

// Rounding must come before the split into minutes and seconds: 59.999 rounds to 6000 hundredths,
// which is 01:00.00, whereas splitting first would give 60.00 seconds in minute 0. Negative times
// are written as zero, and minutes may grow to three digits.
const TagCase kTagCases[] = {
    { 0.0f, "[00:00.00]" },     { 12.34f, "[00:12.34]" },    { 62.03f, "[01:02.03]" },
    { 59.999f, "[01:00.00]" },  { 119.996f, "[02:00.00]" },  { 6000.5f, "[100:00.50]" },
    { -3.0f, "[00:00.00]" },    { 9.5f, "[00:09.50]" },
};
} // namespace

TEST (LrcFormatTest, ParsesTimedLines)
{
    for (const auto& c : kParseCases)
    {
        SCOPED_TRACE (c.name);
        // The inputs hold raw UTF-8 bytes, and the plain char pointer constructor of juce::String
        // is meant for ASCII only.
        const auto result = LrcFormat::parse (juce::String::fromUTF8 (c.input));
        EXPECT_FALSE (result.aborted);
        EXPECT_TRUE (result.errors.isEmpty());
        // ASSERT, because the loop below indexes both lists by the same counter.
        ASSERT_EQ (result.lines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
        {
            EXPECT_NEAR (result.lines[i].startTime, c.lines[i].time, kTimeTolerance) << "line " << i;
            EXPECT_EQ (result.lines[i].text, juce::String::fromUTF8 (c.lines[i].text)) << "line " << i;
        }
    }
}

TEST (LrcFormatTest, ReadsRecognisedHeadersUntrimmed)
{
    const auto result = LrcFormat::parse ("[ti:Song]\n[ar: Someone]\n[al:Album]\n[au:Writer]\n"
                                          "[length:03:20]\n[offset:0]\n[TI:ignored]\n[re:tool]\n[by]\n");
    // Values keep the blank after the colon, and only the first colon splits, so "03:20" stays
    // whole. The upper-case "TI" and the tags "re" and "by" leave no header behind.
    const std::vector<std::pair<juce::Identifier, juce::String>> expected {
        { IDs::Title, "Song" },         { IDs::Artist, " Someone" }, { IDs::Album, "Album" },
        { IDs::LyricAuthor, "Writer" }, { IDs::Length, "03:20" },    { IDs::Offset, "0" },
    };
    EXPECT_EQ (result.headers, expected);
    EXPECT_TRUE (result.lines.empty());
}

TEST (LrcFormatTest, SkipsUpToThreeMalformedLinesThenStops)
{
    // Three malformed lines are still tolerated, each with its own reason in the order of the
    // text. The good line after them counts, and with the gap before it that makes two lines.
    const auto threeBad = LrcFormat::parse ("no bracket\n[]empty\n[00:01.00 unclosed\n[00:02.00]ok");
    EXPECT_FALSE (threeBad.aborted);
    const juce::StringArray expectedReasons { "Expecting line to start with '['", "Empty brackets", "Missing ']'" };
    EXPECT_EQ (threeBad.errors, expectedReasons);
    ASSERT_EQ (threeBad.lines.size(), 2u);
    EXPECT_EQ (threeBad.lines[1].text, "ok");

    // The fourth malformed line ends the parsing. The title read before it is kept, while the
    // artist after it is never reached.
    const auto fourBad = LrcFormat::parse ("[ti:Kept]\nx\ny\nz\nw\n[00:02.00]ok\n[ar:Late]");
    EXPECT_TRUE (fourBad.aborted);
    ASSERT_EQ (fourBad.headers.size(), 1u);
    EXPECT_EQ (fourBad.headers[0].second, "Kept");
}

TEST (LrcFormatTest, TimeTagsRoundToHundredthsWithCarry)
{
    for (const auto& c : kTagCases)
    {
        SCOPED_TRACE (c.tag);
        EXPECT_EQ (LrcFormat::formatTimeTag (c.seconds), c.tag);
    }
}

TEST (LrcFormatTest, WritesHeadersOnlyWhenSet)
{
    const std::vector<LyricLine> lines { { 0.0f, "..." }, { 12.34f, "Hello" } };

    EXPECT_EQ (LrcFormat::write ({}, lines), "[re:Lyrovant]\n[00:00.00] ...\n[00:12.34] Hello\n");
    // The texts are given as title, artist, album, author. The empty album writes no tag, and the
    // "re" tag is written even when there are no lines.
    EXPECT_EQ (LrcFormat::write ({ "T", "A", "", "W" }, {}), "[ti:T]\n[ar:A]\n[au:W]\n[re:Lyrovant]\n");
}

TEST (LrcFormatTest, LineBreaksInsideTextsDoNotBreakTheFile)
{
    // A break left inside a text would put "rows" on a line of its own, which parse would report
    // as malformed. A CRLF pair becomes one space, not two.
    const std::vector<LyricLine> lines { { 1.0f, "two\nrows" }, { 2.0f, "crlf\r\nrow" } };
    const auto text = LrcFormat::write ({ "multi\nline", "", "", "" }, lines);
    EXPECT_EQ (text, "[ti:multi line]\n[re:Lyrovant]\n[00:01.00] two rows\n[00:02.00] crlf row\n");

    const auto back = LrcFormat::parse (text);
    EXPECT_TRUE (back.errors.isEmpty());
    // The two lines and the gap before the first one at 1 s.
    EXPECT_EQ (back.lines.size(), 3u);
}

TEST (LrcFormatTest, BracketsInAHeaderValueKeepTheValueWhole)
{
    // U+FF3B and U+FF3D, the full-width forms that write puts in place of "[" and "]" within a
    // header value, so that the tag keeps a single plain pair around it.
    const juce::String fullWidthOpen (juce::CharPointer_UTF8 ("\xef\xbc\xbb"));
    const juce::String fullWidthClose (juce::CharPointer_UTF8 ("\xef\xbc\xbd"));
    const char* const titles[] = { "Live [Remastered]", "a]b", "[intro", "x]]y[" };
    for (const auto* title : titles)
    {
        SCOPED_TRACE (title);
        const auto text = LrcFormat::write ({ title, "", "", "" }, { { 1.0f, "line" } });
        const auto headerLine = juce::StringArray::fromLines (text)[0];
        // A reader that ends the tag at its first "]" sees the whole value too.
        EXPECT_EQ (headerLine.indexOfChar (']'), headerLine.length() - 1) << headerLine;
        // The only plain "[" left is the one that opens the tag.
        EXPECT_EQ (headerLine.lastIndexOfChar ('['), 0) << headerLine;

        const auto back = LrcFormat::parse (text);
        EXPECT_TRUE (back.errors.isEmpty());
        ASSERT_EQ (back.headers.size(), 1u);
        // Parsing does not turn the full-width brackets back, so the title comes back in its
        // replaced form.
        EXPECT_EQ (back.headers[0].second,
                   juce::String (title).replace ("[", fullWidthOpen).replace ("]", fullWidthClose));
        ASSERT_EQ (back.lines.size(), 2u);
        EXPECT_EQ (back.lines[1].text, "line");
    }
}
