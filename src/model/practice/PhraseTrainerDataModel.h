#pragma once

#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/practice/TrainerDataModel.h"

class DspDataModel;
class TransportModel;

/** The phrase trainer: plays the loop at a start tempo a set number of times, then raises the tempo
    by an increment, pass by pass, until the end tempo has been played. Holds the settings (BPM
    values in its "Trainers" tree) and the running position (current tempo, repeat counter), and
    turns the current tempo into the song's playback speed (current tempo / the song's average
    tempo) through the DSP model.

    Switching it on remembers the song's speed ("PhrasePreTempo"); switching it off restores it.
    A song tempo of 0 (no beats yet) leaves the speed alone. Message thread only. */
class PhraseTrainerDataModel : public TrainerDataModel,
                               private BeatsDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** "PhraseTrainerEnabled" changed. */
        virtual void phraseTrainerEnabledChanged (bool on) { juce::ignoreUnused (on); }
        /** Any property of the state tree changed ("PhraseTrainerEnabled" before the call above). */
        virtual void phraseTrainerPropertyChanged (juce::ValueTree tree, const juce::Identifier& property)
        {
            juce::ignoreUnused (tree, property);
        }
        /** A song's state was loaded; the properties are announced again right after. */
        virtual void phraseTrainerStateLoaded() {}
        /** The running position (tempo, repeat counter, the looper's pass, finished) may have moved. */
        virtual void phraseTrainerProgressChanged() {}
    };

    explicit PhraseTrainerDataModel (juce::ValueTree tree);
    ~PhraseTrainerDataModel() override;

    /** Finds "Dsp", "Bars" and "Transport" in the current DataModelStore (throws when one is
        missing), listens to the beats model and takes the song tempo from it. */
    void initialise();

    void loadState (const juce::ValueTree& saved, juce::UndoManager* undoManager = nullptr) override;

    void setEnabled (bool on) override;
    /** Back to the start tempo, counter 1, the looper's pass 0; applies the tempo. */
    void restart() override;

    void setBpmRange (float start, float end);
    void setStartBpm (float bpm);
    void setEndBpm (float bpm);
    void setIncBpm (float bpm);
    void setNumRepeats (int repeats);

    /** Tempos from start to end (100 to 120 by 5: 5); at most 999. */
    int getNumSteps() const;

    /** 0: a pass has finished; -1: previous tempo; other: next tempo. True when the end tempo had
        already been played (nothing changes then). */
    bool stepTempo (int step);

    /** Sets the song's speed to current tempo / the song's average tempo while the trainer is on;
        nothing without a song tempo. */
    void applyTempo();

    float getStartBpm() const { return (float) state.getProperty (IDs::PhraseStartBpm, 0.0f); }
    float getEndBpm() const { return (float) state.getProperty (IDs::PhraseEndBpm, 0.0f); }
    float getIncBpm() const { return (float) state.getProperty (IDs::PhraseIncBpm, 0.0f); }
    int getNumRepeats() const { return juce::roundToInt ((float) state.getProperty (IDs::PhraseNumRepeats, 0.0f)); }
    float getPreTempo() const { return (float) state.getProperty (IDs::PhrasePreTempo, 1.0f); }

    double getCurrentTempo() const noexcept { return currentTempo; }
    int getRepeatCounter() const noexcept { return repeatCounter; }
    double getSongTempo() const noexcept { return songTempo; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    /** Tells every listener that the running position may have moved (the playroom controller
        calls it after each pass it handles). */
    void sendProgressChanged();

    // BeatsDataModel::Listener
    void avgBpmChanged (float bpm) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    float limitBpm (float bpm) const;

    DspDataModel* dsp = nullptr;
    BeatsDataModel* beats = nullptr;
    TransportModel* transport = nullptr;

    double currentTempo = 0.0;
    int repeatCounter = 0;
    double songTempo = 0.0;
    bool loading = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhraseTrainerDataModel)
};
