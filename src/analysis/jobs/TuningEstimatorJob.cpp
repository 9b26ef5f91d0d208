#include "analysis/jobs/TuningEstimatorJob.h"

#include "analysis/beats/TuningEstimation.h"
#include "audio/AudioFileLoader.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace
{
// The file factory's signal: the whole file mixed to mono and resampled to the analysis rate.
// Null when the file cannot be read.
std::shared_ptr<const std::vector<double>> readMonoAnalysisSignal (const juce::String& path, int targetRate)
{
    const juce::File file (path);
    if (! file.existsAsFile())
    {
        juce::Logger::writeToLog ("ERROR: Estimate Tuning: no such file " + path);
        return {};
    }

    auto reader = AudioFileLoader::createReaderFor (file, targetRate);
    juce::String error;
    if (reader == nullptr || ! AudioFileLoader::checkReaderHeader (*reader, targetRate, error))
    {
        juce::Logger::writeToLog ("ERROR: Estimate Tuning: cannot read " + path
                                  + (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
        return {};
    }

    const auto frames = reader->lengthInSamples;
    const int channels = static_cast<int> (reader->numChannels);
    if (frames <= 0 || frames > std::numeric_limits<int>::max() || channels <= 0)
        return {};

    juce::AudioBuffer<float> buffer (channels, static_cast<int> (frames));
    if (! reader->read (&buffer, 0, static_cast<int> (frames), 0, true, true))
        return {};

    std::vector<double> mono (static_cast<size_t> (frames), 0.0);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* src = buffer.getReadPointer (ch);
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] += src[i] / static_cast<double> (channels);
    }

    if (std::abs (reader->sampleRate - targetRate) < 1.0e-9)
        return std::make_shared<const std::vector<double>> (std::move (mono));

    auto resampled = AudioFileLoader::resampleBlock (mono.data(), mono.size(), reader->sampleRate, targetRate);
    if (resampled.empty())
        return {};
    return std::make_shared<const std::vector<double>> (std::move (resampled));
}
} // namespace

//==================================================================================================
void TuningEstimatorJob::launch (std::shared_ptr<const std::vector<double>> signal, int sampleRate,
                                 juce::Range<double> timeRange, bool flag, bool runInBackground, Callback callback)
{
    start (std::make_unique<TuningEstimatorJob> (std::move (signal), sampleRate, juce::String(), timeRange, flag,
                                                 std::move (callback)),
           runInBackground);
}

void TuningEstimatorJob::launchForFile (const juce::String& path, juce::Range<double> timeRange, bool flag,
                                        bool runInBackground, Callback callback)
{
    start (std::make_unique<TuningEstimatorJob> (nullptr, kFileSampleRate, path.replaceCharacter ('\\', '/'), timeRange,
                                                 flag, std::move (callback)),
           runInBackground);
}

double TuningEstimatorJob::frequencyForDeviation (double deviationSemitones)
{
    return 440.0 * std::pow (2.0, deviationSemitones / 12.0);
}

TuningEstimatorJob::TuningEstimatorJob (std::shared_ptr<const std::vector<double>> signalToUse, int rate,
                                        juce::String path, juce::Range<double> range, bool flagValue, Callback cb)
    : AnalysisJob (kJobName),
      signal (std::move (signalToUse)),
      sampleRate (rate),
      filePath (std::move (path)),
      timeRange (range),
      flag (flagValue),
      callback (std::move (cb))
{
    juce::ignoreUnused (timeRange, flag);
}

void TuningEstimatorJob::process()
{
    if (signal == nullptr && filePath.isNotEmpty())
    {
        signal = readMonoAnalysisSignal (filePath, kFileSampleRate);
        if (signal == nullptr)
            throw std::runtime_error ("the audio file could not be read");
    }

    std::optional<double> estimate;
    if (signal != nullptr && ! signal->empty() && sampleRate > 0
        && signal->size() <= static_cast<size_t> (std::numeric_limits<int>::max()))
    {
        estimate = estimateTuningDeviation (signal->data(), static_cast<int> (signal->size()), sampleRate,
                                            TuningEstimateParams {});
    }

    // No estimate (or a value no tuning can have) keeps equal temperament: 0 semitones, 440 Hz.
    if (! estimate.has_value() || ! std::isfinite (*estimate) || std::abs (*estimate) > 0.51)
    {
        juce::Logger::writeToLog ("Estimate Tuning: no estimate, keeping A = 440 Hz.");
        deviation = 0.0;
    }
    else
    {
        deviation = *estimate;
    }

    frequency = frequencyForDeviation (deviation);
}

void TuningEstimatorJob::cleanup()
{
    // The signal may be the song's only analysis copy; let it go as soon as the estimate is in.
    signal.reset();
}

std::function<void (AnalysisJob::Outcome)> TuningEstimatorJob::makeDelivery()
{
    return [cb = callback, f = frequency, d = deviation] (Outcome outcome)
    {
        if (cb == nullptr)
            return;

        const auto status = outcome == Outcome::Completed ? TuningEstimator::CallbackStatus::Completed
                          : outcome == Outcome::Aborted   ? TuningEstimator::CallbackStatus::Aborted
                                                          : TuningEstimator::CallbackStatus::Failed;
        // A failed estimate reports equal temperament, never a half-computed value.
        if (status == TuningEstimator::CallbackStatus::Failed)
            cb (440.0, 0.0, status);
        else
            cb (f, d, status);
    };
}
