#include "analysis/jobs/ChordEstimatorJob.h"

#include "analysis/chords/ChordRecognizer.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/ChordsDataModel.h"

#include <cmath>
#include <stdexcept>

void ChordEstimatorJob::launch (std::shared_ptr<std::vector<double>> signal, juce::Range<double> timeRange,
                                int chordMethod, std::string chordModel, float tuningFrequency, float tuningDeviation,
                                std::shared_ptr<std::vector<double>> beatTimes, bool runInBackground,
                                const std::string& jobName, Callback callback, const Variant& variant)
{
    start (std::make_unique<ChordEstimatorJob> (std::move (signal), timeRange, chordMethod, std::move (chordModel),
                                                tuningFrequency, tuningDeviation, std::move (beatTimes),
                                                jobNameOr (jobName, kDefaultName), std::move (callback), variant),
           runInBackground);
}

juce::ValueTree ChordEstimatorJob::makeChordsTree (const std::vector<std::tuple<double, double, std::string>>& list)
{
    juce::ValueTree chords (IDs::Chords);
    for (const auto& [start, end, label] : list)
    {
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::startTime, juce::String (start), nullptr);
        marker.setProperty (IDs::endTime, juce::String (end), nullptr);
        marker.setProperty (IDs::markerText, juce::String (label), nullptr);
        chords.appendChild (marker, nullptr);
    }
    return chords;
}

juce::File ChordEstimatorJob::chordModelFileFor (const std::string& chordModel, const juce::Array<juce::File>& folders)
{
    const juce::String name (chordModel);
    if (name.isEmpty() || name == "Best")
        return {};
    const bool plainName = ! name.containsAnyOf ("/\\") && name != "." && name != "..";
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
    return { AppPaths::getAppDataFolder(), AppSettings::getDataDir() };
}

ChordEstimatorJob::ChordEstimatorJob (std::shared_ptr<std::vector<double>> signalToUse, juce::Range<double> range,
                                      int method, std::string model, float frequency, float deviation,
                                      std::shared_ptr<std::vector<double>> beats, const juce::String& name,
                                      Callback cb, const Variant& variant)
    : AnalysisJob (name),
      signal (std::move (signalToUse)),
      timeRange (range),
      tuningFrequency (frequency),
      tuningDeviation (deviation),
      beatTimes (std::move (beats)),
      chordMethod (method),
      chordModel (std::move (model)),
      selfTransition (variant.selfTransition),
      callback (std::move (cb))
{
    juce::ignoreUnused (timeRange);
    chordModelFile = variant.modelFile != juce::File() ? variant.modelFile : chordModelFileFor (chordModel, chordModelFolders());
    if (auto* chords = DataModelStore::TryGet<ChordsDataModel>())
        songTonalTree = chords->getState();
}

void ChordEstimatorJob::process()
{
    juce::Logger::writeToLog ("Analyzing Chords...");
    segments.clear();
    recognizer.reset();
    if (signal == nullptr || signal->empty())
        throw std::runtime_error ("Analyzing Chords: the song has no analysis signal");

    ChordRecognitionRequest request;
    if (chordModelFile != juce::File())
    {
        if (! chordModelFile.existsAsFile())
            throw std::runtime_error ("Analyzing Chords: the chord model \"" + chordModel + "\" is not installed ("
                                      + chordModelFile.getFullPathName().toStdString() + ")");
        request.modelPath = chordModelFile.getFullPathName().toStdString();
    }
    request.referenceFrequency = std::isfinite (tuningFrequency) ? static_cast<double> (tuningFrequency) : 0.0;
    request.tuningDeviation = std::isfinite (tuningDeviation) ? static_cast<double> (tuningDeviation) : 0.0;
    request.method = chordMethodFromNumber (chordMethod);
    request.selfTransition = selfTransition;
    request.progress = makeProgressCallback();

    auto outcome = recognizeChords (*signal, kAnalysisRate, beatTimes, request);
    if (outcome.status == ChordRecognizer::aborted || shouldAbort())
        return; // the frame reports Aborted; nothing of the run is kept
    if (outcome.status != ChordRecognizer::recognized)
        throw std::runtime_error ("Analyzing Chords failed: "
                                  + (outcome.errorText.empty() ? std::string ("the recognizer gave no chords")
                                                               : outcome.errorText));

    segments.reserve (outcome.segments.size());
    for (const auto& s : outcome.segments)
        segments.emplace_back (s.startTime, s.endTime, s.label);
    recognizer = std::move (outcome.recognizer);
}

void ChordEstimatorJob::cleanup()
{
    signal.reset();
    beatTimes.reset();
}

std::function<void (AnalysisJob::Outcome)> ChordEstimatorJob::makeDelivery()
{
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
        cb (status == ChordEstimatorTask::CallbackStatus::Completed ? makeChordsTree (found)
                                                                     : juce::ValueTree (IDs::Chords),
            status);
    };
}
