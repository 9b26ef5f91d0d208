#pragma once

#include "analysis/AlgoController.h"
#include "model/AnalysisRunFactory.h"

#include <functional>

/** The analysis side's maker of song documents' runs: each run is an AlgoController of the
    analyses it was made with (the program's: all five), bound to the document it was made for. The run's hooks reach that document through
    a weak reference, so a result that arrives after the document is gone does nothing, and the
    song's history is cleared only while the document is the current one: a late finish after
    another song became current never touches that song. Message thread only.
*/
class AlgoControllerRunFactory final : public AnalysisRunFactory
{
public:
    /** baseHooks gives the hooks each new run starts from (the step launchers, the shutdown flag,
        the lane tidying); the document's own hooks are set over them. */
    explicit AlgoControllerRunFactory (std::function<AlgoController::Hooks()> baseHooks = AlgoController::defaultHooks);

    /** The analyses a run does; the program's runs do all of them. */
    struct Steps
    {
        bool sections = true, chords = true, beats = true, key = true, tuning = true;
    };

    AlgoControllerRunFactory (std::function<AlgoController::Hooks()> baseHooks, Steps steps);

    std::unique_ptr<AnalysisRun> createRun (SongDocument& document, juce::UndoManager* undoManager) override;
    void enableAnalysisCommands() override;

private:
    std::function<AlgoController::Hooks()> baseHooks;
    Steps steps;
};
