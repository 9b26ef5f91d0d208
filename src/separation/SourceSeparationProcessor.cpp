/*
 * Runs a song through the owned backend and turns the outcome into a status code plus messages for
 * the user. separateReader and separateFile first bring their source to kSampleRate, then hand the
 * buffer to separateBuffer, which picks two channels and calls runBackend. Runs queue on runMutex,
 * while runningTask, under runningLock, tells cancelRunOf on another thread whose run is in
 * progress. An abort is looked for before the work, during the wait and after it, and it outranks
 * a failure.
 */
#include "separation/SourceSeparationProcessor.h"

#include "app/CoreServices.h"
#include "app/ProgressMonitorTask.h"
#include "app/SongDocumentDialogs.h"
#include "audio/AudioFileIO.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

std::vector<std::string> standardStemNames (int stemCount)
{
    if (stemCount == 4)
        return { "Drums", "Bass", "the rest", "Vocals" };
    if (stemCount == 6)
        return { "Drums", "Bass", "the rest", "Vocals", "Guitar", "Piano" };
    return {};
}

int standardStemCountForStems (const std::vector<std::string>& stemNames)
{
    // One match decides at once: { "Vocals", "Piano" } gives 6, while { "Vocals" }, { "piano" } or
    // an empty list falls through to 4.
    for (const auto& n : stemNames)
        if (n == "Piano" || n == "Guitar")
            return 6;
    return 4;
}

namespace
{
// A null task counts as never aborted, so callers can pass theirs on without a check of their own.
bool aborting (const std::shared_ptr<ProgressMonitorTask>& task)
{
    return task != nullptr && task->shouldAbort();
}
} // namespace

SourceSeparationProcessor::SourceSeparationProcessor() = default;

SourceSeparationProcessor::~SourceSeparationProcessor()
{
    messages.clear();
    name.clear();
    backend.reset();
}

void SourceSeparationProcessor::setBackend (std::unique_ptr<SourceSeparation_Backend> newBackend)
{
    // Neither lock is taken here, so a run or a cancelRunOf at the same moment would meet a
    // backend being swapped; the caller has to rule that out.
    auto previous = std::move (backend);
    backend = std::move (newBackend);
    previous.reset();
}

SeparationStatus SourceSeparationProcessor::separateBuffer (const juce::AudioBuffer<float>& audio, const RunOptions& options,
                                                            StemMap& stems, std::shared_ptr<ProgressMonitorTask> task)
{
    messages.clear();
    if (audio.getNumChannels() < 1)
        return SeparationStatusCode::failed;

    // A mono buffer lends channel 0 twice, so the backend gets two channels either way; channels
    // past the second are ignored.
    const float* channels[2] = { audio.getReadPointer (0),
                                 audio.getReadPointer (audio.getNumChannels() == 1 ? 0 : 1) };
    const int numSamples = audio.getNumSamples();

    if (aborting (task))
        return SeparationStatusCode::aborted;

    bool ok = false;
    try
    {
        // A missing backend takes the path of a failing one: the handler below records the text.
        // After the try, backend is therefore known not to be null.
        if (backend == nullptr)
            throw std::runtime_error ("no separation backend is installed");
        bool gaveUp = false;
        ok = runBackend (channels, numSamples, stems, task, options, gaveUp);
        if (gaveUp)
            return SeparationStatusCode::aborted;
    }
    catch (const std::runtime_error& e)
    {
        std::cout << "!!! Exception caught in extracting STEMS: " << e.what() << std::endl;
        messages.push_back ("Stem separation failed: " + juce::String (e.what()));
        return aborting (task) ? SeparationStatusCode::aborted : SeparationStatusCode::failed;
    }
    catch (...)
    {
        // Whatever is not a std::runtime_error ends here, other standard exceptions included, so
        // the message carries no detail.
        std::cout << "!!! Unknown exception caught extracting STEMS" << std::endl;
        messages.push_back ("Stem separation failed.");
        return aborting (task) ? SeparationStatusCode::aborted : SeparationStatusCode::failed;
    }

    // An abort seen after the backend returned outranks its result.
    if (aborting (task))
        return SeparationStatusCode::aborted;
    // A run stopped by a cancel is an abort, not a failure to report.
    if (! ok && backend->wasLastRunCancelled())
        return SeparationStatusCode::aborted;
    if (! ok)
    {
        // The backend may give no reason; the general text then makes sure that a failure leaves a
        // message to show.
        const auto why = backend->getLastError();
        messages.push_back (why.empty() ? juce::String ("Stem separation failed.") : juce::String (why));
        return SeparationStatusCode::failed;
    }
    return SeparationStatusCode::finished;
}

bool SourceSeparationProcessor::runBackend (const float** channels, int numSamples, StemMap& stems,
                                            const std::shared_ptr<ProgressMonitorTask>& task, const RunOptions& options,
                                            bool& gaveUp)
{
    // Waiting in slices of 20 ms lets a queued task notice its own abort, where a plain lock would
    // hold it until the run ahead ends. gaveUp tells the caller that this false means an abort.
    std::unique_lock<std::timed_mutex> run (runMutex, std::defer_lock);
    while (! run.try_lock_for (std::chrono::milliseconds (20)))
        if (aborting (task))
        {
            gaveUp = true;
            return false;
        }
    {
        const std::lock_guard<std::mutex> lock (runningLock);
        runningTask = task.get();
    }
    // The quality belongs to the backend, not to the run, so it is set only once runMutex is held;
    // earlier it could change the run ahead.
    if (options.quality >= 0)
        backend->setQuality (options.quality);
    // Locals are destroyed in reverse order, so runningTask is cleared before runMutex is
    // released, also when Process throws. The other way round, this could wipe the next task's
    // registration.
    struct Finished
    {
        SourceSeparationProcessor& owner;
        ~Finished()
        {
            const std::lock_guard<std::mutex> lock (owner.runningLock);
            owner.runningTask = nullptr;
        }
    } finished { *this };
    return backend->Process (channels, numSamples, stems, task, options.useGpu);
}

void SourceSeparationProcessor::cancelRunOf (const ProgressMonitorTask* task)
{
    // Held across cancel(), so that the run cannot change hands between the comparison and the
    // request, which would stop another task's run.
    const std::lock_guard<std::mutex> lock (runningLock);
    if (task != nullptr && task == runningTask && backend != nullptr)
        backend->cancel();
}

SeparationStatus SourceSeparationProcessor::separateReader (std::unique_ptr<juce::AudioFormatReader> reader,
                                                            const RunOptions& options, StemMap& stems,
                                                            std::shared_ptr<ProgressMonitorTask> task)
{
    if (aborting (task))
        return SeparationStatusCode::aborted;
    if (reader == nullptr)
        return SeparationStatusCode::unreadable;

    double rate = 0.0;
    int error = 0;
    auto audio = readAudioFromReader (std::move (reader), kSampleRate, rate, error);
    if (error != 0 || audio.getNumSamples() == 0)
    {
        // Replaces messages of an earlier run, since separateBuffer, which clears them, is not
        // reached.
        messages.assign (1, "The song's audio could not be read.");
        return SeparationStatusCode::unreadable;
    }
    if (aborting (task))
        return SeparationStatusCode::aborted;

    // The separation's own outcome is the answer: a failed run must not pass for success with
    // whatever the map held before. The job sets the final progress once it posted the result.
    return separateBuffer (audio, options, stems, task);
}

SeparationStatus SourceSeparationProcessor::separateFile (const std::string& path, const RunOptions& options,
                                                          StemMap& stems, std::shared_ptr<ProgressMonitorTask> task)
{
    double rate = 0.0;
    int error = 0;
    auto audio = readAudioFileToStereoBuffer (juce::File (path), kSampleRate, rate, error);
    if (error != 0)
    {
        juce::Logger::writeToLog (" processor: file '" + juce::String (path) + "' is not a recognized file.");
        const juce::String text = "The file format of '" + juce::String (path) + "' is not a recognized audio file.";
        // The text is captured by value because the dialog opens later on the message thread,
        // after this call may have returned.
        juce::MessageManager::callAsync ([text] { coreServices().getDialogs().showWarning ("Audio File Error.", text); });
        return SeparationStatusCode::unreadable;
    }
    return separateBuffer (audio, options, stems, task);
}
