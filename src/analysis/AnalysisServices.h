#pragma once

#include "model/SongDocument.h"

#include <functional>

class AlgoController;

/** What the analysis services need of the application object. Every member may be empty. */
struct AnalysisHost
{
    /** The main window's current song document; null when there is none. */
    std::function<SongDocument*()> currentDocument;
    /** True once shutdown has begun. */
    std::function<bool()> isShuttingDown;
    /** Tidies the work area's section and chord lanes after the final bar fitting. */
    std::function<void()> tidyLanes;
    /** Colours chord markers with the chord lane's label set ("ChordLabelSet"). */
    std::function<void (juce::ValueTree& chords)> colourChordMarkers;
};

/** Installs the analysis side once at start-up (message thread): the exact bar-grid fitter of the
    beats model and the hooks of new analysis controllers. Call before the first song opens. */
void installAnalysisServices (AnalysisHost host);

/** Fills the analysis members of a song document's services (startAnalysis, isAnalysisRunning,
    abortAnalysis, setAnalysisCommandsEnabled); the other members are left as they are. */
void addAnalysisServices (SongDocument::Services& services);

/** The controller of the current run (or of the last one), or null. Message thread. */
AlgoController* getCurrentAlgoController();

/** Aborts and destroys the current controller (at shutdown, before the models go). */
void shutdownAnalysisServices();
