#include "app/AtomicFileWrite.h"
#include "app/UserFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
mode_t permissionsOf (const juce::File& file)
{
    struct stat info {};
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

juce::String textOf (const juce::File& file)
{
    return file.loadFileAsString();
}
} // namespace

// What an earlier writer used as its temporary ("<target>.part") can be anything the user put
// there: a link to another file, their own file, a FIFO. None is touched or consumed.
TEST (AtomicFileWriteTest, FilesBesideTheTargetAreNeverTouched)
{
    testing_support::TempFolder folder;
    const auto victim = folder / "victim.txt";
    ASSERT_TRUE (victim.replaceWithText ("the user's text"));
    ASSERT_TRUE (victim.createSymbolicLink (folder / "a.mid.part", true));
    ASSERT_TRUE ((folder / "b.musicxml.part").replaceWithText ("the user's own part file"));
    const auto fifo = folder / "c.mid.part";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // A reader on the FIFO, so that a writer opening it would not block but write into it.
    const int reader = ::open (fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE (reader, 0);

    for (const auto* name : { "a.mid", "b.musicxml", "c.mid" })
    {
        SCOPED_TRACE (name);
        const auto target = folder / name;
        const auto result = AtomicFileWrite::writeText (target, juce::String ("written ") + name);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_FALSE (target.isSymbolicLink());
        EXPECT_TRUE (UserFiles::isRegularFile (target));
        EXPECT_EQ (textOf (target), juce::String ("written ") + name);
    }
    EXPECT_EQ (textOf (victim), "the user's text");
    EXPECT_TRUE ((folder / "a.mid.part").isSymbolicLink());
    EXPECT_EQ (textOf (folder / "b.musicxml.part"), "the user's own part file");
    struct stat info {};
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
    char byte = 0;
    EXPECT_LE (::read (reader, &byte, 1), 0) << "bytes went into the FIFO";
    ::close (reader);
    // Nothing else appeared: no temporary stayed behind.
    EXPECT_EQ (namesIn (folder.get()).joinIntoString (" "),
               "a.mid a.mid.part b.musicxml b.musicxml.part c.mid c.mid.part victim.txt");
}

// A link is written through to the file it names, and that file keeps its permission bits.
TEST (AtomicFileWriteTest, LinksAndPermissionBitsAreKept)
{
    testing_support::TempFolder folder;
    const auto real = folder / "real.lvpl";
    ASSERT_TRUE (real.replaceWithText ("old"));
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder / "link.lvpl";
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    ASSERT_TRUE (AtomicFileWrite::writeText (link, "new").wasOk());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (textOf (real), "new");
    EXPECT_EQ (permissionsOf (real), 0600u);

    // A new file gets what the umask gives any new file.
    const auto fresh = folder / "fresh.mid";
    const auto mask = ::umask (022);
    ASSERT_TRUE (AtomicFileWrite::writeText (fresh, "x").wasOk());
    ::umask (mask);
    EXPECT_EQ (permissionsOf (fresh), 0644u);
}

// A killed write leaves its temporary; the next write of the same target removes it, and only
// it: user files that merely look alike, another target's temporary and one a running write
// holds all stay.
TEST (AtomicFileWriteTest, LeftoversOfAKilledWriteGoOnTheNextWrite)
{
    testing_support::TempFolder folder;
    const auto target = folder / "song.mid";
    const auto leftover = UserFiles::temporaryFileFor (target);
    ASSERT_TRUE (leftover.replaceWithText ("cut short"));
    ASSERT_TRUE (leftover.getFileName().startsWith (".song.mid."));
    ASSERT_TRUE (leftover.getFileName().endsWith (".lvtmp"));

    const auto held = UserFiles::temporaryFileFor (target);
    ASSERT_TRUE (held.replaceWithText ("still being written"));
    const int holder = ::open (held.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_EQ (::flock (holder, LOCK_EX), 0);

    const juce::StringArray kept { ".song.mid.0123.lvtmp", ".song.mid.0123456789ABCDEF.lvtmp",
                                   "song.mid.0123456789abcdef.lvtmp", ".song.mid.0123456789abcdef.lvtmp.txt",
                                   ".other.mid.0123456789abcdef.lvtmp", "song.mid.part" };
    for (const auto& name : kept)
        ASSERT_TRUE ((folder / name).replaceWithText ("user"));

    ASSERT_TRUE (AtomicFileWrite::writeText (target, "done").wasOk());
    EXPECT_FALSE (leftover.exists());
    EXPECT_TRUE (held.exists());
    for (const auto& name : kept)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (textOf (folder / name), "user");
    }
    ::close (holder);
}

// A failed write says why, leaves the target as it was and nothing beside it.
TEST (AtomicFileWriteTest, AFailedWriteSaysWhy)
{
    testing_support::TempFolder folder;
    ASSERT_TRUE ((folder / "sub").createDirectory());
    const auto kept = folder / "kept.mid";
    ASSERT_TRUE (kept.replaceWithText ("before"));

    struct Case
    {
        const char* name;
        juce::File target;
        const char* reason;
    };
    const Case kCases[] = {
        { "missing folder", (folder / "none").getChildFile ("a.mid"), "the folder " },
        { "a folder", folder / "sub", "is a folder" },
        { "a device", juce::File ("/dev/null"), "is a device" },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        const auto result = AtomicFileWrite::writeText (c.target, "x");
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (c.target.getFileName())) << result.getErrorMessage();
    }
    EXPECT_TRUE (AtomicFileWrite::writeText ((folder / "none").getChildFile ("a.mid"), "x").getErrorMessage().endsWith ("does not exist"));

    // A body that gives up leaves the old file.
    const auto refused = AtomicFileWrite::write (kept, [] (juce::OutputStream& out) { out << "half"; return false; });
    EXPECT_TRUE (refused.failed());
    EXPECT_EQ (textOf (kept), "before");
    EXPECT_EQ (namesIn (folder.get()).joinIntoString (" "), "kept.mid sub");
}

// Permission is checked by the kernel, which lets root write anywhere: the case runs as an
// unprivileged user in a child process.
TEST (AtomicFileWriteTest, AFolderWithoutWritePermissionIsNamedSo)
{
    testing_support::TempFolder folder;
    const auto locked = folder / "locked";
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    ASSERT_EQ (::chmod (folder.get().getFullPathName().toRawUTF8(), 0755), 0);

    int pipeEnds[2];
    ASSERT_EQ (::pipe (pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        ::close (pipeEnds[0]);
        if (::geteuid() == 0 && (::setgid (65534) != 0 || ::setuid (65534) != 0))
            ::_exit (3);
        const auto message = AtomicFileWrite::writeText (locked.getChildFile ("a.mid"), "x").getErrorMessage();
        [[maybe_unused]] const auto n = ::write (pipeEnds[1], message.toRawUTF8(), message.getNumBytesAsUTF8());
        ::_exit (0);
    }
    ::close (pipeEnds[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read (pipeEnds[0], buffer, sizeof (buffer))) > 0;)
        message.append (buffer, (size_t) n);
    ::close (pipeEnds[0]);
    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_NE (message.find ("permission denied"), std::string::npos) << message;
    EXPECT_NE (message.find ("a.mid"), std::string::npos) << message;
}

// A name that is not UTF-8 text cannot be kept by the framework's file names; it is refused,
// never written under another name.
TEST (AtomicFileWriteTest, ANameThatIsNotUtf8IsRefused)
{
    testing_support::TempFolder folder;
    const std::filesystem::path target = folder.get().getFullPathName().toStdString() + "/bad\xff\xfe.mid";
    std::string error;
    EXPECT_FALSE (writeFileAtomically (target, std::ios::binary, [] (std::ostream& out) { return bool (out << "x"); }, &error));
    EXPECT_NE (error.find ("bad\\xff\\xfe.mid"), std::string::npos) << error;
    EXPECT_NE (error.find ("not UTF-8"), std::string::npos) << error;
    EXPECT_TRUE (namesIn (folder.get()).isEmpty());
}

// The stream seeks back (an audio writer rewrites its header at the end) and takes large blocks.
TEST (AtomicFileWriteTest, TheStreamSeeksAndTakesLargeBlocks)
{
    testing_support::TempFolder folder;
    const auto target = folder / "take.wav";
    std::vector<char> block (100000, 'b');
    const auto result = AtomicFileWrite::write (target, [&] (juce::OutputStream& out)
                                                {
                                                    out << "HEAD";
                                                    out.write (block.data(), block.size());
                                                    out << "tail";
                                                    return out.setPosition (0) && out.write ("head", 4);
                                                });
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    ASSERT_EQ (bytes.getSize(), 4 + block.size() + 4);
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), 4), "head");
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()) + bytes.getSize() - 4, 4), "tail");
}
