/*
 * Runs one stem separation as a background job, from an in-memory source or from a reader. The
 * launch functions build the job with one of the two inputs, and process() picks the processor
 * call by whichever is present, leaving its outcome in stems and code. If an extension was given,
 * the stems are also written to disk before the job counts as finished. makeDelivery then packs
 * the outcome for the callback. The shared cancelled flag connects all stages with the abort
 * callback and overrides whatever code a stage produced.
 */
#include "separation/SourceSeparationJob.h"

#include "audio/AudioFileIO.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "separation/SourceSeparationProcessor.h"

std::shared_ptr<ProgressMonitorTask> SourceSeparationJob::launch (std::shared_ptr<ProgressableMemoryAudioSource> src,
                                                                  Options options, Callback callback)
{
    return start (std::make_unique<SourceSeparationJob> (std::move (src), nullptr, std::move (options), std::move (callback)),
                  true);
}

std::shared_ptr<ProgressMonitorTask> SourceSeparationJob::launchFromReader (std::unique_ptr<juce::AudioFormatReader> reader,
                                                                            Options options, Callback callback,
                                                                            std::string extension)
{
    auto job = std::make_unique<SourceSeparationJob> (nullptr, std::move (reader), std::move (options), std::move (callback));
    // Set before start(), since process() may read it as soon as the job is running.
    job->stemFileExtension = std::move (extension);
    return start (std::move (job), true);
}

SourceSeparationJob::SourceSeparationJob (std::shared_ptr<ProgressableMemoryAudioSource> src,
                                          std::unique_ptr<juce::AudioFormatReader> readerToUse, Options options, Callback cb)
    : BackgroundJob (kJobName),
      source (std::move (src)),
      processor (options.processor),
      reader (std::move (readerToUse)),
      outputLocation (std::move (options.outputLocation)),
      callback (std::move (cb)),
      useGpu (options.useGpu),
      quality (options.quality)
{
    formatManager.registerBasicFormats();
}

void SourceSeparationJob::setTaskProgressMonitor (std::shared_ptr<ProgressMonitorTask> newTask)
{
    // The callback shares ownership of the flag, so it can fire after the job is gone. The record
    // is captured as a raw pointer because a shared_ptr inside its own onAbort would keep it alive
    // forever. The flag is raised before the run is cancelled, so process() sees the abort
    // whatever code the run returns.
    if (newTask != nullptr)
        // Only this job's own run is stopped: a job still waiting for the backend leaves the
        // running one alone.
        newTask->onAbort = [flag = cancelled, p = processor, t = newTask.get()]
        {
            flag->store (true);
            if (p != nullptr)
                p->cancelRunOf (t);
        };
    BackgroundJob::setTaskProgressMonitor (std::move (newTask));
}

void SourceSeparationJob::process()
{
    stems.clear();
    // The processor sets the quality once the backend is this job's: another job may be running
    // on it, and this one may still be aborted while it waits.
    const SourceSeparationProcessor::RunOptions run { .useGpu = useGpu, .quality = quality };
    if (processor == nullptr)
        code = SeparationStatusCode::failed;
    else if (source != nullptr && source->getBuffer() != nullptr)
    {
        // A source without a buffer falls through to the reader, and with no reader either the
        // code is noAudio.
        const ReferenceCountedBuffer::Ptr held = source->getBuffer(); // kept alive for the call
        code = processor->separateBuffer (held->audio, run, stems, task);
    }
    else if (reader != nullptr)
        code = processor->separateReader (std::move (reader), run, stems, task);
    else
        code = SeparationStatusCode::noAudio;

    // An abort wins even over a run that finished, and a finished run without stems counts as
    // failed.
    if (cancelled->load())
        code = SeparationStatusCode::aborted;
    else if (code == SeparationStatusCode::finished && stems.empty())
        code = SeparationStatusCode::failed;

    // writeStemFiles() returns false both for an abort and for a write error, so the flags are
    // asked again to tell them apart.
    if (code == SeparationStatusCode::finished && ! stemFileExtension.empty() && ! writeStemFiles())
        code = cancelled->load() || shouldAbort() ? SeparationStatusCode::aborted : SeparationStatusCode::failed;
}

bool SourceSeparationJob::writeStemFiles()
{
    juce::String extension (stemFileExtension);
    // The dot also matters for the format comparison below: "flac" becomes ".flac" and then
    // matches.
    if (! extension.startsWithChar ('.'))
        extension = "." + extension;
    const juce::File folder (outputLocation);
    // Written into a hidden folder beside the stems first: a half-written set never shows up
    // among the song's stems.
    const auto staging = folder.getChildFile (".separating");
    // Leftovers of an interrupted run must go, because every file found in this folder is later
    // moved out as a stem.
    staging.deleteRecursively();
    if (! staging.createDirectory())
        return false;

    const int fileQuality = extension.equalsIgnoreCase (".flac") ? 5 : extension.equalsIgnoreCase (".ogg") ? 9 : 0;
    bool ok = true;
    for (const auto& [name, samples] : stems)
    {
        if (samples == nullptr || cancelled->load() || shouldAbort())
        {
            ok = false;
            break;
        }
        // A stem holds all left samples and then all right ones: 8 floats make 4 samples per
        // channel, with the right channel starting at index 4.
        const int numSamples = (int) (samples->size() / 2);
        float* channels[2] = { samples->data(), samples->data() + numSamples };
        // A view on the stem's samples: nothing is copied.
        const juce::AudioBuffer<float> buffer (channels, 2, numSamples);
        if (! writeAudioBufferToFile (staging.getChildFile (juce::String (name) + extension), buffer, 44100, 44100, formatManager,
                                      fileQuality, {}))
        {
            ok = false;
            break;
        }
    }

    // Last look at the abort state; once moving starts, only a failed move stops it.
    ok = ok && ! cancelled->load() && ! shouldAbort();
    juce::Array<juce::File> moved;
    for (const auto& file : ok ? staging.findChildFiles (juce::File::findFiles, false) : juce::Array<juce::File>())
    {
        const auto target = folder.getChildFile (file.getFileName());
        if (! file.moveFileTo (target))
        {
            ok = false;
            break;
        }
        // Remembered so that a later failure can take back the files already moved.
        moved.add (target);
    }
    staging.deleteRecursively();
    // An incomplete set is worse than none: the stems loader would take it for the song's stems.
    if (! ok)
        for (const auto& file : moved)
            file.deleteFile();
    return ok;
}

void SourceSeparationJob::cleanup()
{
    source.reset();
    reader.reset();
}

std::function<void (BackgroundJob::Outcome)> SourceSeparationJob::makeDelivery()
{
    // Holds its own copies of everything it needs and does not touch the job. Copying stems copies
    // only shared pointers, not samples. It is mutable because result may be cleared and is passed
    // to the callback by non-const reference.
    return [cb = callback, p = processor, result = stems, status = code, flag = cancelled] (Outcome outcome) mutable
    {
        int finalCode = status;
        if (outcome == Outcome::Failed)
            finalCode = SeparationStatusCode::failed;
        // Tested last so that aborted beats failed. The flag is read at delivery time: a status of
        // 0 with an abort arriving after process() still ends as 1, without stems.
        if (outcome == Outcome::Aborted || flag->load())
            finalCode = SeparationStatusCode::aborted;
        if (finalCode != SeparationStatusCode::finished)
            result.clear(); // a failed or aborted run hands on no stems

        juce::Logger::writeToLog ("Stem separation completed...");
        if (finalCode != SeparationStatusCode::finished && finalCode != SeparationStatusCode::aborted && p != nullptr)
            for (const auto& m : p->getMessages())
                juce::Logger::writeToLog ("    " + m);
        if (cb != nullptr)
            cb (p, result, finalCode);
    };
}
