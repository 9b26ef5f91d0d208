#include "SettingsTestSupport.h"

#include "audio/LvAudioDeviceManager.h"
#include "model/practice/PianoBarDataModel.h"
#include "../audio/TestAudioDeviceType.h"
#include "ui/settings/myAudioDeviceSelectorComponent.h"

using namespace settings_window_test;

namespace
{
/** The program's device manager over the test device type with eight outputs. */
class myAudioDeviceSelectorComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control.numOutputs = 8;
        control.paced = true;
        manager.setSettingsTree (audioSettings);
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (control));
        manager.setCurrentAudioDeviceType ("Test", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Test Output";
        setup.useDefaultOutputChannels = false;
        setup.outputChannels = 3;
        ASSERT_TRUE (manager.initialise (0, 8, nullptr, false, {}, &setup).isEmpty());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        manager.setMainOutputChannels (3, false);
    }

    void TearDown() override { manager.closeAudioDevice(); }

    std::unique_ptr<myAudioDeviceSelectorComponent> makePage (bool midiOutput = false)
    {
        auto page = std::make_unique<myAudioDeviceSelectorComponent> (manager, 0, 0, 0, 8, true, midiOutput, true, false, false);
        page->setSize (500, 400);
        return page;
    }

    TestAudioDeviceType::Control control;
    juce::ValueTree audioSettings { "AudioSettings" };
    LvAudioDeviceManager manager;
};
}

TEST_F (myAudioDeviceSelectorComponentTest, EightOutputsShowFourPairsWithTheMainPairOn)
{
    auto page = makePage();
    EXPECT_EQ (page->getChannelRowNames(),
               juce::StringArray ({ "Out 1 + Out 2", "Out 3 + Out 4", "Out 5 + Out 6", "Out 7 + Out 8" }));
    int on = 0;
    for (int row = 0; row < 4; ++row)
        on += page->isChannelRowOn (row) ? 1 : 0;
    EXPECT_EQ (on, 1);
    EXPECT_TRUE (page->isChannelRowOn (0));
    EXPECT_EQ (page->getOutputChoice().getText(), "Test Output");
}

TEST_F (myAudioDeviceSelectorComponentTest, FlippingPairsMovesTheMainMaskAndTheLastPairStaysOn)
{
    auto page = makePage();
    page->flipChannelRow (2);
    EXPECT_TRUE (page->isChannelRowOn (2));
    EXPECT_EQ (manager.getMainOutputMask(), juce::BigInteger (0x33));
    EXPECT_EQ (audioSettings["mainOutChannels"].toString(), "33") << "the mask reaches the settings";

    page->flipChannelRow (0);
    EXPECT_FALSE (page->isChannelRowOn (0));
    EXPECT_EQ (manager.getMainOutputMask(), juce::BigInteger (0x30));

    page->flipChannelRow (2); // the only pair on
    EXPECT_TRUE (page->isChannelRowOn (2));
    EXPECT_EQ (manager.getMainOutputMask(), juce::BigInteger (0x30));

    page->flipChannelRow (7); // no such row
    EXPECT_EQ (manager.getMainOutputMask(), juce::BigInteger (0x30));
}

TEST_F (myAudioDeviceSelectorComponentTest, NoneClearsTheMidiOutput)
{
    auto page = makePage (true);
    auto& choice = page->getMidiOutputChoice();
    EXPECT_EQ (choice.getItemText (0), "<< none >>");
    choice.setSelectedId (-1, juce::dontSendNotification);
    page->applyMidiOutputChoice();
    EXPECT_TRUE (manager.getDefaultMidiOutputIdentifier().isEmpty());
}

TEST_F (myAudioDeviceSelectorComponentTest, AFailedOpenIsReportedWithItsTitle)
{
    auto page = makePage();
    juce::StringArray errors;
    page->showDeviceError = [&] (const juce::String& title, const juce::String& message) { errors.add (title + "|" + message); };
    manager.closeAudioDevice();
    control.failOpens = 1;
    page->getOutputChoice().setText ("Test Output", juce::dontSendNotification);
    page->applyOutputDeviceChoice();
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Error when trying to open audio device!|")) << errors[0];
}

// The list sets the piano bar's MIDI input; clicking the ticked row unticks it but keeps the device.
TEST_F (myAudioDeviceSelectorComponentTest, TheMidiInputListSetsThePianoBarsDevice)
{
    PianoBarDataModel pianoBar { juce::ValueTree ("PianoBar") };
    pianoBar.setMidiInputDevice ("Keys B", "id-b");
    auto page = makePage();
    page->listMidiInputs = []
    {
        return juce::Array<juce::MidiDeviceInfo> ({ juce::MidiDeviceInfo ("Keys A", "id-a"), juce::MidiDeviceInfo ("Keys B", "id-b") });
    };
    page->setPianoBarModel (&pianoBar);
    page->rebuildControls();
    EXPECT_EQ (page->getMidiInputNames(), juce::StringArray ({ "Keys A", "Keys B" }));
    EXPECT_EQ (page->getTickedMidiInputRow(), 1);

    page->flipMidiInput (0);
    EXPECT_EQ (page->getTickedMidiInputRow(), 0);
    EXPECT_EQ (pianoBar.getMidiInputDeviceName(), "Keys A");
    EXPECT_EQ (pianoBar.getMidiInputDeviceIdentifier(), "id-a");

    page->flipMidiInput (0);
    EXPECT_EQ (page->getTickedMidiInputRow(), -1);
    EXPECT_EQ (pianoBar.getMidiInputDeviceName(), "Keys A");

    page->listMidiInputs = [] { return juce::Array<juce::MidiDeviceInfo>(); };
    page->rebuildControls();
    EXPECT_TRUE (page->getMidiInputNames().isEmpty());
}

TEST_F (myAudioDeviceSelectorComponentTest, ControlPanelAndResetShowOnlyForDevicesWithAPanel)
{
    auto page = makePage();
    EXPECT_TRUE (page->getTestButton().isVisible());
    EXPECT_FALSE (page->getControlPanelButton().isVisible());
    EXPECT_FALSE (page->getResetButton().isVisible());

    control.hasControlPanel = true;
    page->rebuildControls();
    EXPECT_TRUE (page->getControlPanelButton().isVisible());
    EXPECT_TRUE (page->getResetButton().isVisible());

    // Hidden advanced options hide them too.
    auto hidden = std::make_unique<myAudioDeviceSelectorComponent> (manager, 0, 0, 0, 8, true, false, true, false, true);
    EXPECT_FALSE (hidden->getControlPanelButton().isVisible());
}

TEST_F (myAudioDeviceSelectorComponentTest, ControlPanelRestartsTheDeviceOnlyWhenItsSettingsChanged)
{
    control.hasControlPanel = true;
    auto page = makePage();
    juce::StringArray errors;
    page->showDeviceError = [&] (const juce::String& title, const juce::String& message) { errors.add (title + "|" + message); };

    const int opensBefore = control.opens.load();
    control.controlPanelAnswer = 0;
    page->showControlPanel();
    EXPECT_EQ (control.controlPanelShows.load(), 1);
    EXPECT_EQ (control.opens.load(), opensBefore) << "nothing changed: no restart";

    control.controlPanelAnswer = 1;
    page->showControlPanel();
    EXPECT_EQ (control.opens.load(), opensBefore + 1);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());

    control.controlPanelAnswer = 2;
    page->showControlPanel();
    EXPECT_EQ (errors, juce::StringArray ("Error when trying to open audio device control panel!|"
                                          "Exception while opening the device control panel: the panel crashed"));
    EXPECT_FALSE (juce::Component::getCurrentlyModalComponent() != nullptr) << "the blocker is gone";
}

TEST_F (myAudioDeviceSelectorComponentTest, ResetReopensTheDeviceAndReportsWhatFails)
{
    control.hasControlPanel = true;
    auto page = makePage();
    juce::StringArray errors;
    page->showDeviceError = [&] (const juce::String& title, const juce::String& message) { errors.add (title + "|" + message); };

    EXPECT_TRUE (page->restartAudioDevice().isEmpty());
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());

    control.throwOnStop = true;
    EXPECT_EQ (page->restartAudioDevice(), "Exception while closing the audio device: the driver hung");

    // The device cannot be reopened and no audio engine is there to fall back.
    control.failOpens = 5;
    page->resetDevice();
    ASSERT_EQ (errors.size(), 1);
    EXPECT_EQ (errors[0], "Error when trying to restart audio device!|Lyrovant couldn't restart the audio device. "
                          "Please reconnect it or select another device.");
    control.failOpens = 0;
}
