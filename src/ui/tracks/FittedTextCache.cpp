#include "ui/tracks/FittedTextCache.h"

void FittedTextCache::draw (juce::Graphics& g, const juce::String& newText, juce::Rectangle<int> newArea,
                            juce::Justification justification, int maximumNumberOfLines, float minimumHorizontalScale)
{
    if (newText.isEmpty() || newArea.isEmpty())
        return;
    // Ink reaches at most about a line's height past the box: a label farther from the clip is
    // neither laid out nor drawn.
    const auto& currentFont = g.getCurrentFont();
    const int reach = (int) std::ceil (currentFont.getHeight()) + 2;
    if (! g.getInternalContext().clipRegionIntersects (newArea.expanded (reach)))
        return;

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
        // Glyphs may reach past the box (superscripts, stacked lines, squeezed fits): a repaint
        // of part of the area tests what is drawn, or it skips ink a whole repaint drew and
        // leaves a seam where the repainted part ends.
        layout->inkBounds = arrangement.getBoundingBox (0, -1, true).getSmallestIntegerContainer().expanded (1);
        ++layoutCount;
    }
    if (! g.getInternalContext().clipRegionIntersects (layout->inkBounds))
        return;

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
