#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LvAudioDeviceManager;
class PianoBarDataModel;

/** The audio device page: device type (when there are several), output device, buffer size,
    the active output channels (as stereo pairs: the main output mask of the device manager), the
    MIDI input that plays the on-screen piano and, when asked for, the default MIDI output. Every change acts on the device manager at once; the
    page rebuilds on each of its change messages. Message thread only. */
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
    void applyBufferSizeChoice();

    /** The output channel rows: names ("Left + Right", "Out 3 + Out 4", ...) and whether each is on. */
    juce::StringArray getChannelRowNames() const { return channelRows; }
    bool isChannelRowOn (int row) const;
    /** Switches a row's channels on or off in the main output mask; the last row on stays on. */
    void flipChannelRow (int row);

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
    class ChannelList;
    class MidiInputList;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshChannelRows();
    void applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    void reportDeviceError (const juce::String& title, const juce::String& message);

    LvAudioDeviceManager& manager;
    int rowHeight = 24;
    int maxOutputs;
    bool stereoPairs, showMidiOutput, hideAdvanced;

    juce::ComboBox typeChoice, outputChoice, bufferChoice, midiOutputChoice;
    juce::TextButton testButton { "Test" }, controlPanelButton { "Control Panel" }, resetButton { "Reset Device" };
    juce::Label typeLabel { {}, "Audio device type:" }, outputLabel { {}, "Output:" },
        bufferLabel { {}, "Audio buffer size:" }, channelsLabel { {}, "Active output channels:" },
        midiOutputLabel { {}, "MIDI Output:" };
    std::unique_ptr<ChannelList> channelList;
    std::unique_ptr<MidiInputList> midiInputList;
    juce::Label midiInputLabel { {}, "MIDI input for Onscreen piano" };
    juce::Array<juce::MidiDeviceInfo> midiInputs;
    juce::String selectedMidiInput;
    PianoBarDataModel* pianoBar = nullptr;
    bool showMidiInputs;
    juce::StringArray channelRows;
    juce::Array<int> rowFirstChannel;
    juce::Array<juce::MidiDeviceInfo> midiOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (myAudioDeviceSelectorComponent)
};
