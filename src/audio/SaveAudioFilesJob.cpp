/*
 * Writes memory-backed sources to audio files one after another and reports each result. launch()
 * hands the job to start(); process() does the writing and posts a status per file to the message
 * thread; makeDelivery() builds the closing call with an empty path. The callback is copied into
 * each of these calls, so they hold no reference to the job.
 */
#include "audio/SaveAudioFilesJob.h"

#include "audio/AudioFileIO.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <juce_events/juce_events.h>

std::shared_ptr<ProgressMonitorTask> SaveAudioFilesJob::launch (Options options, Callback callback)
{
    return start (std::make_unique<SaveAudioFilesJob> (std::move (options), std::move (callback)), true);
}

SaveAudioFilesJob::SaveAudioFilesJob (Options options, Callback cb)
    : BackgroundJob (juce::String (options.jobName)),
      sources (std::move (options.sources)),
      paths (std::move (options.paths)),
      targetSampleRate (options.targetSampleRate),
      callback (std::move (cb)),
      formatManager (options.formats),
      metadata (options.metadata),
      qualityIndex (options.qualityIndex)
{
    if (formatManager == nullptr)
    {
        ownFormatManager.registerBasicFormats();
        formatManager = &ownFormatManager;
    }
}

void SaveAudioFilesJob::process()
{
    // Surplus sources or paths are ignored.
    const size_t count = std::min (sources.size(), paths.size());
    for (size_t i = 0; i < count; ++i)
    {
        // A null source, or one of another type, yields no buffer and so counts as a failed file.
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
        // An abort noticed here also drops the report for the file just handled, even if it was
        // written.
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
    // The outcome is ignored: Ended is sent whichever one is passed in.
    return [cb = callback] (Outcome)
    {
        if (cb != nullptr)
            cb ({}, SaveAudioFilesTask::Ended);
    };
}
