// Chord and key analyses on demand.
#include "analysis/Analyzers.h"

#include "analysis/beats/OrVxKeyFromChords.h"
#include "analysis/jobs/ChordEstimatorJob.h"
#include "app/AppSettings.h"
#include "app/CoreServices.h"
#include "app/DataModelStore.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/SongDocument.h"

namespace
{
SongDocument* currentDocument()
{
    const auto& current = coreServices().currentDocument;
    return current ? current() : nullptr;
}

juce::UndoManager* songUndo()
{
    auto* document = currentDocument();
    return document != nullptr ? &document->getUndoManager() : nullptr;
}

// The key of chord markers into the Chords model through undo, with the pitch transposition
// reset; ends the open transaction (ChordsDataModel::changeKey does).
void storeKeyOf (const juce::ValueTree& chordMarkers, juce::UndoManager* undo)
{
    const OrVxKeyFromChords estimator;
    const auto name = estimator.getKeyName (estimator.estimateKey (chordMarkers));
    auto* chords = DataModelStore::TryGet<ChordsDataModel>();
    if (name.empty() || chords == nullptr)
        return;
    chords->setPitchTranspose (0, undo);
    chords->changeKey (juce::String (name), false, false, undo);
}

// The result of a chord re-analysis, on the message thread. startedFor: the document that was
// current when it started (null without documents); a result for another song is dropped.
void onChordsAnalyzed (const juce::ValueTree& result, ChordEstimatorTask::CallbackStatus status,
                       const juce::WeakReference<SongDocument>& startedFor, bool hadDocument, bool withUndo)
{
    auto* document = currentDocument();
    const bool sameSong = hadDocument ? (startedFor.get() != nullptr && startedFor.get() == document)
                                      : document == nullptr;
    auto* chords = DataModelStore::TryGet<ChordsDataModel>();
    if (status == ChordEstimatorTask::CallbackStatus::Completed && sameSong && chords != nullptr)
    {
        auto* undo = withUndo && document != nullptr ? &document->getUndoManager() : nullptr;
        // Key and chords are one step: undoing it brings back the old chords with their key. The
        // key goes last because storing a key closes the transaction.
        if (undo != nullptr)
            undo->beginNewTransaction ("Analyze Chords");
        auto coloured = result.createCopy();
        if (const auto& colour = coreServices().colourChordMarkers)
            colour (coloured);
        chords->replaceChords (coloured, undo);
        storeKeyOf (result, undo);
        // TODO(lyrovant): simplify and tidy the chord lane's markers ("SimplifyChords",
        // "AutoTidyChords") once the chord lane exists.
    }
    Analyzers::setAnalysisRunning (Analyzers::chordsKind, false);
}
} // namespace

//==================================================================================================
void Analyzers::computeChords (int chordMethod, bool newLane, std::string chordModel, bool withUndo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::ignoreUnused (newLane);
    setAnalysisRunning (chordsKind, true);

    auto* audio = DataModelStore::TryGet<AudioDataModel>();
    auto* beats = DataModelStore::TryGet<BeatsDataModel>();
    auto* chords = DataModelStore::TryGet<ChordsDataModel>();
    if (audio == nullptr || beats == nullptr || chords == nullptr)
    {
        setAnalysisRunning (chordsKind, false);
        return;
    }

    auto* document = currentDocument();
    ChordEstimatorJob::launch (audio->getAudioBufferMono11k (true), { 0.0, 0.0 }, chordMethod, std::move (chordModel),
                               chords->EstimatedTuning.get(), chords->EstimatedCentsOff.get(), beats->getBeatTimes(),
                               true, {},
                               [startedFor = juce::WeakReference<SongDocument> (document), hadDocument = document != nullptr,
                                withUndo] (const juce::ValueTree& result, ChordEstimatorTask::CallbackStatus status)
                               { onChordsAnalyzed (result, status, startedFor, hadDocument, withUndo); });
}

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
    JUCE_ASSERT_MESSAGE_THREAD
    if (keyRunning)
        return;
    setAnalysisRunning (keyKind, true);
    if (auto* chords = DataModelStore::TryGet<ChordsDataModel>(); chords != nullptr && chords->getChords().getNumChildren() > 1)
        computeKey (chords->getChords());
    setAnalysisRunning (keyKind, false);
}
