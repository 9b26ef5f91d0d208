#pragma once

#include "model/BeatsDataModel.h"
#include "model/DspDataModel.h"
#include "model/TimeSignatureDataModel.h"
#include "model/practice/MetronomeDataModel.h"

class MetronomeAudioSource;

/** Connects the metronome's settings and the song's beat data to the click source.

    Settings (running state, tempo, meter, volume, pan, sounds, subdivisions) go straight to the
    source's atomic setters; the tempo is always "MetronomeBPM" times the song's speed. New beat
    data travel to the audio thread as a type-15 command, time signatures of songs without an
    exact grid as type-16 commands, both through the application's DspCommunicator.

    Message thread only. Finds "Metronome", "Dsp", "Bars" and "TimeSignatures" in the current
    DataModelStore (a missing one throws the store's message); the source is not owned.
*/
class MetronomeController : public BeatsDataModel::Listener,
                            public DspDataModel::Listener,
                            public TimeSignatureDataModel::Listener,
                            public MetronomeDataModel::Listener
{
public:
    explicit MetronomeController (MetronomeAudioSource* source);
    ~MetronomeController() override;

    // ---- MetronomeDataModel::Listener
    using BeatsDataModel::Listener::bpmChanged;
    void runStateChanged (bool running, bool transportStopped) override;
    void bpmChanged (float bpm, float speed) override;
    void timeSignatureChanged (int beatsPerBar, int beatUnit) override;
    void volumeChanged (float volume) override;
    void panChanged (double pan) override;
    void soundChanged (int slot, int sound) override;
    void subdivisionsChanged (int subdivisions) override;

    // ---- DspDataModel::Listener
    void dspPropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // ---- BeatsDataModel::Listener
    void beatTimingsChanged (std::shared_ptr<const BeatTimings> timings, bool barsMoved, bool isRefresh) override;

    // ---- TimeSignatureDataModel::Listener
    void timeSignaturesChanged (juce::ValueTree& tree, void* source) override;

private:
    MetronomeAudioSource* source;
    MetronomeDataModel* metronome;
    DspDataModel* dsp;
    BeatsDataModel* beats;
    TimeSignatureDataModel* timeSignatures;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeController)
};
