/*
 * Checks how AssetManager turns SVG and image data into drawables and buttons, and how SvgButton
 * picks and recolours its picture by state. Most tests use a two-tone square: the white half shows
 * which colour was applied, the black half shows whether anything else was touched. The button's
 * current drawable is rendered into a small image and one pixel of each half is compared. The
 * remaining tests feed in data and file names that have to give null or an invalid image.
 */
#include <gtest/gtest.h>

#include "ThemeTestSupport.h"
#include "ui/AssetManager.h"
#include "ui/SvgButton.h"
#include "ui/settings/ThemeColours.h"

namespace
{
// A 10 x 10 square: white on the left half, black on the right half.
const char kTwoTone[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">
  <rect x="0" y="0" width="5" height="10" fill="#ffffff"/>
  <rect x="5" y="0" width="5" height="10" fill="#000000"/>
</svg>)";

// The size is reduced by one to leave out the terminating zero of the literal. Every call builds a
// new drawable, which the caller owns.
std::unique_ptr<juce::Drawable> twoTone()
{
    return AssetManager::createDrawable (kTwoTone, sizeof (kTwoTone) - 1);
}

/** Left and right colours of a drawable drawn at 10 x 10. */
std::pair<juce::Colour, juce::Colour> sample (const juce::Drawable* d)
{
    // Starts fully transparent, so a drawable that paints nothing gives two transparent samples.
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    {
        // The inner scope ends the Graphics object before the pixels are read, so pending drawing
        // has reached the image.
        juce::Graphics g (image);
        d->drawWithin (g, { 0, 0, 10, 10 }, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    // x = 2 and x = 7 lie well inside the halves 0 to 4 and 5 to 9, away from the blended edge
    // between them.
    return { image.getPixelAt (2, 5), image.getPixelAt (7, 5) };
}

class AssetManagerTest : public ::testing::Test
{
protected:
    testing_support::ScopedAppLookAndFeel lookAndFeel;
};
}

TEST_F (AssetManagerTest, ButtonStatesRecolourOnlyWhite)
{
    const juce::Colour off (0xff336699), on (0xffcc3300), grey (0xff808080);
    SvgButton button (twoTone(), off, on, "tip", juce::Colours::transparentBlack);
    EXPECT_EQ (button.getTooltip(), "tip");
    EXPECT_EQ (button.getName(), "Text");

    struct Case
    {
        const char* state;
        bool enabled, toggled;
        juce::Colour left;
    };
    // Disabled wins over the toggle: the last case is switched on and still shows grey, not the on
    // colour.
    const Case cases[] = {
        { "normal", true, false, off },
        { "on", true, true, on },
        { "disabled", false, false, grey },
        { "disabled and on", false, true, grey },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        button.setEnabled (c.enabled);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        const auto [left, right] = sample (button.getCurrentDrawable());
        EXPECT_EQ (left, c.left);
        EXPECT_EQ (right, juce::Colours::black); // black parts keep black in every state
    }
}

TEST_F (AssetManagerTest, TransparentOnColourMeansNoOnPicture)
{
    const juce::Colour off (0xff336699);
    SvgButton button (twoTone(), off, juce::Colours::transparentBlack, {}, juce::Colours::transparentBlack);
    button.setToggleState (true, juce::dontSendNotification);
    // The button is on but has no picture for that state, so it goes on showing the normal one in
    // the off colour.
    EXPECT_EQ (sample (button.getCurrentDrawable()).first, off);
}

// A separate "on" picture (black left, white right: the mirror of the normal one) takes the on
// colour in its white parts and shows only while the button is on and enabled.
TEST_F (AssetManagerTest, AReplacedOnPictureTakesTheOnColour)
{
    static const char kMirrored[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">
  <rect x="0" y="0" width="5" height="10" fill="#000000"/>
  <rect x="5" y="0" width="5" height="10" fill="#ffffff"/>
</svg>)";
    const juce::Colour off (0xff336699), on (0xffcc3300);
    SvgButton button (twoTone(), off, on, {}, juce::Colours::transparentBlack);
    button.replaceOnDrawable (AssetManager::createDrawable (kMirrored, sizeof (kMirrored) - 1));
    button.replaceOnDrawable (nullptr); // ignored

    struct Case
    {
        const char* state;
        bool enabled, toggled;
        juce::Colour left, right;
    };
    // The mirror image tells the two pictures apart: coloured on the left means the normal one, on
    // the right the replacement. "Disabled and on" expects grey on the left, so it uses the normal
    // picture.
    const Case cases[] = {
        { "off", true, false, off, juce::Colours::black },
        { "on", true, true, juce::Colours::black, on },
        { "disabled and on", false, true, juce::Colour (0xff808080), juce::Colours::black },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        button.setEnabled (c.enabled);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        const auto [left, right] = sample (button.getCurrentDrawable());
        EXPECT_EQ (left, c.left);
        EXPECT_EQ (right, c.right);
    }

    // Without an "on" picture there is nothing to replace.
    SvgButton plain (twoTone(), off, juce::Colours::transparentBlack, {}, juce::Colours::transparentBlack);
    // The button was built with a transparent on colour, so this call has to leave it without an
    // on picture. The left half stays in the off colour even when toggled.
    plain.replaceOnDrawable (AssetManager::createDrawable (kMirrored, sizeof (kMirrored) - 1));
    plain.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (sample (plain.getCurrentDrawable()).first, off);
}

TEST_F (AssetManagerTest, InsetLargerThanHalfTheButtonDrawsNoPicture)
{
    SvgButton button (twoTone(), juce::Colour (0xff336699), {}, {}, juce::Colours::transparentBlack);
    button.setBounds (0, 0, 20, 20);
    // The button is 20 wide. An inset of 11 on both sides leaves 20 - 22 = -2, so there is no area
    // to draw in, while 0 leaves the full button.
    for (const auto inset : { 0, 11 })
    {
        button.setInset (inset);
        juce::Image image (juce::Image::ARGB, 20, 20, true);
        {
            juce::Graphics g (image);
            button.paintButton (g, false, false);
        }
        // (5, 10) is in the left half, which is white in the source and so takes the off colour if
        // the picture is drawn.
        const bool drawn = image.getPixelAt (5, 10) == juce::Colour (0xff336699);
        EXPECT_EQ (drawn, inset == 0) << inset;
    }
}

TEST_F (AssetManagerTest, BuiltButtonsTakeTheLookAndFeelColours)
{
    // The last argument is the inset. The colours are not passed in, so they have to come from the
    // look-and-feel in force.
    auto button = AssetManager::createSvgButton (kTwoTone, sizeof (kTwoTone) - 1, 3);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getName(), "svg");
    EXPECT_EQ (button->getInset(), 3);
    const auto text = lookAndFeel.get().findColour (juce::TextButton::textColourOffId);
    const auto drawn = sample (button->getCurrentDrawable()).first;
    EXPECT_EQ (drawn.getAlpha(), text.getAlpha());
    EXPECT_NEAR (drawn.getRed(), text.getRed(), 3); // premultiplied rounding of a translucent colour
    EXPECT_NEAR (drawn.getBlue(), text.getBlue(), 3);

    // Data that cannot be decoded gives null instead of a button without a picture, so callers
    // have to check the result.
    EXPECT_EQ (AssetManager::createSvgButton ("garbage", 7, 0), nullptr);

    auto power = AssetManager::createPowerButton ("Power");
    ASSERT_NE (power, nullptr);
    EXPECT_EQ (power->getBounds(), juce::Rectangle<int> (0, 0, 16, 16));
    EXPECT_EQ (power->findColour (ThemeColours::controlPrimary), juce::Colour (0xff32cd32));
    EXPECT_FALSE (power->getToggleState());
    power->triggerClick();
    // triggerClick only posts a message, so the toggle state changes once the message loop has
    // run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (power->getToggleState());
}

TEST_F (AssetManagerTest, UndecodableDataGivesNothing)
{
    const char junk[] = "definitely not an image";
    EXPECT_EQ (AssetManager::createDrawable (junk, sizeof (junk)), nullptr);
    EXPECT_EQ (AssetManager::createDrawable (nullptr, 0), nullptr);
    EXPECT_FALSE (AssetManager::createImage (junk, (int) sizeof (junk)).isValid());
    EXPECT_FALSE (AssetManager::createImage (nullptr, 0).isValid());

    // A real 4 x 3 PNG goes through the same function, which shows that the invalid results above
    // come from the data and not from the decoder refusing everything.
    juce::MemoryOutputStream png;
    juce::Image image (juce::Image::ARGB, 4, 3, true);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));
    EXPECT_EQ (AssetManager::createImage (png.getData(), (int) png.getDataSize()).getBounds(), image.getBounds());
}

TEST_F (AssetManagerTest, ToggleStyleIdentityKeepsTheDrawable)
{
    auto d = twoTone();
    const auto before = sample (d.get());
    // An amount of 0 with the three factors at 1 has to leave colours and transform as they were.
    AssetManager::ApplyToggleStyle (*d, juce::Colours::red, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ (sample (d.get()), before);
    EXPECT_TRUE (d->getTransform().isIdentity());

    // An amount of 1 replaces the colour completely: the black right half turns red, whereas the
    // button states recolour only white.
    AssetManager::ApplyToggleStyle (*d, juce::Colours::red, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ (sample (d.get()).second, juce::Colours::red);
}

TEST_F (AssetManagerTest, DataFilesStayInsideTheDataFolder)
{
    // Covers a relative path that climbs out of the folder, an absolute path and an empty name.
    // Each has to give null instead of a stream.
    for (const auto* name : { "../../etc/passwd", "/etc/passwd", "" })
        EXPECT_EQ (AssetManager::openDataFile (name), nullptr) << name;
}
