// Beat analysis on demand.
#include "analysis/Analyzers.h"

#include "analysis/AnalysisLanes.h"
#include "analysis/BarGridFitter.h"
#include "analysis/jobs/BarDetectorJob.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/TimeSignatureDataModel.h"
#include "music/ExactBeatTimes.h"

namespace
{
SongDocument* currentDocument()
{
    return coreServices().currentDocument();
}

// The song's first time signature: it names the meter the new grid is fitted to.
TimeSignatureInfo firstSignature()
{
    // Without the model, or with an empty list, the caller gets a default TimeSignatureInfo.
    if (auto* signatures = DataModelStore::TryGet<TimeSignatureDataModel>())
        if (const auto all = signatures->getTimeSignatures(); ! all.empty())
            return all.front();
    return {};
}

void removeLane (const std::shared_ptr<ExtraLane>& lane)
{
    if (lane != nullptr)
        if (auto* lanes = coreServices().analysisLanes)
            lanes->removeExtraLane (lane);
}

// The bars of a new lane, under the song's meter from the first beat on; the song's grid stays.
void fillLane (ExtraLane& lane, const std::vector<double>& beatTimes, double songLength)
{
    // Numerator and denominator are all that is taken over; the other fields keep their defaults,
    // so nothing else of the song's signature reaches the lane.
    const auto first = firstSignature();
    TimeSignatureInfo meter;
    meter.numerator = first.numerator;
    meter.denominator = first.denominator;
    const std::vector<TimeSignatureInfo> signatures { meter };
    // Beats count from 1 and only downbeats become entries: eight beats under 4/4 give bars at the
    // first and the fifth beat.
    lane.setBarGrid (signatures,
                     std::make_shared<const BeatTimings> (Analyzers::buildBarTimings (beatTimes, signatures, 1, true)),
                     songLength, {});
}

// The result of a beats re-analysis, on the message thread. startedFor: the document that was
// current when it started (null without documents); a result for another song is dropped.
void onBeatsAnalyzed (std::shared_ptr<std::vector<double>> beatTimes, BarDetectorTask::CallbackStatus status,
                      const juce::WeakReference<SongDocument>& startedFor, bool hadDocument, bool withUndo,
                      const std::shared_ptr<ExtraLane>& lane)
{
    auto* document = currentDocument();
    // A weak reference reads null both when no document was open at the start and when that
    // document has since been deleted. hadDocument tells the two apart; without it, the result of
    // a closed song would be accepted whenever no song is open.
    const bool sameSong = hadDocument ? (startedFor.get() != nullptr && startedFor.get() == document)
                                      : document == nullptr;
    auto* beats = DataModelStore::TryGet<BeatsDataModel>();
    const bool completed = status == BarDetectorTask::CallbackStatus::Completed;
    // Everything the two storing branches dereference is checked here, so they use beats and
    // beatTimes without further tests. One beat alone gives no interval to build bars from, hence
    // the minimum of two.
    const bool usable = completed && sameSong && beats != nullptr && beatTimes != nullptr && beatTimes->size() >= 2;
    const juce::String found = juce::String (beatTimes != nullptr ? (int) beatTimes->size() : 0) + " beat(s)";
    if (usable && lane != nullptr)
    {
        fillLane (*lane, *beatTimes, beats->getAudioLength());
        juce::Logger::writeToLog ("Beats re-analysed: " + found + " into lane " + lane->getLaneName());
    }
    else if (usable)
    {
        // A null result is handled like a failed fit: stored stays false, the song keeps its grid
        // and the log says that no bar grid fits.
        auto exact = ExactBeatTimes::fromBeatTimes (*beatTimes, beats->getAudioLength());
        bool stored = false;
        if (exact != nullptr)
        {
            // A null undo manager makes the edits below without undo, and then no transaction is
            // opened or named either.
            auto* undo = withUndo && document != nullptr ? &document->getUndoManager() : nullptr;
            if (undo != nullptr)
                undo->beginNewTransaction ("Analyze Beats");
            auto* chords = DataModelStore::TryGet<ChordsDataModel>();
            auto* sections = DataModelStore::TryGet<SectionsDataModel>();
            // The one meter offered is the numerator of the song's first signature, so a song
            // starting in 3/4 passes { 3 }. Chords and sections are optional input: a missing
            // model is passed as an invalid tree and does not stop the fit.
            stored = fitBarGrid (beatTimes, { firstSignature().numerator },
                                 chords != nullptr ? chords->getChords() : juce::ValueTree(),
                                 sections != nullptr ? sections->getSectionTimings() : juce::ValueTree(), exact, undo);
            // The grid's own edits name the step after themselves; the user asked for an analysis.
            // Later edits start a step of their own rather than joining this one.
            if (undo != nullptr)
            {
                undo->setCurrentTransactionName ("Analyze Beats");
                undo->beginNewTransaction();
            }
        }
        juce::Logger::writeToLog ("Beats re-analysed: " + found + (stored ? ", bar grid replaced" : ", no bar grid fits"));
    }
    else if (! completed)
    {
        // Nothing reaches the lane made for this run.
        removeLane (lane);
        juce::Logger::writeToLog (status == BarDetectorTask::CallbackStatus::Aborted ? "Beat re-analysis stopped"
                                                                                    : "Beat re-analysis failed");
    }
    else
    {
        // The run completed but its result cannot be used, so the log is all that changes here.
        juce::Logger::writeToLog ("Beats re-analysed: " + found + (sameSong ? ", too few for a grid" : " for a song no longer open"));
    }
    // Every branch above ends here. An early return added to this function would leave the beats
    // mark set and the controls that depend on it greyed out.
    Analyzers::setAnalysisRunning (Analyzers::beatsKind, false);
}
} // namespace

// Collects the input on the message thread and leaves the detection to the job; the callback
// passes the outcome to onBeatsAnalyzed, which stores it and clears the running mark.
void Analyzers::computeBeats (int method, bool newLane, bool withUndo)
{
    // Once the mark is set, each way out has to clear it: the early return below does so itself,
    // and after the launch onBeatsAnalyzed does.
    JUCE_ASSERT_MESSAGE_THREAD
    setAnalysisRunning (beatsKind, true);

    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    auto signal = audio != nullptr ? audio->getAudioBufferMono11k (true) : nullptr;
    // Checked before a lane is made, so that a song without audio or without a beats model does
    // not end up with an empty lane.
    if (signal == nullptr || DataModelStore::TryGet<BeatsDataModel>() == nullptr)
    {
        setAnalysisRunning (beatsKind, false);
        return;
    }

    // Null when no lane was asked for and also when none can be shown; in both cases the result
    // goes into the song's own grid.
    const auto lane = newLane ? makeExtraLane ((int) ExtraLane::Kind::bars, "Bars", "Re-Analyze beats") : nullptr;

    auto* document = currentDocument();
    // audio cannot be null here, since a non-null signal came from it. The callback holds the
    // document weakly, so a running job does not keep a closed song alive, but it shares ownership
    // of the lane, which therefore still exists when the result comes in.
    BarDetectorJob::launch (std::move (signal), audio->getPrimarySource(), { 0.0, 0.0 }, method, true,
                            lane != nullptr ? lane->getLaneName().toStdString() : std::string(),
                            [startedFor = juce::WeakReference<SongDocument> (document), hadDocument = document != nullptr,
                             withUndo, lane] (juce::ValueTree, std::shared_ptr<std::vector<double>> beatTimes,
                                              std::shared_ptr<const std::vector<float>>,
                                              BarDetectorTask::CallbackStatus status)
                            { onBeatsAnalyzed (std::move (beatTimes), status, startedFor, hadDocument, withUndo, lane); });
}
