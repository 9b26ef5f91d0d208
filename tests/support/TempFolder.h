#pragma once

#include <juce_core/juce_core.h>

namespace testing_support
{
/** A fresh folder below the system temp folder, deleted with its contents on destruction. */
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

/** A TempFolder that every AppPaths location points into while it lives. */
class ScopedAppPaths
{
public:
    ScopedAppPaths();
    ~ScopedAppPaths();

    const juce::File& root() const { return temp.get(); }

private:
    TempFolder temp;
};

/** An empty folder that stands for the program's installed data folder while it lives: the
    program then finds none of the files it ships (models, samples). */
class ScopedEmptyDataFolder
{
public:
    ScopedEmptyDataFolder();
    ~ScopedEmptyDataFolder();

    const juce::File& get() const { return temp.get(); }

private:
    TempFolder temp;
};
}
