/*
 * Supplies the separation tests with small generated networks and a fixed test signal. A network
 * is built by running a Python script, and the outcome is kept under its file name and options, so
 * later requests get the same file.
 */
#include "StemModelFiles.h"
#include "BuildPaths.h"

#include "separation/OrtApiLoader.h"
#include "support/TempFolder.h"

#include <cmath>
#include <map>
#include <mutex>

namespace stem_models
{
juce::File get (const juce::String& fileName, const juce::StringArray& kindAndOptions)
{
    static testing_support::TempFolder folder;
    static std::mutex mutex;
    static std::map<juce::String, juce::File> made;

    // Held while the script runs, so two threads asking for the same network do not build it
    // twice.
    const std::lock_guard<std::mutex> lock (mutex);
    const auto key = fileName + "|" + kindAndOptions.joinIntoString (" ");
    if (const auto it = made.find (key); it != made.end())
        return it->second;

    // Entries are not removed, so the map's size gives an unused folder name: "0", then "1".
    // Networks sharing a file name stay apart.
    const auto dir = folder.get().getChildFile (juce::String ((int) made.size()));
    dir.createDirectory();
    const auto file = dir.getChildFile (fileName);
    juce::StringArray command { "/usr/bin/python3",
                                juce::File (LYROVANT_SOURCE_DIR).getChildFile ("tools/separation/make_stem_models.py").getFullPathName(),
                                kindAndOptions[0], file.getFullPathName() };
    for (int i = 1; i < kindAndOptions.size(); ++i)
        command.add (kindAndOptions[i]);
    juce::ChildProcess process;
    juce::File result;
    if (process.start (command))
    {
        // Reads until the process closes its output, so a long output cannot block it.
        const auto output = process.readAllProcessOutput();
        if (process.getExitCode() == 0 && file.existsAsFile())
            result = file;
        else
            std::cerr << "make_stem_models.py failed: " << output << std::endl;
    }
    // A failure is stored too, as an empty File, and the script is not tried again.
    made[key] = result;
    return result;
}

bool runtimeAvailable()
{
    return OrtApiLoader::isAvailable();
}

std::vector<float> testMix (int numSamples, double sampleRate)
{
    std::vector<float> x (2 * (size_t) numSamples);
    const double freqs[] = { 110.0, 440.0, 1234.5, 3000.0 };
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < (size_t) numSamples; ++i)
        {
            double v = 0.0;
            // Four sines of 0.2 stay within 0.8. The 3 * c term shifts the phases, so the channels
            // differ.
            for (size_t k = 0; k < 4; ++k)
                v += 0.2 * std::sin (2.0 * M_PI * freqs[k] * (double) i / sampleRate + 0.7 * (double) (k + 3 * c));
            x[c * (size_t) numSamples + i] = (float) v;
        }
    return x;
}
}
