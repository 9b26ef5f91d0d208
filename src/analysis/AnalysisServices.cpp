#include "analysis/AnalysisServices.h"

#include "analysis/AlgoController.h"
#include "analysis/Analyzers.h"
#include "analysis/DefaultSignatureGridFitter.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"

namespace
{
const DefaultSignatureGridFitter kGridFitter; // keeps no state

std::unique_ptr<AlgoController>& currentController()
{
    static std::unique_ptr<AlgoController> c;
    return c;
}


// The hooks of a run bind to the document the run was started for: a finish that arrives after
// another song became current never touches that song.
AlgoController::Hooks hooksFor (SongDocument* document)
{
    auto hooks = AlgoController::defaultHooks();
    const juce::WeakReference<SongDocument> weak (document);
    hooks.songUndoManager = [weak]() -> juce::UndoManager*
    {
        if (auto* doc = weak.get())
            return &doc->getUndoManager();
        return nullptr;
    };
    hooks.finished = [weak]
    {
        if (auto* doc = weak.get())
            doc->updateTrackLanes();
    };
    hooks.keyNotFound = [weak]
    {
        if (auto* doc = weak.get())
        {
            doc->setComputeFlag (IDs::computeKey, false);
            doc->updateTrackLanes();
        }
    };
    hooks.clearSongHistory = [weak]
    {
        auto* doc = weak.get();
        const auto& current = coreServices().currentDocument;
        if (doc == nullptr || (current && current() != doc))
            return;
        doc->clearUndoHistory();
        doc->setChangedFlag (false);
    };
    return hooks;
}
} // namespace

void addAnalysisServices (CoreServices& core)
{
    core.exactGridFitter = &kGridFitter;

    auto& services = core.documentServices;
    services.startAnalysis = [] (juce::UndoManager* undoManager)
    {
        const auto& currentDocument = coreServices().currentDocument;
        SongDocument* document = currentDocument ? currentDocument() : nullptr;
        auto& controller = currentController();
        // The previous run's late results die with it.
        if (controller != nullptr)
            controller->AbortProcessing();
        controller.reset();
        controller = std::make_unique<AlgoController> (true, true, true, true, true, undoManager, hooksFor (document));
        controller->start();
    };
    services.isAnalysisRunning = []
    {
        const auto& controller = currentController();
        return controller != nullptr && controller->isRunning() && ! controller->isAborted();
    };
    services.abortAnalysis = []
    {
        if (auto& controller = currentController(); controller != nullptr && ! controller->isAborted())
        {
            const bool wasRunning = controller->isRunning();
            controller->AbortProcessing();
            // The closed song's run never finishes; the commands must not stay disabled with it.
            if (wasRunning)
                Analyzers::setCommandsEnabled (true);
        }
    };
    services.setAnalysisCommandsEnabled = [] (bool enabled) { Analyzers::setCommandsEnabled (enabled); };
}

AlgoController* getCurrentAlgoController()
{
    return currentController().get();
}

void shutdownAnalysisServices()
{
    auto& controller = currentController();
    if (controller != nullptr)
        controller->AbortProcessing();
    controller.reset();
}
