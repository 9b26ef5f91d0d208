/*
 * Drives the audio settings page over a simulated device type and checks both what the page shows
 * and what it hands to the device manager. In both fixtures a control object shapes the simulated
 * device, the manager opens it, and a page is then built on that manager. The device's shape has
 * to be set before it is opened, and a page that already exists takes up later changes through
 * rebuildControls. Tests set a choice box without notification and then call the matching apply
 * method themselves, so each step runs at once. Device errors are collected through the page's
 * showDeviceError callback.
 */
#include "SettingsTestSupport.h"

#include "audio/LvAudioDeviceManager.h"
#include "model/practice/PianoBarDataModel.h"
#include "../audio/TestAudioDeviceType.h"
#include "ui/settings/myAudioDeviceSelectorComponent.h"
#include "ui/settings/mySimpleDeviceManagerInputLevelMeter.h"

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
        // The settings tree goes in before any mask is set, because the main output choice is
        // stored there.
        manager.setSettingsTree (audioSettings);
        // The type has to be registered before the next line can select it by name.
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (control));
        manager.setCurrentAudioDeviceType ("Test", true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Test Output";
        // With the default channels left on, the manager would choose the outputs itself and pass
        // over the mask below.
        setup.useDefaultOutputChannels = false;
        // Mask 3 has bits 0 and 1 set: the first two outputs.
        setup.outputChannels = 3;
        // An empty text means success. No inputs are asked for, and falling back to another device
        // is switched off, so a failure shows here instead of opening something else.
        ASSERT_TRUE (manager.initialise (0, 8, nullptr, false, {}, &setup).isEmpty());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        // The main pair is a mask of its own beside the device's open channels; it is the one the
        // output rows show and change.
        manager.setMainOutputChannels (3, false);
    }

    // Closes the device while the control object it works with still exists.
    void TearDown() override { manager.closeAudioDevice(); }

    // Input limits of 0 to 0 keep all input rows off this page, and outputs are shown as stereo
    // pairs. The caller chooses only whether there is a MIDI output list.
    std::unique_ptr<myAudioDeviceSelectorComponent> makePage (bool midiOutput = false)
    {
        auto page = std::make_unique<myAudioDeviceSelectorComponent> (manager, 0, 0, 0, 8, true, midiOutput, true, false, false);
        // Without a size nothing is laid out, and the checks on positions need real ones.
        page->setSize (500, 400);
        return page;
    }

    // Declared before the manager and so destroyed after it. The device type keeps using this
    // object, which is why tests can change its fields after SetUp.
    TestAudioDeviceType::Control control;
    juce::ValueTree audioSettings { "AudioSettings" };
    LvAudioDeviceManager manager;
};
}

TEST_F (myAudioDeviceSelectorComponentTest, EightOutputsShowFourPairsWithTheMainPairOn)
{
    auto page = makePage();
    EXPECT_EQ (page->getChannelRowNames(), juce::StringArray ({ "Out 1 + 2", "Out 3 + 4", "Out 5 + 6", "Out 7 + 8" }));
    // Counts over all rows, so a second pair being on by mistake is found too.
    int on = 0;
    for (int row = 0; row < 4; ++row)
        on += page->isChannelRowOn (row) ? 1 : 0;
    EXPECT_EQ (on, 1);
    EXPECT_TRUE (page->isChannelRowOn (0));
    EXPECT_EQ (page->getOutputChoice().getText(), "Test Output");
}

// With stereo pairs the output list is a single choice: a clicked pair becomes the only one on.
TEST_F (myAudioDeviceSelectorComponentTest, FlippingAPairMakesItTheOnlyMainPairAndTheLastPairStaysOn)
{
    auto page = makePage();
    // Row 2 holds outputs 5 and 6, bits 4 and 5, and 0x30 has just these set.
    page->flipChannelRow (2);
    EXPECT_TRUE (page->isChannelRowOn (2));
    EXPECT_FALSE (page->isChannelRowOn (0));
    EXPECT_EQ (manager.getMainOutputMask(), juce::BigInteger (0x30));
    // The settings hold the mask as hexadecimal text, so "30" here is the same value as 0x30
    // above.
    EXPECT_EQ (audioSettings["mainOutChannels"].toString(), "30") << "the mask reaches the settings";

    page->flipChannelRow (2); // the only pair on
    EXPECT_TRUE (page->isChannelRowOn (2));
    EXPECT_EQ (manager.getMainOutputMask(), juce::BigInteger (0x30));

    page->flipChannelRow (7); // no such row
    EXPECT_EQ (manager.getMainOutputMask(), juce::BigInteger (0x30));

    // Two pairs on (an older stored mask): clicking one of them leaves just that one.
    manager.setMainOutputChannels (0x33, false);
    // 0x33 is outputs 1, 2, 5 and 6. Row 0 is already on, yet the click does not switch it off; it
    // drops the other pair and leaves 0x03.
    page->flipChannelRow (0);
    EXPECT_EQ (manager.getMainOutputMask(), juce::BigInteger (0x03));
}

// A device with many outputs lists them all, but its list scrolls so the MIDI rows stay in view.
TEST_F (myAudioDeviceSelectorComponentTest, ManyOutputsScrollAndKeepTheMidiRowsInView)
{
    // The number of outputs is taken up when the device opens, so it has to be closed and
    // restarted around the change.
    manager.closeAudioDevice();
    control.numOutputs = 32;
    manager.restartLastAudioDevice();
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    auto page = makePage();
    // 32 outputs make 16 pairs. All are listed although the page was built with a maximum of 8
    // outputs.
    EXPECT_EQ (page->getChannelRowNames().size(), 16);
    EXPECT_EQ (page->getChannelRowNames()[15], "Out 31 + 32");

    const juce::Label* midiLabel = nullptr;
    // The label is looked up by its text among the page's direct children, so changing that text
    // or nesting the label deeper makes the lookup fail.
    for (auto* child : page->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "MIDI input for Onscreen piano")
            midiLabel = label;
    ASSERT_NE (midiLabel, nullptr);
    EXPECT_TRUE (midiLabel->isVisible());
    EXPECT_LE (midiLabel->getBottom(), page->getHeight()) << "the channel list took the page";
}

TEST (myAudioDeviceSelectorComponentNames, PairNamesDropTheSharedWordsOfTheSecondChannel)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* expected;
    };
    // The words both names share are dropped from the second. "input 11" and "input 12" share
    // "input 1", but cutting there would give "input 11 + 2"; going back to the last space keeps
    // the whole number. Blanks around the names are trimmed, and names with nothing in common are
    // joined in full.
    const Case cases[] = {
        { "Output 1", "Output 2", "Output 1 + 2" },
        { "input 11", "input 12", "input 11 + 12" }, // cut at a space, not inside the number
        { "Left", "Right", "Left + Right" },
        { "IN 1", "in 2", "IN 1 + 2" }, // case does not matter
        { " Mic ", " Line ", "Mic + Line" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (myAudioDeviceSelectorComponent::channelPairName (c.first, c.second), c.expected) << c.first;
}

TEST_F (myAudioDeviceSelectorComponentTest, NoneClearsTheMidiOutput)
{
    auto page = makePage (true);
    auto& choice = page->getMidiOutputChoice();
    EXPECT_EQ (choice.getItemText (0), "<< none >>");
    // The id -1 stands for "<< none >>", here as in the input list.
    choice.setSelectedId (-1, juce::dontSendNotification);
    page->applyMidiOutputChoice();
    EXPECT_TRUE (manager.getDefaultMidiOutputIdentifier().isEmpty());
}

TEST_F (myAudioDeviceSelectorComponentTest, AFailedOpenIsReportedWithItsTitle)
{
    auto page = makePage();
    juce::StringArray errors;
    page->showDeviceError = [&] (const juce::String& title, const juce::String& message) { errors.add (title + "|" + message); };
    // The device is closed first, so that applying the choice really has to open it and meets the
    // refusal.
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
    // Declared before the page, which holds a pointer to it, and therefore destroyed after it.
    PianoBarDataModel pianoBar { juce::ValueTree ("PianoBar") };
    pianoBar.setMidiInputDevice ("Keys B", "id-b");
    auto page = makePage();
    // Replaces the list of the machine's real MIDI devices, so the rows are the same everywhere.
    page->listMidiInputs = []
    {
        return juce::Array<juce::MidiDeviceInfo> ({ juce::MidiDeviceInfo ("Keys A", "id-a"), juce::MidiDeviceInfo ("Keys B", "id-b") });
    };
    page->setPianoBarModel (&pianoBar);
    // The rows and the tick were built before the list and the model were set, so they have to be
    // built again.
    page->rebuildControls();
    EXPECT_EQ (page->getMidiInputNames(), juce::StringArray ({ "Keys A", "Keys B" }));
    // Row 1 is "Keys B", the device already stored in the model.
    EXPECT_EQ (page->getTickedMidiInputRow(), 1);

    page->flipMidiInput (0);
    EXPECT_EQ (page->getTickedMidiInputRow(), 0);
    EXPECT_EQ (pianoBar.getMidiInputDeviceName(), "Keys A");
    EXPECT_EQ (pianoBar.getMidiInputDeviceIdentifier(), "id-a");

    // The second click on the same row only takes the tick away; the model keeps the name, so the
    // earlier choice is not lost.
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
    // The simulated device has no control panel until the test gives it one.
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

    // The device was already opened in SetUp, so later counts are compared with this number and
    // not with zero.
    const int opensBefore = control.opens.load();
    // The answer decides what the simulated panel does: 0 reports no change, 1 reports changed
    // settings and 2 throws an exception.
    control.controlPanelAnswer = 0;
    page->showControlPanel();
    EXPECT_EQ (control.controlPanelShows.load(), 1);
    EXPECT_EQ (control.opens.load(), opensBefore) << "nothing changed: no restart";

    control.controlPanelAnswer = 1;
    page->showControlPanel();
    // Exactly one more open: the device is restarted once and is running again afterwards.
    EXPECT_EQ (control.opens.load(), opensBefore + 1);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());

    control.controlPanelAnswer = 2;
    page->showControlPanel();
    EXPECT_EQ (errors, juce::StringArray ("Error when trying to open audio device control panel!|"
                                          "Exception while opening the device control panel: the panel crashed"));
    // The modal blocker shown during the panel has to go even when the panel throws, or the rest
    // of the window would stay locked.
    EXPECT_FALSE (juce::Component::getCurrentlyModalComponent() != nullptr) << "the blocker is gone";
}

TEST_F (myAudioDeviceSelectorComponentTest, ResetReopensTheDeviceAndReportsWhatFails)
{
    control.hasControlPanel = true;
    auto page = makePage();
    juce::StringArray errors;
    page->showDeviceError = [&] (const juce::String& title, const juce::String& message) { errors.add (title + "|" + message); };

    // restartAudioDevice returns its error as text, empty on success, and leaves showing it to
    // resetDevice.
    EXPECT_TRUE (page->restartAudioDevice().isEmpty());
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isOpen());

    control.throwOnStop = true;
    EXPECT_EQ (page->restartAudioDevice(), "Exception while closing the audio device: the driver hung");

    // The device cannot be reopened and no audio engine is there to fall back.
    control.failOpens = 5;
    // Five refusals are set up, so trying again straight away does not help, and the user gets one
    // message asking to reconnect the device or choose another.
    page->resetDevice();
    ASSERT_EQ (errors.size(), 1);
    EXPECT_EQ (errors[0], "Error when trying to restart audio device!|Lyrovant couldn't restart the audio device. "
                          "Please reconnect it or select another device.");
    control.failOpens = 0;
}

// Whatever the device throws while being restarted or set up is caught and shown with its text.
TEST_F (myAudioDeviceSelectorComponentTest, DeviceExceptionsAreCaughtAndShownWithTheirTexts)
{
    // restart goes through resetDevice and applySetup through applyOutputDeviceChoice; each has
    // its own title and wording.
    enum class Action { restart, applySetup };
    struct Case
    {
        const char* name;
        Action action;
        bool stopThrows, stopThrowsOdd;
        // 0 opens normally, 1 throws an exception that carries a text, 2 throws something else.
        // The second kind has no text to show, so the message says "Unknown exception" instead.
        int openThrows;
        const char* expected; // title|message
    };
    const Case cases[] = {
        { "closing throws an exception", Action::restart, true, false, 0,
          "Error when trying to restart audio device!|Exception while closing the audio device: the driver hung" },
        { "closing throws something else", Action::restart, false, true, 0,
          "Error when trying to restart audio device!|Unknown exception while closing the audio device." },
        { "reopening throws an exception", Action::restart, false, false, 1,
          "Error when trying to restart audio device!|Exception while restarting the audio device: the driver refused" },
        { "reopening throws something else", Action::restart, false, false, 2,
          "Error when trying to restart audio device!|Unknown exception while restarting the audio device." },
        { "opening a chosen device throws an exception", Action::applySetup, false, false, 1,
          "Error when trying to open audio device!|Exception when applying audio device settings: the driver refused" },
        { "opening a chosen device throws something else", Action::applySetup, false, false, 2,
          "Error when trying to open audio device!|Unknown exception when applying audio device settings." },
    };
    control.hasControlPanel = true;
    auto page = makePage();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray errors;
        page->showDeviceError = [&] (const juce::String& title, const juce::String& message) { errors.add (title + "|" + message); };
        if (c.action == Action::applySetup)
        {
            manager.closeAudioDevice(); // so that choosing the device opens it
            page->getOutputChoice().setText ("Test Output", juce::dontSendNotification);
        }
        // The faults are switched on only now, after the device may have been closed above; a
        // throwing stop would otherwise strike there, outside the page's own handling.
        control.throwOnStop = c.stopThrows;
        control.throwOddOnStop = c.stopThrowsOdd;
        control.throwOnOpen = c.openThrows;
        if (c.action == Action::restart)
            page->resetDevice();
        else
            page->applyOutputDeviceChoice();
        EXPECT_EQ (errors, juce::StringArray (c.expected));

        // The page stays usable: the device opens again.
        page->showDeviceError = nullptr;
        // All faults are cleared before the device is closed directly through the manager, where
        // the page does not catch what is thrown.
        control.throwOnStop = false;
        control.throwOddOnStop = false;
        control.throwOnOpen = 0;
        // Closing first makes the restart a real opening, and leaves an open device for the next
        // case.
        manager.closeAudioDevice();
        manager.restartLastAudioDevice();
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        ASSERT_TRUE (manager.getCurrentAudioDevice()->isOpen());
    }
}

namespace
{
/** The test device type with four inputs ("Input 1" to "Input 4" of "Test Input"), opened
    with inputs 1 and 2. */
class myAudioDeviceSelectorInputsTest : public ::testing::Test
{
protected:
    // Only registers the device type. Opening is left to open(), so that a test can still change
    // the number and kind of inputs.
    void SetUp() override
    {
        control.numOutputs = 2;
        control.numInputs = 4;
        manager.setSettingsTree (audioSettings);
        manager.addAudioDeviceType (std::make_unique<TestAudioDeviceType> (control));
        manager.setCurrentAudioDeviceType ("Test", true);
    }

    // Opens the output with or without the input device. numInputsNeeded is also the number of
    // inputs the manager goes back to when default channels are used.
    void open (bool withInputDevice, int numInputsNeeded = 2)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Test Output";
        // An empty name means that no input device is opened.
        setup.inputDeviceName = withInputDevice ? "Test Input" : "";
        setup.useDefaultInputChannels = false;
        // Mask 3 is inputs 1 and 2; without an input device no bits may be set.
        setup.inputChannels = withInputDevice ? 3 : 0;
        ASSERT_TRUE (manager.initialise (numInputsNeeded, 2, nullptr, false, {}, &setup).isEmpty());
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    }

    void TearDown() override { manager.closeAudioDevice(); }

    // What the manager has been asked for. What the device really opened is compared separately.
    juce::BigInteger inputsInSetup() const { return manager.getAudioDeviceSetup().inputChannels; }

    TestAudioDeviceType::Control control;
    juce::ValueTree audioSettings { "AudioSettings" };
    LvAudioDeviceManager manager;
};

// The texts in the order of the list, which lets a test check the place of "<< none >>" too.
juce::StringArray itemsOf (juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));
    return items;
}
}

// Which input rows a page shows: the device choice and meter need inputs asked for and a type
// that opens inputs separately; the channel rows need more input channels than the minimum.
TEST_F (myAudioDeviceSelectorInputsTest, InputRowsShowOnlyWhenAskedForAndTheDeviceHasInputs)
{
    struct Case
    {
        const char* name;
        int numInputs;
        bool inputDeviceOpen;
        bool separateInputs;
        int minIn, maxIn;
        bool pairs;
        bool choiceShown;
        const char* choiceText;
        juce::StringArray rows; // empty: no channel list
    };
    // Each case changes one condition. Three inputs in pairs give "Input 1 + 2" and a single
    // "Input 3". Two inputs with a minimum of 2 give no rows, as there is nothing to choose. When
    // the type opens inputs together with the output, the device choice goes but the channel rows
    // stay.
    const Case cases[] = {
        { "the windows ask for no inputs", 4, true, true, 0, 0, true, false, "", {} },
        { "pairs of four inputs", 4, true, true, 0, 2, true, true, "Test Input", { "Input 1 + 2", "Input 3 + 4" } },
        { "an odd last input stands alone", 3, true, true, 0, 2, true, true, "Test Input", { "Input 1 + 2", "Input 3" } },
        { "one row per input without pairs", 3, true, true, 0, 2, false, true, "Test Input", { "Input 1", "Input 2", "Input 3" } },
        { "no input device open", 4, false, true, 0, 2, true, true, "<< none >>", {} },
        { "a type without input devices", 0, false, true, 0, 2, true, true, "<< none >>", {} },
        { "no more inputs than the minimum", 2, true, true, 2, 2, true, true, "Test Input", {} },
        { "inputs open with the output device", 4, true, false, 0, 2, true, false, "", { "Input 1 + 2", "Input 3 + 4" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set before open(), since the device takes its shape from these fields when it is opened.
        control.numInputs = c.numInputs;
        control.separateInputs = c.separateInputs;
        open (c.inputDeviceOpen, c.inputDeviceOpen ? 2 : 0);
        myAudioDeviceSelectorComponent page (manager, c.minIn, c.maxIn, 0, 2, false, false, c.pairs, false, false);
        page.setSize (500, 400);

        // Stops the test on a mismatch, because the block below runs only when there is a choice
        // box.
        ASSERT_EQ (page.getInputChoice() != nullptr, c.choiceShown);
        EXPECT_EQ (page.getInputLevelMeter() != nullptr, c.choiceShown) << "the meter sits beside the choice";
        if (auto* choice = page.getInputChoice())
        {
            EXPECT_EQ (choice->getText(), c.choiceText);
            // "<< none >>" comes after the devices, and it is the only entry when the type has no
            // inputs.
            EXPECT_EQ (itemsOf (*choice).joinIntoString ("|"),
                       c.numInputs > 0 ? "Test Input|<< none >>" : "<< none >>");
            EXPECT_TRUE (choice->isVisible());
            EXPECT_GT (choice->getHeight(), 0);
            EXPECT_GT (page.getInputLevelMeter()->getWidth(), 0);
        }
        EXPECT_EQ (page.hasInputChannelRows(), ! c.rows.isEmpty());
        EXPECT_EQ (page.getInputChannelRowNames(), c.rows);
        // Closed at the end of each round, so that the next case opens a device of its own shape.
        manager.closeAudioDevice();
    }
}

// Clicking input rows: what reaches the device setup within the input limits. The setup stops
// using the default inputs, and the device is reopened with the chosen ones.
TEST_F (myAudioDeviceSelectorInputsTest, FlippingInputRowsWritesTheDeviceSetupWithinTheLimits)
{
    struct Case
    {
        const char* name;
        int startMask;
        int minIn, maxIn;
        bool pairs;
        std::vector<int> clicks;
        int expectedMask;
    };
    // With pairs a click picks one pair and drops the other, even if the maximum has room for
    // both. Single channels add up until the maximum: 0x1 with row 3 gives 0x1 + 0x8 = 0x9. At a
    // maximum of 2, clicking row 2 on 0x3 drops channel 0 and gives 0x6, while clicking row 0 on
    // 0x6 drops channel 2 and gives 0x3.
    const Case cases[] = {
        { "a pair switched on becomes the only pair", 0x3, 0, 4, true, { 1 }, 0xc },
        { "the active pair switches off", 0x3, 0, 4, true, { 0 }, 0x0 },
        { "a pair comes back on", 0x0, 0, 4, true, { 0 }, 0x3 },
        { "with room for one pair the other goes", 0x3, 0, 2, true, { 1 }, 0xc },
        { "a channel is added below the maximum", 0x1, 0, 4, false, { 3 }, 0x9 },
        { "at the maximum the lowest goes for a higher one", 0x3, 0, 2, false, { 2 }, 0x6 },
        { "at the maximum the highest goes for a lower one", 0x6, 0, 2, false, { 0 }, 0x3 },
        { "the minimum stays on", 0x1, 1, 4, false, { 0 }, 0x1 },
        { "a row beyond the list is ignored", 0x3, 0, 4, true, { 5 }, 0x3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        open (true);
        auto setup = manager.getAudioDeviceSetup();
        // open() starts with inputs 1 and 2, so the mask each case begins with is put in through a
        // second setup.
        setup.inputChannels = c.startMask;
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
        // The page is never given a size, as only its rows and the setup are checked here.
        myAudioDeviceSelectorComponent page (manager, c.minIn, c.maxIn, 0, 2, false, false, c.pairs, false, false);
        for (int row : c.clicks)
            page.flipInputChannelRow (row);

        EXPECT_EQ (inputsInSetup(), juce::BigInteger (c.expectedMask));
        EXPECT_FALSE (manager.getAudioDeviceSetup().useDefaultInputChannels);
        ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
        // The open device must run with the same channels, which shows that it was reopened and
        // the setup not merely stored.
        EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels(), juce::BigInteger (c.expectedMask));
        for (int row = 0; row < page.getInputChannelRowNames().size(); ++row)
        {
            // A pair covers two bits and a single channel one: row 1 is 3 << 2 = 0xc with pairs
            // and 1 << 1 = 0x2 without.
            const int rowMask = c.pairs ? 3 << (2 * row) : 1 << row;
            EXPECT_EQ (page.isInputChannelRowOn (row), (c.expectedMask & rowMask) != 0) << "row " << row;
        }
        if (c.expectedMask != c.startMask) // the change is the user's choice: it reaches the stored state
        {
            const auto state = manager.createStateXml();
            ASSERT_NE (state, nullptr);
            // The stored state writes the mask in binary, so 0xc is expected as "1100".
            EXPECT_EQ (state->getStringAttribute ("audioDeviceInChans"), juce::BigInteger (c.expectedMask).toString (2));
        }
        manager.closeAudioDevice();
    }
}

// The input device choice: "<< none >>" closes the inputs and removes the rows; choosing the
// device again opens it with the default input channels.
TEST_F (myAudioDeviceSelectorInputsTest, TheInputChoiceOpensAndClosesTheInputDevice)
{
    open (true);
    myAudioDeviceSelectorComponent page (manager, 0, 2, 0, 2, false, false, true, false, false);
    page.setSize (500, 400);
    auto* choice = page.getInputChoice();
    ASSERT_NE (choice, nullptr);

    // Choosing without notification leaves the work to the apply call, so the device changes once
    // and at a known point.
    choice->setSelectedId (-1, juce::dontSendNotification);
    page.applyInputDeviceChoice();
    page.rebuildControls();
    EXPECT_TRUE (manager.getAudioDeviceSetup().inputDeviceName.isEmpty());
    EXPECT_FALSE (page.hasInputChannelRows());
    // The box is asked for again, because the pointer taken before the rebuild need not be valid
    // any more.
    ASSERT_NE (page.getInputChoice(), nullptr);
    EXPECT_EQ (page.getInputChoice()->getText(), "<< none >>");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels(), juce::BigInteger (3)) << "the outputs play on";

    // Ids of real devices start at 1, so this is "Test Input".
    page.getInputChoice()->setSelectedId (1, juce::dontSendNotification);
    page.applyInputDeviceChoice();
    page.rebuildControls();
    EXPECT_EQ (manager.getAudioDeviceSetup().inputDeviceName, "Test Input");
    EXPECT_TRUE (manager.getAudioDeviceSetup().useDefaultInputChannels);
    // With default channels the manager opens the first two inputs, the number open() passed to
    // it, which gives mask 3.
    EXPECT_EQ (inputsInSetup(), juce::BigInteger (3)) << "the two inputs the manager was set up for";
    EXPECT_EQ (page.getInputChannelRowNames(), juce::StringArray ({ "Input 1 + 2", "Input 3 + 4" }));
    EXPECT_TRUE (page.isInputChannelRowOn (0));
}

TEST_F (myAudioDeviceSelectorInputsTest, WithoutAnOpenDeviceTheChannelRowsGoAndTheInputChoiceShowsNone)
{
    open (true);
    myAudioDeviceSelectorComponent page (manager, 0, 2, 0, 2, false, false, true, false, false);
    page.setSize (500, 400);
    ASSERT_TRUE (page.hasChannelRows());
    ASSERT_TRUE (page.hasInputChannelRows());

    // The page is not told about this; it shows the change after the rebuild that follows.
    manager.closeAudioDevice();
    page.rebuildControls();
    EXPECT_FALSE (page.hasChannelRows());
    EXPECT_FALSE (page.hasInputChannelRows());
    ASSERT_NE (page.getInputChoice(), nullptr);
    EXPECT_EQ (page.getInputChoice()->getText(), "<< none >>");

    // The manager still knows its last setup, including the input device, so the choice and the
    // rows come back without being set again.
    manager.restartLastAudioDevice();
    page.rebuildControls();
    EXPECT_TRUE (page.hasChannelRows());
    EXPECT_EQ (page.getInputChannelRowNames(), juce::StringArray ({ "Input 1 + 2", "Input 3 + 4" }));
    EXPECT_EQ (page.getInputChoice()->getText(), "Test Input");
}
