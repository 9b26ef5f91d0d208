/*
 * Sets values on the transport sliders and the pitch control, then reads back the number, text or
 * model state that results. The fixture tests work in both directions: a gesture on a control must
 * land in the dsp model, and a model change must show in the control. Posted clicks and property
 * updates need a pump of the message loop before they can be checked.
 */
#include "TransportTestSupport.h"
#include "ui/transport/PitchChangeControl.h"
#include "ui/transport/SliderOscSender.h"
#include "ui/transport/TempoSlider.h"

#include <gtest/gtest.h>

namespace
{
class SlidersAndPitchTest : public ::testing::Test, protected transport_test::Fixture
{
};
} // namespace

TEST (SliderWithOnlyTextFieldTest, ShowsWholeNumbersAndSnapsIntoItsRange)
{
    SliderWithOnlyTextField field ("numbars", 1.0, 8.0);
    struct Case
    {
        double typed;
        double value;
        const char* text;
    };
    // 3.4 and 3.6 go to the nearest whole number, while 0 and 12 lie outside 1 to 8 and are held
    // at the nearer end.
    static const Case kCases[] = { { 8.0, 8.0, "8" }, { 3.4, 3.0, "3" }, { 3.6, 4.0, "4" }, { 0.0, 1.0, "1" }, { 12.0, 8.0, "8" } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.typed);
        field.setValue (c.typed, juce::dontSendNotification);
        EXPECT_DOUBLE_EQ (field.getValue(), c.value);
        EXPECT_EQ (field.getTextFromValue (field.getValue()), juce::String (c.text));
    }
}

TEST (SliderOscSenderTest, RenamingTheAddressKeepsValueRangeAndListeners)
{
    SliderOscSender slider ("stemTrack1Volume");
    slider.setRange (0.0, 2.0, 0.01);
    slider.setValue (0.7);
    int calls = 0;
    // Installed after 0.7 went in with JUCE's default asynchronous notification. No message loop
    // runs here, so the synchronous 0.9 alone is counted.
    slider.onValueChange = [&calls] { ++calls; };
    slider.oscAddress = "stemTrack3Volume";
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.7);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 2.0);
    slider.setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (calls, 1);
}

TEST (TempoSliderScale, PressesOnTheScaleSnapToTenths)
{
    struct Case
    {
        double value, snapped;
    };
    // Nearest multiple of 0.1: 1.26 is 12.6 steps, so 13 steps give 1.3; 0.149 is 1.49 steps, so
    // one step gives 0.1.
    static const Case kCases[] = { { 1.26, 1.3 }, { 1.24, 1.2 }, { 0.1, 0.1 }, { 2.0, 2.0 }, { 0.149, 0.1 }, { 0.16, 0.2 } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_NEAR (TempoSlider::snapToScale (c.value, 0.1), c.snapped, 1e-9);
    }
}

TEST_F (SlidersAndPitchTest, TempoSliderShowsSpeedWritesOnlyGesturesAndDoubleClickReturnsToOne)
{
    TempoSlider slider (dsp.getState().getPropertyAsValue (IDs::speed, nullptr));
    slider.setSize (240, 46);
    EXPECT_DOUBLE_EQ (slider.getValue(), 1.0); // no stored speed: the model's default
    ASSERT_NE (slider.getValueBox(), nullptr);
    EXPECT_LT (slider.getValueBox()->getAlpha(), 0.01f); // hidden until the mouse enters

    dsp.setSpeed (0.8803f);
    transport_test::pump (30); // property values reach the slider asynchronously
    EXPECT_NEAR (slider.getValue(), 0.88, 1e-9);
    // The slider rounds 0.8803 for itself; writing 0.88 back would alter a speed that was not
    // dragged. Checking after the pump also catches a delayed write.
    EXPECT_FLOAT_EQ (dsp.speed.get(), 0.8803f);

    slider.setValue (1.26, juce::sendNotificationSync); // a drag of the thumb keeps hundredths
    EXPECT_FLOAT_EQ (dsp.speed.get(), 1.26f);
    EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), 1.0);
    EXPECT_EQ (slider.oscAddress, "speed");
}

TEST_F (SlidersAndPitchTest, PitchTextAndItsButtons)
{
    struct Case
    {
        int semitones, cents, octaves;
        const char* text;
    };
    // Semitones and cents are summed before the sign is printed: 2 semitones less 32 cents is
    // 1.68. Octaves are not added in; they stand in front in brackets and are left out at 0.
    static const Case kCases[] = { { 0, 0, 0, "0.00" },      { 2, 5, 0, "2.05" },         { 0, -32, 0, "-0.32" },
                                   { 2, -32, 0, "1.68" },     { -1, 0, 0, "-1.00" },       { -3, 50, 1, "[1] -2.50" },
                                   { 0, -20, -1, "[-1] -0.20" }, { 11, 49, 0, "11.49" } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (PitchChangeControl::formatPitch (c.semitones, c.cents, c.octaves), juce::String (c.text));
    }

    PitchChangeControl control (dsp.getState());
    EXPECT_EQ (control.getPitchText().getText(), "0.00");
    // triggerClick posts the click, so both presses arrive during the pump below.
    control.getIncButton().triggerClick();
    control.getIncButton().triggerClick();
    transport_test::pump (50);
    EXPECT_EQ (control.getPitchText().getText(), "2.00");
    EXPECT_EQ ((int) dsp.getState()[IDs::tuning_semitones], 2);
    control.getDecButton().triggerClick();
    transport_test::pump (50);
    EXPECT_EQ (control.getPitchText().getText(), "1.00");
    // setTuning takes semitones second and cents third, while formatPitch takes them first and
    // second. The text follows without a pump.
    dsp.setTuning (0, -3, 50);
    EXPECT_EQ (control.getPitchText().getText(), "-2.50");

    // A recording found 32 cents sharp plays 32 cents lower; the stored parts stay as they are.
    dsp.setTuning (0, 0, -32);
    EXPECT_EQ (control.getPitchText().getText(), "-0.32");
    EXPECT_EQ ((int) dsp.getState()[IDs::tuning_semitones], 0);
    EXPECT_EQ ((int) dsp.getState()[IDs::tuning_cents], -32);
    // A press moves the semitones alone: 1.00 less the kept 0.32 shows 0.68.
    control.getIncButton().triggerClick();
    transport_test::pump (50);
    EXPECT_EQ (control.getPitchText().getText(), "0.68");
    EXPECT_EQ ((int) dsp.getState()[IDs::tuning_semitones], 1);
    EXPECT_EQ ((int) dsp.getState()[IDs::tuning_cents], -32);
}
