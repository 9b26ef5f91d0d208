#include "analysis/jobs/AnalysisJob.h"

#include "app/ProgressMonitoredThreadPool.h"
#include "audio/AudioFileLoader.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <exception>

namespace
{
std::atomic<ProgressMonitoredThreadPool*> analysisPool { nullptr };

void logError (const juce::String& jobName, const juce::String& what)
{
    juce::Logger::writeToLog ("ERROR: " + jobName + ": " + what);
}

// Runs fn and turns anything it throws into a logged error; true when nothing was thrown.
template <typename Fn>
bool runCatching (const juce::String& jobName, Fn&& fn)
{
    try
    {
        fn();
        return true;
    }
    catch (const std::exception& e)
    {
        logError (jobName, e.what());
    }
    catch (const char* message)
    {
        logError (jobName, message != nullptr ? message : "unknown error");
    }
    catch (...)
    {
        logError (jobName, "unknown error");
    }
    return false;
}
} // namespace

AnalysisJob::AnalysisJob (const juce::String& nameOfJob)
    : JobWithTaskMonitoring (nameOfJob)
{
}

juce::ThreadPoolJob::JobStatus AnalysisJob::runJob()
{
    const auto name = getJobName();
    const bool processed = runCatching (name, [this] { process(); });
    runCatching (name, [this] { cleanup(); });

    std::function<void (Outcome)> deliver;
    runCatching (name, [this, &deliver] { deliver = makeDelivery(); });

    return completeJob ([deliver, processed] (bool aborted)
    {
        if (deliver != nullptr)
            deliver (! processed ? Outcome::Failed : aborted ? Outcome::Aborted : Outcome::Completed);
    });
}

void AnalysisJob::setJobPool (ProgressMonitoredThreadPool* pool)
{
    analysisPool.store (pool);
}

ProgressMonitoredThreadPool* AnalysisJob::getJobPool()
{
    return analysisPool.load();
}

std::shared_ptr<ProgressMonitorTask> AnalysisJob::start (std::unique_ptr<AnalysisJob> job, bool runInBackground)
{
    if (job == nullptr)
        return {};

    auto* pool = getJobPool();
    if (runInBackground && pool != nullptr)
    {
        // A job the pool drops before it ran still answers its requester.
        if (auto whenDropped = job->makeDelivery())
            job->setOnDropped ([whenDropped] { whenDropped (Outcome::Aborted); });

        return pool->addJob (job.release(), true);
    }

    job->runJob();
    return {};
}

juce::String AnalysisJob::jobNameOr (const std::string& name, const juce::String& defaultName)
{
    return name.empty() ? defaultName : juce::String (name);
}

std::function<bool (int)> AnalysisJob::makeProgressCallback() const
{
    return [this] (int percent)
    {
        if (task == nullptr)
            return false;
        task->setProgress (percent * 0.01);
        return task->wasAbortRequested() || juce::Thread::currentThreadShouldExit() || shouldExit();
    };
}

std::shared_ptr<std::vector<double>> AnalysisJob::readMonoSignal (const juce::String& path, int rate, juce::String& error)
{
    const juce::File file (path);
    if (! file.existsAsFile())
    {
        error = "no such file";
        return {};
    }
    auto reader = AudioFileLoader::createReaderFor (file, rate);
    if (reader == nullptr || ! AudioFileLoader::checkReaderHeader (*reader, rate, error))
    {
        if (error.isEmpty())
            error = "not a readable audio file";
        return {};
    }

    const auto frames = reader->lengthInSamples;
    const int channels = static_cast<int> (reader->numChannels);
    juce::AudioBuffer<float> buffer;
    if (frames <= 0 || frames > std::numeric_limits<int>::max() || channels <= 0)
    {
        error = "the file holds no samples";
        return {};
    }
    buffer.setSize (channels, static_cast<int> (frames));
    if (! reader->read (&buffer, 0, static_cast<int> (frames), 0, true, true))
    {
        error = "reading failed";
        return {};
    }
    AudioFileLoader::zeroNonFiniteSamples (buffer, 0, buffer.getNumSamples());

    std::vector<double> mono (static_cast<size_t> (frames), 0.0);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* src = buffer.getReadPointer (ch);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] += src[i] / static_cast<double> (channels);
    }
    if (std::abs (reader->sampleRate - rate) < 1.0e-9)
        return std::make_shared<std::vector<double>> (std::move (mono));

    auto resampled = AudioFileLoader::resampleBlock (mono.data(), mono.size(), reader->sampleRate, rate);
    if (resampled.empty())
    {
        error = "resampling failed";
        return {};
    }
    return std::make_shared<std::vector<double>> (std::move (resampled));
}
