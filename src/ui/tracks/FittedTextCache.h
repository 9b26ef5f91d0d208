#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** Draws text exactly as juce::Graphics::drawFittedText does, but keeps the laid-out glyphs while
    the font, text, box and fitting stay the same. JUCE's own arrangement cache holds 128 entries, so
    a lane of a thousand labels lays every one out again on each paint; one of these per label keeps
    that work to the labels that changed (text, font or zoom). Unlike drawFittedText it skips a
    label only when the clip misses the glyphs themselves, not just their box, so a repaint of
    part of a lane draws what a whole one draws. A label never drawn holds no layout,
    and a drawn one holds its glyphs and nothing more (a juce::GlyphArrangement reserves room for
    128), so a lane of a million markers stays small. Message thread only. */
class FittedTextCache
{
public:
    /** Draws with the context's current font and colour; lays the text out again only when an
        argument or the font differs from the previous call. */
    void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
               int maximumNumberOfLines, float minimumHorizontalScale);

    /** Forgets the layout (the next draw lays out again). */
    void clear();

    /** How many times a layout was made: lets tests see reuse and invalidation. */
    int getLayoutCount() const noexcept { return layoutCount; }

private:
    struct Layout
    {
        std::vector<juce::PositionedGlyph> glyphs;
        juce::Font font;
        juce::String text;
        juce::Rectangle<int> area;
        juce::Rectangle<int> inkBounds; // what the glyphs cover, antialiasing included
        int justificationFlags = 0;
        int maxLines = 0;
        float minScale = 0.0f;
    };

    std::unique_ptr<Layout> layout;
    int layoutCount = 0;
};
