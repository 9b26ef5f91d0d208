#include "SettingsTestSupport.h"

#include "audio/LvAudioDeviceManager.h"
#include "../audio/TestAudioDeviceType.h"
#include "ui/settings/mySimpleDeviceManagerInputLevelMeter.h"

using namespace settings_window_test;

namespace
{
/** Records the level the meter asks the look-and-feel to draw. */
struct RecordingLookAndFeel : juce::LookAndFeel_V4
{
    void drawLevelMeter (juce::Graphics&, int, int, float drawnLevel) override { drawn.add (drawnLevel); }
    juce::Array<float> drawn;
};

// The manager's level decays a little between equal samples, so a constant input reads just
// below its value.
constexpr float kTolerance = 1.0e-4f;

/** The test device with two open inputs whose samples all carry the control's input level. */
class mySimpleDeviceManagerInputLevelMeterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control.numInputs = 2;
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (control));
        manager.setCurrentAudioDeviceType ("Test", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Test Output";
        setup.inputDeviceName = "Test Input";
        ASSERT_TRUE (manager.initialise (2, 2, nullptr, false, {}, &setup).isEmpty());
    }

    void TearDown() override { manager.closeAudioDevice(); }

    /** Feeds the level to the inputs and waits until the manager has measured it. */
    void feed (float level)
    {
        control.inputLevel = level;
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (std::abs ((float) getter->getCurrentLevel() - level) > kTolerance
               && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        ASSERT_NEAR (getter->getCurrentLevel(), level, kTolerance);
    }

    TestAudioDeviceType::Control control;
    LvAudioDeviceManager manager;
    juce::AudioDeviceManager::LevelMeter::Ptr getter;
};
}

// Off screen the meter holds 0; on screen it follows moves above 0.005 and ignores smaller ones.
TEST_F (mySimpleDeviceManagerInputLevelMeterTest, FollowsTheInputLevelWhileShowing)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    mySimpleDeviceManagerInputLevelMeter meter (manager);
    meter.setBounds (0, 0, 60, 20);
    getter = manager.getInputLevelGetter();

    feed (0.5f);
    meter.refresh();
    EXPECT_EQ (meter.getLevel(), 0.0f) << "not on screen";

    meter.addToDesktop (0);
    meter.setVisible (true);
    struct Step
    {
        const char* name;
        float input;
        float shown;
    };
    const Step steps[] = {
        { "on screen it reads the level", 0.5f, 0.5f },
        { "a move of 0.004 is not worth a repaint", 0.504f, 0.5f },
        { "a move of 0.02 is", 0.52f, 0.52f },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        feed (step.input);
        meter.refresh();
        EXPECT_NEAR (meter.getLevel(), step.shown, kTolerance);
    }

    // The meter's own timer keeps it up to date.
    feed (0.6f);
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (std::abs (meter.getLevel() - 0.6f) > kTolerance && juce::Time::getMillisecondCounter() < deadline)
        pump (5);
    EXPECT_NEAR (meter.getLevel(), 0.6f, kTolerance);

    meter.setVisible (false);
    meter.refresh();
    EXPECT_EQ (meter.getLevel(), 0.0f) << "hidden again";
    meter.removeFromDesktop();
}

// Quiet inputs still show: the look-and-feel draws the cube root of the level.
TEST_F (mySimpleDeviceManagerInputLevelMeterTest, DrawsTheCubeRootOfTheLevel)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs a display";
    RecordingLookAndFeel lookAndFeel;
    mySimpleDeviceManagerInputLevelMeter meter (manager);
    meter.setLookAndFeel (&lookAndFeel);
    meter.setBounds (0, 0, 60, 20);
    meter.addToDesktop (0);
    meter.setVisible (true);
    getter = manager.getInputLevelGetter();

    feed (0.125f);
    meter.refresh();
    juce::Image image (juce::Image::ARGB, 60, 20, true);
    juce::Graphics g (image);
    meter.paintEntireComponent (g, false);
    ASSERT_FALSE (lookAndFeel.drawn.isEmpty());
    EXPECT_NEAR (lookAndFeel.drawn.getLast(), 0.5f, kTolerance);
    meter.removeFromDesktop();
    meter.setLookAndFeel (nullptr);
}
