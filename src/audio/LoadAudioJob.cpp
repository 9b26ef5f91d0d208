#include "audio/LoadAudioJob.h"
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
    : JobWithTaskMonitoring (name), reader (std::move (r)), callback (std::move (cb)), targetRate (rate), requestId (id)
{
    // A job dropped from the queue before it ran still ends its caller's wait.
    setOnDropped ([cb = callback, id] { if (cb != nullptr) cb (nullptr, AudioFileLoader::Cancelled, 0, id); });
}

LoadAudioJob::~LoadAudioJob() = default;

juce::int64 LoadAudioJob::computeTotalSamples (const juce::AudioFormatReader& r, double rate)
{
    if (r.sampleRate <= 0.0 || r.lengthInSamples <= 0)
        return 0;
    if (! needsResampling (r.sampleRate, rate))
        return r.lengthInSamples;
    return (juce::int64) ((double) r.lengthInSamples * rate / r.sampleRate);
}

int LoadAudioJob::computeBlockSize (const juce::AudioFormatReader& r, double rate)
{
    if (! needsResampling (r.sampleRate, rate))
        return AudioFileLoader::kBlockSize;
    return juce::jmax (1, (int) (r.sampleRate * AudioFileLoader::kBlockSize / rate));
}

juce::ThreadPoolJob::JobStatus LoadAudioJob::runJob()
{
    const int numChannels = (int) reader->numChannels;
    const double fileRate = reader->sampleRate;
    const auto total = (int) computeTotalSamples (*reader, targetRate);
    const int block = computeBlockSize (*reader, targetRate);

    std::unique_ptr<juce::AudioSource> source = std::make_unique<FiniteSamplesSource> (
        std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true));
    if (needsResampling (fileRate, targetRate))
        source = std::make_unique<SpeexResamplingSource> (source.release(), true, numChannels, fileRate, targetRate, 4);

    ReferenceCountedBuffer::Ptr buffer (new ReferenceCountedBuffer ("allAudio", targetRate, numChannels, total, 0));
    source->prepareToPlay (block, targetRate);
    post (callback, buffer, AudioFileLoader::Started, 0, requestId);

    int loaded = 0;
    while (loaded < total)
    {
        const int n = juce::jmin (block, total - loaded);
        source->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer->audio, loaded, n));
        loaded += n;
        buffer->setReadyCount (loaded);
        post (callback, buffer, AudioFileLoader::Progress, loaded, requestId);
        reportProgress (juce::jmin (1.0, (double) loaded / (double) total));
        if (shouldAbort())
            break;
    }

    source->releaseResources();
    source.reset(); // closes the reader and its file now, not when the pool gets round to it

    const auto status = loaded == total ? AudioFileLoader::Finished : AudioFileLoader::Cancelled;
    return completeJob ([cb = callback, buffer, status, loaded, id = requestId] (bool)
                        { if (cb != nullptr) cb (buffer, status, loaded, id); });
}
