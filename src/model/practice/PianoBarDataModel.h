#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <vector>

#include "app/Identifiers.h"
#include "model/practice/StateTreeModel.h"

/** The piano bar's state ("PianoBar" tree) and the chords it sounds.

    TODO(lyrovant): its sampler instruments and MIDI input wait for the practice tools issue;
    start-up and shutdown steps are in place. Until the chord synth exists, chord notes go to
    whatever chord note sink is installed (none: chords are not sounded).
*/
class PianoBarDataModel : public StateTreeModel
{
public:
    explicit PianoBarDataModel (juce::ValueTree tree) : StateTreeModel (std::move (tree)) {}

    void initialise() {}
    /** The engine's device manager; kept for the sampler instruments. */
    void setAudioDeviceManager (juce::AudioDeviceManager* manager) { deviceManager = manager; }
    /** Stops the piano bar's audio and MIDI input. */
    void shutdown()
    {
        deviceManager = nullptr;
        running = false;
    }
    /** Silences the piano bar at once: the held chord is forgotten without note-offs. */
    void allNotesOff() { heldNotes.clear(); }

    //==============================================================================
    /** Receives the chord synth's MIDI: a message and its time stamp in seconds of the
        high-resolution millisecond counter. Message thread. */
    using ChordNoteSink = std::function<void (const juce::MidiMessage& message, double timeStampSeconds)>;

    /** Installs where chord notes go (the chord synth's collector); empty: there is no chord synth. */
    void setChordNoteSink (ChordNoteSink sink) { chordSink = std::move (sink); }
    /** Whether the piano bar's audio runs (set by starting and stopping its audio). */
    void setAudioRunning (bool isRunning) noexcept { running = isRunning; }
    bool isAudioRunning() const noexcept { return running; }

    /** Sounds a chord label (transposed by `transpose` semitones, `offsetSeconds` from now) after
        releasing the chord that sounds, with the transpose it was started with. An empty label only
        releases. With onlyWhenRunning, nothing happens while the audio does not run; nothing at
        all without a chord synth. A label that names no notes releases and sounds nothing.
        Message thread. */
    void playChord (const juce::String& label, int transpose, bool onlyWhenRunning, double offsetSeconds);
    /** The notes of the chord that sounds, before transposition (bass first). */
    const std::vector<int>& getHeldNotes() const noexcept { return heldNotes; }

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
    ChordNoteSink chordSink;
    std::vector<int> heldNotes;
    int heldTranspose = 0;
    bool running = false;
};
