/*
 * Feeds invented levels to the master volume slider's meter and advances it by calling tick()
 * directly, so rise, decay and clip hold are checked in exact ticks, without a timer. The other
 * tests cover the slider's two-way link with the master volume, the stored on/off setting and the
 * painted result. Levels reach the meter through a callback that reads a fixture member, so a test
 * changes that member and then ticks.
 */
#include "TransportTestSupport.h"
#include "ui/transport/MasterVolumeMeterSlider.h"

#include <gtest/gtest.h>

namespace
{
using Levels = MasterVolumeMeterSlider::Levels;
using Meter = MasterVolumeMeterSlider::MeterSlider;

class MasterVolumeMeterSliderTest : public ::testing::Test, protected transport_test::Fixture
{
protected:
    MasterVolumeMeterSliderTest()
    {
        // The callback reads the member anew on each call. It captures this, which is sound
        // because levels is declared before item and so is destroyed after it.
        item.getSlider().setLevelSource ([this] { return levels; });
    }

    Levels levels;
    MasterVolumeMeterSlider item { 18, dsp };
    Meter& meter = item.getSlider();
};
} // namespace

// The expected proportion is (dB + 48) / 48, held within 0 to 1: -3 dB gives 45 / 48 = 0.9375, and
// -60 dB is held at 0. Zero and negative levels have no logarithm and must also give 0.
TEST (MeterScale, LevelsMapToDecibelsFromMinus48ToZero)
{
    struct Case
    {
        const char* name;
        float level, proportion;
    };
    const auto db = [] (float d) { return std::pow (10.0f, d / 20.0f); };
    const Case kCases[] = {
        { "silence", 0.0f, 0.0f },       { "negative", -0.5f, 0.0f },  { "-48 dB", db (-48.0f), 0.0f },
        { "-60 dB", db (-60.0f), 0.0f }, { "-3 dB", db (-3.0f), 0.9375f }, { "-1 dB", db (-1.0f), 47.0f / 48.0f },
        { "full scale", 1.0f, 1.0f },    { "over full scale", 2.0f, 1.0f },
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (Meter::levelToProportion (c.level), c.proportion, 1e-5f);
    }
}

TEST_F (MasterVolumeMeterSliderTest, MeterRisesQuicklyDecaysFourteenPercentATickAndHoldsClips)
{
    levels = { 1.0f, 0.2f, 0.5f, 0.9f, 0 };
    for (int i = 0; i < 5; ++i)
        meter.tick();
    EXPECT_GT (meter.getLevelLeft(), 0.99f);
    EXPECT_GT (meter.getLevelRight(), 0.89f); // the larger of peak and the second level

    levels = {};
    const float before = meter.getLevelLeft();
    meter.tick();
    EXPECT_NEAR (meter.getLevelLeft(), before * 0.86f, 1e-6f);
    // With the tick above this makes 31 decays: 0.86 to the power 31 is about 0.0093, just under
    // the limit. Thirty would leave about 0.0108.
    for (int i = 0; i < 30; ++i)
        meter.tick();
    EXPECT_LT (meter.getLevelLeft(), 0.01f); // about a second

    levels.clipCount = 1;
    meter.tick();
    EXPECT_EQ (meter.getClipHold(), 30);
    // clipCount stays at 1 during these ticks, yet the hold runs down: a new clip restarts it, an
    // unchanged count does not.
    for (int i = 0; i < 29; ++i)
        meter.tick();
    EXPECT_EQ (meter.getClipHold(), 1);
    meter.tick();
    EXPECT_EQ (meter.getClipHold(), 0);
}

TEST_F (MasterVolumeMeterSliderTest, EnableMetersIsRememberedInTheSettings)
{
    EXPECT_TRUE (meter.areMetersEnabled());
    meter.meterMenuChosen (0); // dismissed
    EXPECT_TRUE (meter.areMetersEnabled());
    meter.meterMenuChosen (1);
    EXPECT_FALSE (meter.areMetersEnabled());
    EXPECT_FALSE ((bool) settings->getSetting (IDs::UiState, "CB.MasterVolumeMetersEnabled"));

    // A second item built over the same settings must start with its meters off, which shows the
    // choice is read back and not just kept in the first object.
    MasterVolumeMeterSlider another (18, dsp);
    EXPECT_FALSE (another.getSlider().areMetersEnabled());
}

TEST_F (MasterVolumeMeterSliderTest, SliderShowsTheMasterVolumeAndDoubleClickReturnsToOne)
{
    EXPECT_DOUBLE_EQ (meter.getValue(), 1.0);
    dsp.setMasterVolume (0.5f);
    transport_test::pump (30); // property values reach the slider asynchronously
    EXPECT_DOUBLE_EQ (meter.getValue(), 0.5);
    // The synchronous notification runs the listeners before setValue returns, so the volume can
    // be read without pumping, unlike the opposite direction above.
    meter.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (dsp.masterVolume.get(), 0.25f);
    EXPECT_DOUBLE_EQ (meter.getDoubleClickReturnValue(), 1.0);
    EXPECT_EQ (item.oscAddress, "volume");

    int preferred = 0, minimum = 0, maximum = 0;
    EXPECT_TRUE (item.getToolbarItemSizes (46, false, preferred, minimum, maximum));
    EXPECT_EQ (preferred, 200);
    // Returning false for a vertical toolbar tells JUCE not to show the item there.
    EXPECT_FALSE (item.getToolbarItemSizes (46, true, preferred, minimum, maximum));
}

// With the meters disabled a loud signal draws nothing more than silence does: only the track and
// the thumb; enabled, the meter shows.
TEST_F (MasterVolumeMeterSliderTest, DisabledMetersDrawOnlyTheTrackAndThumb)
{
    meter.setSize (200, 30);
    // Paints straight into a cleared image, so no window is needed and two pictures differ only by
    // what paint() drew.
    auto picture = [this]
    {
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        meter.paint (g);
        return image;
    };
    auto differingPixels = [] (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    const auto silent = picture();
    levels = { 1.0f, 1.0f, 0.9f, 0.9f, 0 };
    for (int i = 0; i < 5; ++i)
        meter.tick();
    EXPECT_GT (differingPixels (silent, picture()), 200) << "the meter shows while enabled";

    // A fresh silent picture is taken after disabling, so both sides of the last comparison are
    // drawn with the meters off and even one differing pixel is the signal's doing.
    meter.setMetersEnabled (false);
    levels = {};
    meter.tick();
    const auto disabledSilent = picture();
    levels = { 1.0f, 1.0f, 0.9f, 0.9f, 0 };
    for (int i = 0; i < 5; ++i)
        meter.tick();
    EXPECT_EQ (differingPixels (disabledSilent, picture()), 0);
}
