/*
 * Runs revealInFileManager and openWithDesktop against a shell script instead of the real desktop
 * opener, checking both the returned success and the exact arguments received. The script writes
 * its arguments to a record file, AdoptedChildren waits for the process to end, and only then is
 * the record read. Each round deletes the record before launching, so text from an earlier round
 * cannot pass for the new one.
 */
#include "app/FileManagerReveal.h"
#include "support/AdoptedChildren.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
/** A stand-in opener: a shell script that writes its arguments, one per line, to a file. */
juce::File makeRecordingOpener (const juce::File& folder, const juce::File& record)
{
    auto script = folder.getChildFile ("fake-opener");
    // The script writes under a ".tmp" name and then renames, so the record appears only when
    // complete. Quoting "$@" keeps an argument with spaces on one line. The record's path is put
    // in single quotes and must not contain one itself. Line endings are forced to "\n" because a
    // carriage return would become part of the interpreter's name.
    script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                            + record.getFullPathName() + ".tmp'\nmv '" + record.getFullPathName() + ".tmp' '"
                            + record.getFullPathName() + "'\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    return script;
}

/** What the opener wrote, once it has ended (an adopted opener is waited for, not polled). */
juce::String textWhenEnded (testing_support::AdoptedChildren& openers, const juce::File& f)
{
    // The fallback text cannot equal a path followed by a newline, so a missing opener shows up as
    // a failed comparison.
    return openers.waitForOne() ? f.loadFileAsString() : juce::String ("(no opener ran)");
}
} // namespace

TEST (FileManagerRevealTest, FolderReachesTheOpenerAsOneArgumentWithoutAShell)
{
    testing_support::TempFolder temp;
    const auto record = temp.get().getChildFile ("args.txt");
    const auto opener = makeRecordingOpener (temp.get(), record);

    struct Case { const char* name; const char* folderName; bool revealFileInside; };
    const Case cases[] = {
        { "plain", "Songs", false },
        { "spaces and quotes", "My \"Best\" Song's", true },
        { "command substitution", "$(touch injected) `touch injected`; touch injected", true },
    };
    testing_support::AdoptedChildren openers;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        record.deleteFile();
        const auto folder = temp.get().getChildFile (c.folderName);
        ASSERT_TRUE (folder.createDirectory());
        // With a file as target, the opener is still expected to receive the folder that holds it,
        // not the file.
        const auto target = c.revealFileInside ? folder.getChildFile ("song.lvsong.song") : folder;
        if (c.revealFileInside)
            target.replaceWithText ("x");

        ASSERT_TRUE (revealInFileManager (target, opener.getFullPathName()));
        EXPECT_EQ (textWhenEnded (openers, record), folder.getFullPathName() + "\n");
    }
    // A shell expanding the folder name would have run touch and left this file in its working
    // directory, so both likely places are checked.
    EXPECT_FALSE (temp.get().getChildFile ("injected").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected").exists());
}

TEST (FileManagerRevealTest, MissingFolderOrOpenerIsReportedAsFailure)
{
    testing_support::TempFolder temp;
    // /bin/true would succeed, so only the missing "gone" folder can cause this failure. The next
    // check turns it round: the folder exists and the opener does not.
    EXPECT_FALSE (revealInFileManager (temp.get().getChildFile ("gone/song.wav"), "/bin/true"));
    EXPECT_FALSE (revealInFileManager (temp.get(), temp.get().getChildFile ("no-such-opener").getFullPathName()));
    // A missing file in an existing folder shows the folder.
    EXPECT_TRUE (revealInFileManager (temp.get().getChildFile ("missing.wav"), "/bin/true"));
}

TEST (FileManagerRevealTest, OpensOnlyWebPagesAndExistingFiles)
{
    testing_support::TempFolder temp;
    const auto record = temp.get().getChildFile ("args.txt");
    const auto opener = makeRecordingOpener (temp.get(), record);
    const auto readme = temp.get().getChildFile ("Read me.md");
    readme.replaceWithText ("x");

    // Web addresses and paths of existing files open. A file: address is refused although plain
    // paths are accepted, and "--help" would reach the opener as an option instead of a target.
    const struct { juce::String target; bool opens; } cases[] = {
        { "https://example.org/docs?a=1&b=$(touch injected)", true },
        { "http://127.0.0.1:8080/", true },
        { readme.getFullPathName(), true },
        { temp.get().getChildFile ("missing.md").getFullPathName(), false },
        { "file:///etc/passwd", false },
        { "--help", false },
        { "javascript:alert(1)", false },
        { "", false },
    };
    testing_support::AdoptedChildren openers;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        record.deleteFile();
        // Stops the test on a wrong answer, since the branch below waits for an opener only if one
        // should have started.
        ASSERT_EQ (openWithDesktop (c.target, opener.getFullPathName()), c.opens);
        if (c.opens)
            EXPECT_EQ (textWhenEnded (openers, record), c.target + "\n");
        else
            EXPECT_TRUE (openers.none());
    }
    EXPECT_FALSE (temp.get().getChildFile ("injected").exists());
}
