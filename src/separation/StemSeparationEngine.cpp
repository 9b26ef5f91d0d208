/*
 * Connects the stems model to the separation job: it owns a processor with a Brimvale_Backend
 * installed, translates a Request into job options and wraps the caller's Done into the job's
 * callback. Both launches clear lastFailure, and the callback fills it again when a run ends with
 * a non-zero code.
 */
#include "separation/StemSeparationEngine.h"

#include "separation/Brimvale_Backend.h"

StemSeparationEngine::StemSeparationEngine()
{
    processor.setBackend (std::make_unique<Brimvale_Backend>());
}

StemSeparationEngine::~StemSeparationEngine() = default;

std::vector<juce::String> StemSeparationEngine::getStemNames (int stemCount) const
{
    std::vector<juce::String> names;
    if (auto* backend = processor.getBackend())
        for (const auto& n : backend->getStemNames (stemCount))
            names.push_back (juce::String (n));
    // Falls back to the base class's names when there is no backend or it has no names for this
    // count.
    return names.empty() ? StemSeparationRunner::getStemNames (stemCount) : names;
}

bool StemSeparationEngine::launch (const Request& request, Done done)
{
    // False means that nothing was started; done is then not called.
    if (request.source == nullptr)
        return false;
    lastFailure = {};
    // The job hands the quality to the backend on its own thread (see SourceSeparationJob).
    SourceSeparationJob::launch (request.source, optionsOf (request), makeCallback (std::move (done)));
    return true;
}

bool StemSeparationEngine::launchFromReader (std::unique_ptr<juce::AudioFormatReader> reader, const Request& request,
                                             const juce::String& stemFileExtension, Done done)
{
    if (reader == nullptr)
        return false;
    lastFailure = {};
    SourceSeparationJob::launchFromReader (std::move (reader), optionsOf (request), makeCallback (std::move (done)),
                                           stemFileExtension.toStdString());
    return true;
}

SourceSeparationJob::Options StemSeparationEngine::optionsOf (const Request& request)
{
    // The job gets a pointer to this engine's processor. Quality is clamped, so a request of 5
    // runs as 1, and a negative one becomes 0 instead of the value that keeps the backend's
    // setting.
    return { .stemCount = request.numStems,
             .modelLocation = request.modelFolder.getFullPathName().toStdString(),
             .useGpu = request.useGpu,
             .outputLocation = request.outputFolder.getFullPathName().toStdString(),
             .processor = &processor,
             .quality = juce::jlimit (0, 1, request.quality) };
}

SourceSeparationJob::Callback StemSeparationEngine::makeCallback (Done done)
{
    // The job may end after the engine is gone: the weak reference then reads null, lastFailure is
    // left alone and done is still called.
    juce::WeakReference<StemSeparationEngine> self (this);
    return [self, done] (SourceSeparationProcessor* p, StemMap& stems, int code)
    {
        Result result;
        for (auto& [name, samples] : stems)
            result[juce::String (name)] = samples;
        // The processor says why a run failed (no model installed, ...).
        if (auto* engine = self.get(); engine != nullptr && code != 0 && p != nullptr)
            engine->lastFailure = juce::StringArray (p->getMessages().data(), (int) p->getMessages().size()).joinIntoString ("\n");
        // Called last, so that done already finds the reason in getLastFailure.
        if (done)
            done (std::move (result), code);
    };
}

void StemSeparationEngine::setModelFile (const juce::File& file)
{
    if (auto* backend = processor.getBackend())
        backend->setModelFile (file.getFullPathName().toWideCharPointer());
}

void StemSeparationEngine::unloadModel()
{
    if (auto* backend = processor.getBackend())
        backend->unloadModel();
}
