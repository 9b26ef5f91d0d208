/*
 * Tests the colour picker as a swatch palette and as a full editor, by sending mouse events to its
 * child components and reading back the current colour, flags and bounds. A small subclass
 * supplies the swatches, and a listener counts change messages. Some steps take effect at once and
 * others only after the message loop has run, which decides where a test has to pump. The last
 * test draws the saturation and brightness image directly, without a picker.
 */
#include <gtest/gtest.h>

#include "ui/tracks/ColorPicker.h"
#include "ui/tracks/LaneTestSupport.h"
#include "support/PumpUntil.h"

namespace
{
/** A picker with a fixed number of grey swatches; records what it was asked to store. */
struct SwatchPicker : ColorPicker
{
    // The base constructor cannot reach the overrides below, so it cannot see this class's swatch
    // count. By the time the body runs, count is set and resized() can lay out the right number.
    SwatchPicker (int pickerFlags, int n) : ColorPicker (pickerFlags, 4, 7), count (n) { resized(); }
    int getNumSwatches() const override { return count; }
    // Gives each of the twenty swatches its own grey, from 0 up to 0.95, so a picked colour tells
    // which swatch it came from.
    juce::Colour getSwatchColour (int i) const override { return juce::Colour::greyLevel ((float) i / 20.0f); }
    void setSwatchColour (int i, juce::Colour c) override { stored.emplace_back (i, c); }
    int count;
    std::vector<std::pair<int, juce::Colour>> stored;
};

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};
} // namespace

TEST (ColorPickerTest, PaletteOfTwentySwatchesGrowsIntoTheFullEditorOnCustomColour)
{
    SwatchPicker picker (ColorPicker::paletteFlags, 20);
    EXPECT_EQ (picker.getPreferredSize(), juce::Point<int> (324, 106)); // three rows of swatches and the button
    picker.setSize (324, 106);
    ASSERT_EQ (picker.getNumSwatchButtons(), 20);
    EXPECT_TRUE (picker.getCustomColourButton().isVisible());
    // Eight swatches fit in a row, so index 9 is the second one in the second row. Cells are 39 by
    // 22 px with a 2 px margin on each side: x is 4 + 39 + 2 = 45, y is 8 + 22 + 2 = 32, and 35 by
    // 18 px remain.
    EXPECT_EQ (picker.getSwatchButton (9)->getBounds(), juce::Rectangle<int> (4 + 39 + 2, 4 + 4 + 22 + 2, 35, 18));

    // triggerClick posts the click as a message, so nothing changes until the loop runs.
    picker.getCustomColourButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (picker.getFlags(), ColorPicker::customFlags);
    EXPECT_EQ (picker.getBounds().getWidth(), 300);
    EXPECT_EQ (picker.getHeight(), 400);
    EXPECT_EQ (picker.getPreferredSize(), juce::Point<int> (300, 400));
    EXPECT_FALSE (picker.getCustomColourButton().isVisible());
    ASSERT_NE (picker.getPreview(), nullptr);
    EXPECT_TRUE (picker.getPreview()->isVisible());
    ASSERT_NE (picker.getColourSquare(), nullptr);
    EXPECT_TRUE (picker.getColourSquare()->isVisible());
    EXPECT_TRUE (picker.getHueStrip()->isVisible());
    EXPECT_TRUE (picker.getSlider (0)->isVisible());
    EXPECT_FALSE (picker.getSlider (3)->isVisible()); // no alpha flag
    EXPECT_TRUE (picker.getSwatchButton (0)->isVisible());

    lane_test::savePng (lane_test::render (picker), "color_picker_custom.png");
}

TEST (ColorPickerTest, WithoutTheAlphaFlagColoursAreOpaqueAndThePreviewShowsSixDigits)
{
    ColorPicker opaque (ColorPicker::customFlags, 4, 7);
    // Even with no notification the preview must follow, as its text is checked next. Alpha 0x80
    // becomes 0xff without the flag and is kept with it.
    opaque.setCurrentColour (juce::Colour (0x80123456), juce::dontSendNotification);
    EXPECT_EQ (opaque.getCurrentColour(), juce::Colour (0xff123456));
    EXPECT_EQ (opaque.getPreview()->getLabel().getText(), "123456");

    ColorPicker withAlpha (ColorPicker::customFlags | ColorPicker::showAlpha, 4, 7);
    withAlpha.setCurrentColour (juce::Colour (0x80123456), juce::dontSendNotification);
    EXPECT_EQ (withAlpha.getCurrentColour(), juce::Colour (0x80123456));
    EXPECT_EQ (withAlpha.getPreview()->getLabel().getText(), "80123456");
    EXPECT_EQ ((int) withAlpha.getSlider (3)->getValue(), 0x80);
}

TEST (ColorPickerTest, SettingTheCurrentColourAgainSendsNoChangeMessage)
{
    ColorPicker picker (ColorPicker::customFlags, 4, 7);
    ChangeCounter counter;
    picker.addChangeListener (&counter);
    // The synchronous notification calls the counter before returning, so the count can be read
    // without pumping.
    picker.setCurrentColour (juce::Colours::red, juce::sendNotificationSync);
    EXPECT_EQ (counter.count, 1);
    picker.setCurrentColour (juce::Colours::red, juce::sendNotificationSync);
    EXPECT_EQ (counter.count, 1);
    // The counter is declared after the picker and so destroyed before it; the picker must not
    // keep a pointer to it.
    picker.removeChangeListener (&counter);
}

TEST (ColorPickerTest, SwatchClicksPickOnlyWithTheSingleClickFlag)
{
    for (const bool singleClick : { true, false })
    {
        SCOPED_TRACE (singleClick ? "single-click picking" : "plain palette");
        // The second set of flags shows swatches and the button but leaves out picking by a single
        // click.
        SwatchPicker picker (singleClick ? ColorPicker::paletteFlags : (ColorPicker::showSwatches | ColorPicker::showCustomButton), 20);
        picker.setSize (324, 106);
        int chosen = 0;
        picker.onSwatchChosen = [&chosen] (ColorPicker&) { ++chosen; };
        juce::Component* swatch = picker.getSwatchButton (10);
        // A press without a release is enough. It sets the current colour in both modes; just the
        // report through onSwatchChosen depends on the flag.
        swatch->mouseDown (lane_test::mouseEvent (*swatch, { 3.0f, 3.0f }, lane_test::kLeft));
        EXPECT_EQ (picker.getCurrentColour(), picker.getSwatchColour (10));
        EXPECT_EQ (chosen, singleClick ? 1 : 0);
    }
}

TEST (ColorPickerTest, SquareAndStripMapTheMouseAndSurviveTinySizes)
{
    ColorPicker picker (ColorPicker::customFlags, 4, 7);
    picker.setSize (300, 400);
    picker.setCurrentColour (juce::Colour::fromHSV (0.5f, 1.0f, 1.0f, 1.0f), juce::dontSendNotification);
    auto* square = picker.getColourSquare();
    ASSERT_NE (square, nullptr);
    // The usable area starts 7 px inside each edge, so 14 px are lost across. A press a quarter of
    // the way along it, at its top, must give saturation 0.25 and brightness 1 while the hue stays
    // at 0.5. The tolerances allow for rounding to pixels and to colour bytes.
    const float inner = (float) square->getWidth() - 14.0f;
    square->mouseDown (lane_test::mouseEvent (*square, { 7.0f + inner * 0.25f, 7.0f }, lane_test::kLeft));
    float h, s, b;
    picker.getCurrentColour().getHSB (h, s, b);
    EXPECT_NEAR (s, 0.25f, 0.02f);
    EXPECT_NEAR (b, 1.0f, 0.01f);
    EXPECT_NEAR (h, 0.5f, 0.01f);

    // Outside is clamped; at 14 px and less there is no room inside the edges and nothing divides by zero.
    for (const int size : { 14, 10, 1 })
    {
        // Less the 14 px of edges, these sizes leave 0, -4 and -13 px, so a plain division by the
        // inner width would fail or change sign. Both presses also lie outside the component.
        SCOPED_TRACE (size);
        square->setSize (size, size);
        square->mouseDown (lane_test::mouseEvent (*square, { 50.0f, -5.0f }, lane_test::kLeft));
        picker.getHueStrip()->setSize (size, size);
        picker.getHueStrip()->mouseDown (lane_test::mouseEvent (*picker.getHueStrip(), { 0.0f, 500.0f }, lane_test::kLeft));
        const auto c = picker.getCurrentColour();
        c.getHSB (h, s, b);
        EXPECT_FALSE (std::isnan (h) || std::isnan (s) || std::isnan (b));
        EXPECT_GE (s, 0.0f);
        EXPECT_LE (s, 1.0f);
    }
}

TEST (ColorPickerTest, SquareImageIsHalfSizeAndFollowsTheHue)
{
    const auto image = ColorPicker::renderColourSpace (0.0f, 300, 200);
    EXPECT_EQ (image.getWidth(), 150);
    EXPECT_EQ (image.getHeight(), 100);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white);            // no saturation, full brightness
    EXPECT_GT (image.getPixelAt (149, 0).getRed(), 240);                    // red hue at full saturation
    EXPECT_LT (image.getPixelAt (149, 0).getGreen(), 10);
    // Row 99 of 100 is the last one but need not reach zero exactly, so a limit is used instead of
    // equality with black.
    EXPECT_LT (image.getPixelAt (75, 99).getBrightness(), 0.05f);           // bottom row is nearly black
}
