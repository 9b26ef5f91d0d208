#pragma once

#include "ui/DialogPanelWithOkClose.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Opens an export dialog's frame in a dialog window that owns it: centred over the active window,
    not resizable, Escape closing it, in a modal state without blocking that hands its end to
    `onEnd` and deletes the window. */
inline juce::DialogWindow* openExportDialogWindow (DialogPanelWithOkClose* panel, const juce::String& title,
                                                   juce::ModalComponentManager::Callback* onEnd, bool alwaysOnTop)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (panel);
    options.dialogTitle = title;
    options.componentToCentreAround = juce::TopLevelWindow::getActiveTopLevelWindow();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    auto* window = options.create();
    window->setAlwaysOnTop (alwaysOnTop);
    window->enterModalState (true, onEnd, true);
    return window;
}
