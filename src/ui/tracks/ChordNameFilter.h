#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The chord lane's input filter for marker texts: input that replaces the whole text (also the
    first character of an empty field) is upper-cased and keeps only the allowed first characters;
    with a maximum length the text never grows beyond it. Message thread only. */
class ChordNameFilter : public juce::TextEditor::InputFilter
{
public:
    ChordNameFilter (const juce::String& allowedFirst, int maximumLength)
        : allowedFirstCharacters (allowedFirst), maxLength (maximumLength)
    {
    }

    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;

private:
    juce::String allowedFirstCharacters;
    int maxLength;
};
