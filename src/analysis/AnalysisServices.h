#pragma once

class CoreServices;

/** Fills the analysis side of the services once at start-up (message thread): the exact bar-grid
    fitter of the beats model, and the maker of the song documents' analysis runs
    (an AlgoControllerRunFactory in documentServices.analysisRuns). The other members are left as
    they are. A run asks the installed services for the current document and the shutdown flag.
    Call before the first song opens. */
void addAnalysisServices (CoreServices& services);
