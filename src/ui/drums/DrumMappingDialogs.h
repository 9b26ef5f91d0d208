#pragma once

#include "ui/drums/DrumMappingEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace DrumMidi
{
/** The non-modal "Drum Mapping" window hosting the mapping editor. Its close button asks the
    editor (about unsaved edits) and the editor hides it; Escape hides it at once. */
class MappingDialogWindow : public juce::DialogWindow
{
public:
    MappingDialogWindow (MappingStore& store, SelectionSettings selection, juce::Component& parent);
    ~MappingDialogWindow() override;
    void closeButtonPressed() override;
    MappingEditorComponent* getEditor() const noexcept { return editor; }

private:
    MappingEditorComponent* editor = nullptr;
};

/** The modal window that names a new preset ("New Drum Mapping") or edits the name and description
    of the current one ("Save Drum Mapping"): a name that would overwrite another mapping file asks
    first; a failed save shows its reason and keeps the window open. */
class PresetNameWindow : public juce::DialogWindow
{
public:
    using FindConflict = std::function<std::optional<MappingStore::SaveConflict> (const juce::String& name)>;
    using Save = std::function<juce::Result (const juce::String& name, const juce::String& description,
                                             const MappingStore::SaveConflict* conflict)>;

    struct Contents : public juce::Component
    {
        Contents (const Mapping& mapping, bool dirty, bool asNew);
        void lookAndFeelChanged() override;
        void paint (juce::Graphics& g) override;
        void resized() override;
        void updateSaveState();

        const Mapping mapping;
        const bool dirty, asNew;
        MappingDialogLabel nameLabel { {}, "Preset name" }, descriptionLabel { {}, "Description (optional)" }, errorLabel;
        juce::TextEditor nameEditor, descriptionEditor;
        MappingDialogButton cancelButton { "Cancel" }, saveButton { "Save" };
    };

    PresetNameWindow (const Mapping& mapping, bool dirty, bool asNew, juce::Component& parent,
                      FindConflict findConflict, Save save, std::function<void()> closed);
    ~PresetNameWindow() override;

    void closeButtonPressed() override;
    bool escapeKeyPressed() override;

    Contents& getContents() const noexcept { return *contents; }
    /** The overwrite question while it is open (tests answer it). */
    QuestionBox& getQuestion() noexcept { return messageBox; }
    void attemptSave();

private:
    void cancel();
    void finishSave (const juce::String& name, const juce::String& description, const MappingStore::SaveConflict* conflict);

    Contents* contents = nullptr;
    FindConflict findConflict;
    Save save;
    std::function<void()> closed;
    QuestionBox messageBox;
};

/** A new "Drum Mapping" window for the store and selection, centred on the parent. */
std::unique_ptr<MappingDialogWindow> createMappingDialog (MappingStore& store, SelectionSettings selection,
                                                          juce::Component& parent);

/** Brings the slot's window to the front when it is showing; else puts a new one into the slot. */
void showMappingDialog (std::unique_ptr<juce::Component>& slot, MappingStore& store, SelectionSettings selection,
                        juce::Component& parent);

/** The selected mapping for an export; a new warning (or the first after an export without one)
    is shown once in a message box. */
Mapping resolveMappingForExport (MappingStore& store, const SelectionSettings& selection);
}
