#pragma once

#include "app/Identifiers.h"
#include "model/ChordsDataModel.h"
#include "model/practice/TrainerDataModel.h"

#include <vector>

class DspDataModel;

/** The key trainer: transposes the loop, pass by pass, through a sequence of keys, each key a set
    number of passes ("KeyTrainerRepeatKey", 0 = wait for a manual step) and the whole sequence a
    set number of times ("KeyTrainerRepeatSequence", 0 = endless). The sequence is text (key names
    separated by blanks) and, for playback, a list of semitone offsets from the song's key, which
    the trainer writes to the DSP model's "tuning_semitones".

    Switching it on remembers the song's semitone shift ("KeyTrainerPreSemitones"); switching it
    off restores it with the current octaves and cents. Message thread only. */
class KeyTrainerDataModel : public TrainerDataModel,
                            private ChordsDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** "KeyTrainerEnabled" changed. */
        virtual void keyTrainerEnabledChanged (bool on) { juce::ignoreUnused (on); }
        /** Any property of the state tree changed (after the call above for "KeyTrainerEnabled"). */
        virtual void keyTrainerPropertyChanged (juce::ValueTree tree, const juce::Identifier& property)
        {
            juce::ignoreUnused (tree, property);
        }
        /** The song key changed (empty: the song has none). */
        virtual void keyTrainerSongKeyChanged (const juce::String& key) { juce::ignoreUnused (key); }
        /** The running position (key index, counters, finished), the key list or the song key moved. */
        virtual void keyTrainerStateChanged() {}
    };

    /** The predefined patterns by number (1 to 6), with the names the settings dialog shows. */
    static constexpr int kNumPatterns = 6;
    static const char* patternName (int pattern);
    static const std::vector<int>& patternOffsets (int pattern);

    explicit KeyTrainerDataModel (juce::ValueTree tree);
    ~KeyTrainerDataModel() override;

    /** Finds "Dsp" in the current DataModelStore (throws when missing) and listens to the
        registered chords model, once. */
    void initialise();

    void loadState (const juce::ValueTree& saved, juce::UndoManager* undoManager = nullptr) override;

    void setEnabled (bool on) override;
    /** Back to the first key with both counters 1; applies the key. */
    void restart() override;

    /** 0: a pass has finished; -1: previous key; other: next key. True when the sequence repeats
        are done (the first key is applied again all the same). */
    bool stepKey (int step);

    /** Stores a valid sequence text (an invalid one changes nothing). */
    void setSequence (const juce::String& text);
    void setRepeatKey (int repeats);
    void setRepeatSequence (int repeats);
    void setPredefinedPattern (int pattern);

    /** Empty when valid; else the first token that is no key name, or "Must enter at least ONE
        Key" for a text without tokens. */
    static juce::String validateSequence (const juce::String& text);
    /** The pattern's keys from the start key (the song key when empty), each followed by a blank. */
    juce::String makePredefinedSequence (int pattern, const juce::String& startKey = {}) const;
    /** The names of the offsets from the start key, spelled in its key, each followed by a blank. */
    static juce::String keySequenceText (const std::vector<int>& offsets, const juce::String& startKey);
    /** Each token's offset (0..11) above the song key's root. */
    static std::vector<int> parseKeySequence (const juce::String& text, const juce::String& songKey);
    /** Pitch class of a key name (A..G in either case, then nothing, "b" or "#"), or -1. */
    static int keyNamePitchClass (const juce::String& token);
    /** The root pitch class of a key name with an optional "m", or -1 for no key. */
    static int keyRoot (const juce::String& key);

    /** Writes the current key's offset to "tuning_semitones" while the trainer is on. */
    void applyKey();
    /** Rebuilds the key list from the song key (and a predefined pattern's text), folded to -5..6. */
    void rebuildKeys();

    int getCurrentKeyOffset() const;
    bool isKeyIndexOutOfRange() const;
    /** The name of the key now playing (the song key moved by the current offset); empty without
        a song key. */
    juce::String getCurrentKeyName() const;

    int getRepeatKey() const { return (int) state.getProperty (IDs::KeyTrainerRepeatKey, 1); }
    int getRepeatSequence() const { return (int) state.getProperty (IDs::KeyTrainerRepeatSequence, 1); }
    int getPreSemitones() const { return (int) state.getProperty (IDs::KeyTrainerPreSemitones, 0); }
    int getPredefinedPattern() const { return (int) state.getProperty (IDs::KeyTrainerPredefinedSeq, 1); }
    juce::String getSequence() const { return state[IDs::KeyTrainerSequence].toString(); }

    const juce::String& getSongKey() const noexcept { return songKey; }
    const juce::String& getRealKey() const noexcept { return realKey; }
    int getKeyIndex() const noexcept { return keyIndex; }
    const std::vector<int>& getKeyList() const noexcept { return keyList; }
    int getKeyRepeatCounter() const noexcept { return keyRepeatCounter; }
    int getSequenceRepeatCounter() const noexcept { return sequenceRepeatCounter; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    // ChordsDataModel::Listener: (real key, total transposition, key shown). The song key becomes
    // the shown key without the playback pitch shift.
    void keyChanged (const juce::String& realKey, int totalTranspose, const juce::String& key) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    /** The shown key as it would be without the playback pitch shift (the shown key itself when
        the pitch does not transpose it, or for no key). */
    juce::String keyWithoutPitchShift (const juce::String& shownKey) const;
    void sendStateChanged();
    void writeSemitones (int semitones);

    DspDataModel* dsp = nullptr;
    ChordsDataModel* chords = nullptr;
    juce::String songKey { "C" };
    int keyIndex = 0;
    juce::String realKey;
    std::vector<int> keyList;
    int keyRepeatCounter = 1, sequenceRepeatCounter = 1;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyTrainerDataModel)
};
