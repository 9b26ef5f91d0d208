#pragma once

// The program's own analysis of one song, without a window: the song is opened as a new song
// document over the program's data models, its audio loads on a job pool, and the document's own
// analysis run (the one the program starts when a song has loaded) runs to its end. What the
// command-line tools print and time is then read from the models the run wrote into.

#include "analysis/AlgoController.h"
#include "analysis/AlgoControllerRunFactory.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "services/AppDataModels.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ProgressMonitoredThreadPool;
class SongDocument;

class SongAnalysisSession
{
public:
    struct Settings
    {
        /** The analyses of the run; the program's runs do all of them. */
        AlgoControllerRunFactory::Steps steps;
        /** Changes the run's hooks (another chord method or section method for a comparison);
            may be empty: the program's hooks. */
        std::function<void (AlgoController::Hooks&)> adjustHooks;
        /** Worker threads of the job pool (the program's pool has 3). */
        int poolThreads = 3;
        /** The beat network file the run loads, as the program's beat-model setting does; empty:
            the built-in network. */
        juce::File beatModelFile;
    };

    /** How the run went. */
    struct Outcome
    {
        bool audioLoaded = false;
        /** The steps whose result arrived Completed (AlgoController::StepBits). */
        uint32_t completedSteps = 0;
        /** The steps whose result arrived Failed or Aborted. */
        uint32_t failedSteps = 0;
        /** The last "ERROR: " line the run logged, if any. */
        std::string lastError;
    };

    explicit SongAnalysisSession (Settings settings);
    ~SongAnalysisSession();

    /** Opens file as a new song (never saved), loads its audio and runs the song's analysis to its
        end, pumping the message loop. Throws std::runtime_error when the audio cannot be loaded
        or the run does not end within timeoutMs. Call once. */
    Outcome analyse (const juce::File& file, int timeoutMs = 30 * 60 * 1000);

    AppDataModels& getModels() noexcept { return *models; }
    SongDocument* getDocument() noexcept { return document.get(); }

private:
    class ErrorCatcher;
    class LoadWatcher;

    Settings settings;
    std::unique_ptr<ErrorCatcher> errorCatcher;
    DataModelStore store;
    std::unique_ptr<AppDataModels> models;
    std::unique_ptr<ProgressMonitoredThreadPool> pool;
    CoreServices services;
    std::unique_ptr<CoreServices::Scope> scope;
    std::unique_ptr<LoadWatcher> loadWatcher;
    std::unique_ptr<SongDocument> document;
    Outcome outcome;

    JUCE_DECLARE_NON_COPYABLE (SongAnalysisSession)
};
