/*
 * Checks how a theme read from XML is merged into a theme tree, how a font description becomes a
 * font with a drawable height, and how colours turn into text and back. The merge tests start from
 * themeInUse, which builds a new tree on each call, so a tree that went through a refused merge
 * can be compared with a second, unmodified one.
 */
#include "app/ThemeFile.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree themeInUse()
{
    juce::ValueTree theme ("ColorTheme");
    theme.setProperty ("UiFontName", "Roboto; 13.0", nullptr);
    for (const char* name : { "Surface 0", "Playhead" })
        theme.appendChild (juce::ValueTree ("COLOR", { { "name", name }, { "color", "ff000000" } }), nullptr);
    return theme;
}
}

TEST (ThemeFileTest, ATakenThemeReplacesTheValuesOfTheThemeInUse)
{
    // MarkerColorSchemeName is missing from the tree in use and is still taken over, while the
    // COLOR named "Unknown" must not add a child: a property may be new, a colour may not.
    const auto xml = juce::parseXML (R"(<ColorTheme UiFontName="Mono; 19.1" MarkerColorSchemeName="2">
                                          <COLOR name="Playhead" color="#FF00AAbb"/><COLOR name="Unknown" color="1"/></ColorTheme>)");
    ASSERT_NE (xml, nullptr);
    auto theme = themeInUse();
    juce::String error;
    ASSERT_TRUE (ThemeFile::copyInto (theme, *xml, error)) << error;
    EXPECT_EQ (theme["UiFontName"].toString(), "Mono; 19.1");
    EXPECT_EQ ((int) theme["MarkerColorSchemeName"], 2);
    EXPECT_EQ (theme.getChildWithProperty ("name", "Playhead")["color"].toString(), "ff00aabb");
    EXPECT_EQ (theme.getChildWithProperty ("name", "Surface 0")["color"].toString(), "ff000000");
    EXPECT_FALSE (theme.getChildWithProperty ("name", "Unknown").isValid()) << "only the theme's own colours";

    const auto notTheme = juce::parseXML ("<SongData/>");
    auto untouched = themeInUse();
    EXPECT_FALSE (ThemeFile::copyInto (untouched, *notTheme, error));
    EXPECT_TRUE (error.contains ("\"SongData\"")) << error;
    EXPECT_TRUE (untouched.isEquivalentTo (themeInUse()));
}

// The font description is the theme's text: a height that is no number, or one no view can draw,
// never reaches the views.
TEST (ThemeFileTest, TheInterfaceFontHasAHeightAViewCanDraw)
{
    struct Case
    {
        const char* description;
        float height;
    };
    // An empty description or a nan gives 13. Heights above the range end at 72 and 0.01 is raised
    // to 6, yet -5 gives 10, so a negative height is not simply clamped to the lower bound.
    const Case cases[] = {
        { "", 13.0f },          { "Roboto; 19.1", 19.1f },  { "Roboto; nan Bold", 13.0f }, { "Roboto; inf", 72.0f },
        { "Roboto; 1e30", 72.0f }, { "Roboto; 0.01", 6.0f }, { "Roboto; -5", 10.0f },     { "; 500 Italic", 72.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto font = ThemeFile::uiFont (c.description);
        EXPECT_NEAR (font.getHeight(), c.height, 1.0e-3f);
    }
    EXPECT_EQ (ThemeFile::uiFont ("").getTypefaceName(), "Roboto");
}

TEST (ThemeFileTest, ColoursReadAsHexDigitsAndWriteInTheirCanonicalForm)
{
    EXPECT_EQ (ThemeFile::parseColour ("FF12100D"), juce::Colour (0xff12100du));
    // The '#' and the dashes are skipped, which leaves the digits ff0000ff.
    EXPECT_EQ (ThemeFile::parseColour ("#ff-00-00-ff"), juce::Colour (0xff0000ffu));
    EXPECT_EQ (ThemeFile::parseColour ("xyz?"), juce::Colour (0x00000000u));
    EXPECT_EQ (ThemeFile::parseColour (""), juce::Colour());
    EXPECT_EQ (ThemeFile::parseColour ("123456789"), juce::Colour (0x23456789u)) << "the last eight digits";
    EXPECT_EQ (ThemeFile::colourText (juce::Colour (0x0000000fu)), "0000000f");
}
