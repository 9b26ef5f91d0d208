#pragma once

#include "remote/drums/DrumMappingStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace DrumMidi
{
class PresetNameWindow;

/** An asynchronous two-button question (question icon) owned by the component that asks it.
    Dismissing it, or destroying its owner, ends it without running the answer. */
class QuestionBox
{
public:
    QuestionBox() = default;
    ~QuestionBox() { dismiss(); }

    /** Shows the question; answer(1) for the first button, answer(0) for the second. */
    void show (const juce::String& title, const juce::String& message, const juce::String& first,
               const juce::String& second, juce::Component* associated, std::function<void (int)> answer);
    void dismiss();
    bool isShowing() const noexcept { return window != nullptr; }
    juce::AlertWindow* getWindow() const noexcept { return window.get(); }

private:
    std::unique_ptr<juce::AlertWindow> window;
    std::shared_ptr<int> token = std::make_shared<int> (0);
};

/** The drum mapping dialogs' button: accent fill for the primary one (component property
    "mappingPrimary"), no fill until hovered for the text style (component name "Text"), a focus
    ring, dimmed when disabled. */
class MappingDialogButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

/** The drum mapping dialogs' label: text only, dimmed when disabled, at most two lines. */
class MappingDialogLabel : public juce::Label
{
public:
    using juce::Label::Label;
    void paint (juce::Graphics& g) override;
};

/** The panel that chooses the active drum mapping and edits the MIDI note of each of the nine
    drum classes: a preset chooser with New and Import..., the table of notes (an edited note
    shows "was" and the saved one), Revert, Edit details... and Save Changes. It reads and writes
    presets only through the store and the selection only through the SelectionSettings it was
    given. Unsaved edits live in the panel until saved; choosing another preset, importing or
    closing asks first. Message thread. */
class MappingEditorComponent : public juce::Component, private juce::ChangeListener
{
public:
    MappingEditorComponent (MappingStore& store, SelectionSettings selection);
    ~MappingEditorComponent() override;

    /** Asks to close (about unsaved edits, when there are any), then calls onClose. */
    void RequestClose();
    std::function<void()> onClose;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** A note field: a slider with a typed-in text box whose every keystroke is reported. */
    class NoteInput : public juce::Slider
    {
    public:
        NoteInput();
        void lookAndFeelChanged() override;
        std::function<void()> onTextEdited;
    };

    // For tests and the host: what the panel shows.
    const Mapping& getSavedMapping() const noexcept { return savedMapping; }
    bool isBusy() const noexcept { return busy; }
    bool isActivationPending() const noexcept { return activationPending; }
    juce::String getMessageText() const { return messageLabel.getText(); }
    juce::Colour getMessageColour() const { return messageLabel.findColour (juce::Label::textColourId); }
    PresetNameWindow* getNameWindow() const noexcept { return nameWindow.get(); }
    /** Imports a file as the Import... button's chooser would hand it over. */
    juce::Result importFile (const juce::File& file);

    static constexpr int kWidth = 440, kHeight = 576;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void afterDiscardConfirmation (std::function<void()> continuation);
    void chooseImportFile();
    void showSavePopup (bool asNew);
    bool hasUnsavedChanges() const;
    void loadMapping (const Mapping& m);
    void rebuildPresetList();
    void updateControls();
    void setBusy (bool b);
    void setMessage (const juce::String& text, bool isWarning);
    void commitNoteInputs();
    juce::Result activateMapping (const std::string& id);
    juce::Result activateSavedMapping();
    juce::Result savePreset (const juce::String& name, const juce::String& description,
                             const MappingStore::SaveConflict* conflict, bool& asNew);
    void saveChanges();
    void revertToActiveMapping();
    void presetChosen();
    juce::Result importFromFile (const juce::File& file);
    void importChosenFile (const juce::FileChooser& chooser);
    juce::Colour lineColour() const;

    MappingStore& store;
    SelectionSettings selection;
    Mapping savedMapping;
    std::array<int, kNumClasses> workingNotes {};
    std::vector<Mapping> presets;
    bool busy = false;
    bool activationPending = false;
    juce::String message;
    bool messageIsWarning = false;
    juce::Rectangle<int> tableBounds;
    int footerLineY = 0;

    MappingDialogLabel activeMappingLabel { {}, "Active mapping" };
    juce::ComboBox presetChooser;
    MappingDialogButton newButton { "New" }, importButton { "Import..." };
    MappingDialogLabel kindLabel, unsavedLabel { {}, "Unsaved changes" };
    MappingDialogButton editDetailsButton { "Edit details..." }, revertButton { "Revert" };
    MappingDialogLabel drumHeaderLabel { {}, "Drum" }, noteHeaderLabel { {}, "MIDI note" };
    std::array<MappingDialogLabel, kNumClasses> drumLabels, changeLabels;
    std::array<NoteInput, kNumClasses> noteInputs;
    MappingDialogLabel rangeHintLabel { {}, "MIDI note numbers: 0-127" }, messageLabel;
    MappingDialogButton closeButton { "Close" }, saveButton { "Save Changes" };

    std::unique_ptr<PresetNameWindow> nameWindow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    QuestionBox messageBox;

    JUCE_DECLARE_NON_COPYABLE (MappingEditorComponent)
};

/** The drum class names shown in the editor's rows, in class order. */
inline constexpr std::array<const char*, kNumClasses> kClassDisplayNames {
    "Kick", "Snare", "Closed Hi-Hat", "Open Hi-Hat", "Low Tom", "Mid Tom", "High Tom", "Crash", "Ride"
};

/** The warning colour of the drum mapping dialogs. */
inline juce::Colour mappingWarningColour() { return juce::Colour (255, 139, 131); }
}
