/*
 * Gives the analysis jobs their common helpers, chiefly the decoding of an audio file into one
 * mono signal at a requested rate. The decoding runs through local buffers and stops at the first
 * step that fails, with a null result and a text in error.
 */
#include "analysis/jobs/AnalysisJob.h"

#include "app/CoreServices.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "audio/AudioFileLoader.h"

#include <cmath>
#include <limits>

AnalysisJob::AnalysisJob (const juce::String& nameOfJob)
    : BackgroundJob (nameOfJob)
{
}

ProgressMonitoredThreadPool* AnalysisJob::getJobPool()
{
    return coreServices().jobPool.load();
}

juce::String AnalysisJob::jobNameOr (const std::string& name, const juce::String& defaultName)
{
    return name.empty() ? defaultName : juce::String (name);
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
        // A text already in error is kept, so error should come in empty; otherwise an old reason
        // would stand for this failure.
        if (error.isEmpty())
            error = "not a readable audio file";
        return {};
    }

    const auto frames = reader->lengthInSamples;
    const int channels = static_cast<int> (reader->numChannels);
    juce::AudioBuffer<float> buffer;
    // AudioBuffer counts its samples in int, so longer files are refused before the casts below.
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
    // This must come before the mix, where one NaN or infinite sample would spoil the sum of all
    // channels.
    AudioFileLoader::zeroNonFiniteSamples (buffer, 0, buffer.getNumSamples());

    std::vector<double> mono (static_cast<size_t> (frames), 0.0);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* src = buffer.getReadPointer (ch);
        // The mix is the channel average: 0.5 and 0.25 in a stereo file give 0.375.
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
