#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** The framework's ALSA device type, with devices whose close() stops their audio thread first.

    Closing one of the framework's ALSA devices gives its audio thread 400 ms to leave; a thread
    still inside a write then has its PCM closed under it. That is meant for a write stuck on a
    suspended sound server, but a thread only starved of CPU on a loaded machine goes on writing
    to the closed PCM and the program aborts (at quit, where the device closes). These devices
    ask the thread to stop and wait for it while it runs or is ready to run; only a write that
    sleeps longer than the thread ever waits by itself is left to the framework's rescue.

    Device names, lists, settings and the type's name are the framework type's own. Message
    thread, as every device type.
*/
class OrderlyAlsaDeviceType : public juce::AudioIODeviceType,
                              private juce::AudioIODeviceType::Listener
{
public:
    /** Wraps one of the framework's ALSA types (not null). */
    explicit OrderlyAlsaDeviceType (std::unique_ptr<juce::AudioIODeviceType> alsaType);
    ~OrderlyAlsaDeviceType() override;

    /** Puts one of these in place of each of the framework's ALSA types ("ALSA", "ALSA HW") in a
        list of device types, keeping the order. */
    static void wrapAlsaTypes (juce::OwnedArray<juce::AudioIODeviceType>& types);

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    /** The framework type's index of the device this one wraps; -1 for any other device. */
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    /** The framework type's device inside one of ours (caller owns it); null as the framework's. */
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    void audioDeviceListChanged() override;

    std::unique_ptr<juce::AudioIODeviceType> alsa;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrderlyAlsaDeviceType)
};
