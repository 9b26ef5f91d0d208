#pragma once

#include "analysis/LambdaTimer.h"
#include "analysis/beats/BeatAccents.h"
#include "analysis/jobs/BarDetectorJob.h"
#include "analysis/jobs/ChordEstimatorJob.h"
#include "analysis/jobs/SectionJobInput.h"
#include "analysis/jobs/TuningEstimatorJob.h"
#include "music/ExactBeatTimes.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioDataModel;
class BeatsDataModel;
class ChordsDataModel;
class SectionsDataModel;

/** Runs the fixed sequence of analyses on one song: tuning, then beats with a first bar grid,
    then chords and sections side by side, the key as soon as the chords are in, and last a bar
    fitting that refits the grid to the chord and section changes. Each background step is a job
    on the analysis pool; results come back on the message thread and go into the models.

    Made by the owner (one per run; never restarted) with the steps to run and an UndoManager
    (null for the automatic analysis of a newly loaded song, whose undo history is cleared
    300 ms after it finishes). Every step that ends Failed or Aborted by the user ends the run:
    the analysis commands are re-enabled. AbortProcessing (the song closes) drops every later
    result; late results of a destroyed controller are dropped too.

    Chord recognition and section detection are steps of their own subsystems: they run through
    the launchers in Hooks. Without a launcher the step is skipped, the song keeps its markers
    and its document still records it as not analysed.

    Message thread only. Needs "Chords", "Sections", "Bars", "Audio", "TimeSignatures" and "Dsp"
    in the current DataModelStore (a missing one throws as the store does).
*/
class AlgoController
{
public:
    /** How a chord or section step ended. */
    enum class StepStatus
    {
        Completed,
        Aborted,
        Failed
    };

    /** Result of a chord step: a "Chords" tree of "Marker" children. */
    using ChordsDone = std::function<void (const juce::ValueTree& chords, StepStatus)>;
    /** Result of a section step: a "Hierarchy" tree. */
    using SectionsDone = std::function<void (const juce::ValueTree& hierarchy, StepStatus)>;
    /** Result of the tuning step: frequency (Hz), deviation (semitones) and status. */
    using TuningDone = std::function<void (double frequency, double deviation, TuningEstimator::CallbackStatus)>;
    /** Result of the beat step: the beat times (seconds), per beat the beat network's downbeat
        activation (null without one) and status. */
    using BeatsDone = std::function<void (std::shared_ptr<std::vector<double>> beats,
                                          std::shared_ptr<const std::vector<float>> downbeats,
                                          BarDetectorTask::CallbackStatus)>;

    /** Inputs of the chord and section steps. */
    struct StepInput
    {
        std::shared_ptr<std::vector<double>> signal; ///< mono, 11025 Hz
        double tuningHz = 0.0;                       ///< 0 while not estimated
        float tuningDeviation = 0.0f;                ///< semitones
        std::shared_ptr<std::vector<double>> beatTimes;
        float averageBpm = 120.0f;
        std::string chordModel = "Best";             ///< the "ChordModel" setting

        /** What a section job takes of this (no job name: the default; in the background). */
        SectionJobInput sectionJobInput() const
        {
            return { .signal = signal, .beatTimes = beatTimes, .tuningFrequency = tuningHz, .tuningDeviation = tuningDeviation };
        }
    };

    /** What the controller needs of the application and of the other analyses. Every member may
        be empty (then that part is skipped). */
    struct Hooks
    {
        /** The song's UndoManager, which the bar grids always go through. */
        std::function<juce::UndoManager*()> songUndoManager;
        /** The run finished (the song's analyzers panel is refreshed). */
        std::function<void()> finished;
        /** Clears the song's undo history and unsaved-changes mark (automatic analysis only). */
        std::function<void()> clearSongHistory;
        /** True once the application shuts down. */
        std::function<bool()> isShuttingDown;
        /** Tidies the section and chord lanes after the final bar fitting. */
        std::function<void()> tidyLanes;
        /** The key step ran but the chords name no key (no chord with a root, as in a drums-only
            song): the key analysis is done all the same. */
        std::function<void()> keyNotFound;
        /** Colours new chord markers with the chord lane's label set. */
        std::function<void (juce::ValueTree& chords)> colourChordMarkers;
        /** Starts the tuning estimate over the mono 11025 Hz signal of the given length (seconds);
            calls done on the message thread. Empty: a TuningEstimatorJob on the pool. */
        std::function<void (std::shared_ptr<std::vector<double>> signal, double lengthSeconds, TuningDone done)> launchTuning;
        /** Starts beat detection over the mono 11025 Hz signal; calls done on the message thread.
            Empty: a BarDetectorJob on the pool. */
        std::function<void (std::shared_ptr<std::vector<double>> signal, BeatsDone done)> launchBeats;
        /** Starts chord recognition; calls done on the message thread. */
        std::function<void (const StepInput&, ChordsDone done)> launchChords;
        /** Starts section detection; calls done on the message thread. */
        std::function<void (const StepInput&, SectionsDone done)> launchSections;
        /** A step's result arrived (tuningBit, beatsBit, chordsBit or sectionsBit) with its
            status, before the run acts on it; a beat step that found fewer than two beats counts
            as Completed. For a caller that reports how a run went (the command-line analysis). */
        std::function<void (uint32_t stepBit, StepStatus)> stepEnded;
    };

    /** Step bits of the requested and started masks. */
    enum StepBits : uint32_t
    {
        tuningBit = 0x01,
        beatsBit = 0x02,
        chordsBit = 0x04,
        barGridBit = 0x08,
        sectionsBit = 0x10,
        keyBit = 0x20
    };

    AlgoController (bool sections, bool chords, bool beats, bool key, bool tuning, juce::UndoManager* undoManager,
                    Hooks hooks = defaultHooks());
    ~AlgoController();

    /** Disables the analysis commands and runs the first steps; nothing when already running. */
    void start();

    /** The song closes: drops every later result and starts no further step. */
    void AbortProcessing();

    bool isRunning() const noexcept { return running; }
    bool isAborted() const noexcept { return aborted; }
    /** Steps not yet completed (StepBits); non-zero after a run that ended early. */
    uint32_t getRequestedSteps() const noexcept { return requested; }
    bool hasStepsRequested() const noexcept { return requested != 0; }

    /** The hooks new controllers get: the chord and section jobs on the pool, and the shutdown
        flag, lane tidying and chord colouring of the installed CoreServices. */
    static Hooks defaultHooks();

    /** The chord step as the program runs it: a ChordEstimatorJob on the pool over the step's
        input, with the chord method chordMethod (chordMethodFromNumber) and, for a comparison of
        chord settings, a variant of the models and decoder. defaultHooks uses (0, {}). */
    static std::function<void (const StepInput&, ChordsDone)> chordJobLauncher (int chordMethod = 0,
                                                                                ChordEstimatorJob::Variant variant = {});

    /** The section step as the program runs it: the hierarchical analysis on the pool. With a
        cuesFile, the job also writes the cues of the boundaries its levels offer there (to train
        the boundary model on). defaultHooks uses it without. */
    static std::function<void (const StepInput&, SectionsDone)> sectionJobLauncher (std::string cuesFile = {});

    /** Playback cents that cancel a song's tuning at tuningHz: 0 within 3 cents of A = 440 Hz. */
    static int playbackCentsForTuning (float tuningHz);

private:
    void runNextAlgorithm();
    void computeTuning();
    void computeBeats();
    void computeChords();
    void computeSections();
    void computeKey (const juce::ValueTree& chords);
    void computeBarGrid();
    void finishProcessing();
    void loadExistingBeats();
    /** The accents of the analysed beats in the song's analysis copy; null without audio. */
    std::shared_ptr<const BeatAccents> measureAccents (const std::vector<double>& beats,
                                                       const std::vector<float>* downbeats) const;

    void onTuningEstimated (double frequency, double deviation, TuningEstimator::CallbackStatus status);
    void onBeatsEstimated (std::shared_ptr<std::vector<double>> beats, std::shared_ptr<const std::vector<float>> downbeats,
                           BarDetectorTask::CallbackStatus status);
    void onChordsEstimated (const juce::ValueTree& chords, StepStatus status);
    void onSectionsEstimated (const juce::ValueTree& hierarchy, StepStatus status);

    bool acceptsResults() const noexcept { return running && ! aborted && requested != 0; }
    void completeStep (uint32_t bit);
    juce::UndoManager* songUndoManager() const;
    bool shuttingDown() const;
    StepInput makeStepInput();
    void reportStep (uint32_t bit, StepStatus status) const;

    juce::UndoManager* undoManager = nullptr;
    bool running = false;
    bool aborted = false;
    uint32_t requested = 0;
    uint32_t started = 0;
    /** The sections step of this run stored a new hierarchy (its lists go onto the final bars). */
    bool sectionsAnalysed = false;
    double tuningFrequency = 0.0;
    float tuningDeviation = 0.0f;
    juce::ValueTree beatsTree;
    std::shared_ptr<std::vector<double>> beatTimes;
    std::shared_ptr<const ExactBeatTimes> exactBeatTimes;
    /** The analysed beats' accents, measured once after the beat analysis (null when the run
        keeps the song's beats). */
    std::shared_ptr<const BeatAccents> beatAccents;
    float averageTempo = 120.0f;
    std::string keyName;
    juce::ValueTree chordsTree;
    ChordsDataModel* chordsModel = nullptr;
    SectionsDataModel* sectionsModel = nullptr;
    BeatsDataModel* beatsModel = nullptr;
    AudioDataModel* audioModel = nullptr;
    juce::ValueTree sectionsTree;
    Hooks hooks;
    LambdaTimer finishTimer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AlgoController)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlgoController)
};
