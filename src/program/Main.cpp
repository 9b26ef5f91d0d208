/*
 * Starts the program: applies the heap policy, stops with exit code 1 when no display is named,
 * and otherwise hands control to JUCE, which makes the application object through the registered
 * factory.
 */
#include "app/HeapPolicy.h"
#include "program/TheApp.h"

#include <iostream>

// Without a display JUCE cannot place a window: say so instead of crashing.
static bool hasDisplay()
{
    // One non-empty variable is enough; no connection is tried.
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty()
        || juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {}).isNotEmpty();
}

static juce::JUCEApplicationBase* createApplication() { return new TheApp(); }

int main (int argc, char* argv[])
{
    HeapPolicy::serveLargeBlocksFromTheSystem();
    if (! hasDisplay())
    {
        std::cerr << "Lyrovant needs a graphical display (X11): DISPLAY is not set.\n";
        return 1;
    }
    // Must be set before JUCE's main, which calls it to make the application.
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
