/*
 * Tests the names of log files, the pruning of old logs and the redirection of std::cout into the
 * current JUCE logger, using temporary folders and a logger that keeps its messages in memory.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "app/AppLog.h"
#include "support/TempFolder.h"

namespace
{
struct CapturingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        // Messages may arrive from several threads at once, and StringArray has no locking of its
        // own.
        const juce::ScopedLock lock (mutex);
        messages.add (message);
    }
    juce::CriticalSection mutex;
    juce::StringArray messages;
};
}

TEST (AppLogTest, LogFileNameIsDateStampedAndNeverReused)
{
    testing_support::TempFolder temp;
    // juce::Time counts months from 0, so month 11 appears as 12 in the file name.
    const auto start = juce::Time (2026, 11, 14, 9, 5, 7);
    const auto first = AppLog::makeLogFile (temp.get(), "Lyrovant 5_", start);
    EXPECT_EQ (first.getFileName(), "Lyrovant 5_2026-12-14_09-05-07.txt");
    first.replaceWithText ("taken");
    EXPECT_NE (AppLog::makeLogFile (temp.get(), "Lyrovant 5_", start), first);
}

TEST (AppLogTest, PruningKeepsTheTenNewest)
{
    testing_support::TempFolder temp;
    const auto now = juce::Time::getCurrentTime();
    for (int i = 0; i < 12; ++i)
    {
        auto f = temp / ("log" + juce::String (i) + ".txt");
        f.replaceWithText ("x");
        // Ages run from 12 hours for log0 down to 1 hour for log11, so log0 and log1 are the two
        // oldest.
        f.setLastModificationTime (now - juce::RelativeTime::hours (12 - i));
    }
    EXPECT_EQ (AppLog::pruneLogFolder (temp.get()), 2);
    EXPECT_FALSE ((temp / "log0.txt").exists());
    EXPECT_FALSE ((temp / "log1.txt").exists());
    EXPECT_TRUE ((temp / "log2.txt").exists());
    EXPECT_EQ (AppLog::pruneLogFolder (temp.get()), 0);
}

TEST (AppLogTest, ConsoleLinesFromManyThreadsReachTheLoggerWhole)
{
    CapturingLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    AppLog::redirectConsoleToLogger();

    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back ([t] {
            for (int i = 0; i < kLines; ++i)
                std::cout << "ERROR: thread " + std::to_string (t) + " line " + std::to_string (i) + "\n" << std::flush;
        });
    for (auto& t : threads)
        t.join();

    // The logger lives in this function: the console must stop feeding it, and JUCE must forget
    // it, before it is destroyed.
    AppLog::restoreConsole();
    juce::Logger::setCurrentLogger (nullptr);

    int lines = 0;
    // One message may hold several lines, so lines are counted and not messages.
    for (const auto& message : logger.messages)
        for (const auto& line : juce::StringArray::fromLines (message))
        {
            EXPECT_TRUE (line.startsWith ("ERROR: thread ")) << line;
            ++lines;
        }
    EXPECT_EQ (lines, kThreads * kLines);
}
