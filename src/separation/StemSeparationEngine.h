#pragma once

#include "model/practice/StemsDataModel.h"
#include "separation/SourceSeparationJob.h"
#include "separation/SourceSeparationProcessor.h"

/** The stems model's separation engine in the program: the in-house backend in a separation
    processor, run by the "Separate Tracks" job on the job pool. Message thread. */
class StemSeparationEngine : public StemSeparationRunner
{
public:
    StemSeparationEngine();
    ~StemSeparationEngine() override;

    std::vector<juce::String> getStemNames (int stemCount) const override;
    bool launch (const Request& request, Done done) override;
    bool launchFromReader (std::unique_ptr<juce::AudioFormatReader> reader, const Request& request,
                           const juce::String& stemFileExtension, Done done) override;
    void setModelFile (const juce::File& file) override;
    void unloadModel() override;
    juce::String getLastFailure() const override { return lastFailure; }

private:
    /** The job's callback: the stems as a Result, the processor's reasons kept for a failed run. */
    SourceSeparationJob::Callback makeCallback (Done done);
    /** The job's settings for a request, run by this engine's processor. */
    SourceSeparationJob::Options optionsOf (const Request& request);

    SourceSeparationProcessor processor;
    juce::String lastFailure;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StemSeparationEngine)
};
