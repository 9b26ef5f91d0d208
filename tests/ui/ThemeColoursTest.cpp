/*
 * Checks the table behind the theme's colours without building a window or a theme: ids, names and
 * slots must map onto each other, defaults must match their formulas, and colours must survive the
 * trip to text and back. The tests share no state, so each can run alone.
 */
#include <gtest/gtest.h>

#include <set>

#include "ui/settings/ThemeColours.h"

namespace TC = ThemeColours;

TEST (ThemeColoursTest, SetCoversEveryIdOnceInTheSavedOrder)
{
    const auto& entries = TC::getEntries();
    std::set<int> slots;
    for (const auto& e : entries)
    {
        SCOPED_TRACE (e.name);
        ASSERT_TRUE (TC::isThemeColourId (e.id));
        // A set drops repeats, so two ids sharing a slot would leave fewer than 26 at the end.
        slots.insert (TC::slotOf (e.id));
        EXPECT_EQ (TC::getIdForName (e.name), e.id);
        EXPECT_EQ (TC::getNameForId (e.id), juce::String (e.name));
    }
    EXPECT_EQ (slots.size(), 26u);
    EXPECT_EQ (TC::slotOf (TC::getIdForName ("Surface 0")), 0);
    EXPECT_EQ (TC::slotOf (TC::getIdForName ("Bar Line Color")), 25);
    EXPECT_EQ (juce::String (entries.front().name), "Surface 0");
    // List order and slot order differ: slot 25 belongs to "Bar Line Color", yet "On Time Bar" is
    // listed last.
    EXPECT_EQ (juce::String (entries.back().name), "On Time Bar");
    EXPECT_EQ (juce::String (entries[4].name), "ControlBar Surface");
}

TEST (ThemeColoursTest, NamesMatchExactlyOnly)
{
    for (const char* text : { "surface 0", "Surface 0 ", " Surface 0", "Surface0", "" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (TC::getIdForName (text), -1);
    }
    EXPECT_TRUE (TC::getNameForId (0x2340020).isEmpty());
    EXPECT_EQ (TC::getDefaultColour (0x2340020), juce::Colours::transparentBlack);
}

TEST (ThemeColoursTest, DefaultsFollowTheirDerivations)
{
    const auto primary = TC::getDefaultColour (TC::controlPrimary);
    EXPECT_EQ (TC::getDefaultColour (TC::onControl).getARGB(), 0x99ffffffu);
    EXPECT_EQ (TC::getDefaultColour (TC::groupTitle), primary.withAlpha (0.5f));
    // Each 0x12 channel (18) becomes 255 - 237 / 1.04, which is 27 or 0x1b.
    EXPECT_EQ (TC::getDefaultColour (TC::controlBarSurface), juce::Colour (0xff121212).brighter (0.04f));
    EXPECT_EQ (TC::getDefaultColour (TC::onSurface), juce::Colours::white.withAlpha (0.87f));
    EXPECT_EQ (TC::getDefaultColour (TC::playhead), juce::Colours::red.withAlpha (0.85f));
}

TEST (ThemeColoursTest, ColourTextParsesLikeTheFileFormat)
{
    struct Case
    {
        const char* text;
        juce::uint32 argb;
    };
    // Spaces and "#" are skipped, missing leading digits count as zero, and text without hex
    // digits gives 0.
    static const Case kCases[] = {
        { "ff121212", 0xff121212 }, { "FF121212", 0xff121212 }, { "#ff121212", 0xff121212 },
        { "", 0x00000000 },         { "zz", 0x00000000 },       { "80 ce af 5a", 0x80ceaf5a },
        { "d9ff0000", 0xd9ff0000 }, { "1", 0x00000001 },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (TC::parseColour (c.text).getARGB(), c.argb);
    }
}

TEST (ThemeColoursTest, ColourTextIsEightLowerCaseDigits)
{
    EXPECT_EQ (TC::toText (juce::Colour (0xff121212)), "ff121212");
    EXPECT_EQ (TC::toText (juce::Colour (0xCCB0E0E6)), "ccb0e0e6");
    EXPECT_EQ (TC::toText (juce::Colours::transparentBlack), "00000000");
    EXPECT_EQ (TC::toText (juce::Colour (0x0000000f)), "0000000f");
    // Saving and reloading must not shift any default, including those with partial alpha.
    for (const auto& e : TC::getEntries())
        EXPECT_EQ (TC::parseColour (TC::toText (juce::Colour (e.defaultArgb))).getARGB(), e.defaultArgb);
}
