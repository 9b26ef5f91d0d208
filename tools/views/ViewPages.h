#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** One tab of lyrovant-views: its name and the function that builds its content. */
struct ViewPage
{
    const char* name;
    std::unique_ptr<juce::Component> (*make)();
};

/** The pages in tab order (ViewPages.cpp lists them, one line each). */
std::vector<ViewPage> viewPages();

// Each page lives in its own file.
std::unique_ptr<juce::Component> makeSpectrogramPage();
std::unique_ptr<juce::Component> makeChromaPage();
std::unique_ptr<juce::Component> makeGlWaveformPage();
