#pragma once

#include "audio/LvAudioDeviceManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** Owns the audio device manager and the audio format manager.

    Opens the device from the saved device state, reopens it on request, falls back to the
    system's default device, follows devices that are plugged in or removed, logs every change
    with the new device's details and tells its listeners when the running device changes or
    stops. Message thread, except notifyAudioDeviceStopped() (see there).
*/
class AudioEngine : public juce::ChangeListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The running device changed; null when it stopped or was lost. May arrive on the
            device's own thread when null: react without touching message-thread state. */
        virtual void audioDeviceStateChanged (juce::AudioIODevice* device) = 0;
    };

    /** Registers the audio formats. No device manager exists yet. */
    AudioEngine();
    ~AudioEngine() override;

    /** Opens the device from a saved device-manager state (may be null); whether a device runs. */
    bool initialise (const juce::XmlElement* savedState);
    bool initialiseAudioDevice (const juce::XmlElement* savedState);

    /** Reopens the device saved in "AudioDeviceState"; whether a device runs. */
    bool restoreAudioDevice();

    /** Closes the device and opens the system default; whether a device runs. */
    bool fallBackToDefaultDevice();

    /** The device stopped (player and settings dialog). Any thread: clears the announced device
        and tells the listeners with null. */
    void notifyAudioDeviceStopped();

    /** Stops following the device manager, closes MIDI inputs and the device. */
    void shutdown();

    /** Null before initialiseAudioDevice() (or createDeviceManager()). */
    LvAudioDeviceManager* getDeviceManager() const noexcept { return deviceManager.get(); }
    /** Makes the device manager when it does not exist yet (test device types are added to it
        before the device is opened). */
    LvAudioDeviceManager& createDeviceManager();

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** True when no device runs (opening failed, device stopped, none after a change). */
    bool hasNoDevice() const noexcept { return noDevice.load(); }

    /** Where "AudioDeviceState" comes from; without one the running AppSettings' properties file
        is read (and without settings the default device opens). */
    void setSavedDeviceStateSource (std::function<std::unique_ptr<juce::XmlElement>()> source);
    /** The "AudioSettings" tree for the channel masks (passed on to the device manager); without
        one the running AppSettings' tree is used. */
    void setAudioSettingsTree (juce::ValueTree tree);

    /** The output device name of the saved state ("audioOutputDeviceName"), empty when none. */
    juce::String getSavedOutputDeviceName() const;

    /** Default quality-option index of the writers for an extension: mp3 0, flac 5, ogg 9, else 0. */
    static int defaultQualityIndexForExtension (const juce::String& extension);

    /** Logs the current device's details. */
    void logDeviceInfo();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::String initialiseDeviceManager (int inputs, int outputs, const juce::XmlElement* savedState,
                                          bool selectDefaultOnFailure, const juce::String& preferredName,
                                          const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup);
    /** When no device opened: opens the default device of each other device type in turn (a
        sound card the default type lists but cannot open, held by a running JACK server, leaves
        JACK to try). The first that opens wins; else firstError comes back. */
    juce::String openAnyOtherDeviceType (const juce::String& firstError);
    juce::String openAudioDevice (int inputs, int outputs, const juce::XmlElement* savedState,
                                  bool selectDefaultOnFailure, const juce::String& preferredName,
                                  const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup);
    void announceChange();
    std::unique_ptr<juce::XmlElement> readSavedDeviceState() const;
    juce::StringArray currentOutputNames();

    juce::ListenerList<Listener> listeners;
    std::atomic<juce::AudioIODevice*> announcedDevice { nullptr };
    std::unique_ptr<LvAudioDeviceManager> deviceManager;
    juce::AudioFormatManager formatManager;
    std::atomic<bool> noDevice { true };
    juce::StringArray knownOutputDevices;
    bool listening = false;
    std::function<std::unique_ptr<juce::XmlElement>()> savedStateSource;
    juce::ValueTree audioSettingsTree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
