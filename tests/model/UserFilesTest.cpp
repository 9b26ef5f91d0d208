/*
 * Checks the guards around files chosen by the user: XML nested too deeply, paths that are not
 * regular files, and targets for writing. The nesting depth is scanned from the raw text, and
 * parseXml returns null for text that exceeds the limit. Reading and writing both follow symbolic
 * links and judge what lies at the end of them. The file tests create real links and FIFOs in a
 * temporary folder.
 */
#include "model/UserFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace
{
int depthOf (const char* text, int limit = UserFiles::kMaxXmlDepth)
{
    return UserFiles::xmlNestingDepth (text, std::strlen (text), limit);
}
}

// Depth is the largest number of elements open at once. A self-closing tag opens nothing:
// "<a><b><c/></b>" reaches 2 and a lone "<a/>" gives 0.
TEST (UserFilesTest, NestingDepthSkipsWhatIsNotAnElement)
{
    struct Case
    {
        const char* name;
        const char* text;
        int depth;
    };
    // Angle brackets inside comments, CDATA, a DOCTYPE or quoted attribute values must not count.
    // Close tags without an open one don't take the depth below zero, so "</a></b><c>" still gives
    // 1.
    const Case kCases[] = {
        { "flat", "<?xml version=\"1.0\"?><a x=\"1\"/>", 0 },
        { "nested", "<a><b><c/></b><b></b></a>", 2 },
        { "comment", "<a><!-- <b><c><d> --></a>", 1 },
        { "CDATA", "<a><![CDATA[<b><c><d>]]></a>", 1 },
        { "DOCTYPE with subset", "<!DOCTYPE a [<!ELEMENT a ANY>]><a><b/></a>", 1 },
        { "quoted '>' and '/>'", "<a t=\"x/>\" u='>'><b s=\"<c>\"></b></a>", 2 },
        { "unclosed tags still count", "<a><b><c>", 3 },
        { "stray close tags", "</a></b><c>", 1 },
        { "no markup", "plain text", 0 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (depthOf (c.text), c.depth);
    }

    // The scan stops one past the limit, so a huge file costs no more than the limit.
    EXPECT_EQ (depthOf ("<a><a><a><a><a>", 2), 3);
    // 30000 open tags exceed kMaxXmlDepth, so parseXml gives null. The shallow document after it
    // shows that ordinary XML still passes.
    const auto deep = juce::String::repeatedString ("<a>", 30000);
    EXPECT_TRUE (UserFiles::isXmlTooDeep (deep));
    EXPECT_EQ (UserFiles::parseXml (deep), nullptr);
    EXPECT_NE (UserFiles::parseXml ("<a><b/></a>"), nullptr);
}

TEST (UserFilesTest, OnlyRegularFilesAreReadAndFifosDoNotBlock)
{
    testing_support::TempFolder folder;
    const auto file = folder / "song.song";
    ASSERT_TRUE (file.replaceWithText ("<SongData/>"));
    const auto fifo = folder / "pipe.song";
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so code that opened it before checking its kind would hang the test.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder / "link.song";
    // The file on which this is called is the target, and the argument is the link to be created.
    ASSERT_TRUE (file.createSymbolicLink (link, true));

    struct Case
    {
        const char* name;
        juce::File file;
        bool readable;
    };
    // /dev/zero never reaches an end, so reading it to the end would not finish. It must be
    // refused by its kind, as its size tells nothing.
    const Case kCases[] = {
        { "file", file, true },
        { "link to a file", link, true },
        { "FIFO without a writer", fifo, false },
        { "folder", folder.get(), false },
        { "device", juce::File ("/dev/zero"), false },
        { "missing", folder / "none.song", false },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes;
        // The check, the raw read and the XML parse must agree on each path. The text
        // "<SongData/>" is valid XML, so a null from the parse means that the path was refused.
        EXPECT_EQ (UserFiles::isRegularFile (c.file), c.readable);
        EXPECT_EQ (UserFiles::readRegularFile (c.file, bytes).wasOk(), c.readable);
        EXPECT_EQ (UserFiles::parseXmlFile (c.file) != nullptr, c.readable);
    }
}

TEST (UserFilesTest, WriteTargetsFollowLinksAndRefuseWhatIsNotAFile)
{
    testing_support::TempFolder folder;
    const auto file = folder / "out.wav";
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto fifo = folder / "pipe.wav";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto emptyFolder = folder / "empty.wav";
    ASSERT_TRUE (emptyFolder.createDirectory());
    const auto link = folder / "link.wav";
    ASSERT_TRUE (file.createSymbolicLink (link, true));
    // A chain of two links, which shows that resolving goes on to the final file and doesn't stop
    // at the first link.
    const auto linkToLink = folder / "link2.wav";
    ASSERT_TRUE (link.createSymbolicLink (linkToLink, true));
    const auto dangling = folder / "dangling.wav";
    // later.wav is never created. The static form takes the target as a path text, so the link can
    // point to nothing.
    ASSERT_TRUE (juce::File::createSymbolicLink (dangling, (folder / "later.wav").getFullPathName(), true));
    const auto linkToFifo = folder / "linkpipe.wav";
    ASSERT_TRUE (fifo.createSymbolicLink (linkToFifo, true));

    struct Case
    {
        const char* name;
        juce::File requested;
        juce::File expected; // empty: refused
    };
    // For a link the result is the file behind it, so that writing leaves the link in place. A
    // target that doesn't exist yet is accepted, directly or through a dangling link. FIFOs,
    // folders and devices are refused, also when reached through a link.
    const Case kCases[] = {
        { "new file", folder / "new.wav", folder / "new.wav" },
        { "existing file", file, file },
        { "link", link, file },
        { "link to a link", linkToLink, file },
        { "dangling link", dangling, folder / "later.wav" },
        { "FIFO", fifo, {} },
        { "link to a FIFO", linkToFifo, {} },
        { "empty folder", emptyFolder, {} },
        { "device", juce::File ("/dev/null"), {} },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        juce::File target;
        const auto result = UserFiles::resolveWriteTarget (c.requested, target);
        // An empty File in the table stands for a refusal, so this comparison yields the expected
        // success or failure.
        EXPECT_EQ (result.wasOk(), c.expected != juce::File()) << result.getErrorMessage();
        if (result.wasOk())
        {
            EXPECT_EQ (target, c.expected);
        }
    }
}
