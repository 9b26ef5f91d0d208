#include "TransportTestSupport.h"
#include "ui/transport/ArrowButton2.h"
#include "ui/transport/CountInOptionsPopup.h"
#include "ui/transport/RowLayout.h"

#include <gtest/gtest.h>

TEST (RowLayoutTest, RowsAreCentredWithCappedGapsOrRunPastANarrowArea)
{
    struct Case
    {
        const char* name;
        int areaWidth;
        float scale;
        std::vector<bool> visible;
        std::vector<int> xs; // expected x of each component (hidden ones keep -1)
        std::vector<int> widths;
    };
    const std::vector<int> base { 110, 225, 225, 225, 185 };
    const Case kCases[] = {
        { "room to spare: centred, gap 25", 1100, 1.0f, { true, true, true, true, true }, { 15, 150, 400, 650, 900 },
          { 110, 225, 225, 225, 185 } },
        { "too narrow: left edge, 5-pixel gaps", 900, 1.0f, { true, true, true, true, true }, { 0, 115, 345, 575, 805 },
          { 110, 225, 225, 225, 185 } },
        { "a hidden one takes no room and no gap", 1100, 1.0f, { true, false, true, true, true }, { 140, -1, 275, 525, 775 },
          { 110, -1, 225, 225, 185 } },
        { "scaled: gaps on scaled widths, base widths kept", 1100, 1.5f, { true, true, true, true, true },
          { 0, 113, 341, 569, 797 }, { 110, 225, 225, 225, 185 } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::unique_ptr<juce::Component>> owned;
        std::vector<juce::Component*> row;
        for (size_t i = 0; i < base.size(); ++i)
        {
            owned.push_back (std::make_unique<juce::Component>());
            owned.back()->setVisible (c.visible[i]);
            owned.back()->setBounds (-1, 0, 0, 0);
            row.push_back (owned.back().get());
        }
        juce::Array<int> widths;
        for (auto w : base)
            widths.add (w);
        layoutComponentsInRow ({ 0, 0, c.areaWidth, 220 }, row, widths, c.scale, 25);
        for (size_t i = 0; i < row.size(); ++i)
        {
            EXPECT_EQ (row[i]->getX(), c.xs[i]) << "component " << i;
            if (c.visible[i])
            {
                EXPECT_EQ (row[i]->getWidth(), c.widths[i]) << "component " << i;
            }
        }
    }
}

TEST (ArrowButton2Test, DisabledArrowsAreGreyAndDarker)
{
    ArrowButton2 arrow ("left", 0.75f);
    arrow.setColour (juce::TextButton::buttonOnColourId, juce::Colour (200, 150, 100));
    const auto enabled = arrow.getArrowColour();
    arrow.setEnabled (false);
    const auto disabled = arrow.getArrowColour();
    EXPECT_EQ (disabled.getRed(), disabled.getGreen());
    EXPECT_EQ (disabled.getGreen(), disabled.getBlue());
    EXPECT_LT (disabled.getBrightness(), enabled.getBrightness());
    // Pointing left: the tip is at the left edge, the base at the right.
    const auto b = arrow.getArrowPath().getBounds();
    EXPECT_TRUE (arrow.getArrowPath().contains (b.getX() + 1.5f, b.getCentreY()));
    EXPECT_FALSE (arrow.getArrowPath().contains (b.getX() + 1.5f, b.getY() + 1.5f));
}

namespace
{
class CountInOptionsPopupTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    CountInOptionsPopupTest() { metronome.initialise(); }
};
} // namespace

TEST_F (CountInOptionsPopupTest, BarsStayBetweenOneAndEightAndAreStoredInTheSettings)
{
    CountInOptionsPopup popup (metronome);
    int w = 0, h = 0;
    popup.getIdealSize (w, h);
    EXPECT_EQ (w, 225);
    EXPECT_EQ (h, 60);
    auto& bars = popup.getBarsSlider();
    EXPECT_DOUBLE_EQ (bars.getValue(), 1.0);
    for (auto [typed, stored] : { std::pair { 3.0, 3 }, std::pair { 12.0, 8 }, std::pair { 0.0, 1 } })
    {
        bars.setValue (typed, juce::sendNotificationSync);
        EXPECT_EQ (metronome.getCountInBars(), stored);
        EXPECT_EQ ((int) settings->getSetting (IDs::AppSettings, IDs::CountInNumBars), stored);
    }
}
