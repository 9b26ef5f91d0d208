#pragma once

#include "model/DataModelListener.h"

/** The playback parameters of the current song: speed, pitch shift (as a ratio and as octaves,
    semitones and cents, kept consistent), song and master volume, song mute and the isolation
    filter's settings, in a "DspData" tree saved with the song.

    The cached values are public: readers take them directly. Every property change reaches the
    listeners; DspCommunicator turns them into commands for the audio thread. Message thread only.
*/
class DspDataModel : public DataModelListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Any property of the tree changed (message thread). */
        virtual void dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) = 0;
    };

    /** Binds the cached values to the tree (a new empty "DspData" tree from the application). */
    explicit DspDataModel (juce::ValueTree state);
    ~DspDataModel() override;

    juce::ValueTree getState() const { return state; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** Clamps to 0.1..2 and stores it unless unchanged. A value that is not a number is ignored
        (an infinite one clamps), so a tempo ratio from a zero BPM cannot reach playback. */
    void setSpeed (float speed, juce::UndoManager* undoManager = nullptr);

    /** Stores the three tuning parts (cents outside -50..50 folded once into semitones) and the
        matching pitch_scale. */
    void setTuning (int octaves, int semitones, int cents);

    /** Stores the ratio and the tuning parts it gives, truncated to whole cents. A ratio that is
        not positive and finite is ignored. */
    void setTuningFromPitchScale (float ratio);

    /** The song gain's range, the song fader's (linear gain, 1 is unity). */
    static constexpr float kMaxSongVolume = 2.0f;

    /** Sets "songVolume", clamped to 0..kMaxSongVolume, when it differs (no undo). */
    void setSongVolume (float gain);
    /** Sets "isoPan", clamped to -1..1, when it differs (no undo). */
    void setIsoPan (float pan);
    /** Sets "masterVolume", clamped to 0..1, when it differs (no undo). */
    void setMasterVolume (float gain);

    /** Copies a song's saved "DspData" values into the model; gains and pan are clamped to their
        ranges as the setters clamp them, so a hostile file cannot play at a gain of 1e9. */
    void loadState (const juce::ValueTree& songTree);

    void dataModelPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::ValueTree state;
    juce::CachedValue<float> speed;
    juce::CachedValue<float> pitchScale;
    juce::CachedValue<int> tuningSemitones;
    juce::CachedValue<int> tuningCents;
    juce::CachedValue<int> tuningOctaves;
    juce::CachedValue<float> songVolume;
    juce::CachedValue<bool> songMuted;
    juce::CachedValue<float> masterVolume;
    juce::CachedValue<float> isoPan;
    juce::CachedValue<float> isoEQ;
    juce::CachedValue<bool> isoEnabled;
    juce::CachedValue<double> centreFrequencyHz;

private:
    template <typename T>
    void storeValue (juce::CachedValue<T>& cv, const juce::Identifier& id, T value, juce::UndoManager* um = nullptr);

    bool updating = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspDataModel)
};
