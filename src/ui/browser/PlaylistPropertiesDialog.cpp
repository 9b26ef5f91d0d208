/*
 * Builds a small form with a name and, unless only a name is wanted, a description, and runs it as
 * a modal window that answers through a completion. showDialog wraps the form in a panel with
 * buttons, gives the panel to a dialog window and hands a DialogEnd to the modal state, which
 * reads both editors when that state ends. The call returns at once, so work that depends on the
 * answer belongs in the completion.
 */
#include "ui/browser/PlaylistPropertiesDialog.h"

#include "model/practice/Playlist.h"
#include "ui/DialogPanelWithOkClose.h"
#include "ui/settings/ThemeColours.h"

PlaylistPropertiesDialog::PlaylistPropertiesDialog (const juce::String& name, const juce::String& description, bool nameOnly)
{
    nameLabel.attachToComponent (&nameEditor, true);
    addAndMakeVisible (nameLabel);
    addAndMakeVisible (nameEditor);
    nameEditor.setText (name, true);
    nameEditor.setSelectAllWhenFocused (true);

    descriptionEditor.setMultiLine (true, true);
    descriptionEditor.setReturnKeyStartsNewLine (false);
    descriptionLabel.attachToComponent (&descriptionEditor, true);
    // With nameOnly the description field is neither shown nor filled, so the completion gets an
    // empty description even if one was passed in.
    if (! nameOnly)
    {
        addAndMakeVisible (descriptionLabel);
        addAndMakeVisible (descriptionEditor);
        descriptionEditor.setText (description, true);
    }

    // The editor owns the filter (true) and deletes it. It is installed after setText, so it acts
    // on what the user enters and not on the initial name.
    nameEditor.setInputFilter (new FileNameTextFilter (Playlist::kForbiddenCharacters), true);
    // Return and Escape reach the dialog frame, which turns them into OK and Cancel.
    nameEditor.setEscapeAndReturnKeysConsumed (false);
    descriptionEditor.setEscapeAndReturnKeysConsumed (false);

    setSize (400, nameOnly ? 30 : 100);
    nameEditor.setBounds (80, 0, 314, 28);
    // The 80 pixels on the left hold the attached labels. In the full form the description is 100
    // - 42 = 58 pixels high.
    descriptionEditor.setBounds (80, 42, 314, getHeight() - 42);
    setWantsKeyboardFocus (false);
}

namespace
{
struct DialogEnd : juce::ModalComponentManager::Callback
{
    DialogEnd (PlaylistPropertiesDialog::Completion c, juce::Component::SafePointer<PlaylistPropertiesDialog> d)
        : completion (std::move (c)), dialog (d) {}

    // The form may be gone when the modal state ends, hence the SafePointer: the completion then
    // gets 0 and empty texts, whatever the result was.
    void modalStateFinished (int result) override
    {
        if (completion && dialog != nullptr)
            completion (result, dialog->nameEditor.getText(), dialog->descriptionEditor.getText());
        else if (completion)
            completion (0, {}, {});
    }

    PlaylistPropertiesDialog::Completion completion;
    juce::Component::SafePointer<PlaylistPropertiesDialog> dialog;
};
} // namespace

void PlaylistPropertiesDialog::showDialog (const juce::String& title, const juce::String& name, const juce::String& description,
                                          Completion completion, bool nameOnly)
{
    auto* content = new PlaylistPropertiesDialog (name, description, nameOnly);
    auto* panel = new DialogPanelWithOkClose (content, 10, content->findColour (ThemeColours::surface1), true, true);
    panel->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (panel);
    options.dialogTitle = title;
    options.componentToCentreAround = juce::TopLevelWindow::getActiveTopLevelWindow();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    auto* window = options.create();
    // The last argument makes the window delete itself when dismissed, and the modal manager owns
    // the DialogEnd, so neither is deleted here.
    window->enterModalState (true, new DialogEnd (std::move (completion), content), true);
    // Focus can only be taken by a component that is on screen, so this has to follow
    // enterModalState.
    content->nameEditor.grabKeyboardFocus();
}
