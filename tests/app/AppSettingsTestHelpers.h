#pragma once

#include "app/AppSettings.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

namespace settings_test
{
/** Collects log lines while it is the current logger. */
class RecordingLogger : public juce::Logger
{
public:
    RecordingLogger() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~RecordingLogger() override { juce::Logger::setCurrentLogger (previous); }

    int count (const juce::String& line) const
    {
        int n = 0;
        for (auto& l : lines)
            n += (l == line) ? 1 : 0;
        return n;
    }

    bool contains (const juce::String& text) const
    {
        for (auto& l : lines)
            if (l.contains (text))
                return true;
        return false;
    }

    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::Logger* previous;
};

/** Per-user folders in a temporary folder, the settings file options pointing there, and hooks
    that record instead of touching the desktop's trash. */
class SettingsFixture : public ::testing::Test
{
protected:
    testing_support::ScopedAppPaths paths;
    juce::PropertiesFile::Options options = AppSettings::makeFileOptions();
    juce::Array<juce::File> trashed;
    RecordingLogger log;

    juce::File settingsFile() const { return AppSettings::getSettingsFile (options); }

    AppSettings::Hooks hooks()
    {
        AppSettings::Hooks h;
        h.moveToTrash = [this] (const juce::File& f)
        {
            trashed.add (f);
            return f.deleteRecursively();
        };
        return h;
    }

    std::unique_ptr<AppSettings> make() { return std::make_unique<AppSettings> (options, hooks()); }

    /** Writes a settings file as an older program would have: top-level keys and trees. */
    void writeFile (const std::map<juce::String, juce::String>& keys)
    {
        juce::PropertiesFile file (settingsFile(), options);
        for (auto& [key, value] : keys)
            file.setValue (key, value);
        ASSERT_TRUE (file.save());
    }
};
}
