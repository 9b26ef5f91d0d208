#pragma once

#include <juce_core/juce_core.h>

/** The file a command line names: the first argument (blank-separated, quotes keep blanks
    together) that is an existing file or a folder of 1 to 20 audio files (a stems song), relative
    paths taken against workingDirectory.
    A command line starting with "-" names nothing. Returns an empty File when none. */
juce::File findCommandLineFile (const juce::String& commandLine, const juce::File& workingDirectory);

/** The same over an argument list (the process's parameters, program name excluded). */
juce::File findFirstExistingFile (const juce::StringArray& arguments, const juce::File& workingDirectory);
