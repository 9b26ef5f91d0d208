/*
 * Creates regular files, links, FIFOs and folders in a temporary folder and checks which of them
 * UserFiles accepts as a source to read or as a target to write. For reading, the same verdict is
 * required from every entry point the loop calls, and a link is judged by what it leads to. For
 * writing, a link resolves to the path at its end, even when no file exists there yet.
 */
#include "app/UserFiles.h"
#include "app/XmlReader.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

TEST (UserFilesTest, OnlyRegularFilesAreReadAndFifosDoNotBlock)
{
    testing_support::TempFolder folder;
    const auto file = folder / "song.song";
    ASSERT_TRUE (file.replaceWithText ("<SongData/>"));
    const auto fifo = folder / "pipe.song";
    // Nothing opens this pipe for writing, so a plain blocking open for reading would wait for
    // ever and hang the test instead of failing it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder / "link.song";
    ASSERT_TRUE (file.createSymbolicLink (link, true));

    struct Case
    {
        const char* name;
        juce::File file;
        bool readable;
    };
    // /dev/zero has no end, so a read that relied on reaching the end of the file would never
    // finish; it has to be refused by its kind.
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
        EXPECT_EQ (UserFiles::isRegularFile (c.file), c.readable);
        EXPECT_EQ (UserFiles::readRegularFile (c.file, bytes).wasOk(), c.readable);
        // The 11 bytes and single element of song.song fit these limits, so only the kind of file
        // decides the result.
        EXPECT_EQ (XmlReader::readFile (c.file, { 1024, 16 }).wasOk(), c.readable);
        UserFiles::OpenedFile opened;
        EXPECT_EQ (opened.open (c.file).wasOk(), c.readable);
        EXPECT_EQ (opened.isOpen(), c.readable);
        juce::String error;
        EXPECT_EQ (UserFiles::openForReading (c.file, error) != nullptr, c.readable);
        // A refusal must come with a message, and a success must leave the message empty.
        EXPECT_EQ (error.isEmpty(), c.readable) << error;
        std::ifstream in;
        std::string reason;
        EXPECT_EQ (UserFiles::openForReading (c.file.getFullPathName().toStdString(), in, std::ios::binary, reason), c.readable);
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
    const auto linkToLink = folder / "link2.wav";
    ASSERT_TRUE (link.createSymbolicLink (linkToLink, true));
    const auto dangling = folder / "dangling.wav";
    // later.wav is never created, so the expected target can only come from the path stored in the
    // link.
    ASSERT_TRUE (juce::File::createSymbolicLink (dangling, (folder / "later.wav").getFullPathName(), true));
    const auto linkToFifo = folder / "linkpipe.wav";
    ASSERT_TRUE (fifo.createSymbolicLink (linkToFifo, true));

    struct Case
    {
        const char* name;
        juce::File requested;
        juce::File expected; // empty: refused
    };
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
        // An empty File in the table stands for a refusal, so this one comparison covers both
        // outcomes: for the FIFO, expected equals juce::File() and wasOk must be false.
        EXPECT_EQ (result.wasOk(), c.expected != juce::File()) << result.getErrorMessage();
        if (result.wasOk())
        {
            EXPECT_EQ (target, c.expected);
        }
    }
}
