#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Finds the program's main window among the open windows, for views that must not include the
    main window's header (it brings in nearly every view). Defined beside MainWindow. Message
    thread only. */
namespace MainWindowLookup
{
/** Whether the window is a main window. */
bool isMainWindow (const juce::Component* window);

/** The first main window on the desktop, or null. */
juce::DocumentWindow* findOnDesktop();
} // namespace MainWindowLookup
