#include "ui/WrappingLabel.h"

#include <gtest/gtest.h>

namespace
{
int widthOf (const juce::Font& font, const juce::String& s)
{
    return (int) std::ceil (font.getStringWidthFloat (s));
}
} // namespace

// Lines break before the character that would make them wider than the limit, keep the text's own
// breaks, and never start with an empty line when one character alone is too wide.
TEST (WrappingLabelTest, WrapsGreedilyByCharacters)
{
    const juce::Font font (16.0f);
    const int word = widthOf (font, "Drums");
    struct Case { const char* name; juce::String text; int maxWidth; juce::StringArray lines; };
    const Case kCases[] = {
        { "fits", "Drums", word, { "Drums" } },
        { "one pixel short", "Drums", word - 1, { "Drum", "s" } },
        { "no spaces needed", "DrumsDrums", word, { "Drums", "Drums" } },
        { "own line breaks stay", "Dr\nums", word * 4, { "Dr", "ums" } },
        { "a character wider than the limit", "Bass", 1, { "B", "a", "s", "s" } },
        { "empty text", "", 10, { "" } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (WrappingLabel::wrapByCharacters (c.text, font, c.maxWidth), c.lines);
    }
}

// The label shows as many wrapped lines as its height holds (at least one), the last one carrying
// the rest; without word wrap the text stays one line.
TEST (WrappingLabelTest, ShowsAsManyLinesAsFitItsHeight)
{
    WrappingLabel label;
    label.setText ("GuitarGuitarGuitar", juce::dontSendNotification);
    const auto font = label.getLookAndFeel().getLabelFont (label);
    const auto border = label.getBorderSize();
    const int width = widthOf (font, "Guitar") + border.getLeftAndRight();
    const int lineHeight = (int) std::ceil (font.getHeight());

    struct Case { const char* name; bool wrap; int lines; juce::StringArray expected; };
    const Case kCases[] = {
        { "room for three", true, 3, { "Guitar", "Guitar", "Guitar" } },
        { "room for two", true, 2, { "Guitar", "GuitarGuitar" } },
        { "room for less than one", true, 0, { "GuitarGuitarGuitar" } },
        { "no word wrap", false, 3, { "GuitarGuitarGuitar" } },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        label.setWordWrap (c.wrap);
        label.setSize (width, c.lines * lineHeight + border.getTopAndBottom());
        EXPECT_EQ (label.getLinesToDraw(), c.expected);
    }
}

// The label draws the wrapped text itself in its text colour, at half strength when disabled.
TEST (WrappingLabelTest, PaintsInItsTextColour)
{
    WrappingLabel label;
    label.setWordWrap (true);
    label.setText ("MMMMMMMM", juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colours::red);
    label.setSize (40, 80);
    const auto strongestRed = [&label]
    {
        const auto image = label.createComponentSnapshot (label.getLocalBounds());
        float alpha = 0.0f;
        int rowsWithInk = 0;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            bool ink = false;
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getAlpha() > 0 && p.getRed() > 0 && p.getGreen() == 0)
                {
                    alpha = juce::jmax (alpha, p.getFloatAlpha());
                    ink = true;
                }
            }
            rowsWithInk += ink ? 1 : 0;
        }
        return std::make_pair (alpha, rowsWithInk);
    };
    const auto [enabledAlpha, enabledRows] = strongestRed();
    EXPECT_GT (enabledRows, (int) label.getFont().getHeight()) << "the text takes more than one line";
    label.setEnabled (false);
    const auto [disabledAlpha, disabledRows] = strongestRed();
    EXPECT_NEAR (disabledAlpha, enabledAlpha * 0.5f, 0.05f);
    EXPECT_EQ (disabledRows, enabledRows);
}
