#pragma once

#include "BuildPaths.h"
#include "support/TempFolder.h"

#include <juce_core/juce_core.h>

namespace test_beat_models
{
/** Builds one of the small beat networks of make_test_beat_model.py ("onset", "wrongname",
    "bench") into folder with Debian's Python and onnx. Returns the model file, or an empty
    File (with the reason in whyNot) when the generator cannot run on this machine. */
inline juce::File make (const juce::String& kind, const juce::File& folder, juce::String& whyNot)
{
    const juce::File python ("/usr/bin/python3");
    const auto script = juce::File (LYROVANT_SOURCE_DIR).getChildFile ("tests/analysis/beats/make_test_beat_model.py");
    const auto target = folder.getChildFile (kind + ".onnx");
    if (! python.existsAsFile())
    {
        whyNot = "no /usr/bin/python3";
        return {};
    }

    juce::ChildProcess process;
    if (! process.start (juce::StringArray { python.getFullPathName(), script.getFullPathName(), kind,
                                             target.getFullPathName() }))
    {
        whyNot = "could not start the model generator";
        return {};
    }
    const auto output = process.readAllProcessOutput();
    if (process.getExitCode() != 0 || ! target.existsAsFile())
    {
        whyNot = "model generator failed: " + output;
        return {};
    }
    return target;
}
}
