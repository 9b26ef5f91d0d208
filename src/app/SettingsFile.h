#pragma once

#include "app/XmlReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The settings file ("settings.xml"): the framework's properties file in its XML form, but
    read and written by the program's own code. The framework's version opens the file with a
    blocking open (a FIFO named as the file would stop start-up) and parses it, and every
    "XML value" in it, with its recursive reader; here the file is read through XmlReader (no
    recursion, size and nesting limits), values holding XML are parsed the same way, and saving
    goes through a temporary file that replaces the file only when complete.

    The framework object underneath never sees the path, so nothing of it can read or write the
    file: use this type (not juce::PropertiesFile) for saving and for XML values. Message thread
    (like the framework's class).
*/
class SettingsFile : public juce::PropertiesFile
{
public:
    /** What a settings file may hold (real ones are tens of KB). */
    static constexpr XmlReader::Limits kXmlLimits { 16 * 1024 * 1024, 1024 * 1024 };

    /** Reads the file when there is one (an empty path gives a store that reads and writes
        nothing). A file that cannot be read leaves the store empty and isValidFile() false. */
    SettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options);
    ~SettingsFile() override;

    /** False when the file existed but could not be read (getLoadError() says why). */
    bool isValidFile() const noexcept { return loadedOk; }
    const juce::String& getLoadError() const noexcept { return loadError; }
    const juce::File& getFile() const noexcept { return file; }

    /** Reads the file again, replacing every value. */
    bool reload();

    /** Writes the values to the file now (unless the options say not to save). */
    bool save();
    bool saveIfNeeded();

    /** The value parsed as XML through XmlReader; null when it is not XML or too large/deep. */
    std::unique_ptr<juce::XmlElement> getXmlValue (juce::StringRef keyName) const;

private:
    void propertyChanged() override;
    void timerCallback() override;

    juce::File file;
    juce::PropertiesFile::Options fileOptions;
    bool loadedOk = true;
    juce::String loadError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};
