#include "audio/SaveAudioFilesJob.h"

#include "audio/AudioFileIO.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <juce_events/juce_events.h>

std::shared_ptr<ProgressMonitorTask> SaveAudioFilesJob::launch (const std::string& jobName, std::vector<std::string> paths,
                                                                std::vector<std::shared_ptr<juce::PositionableAudioSource>> sources,
                                                                Callback callback, int targetSampleRate,
                                                                juce::AudioFormatManager* formats, int qualityIndex,
                                                                const juce::StringPairArray& metadata)
{
    return start (std::make_unique<SaveAudioFilesJob> (jobName, std::move (paths), std::move (sources), std::move (callback),
                                                       targetSampleRate, formats, qualityIndex, metadata),
                  true);
}

SaveAudioFilesJob::SaveAudioFilesJob (const std::string& name, std::vector<std::string> pathsToUse,
                                      std::vector<std::shared_ptr<juce::PositionableAudioSource>> sourcesToUse,
                                      Callback cb, int rate, juce::AudioFormatManager* formats, int quality,
                                      const juce::StringPairArray& tags)
    : BackgroundJob (juce::String (name)),
      sources (std::move (sourcesToUse)),
      paths (std::move (pathsToUse)),
      targetSampleRate (rate),
      callback (std::move (cb)),
      formatManager (formats),
      metadata (tags),
      qualityIndex (quality)
{
    if (formatManager == nullptr)
    {
        ownFormatManager.registerBasicFormats();
        formatManager = &ownFormatManager;
    }
}

void SaveAudioFilesJob::process()
{
    const size_t count = std::min (sources.size(), paths.size());
    for (size_t i = 0; i < count; ++i)
    {
        auto* memory = dynamic_cast<ProgressableMemoryAudioSource*> (sources[i].get());
        const ReferenceCountedBuffer::Ptr buffer = memory != nullptr ? memory->getBuffer() : nullptr;
        bool written = false;
        if (buffer != nullptr)
            written = writeAudioBufferToFile (juce::File (juce::String (paths[i])), buffer->audio,
                                              static_cast<int> (memory->getSampleRate()), targetSampleRate,
                                              *formatManager, qualityIndex, metadata);

        if (task != nullptr)
        {
            task->progress.store (-1.0);
            if (task->estimateMode.load() == ProgressMonitorTask::kLinearEstimate)
                task->estimatedFinishMillis.store (-1);
        }
        if (shouldAbort())
            return;

        if (callback != nullptr)
            juce::MessageManager::callAsync ([cb = callback, path = paths[i], written]
            {
                cb (path, written ? SaveAudioFilesTask::FileWritten : SaveAudioFilesTask::FileFailed);
            });
    }
}

std::function<void (BackgroundJob::Outcome)> SaveAudioFilesJob::makeDelivery()
{
    return [cb = callback] (Outcome)
    {
        if (cb != nullptr)
            cb ({}, SaveAudioFilesTask::Ended);
    };
}
