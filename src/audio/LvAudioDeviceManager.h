#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** The application's device manager: adds the choice of output channels for the song and for the
    metronome, kept in the "AudioSettings" tree, and tells the playback chain which of the device
    callback's output buffers carry each.

    The metronome mask is always empty (the metronome plays through the main outputs), so the
    metronome position list stays empty. Message thread only; the playback processor copies the
    position lists when its device starts.
*/
class LvAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    LvAudioDeviceManager();
    ~LvAudioDeviceManager() override;

    /** The settings tree the masks are read from and written to ("AudioSettings" of the
        application settings). Without one the defaults apply and nothing is written. */
    void setSettingsTree (juce::ValueTree audioSettingsTree);

    /** Stores the main mask and applies it (the settings dialog passes false). */
    void setMainOutputChannels (const juce::BigInteger& mask, bool useDefaultOutputChannels);

    /** Stores an empty metronome mask whatever is passed, then applies the masks. */
    void setMetronomeOutputChannels (const juce::BigInteger& mask, bool useDefaultOutputChannels);

    /** Removes the main channels from the metronome mask, rebuilds the position lists, makes the
        union the device's output channels and writes both masks to the settings. */
    void applyOutputChannels (bool useDefaultOutputChannels);

    /** Reads both masks from the settings ("mainOutChannels" default "3", "metroOutChannels"
        default "0", the latter then emptied) and rebuilds the position lists. */
    void restoreOutputChannels();

    /** Writes both masks as lower-case hexadecimal text into the settings. */
    void saveOutputChannels();

    const std::vector<int>& getMainChannelPositions() const noexcept { return mainPositions; }
    const std::vector<int>& getMetronomeChannelPositions() const noexcept { return metronomePositions; }
    const juce::BigInteger& getMainOutputMask() const noexcept { return mainMask; }
    const juce::BigInteger& getMetronomeOutputMask() const noexcept { return metronomeMask; }

    /** Whether the current output device's name contains "headphone" (any case). */
    bool isHeadphoneOutput();
    /** "<type>: <name>" of the current device, empty when none. */
    juce::String getCurrentDeviceDescription();

    /** A mask as settings text: lower-case hexadecimal, at least one digit. */
    static juce::String maskToText (const juce::BigInteger& mask);
    /** Parses settings text; unreadable text gives the fallback. */
    static juce::BigInteger textToMask (const juce::String& text, const juce::String& fallback);

protected:
    /** The framework's device types, its ALSA types wrapped so that closing a device first
        stops the device's audio thread (see OrderlyAlsaDeviceType), and the JACK library's
        threads started so that a loaded machine cannot crash its scan (see JackThreadStart). */
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;

private:
    void rebuildPositionLists();

    std::vector<int> mainPositions;
    std::vector<int> metronomePositions;
    juce::BigInteger mainMask;
    juce::BigInteger metronomeMask;
    juce::ValueTree settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LvAudioDeviceManager)
};
