#pragma once

#include "model/SongDocumentServices.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace juce { class ApplicationCommandTarget; }

class AudioEngine;
class ExtraLane;
class DspCommandSink;
class MetronomeAudioSource;
class ExactBeatGrid;
class ExactBeatTimes;
class ProgressMonitoredThreadPool;
class SongAudioPlayer;
class SongDocument;
class SongDocumentDialogs;
class WaveformDisplayData;
class WaveformRenderer;
struct TimeSignatureInfo;
template <typename SampleType> class AudioMinMaxSupplier;
namespace juce { class ApplicationCommandManager; }

/** Everything the core (models, audio, analysis) needs from the program around it, in one place.

    The application fills one of these and installs it for its whole run with a Scope (tests install
    their own the same way); the core reads the installed one through coreServices(). Without an
    installed object the core sees an empty one: no pool (work runs on the calling thread), no
    engine or player, prompts that refuse and log, and empty hooks that do nothing.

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

    /** Asks the program to refresh its command states asynchronously (menus, buttons). */
    std::function<void()> refreshCommandStatus;

    /** The program's command manager, for views that register commands or show them in menus;
        null without a program (views then act on their own). Not owned. */
    juce::ApplicationCommandManager* commandManager = nullptr;
    /** Zooms the main view to fit a range (the zoom command's id, the time it was asked at). */
    std::function<void (int commandId, double time)> zoomToFit;

    /** Makes the drawing side of a waveform display (the program's renderer); empty: none. */
    std::function<std::unique_ptr<WaveformRenderer> (std::shared_ptr<WaveformDisplayData>,
                                                     const AudioMinMaxSupplier<float>*)> rendererFactory;

    /** The next colour of the marker palette for a new section marker; empty: the model's own. */
    std::function<juce::Colour()> nextMarkerColour;

    /** Fits an exact bar grid to beats, chord and section changes and the time signatures (the
        analysis side's fitter); empty: tempo edits keep the plain grid. */
    std::function<std::shared_ptr<const ExactBeatGrid> (
        std::shared_ptr<const ExactBeatTimes>, const std::vector<double>& chordTimes,
        const std::vector<double>& sectionTimes, const std::vector<int>& meterCandidates,
        const std::vector<TimeSignatureInfo>& timeSignatures, double songEnd)> exactGridFitter;

    /** The services each new song document takes. */
    SongDocumentServices documentServices;

    /** What analysis runs need of the program: the main window's current document (null when
        none), whether shutdown has begun, and the lane tidying and chord colouring after a run. */
    std::function<SongDocument*()> currentDocument;
    std::function<bool()> isShuttingDown;
    std::function<void()> tidyLanes;
    std::function<void (juce::ValueTree& chords)> colourChordMarkers;
    /** Simplify all chords of the main chord lane (by "SimplifyChords") and tidy their timings to
        beats, recording on the lane's undo manager without a transaction of their own (after a
        chord re-analysis); empty: nothing. */
    std::function<void()> simplifyChordLane;
    std::function<void()> tidyChordLane;
    /** The work area's bar lane, which carries out the beat-grid commands (halve/double, shifts,
        edit modes) for the application as well; null while there is none. */
    std::function<juce::ApplicationCommandTarget*()> beatGridLane;

    /** Makes an extra lane of a kind with the given header name and shows it under the song's
        lanes; empty (or a null result): the program offers none. */
    std::function<std::shared_ptr<ExtraLane> (int kind, const juce::String& name)> addExtraLane;
    /** Takes an extra lane away again (a failed or stopped analysis into it). */
    std::function<void (const std::shared_ptr<ExtraLane>&)> removeExtraLane;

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
