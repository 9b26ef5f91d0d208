/*
 * Runs findCommandLineFile over a table of command lines, with a temporary folder as the base for
 * relative paths, and compares the name of the file it returns, where an empty name stands for
 * nothing found.
 */
#include <gtest/gtest.h>

#include "services/CommandLine.h"
#include "support/TempFolder.h"

TEST (CommandLineTest, FirstExistingFileWins)
{
    testing_support::TempFolder temp;
    (temp / "song one.mp3").replaceWithText ("x");
    (temp / "b.wav").replaceWithText ("x");
    const auto absolute = (temp / "b.wav").getFullPathName();

    struct Case { const char* name; juce::String line; juce::String expected; };
    const Case cases[] = {
        { "relative, quoted blanks", "\"song one.mp3\" b.wav", "song one.mp3" },
        { "missing ones are skipped", "nothere.mp3 b.wav", "b.wav" },
        { "absolute path", "\"" + absolute + "\"", "b.wav" },
        { "leading dash names nothing", "  -v b.wav", "" },
        { "nothing exists", "x.mp3 y.mp3", "" },
        { "empty", "", "" },
        { "a folder of audio files opens as stems", "\"" + temp.get().getFullPathName() + "\"", temp.get().getFileName() },
        { "a folder without audio files is not a file", "empty", "" },
    };
    (temp / "empty").createDirectory();
    // The folder named empty exists by now, so its row tests a folder without audio, not a missing
    // path.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = findCommandLineFile (c.line, temp.get());
        EXPECT_EQ (found.getFileName(), c.expected);
    }
}
