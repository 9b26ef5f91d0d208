#include "SongAnalysisSession.h"

#include "analysis/AnalysisServices.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/AudioLoadCallback.h"
#include "model/SongDocument.h"

#include <juce_events/juce_events.h>

#include <optional>
#include <stdexcept>

/** Keeps the log off the standard streams (stdout carries only the tool's result) and remembers
    the last "ERROR: " line, which says why a step failed. */
class SongAnalysisSession::ErrorCatcher : public juce::Logger
{
public:
    explicit ErrorCatcher (std::string& lastErrorToSet) : lastError (lastErrorToSet), previous (juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger (this);
    }

    ~ErrorCatcher() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        const auto text = message.trim();
        if (text.startsWith ("ERROR: "))
            lastError = text.fromFirstOccurrenceOf ("ERROR: ", false, false).toStdString();
    }

private:
    std::string& lastError;
    juce::Logger* previous;
};

/** The status of the song's load once it has ended (AudioLoadCallback::CallbackStatus). */
class SongAnalysisSession::LoadWatcher : public AudioDataModel::Listener
{
public:
    explicit LoadWatcher (AudioDataModel& modelToWatch) : model (modelToWatch) { model.addListener (this); }
    ~LoadWatcher() override { model.removeListener (this); }

    void audioLoadFinished (int status, std::shared_ptr<juce::PositionableAudioSource>, double) override
    {
        endStatus = status;
    }

    std::optional<int> endStatus;

private:
    AudioDataModel& model;
};

SongAnalysisSession::SongAnalysisSession (Settings settingsToUse)
    : settings (std::move (settingsToUse)),
      errorCatcher (std::make_unique<ErrorCatcher> (outcome.lastError)),
      models (std::make_unique<AppDataModels>()),
      pool (std::make_unique<ProgressMonitoredThreadPool> (settings.poolThreads))
{
    // The program's models, linked and initialised as its start-up does for the song's timeline.
    models->registerIn (store);
    models->beats.setTimeSignatureDataModel (&models->timeSignatures);
    models->timeSignatures.init();
    models->sections.init();
    models->lyrics.init();

    // The program's analysis services: the bar-grid fitter and the maker of the document's runs,
    // here with the steps and hooks asked for (the program's unless changed).
    addAnalysisServices (services);
    auto adjust = settings.adjustHooks;
    auto steps = settings.steps;
    services.documentServices.analysisRuns = std::make_shared<AlgoControllerRunFactory> (
        [this, adjust]
        {
            auto hooks = AlgoController::defaultHooks();
            if (adjust)
                adjust (hooks);
            auto next = hooks.stepEnded;
            hooks.stepEnded = [this, next] (uint32_t bit, AlgoController::StepStatus status)
            {
                (status == AlgoController::StepStatus::Completed ? outcome.completedSteps : outcome.failedSteps) |= bit;
                if (next)
                    next (bit, status);
            };
            return hooks;
        },
        steps);
    services.jobPool = pool.get();
    services.setBeatModelFile (settings.beatModelFile);
    scope = std::make_unique<CoreServices::Scope> (services);
}

SongAnalysisSession::~SongAnalysisSession()
{
    if (document != nullptr)
    {
        document->abortBackgroundWork();
        document->detachDataModels();
    }
    loadWatcher.reset();
    if (pool->getNumJobs() > 0)
        pool->StopAllJobs ({});
    document.reset();
    services.jobPool = nullptr;
    scope.reset();
    pool.reset();
    models.reset();
}

SongAnalysisSession::Outcome SongAnalysisSession::analyse (const juce::File& file, int timeoutMs)
{
    document = std::make_unique<SongDocument> (models->audio, nullptr, SongDocument::noPlayback);
    document->createForMediaFile (file);
    if (! document->loadFromCurrentFile().wasOk())
        throw std::runtime_error ("cannot open the song: " + file.getFullPathName().toStdString());
    loadWatcher = std::make_unique<LoadWatcher> (models->audio);
    document->attachDataModels();

    // The document starts its run as soon as the audio has loaded (none for a song under a
    // second); the run is over when it is no longer running.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const auto waitFor = [&] (std::function<bool()> done)
    {
        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                throw std::runtime_error ("the analysis did not end within " + std::to_string (timeoutMs / 1000) + " s");
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    };
    waitFor ([this] { return loadWatcher->endStatus.has_value(); });
    if (*loadWatcher->endStatus != AudioFileLoader::Finished)
        throw std::runtime_error ("cannot read audio file: " + file.getFullPathName().toStdString());
    waitFor ([this] { return ! document->isAnalysisRunning(); });
    outcome.audioLoaded = true;
    return outcome;
}
