/*
 * Holds the table of tabs; the name list is derived from it, so both share one order.
 */
#include "ViewPages.h"

std::vector<ViewPage> viewPages()
{
    return {
        { "Spectrogram", makeSpectrogramPage },
        { "Chroma", makeChromaPage },
        { "OpenGL waveform", makeGlWaveformPage },
    };
}

juce::StringArray viewPageNames()
{
    juce::StringArray names;
    for (const auto& page : viewPages())
        names.add (page.name);
    return names;
}
