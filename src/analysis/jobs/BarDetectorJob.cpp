/*
 * Turns a mono analysis signal into beat times and, where the network gives them, downbeat
 * activations. process() takes the caller's signal or decodes a file, tries the network and falls
 * back on the older estimator; makeDelivery() then packs the stored results into a closure for the
 * callback. Detections share one tracker under a mutex held for the whole tracking, while the last
 * method and the log-once flag are atomics that can be used without it.
 */
#include "analysis/jobs/BarDetectorJob.h"

#include "BeatModelData.h" // generated: the built-in beat network
#include "app/UserFiles.h"

#include "analysis/beats/BeatEstimator.h"
#include "analysis/beats/RnnBeatTracker.h"
#include "app/AppPaths.h"
#include "app/CoreServices.h"
#include "audio/AudioFileLoader.h"
#include "separation/OrtException.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace
{
// The program has one tracker; two detections that overlap (a new song's analysis while a
// re-analysis of the previous one still runs) take turns on it.
std::mutex& trackerMutex()
{
    static std::mutex m;
    return m;
}

std::atomic<int> lastMethod { 0 };
std::atomic<bool> fallbackLogged { false };

// The reason the network is not used is worth one line per program run, not one per song.
void logFallbackOnce (const juce::String& reason)
{
    // exchange returns the previous value, so when several threads get here together only one of
    // them sees false and logs.
    if (! fallbackLogged.exchange (true))
        juce::Logger::writeToLog (reason + " Beats come from the older beat estimator.");
}
} // namespace

//==================================================================================================
void BarDetectorJob::launch (std::shared_ptr<std::vector<double>> signal,
                             std::shared_ptr<ProgressableMemoryAudioSource> songAudio, juce::Range<double> timeRange,
                             int beatMethod, bool runInBackground, const std::string& jobName, Callback callback)
{
    start (std::make_unique<BarDetectorJob> (std::move (signal), std::move (songAudio), timeRange, beatMethod,
                                             jobNameOr (jobName, kDefaultName), std::move (callback)),
           runInBackground);
}

void BarDetectorJob::launchForFile (const juce::String& path, juce::Range<double> timeRange, int beatMethod,
                                    bool runInBackground, Callback callback)
{
    // The null signal together with a path is what makes process() decode the file itself.
    start (std::make_unique<BarDetectorJob> (nullptr, nullptr, timeRange, beatMethod, "Detect Bars", std::move (callback),
                                             path.replaceCharacter ('\\', '/')),
           runInBackground);
}

juce::File BarDetectorJob::getModelFile()
{
    // The override is returned whether or not it exists; trackWithNetwork() checks that before
    // reading.
    if (const auto file = coreServices().getBeatModelFile(); file != juce::File())
        return file;
    return AppPaths::getInstalledDataFolder().getChildFile ("models").getChildFile ("beats.onnx");
}

bool BarDetectorJob::hasModelFileOverride()
{
    return coreServices().getBeatModelFile() != juce::File();
}

BarDetectorJob::Method BarDetectorJob::getLastMethod()
{
    // The stored number is a Method value; its initial 0 is Method::none, the answer until a first
    // detection has finished tracking.
    return static_cast<Method> (lastMethod.load());
}

BarDetectorJob::BarDetectorJob (std::shared_ptr<std::vector<double>> signalToUse,
                                std::shared_ptr<ProgressableMemoryAudioSource> audio, juce::Range<double> range,
                                int method, const juce::String& name, Callback cb, juce::String path)
    : AnalysisJob (name),
      signal (std::move (signalToUse)),
      songAudio (std::move (audio)),
      filePath (std::move (path)),
      timeRange (range),
      beatMethod (method),
      callback (std::move (cb))
{
    juce::ignoreUnused (timeRange, beatMethod);
}

void BarDetectorJob::process()
{
    // Cleared first, so that the early return and the throw below leave null results rather than
    // those of an earlier run.
    beatTimes.reset();
    downbeatActivations.reset();
    if (signal == nullptr && filePath.isNotEmpty())
    {
        juce::String error;
        signal = readMonoSignal (filePath, kAnalysisRate, error);
        if (signal == nullptr)
            throw std::runtime_error ("Detect Bars: cannot read the audio file " + filePath.toStdString()
                                      + " (" + error.toStdString() + ")");
    }
    if (signal == nullptr || signal->empty())
        return; // nothing to track: an empty result, which the callers treat as "no beats"

    // Taken only after the file has been decoded, so a slow read does not hold up another
    // detection. It stays held through the fallback as well.
    std::lock_guard<std::mutex> lock (trackerMutex());
    std::vector<double> beats;
    std::vector<float> downbeats;
    if (trackWithNetwork (beats, downbeats))
    {
        lastMethod = static_cast<int> (Method::network);
        if (! downbeats.empty())
            downbeatActivations = std::make_shared<const std::vector<float>> (std::move (downbeats));
    }
    else
    {
        // The network path may have failed after it had filled beats, for instance while computing
        // the downbeats, so its entries are dropped before the estimator runs.
        beats.clear();
        // An estimator that finds nothing is not an error: the job goes on with an empty, non-null
        // list, and the method is still recorded as olderEstimator.
        if (! trackWithOlderEstimator (beats))
            beats.clear();
        lastMethod = static_cast<int> (Method::olderEstimator);
    }
    beatTimes = std::make_shared<std::vector<double>> (std::move (beats));
}

bool BarDetectorJob::trackWithNetwork (std::vector<double>& beats, std::vector<float>& downbeats)
{
    auto& tracker = RnnBeatTracker::getInstance();
    try
    {
        // A tracker that already holds a model skips both branches. Otherwise the built-in network
        // is loaded when no override is set, and the named file when one is.
        if (! tracker.isModelLoaded() && ! hasModelFileOverride())
        {
            // The built-in network, straight from the program's own data.
            tracker.loadModelOnce (BeatModelData::beats_onnx, BeatModelData::beats_onnxSize);
        }
        else if (! tracker.isModelLoaded())
        {
            const auto file = getModelFile();
            if (! file.existsAsFile())
            {
                logFallbackOnce ("The beat network \"" + file.getFullPathName() + "\" is not installed.");
                return false;
            }
            juce::MemoryBlock bytes;
            // The size is held to the int range because loadModelOnce is given it as an int; an
            // empty file counts as unreadable.
            if (UserFiles::readRegularFile (file, bytes, std::numeric_limits<int>::max()).failed() || bytes.getSize() == 0
                || bytes.getSize() > static_cast<size_t> (std::numeric_limits<int>::max()))
            {
                logFallbackOnce ("ERROR: The beat network \"" + file.getFullPathName() + "\" cannot be read.");
                return false;
            }
            tracker.loadModelOnce (bytes.getData(), static_cast<int> (bytes.getSize()));
        }

        // From the shared signal itself: a float copy would weigh half as much again.
        BeatTrackingResult result;
        // A missing beat list is a failure and leads to the older estimator, but an empty one is a
        // valid answer of no beats.
        if (! tracker.ComputeActivations (signal->data(), static_cast<unsigned> (signal->size()), kAnalysisRate, result)
            || result.beatTimes == nullptr)
        {
            logFallbackOnce ("ERROR: The beat network could not run.");
            return false;
        }
        beats.reserve (result.beatTimes->size());
        // 512 / 44100 is about 0.0116 s, so a network beat at 1.0 s is delivered at about 1.0116
        // s.
        for (double t : *result.beatTimes)
            beats.push_back (t + kNetworkFrameOffsetSeconds);
        // The lookup gets result with its unshifted beat times, so the offset added above does not
        // enter into it.
        downbeats = RnnBeatTracker::downbeatsAtBeats (result, tracker.getFrameRate());
        return true;
    }
    catch (const OrtException& e)
    {
        // Both handlers only log and then reach the return of false below, which sends process()
        // on to the older estimator.
        logFallbackOnce ("ERROR: Beat network: " + juce::String (e.what()) + ".");
    }
    catch (const std::exception& e)
    {
        logFallbackOnce ("ERROR: Beat network: " + juce::String (e.what()) + ".");
    }
    return false;
}

bool BarDetectorJob::trackWithOlderEstimator (std::vector<double>& beats)
{
    juce::Logger::writeToLog ("Analyzing Beats...");
    // Covers the same time as 1024 samples at 44.1 kHz: 11025 * 1024 / 44100 = 256 samples. The
    // rounding up matters only if the rate is changed to one that does not divide evenly.
    const int blockSize = static_cast<int> (std::ceil (kAnalysisRate * 1024.0 / 44100.0));
    const BeatEstimateParams params (kAnalysisRate, blockSize);
    // The estimator reports its progress through this callback; the network call is given none.
    return estimateBeatTimes (params, *signal, beats, makeProgressCallback());
}

void BarDetectorJob::cleanup()
{
    // Drops only the job's share of the input; the beat results are left in place for the
    // delivery.
    signal.reset();
}

std::function<void (AnalysisJob::Outcome)> BarDetectorJob::makeDelivery()
{
    // Captures copies of the callback and the result pointers instead of this, so the closure does
    // not depend on the job still existing.
    return [cb = callback, beats = beatTimes, downbeats = downbeatActivations] (Outcome outcome)
    {
        if (cb == nullptr)
            return;
        const auto status = outcome == Outcome::Completed ? BarDetectorTask::CallbackStatus::Completed
                          : outcome == Outcome::Aborted   ? BarDetectorTask::CallbackStatus::Aborted
                                                          : BarDetectorTask::CallbackStatus::Failed;
        // The results are passed on whatever the status, so a callback must expect null beats, as
        // after a file that could not be read.
        cb (juce::ValueTree ("BeatTimings"), beats, downbeats, status);
    };
}
