#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "app/Identifiers.h"
#include "model/practice/StateTreeModel.h"

/** The piano bar's state ("PianoBar" tree).

    TODO(lyrovant): its sampler instruments and MIDI input wait for the practice tools issue;
    start-up and shutdown steps are in place.
*/
class PianoBarDataModel : public StateTreeModel
{
public:
    explicit PianoBarDataModel (juce::ValueTree tree) : StateTreeModel (std::move (tree)) {}

    void initialise() {}
    /** The engine's device manager; kept for the sampler instruments. */
    void setAudioDeviceManager (juce::AudioDeviceManager* manager) { deviceManager = manager; }
    /** Stops the piano bar's audio and MIDI input. */
    void shutdown() { deviceManager = nullptr; }
    void allNotesOff() {}

    /** The external MIDI keyboard that plays the piano bar: stores its name and identifier
        ("midiConnDeviceName", "midiConnDeviceIdentifier"). Message thread. */
    void setMidiInputDevice (const juce::String& name, const juce::String& identifier)
    {
        state.setProperty (IDs::midiConnDeviceName, name, nullptr);
        state.setProperty (IDs::midiConnDeviceIdentifier, identifier, nullptr);
    }
    juce::String getMidiInputDeviceName() const { return state[IDs::midiConnDeviceName].toString(); }
    juce::String getMidiInputDeviceIdentifier() const { return state[IDs::midiConnDeviceIdentifier].toString(); }

    /** A song's "Keyboard" tree carries only its own volume, pan and mute; the rest of the
        piano bar's state is the user's setting and stays. */
    void loadState (const juce::ValueTree& keyboard, juce::UndoManager* undoManager = nullptr) override
    {
        state.setProperty (IDs::PB_Volume, keyboard.getProperty (IDs::PB_Volume, 1.0), undoManager);
        state.setProperty (IDs::PB_Pan, keyboard.getProperty (IDs::PB_Pan, 0.0), undoManager);
        state.setProperty (IDs::PB_Mute, keyboard.getProperty (IDs::PB_Mute, false), undoManager);
    }

private:
    juce::AudioDeviceManager* deviceManager = nullptr;
};
