/*
 * Supplies the windows around the mapping editor and the mapping lookup for exports.
 * PresetNameWindow knows nothing of the store: it is handed functions that find a conflict, save
 * and report closing, and it calls them in that order. A conflict puts a QuestionBox in between,
 * and a failed save leaves the form open for another try. Answers arrive through callbacks after
 * the call that asked has returned, so these check that their window or question still exists.
 * Closed windows are hidden, and their owner deletes them later.
 */
#include "ui/drums/DrumMappingDialogs.h"

namespace DrumMidi
{
//==============================================================================
void QuestionBox::show (const juce::String& title, const juce::String& message, const juce::String& first,
                        const juce::String& second, juce::Component* associated, std::function<void (int)> answer)
{
    // A question still open is dropped without an answer before the new one is built.
    dismiss();
    auto& lf = associated != nullptr ? associated->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    window.reset (lf.createAlertWindow (title, message, first, second, {}, juce::MessageBoxIconType::QuestionIcon, 2, associated));
    // The count tells this question from later ones. With the count at 4, the dismiss above makes
    // it 5 and this question takes 6; a later dismiss makes it 7, and the answer to 6 is ignored.
    // The callback holds the count weakly, so it does not touch this once the count is gone.
    const int mine = ++*token;
    std::weak_ptr<int> weak = token;
    // The answer arrives after the window has left its modal state, never inside its own click.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([this, weak, mine, answer] (int result)
    {
        const auto alive = weak.lock();
        if (alive == nullptr || *alive != mine)
            return;
        // The window is released before the answer runs, because the answer may open a new
        // question in this box, and a later reset would delete that one.
        window.reset();
        if (answer)
            answer (result);
    }), false);
}

void QuestionBox::dismiss()
{
    // Advanced before the window is deleted, so that a callback set off by the deletion finds a
    // newer count and gives up. Calling this with no question open does no harm.
    ++*token;
    window.reset();
}

//==============================================================================
MappingDialogWindow::MappingDialogWindow (MappingStore& store, SelectionSettings selection, juce::Component& parent)
    : juce::DialogWindow ("Drum Mapping", parent.findColour (juce::ResizableWindow::backgroundColourId), true, true, 1.0f)
{
    setLookAndFeel (&parent.getLookAndFeel());
    setUsingNativeTitleBar (false); // the title shows whatever the desktop draws around windows
    auto* content = new MappingEditorComponent (store, std::move (selection));
    editor = content;
    // From here the window owns the editor and takes its size from it; the editor pointer is just
    // a way to reach it.
    setContentOwned (content, true);
    juce::Component::SafePointer<MappingDialogWindow> self (this);
    // Hiding instead of deleting lets the editor's own call return into a living object. The
    // window is deleted by whoever holds it.
    content->onClose = [self]
    {
        if (self != nullptr)
            self->setVisible (false);
    };
    centreAroundComponent (&parent, getWidth(), getHeight());
    // Under a parent that stays on top, an ordinary window would open behind it.
    if (auto* top = parent.getTopLevelComponent())
        setAlwaysOnTop (top->isAlwaysOnTop());
    setVisible (true);
    toFront (true);
}

MappingDialogWindow::~MappingDialogWindow()
{
    setLookAndFeel (nullptr);
}

void MappingDialogWindow::closeButtonPressed()
{
    if (editor != nullptr)
        editor->RequestClose();
}

//==============================================================================
PresetNameWindow::Contents::Contents (const Mapping& m, bool d, bool n)
    : mapping (m), dirty (d), asNew (n)
{
    nameLabel.setFont (juce::Font (13.0f));
    descriptionLabel.setFont (juce::Font (13.0f));
    errorLabel.setFont (juce::Font (12.0f));
    errorLabel.setColour (juce::Label::textColourId, mappingWarningColour());
    for (auto* label : { &nameLabel, &descriptionLabel, &errorLabel })
        label->setInterceptsMouseClicks (false, false);
    nameEditor.setComponentID ("mappingPresetName");
    nameEditor.setTextToShowWhenEmpty ("e.g. My Studio Kit", juce::Colour (128, 128, 128));
    descriptionEditor.setComponentID ("mappingPresetDescription");
    descriptionEditor.setMultiLine (true, true);
    descriptionEditor.setReturnKeyStartsNewLine (true);
    cancelButton.setComponentID ("mappingCancelSave");
    saveButton.setComponentID ("mappingConfirmSave");

    // A new preset starts without a name, which keeps Save disabled until one is typed. Its
    // description is carried over from a custom mapping but not from a built-in one.
    nameEditor.setText (asNew ? juce::String() : toJuce (mapping.name), true);
    descriptionEditor.setText (asNew && mapping.isBuiltIn ? juce::String() : toJuce (mapping.description), true);
    nameEditor.onTextChange = [this] { updateSaveState(); };
    descriptionEditor.onTextChange = [this] { updateSaveState(); };
    for (auto* c : std::initializer_list<juce::Component*> { &nameLabel, &descriptionLabel, &errorLabel, &nameEditor,
                                                             &descriptionEditor, &cancelButton, &saveButton })
        addAndMakeVisible (c);
    updateSaveState();
    saveButton.getProperties().set ("mappingPrimary", true);
    setSize (430, 286);
}

// Decides whether there is something to save. A new preset or edited notes are reason enough;
// otherwise the name or description must differ, with spaces at the ends ignored. With "Kit"
// saved, typing "Kit " leaves Save disabled. A blank name disables it in all cases. Each edit also
// clears the error of the last attempt.
void PresetNameWindow::Contents::updateSaveState()
{
    bool changed = true;
    if (! asNew && ! dirty)
        changed = toStd (nameEditor.getText().trim()) != mapping.name
                  || descriptionEditor.getText().trim() != toJuce (mapping.description).trim();
    saveButton.setEnabled (nameEditor.getText().trim().isNotEmpty() && changed);
    errorLabel.setText ({}, juce::dontSendNotification);
}

void PresetNameWindow::Contents::lookAndFeelChanged()
{
    // MappingDialogButton::paintButton reads this property to give the button the accent fill.
    saveButton.getProperties().set ("mappingPrimary", true);
}

void PresetNameWindow::Contents::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
}

void PresetNameWindow::Contents::resized()
{
    // At the set height of 286 the inset leaves 250 pixels. The rows and the gap take 206 of them,
    // and the buttons use 32 of the remaining 44.
    auto area = getLocalBounds().reduced (18);
    nameLabel.setBounds (area.removeFromTop (22));
    nameEditor.setBounds (area.removeFromTop (30));
    area.removeFromTop (8);
    descriptionLabel.setBounds (area.removeFromTop (22));
    descriptionEditor.setBounds (area.removeFromTop (82));
    errorLabel.setBounds (area.removeFromTop (42));
    auto buttons = area.removeFromBottom (std::min (32, area.getHeight()));
    saveButton.setBounds (buttons.removeFromRight (110));
    buttons.removeFromRight (10);
    cancelButton.setBounds (buttons.removeFromRight (90));
}

PresetNameWindow::PresetNameWindow (const Mapping& mapping, bool dirty, bool asNew, juce::Component& parent,
                                    FindConflict find, Save saveFunction, std::function<void()> closedFunction)
    : juce::DialogWindow (asNew ? "New Drum Mapping" : "Save Drum Mapping",
                          parent.findColour (juce::ResizableWindow::backgroundColourId), true, true, 1.0f),
      findConflict (std::move (find)), save (std::move (saveFunction)), closed (std::move (closedFunction))
{
    setLookAndFeel (&parent.getLookAndFeel());
    setUsingNativeTitleBar (false); // the title shows whatever the desktop draws around windows
    contents = new Contents (mapping, dirty, asNew);
    setContentOwned (contents, true);
    contents->saveButton.onClick = [this] { attemptSave(); };
    contents->cancelButton.onClick = [this] { cancel(); };
    contents->nameEditor.onReturnKey = [this]
    {
        // Return has to follow the button's state, because attemptSave does not check for a blank
        // name itself.
        if (contents->saveButton.isEnabled())
            attemptSave();
    };
    contents->nameEditor.onEscapeKey = [this] { cancel(); };
    centreAroundComponent (&parent, getWidth(), getHeight());
    if (auto* top = parent.getTopLevelComponent())
        setAlwaysOnTop (top->isAlwaysOnTop());
    // The last argument keeps the modal manager from deleting the window on exit; it belongs to
    // its creator.
    enterModalState (true, nullptr, false);
    // Focus needs a window that is showing, so this comes after entering the modal state, which
    // makes it visible.
    contents->nameEditor.grabKeyboardFocus();
    contents->nameEditor.selectAll();
}

PresetNameWindow::~PresetNameWindow()
{
    // The question goes first, so its answer cannot reach a window that is being torn down.
    messageBox.dismiss();
    setLookAndFeel (nullptr);
}

void PresetNameWindow::closeButtonPressed()
{
    cancel();
}

bool PresetNameWindow::escapeKeyPressed()
{
    cancel();
    return true;
}

void PresetNameWindow::cancel()
{
    messageBox.dismiss();
    // A second cancel, or one after a successful save, stops here, so closed is not called twice.
    if (! isVisible())
        return;
    exitModalState (0);
    setVisible (false);
    // Called last, when the modal state has ended, because the editor's handler ends its busy
    // state and catches up with the store.
    if (closed)
        closed();
}

// Saves at once when the name is free, else asks first and saves from the answer. Without a
// findConflict function the name counts as free.
void PresetNameWindow::attemptSave()
{
    const auto name = contents->nameEditor.getText().trim();
    const auto description = contents->descriptionEditor.getText().trim();
    const auto conflict = findConflict ? findConflict (name) : std::nullopt;
    if (! conflict.has_value())
    {
        finishSave (name, description, nullptr);
        return;
    }
    // The form is locked while the question is open, so the fields keep matching the name and
    // description captured for the answer.
    contents->setEnabled (false);
    juce::Component::SafePointer<PresetNameWindow> self (this);
    // Copied because the answer comes after this call has returned; finishSave then gets a pointer
    // to the copy inside the callback.
    const auto found = *conflict;
    messageBox.show ("Overwrite drum mapping?",
                     "A mapping already exists in \"" + found.file.getFileName() + "\". Replace it with these settings?",
                     "Overwrite", "Cancel", this,
                     [self, found, name, description] (int answer)
                     {
                         if (self == nullptr)
                             return;
                         // The form is unlocked for either answer, so after Cancel the user can
                         // choose another name.
                         self->contents->setEnabled (true);
                         if (answer == 1)
                             self->finishSave (name, description, &found);
                     });
}

// The conflict is null for a free name and points to the accepted conflict after Overwrite. A
// failure, including a missing save function, is written to errorLabel and stays there until the
// next edit clears it.
void PresetNameWindow::finishSave (const juce::String& name, const juce::String& description,
                                   const MappingStore::SaveConflict* conflict)
{
    const auto result = save ? save (name, description, conflict) : juce::Result::fail ("The mapping editor was closed.");
    if (result.failed())
    {
        contents->errorLabel.setText (result.getErrorMessage(), juce::dontSendNotification);
        return;
    }
    messageBox.dismiss();
    exitModalState (0);
    setVisible (false);
    if (closed)
        closed();
}

//==============================================================================
std::unique_ptr<MappingDialogWindow> createMappingDialog (MappingStore& store, SelectionSettings selection, juce::Component& parent)
{
    return std::make_unique<MappingDialogWindow> (store, std::move (selection), parent);
}

void showMappingDialog (std::unique_ptr<juce::Component>& slot, MappingStore& store, SelectionSettings selection,
                        juce::Component& parent)
{
    if (slot != nullptr && slot->isVisible())
    {
        slot->toFront (true);
        return;
    }
    // A hidden window is not shown again but replaced, so the editor starts from the selection
    // passed in now. The old editor is destroyed before the new one is built.
    slot.reset();
    slot = createMappingDialog (store, std::move (selection), parent);
}

Mapping resolveMappingForExport (MappingStore& store, const SelectionSettings& selection)
{
    // Kept for the whole run and shared by all exports. If four exports give the warnings A, A,
    // none, A, the box appears at the first and the fourth, because the third sets this back to
    // empty.
    static juce::String lastShown;
    juce::StringArray warnings;
    const auto mapping = ResolveSelectedMapping (store, selection, &warnings);
    const auto joined = warnings.joinIntoString (" ");
    if (joined.isNotEmpty() && joined != lastShown)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Drum Mapping",
                                                joined + "\n\nThis export uses \"" + toJuce (mapping.name) + "\".");
    lastShown = joined;
    return mapping;
}
} // namespace DrumMidi
