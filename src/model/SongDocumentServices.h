#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class SongDocument;

/** What the document reaches outside the models: the analysis sequence, the work area's
    lanes, the player and the main window. Every member may stay empty (then nothing happens;
    queries answer false). The application installs them in its CoreServices; each new document
    takes a copy. */
struct SongDocumentServices
{
    /** Replaces the analysis sequence by a new one with all analyses and starts it. */
    std::function<void (juce::UndoManager* undoManager)> startAnalysis;
    std::function<bool()> isAnalysisRunning;
    std::function<void()> abortAnalysis;
    std::function<void (bool)> setAnalysisCommandsEnabled;

    /** WaveformWorkArea: whether one exists, its five lane flags, and lane visibility. */
    std::function<bool()> hasWorkArea;
    std::function<void (bool, bool, bool, bool, bool)> setTracksEnabledState;
    std::function<bool (int laneKind)> isTrackVisible;
    std::function<void (int laneKind, bool)> setTrackVisible;

    /** The "Show Waveform" command, invoked asynchronously for a new song. */
    std::function<void()> showWaveform;
    /** Starts playback (TheApp::play). */
    std::function<void()> play;
    /** SongAudioPlayer: the read position is at the end; switch to stems (true) or the song. */
    std::function<bool()> playerIsAtEnd;
    std::function<void (bool stems)> switchPlayerSource;
    /** The main window's content takes the keyboard focus. */
    std::function<void()> focusContent;
    /** Whether this document is the main window's current one. */
    std::function<bool (const SongDocument&)> isCurrentDocument;
    /** TheApp::ReextractVideoAudio. */
    std::function<bool (SongDocument&)> reextractVideoAudio;
};
