#pragma once

#include "ViewsOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** One tab of lyrovant-views: its name and the function that builds its content. */
struct ViewPage
{
    const char* name;
    std::unique_ptr<juce::Component> (*make) (const ViewsOptions&);
};

/** The pages in tab order (ViewPages.cpp lists them, one line each). */
std::vector<ViewPage> viewPages();

/** The pages' names in tab order. */
juce::StringArray viewPageNames();

// Each page lives in its own file.
std::unique_ptr<juce::Component> makeSpectrogramPage (const ViewsOptions&);
std::unique_ptr<juce::Component> makeChromaPage (const ViewsOptions&);
std::unique_ptr<juce::Component> makeGlWaveformPage (const ViewsOptions&);
