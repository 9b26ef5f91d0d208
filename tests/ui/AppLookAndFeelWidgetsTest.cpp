/*
 * Checks the numbers and colours that AppLookAndFeel hands to JUCE widgets: the overlay tint for a
 * button state, tab widths, the content area of a property row and the fill of a text button. The
 * first test calls a static function and needs no set-up, while the others hold a
 * ScopedAppLookAndFeel for the length of the test. Button fills are judged by drawing the button
 * into an image and reading one pixel back.
 */
#include <gtest/gtest.h>

#include "ThemeTestSupport.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/settings/ThemeColours.h"

namespace
{
juce::Image paintButton (juce::Button& b)
{
    return b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f);
}

juce::Colour centreOf (const juce::Image& image)
{
    // Reads a pixel at half width, four rows above the bottom edge: (40, 26) for an 80 x 30
    // button.
    return image.getPixelAt (image.getWidth() / 2, image.getHeight() - 4);
}
}

TEST (AppLookAndFeelWidgetsTest, StateOverlayByState)
{
    const auto base = juce::Colours::black, accent = juce::Colours::white;
    struct Case
    {
        const char* name;
        bool enabled, over, down;
        juce::Colour expected;
    };
    // Pressed wins over hovered, and disabled wins over both: the last case has over and down set
    // and still expects grey.
    const Case cases[] = {
        { "idle", true, false, false, base.overlaidWith (accent.withAlpha (0.08f)) },
        { "hovered", true, true, false, base.overlaidWith (accent.withAlpha (0.16f)) },
        { "pressed wins over hovered", true, true, true, base.overlaidWith (accent.withAlpha (0.04f)) },
        { "disabled: grey", false, true, true, base.overlaidWith (juce::Colour (0xff808080).withAlpha (0.3f)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (AppLookAndFeel::getStateOverlayColour (base, accent, c.enabled, c.over, c.down), c.expected);
    }
}

TEST (AppLookAndFeelWidgetsTest, TabWidthsFollowTheBar)
{
    testing_support::ScopedAppLookAndFeel lf;
    struct Case
    {
        const char* name;
        juce::String barName;
        int tabs, barWidth;
        juce::TabbedButtonBar::Orientation orientation;
        int expected;
    };
    // 500 / 4 gives 125. 900 / 2 would be 450, so the cap of 200 applies. The named bar gets 150
    // although 900 / 3 is 300.
    const Case cases[] = {
        { "settings tabs share the bar", {}, 4, 500, juce::TabbedButtonBar::TabsAtTop, 125 },
        { "never wider than 200", {}, 2, 900, juce::TabbedButtonBar::TabsAtTop, 200 },
        { "bottom panel: fixed 150", "BottomPanelContentTabs", 3, 900, juce::TabbedButtonBar::TabsAtTop, 150 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TabbedButtonBar bar (c.orientation);
        bar.setName (c.barName);
        bar.setSize (c.barWidth, 30);
        for (int i = 0; i < c.tabs; ++i)
            bar.addTab ("Tab " + juce::String (i), juce::Colours::transparentBlack, -1);
        EXPECT_EQ (lf.get().getTabButtonBestWidth (*bar.getTabButton (0), 30), c.expected);
    }
}

TEST (AppLookAndFeelWidgetsTest, PropertyRowsGiveTheControlTheRightPart)
{
    testing_support::ScopedAppLookAndFeel lf;
    juce::Value v;
    juce::BooleanPropertyComponent narrow (v, "Row", {}), wide (v, "Row", {});
    narrow.setSize (300, 25);
    wide.setSize (600, 25);
    // At 300 wide the control gets the right half. At 600 the label part stops at 190, leaving 600
    // - 190 = 410. One of the 25 rows stays outside the content.
    EXPECT_EQ (lf.get().getPropertyComponentContentPosition (narrow), juce::Rectangle<int> (150, 0, 150, 24));
    EXPECT_EQ (lf.get().getPropertyComponentContentPosition (wide), juce::Rectangle<int> (190, 0, 410, 24));
}

// A plain button is filled, a "Text" button only while the mouse is over it; a toggled plain
// button takes "Control Primary".
TEST (AppLookAndFeelWidgetsTest, ButtonStylesByName)
{
    testing_support::ScopedAppLookAndFeel lf;
    const auto cp = AppLookAndFeel::getThemeColour (ThemeColours::controlPrimary);

    juce::TextButton plain ("plain"), text ("Text"), toggled ("plain");
    for (auto* b : { &plain, &text, &toggled })
    {
        // With the caption cleared, no glyph can land on the sampled pixel. The component name,
        // which picks the style, is left alone.
        b->setButtonText ({});
        b->setSize (80, 30);
    }
    toggled.setToggleState (true, juce::dontSendNotification);

    EXPECT_GT (centreOf (paintButton (plain)).getAlpha(), 200) << "a plain button is filled";
    EXPECT_EQ (centreOf (paintButton (text)).getAlpha(), 0) << "a text-style button is not filled at rest";
    EXPECT_EQ (centreOf (paintButton (toggled)), cp);
}
