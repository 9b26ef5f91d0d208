#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A label that draws its own text: with word wrap on, the text breaks at any character where the
    line would get wider than the label, so that a long name without spaces still fits a narrow
    column; with it off, the text stays on one line. While its editor is open it paints as a plain
    label. Message thread only. */
class WrappingLabel : public juce::Label
{
public:
    using juce::Label::Label;

    /** Turns character wrapping on or off and repaints. */
    void setWordWrap (bool shouldWrap);
    bool getWordWrap() const noexcept { return wordWrap; }

    /** The text broken greedily into lines no wider than maxWidth pixels (each line's measured
        width rounded up) in the given font; existing line breaks stay. A character wider than
        maxWidth on its own still gets a line of its own rather than an empty line before it. */
    static juce::StringArray wrapByCharacters (const juce::String& text, const juce::Font& font, int maxWidth);

    /** The lines that paint draws: the wrapped lines, at most as many as fit the text area's
        height (at least one); the last shown line carries the rest of the text, to be squeezed or
        cut with an ellipsis. Without word wrap: the text as one line. */
    juce::StringArray getLinesToDraw() const;

    void paint (juce::Graphics& g) override;

private:
    juce::Rectangle<int> getTextArea() const;
    juce::Font getLabelFont() const;

    bool wordWrap = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappingLabel)
};
