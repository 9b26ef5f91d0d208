/*
 * Breaks a label's text by measuring it one character at a time and draws the resulting lines
 * itself. paint takes its lines from getLinesToDraw, which cuts the result of wrapByCharacters
 * down to the height of the text area. Border and font come from the look and feel through two
 * helpers shared by wrapping and painting, so lines are measured in the same font and width they
 * are drawn with.
 */
#include "ui/WrappingLabel.h"

#include <cmath>

void WrappingLabel::setWordWrap (bool shouldWrap)
{
    wordWrap = shouldWrap;
    repaint();
}

juce::StringArray WrappingLabel::wrapByCharacters (const juce::String& text, const juce::Font& font, int maxWidth)
{
    juce::StringArray lines;
    juce::String line;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '\n')
        {
            lines.add (line);
            line.clear();
            continue;
        }
        // Dropping carriage returns makes a "\r\n" pair count as one break.
        if (c == '\r')
            continue;
        const auto longer = line + juce::String::charToString (c);
        // With characters 10 pixels wide and maxWidth 25, "abcd" gives "ab" and "cd", as "abc"
        // would need 30.
        if (line.isNotEmpty() && (int) std::ceil (font.getStringWidthFloat (longer)) > maxWidth)
        {
            lines.add (line);
            line = juce::String::charToString (c);
        }
        else
        {
            line = longer;
        }
    }
    // Added even when empty, so empty text gives one empty line and the result has at least one
    // entry.
    lines.add (line);
    return lines;
}

juce::Rectangle<int> WrappingLabel::getTextArea() const
{
    return getLookAndFeel().getLabelBorderSize (const_cast<WrappingLabel&> (*this)).subtractedFrom (getLocalBounds());
}

juce::Font WrappingLabel::getLabelFont() const
{
    return getLookAndFeel().getLabelFont (const_cast<WrappingLabel&> (*this));
}

juce::StringArray WrappingLabel::getLinesToDraw() const
{
    const auto text = getText();
    if (! wordWrap)
        return juce::StringArray (text);
    const auto area = getTextArea();
    const auto labelFont = getLabelFont();
    auto lines = wrapByCharacters (text, labelFont, area.getWidth());
    // An area 50 pixels high with a font height of 16 holds 3 lines; one lower than a single line
    // still gets 1.
    const int maxLines = juce::jmax (1, (int) ((float) area.getHeight() / labelFont.getHeight()));
    if (lines.size() > maxLines)
    {
        // The rest goes onto the last line that fits, where fitting squeezes or cuts it.
        juce::String rest;
        for (int i = maxLines - 1; i < lines.size(); ++i)
            rest << lines[i];
        lines.removeRange (maxLines - 1, lines.size());
        lines.add (rest);
    }
    return lines;
}

void WrappingLabel::paint (juce::Graphics& g)
{
    if (getCurrentTextEditor() != nullptr)
    {
        juce::Label::paint (g);
        return;
    }
    const auto area = getTextArea();
    const auto labelFont = getLabelFont();
    g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (labelFont);
    const auto textJustification = getJustificationType();
    const auto lines = getLinesToDraw();
    if (lines.size() <= 1)
    {
        g.drawFittedText (lines[0], area, textJustification, 1, getMinimumHorizontalScale());
        return;
    }
    // Each line is fitted into its own slot; the block of lines sits in the area as the
    // justification says.
    const int lineHeight = juce::roundToInt (labelFont.getHeight());
    const int blockHeight = lineHeight * lines.size();
    int y = area.getY();
    // Three lines of 16 pixels make a block of 48; in an area 60 high it starts 6 pixels down when
    // centred and 12 when at the bottom.
    if (textJustification.testFlags (juce::Justification::verticallyCentred))
        y += (area.getHeight() - blockHeight) / 2;
    else if (textJustification.testFlags (juce::Justification::bottom))
        y += area.getHeight() - blockHeight;
    // The vertical placement is already contained in y, so each slot keeps just the horizontal
    // flags.
    const auto horizontal = juce::Justification (textJustification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);
    for (const auto& line : lines)
    {
        g.drawFittedText (line, area.getX(), y, area.getWidth(), lineHeight, horizontal, 1, getMinimumHorizontalScale());
        y += lineHeight;
    }
}
