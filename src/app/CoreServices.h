#pragma once

#include "app/SongDocumentServices.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class AnalysisLanes;
class AudioEngine;
class DspCommandSink;
class ExactGridFitter;
class MainView;
class MarkerPalette;
class MetronomeAudioSource;
class ProgramAccess;
class ProgressMonitoredThreadPool;
class SongAudioPlayer;
class SongDocument;
class SongDocumentDialogs;
class WaveformRendererFactory;

/** Everything the core (models, audio, analysis) needs from the program around it, in one place.

    The application fills one of these and installs it for its whole run with a Scope (tests install
    their own the same way); the core reads the installed one through coreServices(). Without an
    installed object the core sees an empty one: no pool (work runs on the calling thread), no
    engine or player, prompts that refuse and log, and no program interfaces (each member says what
    its absence means).

    Members are filled on the message thread. The pool, the audio objects and the beat model file
    may be read from any thread (atomics and a lock); everything else is message thread only.
*/
class CoreServices
{
public:
    CoreServices();
    ~CoreServices();

    //==============================================================================
    // Shared with background and audio threads (atomic)

    /** The pool that background loads and analysis jobs run on; null runs them on the caller. Not owned. */
    std::atomic<ProgressMonitoredThreadPool*> jobPool { nullptr };
    /** The program's audio engine, song player and model-to-processor command bridge (the
        DspCommunicator, reached through its command-sink side). Not owned; the owner clears each
        before destroying it. */
    std::atomic<AudioEngine*> audioEngine { nullptr };
    std::atomic<SongAudioPlayer*> player { nullptr };
    std::atomic<DspCommandSink*> dspCommunicator { nullptr };

    /** The beat network file: an empty File means the installed "models/beats.onnx" (any thread). */
    juce::File getBeatModelFile() const;
    void setBeatModelFile (const juce::File& file);

    //==============================================================================
    // Message thread only

    /** The metronome's click source (the count-in installs its click callback there); null
        without a program. Not owned; the owner clears it before destroying it. */
    MetronomeAudioSource* metronomeSource = nullptr;

    /** The questions, messages and file choosers of the core; null means prompts that refuse
        (choose no file, answer no) and log. Not owned. */
    SongDocumentDialogs* dialogs = nullptr;
    /** The dialogs in use: the installed ones, else the refusing default. */
    SongDocumentDialogs& getDialogs() const;

    /** The main window: command-state refreshes and the work area's zoom; null: neither. Not owned. */
    MainView* mainView = nullptr;

    /** Makes the drawing side of a waveform display (the program's renderer); null: none. Not owned. */
    WaveformRendererFactory* rendererFactory = nullptr;

    /** The palette of new section markers; null: the model's own grey. Not owned. */
    MarkerPalette* markerPalette = nullptr;

    /** Fits an exact bar grid (the analysis side's fitter); null: tempo edits keep the plain grid.
        Not owned. */
    const ExactGridFitter* exactGridFitter = nullptr;

    /** The lanes the analyses act on after a run (the work area's); null: the analyses leave the
        lanes as the models made them and offer no extra lanes. Not owned. */
    AnalysisLanes* analysisLanes = nullptr;

    /** The services each new song document takes. */
    SongDocumentServices documentServices;

    /** The program as its views reach it (ui/ProgramAccess: its windows, work area, theme, label
        schemes); the core below the views never calls it. Null without a program. Not owned. */
    ProgramAccess* programAccess = nullptr;

    /** The song document the main window shows: null without a main view, without a song and
        once shutdown has begun. */
    SongDocument* currentDocument() const;

    /** Whether the program's shutdown has begun (the main view says; false without one). */
    bool isShuttingDown() const;

    //==============================================================================
    /** Installs services for its lifetime and restores the ones before it when it ends (nesting
        allowed, innermost wins). Message thread. */
    class Scope
    {
    public:
        explicit Scope (CoreServices& services);
        ~Scope();

    private:
        CoreServices* previous = nullptr;
        CoreServices& installed;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

private:
    mutable std::mutex modelFileLock;
    juce::File beatModelFile;

    JUCE_DECLARE_NON_COPYABLE (CoreServices)
};

/** The installed services, or an empty set when none is installed. Any thread may call it; the
    members say which thread may read them. */
CoreServices& coreServices();
