// The section analysis on demand ("Re-Analyze Sections").
#include "analysis/Analyzers.h"

#include "analysis/AnalysisLanes.h"
#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "app/DataModelStore.h"
#include "model/AudioDataModel.h"
#include "model/BeatsDataModel.h"
#include "model/ChordsDataModel.h"
#include "model/MarkerLabelSet.h"
#include "model/SectionsDataModel.h"
#include "model/SongDocument.h"
#include "model/TimeSignatureDataModel.h"

namespace
{
constexpr int kMinClusters = 2;
constexpr int kMaxClusters = 13;
constexpr double kSnapCollisionSeconds = 0.5;
const char* const kTransactionName = "Analyze Sections";

SongDocument* currentSong()
{
    return coreServices().currentDocument();
}

/** Whether a result may still go into the models: its song is the open one. A run started
    without a song (no document in this program) writes into the models in use. */
bool resultBelongsToOpenSong (const juce::WeakReference<SongDocument>& song, bool hadSong)
{
    if (! hadSong)
        return currentSong() == nullptr;
    // The weak reference turns null when the document is deleted, and the comparison catches a
    // document that still exists but is no longer the open one. Either way a late result is
    // dropped.
    auto* doc = song.get();
    return doc != nullptr && doc == currentSong();
}

// Null means that the change is written without undo, either as requested or because there is no
// song whose history could take it. The callers test for null before they begin a transaction.
juce::UndoManager* undoFor (const juce::WeakReference<SongDocument>& song, bool withUndo)
{
    auto* doc = song.get();
    return withUndo && doc != nullptr ? &doc->getUndoManager() : nullptr;
}

// Accepts null, so the callbacks can call it whether or not the run had a lane.
void removeLane (const std::shared_ptr<ExtraLane>& lane)
{
    if (lane != nullptr)
        if (auto* lanes = coreServices().analysisLanes)
            lanes->removeExtraLane (lane);
}

// The level a hierarchy shows first as main sections, decoded as the song's model would (snapped
// to bars, coloured), without touching the song's sections.
juce::ValueTree defaultMainLevelOf (const juce::ValueTree& hierarchy, SectionsDataModel& songSections)
{
    // The scratch model gets the beats for snapping and the song's label set for the colours
    // before it decodes. It works on a copy of the hierarchy, so the caller's tree is left as it
    // was.
    SectionsDataModel scratch { juce::ValueTree (IDs::Sections) };
    scratch.setBeatsModel (DataModelStore::TryGet<BeatsDataModel>());
    scratch.setSectionLabelSet (songSections.getSectionLabelSet());
    scratch.setHierarchy (hierarchy.createCopy(), nullptr);
    juce::ValueTree timings (IDs::SectionTimings);
    // An invalid tree reports the failure; the caller tests for it and then stores nothing.
    if (! scratch.decodeHierarchyLevel (scratch.getDefaultMainLevelIndex(), timings, true))
        return {};
    return timings;
}
} // namespace

// Gathers the input from the models on the message thread, launches one of two jobs and returns.
// The result arrives later in onSectionsAnalyzed or onSectionHierarchyAnalyzed, which store it and
// clear the running flag. While that flag is set, a further call does nothing.
void Analyzers::computeSections (bool withUndo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (sectionsRunning)
        return;

    auto* audio = DataModelStore::Get<AudioDataModel>();
    auto signal = audio->getAudioBufferMono11k (true);
    if (signal == nullptr)
        return; // no song audio: nothing to analyse
    auto* beats = DataModelStore::Get<BeatsDataModel>();
    auto* chords = DataModelStore::Get<ChordsDataModel>();
    auto* signatures = DataModelStore::Get<TimeSignatureDataModel>();

    // Raised only after the last early return, because from here on just the callbacks lower it. A
    // return added below this line without lowering it would block all later section runs.
    setAnalysisRunning (sectionsKind, true);

    // With newTrack set, the result goes into a lane of its own and the song's sections stay as
    // they are. A null lane means that the song's sections are replaced.
    const auto* sectionsModel = DataModelStore::TryGet<SectionsDataModel>();
    const auto lane = sectionsModel != nullptr && sectionsModel->newTrack
                          ? makeExtraLane ((int) ExtraLane::Kind::sections, "Sections", "Re-Analyze Sections")
                          : nullptr;
    const auto laneName = lane != nullptr ? lane->getLaneName().toStdString() : std::string();

    auto* song = currentSong();
    // The song may be closed while the job runs, so the callback gets no plain pointer. hadSong is
    // kept beside it because a null reference alone cannot tell a song that is gone from a run
    // started without one.
    const juce::WeakReference<SongDocument> weakSong (song);
    const bool hadSong = song != nullptr;
    SectionJobInput input { .signal = std::move (signal),
                            .beatTimes = beats->getBeatTimes(),
                            .tuningFrequency = (double) chords->EstimatedTuning.get(),
                            .tuningDeviation = chords->EstimatedCentsOff.get(),
                            .jobName = laneName };

    // Methods from 2 up give one flat list of sections. Methods 0 and 1 give a hierarchy of levels
    // and differ here only in cleanSegments, which is on for 0.
    if (sectionMethod >= 2)
    {
        // The callback holds the lane as a shared pointer, so the lane object lives at least until
        // the result is in.
        SectionDetectJob::launch ({ .input = std::move (input),
                                    .songLengthSeconds = audio->getAudioLength(),
                                    .timeRange = { 0.0, 0.0 },
                                    .sectionMethod = sectionMethod },
                                  [weakSong, hadSong, withUndo, lane] (juce::ValueTree& timings, SectionDetectTask::CallbackStatus s)
                                  { onSectionsAnalyzed (weakSong, hadSong, withUndo, lane, timings, s); });
        return;
    }

    LsdSettings settings;
    settings.cleanSegments = sectionMethod == 0;
    SectionLsdJob::launch ({ .input = std::move (input),
                             .tempo = beats->getAverageBpm(),
                             .beatsPerBar = signatures->getBeatsPerBarAt (1.0),
                             .minClusters = kMinClusters,
                             .maxClusters = kMaxClusters,
                             .settings = settings },
                           [weakSong, hadSong, withUndo, lane] (juce::ValueTree& hierarchy, SectionLsdDetectTask::CallbackStatus s)
                           { onSectionHierarchyAnalyzed (weakSong, hadSong, withUndo, lane, hierarchy, s); });
}

// Stores a finished hierarchy, either whole in the song's sections or as one level in the lane. A
// run that did not complete, or whose song is no longer open, changes no sections, yet it still
// passes through the clean-up at the end.
void Analyzers::onSectionHierarchyAnalyzed (juce::WeakReference<SongDocument> song, bool hadSong, bool withUndo,
                                            std::shared_ptr<ExtraLane> lane, juce::ValueTree& hierarchy,
                                            SectionLsdDetectTask::CallbackStatus status)
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool stored = false;
    if (status == SectionLsdDetectTask::CallbackStatus::Completed && resultBelongsToOpenSong (song, hadSong))
    {
        if (auto* sections = DataModelStore::TryGet<SectionsDataModel>())
        {
            auto* undo = undoFor (song, withUndo);
            if (lane != nullptr)
            {
                // A lane shows one flat list: the level the song would show first.
                if (auto timings = defaultMainLevelOf (hierarchy, *sections); timings.isValid() && timings.getNumChildren() > 0)
                {
                    // Begun only once there is something to store, so a failed decoding leaves no
                    // transaction of its own. The new transaction keeps the analysis apart from
                    // the user's previous edit when undoing.
                    if (undo != nullptr)
                        undo->beginNewTransaction (kTransactionName);
                    lane->setMarkers (timings, undo);
                    stored = true;
                }
            }
            else
            {
                if (undo != nullptr)
                    undo->beginNewTransaction (kTransactionName);
                // The hierarchy goes in first, since the default main and sub levels are then
                // asked of the model that holds it.
                sections->setHierarchy (hierarchy, undo);
                sections->setMainLevel (sections->getDefaultMainLevelIndex(), undo);
                sections->setSubLevel (sections->getDefaultSubLevelIndex(), undo);
                stored = true;
            }
        }
    }
    // The lane was made before the job started, so without a result it would stay behind empty.
    if (! stored)
        removeLane (lane);
    // Reached on every outcome and after the models are written, so the next run cannot start
    // before this one is done.
    setAnalysisRunning (sectionsKind, false);
}

// Counterpart of onSectionHierarchyAnalyzed for the flat list. An empty list counts as no result,
// so the song's present sections are not wiped out by it.
void Analyzers::onSectionsAnalyzed (juce::WeakReference<SongDocument> song, bool hadSong, bool withUndo,
                                    std::shared_ptr<ExtraLane> lane, juce::ValueTree& timings,
                                    SectionDetectTask::CallbackStatus status)
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool stored = false;
    if (status == SectionDetectTask::CallbackStatus::Completed && timings.getNumChildren() > 0
        && resultBelongsToOpenSong (song, hadSong))
    {
        auto* sections = DataModelStore::TryGet<SectionsDataModel>();
        if (sections != nullptr)
        {
            // Snapping and colouring work on the result before it enters a model, hence without
            // undo. Only storing the finished list goes into the song's history, so one undo step
            // brings the old sections back.
            if (auto* beats = DataModelStore::TryGet<BeatsDataModel>())
                beats->snapMarkersToGrid (timings, SnappingValue::bar, kSnapCollisionSeconds, nullptr);
            auto* undo = undoFor (song, withUndo);
            if (undo != nullptr)
                undo->beginNewTransaction (kTransactionName);
            if (auto labels = sections->getSectionLabelSet())
                labels->assignMarkerColours (timings, nullptr);
            if (lane != nullptr)
                lane->setMarkers (timings, undo);
            else
                sections->replaceSectionTimings (timings, undo);
            stored = true;
        }
    }
    if (! stored)
        removeLane (lane);
    setAnalysisRunning (sectionsKind, false);
}
