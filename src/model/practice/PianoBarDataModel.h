#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "app/Identifiers.h"
#include "model/DspDataModel.h"
#include "model/practice/PitchDataModel.h"
#include "model/practice/StateTreeModel.h"
#include "model/practice/TransportModel.h"

class LvSynth;
class SynthBase;

/** The piano bar: the on-screen keyboard's state, the built-in sampler that sounds it, and the
    chords it plays from the chord lane.

    Three sampler synths: a piano and a drums synth that the keyboard plays (one at a time, built on
    the keyboard state), and a chord synth without keyboard state. The keyboard synth and the chord
    synth play through two audio device callbacks of their own, which the engine's device manager
    mixes with the song on the same device. An external MIDI keyboard reaches the keyboard synth
    through its collector (the framework's MIDI input thread); its notes light their keys.

    The settings ("PB_Shown", "PB_UseExtController", "PB_Tone", "PB_SoundSet", the MIDI device)
    live in the application settings' "PianoBar" tree once initialise() ran (before that, in the
    tree given to the constructor); the per-song mix ("PB_Volume", "PB_Pan", "PB_Mute") in the
    model's own tree (getState()), which the song saves as its "Keyboard" child.

    Message thread, except the two device callbacks.
*/
class PianoBarDataModel : public StateTreeModel,
                          private juce::ValueTree::Listener,
                          public TransportModel::Listener,
                          public PitchDataModel::Listener,
                          public DspDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void shownChanged (bool) {}
        virtual void volumeChanged (float) {}
        virtual void panChanged (float) {}
        virtual void muteChanged (bool) {}
        /** A table of 128 key colours (or null) for the on-screen keys. */
        virtual void noteColoursChanged (const juce::Colour*) {}
    };

    /** One of the two device callbacks: renders its synth into the first two outputs, then applies
        the model's mute and pan. */
    class Callback : public juce::AudioIODeviceCallback
    {
    public:
        explicit Callback (PianoBarDataModel& o) : owner (o) {}
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
        void audioDeviceStopped() override;

        /** Prepares the synth for the device rate known (if any), then swaps it in. */
        void setSynth (SynthBase* synth);
        SynthBase* getSynth() const noexcept { return synth.load(); }
        double getSampleRate() const noexcept { return sampleRate; }
        int getBlockSize() const noexcept { return blockSize; }

    private:
        PianoBarDataModel& owner;
        std::atomic<SynthBase*> synth { nullptr };
        double sampleRate = 0.0;
        int blockSize = 0;
    };

    explicit PianoBarDataModel (juce::ValueTree settingsTree);
    ~PianoBarDataModel() override;

    /** Takes the "Transport" and "Pitch" models (the store throws when one is missing), listens to
        the "Dsp" model and reads the application settings' "PianoBar" tree. */
    void initialise();
    /** Makes the given settings tree the model's settings (absent properties get their defaults). */
    void loadSettings (juce::ValueTree settings);
    /** The engine's device manager (and format manager, null: the model's own WAV reader); builds
        the synths and starts the sound when the bar shows or an external controller plays it. */
    void setAudioDeviceManager (juce::AudioDeviceManager* manager, juce::AudioFormatManager* formats = nullptr);
    /** Stops the sound and the MIDI input, destroys the synths, stops listening. */
    void shutdown();

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    juce::ValueTree getSettingsTree() const { return settingsTree; }
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

    //==============================================================================
    void setShown (bool shown);
    bool isShown() const { return (bool) settingsTree.getProperty (IDs::PB_Shown, false); }
    bool usesExternalController() const { return (bool) settingsTree.getProperty (IDs::PB_UseExtController, true); }
    /** 0 to 2. */
    void setVolume (float volume);
    /** −1 (left) to 1 (right). */
    void setPan (float pan);
    void setMute (bool muted);
    float getVolume() const { return (float) state.getProperty (IDs::PB_Volume, 1.0); }
    float getPan() const { return (float) state.getProperty (IDs::PB_Pan, 0.0); }
    bool isMuted() const { return (bool) state.getProperty (IDs::PB_Mute, false); }
    float getLeftGain() const noexcept { return leftGain.load(); }
    float getRightGain() const noexcept { return rightGain.load(); }

    /** The external MIDI keyboard that plays the piano bar; reopens the input with the new device. */
    void setMidiInputDevice (const juce::String& name, const juce::String& identifier);
    juce::String getMidiInputDeviceName() const { return settingsTree[IDs::midiConnDeviceName].toString(); }
    juce::String getMidiInputDeviceIdentifier() const { return settingsTree[IDs::midiConnDeviceIdentifier].toString(); }
    /** Enables the chosen MIDI input in the device manager and routes it to the keyboard synth (open),
        or unroutes it (close; the device stays enabled). */
    void setExternalMidiInputOpen (bool open);

    /** The application setting "AutoPlayChords". */
    static bool getAutoPlayChords();

    //==============================================================================
    /** Receives the chord synth's MIDI instead of its collector (a message and its time stamp in
        seconds of the high-resolution millisecond counter). Message thread. */
    using ChordNoteSink = std::function<void (const juce::MidiMessage& message, double timeStampSeconds)>;
    void setChordNoteSink (ChordNoteSink sink) { chordSink = std::move (sink); }
    /** Marks the audio as running without a device (for a chord sink). */
    void setAudioRunning (bool isRunning) noexcept { running = isRunning; }
    bool isAudioRunning() const noexcept { return running; }

    /** Sounds a chord label (transposed by `transpose` semitones, `offsetSeconds` from now) after
        releasing the chord that sounds, with the transpose it was started with. An empty label only
        releases. With onlyWhenRunning, nothing happens while the audio does not run; nothing at
        all without a chord synth. A label that names no notes releases and sounds nothing. */
    void playChord (const juce::String& label, int transpose, bool onlyWhenRunning, double offsetSeconds);
    /** The notes of the chord that sounds, before transposition (bass first). */
    const std::vector<int>& getHeldNotes() const noexcept { return heldNotes; }
    /** The colour the keys of the sounding chord get in the key colour table (the piano bar sets
        its theme's); listeners hear noteColoursChanged whenever those keys change. */
    void setChordKeyColour (juce::Colour colour);
    /** The key colour table (128 entries, transparent: no colour); lives as long as the model. */
    const juce::Colour* getKeyColours() const noexcept { return keyColours.data(); }
    /** Silences the piano bar at once. */
    void allNotesOff();

    /** Chord following: sounds the chord lane's chord at a time once, when it differs from the last. */
    void followChordAt (double seconds);
    int getLastChordIndex() const noexcept { return lastChordIndex; }

    void startAudio();
    void stopAudio();
    void start() { startAudio(); }

    //==============================================================================
    /** Export (message thread): prepares the chord synth for offline blocks at a rate and takes a
        copy of the chord lane's chords and transpose, which the export's blocks then play. */
    void prepareSynth (int blockSize, int sampleRate);
    /** Export (its thread; nothing else plays the chord synth meanwhile): adds the chord synth's
        sound for `count` output samples into destination from `start`. The block covers the song's
        samples [first, last] (at the rate given to prepareSynth), played at `speed`; each chord of
        the copy prepareSynth took that begins in the block starts at its own sample. */
    void renderChordsForBlock (juce::int64 first, juce::int64 last, int start, int count,
                               juce::AudioBuffer<float>& destination, double speed = 1.0);

    /** The song's "Keyboard" tree: copies its volume, pan and mute. */
    void loadState (const juce::ValueTree& keyboard, juce::UndoManager* undoManager = nullptr) override;

    // TransportModel::Listener
    void playheadTimeChanged (double seconds) override;
    void playheadJumped (double, bool) override {}
    void playStateChanged (TransportModel::PlayState state) override;
    // PitchDataModel::Listener
    void pitchGroupsCleared() override;
    /** A pitch group's MIDI sound: the keyboard plays the drums synth for a drum group, else the piano. */
    void pitchGroupSoundChanged (juce::String group, bool load) override { selectKeyboardSynth (group, load); }
    /** A group's MIDI notes (kind 2) shown or hidden: its note set starts empty, or goes with its key colours. */
    void pitchGroupNotesShown (juce::String group, int kind, bool shown) override;
    // DspDataModel::Listener
    void dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    LvSynth* getKeyboardSynth() const noexcept { return keyboardSynth; }
    LvSynth* getChordSynth() const noexcept { return chordSynth.get(); }
    Callback& getKeyboardCallback() noexcept { return keyboardCallback; }
    Callback& getChordCallback() noexcept { return chordCallback; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void createSynths();
    void selectKeyboardSynth (const juce::String& groupName, bool load);
    void applyPan();
    void sendChordMessage (const juce::MidiMessage& message, double stamp);
    /** Colours the keys of the held chord (transposed) and clears those of the previous one. */
    void showChordKeys();
    /** The chord lane's chords and the index of the one at a time (−1: none). */
    static juce::ValueTree chordLane();
    static int chordIndexAt (const juce::ValueTree& chords, double seconds, int hint);
    void listenTo (juce::ValueTree& tree);

    TransportModel* transport = nullptr;
    PitchDataModel* pitch = nullptr;
    DspDataModel* dsp = nullptr;
    bool running = false;
    int lastChordIndex = -1;
    double exportRate = 0.0; ///< the rate given to prepareSynth
    juce::ValueTree settingsTree;
    std::atomic<float> leftGain { 1.0f }, rightGain { 1.0f };
    std::atomic<bool> muted { false };
    std::array<juce::Colour, 128> keyColours {};
    std::vector<int> litChordKeys; ///< keys coloured for the sounding chord
    juce::Colour chordKeyColour { 0xff4a90d9 };
    std::map<juce::String, std::set<int>> groupNotes;
    juce::ListenerList<Listener> listeners;
    juce::MidiKeyboardState keyboardState;
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::AudioFormatManager ownFormats;
    juce::AudioFormatManager* formats = nullptr;
    std::unique_ptr<LvSynth> pianoSynth, drumsSynth, chordSynth;
    LvSynth* keyboardSynth = nullptr;
    juce::String openMidiInput;
    ChordNoteSink chordSink;
    std::vector<int> heldNotes;
    int heldTranspose = 0;
    Callback keyboardCallback { *this }, chordCallback { *this };
    /** A chord of the chord lane as prepareSynth found it: its span (seconds) and its notes. */
    struct ExportChord
    {
        double start = 0.0, end = 0.0;
        std::vector<int> notes;
    };
    std::vector<ExportChord> exportChords;
    int exportTranspose = 0;
    /** The export's own chord following (the export thread's; the live lastChordIndex and
        heldNotes stay the message thread's): the chord that sounds in the export, its notes. */
    int exportChordIndex = -1;
    std::vector<int> exportHeldNotes;
    juce::MidiBuffer exportMidi;
    juce::AudioBuffer<float> exportAudio; ///< one export block of the chord synth, kept between blocks
};
