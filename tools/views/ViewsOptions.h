#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What lyrovant-views was asked to show: the first tab, the window's size and the OpenGL
    waveform page's signal and shown range. */
struct ViewsOptions
{
    juce::String page;               // the tab shown first; empty: the first tab
    double seconds = 60.0;           // length of the OpenGL waveform page's signal
    double rangeStart = 0.0;         // its shown part in seconds ...
    double rangeEnd = -1.0;          // ... the whole signal when negative
    int width = 1000, height = 640;  // the window's content size in pixels
};

/** The options of a command line (the arguments after the program's name), or nothing with a
    reason in error. pageNames are the tabs --page may name: a misspelt page would silently show
    the first tab, and a test of that page would look at the wrong view. */
std::optional<ViewsOptions> parseViewsOptions (const juce::StringArray& args, const juce::StringArray& pageNames,
                                               juce::String& error);
