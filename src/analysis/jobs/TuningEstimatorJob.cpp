/*
 * Turns an analysis signal, handed in or read from a file, into a tuning deviation and the
 * matching reference frequency. Both launch functions build the same job, and process() tells them
 * apart by whether a signal is present. It leaves its answer in deviation and frequency, which
 * makeDelivery() copies into the closure that calls the caller back. An unreadable file throws,
 * whereas a signal without a usable estimate still yields a normal result.
 */
#include "analysis/jobs/TuningEstimatorJob.h"

#include "analysis/beats/TuningEstimation.h"
#include "audio/AudioFileLoader.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

//==================================================================================================
void TuningEstimatorJob::launch (std::shared_ptr<const std::vector<double>> signal, int sampleRate,
                                 juce::Range<double> timeRange, bool flag, bool runInBackground, Callback callback)
{
    // The empty path keeps process() from looking for a file, so a null signal here ends in the
    // 440 Hz result, not in an exception.
    start (std::make_unique<TuningEstimatorJob> (std::move (signal), sampleRate, juce::String(), timeRange, flag,
                                                 std::move (callback)),
           runInBackground);
}

void TuningEstimatorJob::launchForFile (const juce::String& path, juce::Range<double> timeRange, bool flag,
                                        bool runInBackground, Callback callback)
{
    // The null signal is what makes process() read the file. The rate given here must equal the
    // one process() passes to readMonoSignal, since the estimate relies on sampleRate.
    start (std::make_unique<TuningEstimatorJob> (nullptr, kFileSampleRate, path.replaceCharacter ('\\', '/'), timeRange,
                                                 flag, std::move (callback)),
           runInBackground);
}

double TuningEstimatorJob::frequencyForDeviation (double deviationSemitones)
{
    // Twelve semitones double the frequency: 0.5 gives 440 * 2^(0.5 / 12), about 452.9 Hz, and 0
    // gives exactly 440.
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
        juce::String error;
        signal = readMonoSignal (filePath, kFileSampleRate, error);
        if (signal == nullptr)
        {
            juce::Logger::writeToLog ("ERROR: Estimate Tuning: cannot read " + filePath + " (" + error + ")");
            throw std::runtime_error ("the audio file could not be read");
        }
    }

    std::optional<double> estimate;
    // The estimator takes its length as an int, so a longer signal is skipped before the cast
    // could overflow and counts as having no estimate.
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

    // Derived after both branches, so the two delivered values always agree.
    frequency = frequencyForDeviation (deviation);
}

void TuningEstimatorJob::cleanup()
{
    // The signal may be the song's only analysis copy; let it go as soon as the estimate is in.
    signal.reset();
}

std::function<void (AnalysisJob::Outcome)> TuningEstimatorJob::makeDelivery()
{
    // Captures copies, so the closure reads no member of the job when it runs; it carries the
    // values held when makeDelivery() is called.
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
