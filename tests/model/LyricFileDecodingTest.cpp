/*
 * Exercises both stages of loading a lyric file: turning raw bytes into text, and turning away
 * unsuitable files. The first test hands byte strings straight to decodeLyricFileText. The second
 * writes real files into a temporary folder and goes through readLyricFile, which returns a result
 * and fills a string passed by reference.
 */
#include <gtest/gtest.h>

#include "model/LyricFileDecoding.h"
#include "support/TempFolder.h"

#include <string>

using namespace LyricFileDecoding;

TEST (LyricFileDecoding, BytesDecodeByMarkThenUtf8ThenWindows1252)
{
    // In the UTF-16 rows the pair D83A DF3C joins into U+1EB3C, while a lone D800 turns into
    // U+FFFD and the letter after it survives.
    const struct
    {
        const char* name;
        // Inputs with zero bytes need the explicit length, since a plain literal would end at the
        // first zero. Some literals are split because a hex escape would otherwise swallow a
        // following letter such as the c of "caf".
        std::string bytes;
        const char* expectedUtf8;
    } cases[] = {
        { "empty", "", "" },
        { "UTF-8 with its mark", "\xEF\xBB\xBF" "caf\xC3\xA9\n", "caf\xC3\xA9\n" },
        { "UTF-8 without mark", "\xE2\x99\xAA la", "\xE2\x99\xAA la" },
        { "Windows-1252 quotes", "\x93Hi\x94 \x85", "\xE2\x80\x9CHi\xE2\x80\x9D \xE2\x80\xA6" },
        { "Windows-1252 euro and accents", "\x80 caf\xE9", "\xE2\x82\xAC caf\xC3\xA9" },
        { "an undefined Windows-1252 byte stays itself", "a\x81", "a\xC2\x81" },
        { "broken UTF-8 is read as Windows-1252", "\xC3\x28", "\xC3\x83(" },
        { "overlong UTF-8 is not UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF" },
        { "UTF-16 little-endian", std::string ("\xFF\xFE" "H\0i\0\x3A\xD8\x3C\xDF", 10), "Hi\xF0\x9E\xAC\xBC" },
        { "UTF-16 big-endian", std::string ("\xFE\xFF\0H\0\xE9", 6), "H\xC3\xA9" },
        { "UTF-16 unpaired surrogate", std::string ("\xFF\xFE\x00\xD8" "a\0", 6), "\xEF\xBF\xBD" "a" },
        { "UTF-16 odd trailing byte is dropped", std::string ("\xFF\xFE" "a\0b", 5), "a" },
        { "zero bytes are dropped", std::string ("a\0b", 3), "ab" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodeLyricFileText (c.bytes.data(), c.bytes.size()), juce::String::fromUTF8 (c.expectedUtf8)) << c.name;
}

TEST (LyricFileDecoding, FilesAreCheckedBeforeTheyAreRead)
{
    testing_support::TempFolder folder;
    const auto ok = folder / "song.lrc";
    ok.replaceWithData ("\x93x\x94", 3);
    const auto large = folder / "large.txt";
    {
        // The inner block closes the stream, so the buffered byte is on disk before the file is
        // read.
        juce::FileOutputStream out (large);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (kMaxLyricFileBytes); // sparse: one byte past the limit
        out.writeByte ('x');
    }
    const auto atLimit = folder / "limit.txt";
    {
        juce::FileOutputStream out (atLimit);
        // Starting one byte earlier makes the size exactly the limit. The skipped bytes read as
        // zeros, which decoding drops, so the check below looks just at the final y.
        out.setPosition (kMaxLyricFileBytes - 1);
        out.writeByte ('y');
    }
    const auto sub = folder / "folder.lrc";
    sub.createDirectory();

    const struct
    {
        const char* name;
        juce::File file;
        bool ok;
        const char* text;
    } cases[] = {
        { "small Windows-1252 file", ok, true, "\xE2\x80\x9Cx\xE2\x80\x9D" },
        { "one byte over 16 MiB", large, false, "" },
        { "exactly 16 MiB", atLimit, true, nullptr },
        { "a folder", sub, false, "" },
        { "missing", folder / "none.lrc", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A known starting value shows whether a failed read touched the caller's string; it must
        // not.
        juce::String text = "unchanged";
        const auto result = readLyricFile (c.file, text);
        EXPECT_EQ (result.wasOk(), c.ok) << result.getErrorMessage();
        if (! c.ok)
            EXPECT_EQ (text, "unchanged");
        else if (c.text != nullptr)
            EXPECT_EQ (text, juce::String::fromUTF8 (c.text));
        else
            EXPECT_TRUE (text.endsWith ("y"));
    }
}
