#pragma once

#include <juce_events/juce_events.h>

// Included by GUI tests that open windows. Without an application object JUCE installs no X error
// handler, and Xlib's default one ends the process on the harmless errors a bare X server (no
// window manager) gives. Marking the program as a stand-alone application before JUCE starts makes
// JUCE install its handlers, as in the program.
namespace ui_test
{
inline juce::JUCEApplicationBase* noApplication() { return nullptr; }

[[maybe_unused]] inline const bool markedStandalone = []
{
    juce::JUCEApplicationBase::createInstance = &noApplication;
    return true;
}();
} // namespace ui_test
