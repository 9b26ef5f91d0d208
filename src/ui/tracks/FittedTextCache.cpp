#include "ui/tracks/FittedTextCache.h"

void FittedTextCache::draw (juce::Graphics& g, const juce::String& newText, juce::Rectangle<int> newArea,
                            juce::Justification justification, int maximumNumberOfLines, float minimumHorizontalScale)
{
    // The same early exits as drawFittedText, so that both draw the same pixels.
    if (newText.isEmpty() || newArea.isEmpty() || ! g.getInternalContext().clipRegionIntersects (newArea))
        return;

    const auto& currentFont = g.getCurrentFont();
    if (layout == nullptr || newArea != layout->area || justification.getFlags() != layout->justificationFlags
        || maximumNumberOfLines != layout->maxLines || minimumHorizontalScale != layout->minScale
        || newText != layout->text || currentFont != layout->font)
    {
        if (layout == nullptr)
            layout = std::make_unique<Layout>();
        layout->font = currentFont;
        layout->text = newText;
        layout->area = newArea;
        layout->justificationFlags = justification.getFlags();
        layout->maxLines = maximumNumberOfLines;
        layout->minScale = minimumHorizontalScale;

        juce::GlyphArrangement arrangement;
        const auto box = newArea.toFloat();
        arrangement.addFittedText (currentFont, newText, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                   justification, maximumNumberOfLines, minimumHorizontalScale);
        layout->glyphs.clear();
        layout->glyphs.reserve (static_cast<size_t> (arrangement.getNumGlyphs()));
        for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
            layout->glyphs.push_back (arrangement.getGlyph (i));
        layout->glyphs.shrink_to_fit();
        ++layoutCount;
    }

    // Each glyph sets its own (possibly squeezed) font, as GlyphArrangement::draw does; the
    // caller's font comes back afterwards.
    const juce::Graphics::ScopedSaveState restoreFont (g);
    for (const auto& glyph : layout->glyphs)
        glyph.draw (g);
}

void FittedTextCache::clear()
{
    layout.reset();
}
