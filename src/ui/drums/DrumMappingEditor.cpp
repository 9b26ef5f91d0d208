/*
 * Edits the MIDI note of each drum class and keeps the editor in step with the store's presets and
 * the selection. savedMapping is the mapping as last loaded and workingNotes the edited notes;
 * updateControls derives the buttons, marks and messages from their difference. Steps that would
 * lose edits pass through afterDiscardConfirmation. While a question, the name window or the file
 * chooser is open, busy holds back other actions and store changes. Saving stores the preset and
 * then selects it; if just the selection fails, activationPending keeps a retry available.
 */
#include "ui/drums/DrumMappingEditor.h"

#include "app/AppPaths.h"
#include "ui/drums/DrumMappingDialogs.h"

#include <algorithm>

namespace DrumMidi
{
namespace
{
// Slider gives no direct access to its text box, so the first Label among its children is taken.
// The result must not be kept, because a change of look rebuilds the box; it is null when there is
// none.
juce::Label* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

void setUpLabel (MappingDialogLabel& label, float height, const juce::String& text = {})
{
    label.setFont (juce::Font (height));
    if (text.isNotEmpty())
        label.setText (text, juce::dontSendNotification);
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

//==============================================================================
void MappingDialogButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The style comes from outside the class: the "mappingPrimary" property selects the accent
    // fill, and the name "Text" selects a button without a frame, whose background appears just
    // while the mouse is over it.
    const bool primary = (bool) getProperties()["mappingPrimary"];
    const bool textStyle = getName() == "Text";
    auto fill = primary ? findColour (juce::TextButton::buttonOnColourId)
                        : findColour (juce::ResizableWindow::backgroundColourId).contrasting (0.08f);
    if (highlighted)
        fill = fill.brighter (0.08f);
    if (down)
        fill = fill.darker (0.1f);
    const float alpha = isEnabled() ? 1.0f : 0.45f;
    // Half a pixel of shift and one pixel less in size put the 1 pixel outline on pixel centres. A
    // 100 by 30 button gets a frame from 0.5 to 99.5 and from 0.5 to 29.5. The limits at 0 keep a
    // tiny button from getting a negative size.
    auto frame = getLocalBounds().toFloat().translated (0.5f, 0.5f);
    frame.setSize (std::max (0.0f, frame.getWidth() - 1.0f), std::max (0.0f, frame.getHeight() - 1.0f));

    if (! textStyle || highlighted)
    {
        g.setColour (fill.withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (frame, 4.0f);
    }
    if (! textStyle)
    {
        g.setColour (findColour (juce::Label::textColourId).withAlpha (0.22f * alpha));
        g.drawRoundedRectangle (frame, 4.0f, 1.0f);
    }
    if (hasKeyboardFocus (false))
    {
        g.setColour (findColour (juce::TextButton::buttonOnColourId));
        g.drawRoundedRectangle (frame.reduced (1.5f), 3.0f, 1.0f);
    }
    // Contrasted with the fill after its hover and press changes, so the text stays readable in
    // each state.
    const auto textColour = primary ? fill.contrasting (1.0f) : findColour (juce::Label::textColourId);
    g.setColour (textColour.withMultipliedAlpha (alpha));
    g.setFont (juce::Font (14.0f));
    g.drawFittedText (getButtonText(), getLocalBounds().reduced (5, 2), juce::Justification::centred, 1, 1.0f);
}

void MappingDialogLabel::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::Label::textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (getFont());
    // Long text wraps to at most two lines; the scale of 1.0 keeps it from being squeezed
    // sideways.
    g.drawFittedText (getText(), getLocalBounds().reduced (5, 0), getJustificationType(), 2, 1.0f);
}

//==============================================================================
MappingEditorComponent::NoteInput::NoteInput()
{
    setSliderStyle (juce::Slider::IncDecButtons);
    setTextBoxStyle (juce::Slider::TextBoxLeft, false, 62, 26);
    setIncDecButtonsMode (juce::Slider::incDecButtonsNotDraggable);
    // The slider limits typed numbers to this range as well, so 200 becomes 127 when the text is
    // committed.
    setRange (0.0, 127.0, 1.0);
    setNumDecimalPlacesToDisplay (0);
    // Called by hand so that the text box made by the calls above gets its handlers too.
    lookAndFeelChanged();
}

// The base class builds a new text box here, which loses the handlers, so they are attached again
// after its call. They are needed because the slider's value does not change until typing is
// committed, and the unsaved mark should follow the typing.
void MappingEditorComponent::NoteInput::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            label->onEditorHide = [this] { if (onTextEdited) onTextEdited(); };
            label->onEditorShow = [this, label]
            {
                // The inner text editor exists just while the label is being edited, so its
                // handler is set each time it is shown.
                if (auto* editor = label->getCurrentTextEditor())
                    editor->onTextChange = [this] { if (onTextEdited) onTextEdited(); };
            };
        }
}

//==============================================================================
MappingEditorComponent::MappingEditorComponent (MappingStore& s, SelectionSettings sel)
    : store (s), selection (std::move (sel))
{
    setUpLabel (activeMappingLabel, 13.0f);
    setUpLabel (kindLabel, 12.0f);
    setUpLabel (unsavedLabel, 12.0f);
    setUpLabel (drumHeaderLabel, 13.0f);
    setUpLabel (noteHeaderLabel, 13.0f);
    setUpLabel (rangeHintLabel, 12.0f);
    setUpLabel (messageLabel, 12.0f);
    messageLabel.setComponentID ("mappingMessage");
    presetChooser.setEditableText (false);
    presetChooser.setComponentID ("mappingPresets");
    newButton.setComponentID ("mappingNew");
    newButton.setTooltip ("Create a custom mapping from the selected mapping.");
    importButton.setComponentID ("mappingImport");
    importButton.setTooltip ("Import a custom mapping file from any folder.");
    editDetailsButton.setComponentID ("mappingEditDetails");
    // This name is what paintButton checks for the frameless style; the visible text is separate.
    editDetailsButton.setName ("Text");
    revertButton.setComponentID ("mappingRevert");
    revertButton.setName ("Text");
    closeButton.setComponentID ("mappingClose");
    saveButton.setComponentID ("mappingSave");

    for (auto* c : std::initializer_list<juce::Component*> { &activeMappingLabel, &presetChooser, &newButton, &importButton,
                                                             &kindLabel, &unsavedLabel, &editDetailsButton, &revertButton,
                                                             &drumHeaderLabel, &noteHeaderLabel, &rangeHintLabel, &messageLabel,
                                                             &closeButton, &saveButton })
        addAndMakeVisible (c);

    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
    {
        setUpLabel (drumLabels[i], 14.0f, kClassDisplayNames[i]);
        setUpLabel (changeLabels[i], 12.0f);
        auto& input = noteInputs[i];
        input.setName (kClassDisplayNames[i]);
        input.setComponentID ("mappingNote." + juce::String (kClassKeys[i]));
        input.setTooltip ("Destination MIDI note for " + juce::String (kClassDisplayNames[i]) + " (0-127).");
        // Typing refreshes the controls but leaves workingNotes alone; the note is stored in
        // onValueChange once the slider takes the value.
        input.onTextEdited = [this] { updateControls(); };
        input.onValueChange = [this, i]
        {
            workingNotes[i] = (int) noteInputs[i].getValue();
            updateControls();
        };
        addAndMakeVisible (drumLabels[i]);
        addAndMakeVisible (input);
        addAndMakeVisible (changeLabels[i]);
    }

    presetChooser.onChange = [this] { presetChosen(); };
    newButton.onClick = [this] { showSavePopup (true); };
    editDetailsButton.onClick = [this] { showSavePopup (false); };
    importButton.onClick = [this]
    {
        // Text still being typed is committed first, so that it counts as an edit when the
        // question is decided.
        commitNoteInputs();
        afterDiscardConfirmation ([this] { chooseImportFile(); });
    };
    revertButton.onClick = [this] { revertToActiveMapping(); };
    closeButton.onClick = [this] { RequestClose(); };
    saveButton.onClick = [this] { saveChanges(); };

    juce::StringArray warnings;
    // loadMapping clears the message, so the warnings are stored after it.
    loadMapping (ResolveSelectedMapping (store, selection, &warnings));
    if (! warnings.isEmpty())
    {
        message = warnings.joinIntoString (" ");
        messageIsWarning = true;
        updateControls();
    }

    store.addChangeListener (this);
    saveButton.getProperties().set ("mappingPrimary", true);
    setSize (kWidth, kHeight);
}

MappingEditorComponent::~MappingEditorComponent()
{
    // The store keeps a pointer to this listener, so it has to go before the editor does. The
    // windows are then closed while the members their callbacks use still exist.
    store.removeChangeListener (this);
    messageBox.dismiss();
    nameWindow.reset();
    fileChooser.reset();
}

//==============================================================================
bool MappingEditorComponent::hasUnsavedChanges() const
{
    // Two sources count as edits: committed notes and text still in an open box. With 36 saved and
    // "38" being typed, workingNotes still holds 36, and the second loop finds the difference.
    // That loop compares text, so "036" also counts as an edit until it is committed.
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
        if (workingNotes[i] != savedMapping.notes[i])
            return true;
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
        if (auto* label = textBoxOf (const_cast<NoteInput&> (noteInputs[i])))
            if (auto* editor = label->getCurrentTextEditor())
                if (editor->getText().trim() != juce::String (savedMapping.notes[i]))
                    return true;
    return false;
}

// Closes the open text boxes and keeps what was typed; the value reaches workingNotes through the
// slider's onValueChange. Callers do this before they read workingNotes or ask about unsaved
// edits, so that the last typed number is included.
void MappingEditorComponent::commitNoteInputs()
{
    for (auto& input : noteInputs)
        if (auto* label = textBoxOf (input))
            if (label->isBeingEdited())
                label->hideEditor (false);
}

// Makes the given mapping both the saved and the working state. Edits, a pending activation and
// the current message are all dropped, so a caller with something to report must set its message
// afterwards.
void MappingEditorComponent::loadMapping (const Mapping& m)
{
    savedMapping = m;
    activationPending = false;
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
        workingNotes[i] = m.notes[i];
    message.clear();
    messageIsWarning = false;
    // Set without notification, since workingNotes is already filled and each onValueChange would
    // run updateControls again before all inputs are loaded.
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
        noteInputs[i].setValue (m.notes[i], juce::dontSendNotification);
    rebuildPresetList();
    updateControls();
}

void MappingEditorComponent::rebuildPresetList()
{
    presets = store.GetMappings();
    // Built-in presets come first. They compare as equal among themselves, and the stable sort
    // then keeps them in the store's order; custom ones follow by name, ignoring case.
    std::stable_sort (presets.begin(), presets.end(), [] (const Mapping& a, const Mapping& b)
    {
        if (a.isBuiltIn != b.isBuiltIn)
            return a.isBuiltIn;
        if (a.isBuiltIn)
            return false;
        return toJuce (a.name).compareIgnoreCase (toJuce (b.name)) < 0;
    });

    presetChooser.clear (juce::dontSendNotification);
    presetChooser.addSectionHeading ("Built-in");
    bool customStarted = false, selected = false;
    for (size_t k = 0; k < presets.size(); ++k)
    {
        const auto& p = presets[k];
        if (! p.isBuiltIn && ! customStarted)
        {
            presetChooser.addSeparator();
            presetChooser.addSectionHeading ("Custom");
            customStarted = true;
        }
        auto text = toJuce (p.name);
        // A custom preset whose name is also used by another gets its file name added. Two custom
        // presets "Studio" and "studio" are both marked this way, while a built-in one keeps its
        // plain name.
        if (! p.isBuiltIn)
            for (const auto& other : presets)
                if (other.id != p.id && toJuce (other.name).equalsIgnoreCase (text))
                {
                    text << " (" << store.GetMappingFile (p.id).getFileName() << ")";
                    break;
                }
        // The id is the position plus one, because ComboBox uses 0 for no selection; presetChosen
        // subtracts the one again.
        presetChooser.addItem (text, (int) k + 1);
        if (p.id == savedMapping.id)
        {
            presetChooser.setSelectedId ((int) k + 1, juce::dontSendNotification);
            selected = true;
        }
    }
    // The loaded mapping can be missing from the store's list. Its name stays visible, so the user
    // still sees what is being edited.
    if (! selected)
        presetChooser.setText (toJuce (savedMapping.name) + " (unavailable)", juce::dontSendNotification);
}

juce::Colour MappingEditorComponent::lineColour() const
{
    const auto outline = findColour (juce::ComboBox::outlineColourId);
    // A look with an invisible combo box outline would leave the table without lines, so a faint
    // text colour is used instead.
    return outline.isTransparent() ? findColour (juce::Label::textColourId).withAlpha (0.18f) : outline;
}

// Recomputes the state of the controls from busy, activationPending, message and the two sets of
// notes. Run it after changing one of these.
void MappingEditorComponent::updateControls()
{
    const bool dirty = hasUnsavedChanges();
    const auto accent = findColour (juce::TextButton::buttonOnColourId);
    const bool builtIn = savedMapping.isBuiltIn;

    // A pending activation enables Save without edits, because saveChanges then retries the
    // selection. A built-in mapping keeps Save disabled even when edited; its notes are saved
    // through New.
    saveButton.setEnabled (! busy && (dirty || activationPending) && ! builtIn);
    saveButton.setTooltip (activationPending ? "Retry making this saved mapping active."
                           : builtIn         ? "Use New to save a custom copy of a built-in mapping."
                                             : "Save changes to this custom mapping.");
    editDetailsButton.setVisible (! builtIn);
    editDetailsButton.setEnabled (! busy);
    unsavedLabel.setColour (juce::Label::textColourId, accent);
    unsavedLabel.setVisible (dirty);
    kindLabel.setText (builtIn ? "Built-in" : "Custom mapping", juce::dontSendNotification);
    // A message alone is enough to enable Revert, as reverting loads the mapping again and clears
    // it.
    revertButton.setEnabled (! busy && (dirty || activationPending || message.isNotEmpty()));

    const auto line = lineColour();
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
    {
        changeLabels[i].setColour (juce::Label::textColourId, accent);
        // A note moved from 38 to 40 shows "was 38" and gets an accent outline; moving it back to
        // 38 removes both.
        const bool same = workingNotes[i] == savedMapping.notes[i];
        changeLabels[i].setText (same ? juce::String() : "was " + juce::String (savedMapping.notes[i]), juce::dontSendNotification);
        noteInputs[i].setColour (juce::Slider::textBoxOutlineColourId, same ? line : accent);
    }

    // Each pair is compared once. A shared note is allowed and does not block saving; the hint
    // gives way to a message that is already set.
    bool shared = false;
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
        for (size_t j = i + 1; j < (size_t) kNumClasses; ++j)
            shared = shared || workingNotes[i] == workingNotes[j];
    messageLabel.setText (message.isNotEmpty() ? message : shared ? juce::String ("Multiple drums share a MIDI note.") : juce::String(),
                          juce::dontSendNotification);
    messageLabel.setColour (juce::Label::textColourId, messageIsWarning ? mappingWarningColour() : accent);
    repaint();
}

void MappingEditorComponent::setMessage (const juce::String& text, bool isWarning)
{
    message = text;
    messageIsWarning = isWarning;
    updateControls();
}

void MappingEditorComponent::setBusy (bool b)
{
    busy = b;
    for (auto* c : std::initializer_list<juce::Component*> { &presetChooser, &newButton, &importButton, &closeButton })
        c->setEnabled (! b);
    updateControls();
    // Store changes were ignored while busy, so the listener is run once by hand to catch up. This
    // can load another mapping when there are no unsaved edits.
    if (! b)
        changeListenerCallback (&store);
}

// Runs the continuation at once when nothing is unsaved, or later when the user chooses Discard;
// while busy or after Keep Editing it does not run. The edits are not dropped here, that is left
// to the continuation. As it may run after this call has returned, it must not capture locals by
// reference.
void MappingEditorComponent::afterDiscardConfirmation (std::function<void()> continuation)
{
    if (busy)
        return;
    if (! hasUnsavedChanges())
    {
        continuation();
        return;
    }
    setBusy (true);
    juce::Component::SafePointer<MappingEditorComponent> self (this);
    messageBox.show ("Discard unsaved changes?", "Your mapping edits have not been saved.", "Discard", "Keep Editing", this,
                     [self, continuation] (int answer)
                     {
                         if (self == nullptr)
                             return;
                         // Busy ends before the continuation runs, because that may set it again,
                         // as chooseImportFile does. In the other order the editor would be
                         // unlocked under an open file chooser.
                         self->setBusy (false);
                         if (answer == 1)
                             continuation();
                     });
}

void MappingEditorComponent::RequestClose()
{
    // Busy means another window is waiting for the user, so that one is brought forward and the
    // close request is dropped.
    if (busy)
    {
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->toFront (true);
        return;
    }
    commitNoteInputs();
    juce::Component::SafePointer<MappingEditorComponent> self (this);
    afterDiscardConfirmation ([self]
    {
        if (self == nullptr)
            return;
        // onClose hides the window without destroying the editor, so the discarded edits are
        // undone here first.
        self->loadMapping (self->savedMapping);
        if (self->onClose)
            self->onClose();
    });
}

void MappingEditorComponent::presetChosen()
{
    const int index = presetChooser.getSelectedId() - 1;
    if (index < 0 || index >= (int) presets.size())
        return;
    // Taken before the rebuild, which replaces the presets that the index refers to.
    const auto id = presets[(size_t) index].id;
    // Puts the chooser back on the loaded mapping, since the switch may still be declined or fail.
    // If it succeeds, loadMapping rebuilds the list with the new choice selected.
    rebuildPresetList();
    if (id == savedMapping.id)
        return;
    commitNoteInputs();
    juce::Component::SafePointer<MappingEditorComponent> self (this);
    afterDiscardConfirmation ([self, id]
    {
        if (self == nullptr)
            return;
        const auto result = self->activateMapping (id);
        if (result.failed())
            self->setMessage (result.getErrorMessage(), true);
    });
}

// Selects the mapping first and loads it into the editor after that has worked. On failure the
// loaded mapping and the edits stay as they were.
juce::Result MappingEditorComponent::activateMapping (const std::string& id)
{
    const auto result = SelectMapping (store, selection, id);
    if (result.wasOk())
        if (const auto found = store.FindMapping (id))
            loadMapping (*found);
    return result;
}

// Second half of a save: the preset is already stored and now has to be selected. On failure the
// flag enables Save for a retry, and the text is returned as well as shown, so that the name
// window can display it too.
juce::Result MappingEditorComponent::activateSavedMapping()
{
    const auto result = activateMapping (savedMapping.id);
    if (result.wasOk())
        return result;
    activationPending = true;
    const auto text = "Mapping saved, but selection could not be saved: " + result.getErrorMessage();
    setMessage (text, true);
    return juce::Result::fail (text);
}

void MappingEditorComponent::showSavePopup (bool asNew)
{
    // A built-in mapping has no details to edit, but it can be the source of a new preset.
    if (busy || (! asNew && savedMapping.isBuiltIn))
        return;
    commitNoteInputs();
    setBusy (true);
    // Shared by the conflict check and the save, and outlives this call. Once the preset is
    // stored, savePreset sets it to false, so pressing Save again after a failed selection updates
    // that preset instead of creating a second one.
    auto asNewFlag = std::make_shared<bool> (asNew);
    const bool dirty = hasUnsavedChanges();
    juce::Component::SafePointer<MappingEditorComponent> self (this);
    // Closing the name window just hides it, so the previous one is still held and is deleted
    // here.
    nameWindow.reset();
    nameWindow = std::make_unique<PresetNameWindow> (
        savedMapping, dirty, asNew, *this,
        [self, asNewFlag] (const juce::String& name) -> std::optional<MappingStore::SaveConflict>
        {
            if (self == nullptr)
                return std::nullopt;
            // Reloaded first, so the check runs against the presets as they are now. The editor
            // ignores store changes during this, as it is busy until the window closes.
            self->store.Reload();
            auto candidate = self->savedMapping;
            candidate.name = toStd (name);
            return self->store.FindSaveConflict (candidate, *asNewFlag);
        },
        [self, asNewFlag] (const juce::String& name, const juce::String& description, const MappingStore::SaveConflict* conflict)
        {
            if (self == nullptr)
                return juce::Result::fail ("The mapping editor was closed.");
            return self->savePreset (name, description, conflict, *asNewFlag);
        },
        [self]
        {
            if (self != nullptr)
                self->setBusy (false);
        });
}

juce::Result MappingEditorComponent::savePreset (const juce::String& name, const juce::String& description,
                                                 const MappingStore::SaveConflict* conflict, bool& asNew)
{
    // The retry case: the preset is stored exactly as shown and just its selection failed, so it
    // is not written a second time.
    if (activationPending && ! asNew && ! hasUnsavedChanges() && toStd (name.trim()) == savedMapping.name
        && toStd (description.trim()) == savedMapping.description)
        return activateSavedMapping();

    // Starts from savedMapping, so fields not edited here, such as the id, are carried along;
    // notes, name and description are then replaced.
    auto candidate = savedMapping;
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
        candidate.notes[i] = workingNotes[i];
    candidate.name = toStd (name.trim());
    candidate.description = toStd (description.trim());
    std::string savedId;
    auto result = store.SaveUserPreset (candidate, savedId, &savedMapping, conflict, asNew);
    if (result.wasOk())
    {
        // Cleared before the selection is tried, since the preset now exists even if that step
        // fails.
        asNew = false;
        // Loaded before the activation, because activateSavedMapping selects the id found in
        // savedMapping. The result returned is that of the selection, so a failure here can still
        // mean that the preset was stored.
        if (const auto found = store.FindMapping (savedId))
            loadMapping (*found);
        result = activateSavedMapping();
    }
    return result;
}

void MappingEditorComponent::saveChanges()
{
    if (busy || savedMapping.isBuiltIn)
        return;
    commitNoteInputs();
    if (hasUnsavedChanges())
    {
        bool asNew = false;
        // Name and description stay as saved, so no name window is needed, and no conflict has
        // been accepted.
        const auto result = savePreset (toJuce (savedMapping.name), toJuce (savedMapping.description), nullptr, asNew);
        if (result.failed())
            setMessage (result.getErrorMessage(), true);
    }
    else if (activationPending)
    {
        // The result is not used, because activateSavedMapping has already put a failure into the
        // message.
        activateSavedMapping();
    }
}

// Loads the mapping that is selected now, which need not be the one being edited. After a save
// whose selection failed, this goes back to the mapping that was selected before and gives up the
// retry.
void MappingEditorComponent::revertToActiveMapping()
{
    juce::StringArray warnings;
    loadMapping (ResolveSelectedMapping (store, selection, &warnings));
    if (! warnings.isEmpty())
        setMessage (warnings.joinIntoString ("\n"), true);
}

void MappingEditorComponent::chooseImportFile()
{
    setBusy (true);
    // Held in a member because launchAsync returns at once and the chooser must live until the
    // user has answered.
    fileChooser = std::make_unique<juce::FileChooser> ("Import a custom drum mapping", AppPaths::getDocumentsFolder(), "*.json",
                                                       true, false, this);
    juce::Component::SafePointer<MappingEditorComponent> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  if (self != nullptr)
                                      self->importChosenFile (chooser);
                              });
}

void MappingEditorComponent::importChosenFile (const juce::FileChooser& chooser)
{
    // Done first, so that cancelling unlocks the editor too. It also lets the editor catch up with
    // the store before the import sets its own message.
    setBusy (false);
    const auto file = chooser.getResult();
    if (file == juce::File())
        return;
    importFile (file);
}

// Shows a failure in the editor and returns it as well; messages for success are set in
// importFromFile.
juce::Result MappingEditorComponent::importFile (const juce::File& file)
{
    const auto result = importFromFile (file);
    if (result.failed())
        setMessage (result.getErrorMessage(), true);
    return result;
}

juce::Result MappingEditorComponent::importFromFile (const juce::File& file)
{
    juce::String text;
    if (const auto read = readPresetFile (file, text); read.failed())
    {
        // A file too large says so; any other refusal (missing, a folder, a FIFO) is one message.
        if (file.getSize() > kMaxPresetFileBytes)
            return read;
        return juce::Result::fail ("Cannot read the selected mapping file.");
    }

    std::vector<std::string> ids;
    const auto imported = store.ImportUserPresets (text, MappingStore::ImportConflict::ImportAsCopy, ids);
    if (imported.failed())
        return imported;
    // A single imported preset is selected and loaded at once. With several there is no obvious
    // choice, so the selection stays as it is.
    if (ids.size() == 1)
    {
        const auto activated = activateMapping (ids.front());
        if (activated.failed())
        {
            // The preset is in the store although selecting it failed, so the list must still show
            // it.
            rebuildPresetList();
            return juce::Result::fail ("Mapping imported, but the active mapping could not be changed: " + activated.getErrorMessage());
        }
        setMessage ("Imported 1 custom mapping.", false);
        return juce::Result::ok();
    }
    // Rebuilds the list and refreshes the selected mapping. The message follows because loading
    // clears it.
    loadMapping (ResolveSelectedMapping (store, selection, nullptr));
    setMessage ("Imported " + juce::String ((int) ids.size()) + " custom mappings. Choose one from Active mapping to use it.", false);
    return juce::Result::ok();
}

void MappingEditorComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Nothing is lost by returning here, as setBusy calls this again when the busy state ends.
    if (busy)
        return;
    // The selection still names another mapping at this point. Following it would replace the
    // preset just saved and clear the retry, so just the list is refreshed.
    if (activationPending)
    {
        rebuildPresetList();
        return;
    }
    auto sameContent = [] (const Mapping& a, const Mapping& b)
    { return a.revision == b.revision && a.name == b.name && a.notes == b.notes && a.description == b.description; };
    // Unsaved edits are kept whatever happened in the store; the user gets a message and decides
    // between saving and reverting.
    if (hasUnsavedChanges())
    {
        rebuildPresetList();
        const auto stored = store.FindMapping (savedMapping.id);
        // An unchanged stored preset means that at most the selection has moved, and the draft can
        // still be saved. A changed or missing one leads to the other message.
        if (stored.has_value() && sameContent (*stored, savedMapping))
        {
            if (ResolveSelectedMapping (store, selection, nullptr).id != savedMapping.id)
                setMessage ("The active mapping changed elsewhere. Save this draft to use it, or Revert.", true);
        }
        else
        {
            setMessage ("This preset changed elsewhere. Revert to load the saved mapping.", true);
        }
        return;
    }
    const auto resolved = ResolveSelectedMapping (store, selection, nullptr);
    // Without edits the editor follows the store. When nothing relevant has changed it refreshes
    // just the list, because loading would clear a message still on show.
    if (resolved.id != savedMapping.id || ! sameContent (resolved, savedMapping))
        loadMapping (resolved);
    else
        rebuildPresetList();
}

//==============================================================================
void MappingEditorComponent::lookAndFeelChanged()
{
    saveButton.getProperties().set ("mappingPrimary", true);
    // Labels and inputs hold copies of theme colours, so these are set again from the new look.
    updateControls();
}

void MappingEditorComponent::paint (juce::Graphics& g)
{
    const auto background = findColour (juce::ResizableWindow::backgroundColourId);
    g.fillAll (background);
    const auto table = tableBounds.toFloat();
    g.setColour (background.contrasting (0.045f));
    g.fillRoundedRectangle (table, 4.0f);
    g.setColour (lineColour());
    g.drawRoundedRectangle (table, 4.0f, 1.0f);
    // The lines lie at 26, 60 and so on to 298 below the table's top: under the header and between
    // the rows. The last row ends at 332, the table's edge. These numbers and the 180 below must
    // match resized.
    for (int k = 0; k <= 8; ++k)
    {
        const float y = (float) (tableBounds.getY() + 26 + 34 * k);
        g.drawLine ((float) tableBounds.getX(), y, (float) tableBounds.getRight(), y, 1.0f);
    }
    const float x = (float) (tableBounds.getX() + 180);
    g.drawLine (x, (float) tableBounds.getY(), x, (float) tableBounds.getBottom(), 1.0f);
    g.drawLine (18.0f, (float) footerLineY, (float) (getWidth() - 18), (float) footerLineY, 1.0f);
}

void MappingEditorComponent::resized()
{
    auto area = getLocalBounds().reduced (18);
    // Keeps the whole inset area, so the footer is placed from the bottom edge, independent of how
    // much the rows above have used.
    auto full = area;
    activeMappingLabel.setBounds (area.removeFromTop (22));
    auto row = area.removeFromTop (32);
    importButton.setBounds (row.removeFromRight (104));
    row.removeFromRight (8);
    newButton.setBounds (row.removeFromRight (64));
    row.removeFromRight (8);
    presetChooser.setBounds (row);

    area.removeFromTop (10);
    row = area.removeFromTop (28);
    revertButton.setBounds (row.removeFromRight (65));
    editDetailsButton.setBounds (row.removeFromRight (96));
    kindLabel.setBounds (row.removeFromLeft (100));
    unsavedLabel.setBounds (row);

    area.removeFromTop (8);
    auto table = area.removeFromTop (26 + 9 * 34);
    // Stored for paint, which draws the background and grid from it: a header of 26 and nine rows
    // of 34 make 332 pixels.
    tableBounds = { table.getX(), table.getY(), table.getWidth(), 26 + 9 * 34 };
    const int c = std::min (table.getWidth(), 180);
    auto header = table.removeFromTop (26);
    drumHeaderLabel.setBounds (header.getX() + 10, header.getY(), std::max (0, c - 20), header.getHeight());
    const int noteLeft = header.getX() + 10 + c;
    noteHeaderLabel.setBounds (noteLeft, header.getY(), std::max (0, header.getRight() - 10 - noteLeft), header.getHeight());
    for (size_t i = 0; i < (size_t) kNumClasses; ++i)
    {
        auto r = table.removeFromTop (34);
        drumLabels[i].setBounds (r.getX() + 10, r.getY(), std::max (0, c - 20), r.getHeight());
        // The note input starts 12 pixels right of the divider and is 108 wide; after a gap of 14
        // the "was" label gets the rest. The limit keeps a narrow table from being trimmed by more
        // than its width.
        auto rest = r.withTrimmedLeft (std::min (r.getWidth(), c + 12));
        const auto slot = rest.removeFromLeft (108);
        noteInputs[i].setBounds (slot.withSizeKeepingCentre (108, 26));
        rest.removeFromLeft (14);
        changeLabels[i].setBounds (rest);
    }

    area.removeFromTop (6);
    rangeHintLabel.setBounds (area.removeFromTop (22));
    messageLabel.setBounds (area.removeFromTop (38));

    auto footer = full.removeFromBottom (34);
    saveButton.setBounds (footer.removeFromRight (146));
    footer.removeFromRight (12);
    closeButton.setBounds (footer.removeFromRight (90));
    // The dividing line lies 12 pixels above the buttons and is drawn by paint.
    footerLineY = footer.getY() - 12;
}
} // namespace DrumMidi
