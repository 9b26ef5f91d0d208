#pragma once

#include "model/DspDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <functional>
#include <memory>

class ChordRecognizer;

/** The song's chords and key: the chord markers, the key as analysed (`RealKey`) and as shown
    (`Key`), the transpositions that change the shown names (user, playback pitch, octaves), the
    estimated tuning and the chord display options, all in a "Tonal" tree.

    Shown key = `RealKey` transposed by the total transpose, where total transpose =
    `UserTranspose` + (`PitchTranspose` when `PitchChangesTranspose` is on, else 0).

    Message thread only. Registered as "Chords"; the song document hands it the song's "Tonal"
    tree with setChordsState() on every load. At its first setChordsState() the model joins the
    playback parameter model registered as "Dsp" (when one is registered), so that playback pitch
    shifting transposes the shown chords.
*/
class ChordsDataModel : private juce::ValueTree::Listener,
                        public DspDataModel::Listener
{
public:
    /** Receives the model's changes on the message thread. All callbacks default to nothing. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A new chord list was installed (or a song loaded); `undo` is the manager used, may be null. */
        virtual void chordsChanged (juce::ValueTree& /*chords*/, juce::UndoManager* /*undo*/) {}
        /** `RealKey` or `Key` changed. */
        virtual void keyChanged (const juce::String& /*realKey*/, int /*totalTranspose*/, const juce::String& /*key*/) {}
        /** Sent after a song load with the stored tuning estimate (Hz, cents). */
        virtual void estimatedTuningChanged (float /*tuningHz*/, float /*centsOff*/) {}
        /** A transposition value changed. */
        virtual void transposeChanged (int /*pitchTranspose*/, int /*userTranspose*/, int /*octaveTranspose*/, bool /*pitchChangesTranspose*/) {}
        /** The chord notation setting was applied. */
        virtual void chordNotationFormatChanged (int /*format*/) {}
    };

    /** What the model needs from neighbours that it cannot look up itself, given as functions.
        Every member may be left empty; the documented fallback is used then. */
    struct Hooks
    {
        /** Song length in seconds; empty: the end of the "totalRange" of the ViewAreaDataModel
            registered as "ViewArea". A length of 0 (or none) counts as 1.0 s. */
        std::function<double()> songLength;
        /** Reads an integer setting of the "AppSettings" tree, giving the default when absent;
            empty: the running AppSettings, or the default when there is none. */
        std::function<int (const juce::Identifier& key, int defaultValue)> readIntSetting;
    };

    /** Makes its own empty "Tonal" tree with an empty "Chords" child. */
    ChordsDataModel();

    /** Works on the given "Tonal" tree (the reference-chord lane's own instances); a missing
        "Chords" child is appended without undo. */
    explicit ChordsDataModel (juce::ValueTree tonalTree);

    ~ChordsDataModel() override;

    /** Installs the collaborators; call before the first setChordsState(). */
    void setHooks (Hooks newHooks);

    // ---- song tree ----------------------------------------------------------------------------

    /** Takes a song's "Tonal" tree over; `undo` (the song's manager) is passed on to chordsChanged
        and used to tell undo/redo apart later. Then notifies chords, key, tuning and transpose. */
    void setChordsState (juce::ValueTree tonalTree, juce::UndoManager* undo);

    /** The "Tonal" tree. */
    juce::ValueTree getState() const { return state; }

    /** The "Chords" list: one "Marker" per chord ("startTime", "endTime", "markerText", "markerColor"). */
    juce::ValueTree getChords() const { return chords; }

    /** Installs a new chord list: the first chord is made to start at 0 and the last to end at the
        song length, then it replaces the current list through `undo` (may be null). */
    void replaceChords (juce::ValueTree newChords, juce::UndoManager* undo);

    /** Replaces all chords by one "A" chord over the whole song. */
    void resetToSingleChord (juce::UndoManager* undo);

    // ---- key ----------------------------------------------------------------------------------

    /** Sets the key. With `viaPitchShift` the key is reached by shifting playback (the real key
        is swapped for its relative minor/major to match the mode, then the pitch transpose is set);
        otherwise `key` is the shown key (`keyIsShown`) or the real key and the other is derived.
        Names the transaction "Change Key" when it has no name yet, and closes it afterwards. */
    void changeKey (const juce::String& key, bool keyIsShown, bool viaPitchShift, juce::UndoManager* undo);

    /** 0..11 major, 12..23 minor, -1 for no key, of the shown key. */
    int getKeyIndex() const;

    juce::String getKey() const { return Key.get(); }
    juce::String getRealKey() const { return RealKey.get(); }

    // ---- transposition ------------------------------------------------------------------------

    /** Semitones of playback pitch shift; re-applies the key. No effect when unchanged. */
    void setPitchTranspose (int semitones, juce::UndoManager* undo);
    /** Semitones by which the user transposes chord names; re-applies the key. */
    void setUserTranspose (int semitones, juce::UndoManager* undo);
    /** Octaves of playback pitch shift; the key is not touched. No effect when unchanged. */
    void setOctaveTranspose (int octaves, juce::UndoManager* undo);
    /** Whether playback pitch shifting also transposes the shown chords and key; re-applies the key. */
    void setPitchChangesTranspose (bool on, juce::UndoManager* undo);

    /** `PitchTranspose` when `PitchChangesTranspose` is on, else 0. */
    int getPitchTransposeIfEnabled() const;
    int getUserTranspose() const;
    int getOctaveTranspose() const;
    /** `UserTranspose` + getPitchTransposeIfEnabled(). */
    int getTotalTranspose() const;

    /** Re-reads the playback pitch (semitones + cents / 100, rounded) and octaves from the
        playback parameter model; no undo. Nothing happens before the model joined one. */
    void updateTransposeFromDsp();

    /** Reacts to a change of the playback parameter tree: "pitch_scale" sets pitch and octave
        transpose, "tuning_octaves" the octave transpose; anything else is ignored. */
    void dspPropertyChanged (juce::ValueTree& dspTree, const juce::Identifier& property) override;

    /** Sets the estimated concert pitch (Hz) and its deviation (cents) through `undo`, then
        calls estimatedTuningChanged. */
    void setEstimatedTuning (float tuningHz, float centsOff, juce::UndoManager* undo);
    /** The estimated tuning frequency in Hz (440 until an estimate is stored). */
    float getEstimatedTuning() const { return EstimatedTuning.get(); }
    bool getPitchChangesTranspose() const { return PitchChangesTranspose.get(); }

    // ---- display options ----------------------------------------------------------------------

    /** Writes `ChordNotationFormat` (no undo) when it differs or is missing, then always notifies. */
    void setChordNotationFormat (int format);
    int getChordNotationFormat() const { return ChordNotationFormat.get(); }

    /** Writes `SimplifyTo` (no undo) when it differs or is missing; no callback. */
    void setSimplifyTo (int level);
    int getSimplifyTo() const { return SimplifyTo.get(); }

    /** Whether "Re-Analyze Chords" puts its result into a lane of its own (a plain flag of the
        running program, not stored in the song). */
    bool newTrack = false;

    /** Slider values of the analyzers panel, kept in memory only (index 0..5). */
    double getAnalysisPanelValue (int index) const;
    void setAnalysisPanelValue (int index, double value);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // ---- last recognition ---------------------------------------------------------------------

    /** Keeps the recognizer of the song's last chord analysis (its chroma stays readable);
        replaced by the next one, dropped when a song's chord state is loaded. Message thread. */
    void setLastRecognizer (std::shared_ptr<ChordRecognizer> recognizer);
    /** The recognizer of the last chord analysis of this song, or null. Message thread. */
    std::shared_ptr<ChordRecognizer> getLastRecognizer() const { return lastRecognizer; }

    // ---- stored values (bound without an undo manager; writes pass one explicitly) -------------
    juce::CachedValue<float> EstimatedTuning;
    juce::CachedValue<float> EstimatedCentsOff;
    juce::CachedValue<juce::String> Key;
    juce::CachedValue<juce::String> RealKey;
    juce::CachedValue<int> PitchTranspose;
    juce::CachedValue<int> UserTranspose;
    juce::CachedValue<int> OctaveTranspose;
    juce::CachedValue<bool> PitchChangesTranspose;
    juce::CachedValue<bool> BeatSync;
    juce::CachedValue<bool> AnalyzeBassRoot;
    juce::CachedValue<int> ChordNotationFormat;
    juce::CachedValue<int> SimplifyTo;

private:
    void bindAll (int notationDefault, int simplifyDefault);
    void fixChordBounds (juce::ValueTree& list) const;
    double currentSongLength() const;
    int readSetting (const juce::Identifier& key, int defaultValue) const;
    void reapplyKey();
    void notifyKeyChanged();
    void notifyTransposeChanged();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;

    bool dspListenerPending = true;
    DspDataModel* dsp = nullptr;
    juce::ValueTree state;
    juce::ValueTree chords;
    juce::UndoManager* songUndoManager = nullptr;
    std::array<double, 6> analysisPanelValues { 1.0, 1.0, 1.0, 1.0, 1.0, 0.96 };
    Hooks hooks;
    juce::ListenerList<Listener> listeners;
    std::shared_ptr<ChordRecognizer> lastRecognizer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordsDataModel)
};
