/*
 * Runs the audio settings dialog against a fake device type with four outputs, so no sound
 * hardware is needed. The fixture opens the device, builds the context handed to show() and
 * records each call that switches device recovery off or on. One test follows the dialog from
 * opening to Escape and reads the device state it stores; the other checks that a context without
 * a device manager opens nothing.
 */
#include "SettingsTestSupport.h"

#include "audio/LvAudioDeviceManager.h"
#include "../audio/TestAudioDeviceType.h"
#include "ui/settings/AudioSettingsDialog.h"
#include "ui/settings/myAudioDeviceSelectorComponent.h"

using namespace settings_window_test;

namespace
{
class AudioSettingsDialogTest : public SettingsWindowFixture
{
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked again
        // here before the device is opened.
        if (IsSkipped())
            return;
        control.numOutputs = 4;
        manager.setSettingsTree (audioSettings);
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (control));
        manager.setCurrentAudioDeviceType ("Test", true);
        ASSERT_TRUE (manager.initialise (0, 4, nullptr, true).isEmpty());
    }

    void TearDown() override
    {
        if (auto* w = window.getComponent())
        {
            w->exitModalState (0);
            pump (50);
            // Pumping may already have deleted the dialog. The SafePointer is therefore read again
            // instead of using w, and deleting null does nothing.
            delete window.getComponent();
        }
        manager.closeAudioDevice();
        SettingsWindowFixture::TearDown();
    }

    SettingsDialog::Context context()
    {
        SettingsDialog::Context c;
        c.settings = settings.get();
        c.theme = theme.get();
        c.deviceManager = &manager;
        c.suppressDeviceRecovery = [this] (bool on) { recoveryCalls.add (on); };
        return c;
    }

    TestAudioDeviceType::Control control;
    juce::ValueTree audioSettings { "AudioSettings" };
    LvAudioDeviceManager manager;
    juce::Component::SafePointer<juce::DialogWindow> window;
    juce::Array<bool> recoveryCalls;
};
}

TEST_F (AudioSettingsDialogTest, ShowsTheDevicePageAndEscapeStoresTheDeviceState)
{
    window = AudioSettingsDialog::show (context(), "Audio device was lost - Please reconnect");
    ASSERT_NE (window.getComponent(), nullptr);
    pump (50);
    EXPECT_EQ (window->getName(), "Audio device was lost - Please reconnect");
    EXPECT_FALSE (window->isResizable());
    auto* page = dynamic_cast<myAudioDeviceSelectorComponent*> (window->getContentComponent());
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->getBounds().getWidth(), AudioSettingsDialog::kWidth);
    EXPECT_EQ (page->getBounds().getHeight(), AudioSettingsDialog::kHeight);
    EXPECT_EQ (recoveryCalls, juce::Array<bool> ({ true }));
    // With the key absent while the dialog is open, the value found after Escape must have been
    // written by closing it.
    EXPECT_FALSE (settings->getPropertiesFile().containsKey ("AudioDeviceState"));

    ASSERT_TRUE (static_cast<juce::Component*> (window.getComponent())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Closing finishes through the message loop, so this pumps until the SafePointer turns null,
    // giving up after 200 rounds.
    for (int i = 0; i < 200 && window != nullptr; ++i)
        pump (10);
    ASSERT_EQ (window.getComponent(), nullptr) << "Escape closes the dialog";
    EXPECT_EQ (recoveryCalls, juce::Array<bool> ({ true, false }));
    const auto state = settings->getPropertiesFile().getXmlValue ("AudioDeviceState");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("audioOutputDeviceName"), "Test Output");
}

TEST_F (AudioSettingsDialogTest, WithoutTheProgramsDeviceManagerNothingOpens)
{
    auto c = context();
    c.deviceManager = nullptr;
    EXPECT_EQ (AudioSettingsDialog::show (c, "Audio Settings"), nullptr);
    // The refusal comes before recovery is suppressed, so no unmatched true is left behind.
    EXPECT_TRUE (recoveryCalls.isEmpty());
}
