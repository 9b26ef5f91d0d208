#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LvAudioDeviceManager;
class PianoBarDataModel;
class mySimpleDeviceManagerInputLevelMeter;

/** The audio device page: device type (when there are several), output device, input device
    with its level meter, buffer size, the active output channels (as stereo pairs: the main output
    mask of the device manager), the active input channels, the MIDI input that plays the
    on-screen piano and, when asked for, the default MIDI output. The input rows show only when
    the page is built with a maximum of input channels above 0. Every change acts on the device
    manager at once; the page rebuilds on each of its change messages. Message thread only. */
class myAudioDeviceSelectorComponent : public juce::Component, private juce::ChangeListener
{
public:
    myAudioDeviceSelectorComponent (LvAudioDeviceManager& manager, int minInputChannels, int maxInputChannels,
                                    int minOutputChannels, int maxOutputChannels, bool showMidiInputs,
                                    bool showMidiOutput, bool stereoPairs, bool advancedBehindButton,
                                    bool hideAdvancedOptions);
    ~myAudioDeviceSelectorComponent() override;

    /** Brings every control up to the device manager's state (also its change callback). */
    void rebuildControls();
    void applyDeviceTypeChoice();
    /** Sets the default MIDI output from the choice: "<< none >>" or no selection clears it. */
    void applyMidiOutputChoice();
    void applyOutputDeviceChoice();
    /** Opens the chosen input device ("<< none >>": no input) with its default input channels. */
    void applyInputDeviceChoice();
    void applyBufferSizeChoice();

    /** Whether the output channel rows show: a device is open with more outputs than the minimum. */
    bool hasChannelRows() const;
    /** The output channel rows: names ("Left + Right", "Out 3 + 4", ...) and whether each is on. */
    juce::StringArray getChannelRowNames() const;
    bool isChannelRowOn (int row) const;
    /** Flips a row in the main output mask. With stereo pairs a row switched on becomes the only
        one on; the last row on stays on. */
    void flipChannelRow (int row);

    /** Whether the input channel rows exist: inputs asked for, and the open device has more input
        channels than the minimum. */
    bool hasInputChannelRows() const noexcept { return inputChannelList != nullptr; }
    /** The input channel rows (empty without them) and whether each is on in the device setup. */
    juce::StringArray getInputChannelRowNames() const;
    bool isInputChannelRowOn (int row) const;
    /** Flips a row in the device setup's input channels (within the input limits; with stereo
        pairs a row switched on becomes the only one on) and reopens the device with them. */
    void flipInputChannelRow (int row);

    /** The input device choice, with the level meter beside it: null unless inputs are asked for
        and the device type has separate input devices. */
    juce::ComboBox* getInputChoice() noexcept { return inputChoice.get(); }
    mySimpleDeviceManagerInputLevelMeter* getInputLevelMeter() noexcept { return inputLevelMeter.get(); }

    /** "Output 1" and "Output 2" give "Output 1 + 2"; "Left" and "Right" give "Left + Right". */
    static juce::String channelPairName (const juce::String& first, const juce::String& second);

    /** The piano bar whose MIDI input the list chooses (the running program's "PianoBar" model
        unless set); null: the list changes nothing. */
    void setPianoBarModel (PianoBarDataModel* model);
    /** Where the MIDI inputs come from (the system's by default); tests replace it. */
    std::function<juce::Array<juce::MidiDeviceInfo>()> listMidiInputs;

    /** The MIDI input rows, and the one ticked (the piano bar's device), or -1. */
    juce::StringArray getMidiInputNames() const;
    int getTickedMidiInputRow() const;
    /** Makes the row's device the piano bar's MIDI input. */
    void flipMidiInput (int row);

    juce::ComboBox& getMidiOutputChoice() noexcept { return midiOutputChoice; }
    juce::ComboBox& getOutputChoice() noexcept { return outputChoice; }

    /** Shows a device error (an alert window by default); tests replace it. Empty messages are
        not shown. */
    std::function<void (const juce::String& title, const juce::String& message)> showDeviceError;

    /** Closes and reopens the device; falls back to the engine's restore and default device.
        Returns an error text, empty on success. */
    juce::String restartAudioDevice();
    /** Shows the open device's own control panel behind a blocking component; true when the
        device says its settings changed. */
    bool openDeviceControlPanel();
    /** The "Control Panel" button's action: the panel, then a restart when settings changed. */
    void showControlPanel();
    /** The "Reset Device" button's action. */
    void resetDevice();

    juce::TextButton& getTestButton() noexcept { return testButton; }
    juce::TextButton& getControlPanelButton() noexcept { return controlPanelButton; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }

    void resized() override;

private:
    class ChannelSelectorListBox;
    class MidiInputList;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void updateInputControls (juce::AudioIODeviceType* type, juce::AudioIODevice* device);
    int channelListHeight (int numRows) const;
    void applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    void reportDeviceError (const juce::String& title, const juce::String& message);

    LvAudioDeviceManager& manager;
    int rowHeight = 24;
    int minInputs, maxInputs, minOutputs, maxOutputs;
    bool stereoPairs, showMidiOutput, hideAdvanced;

    juce::ComboBox typeChoice, outputChoice, bufferChoice, midiOutputChoice;
    juce::TextButton testButton { "Test" }, controlPanelButton { "Control Panel" }, resetButton { "Reset Device" };
    juce::Label typeLabel { {}, "Audio device type:" }, outputLabel { {}, "Output:" },
        bufferLabel { {}, "Audio buffer size:" }, channelsLabel { {}, "Active output channels:" },
        midiOutputLabel { {}, "MIDI Output:" };
    std::unique_ptr<ChannelSelectorListBox> channelList;
    // Created only when the page asks for inputs (see updateInputControls).
    std::unique_ptr<juce::ComboBox> inputChoice;
    std::unique_ptr<juce::Label> inputLabel;
    std::unique_ptr<mySimpleDeviceManagerInputLevelMeter> inputLevelMeter;
    std::unique_ptr<ChannelSelectorListBox> inputChannelList;
    std::unique_ptr<juce::Label> inputChannelsLabel;
    std::unique_ptr<MidiInputList> midiInputList;
    juce::Label midiInputLabel { {}, "MIDI input for Onscreen piano" };
    juce::Array<juce::MidiDeviceInfo> midiInputs;
    juce::String selectedMidiInput;
    PianoBarDataModel* pianoBar = nullptr;
    bool showMidiInputs;
    juce::Array<juce::MidiDeviceInfo> midiOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (myAudioDeviceSelectorComponent)
};
