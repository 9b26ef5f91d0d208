/*
 * Tests the colour tables, the infernoColour lookup and ColorMap, which turns a flat list of RGB
 * floats into a one-pixel-high image. The tables are checked by their end entries, the lookup by
 * values inside and outside its range, and the shared maps by their identity before and after a
 * release.
 */
#include "ui/ColorMap.h"
#include "ui/ColourMapTables.h"

#include <gtest/gtest.h>

#include <string_view>

namespace
{
// The expected entries are written with six decimals, so a table holding finer values may differ
// by half a unit in the last one.
constexpr float kTableTolerance = 1.0e-6f;

struct TableCase
{
    std::string_view name;
    const std::array<float, ColourMapTables::kEntries * 3>* table;
    std::array<float, 3> first;
    std::array<float, 3> last;
};

// The published first and last entries.
const TableCase kTables[] = {
    { "plasma", &ColourMapTables::plasma, { 0.050383f, 0.029803f, 0.527975f }, { 0.940015f, 0.975158f, 0.131326f } },
    { "inferno", &ColourMapTables::inferno, { 0.001462f, 0.000466f, 0.013866f }, { 0.988362f, 0.998364f, 0.644924f } },
};

struct ReleasedSharedMaps : ::testing::Test
{
    // Releasing before and after keeps a map made by another test from being found here, and one
    // made here from staying in its slot.
    void SetUp() override { ColorMap::releaseShared(); }
    void TearDown() override { ColorMap::releaseShared(); }
};
} // namespace

TEST (ColourMapTablesTest, GeneratedTablesStartAndEndWithThePublishedEntries)
{
    for (const auto& c : kTables)
    {
        SCOPED_TRACE (c.name);
        const auto& t = *c.table;
        for (size_t i = 0; i < 3; ++i)
        {
            EXPECT_NEAR (t[i], c.first[i], kTableTolerance);
            // The table is flat with three floats to an entry: 256 entries make 768 values, and
            // the last entry starts at 765.
            EXPECT_NEAR (t[t.size() - 3 + i], c.last[i], kTableTolerance);
        }
    }
}

TEST (ColourMapTablesTest, InfernoColourClampsRoundsAndTruncatesChannels)
{
    struct Case
    {
        std::string_view name;
        float value;
        juce::Colour expected;
    };
    // Entry 0 is (0.001462, 0.000466, 0.013866) -> (0, 0, 3); entry 255 (0.988362, 0.998364, 0.644924) -> (252, 254, 164).
    const Case cases[] = {
        { "zero", 0.0f, juce::Colour (0, 0, 3) },
        { "below zero", -4.0f, juce::Colour (0, 0, 3) },
        { "NaN", std::numeric_limits<float>::quiet_NaN(), juce::Colour (0, 0, 3) },
        { "one", 1.0f, juce::Colour (252, 254, 164) },
        { "above one", 7.0f, juce::Colour (252, 254, 164) },
        // 0.001 x 255 rounds to entry 0, 0.003 x 255 = 0.765 to entry 1 (0.002267, 0.00127, 0.01857) -> (0, 0, 4).
        { "rounds down", 0.001f, juce::Colour (0, 0, 3) },
        { "rounds up", 0.003f, juce::Colour (0, 0, 4) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (infernoColour (c.value).toString(), c.expected.toString());
    }
}

TEST (ColorMapTest, ColoursBecomeOnePixelHighOpaqueImage)
{
    const float rgb[] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.25f }; // the stray value is ignored
    ColorMap map (rgb, 7);
    const auto& image = map.getImage();
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 2);
    EXPECT_EQ (image.getHeight(), 1);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (255, 0, 0));
    EXPECT_EQ (image.getPixelAt (1, 0), juce::Colour (0, 127, 255)) << "0.5 x 255 loses its fraction";

    EXPECT_FALSE (ColorMap().getImage().isValid());
    EXPECT_EQ (ColorMap().colourAt (0.5f), juce::Colour()) << "no colours, no colour";
    // The count is in floats, not colours, and a second call replaces the earlier image even when
    // the new list is too short.
    map.setColours (rgb, 2);
    EXPECT_FALSE (map.getImage().isValid()) << "fewer than three values make no colour";
}

TEST_F (ReleasedSharedMaps, SharedSlotsAreMadeOnceAndRenewedAfterRelease)
{
    // Holding this pointer keeps the first map's memory in use, so the renewed map below cannot
    // land at the same address and pass for it.
    const auto ramp = ColorMap::getShared (0);
    ASSERT_NE (ramp, nullptr);
    EXPECT_EQ (ColorMap::getShared (0), ramp);
    EXPECT_EQ (ramp->getImage().getWidth(), 9);
    EXPECT_EQ (ramp->getImage().getPixelAt (0, 0), juce::Colour (0, 0, 127));
    EXPECT_EQ (ramp->getImage().getPixelAt (8, 0), juce::Colour (127, 0, 0));

    const auto plasma = ColorMap::getShared (1);
    ASSERT_NE (plasma, nullptr);
    EXPECT_EQ (plasma->getImage().getWidth(), 256);
    // (0.050383, 0.029803, 0.527975) x 255 without fractions.
    EXPECT_EQ (plasma->getImage().getPixelAt (0, 0), juce::Colour (12, 7, 134));

    EXPECT_EQ (ColorMap::getShared (2), nullptr);
    EXPECT_EQ (ColorMap::getShared (-1), nullptr);

    ColorMap::releaseShared();
    const auto renewed = ColorMap::getShared (0);
    EXPECT_NE (renewed, ramp);
    // The old map lives on while someone holds it.
    EXPECT_EQ (ramp->getReferenceCount(), 1);
    EXPECT_TRUE (ramp->getImage().isValid());
}
