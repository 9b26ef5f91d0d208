#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class LvAudioDeviceManager;

/** The audio device page: device type (when there are several), output device, buffer size,
    the active output channels (as stereo pairs: the main output mask of the device manager) and,
    when asked for, the default MIDI output. Every change acts on the device manager at once; the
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

    juce::ComboBox& getMidiOutputChoice() noexcept { return midiOutputChoice; }
    juce::ComboBox& getOutputChoice() noexcept { return outputChoice; }

    /** Shows a device error (an alert window by default); tests replace it. */
    std::function<void (const juce::String& title, const juce::String& message)> showDeviceError;

    void resized() override;

private:
    class ChannelList;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshChannelRows();
    void applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup);

    LvAudioDeviceManager& manager;
    int rowHeight = 24;
    int maxOutputs;
    bool stereoPairs, showMidiOutput, hideAdvanced;

    juce::ComboBox typeChoice, outputChoice, bufferChoice, midiOutputChoice;
    juce::Label typeLabel { {}, "Audio device type:" }, outputLabel { {}, "Output:" },
        bufferLabel { {}, "Audio buffer size:" }, channelsLabel { {}, "Active output channels:" },
        midiOutputLabel { {}, "MIDI Output:" };
    std::unique_ptr<ChannelList> channelList;
    juce::StringArray channelRows;
    juce::Array<int> rowFirstChannel;
    juce::Array<juce::MidiDeviceInfo> midiOutputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (myAudioDeviceSelectorComponent)
};
