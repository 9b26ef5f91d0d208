/*
 * Estimates a song's key from a snapshot of its chord markers and reports the name to a callback.
 * Both launch functions copy the model's tree on the calling thread and meet in addToPool, so
 * process works on private data only. process fills keyName and keyTree, and makeDelivery copies
 * both into the function that reports them, so the key is in the report only if makeDelivery is
 * called after process.
 */
#include "analysis/jobs/KeyDetectorJob.h"

#include "analysis/beats/OrVxKeyFromChords.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/ChordsDataModel.h"

namespace
{
// A deep copy, so the job's thread shares nothing with the model's tree.
juce::ValueTree currentChords()
{
    return DataModelStore::Get<ChordsDataModel>()->getChords().createCopy();
}
} // namespace

void KeyDetectorJob::launch (std::shared_ptr<const std::vector<double>> signal, juce::Range<double> timeRange, int value,
                             double otherValue, bool runInBackground, Callback callback)
{
    addToPool (runInBackground, std::make_unique<KeyDetectorJob> (currentChords(), std::move (signal), juce::String(),
                                                                  timeRange, value, otherValue, std::move (callback)));
}

void KeyDetectorJob::launchForFile (const juce::String& path, juce::Range<double> timeRange, int value,
                                    double otherValue, bool runInBackground, Callback callback)
{
    // No signal goes with a path; since computeKey reads only the chords, both ways of launching
    // give the same key for the same markers.
    addToPool (runInBackground, std::make_unique<KeyDetectorJob> (currentChords(), nullptr,
                                                                  path.replaceCharacter ('\\', '/'), timeRange, value,
                                                                  otherValue, std::move (callback)));
}

void KeyDetectorJob::addToPool (bool runInBackground, std::unique_ptr<KeyDetectorJob> job)
{
    juce::Logger::outputDebugString ("Analyzing for Key...");
    start (std::move (job), runInBackground);
}

std::string KeyDetectorJob::computeKey (const juce::ValueTree& chords)
{
    OrVxKeyFromChords estimator;
    return estimator.getKeyName (estimator.estimateKey (chords));
}

// Copies the tree even though launch has done so already, which keeps the job independent of a
// caller that constructs it directly.
KeyDetectorJob::KeyDetectorJob (juce::ValueTree chordsToRead, std::shared_ptr<const std::vector<double>> signalToKeep,
                                juce::String path, juce::Range<double> range, int v, double other, Callback cb)
    : AnalysisJob (kJobName),
      chords (chordsToRead.createCopy()),
      signal (std::move (signalToKeep)),
      filePath (std::move (path)),
      timeRange (range),
      value (v),
      otherValue (other),
      callback (std::move (cb))
{
    juce::ignoreUnused (timeRange, value, otherValue);
}

void KeyDetectorJob::process()
{
    juce::Logger::writeToLog ("Analyzing Key...");
    keyName = computeKey (chords);
    // Until this line the tree has no "Key" property, so a run that ends earlier delivers the bare
    // tree and an empty name.
    keyTree.setProperty (IDs::Key, juce::String (keyName), nullptr);
}

std::function<void (AnalysisJob::Outcome)> KeyDetectorJob::makeDelivery()
{
    // Captures copies and not the job itself, so the callback can run without touching the job's
    // members.
    return [cb = callback, tree = keyTree.createCopy(), name = keyName] (Outcome outcome)
    {
        if (cb == nullptr)
            return;
        cb (tree, name, outcome == Outcome::Completed ? KeyDetectorTask::CallbackStatus::Completed
                                                      : KeyDetectorTask::CallbackStatus::Aborted);
    };
}
