/*
 * Recognizes the chords of an analysis signal and delivers them as a tree of timed markers. The
 * constructor settles which model file to use and notes the song's chord tree. process() builds a
 * request from that, runs the recognizer, if allowed retries with the built-in model, and keeps
 * the segments and the recognizer. makeDelivery() passes the chords to the callback and gives the
 * recognizer to the data model only while the noted tree is still the current one.
 */
#include "analysis/jobs/ChordEstimatorJob.h"

#include "analysis/chords/ChordRecognizer.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/ChordsDataModel.h"

#include <cmath>
#include <stdexcept>

void ChordEstimatorJob::launch (Options options, Callback callback)
{
    // Read out before the call below, which moves options away and evaluates its arguments in no
    // fixed order.
    const bool runInBackground = options.runInBackground;
    start (std::make_unique<ChordEstimatorJob> (std::move (options), std::move (callback)), runInBackground);
}

namespace
{
// Keeps a name from leading out of the models folder: separators, "." and ".." are refused. An
// empty name passes.
bool isPlainModelName (const juce::String& name)
{
    return ! name.containsAnyOf ("/\\") && name != "." && name != "..";
}
}

juce::ValueTree ChordEstimatorJob::makeChordsTree (const std::vector<std::tuple<double, double, std::string>>& list)
{
    juce::ValueTree chords (IDs::Chords);
    for (const auto& [start, end, label] : list)
    {
        juce::ValueTree marker (IDs::Marker);
        // The times are stored as text, and the null undo manager keeps these changes out of any
        // undo history.
        marker.setProperty (IDs::startTime, juce::String (start), nullptr);
        marker.setProperty (IDs::endTime, juce::String (end), nullptr);
        marker.setProperty (IDs::markerText, juce::String (label), nullptr);
        chords.appendChild (marker, nullptr);
    }
    return chords;
}

// A null File, given for an empty name or "Best", stands for the built-in model. For "x" and
// folders A and B the order is A/models/x.cm, then B/models/x.cm; if neither exists, the path in A
// is returned all the same, so that process() can name it in its message.
juce::File ChordEstimatorJob::chordModelFileFor (const std::string& chordModel, const juce::Array<juce::File>& folders)
{
    const juce::String name (chordModel);
    if (name.isEmpty() || name == "Best")
        return {};
    const bool plainName = isPlainModelName (name);
    // A name that is not plain never becomes part of a path. A fixed name takes its place, and the
    // plainName test in the loop keeps such a file from counting as found.
    const auto fileName = plainName ? name + ".cm" : juce::String ("missing chord model.cm");
    juce::File first;
    for (const auto& folder : folders)
    {
        if (folder == juce::File())
            continue;
        const auto candidate = folder.getChildFile ("models").getChildFile (fileName);
        if (candidate.existsAsFile() && plainName)
            return candidate;
        if (first == juce::File())
            first = candidate;
    }
    // Without any folder no named model is installed: a file that does not exist.
    return first != juce::File() ? first : juce::File ("/models").getChildFile (fileName);
}

juce::Array<juce::File> ChordEstimatorJob::chordModelFolders()
{
    // The order matters: a model in the app data folder wins over one of the same name in the data
    // directory.
    return { AppPaths::getAppDataFolder(), AppSettings::getDataDir() };
}

ChordEstimatorJob::ChordEstimatorJob (Options options, Callback cb)
    : AnalysisJob (jobNameOr (options.jobName, kDefaultName)),
      signal (std::move (options.signal)),
      timeRange (options.timeRange),
      tuningFrequency (options.tuningFrequency),
      tuningDeviation (options.tuningDeviation),
      beatTimes (std::move (options.beatTimes)),
      chordMethod (options.chordMethod),
      chordModel (std::move (options.chordModel)),
      selfTransition (options.variant.selfTransition),
      builtInWhenUnusable (options.builtInWhenUnusable),
      callback (std::move (cb))
{
    const auto& variant = options.variant;
    juce::ignoreUnused (timeRange);
    // Uses the member chordModel, because options.chordModel has been moved from by now;
    // options.variant was only copied from and is still whole.
    chordModelFile = variant.modelFile != juce::File() ? variant.modelFile : chordModelFileFor (chordModel, chordModelFolders());
    // A bundle a comparison names is a file of its own; only the setting's name must be plain.
    plainModelName = variant.modelFile != juce::File() || isPlainModelName (juce::String (chordModel));
    // Without a chords model the noted tree stays invalid. The delivery compares against it to see
    // whether the song has changed.
    if (auto* chords = DataModelStore::TryGet<ChordsDataModel>())
        songTonalTree = chords->getState();
}

void ChordEstimatorJob::process()
{
    juce::Logger::writeToLog ("Analyzing Chords...");
    // Cleared first, so a run that throws or is aborted leaves no chords or recognizer behind.
    segments.clear();
    recognizer.reset();
    if (signal == nullptr || signal->empty())
        throw std::runtime_error ("Analyzing Chords: the song has no analysis signal");

    auto useBuiltIn = [this] (const std::string& why)
    {
        juce::Logger::writeToLog ("Analyzing Chords: " + juce::String (why)
                                  + "; the built-in chord model is used instead.");
    };

    // An empty modelPath asks for the built-in model, so it is filled in only when the named file
    // can be used.
    ChordRecognitionRequest request;
    if (chordModelFile != juce::File())
    {
        const auto problem = ! plainModelName ? "the chord model setting \"" + chordModel
                                                    + "\" names no model of the models folder"
                           : ! chordModelFile.existsAsFile() ? "the chord model \"" + chordModel + "\" is not installed ("
                                                                   + chordModelFile.getFullPathName().toStdString() + ")"
                                                             : std::string();
        if (problem.empty())
            request.modelPath = chordModelFile.getFullPathName().toStdString();
        else if (builtInWhenUnusable)
            useBuiltIn (problem);
        else
            throw std::runtime_error ("Analyzing Chords: " + problem);
    }
    // NaN and infinity are passed to the recognizer as 0.
    request.referenceFrequency = std::isfinite (tuningFrequency) ? static_cast<double> (tuningFrequency) : 0.0;
    request.tuningDeviation = std::isfinite (tuningDeviation) ? static_cast<double> (tuningDeviation) : 0.0;
    request.method = chordMethodFromNumber (chordMethod);
    request.selfTransition = selfTransition;
    request.progress = makeProgressCallback();

    auto outcome = recognizeChords (*signal, kAnalysisRate, beatTimes, request);
    // A second run makes sense only after a named model has failed: with modelPath empty the
    // built-in model has already had its turn, and an aborted run must not start over. Apart from
    // the path, the request is reused unchanged.
    if (outcome.status != ChordRecognizer::recognized && outcome.status != ChordRecognizer::aborted
        && builtInWhenUnusable && ! request.modelPath.empty() && ! shouldAbort())
    {
        useBuiltIn ("the chord model \"" + chordModel + "\" cannot be used ("
                    + (outcome.errorText.empty() ? std::string ("no chords") : outcome.errorText) + ")");
        request.modelPath.clear();
        outcome = recognizeChords (*signal, kAnalysisRate, beatTimes, request);
    }
    // shouldAbort() is asked as well, because the abort may have come just as the recognizer
    // finished; its chords are then dropped too.
    if (outcome.status == ChordRecognizer::aborted || shouldAbort())
        return; // the frame reports Aborted; nothing of the run is kept
    if (outcome.status != ChordRecognizer::recognized)
        throw std::runtime_error ("Analyzing Chords failed: "
                                  + (outcome.errorText.empty() ? std::string ("the recognizer gave no chords")
                                                               : outcome.errorText));

    segments.reserve (outcome.segments.size());
    for (const auto& s : outcome.segments)
        segments.emplace_back (s.startTime, s.endTime, s.label);
    // Reached only after a successful recognition, so failed and aborted runs leave the recognizer
    // null.
    recognizer = std::move (outcome.recognizer);
}

void ChordEstimatorJob::cleanup()
{
    signal.reset();
    beatTimes.reset();
}

std::function<void (AnalysisJob::Outcome)> ChordEstimatorJob::makeDelivery()
{
    // Captures copies instead of this, so the closure does not depend on the job, and cleanup()
    // does not touch what it delivers.
    return [cb = callback, found = segments, recognizerThatRan = recognizer, tonal = songTonalTree] (Outcome outcome)
    {
        const auto status = outcome == Outcome::Completed ? ChordEstimatorTask::CallbackStatus::Completed
                          : outcome == Outcome::Aborted   ? ChordEstimatorTask::CallbackStatus::Aborted
                                                          : ChordEstimatorTask::CallbackStatus::Failed;
        if (status == ChordEstimatorTask::CallbackStatus::Completed && recognizerThatRan != nullptr)
            if (auto* chords = DataModelStore::TryGet<ChordsDataModel>(); chords != nullptr && chords->getState() == tonal)
                chords->setLastRecognizer (recognizerThatRan);
        if (cb == nullptr)
            return;
        // Any status but Completed gets an empty Chords tree, so the callback can rely on a valid
        // tree.
        cb (status == ChordEstimatorTask::CallbackStatus::Completed ? makeChordsTree (found)
                                                                     : juce::ValueTree (IDs::Chords),
            status);
    };
}
