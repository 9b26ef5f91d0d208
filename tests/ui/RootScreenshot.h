#pragma once
#include "BuildPaths.h"

#include <juce_core/juce_core.h>

namespace ui_test
{
/** Writes a screenshot of the whole X screen into the build folder's "screenshots". */
inline juce::File takeScreenshot (const juce::String& name)
{
    const auto file = juce::File (LYROVANT_BUILD_DIR).getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::ChildProcess import;
    if (import.start (juce::StringArray { "/usr/bin/import", "-window", "root", file.getFullPathName() }))
        import.waitForProcessToFinish (20000);
    return file;
}
} // namespace ui_test
