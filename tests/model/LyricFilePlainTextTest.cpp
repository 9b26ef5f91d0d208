/*
 * Pins down how plain text without timestamps is spread over a song as timed lines. The text is
 * split, blank lines are dropped, and "..." gap lines are put around the rest unless the text
 * already has them. Start times follow from the song length, with a fixed length standing in when
 * the given one is too short to be believed.
 */
#include "model/LyricFilePlainText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
constexpr float kTolerance = 1e-3f;

// Numbering keeps every line non-blank and different from "...", so the count of sung lines below
// can be exact.
juce::String numberedLines (int count)
{
    juce::StringArray lines;
    for (int i = 0; i < count; ++i)
        lines.add ("line " + juce::String (i + 1));
    return lines.joinIntoString ("\n");
}
} // namespace

TEST (LyricFilePlainTextTest, SpreadsLinesBetweenLeadInAndTail)
{
    // With 100 seconds, five are kept free at each end and the 90 between are shared by three
    // lines, giving steps of 30: 5, 35, 65, and the closing gap at 95.
    const auto lines = LyricFilePlainText::spread ("one\ntwo\nthree", 100.0f);

    const std::vector<std::pair<float, juce::String>> expected {
        { 0.0f, "..." }, { 5.0f, "one" }, { 35.0f, "two" }, { 65.0f, "three" }, { 95.0f, "..." },
    };
    ASSERT_EQ (lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (lines[i].startTime, expected[i].first, kTolerance) << i;
        EXPECT_EQ (lines[i].text, expected[i].second) << i;
    }
}

TEST (LyricFilePlainTextTest, GapLinesAtTheEdgesAreNotDoubled)
{
    const auto leading = LyricFilePlainText::spread ("...\nsing\n", 100.0f);
    ASSERT_EQ (leading.size(), 3u);
    EXPECT_EQ (leading[0].text, "...");
    EXPECT_FLOAT_EQ (leading[0].startTime, 0.0f);
    EXPECT_EQ (leading[1].text, "sing");

    // A closing "..." from the text takes a share like a sung line: two lines over 90 seconds give
    // steps of 45, so it starts at 50 and not at 95.
    const auto trailing = LyricFilePlainText::spread ("sing\n...", 100.0f);
    ASSERT_EQ (trailing.size(), 3u);
    EXPECT_EQ (trailing.back().text, "...");
    EXPECT_NEAR (trailing.back().startTime, 50.0f, kTolerance);
}

TEST (LyricFilePlainTextTest, BlankLinesGoAndOthersStayAsTheyAre)
{
    const auto lines = LyricFilePlainText::spread ("  indented\r\n\r\n   \n\tsecond\rthird", 100.0f);
    // CRLF, LF and a lone CR all end a line. Three lines survive with their leading whitespace,
    // plus the two gap lines.
    ASSERT_EQ (lines.size(), 5u);
    EXPECT_EQ (lines[1].text, "  indented");
    EXPECT_EQ (lines[2].text, "\tsecond");
    EXPECT_EQ (lines[3].text, "third");

    // Text with nothing to sing gives no lines at all, not even the gaps.
    EXPECT_TRUE (LyricFilePlainText::spread (" \n\n\t", 100.0f).empty());
}

TEST (LyricFilePlainTextTest, UnknownLengthUses180Seconds)
{
    const auto lines = LyricFilePlainText::spread ("a\nb", 0.5f);
    ASSERT_EQ (lines.size(), 4u);
    // Half a second counts as unknown, so 180 applies: 170 seconds between the margins, 85 for
    // each of two lines, and "b" at 90.
    EXPECT_NEAR (lines[2].startTime, 5.0f + 85.0f, kTolerance);
    EXPECT_FLOAT_EQ (LyricFilePlainText::effectiveLength (1.0f), 180.0f);
}

TEST (LyricFilePlainTextTest, VeryShortSongsStillGetPositiveSpacing)
{
    struct Case
    {
        float length;
        int lineCount;
    };
    // Up to 10 seconds, two margins of five would leave no room, so they have to shrink. A length
    // of 1.5 is already taken as real: start times must stay below it.
    static const Case kCases[] = { { 1.5f, 1 }, { 2.0f, 3 }, { 5.0f, 10 }, { 10.0f, 1 }, { 10.0f, 40 }, { 10.5f, 200 } };

    for (const auto& c : kCases)
    {
        SCOPED_TRACE ("length " + std::to_string (c.length) + ", lines " + std::to_string (c.lineCount));
        const auto lines = LyricFilePlainText::spread (numberedLines (c.lineCount), c.length);

        int sung = 0;
        for (size_t i = 0; i < lines.size(); ++i)
        {
            EXPECT_GE (lines[i].startTime, 0.0f);
            EXPECT_LT (lines[i].startTime, c.length);
            if (i > 0)
            {
                // Strictly greater, as two lines sharing a start time would have no order.
                EXPECT_GT (lines[i].startTime, lines[i - 1].startTime) << "line " << i;
            }
            if (lines[i].text != "...")
                ++sung;
        }
        EXPECT_EQ (sung, c.lineCount);
    }
}
