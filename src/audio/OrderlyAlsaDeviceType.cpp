/*
 * Stands in for a framework ALSA device type: queries go to the wrapped type, and the devices it
 * creates come back wrapped. Callers therefore hold wrapper devices, which are unwrapped again
 * before the inner type looks up their index. List changes travel the other way, from the inner
 * type through this object to its own listeners.
 */
#include "audio/OrderlyAlsaDeviceType.h"

#include "audio/OrderlyAlsaDevice.h"

// The base is initialised before the member, so the name is read while alsaType still holds the
// type.
OrderlyAlsaDeviceType::OrderlyAlsaDeviceType (std::unique_ptr<juce::AudioIODeviceType> alsaType)
    : juce::AudioIODeviceType (alsaType->getTypeName()), alsa (std::move (alsaType))
{
    alsa->addListener (this);
}

OrderlyAlsaDeviceType::~OrderlyAlsaDeviceType()
{
    alsa->removeListener (this);
}

void OrderlyAlsaDeviceType::wrapAlsaTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    for (int i = 0; i < types.size(); ++i)
    {
        const auto name = types.getUnchecked (i)->getTypeName();
        if (name != "ALSA" && name != "ALSA HW")
            continue;
        // removeAndReturn() hands over the type without deleting it. The wrapper goes in at the
        // same index, so the loop steps past it and never wraps it again, though it bears the same
        // name.
        std::unique_ptr<juce::AudioIODeviceType> alsaType (types.removeAndReturn (i));
        types.insert (i, new OrderlyAlsaDeviceType (std::move (alsaType)));
    }
}

void OrderlyAlsaDeviceType::scanForDevices() { alsa->scanForDevices(); }

juce::StringArray OrderlyAlsaDeviceType::getDeviceNames (bool wantInputNames) const
{
    return alsa->getDeviceNames (wantInputNames);
}

int OrderlyAlsaDeviceType::getDefaultDeviceIndex (bool forInput) const { return alsa->getDefaultDeviceIndex (forInput); }

int OrderlyAlsaDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* ours = dynamic_cast<OrderlyAlsaDevice*> (device))
        return alsa->getIndexOfDevice (&ours->getWrapped(), asInput);
    return -1;
}

bool OrderlyAlsaDeviceType::hasSeparateInputsAndOutputs() const { return alsa->hasSeparateInputsAndOutputs(); }

juce::AudioIODevice* OrderlyAlsaDeviceType::createDevice (const juce::String& outputDeviceName,
                                                          const juce::String& inputDeviceName)
{
    std::unique_ptr<juce::AudioIODevice> device (alsa->createDevice (outputDeviceName, inputDeviceName));
    if (device == nullptr)
        return nullptr;
    return new OrderlyAlsaDevice (std::move (device));
}

void OrderlyAlsaDeviceType::audioDeviceListChanged() { callDeviceChangeListeners(); }
