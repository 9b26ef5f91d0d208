#include "app/FileManagerReveal.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
/** A stand-in opener: a shell script that writes its arguments, one per line, to a file. */
juce::File makeRecordingOpener (const juce::File& folder, const juce::File& record)
{
    auto script = folder.getChildFile ("fake-opener");
    script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                            + record.getFullPathName() + ".tmp'\nmv '" + record.getFullPathName() + ".tmp' '"
                            + record.getFullPathName() + "'\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    return script;
}

juce::String waitForText (const juce::File& f)
{
    for (int i = 0; i < 200 && ! f.existsAsFile(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return f.loadFileAsString();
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

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        record.deleteFile();
        const auto folder = temp.get().getChildFile (c.folderName);
        ASSERT_TRUE (folder.createDirectory());
        const auto target = c.revealFileInside ? folder.getChildFile ("song.lvsong.song") : folder;
        if (c.revealFileInside)
            target.replaceWithText ("x");

        ASSERT_TRUE (revealInFileManager (target, opener.getFullPathName()));
        EXPECT_EQ (waitForText (record), folder.getFullPathName() + "\n");
    }
    EXPECT_FALSE (temp.get().getChildFile ("injected").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected").exists());
}

TEST (FileManagerRevealTest, MissingFolderOrOpenerIsReportedAsFailure)
{
    testing_support::TempFolder temp;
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
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.target);
        record.deleteFile();
        ASSERT_EQ (openWithDesktop (c.target, opener.getFullPathName()), c.opens);
        if (c.opens)
            EXPECT_EQ (waitForText (record), c.target + "\n");
    }
    EXPECT_FALSE (temp.get().getChildFile ("injected").exists());
}
