/*
 * Checks that XmlText::wellFormed drops characters XML forbids, whether they come as raw bytes or
 * as numeric references, and keeps everything else byte for byte. The second test sends such
 * characters through XmlFileWrite and reads the saved file back with the framework's parser, which
 * serves as an independent judge.
 */
#include "app/XmlFileWrite.h"
#include "app/XmlText.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* name;
    std::string in;
    std::string out;
};

// The literals are split because a hex escape takes in every hex digit after it: "\x01b" would be
// one escape. The explicit length 7 keeps the text after the embedded zero byte.
const Case kCases[] = {
    { "plain text and markup", "<a b=\"x &amp; y\">text</a>", "<a b=\"x &amp; y\">text</a>" },
    { "tab, line feed, carriage return", "a\tb\nc\rd", "a\tb\nc\rd" },
    { "control characters raw", std::string ("a\x01" "b\x1f" "c\0d", 7), "abcd" },
    { "U+FFFE and U+FFFF raw", "a\xef\xbf\xbe" "b\xef\xbf\xbf" "c", "abc" },
    { "the last allowed below them", "\xef\xbf\xbd", "\xef\xbf\xbd" },
    { "a character above the basic plane", "\xf0\x9f\x8e\xb8", "\xf0\x9f\x8e\xb8" },
    { "references to forbidden characters", "a&#1;b&#x1F;c&#xFFFE;d&#65535;e&#x110000;f", "abcdef" },
    { "references to allowed characters", "&#10;&#x9;&#xd;&#65;&#x1F3B8;", "&#10;&#x9;&#xd;&#65;&#x1F3B8;" },
    { "bytes that are not UTF-8", "a\xff" "b\xc0\xaf" "c\xed\xa0\x80" "d", "abcd" },
    { "a cut sequence at the end", "ab\xe2\x99", "ab" },
};
} // namespace

TEST (XmlTextTest, ForbiddenCharactersAreLeftOut)
{
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (XmlText::wellFormed (c.in.data(), c.in.size()), c.out);
    }
}

// Song documents and settings go through the same writer: a song name holding such characters
// is saved as a file every reader takes.
TEST (XmlTextTest, WrittenXmlFilesAreWellFormed)
{
    testing_support::TempFolder folder;
    juce::XmlElement song ("SongData");
    song.setAttribute ("songName", juce::String::fromUTF8 ("Name\xef\xbf\xbe\x01 end"));
    song.createNewChildElement ("Lyrics")->addTextElement (juce::String::fromUTF8 ("line\x02\xef\xbf\xbf one"));
    const auto file = folder / "a.song";
    ASSERT_TRUE (XmlFileWrite::writeXmlAtomically (song, file, 0).wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    // The framework writes control characters as numeric references, so a leftover would show up
    // in this form and not as a raw byte.
    EXPECT_FALSE (text.contains ("&#1;")) << text;
    EXPECT_FALSE (text.contains ("&#2;")) << text;
    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("songName"), "Name end");
    EXPECT_EQ (xml->getChildByName ("Lyrics")->getAllSubText(), "line one");
}
