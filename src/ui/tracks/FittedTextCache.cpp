#include "ui/tracks/FittedTextCache.h"

void FittedTextCache::draw (juce::Graphics& g, const juce::String& newText, juce::Rectangle<int> newArea,
                            juce::Justification justification, int maximumNumberOfLines, float minimumHorizontalScale)
{
    // The same early exits as drawFittedText, so that both draw the same pixels.
    if (newText.isEmpty() || newArea.isEmpty() || ! g.getInternalContext().clipRegionIntersects (newArea))
        return;

    const auto& currentFont = g.getCurrentFont();
    if (! valid || newArea != area || justification.getFlags() != justificationFlags || maximumNumberOfLines != maxLines
        || minimumHorizontalScale != minScale || newText != text || currentFont != font)
    {
        font = currentFont;
        text = newText;
        area = newArea;
        justificationFlags = justification.getFlags();
        maxLines = maximumNumberOfLines;
        minScale = minimumHorizontalScale;
        glyphs.clear();
        const auto box = newArea.toFloat();
        glyphs.addFittedText (font, text, box.getX(), box.getY(), box.getWidth(), box.getHeight(), justification,
                              maxLines, minScale);
        valid = true;
        ++layoutCount;
    }
    glyphs.draw (g);
}

void FittedTextCache::clear()
{
    glyphs.clear();
    valid = false;
}
