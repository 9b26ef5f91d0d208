#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Keeps the given characters out of a text editor's input. */
class FileNameTextFilter : public juce::TextEditor::InputFilter
{
public:
    explicit FileNameTextFilter (juce::String forbidden) : forbiddenCharacters (std::move (forbidden)) {}
    juce::String filterNewText (juce::TextEditor&, const juce::String& newInput) override
    {
        return newInput.removeCharacters (forbiddenCharacters);
    }

private:
    juce::String forbiddenCharacters;
};

/** Asks for a name and a description: of a new playlist, of a new playlist folder (name only) and
    of a playlist edited from its header. The name field keeps the characters that file names may
    not hold out. Shown in a DialogPanelWithOkClose without blocking. Message thread only. */
class PlaylistPropertiesDialog : public juce::Component
{
public:
    using Completion = std::function<void (int result, juce::String name, juce::String description)>;

    PlaylistPropertiesDialog (const juce::String& name, const juce::String& description, bool nameOnly);

    /** Shows the dialog without blocking; the completion gets 1 (OK) or 0 with the texts. */
    static void showDialog (const juce::String& title, const juce::String& name, const juce::String& description,
                            Completion completion, bool nameOnly);

    juce::Label nameLabel { {}, "Name:" };
    juce::TextEditor nameEditor;
    juce::Label descriptionLabel { {}, "Description:" };
    juce::TextEditor descriptionEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistPropertiesDialog)
};
