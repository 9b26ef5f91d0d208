#pragma once

#include "ui/DialogPanelWithOkClose.h"
#include "ui/settings/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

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

/** Opens a file chooser for the file an export writes (asking before it overwrites one), starting
    at `path`; `onChosen` receives the file picked, unless the chooser is cancelled or `owner` is
    gone by then. `chooser` keeps the chooser alive while it is open. */
inline void launchExportFileChooser (std::unique_ptr<juce::FileChooser>& chooser, juce::Component& owner,
                                     const juce::String& title, const juce::String& path, const juce::String& pattern,
                                     std::function<void (const juce::File&)> onChosen)
{
    chooser = std::make_unique<juce::FileChooser> (title, juce::File (path.trim()), pattern);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [self = juce::Component::SafePointer<juce::Component> (&owner),
                           onChosen = std::move (onChosen)] (const juce::FileChooser& fc)
                          {
                              if (self != nullptr && fc.getResult() != juce::File())
                                  onChosen (fc.getResult());
                          });
}

/** Makes `editor` the read-only note at the top of an export dialog: wrapped text on the
    dialog's own background, without an outline. */
inline void showExportDescription (juce::TextEditor& editor, const juce::String& text)
{
    editor.setFont (juce::Font (16.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, editor.findColour (ThemeColours::onSurface));
    editor.setMultiLine (true, true);
    editor.setReadOnly (true);
    editor.setText (text);
}
