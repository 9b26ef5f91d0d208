/*
 * Checks the layout of settings rows with optional help buttons, and the size estimate for the
 * pop-up text behind such a button. Row heights depend on how many extra lines a name needs at its
 * placed width, and the estimate depends on font widths. The expected values are therefore
 * computed with the same font or line count instead of being written down as fixed pixels.
 */
#include "SettingsTestSupport.h"

#include "ui/settings/InfoButton.h"
#include "ui/settings/PropertyGroupComponent.h"

using namespace settings_window_test;

namespace
{
using PropertyGroupComponentTest = SettingsWindowFixture;

// Returns a row made with new; the group it is handed to through setProperties takes it over. An
// empty help text means no info button.
juce::BooleanPropertyComponent* checkRow (juce::Value& v, const juce::String& name, const juce::String& help)
{
    auto* row = new juce::BooleanPropertyComponent (v, name, {});
    row->setTooltip (help);
    return row;
}
}

TEST_F (PropertyGroupComponentTest, RowsWithoutHelpGetNoInfoButtonAndLongNamesTakeWholeExtraRows)
{
    juce::Value a, b;
    PropertyGroupComponent group ("General Settings");
    const juce::String longName ("A row name far too long to fit into the narrow name column of this group");
    group.setProperties ({ checkRow (a, "Short", {}), checkRow (b, longName, "Some help") });
    group.layoutProperties ({ 0, 0, 300, 200 });
    group.layoutProperties ({ 0, 0, 300, 200 }); // the second pass measures at the placed widths

    auto* plain = group.getRow (0);
    auto* tall = group.getRow (1);
    EXPECT_EQ (group.getInfoButtonFor (plain), nullptr);
    EXPECT_EQ (plain->getX(), 40);
    EXPECT_EQ (plain->getHeight(), plain->getPreferredHeight());

    // The count holds the extra lines only: one extra line makes the row two preferred heights
    // tall.
    const int lines = PropertyGroupComponent::rowLineCount (longName, tall->getWidth());
    ASSERT_GE (lines, 1);
    EXPECT_EQ (tall->getHeight(), (lines + 1) * tall->getPreferredHeight());
    for (auto* child : tall->getChildren())
        EXPECT_EQ (child->getHeight(), tall->getPreferredHeight()) << "the control keeps its height";

    auto* info = group.getInfoButtonFor (tall);
    ASSERT_NE (info, nullptr);
    // The button spans x = 8 to 24, within the 40 px left free before each row.
    EXPECT_EQ (info->getBounds().getCentre(), juce::Point<int> (16, tall->getY() + tall->getHeight() / 2));
    EXPECT_EQ (info->getWidth(), 16);
}

TEST_F (PropertyGroupComponentTest, InfoLineEstimate)
{
    const juce::Font font (17.0f);
    const juce::String shortText ("Hi");
    const juce::String longText ("This text is long enough to need several lines of three hundred pixels each in the pop-up window that shows it.");
    ASSERT_GT (font.getStringWidth (longText), 600);

    InfoButton shortButton, longButton, brokenButton;
    shortButton.setInfoText (shortText);
    longButton.setInfoText (longText);
    brokenButton.setInfoText (longText + "\n\n");

    EXPECT_EQ (shortButton.getInfoWidth(), font.getStringWidth (shortText)) << "a short text is as wide as itself";
    EXPECT_EQ (longButton.getInfoWidth(), 300) << "a long text wraps at 300 pixels";
    // A text of 601 px gives 601 / 300 + 1 = 3 lines, the fewest possible after the check above.
    EXPECT_GE (longButton.getInfoLineCount(), font.getStringWidth (longText) / 300 + 1);
    EXPECT_EQ (brokenButton.getInfoLineCount(), longButton.getInfoLineCount() + 2) << "each line break adds a line";

    const auto once = longButton.getInfoLineCount();
    longButton.setInfoText (longText);
    EXPECT_EQ (longButton.getInfoLineCount(), once) << "setting the same text again gives the same estimate";
}

TEST_F (PropertyGroupComponentTest, InfoTextWithoutWidthDoesNotDivideByZero)
{
    InfoButton b;
    // A lone line break has no width of its own, so the width must be held at 1 or more before
    // anything is divided by it.
    b.setInfoText ("\n");
    EXPECT_GE (b.getInfoWidth(), 1);
    EXPECT_GE (b.getInfoLineCount(), 2);
    const auto before = b.getInfoLineCount();
    b.setInfoText ({}); // ignored
    EXPECT_EQ (b.getInfoLineCount(), before);
    EXPECT_EQ (b.getInfoText(), "\n");
}
