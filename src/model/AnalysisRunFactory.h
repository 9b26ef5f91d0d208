#pragma once

#include "model/AnalysisRun.h"

#include <memory>

namespace juce { class UndoManager; }
class SongDocument;

/** Makes the song documents' analysis runs; the analysis side implements it and installs it in
    the services every new document takes. Message thread only.
*/
class AnalysisRunFactory
{
public:
    virtual ~AnalysisRunFactory() = default;

    /** A new, unstarted run of every analysis over the song's models for document. Its results go
        through undoManager; null is the automatic analysis of a newly loaded song, whose history
        is cleared after the run while document is the current one. The run reaches document only
        while the document exists. The caller owns the run. */
    virtual std::unique_ptr<AnalysisRun> createRun (SongDocument& document, juce::UndoManager* undoManager) = 0;

    /** Enables the analysis commands (a loaded song with nothing to analyse). */
    virtual void enableAnalysisCommands() = 0;
};
