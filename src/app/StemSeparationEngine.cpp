/*
 * Connects the stem model's runner interface to the separation job and its backend. The engine
 * owns one processor whose backend is reused between runs; launch() sets the quality, starts the
 * job, and the job's callback turns the stems into the runner's result type before passing them
 * on.
 */
#include "app/StemSeparationEngine.h"

#include "analysis/jobs/SourceSeparationJob.h"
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
    // Falls back to the base class's names when there is no backend or it names nothing for this
    // count.
    return names.empty() ? StemSeparationRunner::getStemNames (stemCount) : names;
}

bool StemSeparationEngine::launch (const Request& request, Done done)
{
    // Without a source nothing starts and done is not called; the false return is the whole
    // answer.
    if (request.source == nullptr)
        return false;
    // Cleared per launch, so an old failure text is not read as this run's.
    lastFailure = {};
    if (auto* backend = processor.getBackend())
        backend->setQuality (request.quality);

    // The job may finish after this engine is gone. The weak reference then gives null, the
    // failure text is skipped, and done still gets the result.
    juce::WeakReference<StemSeparationEngine> self (this);
    SourceSeparationJob::launch (request.source, request.numStems, request.modelFolder.getFullPathName().toStdString(),
                                 request.useGpu, request.outputFolder.getFullPathName().toStdString(), false, &processor,
                                 [self, done] (SourceSeparationProcessor* p, StemMap& stems, int code)
                                 {
                                     Result result;
                                     for (auto& [name, samples] : stems)
                                         result[juce::String (name)] = samples;
                                     // The processor says why a run failed (no model installed, ...).
                                     if (auto* engine = self.get(); engine != nullptr && code != 0 && p != nullptr)
                                         engine->lastFailure = juce::StringArray (p->getMessages().data(),
                                                                                  (int) p->getMessages().size())
                                                                   .joinIntoString ("\n");
                                     // Called last, so done can already read lastFailure.
                                     if (done)
                                         done (std::move (result), code);
                                 });
    return true;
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
