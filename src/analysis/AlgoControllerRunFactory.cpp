/*
 * Makes a song document's analysis run out of an AlgoController and ties its callbacks to that
 * document. createRun takes a fresh set of base hooks, bindToDocument overwrites four of them with
 * lambdas that hold the document weakly, and the new run passes the set to the controller it owns.
 * Each of these lambdas looks the document up again when it is called.
 */
#include "analysis/AlgoControllerRunFactory.h"

#include "analysis/Analyzers.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "model/SongDocument.h"

namespace
{
/** A song document's run: one AlgoController, deleted with the run. */
class AlgoControllerRun final : public AnalysisRun
{
public:
    // The five steps are plain bools passed by position, so swapping two of them would still
    // compile.
    AlgoControllerRun (const AlgoControllerRunFactory::Steps& steps, juce::UndoManager* undoManager,
                       AlgoController::Hooks hooks)
        : controller (steps.sections, steps.chords, steps.beats, steps.key, steps.tuning, undoManager, std::move (hooks))
    {
    }

    void start() override { controller.start(); }

    // An aborted run counts as stopped at once, even while the controller still reports that it is
    // running.
    bool isRunning() const override { return controller.isRunning() && ! controller.isAborted(); }

    void abort() override
    {
        if (controller.isAborted())
            return;
        // Read before the abort, because the controller's answer may change with it.
        const bool wasRunning = controller.isRunning();
        controller.AbortProcessing();
        // The closed song's run never finishes; the commands must not stay disabled with it.
        if (wasRunning)
            Analyzers::setCommandsEnabled (true);
    }

private:
    AlgoController controller;
};

// The hooks of a run bind to the document the run was made for: a finish that arrives after
// another song became current never touches that song.
AlgoController::Hooks bindToDocument (AlgoController::Hooks hooks, SongDocument& document)
{
    const juce::WeakReference<SongDocument> weak (&document);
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
        auto* current = coreServices().currentDocument();
        // With no current document the history is still cleared; a different current document is
        // what blocks it.
        if (doc == nullptr || (current != nullptr && current != doc))
            return;
        doc->clearUndoHistory();
        doc->setChangedFlag (false);
    };
    return hooks;
}
} // namespace

AlgoControllerRunFactory::AlgoControllerRunFactory (std::function<AlgoController::Hooks()> hooks)
    : baseHooks (std::move (hooks))
{
}

AlgoControllerRunFactory::AlgoControllerRunFactory (std::function<AlgoController::Hooks()> hooks, Steps stepsToRun)
    : baseHooks (std::move (hooks)),
      steps (stepsToRun)
{
}

std::unique_ptr<AnalysisRun> AlgoControllerRunFactory::createRun (SongDocument& document, juce::UndoManager* undoManager)
{
    // Calling an empty std::function would throw, so a factory without base hooks starts from
    // default ones.
    auto hooks = baseHooks ? baseHooks() : AlgoController::Hooks {};
    return std::make_unique<AlgoControllerRun> (steps, undoManager, bindToDocument (std::move (hooks), document));
}

void AlgoControllerRunFactory::enableAnalysisCommands()
{
    Analyzers::setCommandsEnabled (true);
}
