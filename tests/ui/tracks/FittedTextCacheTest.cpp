/*
 * Compares text drawn through the layout cache, pixel by pixel, with what JUCE's drawFittedText
 * draws for the same arguments. It also counts layouts: repeating a draw must reuse the first one,
 * and changing an argument or the font must produce a second. Both tests draw white on identical
 * dark blue images, so a differing pixel can only come from the text.
 */
#include "ui/settings/AppLookAndFeel.h"
#include "ui/tracks/FittedTextCache.h"
#include "ui/tracks/LaneTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The arguments of one draw call. The font is kept as a flag and a height and is made by fontOf
// when needed, so a test can change either one alone.
struct Case
{
    const char* name;
    juce::String text;
    bool chordFont;
    float fontHeight;
    juce::Rectangle<int> area;
    int justification;
    int maxLines;
    float minScale;
};

// Appends one character for each code point, so a text can mix character literals and numbers.
juce::String codes (std::initializer_list<int> points)
{
    juce::String s;
    for (int p : points)
        s += juce::String::charToString ((juce::juce_wchar) p);
    return s;
}

// The first row is also the starting point of the second test, so it must stay one that draws
// something and differs from each change made there.
std::vector<Case> cases()
{
    return {
        { "fits", "Verse", false, 14.0f, { 3, 2, 80, 20 }, juce::Justification::centredLeft, 3, 0.2f },
        { "squeezed", "A much longer section name", false, 14.0f, { 0, 0, 40, 20 }, juce::Justification::centredLeft, 3, 0.2f },
        { "wrapsOverLines", "Intro Verse Chorus Bridge", false, 12.0f, { 5, 0, 50, 38 }, juce::Justification::centred, 3, 0.1f },
        { "chordSymbol", codes ({ 'A', 44, '7', '(', '9', 0x2c, '1', '1', ')' }), true, 30.0f, { 2, 10, 60, 28 },
          juce::Justification::centredLeft, 3, 0.1f },
        { "stackedLine", codes ({ 'E', 'm' }), true, 12.0f, { 1, 0, 11, 12 }, juce::Justification::topLeft, 3, 0.1f },
        { "partlyClipped", "Chorus", false, 16.0f, { -20, 4, 60, 20 }, juce::Justification::centredLeft, 1, 0.1f },
        { "outsideTheClip", "Outro", false, 16.0f, { 200, 4, 60, 20 }, juce::Justification::centredLeft, 1, 0.1f },
        { "empty", "", false, 16.0f, { 0, 0, 60, 20 }, juce::Justification::centredLeft, 1, 0.1f },
    };
}

juce::Font fontOf (const Case& c)
{
    return c.chordFont ? AppLookAndFeel::getChordSymbolFont (c.fontHeight) : juce::Font (c.fontHeight);
}

// A software image keeps its pixels in memory and is drawn by JUCE's own renderer, whatever the
// platform's default image type is.
juce::Image blank()
{
    juce::Image image (juce::Image::RGB, 120, 40, true, juce::SoftwareImageType());
    juce::Graphics (image).fillAll (juce::Colours::darkblue);
    return image;
}
} // namespace

TEST (FittedTextCacheTest, DrawsWhatDrawFittedTextDrawsAndKeepsItsLayout)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        auto expected = blank();
        {
            juce::Graphics g (expected);
            g.setColour (juce::Colours::white);
            g.setFont (fontOf (c));
            g.drawFittedText (c.text, c.area, c.justification, c.maxLines, c.minScale);
        }

        FittedTextCache cache;
        for (int pass = 0; pass < 2; ++pass)
        {
            // Each pass starts from a fresh image. If the second pass reused its layout but drew
            // nothing, the text of the first could not hide it.
            auto image = blank();
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (fontOf (c));
            cache.draw (g, c.text, c.area, c.justification, c.maxLines, c.minScale);
            EXPECT_TRUE (lane_test::samePixels (image, expected)) << "pass " << pass;
        }
        // An area that is partly outside still counts: x from -20 to 40 overlaps the 120 px wide
        // image, so one layout is expected. The area starting at 200 and the empty text need none.
        const bool drawsSomething = c.text.isNotEmpty() && c.area.intersects (juce::Rectangle<int> (0, 0, 120, 40));
        EXPECT_EQ (cache.getLayoutCount(), drawsSomething ? 1 : 0) << "the second pass lays nothing out";
    }
}

TEST (FittedTextCacheTest, AnyChangedArgumentOrFontLaysOutAgain)
{
    struct Change
    {
        const char* name;
        std::function<void (Case&)> apply;
    };
    // Each change alters one thing in the "fits" row, for example height 14 to 15 or width 80 to
    // 50, so a cache that overlooks that argument fails under its name.
    const Change changes[] = {
        { "text", [] (Case& c) { c.text = "Chorus"; } },
        { "font", [] (Case& c) { c.fontHeight = 15.0f; } },
        { "typeface", [] (Case& c) { c.chordFont = true; } },
        { "area", [] (Case& c) { c.area = c.area.withWidth (50); } },
        { "justification", [] (Case& c) { c.justification = juce::Justification::centred; } },
        { "lines", [] (Case& c) { c.maxLines = 1; } },
        { "scale", [] (Case& c) { c.minScale = 0.5f; } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        auto c = cases().front();
        // A new cache for each change, so the count starts at zero and 2 means one layout before
        // the change and one after it.
        FittedTextCache cache;
        auto drawOnce = [&] (const Case& args)
        {
            auto image = blank();
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            g.setFont (fontOf (args));
            cache.draw (g, args.text, args.area, args.justification, args.maxLines, args.minScale);
            return image;
        };
        drawOnce (c);
        change.apply (c);
        const auto image = drawOnce (c);
        EXPECT_EQ (cache.getLayoutCount(), 2);

        // A second layout alone is not enough: the result must also match a direct draw with the
        // changed arguments, not the old ones.
        auto expected = blank();
        juce::Graphics g (expected);
        g.setColour (juce::Colours::white);
        g.setFont (fontOf (c));
        g.drawFittedText (c.text, c.area, c.justification, c.maxLines, c.minScale);
        EXPECT_TRUE (lane_test::samePixels (image, expected));
    }
}
