#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** An input filter that keeps a text field to a number of lines: a line break that would make
    one line too many becomes a space. Message thread only. */
class LimitedNumLinesFilter : public juce::TextEditor::InputFilter
{
public:
    explicit LimitedNumLinesFilter (int maxLines) : maxNumLines (maxLines) {}

    juce::String filterNewText (juce::TextEditor& editor, const juce::String& newInput) override;

    int getMaxNumLines() const noexcept { return maxNumLines; }

private:
    int maxNumLines;
};
