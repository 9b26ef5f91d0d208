/*
 * Turns std::cout into a source of log messages and manages the dated log files they end up in.
 * Once redirectConsoleToLogger() has swapped the stream's buffer, text gathers in one shared
 * buffer until a flush, when sync() passes it to juce::Logger. The buffer that was replaced is
 * remembered so that restoreConsole() can put it back. File creation and pruning work on folders
 * alone and do not depend on the redirect.
 */
#include "app/AppLog.h"

#include <iostream>
#include <mutex>
#include <sstream>

#include "app/AppPaths.h"

namespace AppLog
{
namespace
{
    /** A string buffer behind std::cout that hands each flushed chunk to the current logger.
        Job threads write to std::cout too, so every access holds the mutex. */
    class dbg_stream_for_cout final : public std::stringbuf
    {
    protected:
        std::streamsize xsputn (const char* s, std::streamsize n) override
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            return std::stringbuf::xsputn (s, n);
        }

        int_type overflow (int_type c) override
        {
            const std::lock_guard<std::recursive_mutex> lock (mutex);
            return std::stringbuf::overflow (c);
        }

        int sync() override
        {
            // The text is taken and cleared under one lock, so no chunk is logged twice. The
            // logger is called after the lock is released, so a slow log write does not hold up
            // other threads that print.
            juce::String text;
            {
                const std::lock_guard<std::recursive_mutex> lock (mutex);
                text = juce::String (str());
                str ({});
            }
            // One message per flush; the logger adds its own line end.
            text = text.trimCharactersAtEnd ("\r\n");
            if (text.isNotEmpty())
                juce::Logger::writeToLog (text);
            return 0;
        }

    private:
        // Recursive because the base class's xsputn() may call overflow() on the same thread while
        // the lock is already held.
        std::recursive_mutex mutex;
    };

    dbg_stream_for_cout& consoleBuffer()
    {
        static dbg_stream_for_cout buffer;
        return buffer;
    }

    std::streambuf*& originalCoutBuffer()
    {
        static std::streambuf* original = nullptr;
        return original;
    }
}

juce::String makeWelcomeMessage (const juce::String& appName, const juce::String& version)
{
    return appName + " " + version + "  ---  Build date: " + __DATE__;
}

juce::File makeLogFile (const juce::File& folder, const juce::String& fileNameRoot, juce::Time startTime)
{
    return folder.getChildFile (fileNameRoot + startTime.formatted ("%Y-%m-%d_%H-%M-%S") + ".txt")
                 .getNonexistentSibling();
}

std::unique_ptr<juce::FileLogger> createDateStampedLogger (const juce::String& fileNameRoot,
                                                           const juce::String& welcomeMessage)
{
    auto folder = AppPaths::getLogsFolder();
    folder.createDirectory();
    return std::make_unique<juce::FileLogger> (makeLogFile (folder, fileNameRoot, juce::Time::getCurrentTime()),
                                               welcomeMessage);
}

void redirectConsoleToLogger()
{
    auto& buffer = consoleBuffer();
    // A second swap would return our own buffer and lose the original one, so it is skipped.
    if (std::cout.rdbuf() != &buffer)
        originalCoutBuffer() = std::cout.rdbuf (&buffer);
    std::cout.clear();
}

void restoreConsole()
{
    if (originalCoutBuffer() != nullptr)
    {
        // Flushed while our buffer is still attached, so that pending text reaches the log.
        std::cout.flush();
        std::cout.rdbuf (originalCoutBuffer());
        originalCoutBuffer() = nullptr;
    }
}

int pruneLogFolder (const juce::File& folder, int maxFiles)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
    if (files.size() <= maxFiles)
        return 0;

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getLastModificationTime() < b.getLastModificationTime(); });

    int deleted = 0;
    // The oldest files come first after the sort: with 13 files and maxFiles 10, indices 0 to 2
    // are deleted. A file that cannot be deleted is not counted, and no newer one goes in its
    // place.
    for (int i = 0; i < files.size() - maxFiles; ++i)
        if (files.getReference (i).deleteFile())
            ++deleted;
    return deleted;
}
}
