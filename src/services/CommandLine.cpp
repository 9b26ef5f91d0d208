#include "services/CommandLine.h"
#include "services/FileOpener.h"

juce::File findFirstExistingFile (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    for (auto argument : arguments)
    {
        argument = argument.unquoted().trim();
        if (argument.isEmpty())
            continue;
        const auto file = workingDirectory.getChildFile (argument); // keeps absolute paths as they are
        // A folder counts when it holds stem files: it opens as a stems song, like a dropped folder.
        if (file.existsAsFile() || (file.isDirectory() && ! FileOpener::listStemAudioFiles (file, FileOpener::kMaxStemFiles).empty()))
            return file;
    }
    return {};
}

juce::File findCommandLineFile (const juce::String& commandLine, const juce::File& workingDirectory)
{
    const auto text = commandLine.trim();
    if (text.startsWith ("-"))
        return {};

    juce::StringArray arguments;
    arguments.addTokens (text, " ", "\"");
    return findFirstExistingFile (arguments, workingDirectory);
}
