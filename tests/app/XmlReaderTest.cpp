/*
 * Feeds documents to XmlReader and checks three things: that sound ones give the same tree as the
 * framework's parser, that malformed ones are refused with a message naming the fault, and that
 * those over a limit are refused with exceedsLimits set. Over-deep documents also go through the
 * song, label-set and settings readers, because each of them has to report failure instead of
 * recursing until the stack runs out. Most tests are tables of small documents, with the long ones
 * built by repeating a string.
 */
#include "app/SettingsFile.h"
#include "app/XmlReader.h"
#include "model/MarkerLabelSetFile.h"
#include "model/MarkerLabelSets.h"
#include "model/SongDocumentFormat.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// The first number is maxBytes (1 MiB) and the second maxElements. The tables below build their
// oversized documents from these fields, so those cases follow a change made here.
constexpr XmlReader::Limits kTestLimits { 1024 * 1024, 100000 };

// Opens the tag depth times and then closes it as often, with nothing in between: nested ("a", 2)
// gives <a><a></a></a>.
juce::String nested (const char* tag, int depth)
{
    return juce::String::repeatedString ("<" + juce::String (tag) + ">", depth)
           + juce::String::repeatedString ("</" + juce::String (tag) + ">", depth);
}

// What the framework's reader makes of a document: the reference for documents it reads well.
juce::String frameworkReading (const juce::String& text)
{
    auto xml = juce::parseXML (text);
    return xml != nullptr ? xml->toString() : juce::String ("(none)");
}

// A refusal reads differently here from the "(none)" of frameworkReading, so a document that both
// readers reject still fails the comparison instead of passing as equal.
juce::String ourReading (const juce::String& text)
{
    auto read = XmlReader::parse (text, kTestLimits);
    return read.wasOk() ? read.xml->toString() : "(refused: " + read.error + ")";
}
}

// The texts that got past the earlier nesting guard (a scanner of its own that read them
// differently from the parser) and crashed every reader they reached; each is now refused by
// the one reader, through the entry of each file kind.
TEST (XmlReaderTest, OverDeepDocumentsAreRefusedByEveryReader)
{
    const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    struct Case
    {
        const char* name;
        juce::String text;
    };
    const Case kCases[] = {
        { "DOCTYPE with an open bracket after the header",
          header + "<!DOCTYPE [>\n<SongData>" + nested ("Markers", 30000) + "</SongData>" },
        { "a quote in a comment inside a tag", header + "<SongData><Markers <!--\"-->>" + nested ("Markers", 30000) + "</Markers></SongData>" },
        { "30,000 plain levels", header + "<SongData>" + nested ("Markers", 30000) + "</SongData>" },
        { "140,000 levels of a colour theme", header + "<ColorTheme>" + nested ("COLOR", 140000) + "</ColorTheme>" },
        { "100,000 levels of a label-colour scheme", header + "<MarkerLabelSets>" + nested ("Label", 100000) + "</MarkerLabelSets>" },
        { "an entity-declaring DOCTYPE", header + "<!DOCTYPE a [<!ENTITY e \"" + juce::String::repeatedString ("<a>", 30000) + "\">]><a>&e;</a>" },
        { "CDATA and processing instructions between levels",
          header + "<a>" + juce::String::repeatedString ("<?p x?><![CDATA[<]]><a>", 30000) + "</a>" },
    };

    testing_support::TempFolder folder;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        // These limits lie far above every case: the longest, 140,000 COLOR levels at 15 bytes
        // each, is about 2.1 MB and 140,001 elements. Neither size nor element count can therefore
        // be the cause of a refusal.
        const auto read = XmlReader::parse (c.text, { 64 * 1024 * 1024, 8 * 1024 * 1024 });
        EXPECT_FALSE (read.wasOk());

        const auto file = folder / "deep.xml";
        ASSERT_TRUE (file.replaceWithText (c.text));

        juce::ValueTree song;
        // All cases go through all the readers, whatever their root element is. Returning with an
        // error is what counts, since a reader that recursed through the levels would end the
        // whole test program.
        EXPECT_TRUE (SongDocumentFormat::parseSongFile (file, song).failed());

        const auto scheme = MarkerLabelSetFile::read (file);
        EXPECT_EQ (scheme.root, nullptr);
        EXPECT_TRUE (scheme.error.isNotEmpty());

        MarkerLabelSets sets;
        EXPECT_FALSE (sets.restoreFromXmlText (c.text));

        juce::PropertiesFile::Options options;
        // The settings object is opened on the test document itself, so saving is switched off to
        // keep it from writing there.
        options.doNotSave = true;
        SettingsFile settings (file, options);
        EXPECT_FALSE (settings.isValidFile());
    }
}

TEST (XmlReaderTest, NestingIsCountedByTheParseItself)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool ok;
    };
    // The limit is 256 open elements, and an empty element counts while it is being read: <b/>
    // inside 256 open <a> is the 257th level and is refused. The 5000 <b/> in a single <a> each
    // end before the next begins, so the depth never passes 2.
    const Case kCases[] = {
        { "256 levels", nested ("a", 256), true },
        { "257 levels", nested ("a", 257), false },
        { "256 levels and an empty element inside", juce::String::repeatedString ("<a>", 256) + "<b/>" + juce::String::repeatedString ("</a>", 256), false },
        { "empty elements do not nest", "<a>" + juce::String::repeatedString ("<b/>", 5000) + "</a>", true },
        { "comments and CDATA do not nest", "<a>" + juce::String::repeatedString ("<!--<b>--><![CDATA[<b>]]>", 5000) + "</a>", true },
        { "quoted '>' in attributes do not nest", "<a>" + juce::String::repeatedString ("<b x=\"<c>\" y='/>'/>", 5000) + "</a>", true },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto read = XmlReader::parse (c.text, kTestLimits);
        EXPECT_EQ (read.wasOk(), c.ok) << read.error;
        // Each refusal in this table must be reported as a limit and not as a syntax error, since
        // all the documents are well formed.
        EXPECT_EQ (read.exceedsLimits, ! c.ok);
    }
}

// Documents the framework's reader reads well come out the same from ours.
TEST (XmlReaderTest, WellFormedDocumentsReadAsTheFrameworkReadsThem)
{
    // Both results are compared as text written out again from the root element. The cases cover
    // what two parsers could easily treat differently: line endings, blank text between elements,
    // text split by a comment, character references, and a DOCTYPE with an internal subset, which
    // is accepted here because it declares no entity.
    const juce::String kCases[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<SongData version=\"5.2.00\" songName=\"A &amp; B\">\n  <Sections>\n    <Marker time=\"1.5\" text=\"&lt;intro&gt;\"/>\n  </Sections>\n</SongData>\n",
        "<a x='single' y=\"double\" z=\"&quot;&apos;&#65;&#x42;&#x1F600;\"/>",
        "<a>text with <b>an element</b> and more text</a>",
        "<a>line one\r\nline two\rline three</a>",
        "<a><!-- a comment --> text <!-- split --> kept </a>",
        "<a><![CDATA[<not an element> & not an entity]]></a>",
        "<?xml version=\"1.0\"?><!-- before --><?pi data?><!DOCTYPE a [<!ELEMENT a ANY>]><a/><!-- after -->",
        "<a>\n   \n  <b/>\n  </a>",
        "<a b=\"multi\nline\"/>",
        "<ColorTheme UiFontName=\"&lt;Monospaced&gt;; 19.1 \"><COLOR name=\"Surface 0\" color=\"FF12100D\"/></ColorTheme>",
        juce::String::fromUTF8 ("<a t=\"\xc3\xa9t\xc3\xa9\">\xe2\x99\xab \xf0\x9f\x8e\xb8</a>"),
    };
    for (const auto& text : kCases)
    {
        SCOPED_TRACE (text.toStdString());
        EXPECT_EQ (ourReading (text), frameworkReading (text));
    }

    // A tree of the program's own survives a write and a read unchanged.
    juce::ValueTree song ("SongData");
    song.setProperty ("songName", "Tab\tquote\" amp& lt< gt> apos' \xe2\x82\xac", nullptr);
    for (int i = 0; i < 100; ++i)
    {
        juce::ValueTree marker ("Marker");
        // Quarter steps up to 24.75 are exact in binary and short in decimal, so the times lose
        // nothing when they are turned into text and back.
        marker.setProperty ("time", i * 0.25, nullptr);
        // The line break inside an attribute survives only if the writer escapes it and the reader
        // turns the reference back into the character.
        marker.setProperty ("text", juce::String (i) + "\n" + juce::String (i), nullptr);
        song.appendChild (marker, nullptr);
    }
    const auto written = song.createXml()->toString();
    const auto read = XmlReader::parse (written, kTestLimits);
    ASSERT_TRUE (read.wasOk()) << read.error;
    EXPECT_TRUE (juce::ValueTree::fromXml (*read.xml).isEquivalentTo (song));
}

TEST (XmlReaderTest, MalformedAndOverLargeDocumentsAreRefusedWithTheirLine)
{
    juce::String manyAttributes = "<a";
    // The loop includes the limit itself, so the element gets one attribute more than is allowed.
    for (int i = 0; i <= XmlReader::kMaxAttributesPerElement; ++i)
        manyAttributes << " n" << i << "=\"\"";
    manyAttributes << "/>";
    juce::String manyNames = "<a>";
    for (int i = 0; i <= XmlReader::kMaxNames; ++i)
        manyNames << "<n" << i << "/>";
    manyNames << "</a>";

    struct Case
    {
        const char* name;
        juce::String text;
        const char* error; // a part of the message
        bool overLimit = false;
    };
    // The last cases go just past one limit while staying within the others. The 100,000 <b/> and
    // their root make 100,001 elements in only 400,007 bytes, so the element count is what refuses
    // them; the spaces with their seven bytes of tags make 1,048,583 bytes, seven over 1 MiB, with
    // a single element.
    const Case kCases[] = {
        { "empty", "", "there is no element" },
        { "text only", "plain text", "text before the first element" },
        { "unclosed root", "<a><b/>", "<a> is not closed" },
        { "truncated tag", "<ColorTheme", "is not closed" },
        { "mismatched end tag", "<a>\n<b></c></a>", "line 2: the end tag </c> closes no open element" },
        { "unknown entity", "<a>&nbsp;</a>", "unknown entity" },
        { "bare ampersand", "<a>R&B</a>", "an '&' that starts no entity" },
        { "reference to no character", "<a>&#0;</a>", "no character" },
        { "reference beyond Unicode", "<a>&#x110000;</a>", "no character" },
        { "unquoted attribute", "<a x=1/>", "not in quotes" },
        { "attribute twice", "<a x=\"1\" x=\"2\"/>", "twice" },
        { "unclosed comment", "<a><!-- </a>", "comment is not closed" },
        { "unclosed CDATA", "<a><![CDATA[ </a>", "CDATA section is not closed" },
        { "unclosed DOCTYPE subset", "<!DOCTYPE a [ <a/>", "DOCTYPE is not closed" },
        { "a lone '<'", "<a> 1 < 2 </a>", "starts no element" },
        { "too many attributes", manyAttributes, "attributes on <a>", true },
        { "too many names", manyNames, "different names", true },
        { "too many elements", "<a>" + juce::String::repeatedString ("<b/>", (int) kTestLimits.maxElements) + "</a>", "elements", true },
        { "too many bytes", "<a>" + juce::String::repeatedString (" ", (int) kTestLimits.maxBytes) + "</a>", "larger than 1 MB", true },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto read = XmlReader::parse (c.text, kTestLimits);
        EXPECT_FALSE (read.wasOk());
        EXPECT_TRUE (read.error.contains (c.error)) << read.error;
        // Syntax errors must leave exceedsLimits false, so that a caller can tell a damaged
        // document from one that is merely too big.
        EXPECT_EQ (read.exceedsLimits, c.overLimit);
    }

    // Bytes that are not UTF-8 text are refused before parsing.
    const char zeroByte[] = { '<', 'a', '>', 0, '<', '/', 'a', '>' };
    // The length is passed explicitly because the array has no terminator and holds a zero in the
    // middle; going by the first zero would cut the text to <a> and hide the byte under test.
    EXPECT_EQ (XmlReader::parse (zeroByte, sizeof (zeroByte), kTestLimits).error, "not text (it holds a zero byte)");
    const char latin1[] = "<a>caf\xe9</a>";
    // Leaving out the literal's terminator matters: with it, the input would hold a zero byte too.
    // The byte e9 announces a longer UTF-8 sequence, but '<' follows it, so the text is invalid.
    EXPECT_EQ (XmlReader::parse (latin1, sizeof (latin1) - 1, kTestLimits).error, "not UTF-8 text");
}

// (A FIFO, a device or a folder given as the file: UserFilesTest and FifoReadersTest.)
TEST (XmlReaderTest, FilesOverTheFormatsSizeAreRefusedBeforeReading)
{
    testing_support::TempFolder folder;
    const auto large = folder / "large.xml";
    // The file is 2007 bytes long, 2000 spaces and seven bytes of tags, which lies between the two
    // byte limits used below.
    ASSERT_TRUE (large.replaceWithText ("<a>" + juce::String::repeatedString (" ", 2000) + "</a>"));

    EXPECT_TRUE (XmlReader::readFile (large, { 4000, 10 }).wasOk());
    const auto tooLarge = XmlReader::readFile (large, { 1000, 10 });
    EXPECT_FALSE (tooLarge.wasOk());
    EXPECT_TRUE (tooLarge.exceedsLimits);
    // The wording differs from the "larger than 1 MB" that parse gives, which shows that the
    // refusal came from the check on the file.
    EXPECT_TRUE (tooLarge.error.contains ("too large")) << tooLarge.error;
}
