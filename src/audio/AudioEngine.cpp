/*
 * Opens the audio output device, keeps it open as hardware comes and goes, and tells listeners
 * which device is current. The open paths go through createDeviceManager and then openAudioDevice,
 * which steps down from the saved setup to simpler ones. Changes reported by the device manager
 * arrive in changeListenerCallback, which compares them with three pieces of shared state: the
 * known output names, the last announced device and the noDevice flag. shutdown detaches the
 * engine and closes the device but keeps the manager, so a later open can use it again.
 */
#include "audio/AudioEngine.h"

#include "app/AppSettings.h"
#include "audio/LAMEEncoderAudioFormat.h"
#include "audio/SongAudioFormatRegistration.h"

#include <atomic>
#include <exception>

namespace
{
void log (const juce::String& line) { juce::Logger::writeToLog (line); }

// Works on a copy because the caller's element is const. Null stays null, which the device manager
// receives as "no saved state".
std::unique_ptr<juce::XmlElement> withoutRate (const juce::XmlElement* saved)
{
    if (saved == nullptr)
        return {};
    auto copy = std::make_unique<juce::XmlElement> (*saved);
    copy->removeAttribute ("audioDeviceRate");
    return copy;
}

// Lists the set bits by index: bits 0, 1 and 3 give "0, 1, 3". With no bit set, getHighestBit is
// -1, the loop does not run and the result is empty.
juce::String joinInts (const juce::BigInteger& bits)
{
    juce::StringArray s;
    for (int i = 0; i <= bits.getHighestBit(); ++i)
        if (bits[i])
            s.add (juce::String (i));
    return s.joinIntoString (", ");
}
}

AudioEngine::AudioEngine()
{
    SongAudioFormats::registerSongAudioFormats (formatManager);
}

// shutdown must come first: it needs the manager alive to detach this listener, disable MIDI
// inputs and close the device.
AudioEngine::~AudioEngine()
{
    shutdown();
    knownOutputDevices.clear();
    formatManager.clearFormats();
    deviceManager.reset();
}


// Once set, this source replaces the application settings in readSavedDeviceState, even when it
// returns null.
void AudioEngine::setSavedDeviceStateSource (std::function<std::unique_ptr<juce::XmlElement>()> source)
{
    savedStateSource = std::move (source);
}

// The tree is kept as well as passed on, so it may be set before the manager exists;
// createDeviceManager hands it over then.
void AudioEngine::setAudioSettingsTree (juce::ValueTree tree)
{
    audioSettingsTree = tree;
    if (deviceManager != nullptr)
        deviceManager->setSettingsTree (tree);
}

// Can be called before every open: it creates the manager once and hooks up the listener if it is
// not attached. A tree given through setAudioSettingsTree wins over the one from AppSettings.
LvAudioDeviceManager& AudioEngine::createDeviceManager()
{
    if (deviceManager == nullptr)
    {
        if (! audioSettingsTree.isValid())
            if (auto* settings = AppSettings::getInstance())
                audioSettingsTree = settings->getAudioSettingsTree();
        deviceManager = std::make_unique<LvAudioDeviceManager>();
        deviceManager->setSettingsTree (audioSettingsTree);
    }
    // Checked apart from creation because shutdown detaches the listener but leaves the manager in
    // place.
    if (! listening)
    {
        deviceManager->addChangeListener (this);
        listening = true;
    }
    return *deviceManager;
}

bool AudioEngine::initialise (const juce::XmlElement* savedState)
{
    return initialiseAudioDevice (savedState);
}

// Reports failure as text in both cases, whether the manager returns an error or throws, so
// callers test one string that is empty on success. The manager must already exist.
juce::String AudioEngine::initialiseDeviceManager (int inputs, int outputs, const juce::XmlElement* savedState,
                                                   bool selectDefault, const juce::String& preferredName,
                                                   const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup)
{
    // The device opens at its own current rate rather than the saved one.
    auto state = withoutRate (savedState);
    try
    {
        return deviceManager->initialise (inputs, outputs, state.get(), selectDefault, preferredName, preferredSetup);
    }
    catch (const std::exception& e)
    {
        const auto line = "Exception while initializing audio device: " + juce::String (e.what());
        log (line);
        return line;
    }
    catch (...)
    {
        const juce::String line ("Unknown exception while initializing audio device");
        log (line);
        return line;
    }
}

// Tries up to three steps: the request as given, then two outputs on the default device without
// saved state or preferred name, then the other device types. With 4 outputs requested, an error
// leads to a second try with 0 inputs and 2 outputs, whose result replaces the first error.
juce::String AudioEngine::openAudioDevice (int inputs, int outputs, const juce::XmlElement* savedState,
                                           bool selectDefault, const juce::String& preferredName,
                                           const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetup)
{
    auto error = initialiseDeviceManager (inputs, outputs, savedState, selectDefault, preferredName, preferredSetup);
    // A request that already asked for two outputs is not retried.
    if (error.isNotEmpty() && outputs != 2)
        error = initialiseDeviceManager (0, 2, nullptr, true, {}, nullptr);
    // Looks at the device and not the text, as an empty error can come with no device.
    if (deviceManager->getCurrentAudioDevice() == nullptr)
        error = openAnyOtherDeviceType (error);
    return error;
}

// Goes through the device types that list at least one output, apart from the current one, and
// stops at the first that yields an open device. Returns empty on success, otherwise the text it
// was given, which may itself be empty.
juce::String AudioEngine::openAnyOtherDeviceType (const juce::String& firstError)
{
    const auto tried = deviceManager->getCurrentAudioDeviceType();
    for (auto* type : deviceManager->getAvailableDeviceTypes())
    {
        const auto name = type->getTypeName();
        if (name == tried || type->getDeviceNames (false).isEmpty())
            continue;
        try
        {
            deviceManager->setCurrentAudioDeviceType (name, true);
        }
        catch (...)
        {
            // An exception rules out this one type; the search goes on with the next.
            log ("Exception while opening a " + name + " device");
            continue;
        }
        // setCurrentAudioDeviceType returns no result, so success shows only in the current
        // device.
        if (deviceManager->getCurrentAudioDevice() != nullptr)
        {
            log ("Opened a " + name + " device instead");
            return {};
        }
    }
    return firstError;
}

// Unlike restoreAudioDevice, it does not call announceChange; listeners hear of the device through
// changeListenerCallback.
bool AudioEngine::initialiseAudioDevice (const juce::XmlElement* savedState)
{
    createDeviceManager();
    deviceManager->restoreOutputChannels();

    log ("Initializing audio device...");
    const auto error = openAudioDevice (0, 4, savedState, true, {}, nullptr);
    log ("    ...audio device initialized");

    if (error.isNotEmpty())
    {
        log ("Error initializing audio device");
        log (error);
        noDevice = true;
        return false;
    }

    // No sound card gives no error and no device: check the device, not the text.
    return deviceManager->getCurrentAudioDevice() != nullptr;
}

// Tells listeners about the current device unless it is the one last announced. The comparison is
// by pointer, so a new sample rate on the same device object is not announced.
void AudioEngine::announceChange()
{
    auto* current = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;
    if (current == announcedDevice.load())
        return;

    // Stored before the listeners run, so a nested or later check already sees this device as
    // announced.
    announcedDevice = current;
    log ("-- Audio Device change - new audio device: "
         + (current != nullptr ? current->getName().quoted() : juce::String ("None")));
    logDeviceInfo();
    listeners.call ([current] (Listener& l) { l.audioDeviceStateChanged (current); });
}

// Returns null when neither a source nor an AppSettings instance exists; callers treat that as
// nothing saved.
std::unique_ptr<juce::XmlElement> AudioEngine::readSavedDeviceState() const
{
    if (savedStateSource)
        return savedStateSource();
    if (auto* settings = AppSettings::getInstance())
        return settings->getPropertiesFile().getXmlValue ("AudioDeviceState");
    return {};
}

juce::String AudioEngine::getSavedOutputDeviceName() const
{
    if (auto xml = readSavedDeviceState())
        return xml->getStringAttribute ("audioOutputDeviceName");
    return {};
}

// Reopens from the stored state and announces the result directly, without waiting for a change
// message.
bool AudioEngine::restoreAudioDevice()
{
    log ("Restoring audio device...");
    createDeviceManager();

    auto saved = readSavedDeviceState();
    deviceManager->restoreOutputChannels();

    const auto error = openAudioDevice (0, 4, saved.get(), true, {}, nullptr);
    if (error.isNotEmpty())
    {
        log ("Error restoring audio device");
        log (error);
        noDevice = true;
        return false;
    }

    log ("    ...audio device restored");
    announceChange();
    // Reaching this line means no error, but not necessarily a device, so the flag is taken from
    // the manager.
    noDevice = deviceManager->getCurrentAudioDevice() == nullptr;
    return ! noDevice;
}

// Closes the current device before opening, and passes no saved state so the former choice cannot
// be picked up from it.
bool AudioEngine::fallBackToDefaultDevice()
{
    log ("Falling back to default audio device...");
    createDeviceManager();
    deviceManager->closeAudioDevice();

    const auto error = openAudioDevice (0, 4, nullptr, true, {}, nullptr);
    if (error.isNotEmpty())
    {
        log ("Error falling back to default audio device");
        log (error);
        noDevice = true;
        return false;
    }

    announceChange();
    log ("    ...default audio device opened");
    noDevice = deviceManager->getCurrentAudioDevice() == nullptr;
    return ! noDevice;
}

// Announces null without comparing first. Clearing announcedDevice lets the same device be
// announced again later, and noDevice keeps the next changeListenerCallback from returning early.
void AudioEngine::notifyAudioDeviceStopped()
{
    announcedDevice = nullptr;
    noDevice = true;
    listeners.call ([] (Listener& l) { l.audioDeviceStateChanged (nullptr); });
}

void AudioEngine::shutdown()
{
    if (deviceManager == nullptr)
        return;

    // Detached before the device closes, so the closing does not come back through
    // changeListenerCallback.
    if (listening)
    {
        deviceManager->removeChangeListener (this);
        listening = false;
    }

    for (auto& input : juce::MidiInput::getAvailableDevices())
        if (deviceManager->isMidiInputDeviceEnabled (input.identifier))
            deviceManager->setMidiInputDeviceEnabled (input.identifier, false);

    deviceManager->closeAudioDevice();
    releaseLameEncoderFormat();
}

juce::StringArray AudioEngine::currentOutputNames()
{
    juce::StringArray names;
    auto* type = deviceManager != nullptr ? deviceManager->getCurrentDeviceTypeObject() : nullptr;
    if (type == nullptr)
    {
        log ("Audio device change callback: no current device type");
        return names;
    }
    return type->getDeviceNames (false);
}

// Runs in three stages: leave if nothing relevant changed, react to newly listed outputs, then
// announce a device that differs from the last announced one. The default is opened in between if
// no device is left.
void AudioEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    try
    {
        const auto names = currentOutputNames();

        // The first list seen becomes the baseline, so outputs present from the start do not count
        // as newly connected.
        if (knownOutputDevices.isEmpty())
            knownOutputDevices = names;

        auto* current = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;
        // All three conditions must hold to leave: a device is present, the names are unchanged
        // and the device is the announced one. While noDevice is set, the later stages run even
        // with an unchanged list.
        if (! noDevice && names == knownOutputDevices && current == announcedDevice.load())
            return;

        // Only a longer list starts the search. From "Speakers" to "Speakers", "Headphones" the
        // loop skips the first name and opens the second. A longer list is never empty, which also
        // means the manager exists.
        if (names.size() > knownOutputDevices.size())
        {
            const auto savedName = getSavedOutputDeviceName();
            for (const auto& name : names)
            {
                if (knownOutputDevices.contains (name))
                    continue;

                // Tested before the saved name, so a new headphone output is opened by its own
                // name even if it is also the saved device.
                if (name.containsIgnoreCase ("headphone"))
                {
                    // Detached while the device opens, so a notification sent from inside the call
                    // cannot re-enter this method. initialiseDeviceManager catches exceptions, so
                    // the listener is always added back.
                    deviceManager->removeChangeListener (this);
                    initialiseDeviceManager (0, 2, nullptr, true, name, nullptr);
                    deviceManager->addChangeListener (this);
                    break;
                }
                if (name == savedName)
                {
                    log ("Reconnected saved audio device");
                    restoreAudioDevice();
                    break;
                }
            }
        }

        // Updated after the search, which needs the old list to tell which names are new.
        knownOutputDevices = names;

        // Read again because the search may have replaced the device, leaving the earlier pointer
        // stale.
        current = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;
        if (current != announcedDevice.load())
        {
            if (current == nullptr && deviceManager != nullptr)
            {
                // The running device went away: open the default at once.
                deviceManager->removeChangeListener (this);
                // A non-empty result is an error, so two outputs are tried when four fail. Whether
                // that worked is read from the current device below.
                if (initialiseDeviceManager (0, 4, nullptr, true, {}, nullptr).isNotEmpty())
                    initialiseDeviceManager (0, 2, nullptr, true, {}, nullptr);
                deviceManager->addChangeListener (this);
                current = deviceManager->getCurrentAudioDevice();
            }

            announcedDevice = current;
            log ("-- Audio Device change - new audio device: "
                 + (current != nullptr ? current->getName().quoted() : juce::String ("None")));
            logDeviceInfo();
            listeners.call ([current] (Listener& l) { l.audioDeviceStateChanged (current); });
        }

        noDevice = announcedDevice.load() == nullptr;
    }
    catch (const std::exception& e)
    {
        log ("Exception in audio device change callback: " + juce::String (e.what()));
        // Brings both fields in line with the manager after an exception; listeners are not called
        // from here.
        announcedDevice = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;
        noDevice = announcedDevice.load() == nullptr;
    }
    catch (...)
    {
        log ("Unknown exception in audio device change callback");
        announcedDevice = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr;
        noDevice = announcedDevice.load() == nullptr;
    }
}

// Catches everything, so a driver that throws while being queried costs log lines and does not
// stop the announcement that follows.
void AudioEngine::logDeviceInfo()
{
    try
    {
        auto* type = deviceManager != nullptr ? deviceManager->getCurrentDeviceTypeObject() : nullptr;
        log ("Current audio device type: " + (type != nullptr ? type->getTypeName() : juce::String ("<none>")));

        if (auto* d = deviceManager != nullptr ? deviceManager->getCurrentAudioDevice() : nullptr)
        {
            log ("Current audio device:   " + d->getName().quoted());
            log ("Sample rate:            " + juce::String (d->getCurrentSampleRate()) + " Hz");
            log ("Output Latency:         " + juce::String (d->getOutputLatencyInSamples()) + " samples");
            log ("Input Latency:          " + juce::String (d->getInputLatencyInSamples()) + " samples");
            log ("Block size:             " + juce::String (d->getCurrentBufferSizeSamples()) + " samples");
            log ("Bit depth:              " + juce::String (d->getCurrentBitDepth()));
            log ("Input channel names:    " + d->getInputChannelNames().joinIntoString (", "));
            log ("Active input channels:  " + joinInts (d->getActiveInputChannels()));
            log ("Output channel names:   " + d->getOutputChannelNames().joinIntoString (", "));
            log ("Active output channels: " + joinInts (d->getActiveOutputChannels()));
        }
        else
        {
            log ("No audio device open");
        }
    }
    catch (...)
    {
        log ("ERROR: failed to output audio device info");
    }
    log ({});
}

// Leading dots and case do not matter: ".FLAC" becomes "flac" and gives 5. An unknown extension
// gives 0, the same as mp3.
int AudioEngine::defaultQualityIndexForExtension (const juce::String& extension)
{
    const auto ext = extension.trimCharactersAtStart (".").toLowerCase();
    if (ext == "mp3")
        return 0;
    if (ext == "flac")
        return 5;
    if (ext == "ogg")
        return 9;
    return 0;
}
