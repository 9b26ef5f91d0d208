// Chord and key analyses on demand.
#include "analysis/Analyzers.h"

#include "analysis/AnalysisLanes.h"
#include "analysis/beats/OrVxKeyFromChords.h"
#include "analysis/chords/SimplifyChords.h"
#include "analysis/jobs/ChordEstimatorJob.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "app/Identifiers.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/SongDocument.h"

#include <map>

namespace
{
SongDocument* currentDocument()
{
    return coreServices().currentDocument();
}

// Null without a current document; the edits are then made without undo.
juce::UndoManager* songUndo()
{
    auto* document = currentDocument();
    return document != nullptr ? &document->getUndoManager() : nullptr;
}

// The key of chord markers into the Chords model through undo, with the pitch transposition
// reset; ends the open transaction (ChordsDataModel::changeKey does).
void storeKeyOf (const juce::ValueTree& chordMarkers, juce::UndoManager* undo)
{
    // The name is tested before anything is written, so chords that give no key leave the pitch
    // transposition alone as well.
    const OrVxKeyFromChords estimator;
    const auto name = estimator.getKeyName (estimator.estimateKey (chordMarkers));
    auto* chords = DataModelStore::TryGet<ChordsDataModel>();
    if (name.empty() || chords == nullptr)
        return;
    // The reset has to come first: changeKey closes the transaction, and a reset after it would
    // fall outside the step that holds the key.
    chords->setPitchTranspose (0, undo);
    chords->changeKey (juce::String (name), false, false, undo);
}

int simplifyLevelSetting()
{
    const auto* settings = AppSettings::getInstance();
    // Stored values outside the range are pulled to its ends, so 7 reads as 3 and -1 as 0. Without
    // settings the level is 2.
    return juce::jlimit (0, 3, settings != nullptr ? settings->getInt (IDs::AppSettings, IDs::SimplifyChords) : 2);
}

bool autoTidySetting()
{
    const auto* settings = AppSettings::getInstance();
    // Tidying is on when there are no settings to ask.
    return settings == nullptr || settings->getBool (IDs::AppSettings, IDs::AutoTidyChords);
}

// The result of a chord re-analysis, on the message thread. startedFor: the document that was
// current when it started (null without documents); a result for another song is dropped.
void onChordsAnalyzed (const juce::ValueTree& result, ChordEstimatorTask::CallbackStatus status,
                       const juce::WeakReference<SongDocument>& startedFor, bool hadDocument, bool withUndo,
                       const std::shared_ptr<ExtraLane>& lane)
{
    auto* document = currentDocument();
    // Example: song A is analysed and closed, and no other song is opened. Both pointers are now
    // null, yet hadDocument is true and startedFor no longer resolves, so the result is dropped.
    const bool sameSong = hadDocument ? (startedFor.get() != nullptr && startedFor.get() == document)
                                      : document == nullptr;
    auto* chords = DataModelStore::TryGet<ChordsDataModel>();
    const bool completed = status == ChordEstimatorTask::CallbackStatus::Completed;
    if (completed && sameSong && chords != nullptr)
    {
        auto* undo = withUndo && document != nullptr ? &document->getUndoManager() : nullptr;
        // Key and chords are one step: undoing it brings back the old chords with their key. The
        // key goes last because storing a key closes the transaction.
        if (undo != nullptr)
            undo->beginNewTransaction ("Analyze Chords");
        // A ValueTree is a handle to shared data, so colouring a plain assignment would also
        // change the caller's markers. The deep copy keeps result as the recognition delivered it.
        auto coloured = result.createCopy();
        auto* lanes = coreServices().analysisLanes;
        if (lanes != nullptr)
            lanes->colourChordMarkers (coloured);
        if (lane != nullptr)
        {
            // A lane of its own: the song's chords stay as they are, only its key follows.
            lane->setMarkers (coloured, undo);
        }
        else
        {
            // The chords are replaced first because simplifying and tidying work on the main chord
            // lane; run earlier, they would change the old chords.
            chords->replaceChords (coloured, undo);
            if (simplifyLevelSetting() != Chords::All && lanes != nullptr)
                lanes->simplifyChordLane();
            if (autoTidySetting() && lanes != nullptr)
                lanes->tidyChordLane();
        }
        // The key is estimated from the untouched result, not from the chords in the model, which
        // may be simplified by now. This also runs when the chords went into a lane of their own.
        storeKeyOf (result, undo);
    }
    else if (lane != nullptr)
    {
        // Nothing reaches the lane made for this run.
        if (auto* lanes = coreServices().analysisLanes)
            lanes->removeExtraLane (lane);
    }
    // Reached on success, failure, abort and a changed song alike, so the chords mark does not
    // outlive the run.
    Analyzers::setAnalysisRunning (Analyzers::chordsKind, false);
}
} // namespace

//==================================================================================================
std::shared_ptr<ExtraLane> Analyzers::makeExtraLane (int kind, const juce::String& baseName, const juce::String& commandName)
{
    // Stays null both when no AnalysisLanes is installed and when it declines to make a lane; the
    // log line below covers the two cases.
    std::shared_ptr<ExtraLane> lane;
    if (auto* lanes = coreServices().analysisLanes)
    {
        // Numbered per kind, so that "Chords 2" is the second chord lane made.
        static std::map<int, int> laneCounts;
        // The counts last as long as the program and are not reset per song. Making chords, bars
        // and chords again gives "Chords 1", "Bars 1" and "Chords 2". The number is taken before
        // the lane is made, so a declined request uses one up too. The map has no lock and relies
        // on the message thread.
        lane = lanes->addExtraLane ((ExtraLane::Kind) kind, baseName + " " + juce::String (++laneCounts[kind]));
    }
    if (lane == nullptr)
        juce::Logger::writeToLog (commandName + ": no extra lane can be shown; the result replaces the song's "
                                  + baseName.toLowerCase());
    return lane;
}

// Gathers signal, beats and tuning from the models, launches the recognition job and returns;
// onChordsAnalyzed later takes the result in and clears the mark set here.
void Analyzers::computeChords (int chordMethod, bool newLane, std::string chordModel, bool withUndo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setAnalysisRunning (chordsKind, true);

    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    auto* beats = DataModelStore::TryGet<BeatsDataModel>();
    auto* chords = DataModelStore::TryGet<ChordsDataModel>();
    auto signal = audio != nullptr ? audio->getAudioBufferMono11k (true) : nullptr;
    // All three are needed by the launch below, which dereferences beats and chords unchecked.
    // Leaving before the lane is made also means there is none to take away again.
    if (signal == nullptr || beats == nullptr || chords == nullptr)
    {
        setAnalysisRunning (chordsKind, false);
        return;
    }

    const auto lane = newLane ? makeExtraLane ((int) ExtraLane::Kind::chords, "Chords", "Re-Analyze Chords") : nullptr;

    auto* document = currentDocument();
    // Tuning and beat times are fetched at launch, so the job works with the song as it is now.
    // The two captures about the document let onChordsAnalyzed decide later whether the same song
    // is still open.
    ChordEstimatorJob::launch ({ .signal = std::move (signal),
                                 .timeRange = { 0.0, 0.0 },
                                 .chordMethod = chordMethod,
                                 .chordModel = std::move (chordModel),
                                 .tuningFrequency = chords->EstimatedTuning.get(),
                                 .tuningDeviation = chords->EstimatedCentsOff.get(),
                                 .beatTimes = beats->getBeatTimes(),
                                 .jobName = lane != nullptr ? lane->getLaneName().toStdString() : std::string() },
                               [startedFor = juce::WeakReference<SongDocument> (document), hadDocument = document != nullptr,
                                withUndo, lane] (const juce::ValueTree& result, ChordEstimatorTask::CallbackStatus status)
                               { onChordsAnalyzed (result, status, startedFor, hadDocument, withUndo, lane); });
}

// The transaction is opened here and not in storeKeyOf, because onChordsAnalyzed calls that
// function inside a step of its own. If no key is found, nothing is recorded and no empty undo
// step appears.
void Analyzers::computeKey (const juce::ValueTree& chordMarkers)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* undo = songUndo();
    if (undo != nullptr)
        undo->beginNewTransaction ("Analyze Key");
    storeKeyOf (chordMarkers, undo);
}

void Analyzers::reAnalyzeKey()
{
    // Unlike beats and chords, the key is estimated directly in this call and not by a job, so the
    // mark is set and cleared before it returns.
    JUCE_ASSERT_MESSAGE_THREAD
    if (keyRunning)
        return;
    setAnalysisRunning (keyKind, true);
    // A single chord is not enough for an estimate; from two chords on the key is computed. In
    // either case the mark is cleared afterwards.
    if (auto* chords = DataModelStore::TryGet<ChordsDataModel>(); chords != nullptr && chords->getChords().getNumChildren() > 1)
        computeKey (chords->getChords());
    setAnalysisRunning (keyKind, false);
}
