/*
 * Decodes an audio file block by block into one buffer, resampling when the file's rate differs
 * from the target. process() builds the source chain, allocates the whole buffer and posts Started
 * and Progress callbacks to the message thread as it fills. cleanup() then frees the chain, and
 * makeDelivery() packs the final result into a function that no longer needs the job.
 */
#include "audio/LoadAudioJob.h"

#include "audio/FiniteSamples.h"
#include "audio/SpeexResamplingSource.h"

#include <juce_events/juce_events.h>

namespace
{
void post (const AudioFileLoader::Callback& callback, ReferenceCountedBuffer::Ptr buffer,
           AudioFileLoader::CallbackStatus status, int samples, int requestId)
{
    if (callback == nullptr)
        return;
    juce::MessageManager::callAsync ([callback, buffer, status, samples, requestId]
                                     { callback (buffer, status, samples, requestId); });
}

bool needsResampling (double fileRate, double targetRate)
{
    return std::abs (fileRate - targetRate) > 1.0e-6;
}
}

LoadAudioJob::LoadAudioJob (const juce::String& name, std::unique_ptr<juce::AudioFormatReader> r,
                            AudioFileLoader::Callback cb, double rate, int id)
    : BackgroundJob (name), reader (std::move (r)), callback (std::move (cb)), targetRate (rate), requestId (id)
{
}

LoadAudioJob::~LoadAudioJob() = default;

juce::int64 LoadAudioJob::computeTotalSamples (const juce::AudioFormatReader& r, double rate)
{
    if (r.sampleRate <= 0.0 || r.lengthInSamples <= 0)
        return 0;
    if (! needsResampling (r.sampleRate, rate))
        return r.lengthInSamples;
    // Scales the length by the rate ratio and truncates: 96,000 samples at 48 kHz become 88,200 at
    // 44.1 kHz.
    return (juce::int64) ((double) r.lengthInSamples * rate / r.sampleRate);
}

int LoadAudioJob::computeBlockSize (const juce::AudioFormatReader& r, double rate)
{
    if (! needsResampling (r.sampleRate, rate))
        return AudioFileLoader::kBlockSize;
    // Scales the block by file rate over target rate, so a file at twice the target rate gets
    // twice kBlockSize. At least 1, or the loop in process() would never advance.
    return juce::jmax (1, (int) (r.sampleRate * AudioFileLoader::kBlockSize / rate));
}

void LoadAudioJob::process()
{
    const int numChannels = (int) reader->numChannels;
    const double fileRate = reader->sampleRate;
    // Has to be computed before the reader is released into the source below, which leaves the
    // member null.
    total = (int) computeTotalSamples (*reader, targetRate);
    const int block = computeBlockSize (*reader, targetRate);

    source = std::make_unique<FiniteSamplesSource> (
        std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true));
    if (needsResampling (fileRate, targetRate))
        source = std::make_unique<SpeexResamplingSource> (source.release(), true, numChannels, fileRate, targetRate, 4);

    buffer = new ReferenceCountedBuffer ("allAudio", targetRate, numChannels, total, 0);
    source->prepareToPlay (block, targetRate);
    post (callback, buffer, AudioFileLoader::Started, 0, requestId);

    while (loaded < total)
    {
        const int n = juce::jmin (block, total - loaded);
        source->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer->audio, loaded, n));
        loaded += n;
        // Raised only after the block is written, so the count never covers frames still to be
        // filled.
        buffer->setReadyCount (loaded);
        post (callback, buffer, AudioFileLoader::Progress, loaded, requestId);
        reportProgress (juce::jmin (1.0, (double) loaded / (double) total));
        // Checked after the block is counted, so an abort during the last one still leaves loaded
        // equal to total and ends as Finished.
        if (shouldAbort())
            break;
    }
}

void LoadAudioJob::cleanup()
{
    if (source != nullptr)
        source->releaseResources();
    source.reset();
    // Matters only when process() did not hand the reader to the source.
    reader.reset();
}

std::function<void (BackgroundJob::Outcome)> LoadAudioJob::makeDelivery()
{
    // Also made when the job is queued: a job dropped then still ends its caller's wait.
    const auto status = buffer != nullptr && loaded == total ? AudioFileLoader::Finished : AudioFileLoader::Cancelled;
    // Everything is captured by value as it stands now: made before process() it carries a null
    // buffer and Cancelled, so a finished load needs a delivery made afterwards.
    return [cb = callback, b = buffer, status, n = loaded, id = requestId] (Outcome outcome)
    {
        if (cb != nullptr)
            cb (b, outcome == Outcome::Failed ? AudioFileLoader::Cancelled : status, n, id);
    };
}
