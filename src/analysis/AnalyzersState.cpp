/*
 * Keeps track of which analyses are running and has the main view refresh its commands when that,
 * or their general enabling, changes. Setting a running state goes through runningFlag, which maps
 * a kind to its flag, and ends in refreshCommandStates, which does nothing without a main view.
 * Running all algorithms again is left to the open document and refused during a section analysis
 * or shutdown.
 */
#include "analysis/Analyzers.h"

#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/MainView.h"
#include "model/SongDocument.h"
#include "model/practice/StemsDataModel.h"

#include <juce_events/juce_events.h>

void Analyzers::setCommandsEnabled (bool enabled)
{
    JUCE_ASSERT_MESSAGE_THREAD
    commandsEnabled = enabled;
    refreshCommandStates();
}

bool Analyzers::isAnalysisRunning (int kind)
{
    const bool* flag = runningFlag (kind);
    return flag != nullptr && *flag;
}

void Analyzers::setAnalysisRunning (int kind, bool running)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (bool* flag = runningFlag (kind))
    {
        *flag = running;
        refreshCommandStates();
    }
}

void Analyzers::refreshCommandStates()
{
    if (auto* view = coreServices().mainView)
        view->refreshCommandStatus();
}

// Null for an unknown kind: isAnalysisRunning then answers false, and setAnalysisRunning neither
// changes nor refreshes anything.
bool* Analyzers::runningFlag (int kind)
{
    switch (kind)
    {
        case beatsKind:    return &beatsRunning;
        case sectionsKind: return &sectionsRunning;
        case chordsKind:   return &chordsRunning;
        case keyKind:      return &keyRunning;
        default:           return nullptr;
    }
}

void Analyzers::reRunAllAlgorithms (bool withUndo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& services = coreServices();
    if (sectionsRunning || services.isShuttingDown())
        return;
    auto* document = services.currentDocument();
    if (document != nullptr)
        document->runAllAlgorithms (withUndo);
}

void Analyzers::toggleStems()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* stems = DataModelStore::TryGet<StemsDataModel>())
        stems->toggleStemsEnabled();
}
