/*
 * Keeps two channel masks, one for the song and one for the metronome, and turns them into a
 * device setup, into settings text and into lists of callback buffer indices. Both setters change
 * a mask and then pass through applyOutputChannels, which rebuilds the lists, updates an open
 * device and saves. Restoring goes the other way, from settings to masks to lists, and leaves the
 * device alone, so the settings tree has to be set before it for stored values to be found.
 */
#include "audio/LvAudioDeviceManager.h"

#include "audio/JackThreadStart.h"
#include "audio/OrderlyAlsaDeviceType.h"

namespace
{
const juce::Identifier kMainOutChannels { "mainOutChannels" };
const juce::Identifier kMetroOutChannels { "metroOutChannels" };
constexpr int kMaxChannels = 256;
}

LvAudioDeviceManager::LvAudioDeviceManager() = default;
LvAudioDeviceManager::~LvAudioDeviceManager() = default;

void LvAudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    // The base class has to fill the list first, because the wrapping and the JACK search below
    // both work on the entries it adds.
    juce::AudioDeviceManager::createAudioDeviceTypes (types);
    OrderlyAlsaDeviceType::wrapAlsaTypes (types);

    for (auto* type : types)
        if (type->getTypeName() == "JACK")
            jack_thread_start::install(); // before the type's first scan opens a client
}

void LvAudioDeviceManager::setSettingsTree (juce::ValueTree tree)
{
    settings = std::move (tree);
}

juce::String LvAudioDeviceManager::maskToText (const juce::BigInteger& mask)
{
    auto text = mask.toString (16).toLowerCase();
    return text.isEmpty() ? juce::String ("0") : text;
}

juce::BigInteger LvAudioDeviceManager::textToMask (const juce::String& text, const juce::String& fallback)
{
    auto t = text.trim();
    // The text is checked before parsing so that a stray character selects the fallback instead of
    // yielding a mask made from its remaining digits.
    if (t.isEmpty() || ! t.containsOnly ("0123456789abcdefABCDEF"))
        t = fallback;
    juce::BigInteger mask;
    mask.parseString (t, 16);
    // Drops bits from 256 up, which the channel loops never visit. With highest bit 259 it clears
    // 4 bits, 256 to 259; an empty mask has highest bit -1, and jmax turns the negative count into
    // 0.
    mask.setRange (kMaxChannels, juce::jmax (0, mask.getHighestBit() + 1 - kMaxChannels), false);
    return mask;
}

void LvAudioDeviceManager::restoreOutputChannels()
{
    const auto mainText = settings.isValid() ? settings.getProperty (kMainOutChannels, "3").toString() : juce::String ("3");
    const auto metroText = settings.isValid() ? settings.getProperty (kMetroOutChannels, "0").toString() : juce::String ("0");
    mainMask = textToMask (mainText, "3");
    metronomeMask = textToMask (metroText, "0");
    metronomeMask.clear();
    rebuildPositionLists();
}

void LvAudioDeviceManager::setMainOutputChannels (const juce::BigInteger& mask, bool useDefault)
{
    mainMask = mask;
    applyOutputChannels (useDefault);
}

void LvAudioDeviceManager::setMetronomeOutputChannels (const juce::BigInteger&, bool useDefault)
{
    metronomeMask.clear();
    applyOutputChannels (useDefault);
}

void LvAudioDeviceManager::applyOutputChannels (bool useDefault)
{
    for (int ch = 0; ch < kMaxChannels; ++ch)
        if (mainMask[ch])
            metronomeMask.clearBit (ch);

    rebuildPositionLists();

    // Without an open device the lists and the settings are still updated; only the device setup
    // is skipped.
    if (getCurrentAudioDevice() != nullptr)
    {
        auto setup = getAudioDeviceSetup();
        setup.outputChannels = mainMask | metronomeMask;
        setup.useDefaultOutputChannels = useDefault;
        setAudioDeviceSetup (setup, true); // an error text leaves the previous setup running
    }

    saveOutputChannels();
}

void LvAudioDeviceManager::saveOutputChannels()
{
    if (! settings.isValid())
        return;
    settings.setProperty (kMainOutChannels, maskToText (mainMask), nullptr);
    settings.setProperty (kMetroOutChannels, maskToText (metronomeMask), nullptr);
}

void LvAudioDeviceManager::rebuildPositionLists()
{
    mainPositions.clear();
    metronomePositions.clear();
    int counter = 0;
    for (int ch = 0; ch < kMaxChannels; ++ch)
    {
        // The device callback hands over buffers for active channels only, so positions count set
        // bits rather than channel numbers: a main mask with bits 2, 3 and 6 gives positions 0, 1
        // and 2. A channel set in both masks would advance the counter twice, so the masks must
        // not overlap here.
        if (mainMask[ch])
            mainPositions.push_back (counter++);
        if (metronomeMask[ch])
            metronomePositions.push_back (counter++);
    }
}

bool LvAudioDeviceManager::isHeadphoneOutput()
{
    if (auto* d = getCurrentAudioDevice())
        return d->getName().containsIgnoreCase ("headphone");
    return false;
}

juce::String LvAudioDeviceManager::getCurrentDeviceDescription()
{
    if (auto* d = getCurrentAudioDevice())
        return d->getTypeName() + ": " + d->getName();
    return {};
}
