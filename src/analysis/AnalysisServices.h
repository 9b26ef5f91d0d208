#pragma once

#include "model/SongDocument.h"

class AlgoController;
class CoreServices;

/** Fills the analysis side of the services once at start-up (message thread): the exact bar-grid
    fitter of the beats model, and the analysis members of the song documents' services
    (startAnalysis, isAnalysisRunning, abortAnalysis, setAnalysisCommandsEnabled). The other
    members are left as they are. A run asks the installed services for the current document
    and the shutdown flag. Call before the first song opens. */
void addAnalysisServices (CoreServices& services);

/** The controller of the current run (or of the last one), or null. Message thread. */
AlgoController* getCurrentAlgoController();

/** Aborts and destroys the current controller (at shutdown, before the models go). */
void shutdownAnalysisServices();
