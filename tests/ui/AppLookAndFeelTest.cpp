/*
 * Tests the application's look and feel from colours to fonts, shapes and window parts. Theme
 * colours enter as an array in slot order through setThemeColours and come out of findColour, both
 * under theme ids and under the JUCE component ids derived from them. Marker colours depend on
 * state inside the object: generateMarkerColours fills a display palette, and getNextMarkerColour
 * then walks round it. Drawing is judged by its outcome, by pixels of an image for the title bar
 * and by glyph outlines for the chord symbol font.
 */
#include <gtest/gtest.h>

#include "ThemeTestSupport.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

namespace TC = ThemeColours;

namespace
{
// Gives each slot its own colour, so a derived colour taken from the wrong slot can't match by
// chance. Slot 0 is red 0, green 200, blue 0, alpha 128; slot 3 is 30, 185, 21, 131. The casts may
// wrap the colour channels, but alpha alone keeps slots apart up to 127, and being below 255 it
// also reveals code that drops translucency.
std::array<juce::Colour, TC::kNumColours> makeDistinctColours()
{
    std::array<juce::Colour, TC::kNumColours> colours;
    for (int i = 0; i < TC::kNumColours; ++i)
        colours[(size_t) i] = juce::Colour ((juce::uint8) (10 * i), (juce::uint8) (200 - 5 * i), (juce::uint8) (7 * i), (juce::uint8) (128 + i));
    return colours;
}
}

TEST (AppLookAndFeelTest, StartsWithTheBuiltInThemeColours)
{
    AppLookAndFeel lf;
    for (const auto& e : TC::getEntries())
    {
        SCOPED_TRACE (e.name);
        EXPECT_EQ (lf.findColour (e.id).getARGB(), e.defaultArgb);
    }
    // The loop compares with the entry table itself, so it can't notice a changed default. These
    // literals can. The leading 0x99 is an alpha of 153 out of 255, or 60 per cent.
    EXPECT_EQ (lf.findColour (TC::onControl).getARGB(), 0x99ffffffu);
    EXPECT_EQ (lf.findColour (TC::groupTitle).getARGB(), 0x80ceaf5au);
    EXPECT_EQ (lf.findColour (AppLookAndFeel::errorColour).getARGB(), 0xffcf6679u);
    EXPECT_EQ (lf.findColour (0x231001e).getARGB(), 0xffb8d6ebu); // default colour of new note markers
}

TEST (AppLookAndFeelTest, ThemeColoursReachEveryDerivedColour)
{
    AppLookAndFeel lf;
    const auto colours = makeDistinctColours();
    // A bare pointer carries no length, so the array must hold kNumColours colours in slot order.
    lf.setThemeColours (colours.data());

    // Maps a theme id to its slot through slotOf, since ids are not array indexes.
    const auto theme = [&] (int id) { return colours[(size_t) TC::slotOf (id)]; };
    for (const auto& e : TC::getEntries())
        EXPECT_EQ (lf.findColour (e.id), theme (e.id)) << e.name;

    struct Case
    {
        const char* what;
        int id;
        juce::Colour expected;
    };
    const auto CP = theme (TC::controlPrimary);
    // Rows built from theme colours must follow the new theme, including their adjustments:
    // withAlpha (0.75f) replaces the slot's own alpha by 191. Rows with a literal colour, such as
    // the loop point marker and the last notes lane, must keep it although every theme slot has
    // changed.
    const Case cases[] = {
        { "text editor background", juce::TextEditor::backgroundColourId, theme (TC::controlSurface) },
        { "text editor highlight", juce::TextEditor::highlightColourId, CP.withAlpha (0.75f) },
        { "popup menu background", juce::PopupMenu::backgroundColourId, theme (TC::menuSurface) },
        { "popup menu text", juce::PopupMenu::textColourId, theme (TC::onMenu) },
        { "window background", juce::ResizableWindow::backgroundColourId, theme (TC::surface0) },
        { "tooltip background", juce::TooltipWindow::backgroundColourId, theme (TC::tooltipSurface) },
        { "tooltip text", juce::TooltipWindow::textColourId, theme (TC::onTooltip).withAlpha (0.8f) },
        { "bubble keeps translucency", juce::BubbleComponent::backgroundColourId, theme (TC::tooltipSurface) },
        { "slider thumb", juce::Slider::thumbColourId, CP.brighter (0.2f) },
        { "scroll bar background", juce::ScrollBar::backgroundColourId, theme (TC::surface1).darker (0.4f) },
        { "alert outline", juce::AlertWindow::outlineColourId, theme (TC::outline) },
        { "toggle text = label text", juce::ToggleButton::textColourId, theme (TC::onSurface) },
        { "file chooser title", juce::FileChooserDialogBox::titleTextColourId, theme (TC::onSurface) },
        { "overview waveform", AppLookAndFeel::overviewWaveform, theme (TC::audioWaveform) },
        { "loop point marker", AppLookAndFeel::loopPointMarker, juce::Colour (0x66484848) },
        { "loop region dark", AppLookAndFeel::loopRegionDark, juce::Colour (0xffc4a500) },
        { "section lane background", AppLookAndFeel::sectionLaneGroup, theme (TC::surface0) },
        { "notes lane last", AppLookAndFeel::notesLaneGroup + 4, juce::Colours::white },
        { "time display", AppLookAndFeel::timeDisplayText, theme (TC::onDisplayScreen) },
        { "surface 2 copy", AppLookAndFeel::surface2Copy, theme (TC::surface2) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.expected.getARGB()) << c.what;
}

TEST (AppLookAndFeelTest, FontsUseTheEmbeddedFacesAndClampTheirHeights)
{
    testing_support::ScopedAppLookAndFeel scoped;
    auto& lf = scoped.get();

    // Asks the resolved typeface for its name, not the font for the name it was given, so a silent
    // fallback to another face would be noticed.
    EXPECT_EQ (lf.getCondensedFont (20).getTypefacePtr()->getName(), "Roboto Condensed");
    EXPECT_EQ (lf.getMediumFont (20).getTypefacePtr()->getName(), "Roboto");
    EXPECT_EQ (AppLookAndFeel::getDefaultFont().getTypefacePtr()->getName(), "Roboto");
    EXPECT_FLOAT_EQ (AppLookAndFeel::getDefaultFont().getHeight(), 16.0f);
    // A lower limit: a request for 10 comes back as 13.
    EXPECT_FLOAT_EQ (lf.getLargeCondensedFont (10).getHeight(), 13.0f);

    struct Case
    {
        int height;
        float expected;
    };
    // One case for each side of the range: 8 is raised to 12, 200 is held at 100, and 20 lands
    // between the limits at 18.
    for (const auto& c : { Case { 8, 12.0f }, Case { 20, 18.0f }, Case { 200, 100.0f } })
        EXPECT_FLOAT_EQ (AppLookAndFeel::getMarkerFont (c.height).getHeight(), c.expected) << c.height;

    const auto font = lf.getMediumFont (16);
    EXPECT_EQ (AppLookAndFeel::getTextWidth (font, ""), 0);
    // Only loose bounds are checked, as exact widths depend on how the platform measures text.
    EXPECT_GT (AppLookAndFeel::getTextWidth (font, "Bar 12"), 20);
    EXPECT_GT (AppLookAndFeel::getTextWidth (font, "Bar 12 Bar 12"), AppLookAndFeel::getTextWidth (font, "Bar 12"));
}

TEST (AppLookAndFeelTest, MarkerPaletteFillsOnceAndCyclesSafely)
{
    AppLookAndFeel lf;
    // Asking before the palette exists must not divide by zero.
    EXPECT_EQ (lf.getNextMarkerColour(), lf.findColour (TC::audioWaveform));

    // Starts with a colour in it, so the empty result below proves that the call clears the vector
    // and doesn't merely leave it alone.
    std::vector<juce::Colour> out { juce::Colours::red };
    // With false the caller gets no colours, yet the call still fills the display palette with its
    // 16 entries.
    lf.generateMarkerColours (false, out, 5);
    EXPECT_TRUE (out.empty());
    ASSERT_EQ (lf.getDisplayPalette().size(), 16u);

    // A copy, kept to be compared at the end of the test after a second generate call.
    const auto palette = lf.getDisplayPalette();
    // Twenty calls go past the end: calls 0 to 15 walk the palette, and 16 to 19 give entries 0 to
    // 3 again. The first must give entry 0, so the earlier request without a palette may not leave
    // the position shifted.
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ (lf.getNextMarkerColour(), palette[i % 16]);

    // A grey source colour is strengthened; a saturated one is kept.
    lf.setMarkerPalette ({ juce::Colour (0xff808080), juce::Colour (0xffff0000) });
    // With true the colours come from the marker palette just set, one for each of its two
    // entries.
    lf.generateMarkerColours (true, out, 0);
    ASSERT_EQ (out.size(), 2u);
    EXPECT_GT (out[0].getBrightness(), juce::Colour (0xff808080).getBrightness());
    EXPECT_EQ (out[1], juce::Colour (0xffff0000));
    EXPECT_EQ (lf.getDisplayPalette(), palette); // not refilled
}

TEST (AppLookAndFeelTest, RandomColoursAlwaysReachTheCount)
{
    // A fixed seed for std::rand keeps runs repeatable where the colours depend on it.
    std::srand (1234);
    // A spread of 0 leaves hardly any room for differing colours, and still 16 must come back. A
    // generator that insisted on distinct ones would fall short or loop without end here.
    for (const float spread : { 0.5f, 0.05f, 0.0f })
    {
        const auto colours = AppLookAndFeel::makeRandomColours (16, juce::Colour (0xff5fb7ff), spread);
        EXPECT_EQ (colours.size(), 16u) << spread;
        for (const auto& c : colours)
            EXPECT_TRUE (c.isOpaque());
    }
}

TEST (AppLookAndFeelTest, MarkerHeadIsATagWithAPointedBottom)
{
    AppLookAndFeel lf;
    EXPECT_EQ (lf.getMarkerHeadPath().getBounds(), juce::Rectangle<float> (0, 0, 14, 12));
    juce::Path p;
    AppLookAndFeel::makeMarkerHeadPath (p, 20, 10);
    EXPECT_EQ (p.getBounds(), juce::Rectangle<float> (0, 0, 20, 10));
    // Both points lie at y = 9 of 10. The middle is still inside there while x = 1 is already
    // outside, which shows that the shape narrows towards its lower tip.
    EXPECT_TRUE (p.contains (10.0f, 9.0f));
    EXPECT_FALSE (p.contains (1.0f, 9.0f));
    EXPECT_EQ (lf.getAudioFileIcon().getWidth(), 32);
    EXPECT_EQ (lf.getVideoFileIcon().getBounds(), juce::Rectangle<int> (0, 0, 32, 32));
}

TEST (AppLookAndFeelTest, EmptyTitleBarDrawsNothing)
{
    testing_support::ScopedAppLookAndFeel scoped;
    // The last argument keeps the window off the desktop, so the test needs no native window.
    juce::DocumentWindow window ("Tool", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    // One size without width and one without height, since either alone must stop the drawing.
    for (const auto size : { juce::Point<int> (0, 20), juce::Point<int> (200, 0) })
    {
        // Created cleared, and anew for each size, so any paint at all would change the
        // transparent pixel read below.
        juce::Image image (juce::Image::ARGB, 200, 20, true);
        juce::Graphics g (image);
        scoped.get().drawDocumentWindowTitleBar (window, g, size.x, size.y, 0, 200, nullptr, true);
        EXPECT_EQ (image.getPixelAt (10, 10), juce::Colours::transparentBlack);
    }

    // The counterpart to the loop: with a real size the same call does paint, so the transparent
    // result above isn't just a function that never draws.
    juce::Image image (juce::Image::ARGB, 200, 20, true);
    juce::Graphics g (image);
    scoped.get().drawDocumentWindowTitleBar (window, g, 200, 20, 0, 200, nullptr, true);
    EXPECT_EQ (image.getPixelAt (199, 1), scoped.get().findColour (TC::controlPrimary).darker (0.1f));
}

TEST (AppLookAndFeelTest, WindowButtonsHaveTheirNamesAndPlaces)
{
    testing_support::ScopedAppLookAndFeel scoped;
    auto& lf = scoped.get();
    // The look and feel hands over ownership of the button it creates, so each goes straight into
    // a unique_ptr.
    std::unique_ptr<juce::Button> close (lf.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    std::unique_ptr<juce::Button> minimise (lf.createDocumentWindowButton (juce::DocumentWindow::minimiseButton));
    std::unique_ptr<juce::Button> maximise (lf.createDocumentWindowButton (juce::DocumentWindow::maximiseButton));
    EXPECT_EQ (close->getName(), "close");
    EXPECT_EQ (minimise->getName(), "minimise");
    EXPECT_EQ (maximise->getName(), "maximise");

    juce::DocumentWindow window ("Tool", juce::Colours::black, juce::DocumentWindow::allButtons, false);
    window.setResizable (false, false);
    // The title bar is 300 wide and 20 high, and the final false puts the buttons on the right.
    // Close starts at 300 - 24 - 1 = 275, maximise at 251 and minimise at 227, each 24 wide
    // without gaps.
    lf.positionDocumentWindowButtons (window, 0, 0, 300, 20, minimise.get(), maximise.get(), close.get(), false);
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (300 - 24 - 1, 0, 24, 20));
    EXPECT_EQ (maximise->getX(), close->getX() - 24);
    EXPECT_EQ (minimise->getX(), close->getX() - 48);
    EXPECT_EQ (lf.getDefaultScrollbarWidth(), 8);
}

namespace
{
// Measures what a glyph really paints. The baseline is placed at y = 0, so ink above it has
// negative y, and a glyph without an outline yields an empty rectangle.
juce::Rectangle<float> inkBounds (const juce::Font& font, juce::juce_wchar code)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, juce::String::charToString (code), 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds();
}
}

TEST (AppLookAndFeelTest, ChordSymbolFontDrawsEveryChordCode)
{
    // Fatal, because without this face the glyph checks would measure some other font.
    ASSERT_NE (AppLookAndFeel::getChordSymbolTypeface(), nullptr);
    const auto font = AppLookAndFeel::getChordSymbolFont (40.0f);

    // Every code the chord formatter writes besides the line break, and the letters, digits and
    // marks it copies through.
    std::vector<juce::juce_wchar> codes { 37, 38, 39, 44, 59, 63, 94, 109, 120, 161, 163, 166, 168, 169, 176, 179,
                                          181, 185, 186, 187, 217, 218, 219, 220, 221, 222, 338, 8220, 0xE02C,
                                          '(', ')', '#', 'b', 'm', '/', '-', '+' };
    // Digits and letters are added to the same list, so one loop covers them and the special codes
    // alike.
    for (juce::juce_wchar c = '0'; c <= '9'; ++c)
        codes.push_back (c);
    for (const char* letters : { "ABCDEFGNX", "IViv" })
        for (auto* p = letters; *p != 0; ++p)
            codes.push_back ((juce::juce_wchar) *p);

    for (const auto code : codes)
    {
        SCOPED_TRACE (testing::Message() << "code " << (int) code);
        EXPECT_FALSE (inkBounds (font, code).isEmpty());
    }

    // A code the font lacks draws nothing: the checks above can fail.
    EXPECT_TRUE (inkBounds (font, 0x4E00).isEmpty());
}

TEST (AppLookAndFeelTest, ChordSymbolFontRaisesExtensionsButNotDegrees)
{
    // At a height of 100 the measurements read directly as percentages of the font height.
    const auto font = AppLookAndFeel::getChordSymbolFont (100.0f);
    const auto letter = inkBounds (font, 'A');
    // The capital is about 26.7 high and stands on y = 0, so three tenths of it is about 8: the
    // raised digit has to end above roughly y = -8.
    const auto raisedSeven = inkBounds (font, '7');
    // Code 222 is a second seven, drawn at full size on the baseline. It must match the capital's
    // bottom and height, where the plain digit is small and raised.
    const auto degreeSeven = inkBounds (font, 222);

    // y grows downwards: a raised digit ends above the letter's baseline and is smaller.
    EXPECT_LT (raisedSeven.getBottom(), letter.getBottom() - 0.3f * letter.getHeight());
    EXPECT_LT (raisedSeven.getHeight(), letter.getHeight());
    // The lane draws this face at 2.5 times its text height: a capital fills about a quarter of
    // the font height, and its baseline lies a little below the middle of the line.
    EXPECT_NEAR (letter.getHeight(), 26.7f, 1.5f);
    EXPECT_NEAR (letter.getBottom(), 0.0f, 1.0f) << "addLineOfText puts the baseline at y";
    // The line is 100 high with its middle at 50, so an ascent of 56 puts the baseline 6 below it.
    // Changing the face's metrics would move chord text up or down in its lane.
    EXPECT_NEAR (font.getAscent(), 56.0f, 1.0f);
    EXPECT_NEAR (degreeSeven.getBottom(), letter.getBottom(), 1.0f);
    EXPECT_NEAR (degreeSeven.getHeight(), letter.getHeight(), 1.5f);
}
