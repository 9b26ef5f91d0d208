#pragma once

#include <juce_core/juce_core.h>

/** The per-run log file and the console stream that feeds it.

    Each run writes one date-stamped file in AppPaths::getLogsFolder(); every line written to
    std::cout reaches the current logger at each flush, so the error lines of any part land in
    the log. Message thread unless noted.
*/
namespace AppLog
{
    /** How many log files the folder keeps after pruning. */
    inline constexpr int kMaxLogFiles = 10;

    /** The welcome line: "<name> <version>  ---  Build date: <build date>". */
    juce::String makeWelcomeMessage (const juce::String& appName, const juce::String& version);

    /** The log file for a run started at startTime: root + "%Y-%m-%d_%H-%M-%S" + ".txt" in folder,
        or the next free sibling when that name is taken. */
    juce::File makeLogFile (const juce::File& folder, const juce::String& fileNameRoot, juce::Time startTime);

    /** Creates the date-stamped file logger in AppPaths::getLogsFolder(). Caller owns it. */
    std::unique_ptr<juce::FileLogger> createDateStampedLogger (const juce::String& fileNameRoot,
                                                               const juce::String& welcomeMessage);

    /** Makes std::cout write through to juce::Logger (once per process; later calls only clear
        the stream's error state). Safe to write to std::cout from any thread afterwards. */
    void redirectConsoleToLogger();

    /** Puts std::cout's own buffer back (tests and shutdown of the redirect). */
    void restoreConsole();

    /** Deletes all but the maxFiles most recently modified files of folder. Returns how many went. */
    int pruneLogFolder (const juce::File& folder, int maxFiles = kMaxLogFiles);
}
