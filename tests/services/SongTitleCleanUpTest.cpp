/*
 * Checks cleanUpSongTitle from three sides. A table fixes exact results for hand-picked titles, a
 * random comparison holds the bracket removal against an equivalent regex, and one huge title
 * guards against deep recursion. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "services/SongTitleCleanUp.h"

#include <juce_core/juce_core.h>

#include <regex>

namespace
{
struct Case
{
    // Shown through SCOPED_TRACE when a case fails, so it should say which rule the row covers.
    const char* name;
    std::string title;
    bool lower;
    std::string expected;
};

// The greedy rows run from the first opening bracket to the last closing one: "A (x) B (y) D"
// loses "(x) B (y)", leaving two spaces that then collapse to one. Spaces are halved in pairs in
// one pass, so three become two, not one.
const Case kCases[] = {
    { "separators and additions",  "My_Song-Title (Live) [HD]", false, "My Song Title" },
    { "first ( to last )",         "A (x) B (y) D",             false, "A D" },
    { "brackets take everything",  "[intro] title [outro]",     false, "" },
    { "four spaces keep two",      "A    B",                    false, "A  B" },
    { "three spaces keep two",     "A   B",                    false, "A  B" },
    { "two spaces keep one",       "A  B",                      false, "A B" },
    { "unclosed bracket stays",    "Song [live",                false, "Song [live" },
    { "close before open stays",   "Song ] x [",                false, "Song ] x [" },
    { "pair split by line feed",   "A [b\nc] D",                false, "A [b\nc] D" },
    { "pair split by return",      "A (b\rc) D",                false, "A (b\rc) D" },
    { "each line on its own",      "A [x]\nB [y] C",            false, "A \nB C" },
    { "commas become spaces",      "Hello,World, Again",        false, "Hello World Again" },
    { "lower-cases ASCII",         "LOUD Song",                 true,  "loud song" },
    { "non-ASCII keeps its case",  "\xC3\x89T\xC3\x89 Song",    true,  "\xC3\x89t\xC3\x89 song" },
    { "keeps case when not asked", "LOUD",                      false, "LOUD" },
    { "trims space tab and lf",    " \t\nSong\n\t ",            false, "Song" },
    { "carriage return stays",     "\rSong\r",                  false, "\rSong\r" },
    { "only blanks",               " \t \n ",                   false, "" },
    { "empty",                     "",                          false, "" },
    { "brackets inside parens",    "A ([b]) C",                 false, "A C" },
};
}

TEST (SongTitleCleanUpTest, CleansTitlesAsSearchWords)
{
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cleanUpSongTitle (c.title, c.lower), c.expected);
    }
}

TEST (SongTitleCleanUpTest, BracketRemovalMatchesGreedyEcmaScriptRegex)
{
    // The removal is a scan; check it against the regex it stands for on many short titles.
    const auto viaRegex = [] (std::string s)
    {
        // Square brackets must go before round ones, because the order shows when pairs overlap:
        // "(a[b)c]" becomes "(a" this way, but "c]" the other way round. The dot stops at \n and
        // \r, which keeps pairs split across lines.
        s = std::regex_replace (s, std::regex ("\\[.*\\]"), "");
        return std::regex_replace (s, std::regex ("\\(.*\\)"), "");
    };

    static const char alphabet[] = { 'a', ' ', '[', ']', '(', ')', '\n', '\r', 'B', '\t' };
    // The fixed seed gives the same titles on every run, so a failure can be reproduced.
    juce::Random rng (1234);

    for (int i = 0; i < 3000; ++i)
    {
        std::string s;
        const int len = rng.nextInt (14);

        for (int k = 0; k < len; ++k)
            s.push_back (alphabet[rng.nextInt ((int) sizeof (alphabet))]);

        // With no "_", "-" or "," and single spaces, only the bracket steps and the trim act;
        // so compare after applying the same trim to the regex result.
        std::string expected = viaRegex (s);
        std::string collapsed;

        for (size_t p = 0; p < expected.size(); ++p)
        {
            // Each pair of spaces gives one space and both are skipped, so the output is not
            // examined again: four spaces give two, and an odd last space is copied as it is.
            if (expected[p] == ' ' && p + 1 < expected.size() && expected[p + 1] == ' ')
            {
                collapsed.push_back (' ');
                ++p;
                continue;
            }

            collapsed.push_back (expected[p]);
        }

        const auto first = collapsed.find_first_not_of (" \t\n");
        const auto last = collapsed.find_last_not_of (" \t\n");
        // A title of blanks alone gives npos, and substr would throw on that start position.
        const std::string trimmed = first == std::string::npos ? std::string() : collapsed.substr (first, last - first + 1);

        ASSERT_EQ (cleanUpSongTitle (s, false), trimmed) << "title: " << juce::String (s).replace ("\n", "\\n").replace ("\r", "\\r");
    }
}

TEST (SongTitleCleanUpTest, VeryLongTitleDoesNotExhaustTheStack)
{
    // A backtracking regex recurses once per character here and crashes well before this length.
    const std::string longTitle = "Song [" + std::string (500000, 'x') + "] (" + std::string (500000, 'y') + ") End";
    // Removing both pairs leaves three spaces before "End"; the pairwise collapse turns them into
    // two.
    EXPECT_EQ (cleanUpSongTitle (longTitle, false), "Song  End");
}
