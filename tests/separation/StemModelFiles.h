#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace stem_models
{
/** The file of a generated test network, made once per test program by
    tools/separation/make_stem_models.py (kind and options as that script takes them) and named
    fileName inside a folder of its own (the engine picks stem counts from file names). An empty
    File when Debian's python3-onnx is missing or the script fails. */
juce::File get (const juce::String& fileName, const juce::StringArray& kindAndOptions);

/** True when the ONNX Runtime library can be loaded. */
bool runtimeAvailable();

/** Collects log lines (from any thread) while it is the current logger. */
class LogCapture : public juce::Logger
{
public:
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock lock (mutex);
        lines.add (message);
    }
    juce::StringArray getLines() const
    {
        const juce::ScopedLock lock (mutex);
        return lines;
    }
    bool contains (const juce::String& line) const { return getLines().contains (line); }
    bool containsStartOf (const juce::String& start) const
    {
        for (const auto& l : getLines())
            if (l.startsWith (start))
                return true;
        return false;
    }

private:
    juce::CriticalSection mutex;
    juce::StringArray lines;
};

/** Two channels (planar) of a few sines with a fixed seed's phases, amplitude below 1. */
std::vector<float> testMix (int numSamples, double sampleRate = 44100.0);
}

#define SKIP_WITHOUT_MODEL(file)                                                                          \
    if (! stem_models::runtimeAvailable())                                                                 \
        GTEST_SKIP() << "ONNX Runtime library not available";                                              \
    if ((file) == juce::File())                                                                            \
        GTEST_SKIP() << "cannot build the test network (python3-onnx missing?)"
