/*
 * Edits a key sequence and two repeat counts, and reports them through a completion callback. The
 * constructor fills the fields from its arguments; after that the model serves to build a
 * pattern's text, and nothing is written to it from here. ShowDialog wraps the content in an
 * OK/Close panel and a modal window, then returns at once. OK passes through validate first, and
 * when the window is dismissed the fields are read and handed to the completion.
 */
#include "ui/transport/KeyTrainerDialog.h"

#include "ui/DialogPanelWithOkClose.h"
#include "ui/ProgramAccess.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

KeyTrainerDialog::KeyTrainerDialog (KeyTrainerDataModel& trainer, int keyReps, int seqReps, const juce::String& sequence,
                                    int pattern)
    : model (trainer), patternId (pattern)
{
    setName ("keyTrainer");
    for (auto* l : { &sequenceRepeatsLabel, &keyRepeatsLabel, &sequenceLabel })
        addAndMakeVisible (l);
    // Placed before the labels and clear buttons, which take their position from these fields: the
    // key field ends at 155, so its clear button starts at 160.
    keyRepeats.setBounds (120, 40, 35, 28);
    sequenceRepeats.setBounds (120, 70, 35, 28);
    keyRepeats.setTooltip ("The number of times to repeat the loop with the same KEY before advancing to the next key");
    sequenceRepeats.setTooltip ("The number of times to repeat the entire key SEQUENCE before stopping");
    for (auto* f : { &keyRepeats, &sequenceRepeats })
    {
        f->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (f);
    }
    sequenceBox.setEditableText (true);
    sequenceBox.setTooltip ("The sequence of key modulations");
    sequenceBox.setBounds (120, 10, 220, 24);
    addAndMakeVisible (sequenceBox);

    AppLookAndFeel::configureLabel (keyRepeatsLabel, &keyRepeats, true);
    AppLookAndFeel::configureLabel (sequenceRepeatsLabel, &sequenceRepeats, true);
    AppLookAndFeel::configureLabel (sequenceLabel, &sequenceBox, true);

    keyClear.setButtonText (TRANS ("clear"));
    keyClear.setWantsKeyboardFocus (false);
    keyClear.setTooltip (TRANS ("Clear to loop continuously at current loop settings, then, when ready, click 'Next Key' to continue"));
    keyClear.setBounds (keyRepeats.getRight() + 5, 41, 45, 22);
    // Zero stands for looping without a limit; the field changes silently and reaches the caller
    // when the dialog closes.
    keyClear.onClick = [this] { keyRepeats.setText ("0", juce::dontSendNotification); };
    sequenceClear.setButtonText (TRANS ("clear"));
    sequenceClear.setWantsKeyboardFocus (false);
    sequenceClear.setTooltip (TRANS ("Clear to loop continuously"));
    sequenceClear.setBounds (sequenceRepeats.getRight() + 5, 71, 45, 22);
    sequenceClear.onClick = [this] { sequenceRepeats.setText ("0", juce::dontSendNotification); };
    addAndMakeVisible (keyClear);
    addAndMakeVisible (sequenceClear);

    // Ids start at 1 because a ComboBox uses 0 for "nothing selected", which here also marks a
    // typed sequence.
    for (int id = 1; id <= KeyTrainerDataModel::kNumPatterns; ++id)
        sequenceBox.addItem (KeyTrainerDataModel::patternName (id), id);
    sequenceBox.setSelectedId (pattern, juce::dontSendNotification);
    // After the selection, because selecting puts the pattern's name into the box and the current
    // sequence has to replace it.
    sequenceBox.setText (sequence, juce::dontSendNotification);
    keyRepeats.setText (juce::String (keyReps), juce::dontSendNotification);
    sequenceRepeats.setText (juce::String (seqReps), juce::dontSendNotification);
    setWantsKeyboardFocus (false);
    // Added once the box is filled, so the initial values do not reach comboBoxChanged and
    // overwrite the sequence.
    sequenceBox.addListener (this);
    setSize (350, 90);
}

KeyTrainerDialog::~KeyTrainerDialog()
{
    sequenceBox.removeListener (this);
}

// Turns a picked pattern name into its key sequence. Replacing the text with one that matches no
// item resets the selected id to 0, so the notification sent by setText comes back here and stops
// at the first test.
void KeyTrainerDialog::comboBoxChanged (juce::ComboBox*)
{
    const int id = sequenceBox.getSelectedId();
    if (id == 0)
        return; // a typed sequence
    sequenceBox.setText (model.makePredefinedSequence (id), juce::sendNotificationAsync);
    // Kept when the user edits the text afterwards, so the id handed back may no longer fit the
    // sequence; KeyTrainerComponent::applyDialogResult compares the two.
    patternId = id;
}

// Checks the text as it stands in the box, whether typed or built from a pattern.
juce::String KeyTrainerDialog::validate() const
{
    return KeyTrainerDataModel::validateSequence (sequenceBox.getText());
}

// The error is the offending text itself: "H" gives a message that begins "'H' is NOT a valid
// Key."
juce::String KeyTrainerDialog::invalidKeyMessage (const juce::String& error)
{
    return "'" + error
           + TRANS ("' is NOT a valid Key.\n\nValid key names are 'A', 'B', 'C', 'D', 'E', 'F', and 'G' which may be "
                    "followed by either '#' or 'b'.\n\nUse a space to separate multiple key names.");
}

// The window deletes itself when dismissed, so the returned pointer is good until then and the
// caller must not delete it. An empty onDone is allowed.
juce::DialogWindow* KeyTrainerDialog::ShowDialog (KeyTrainerDataModel& model, const juce::String& title, int keyReps,
                                                  int seqReps, const juce::String& sequence, int pattern, Completion onDone)
{
    auto* dialog = new KeyTrainerDialog (model, keyReps, seqReps, sequence, pattern);
    auto* panel = new DialogPanelWithOkClose (dialog, 10, AppLookAndFeel::getThemeColour (ThemeColours::surface2), true, true);
    panel->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    juce::Component* mainWindow = nullptr;
    if (auto* app = getProgramAccess())
        mainWindow = app->getMainWindowComponent();
    juce::Component::SafePointer<juce::Component> associated (mainWindow);
    // The handlers below run later, when the content or the main window may be gone; safe pointers
    // turn that into null.
    juce::Component::SafePointer<KeyTrainerDialog> safeDialog (dialog);
    panel->onClose = [safeDialog, associated] (bool ok)
    {
        // Cancelling needs no valid sequence, so it closes at once.
        if (! ok || safeDialog == nullptr)
            return true;
        const auto error = safeDialog->validate();
        if (error.isEmpty())
            return true;
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Invalid Key Entered"),
                                                invalidKeyMessage (error), {}, associated.getComponent());
        // The message box is still open at this point; false keeps the dialog up so the sequence
        // can be corrected.
        return false;
    };

    juce::DialogWindow::LaunchOptions launch;
    launch.dialogTitle = title;
    // The window takes ownership of the panel and deletes it along with itself.
    launch.content.setOwned (panel);
    launch.componentToCentreAround = mainWindow;
    launch.dialogBackgroundColour = mainWindow != nullptr
                                        ? mainWindow->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId)
                                        : juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    launch.escapeKeyTriggersCloseButton = true;
    launch.useNativeTitleBar = false;
    launch.resizable = false;
    auto* window = launch.create();
    window->setName (title);
    window->setVisible (true);
    // JUCE runs modal callbacks before it deletes the window, so the fields can still be read
    // here. The final true asks for that deletion.
    window->enterModalState (true, juce::ModalCallbackFunction::create (
                                       [safeDialog, onDone = std::move (onDone)] (int result)
                                       {
                                           if (! onDone)
                                               return;
                                           // An emptied repeat field reads as 0, the same as its
                                           // clear button. If the content has gone, the completion
                                           // still gets its call, as a cancel with empty values.
                                           if (auto* d = safeDialog.getComponent())
                                               onDone (result, d->keyRepeats.getText().getIntValue(),
                                                       d->sequenceRepeats.getText().getIntValue(), d->sequenceBox.getText(),
                                                       d->patternId);
                                           else
                                               onDone (0, 0, 0, {}, 0);
                                       }),
                             true);
    return window;
}
