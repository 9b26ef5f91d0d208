// The song documents' analysis runs as the analysis side makes them: a run lives and dies with its
// document and reaches no other song. The tuning step is held by the test, so a result can be
// made to arrive late.
#include "analysis/AlgoControllerRunFactory.h"
#include "analysis/Analyzers.h"
#include "model/ChordsDataModel.h"
#include "model/SongDocument.h"
#include "support/PumpUntil.h"
#include "support/RegisteredModels.h"
#include "support/TempFolder.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

using testing_support::pumpFor;

namespace
{
constexpr int kPastHistoryClearMs = 600; // the automatic run clears the song's history 300 ms after it ends

class AlgoControllerRunFactoryTest : public ::testing::Test
{
protected:
    AlgoControllerRunFactoryTest()
    {
        core.documentServices.analysisRuns = std::make_shared<AlgoControllerRunFactory> ([this] { return heldHooks(); });
        core.showSongs ([this] { return current; });
        Analyzers::setCommandsEnabled (true);
    }

    ~AlgoControllerRunFactoryTest() override
    {
        current = nullptr;
        Analyzers::setCommandsEnabled (true);
    }

    /** Hooks whose tuning step waits for the test (pendingTuning) and whose beat step only counts. */
    AlgoController::Hooks heldHooks()
    {
        AlgoController::Hooks hooks;
        hooks.launchTuning = [this] (std::shared_ptr<std::vector<double>>, double, AlgoController::TuningDone done)
        { pendingTuning = std::move (done); };
        hooks.launchBeats = [this] (std::shared_ptr<std::vector<double>>, AlgoController::BeatsDone) { ++beatStepsStarted; };
        return hooks;
    }

    std::unique_ptr<SongDocument> makeDocument() { return std::make_unique<SongDocument> (models.audio, nullptr, 0); }

    /** An edit on the song's undo stack, with the song marked changed. */
    static void editSong (SongDocument& document)
    {
        document.getSongTree().setProperty ("testEdit", 1, &document.getUndoManager());
        document.setChangedFlag (true);
    }

    testing_support::ScopedAppPaths paths;
    testing_support::TestCoreServices core;
    testing_support::RegisteredModels models;
    AlgoController::TuningDone pendingTuning;
    int beatStepsStarted = 0;
    SongDocument* current = nullptr;
};
} // namespace

TEST_F (AlgoControllerRunFactoryTest, ASongClosedOrDeletedWhileItsRunIsInFlightTakesNoLateResult)
{
    struct Case
    {
        const char* name;
        bool deleteDocument;
    };
    static const Case kCases[] = { { "the song closes", false }, { "the song is deleted", true } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        pendingTuning = {};
        beatStepsStarted = 0;
        auto document = makeDocument();
        current = document.get();

        document->runAllAlgorithms (false);
        ASSERT_NE (document->getAnalysisRun(), nullptr);
        EXPECT_TRUE (document->isAnalysisRunning());
        EXPECT_FALSE (Analyzers::commandsEnabled);
        ASSERT_TRUE (pendingTuning != nullptr) << "the run waits for its tuning";

        if (c.deleteDocument)
        {
            // Deleted without being closed first: the run must go with the song.
            current = nullptr;
            document.reset();
        }
        else
        {
            document->abortBackgroundWork();
            EXPECT_FALSE (document->isAnalysisRunning());
        }
        EXPECT_TRUE (Analyzers::commandsEnabled) << "a run that never finishes must not leave the commands disabled";

        const float tuningBefore = models.chords.EstimatedTuning.get();
        pendingTuning (442.0, 0.04, TuningEstimator::CallbackStatus::Completed);
        pumpFor (kPastHistoryClearMs);
        EXPECT_EQ (models.chords.EstimatedTuning.get(), tuningBefore) << "the late tuning is dropped";
        EXPECT_EQ (beatStepsStarted, 0) << "and starts no further step";
    }
}

TEST_F (AlgoControllerRunFactoryTest, TheAutomaticRunClearsTheHistoryOfItsOwnSongOnlyWhileItIsCurrent)
{
    struct Case
    {
        const char* name;
        bool otherSongBecomesCurrent;
        bool ownHistoryCleared;
    };
    static const Case kCases[] = { { "its song stays current", false, true },
                                   { "another song became current", true, false } };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        pendingTuning = {};
        auto own = makeDocument();
        auto other = makeDocument();
        editSong (*own);
        editSong (*other);
        current = own.get();

        own->runAllAlgorithms (false);
        ASSERT_TRUE (pendingTuning != nullptr);
        if (c.otherSongBecomesCurrent)
            current = other.get();

        // A failed step ends the run: it finishes, and clears the history after a short delay.
        pendingTuning (0.0, 0.0, TuningEstimator::CallbackStatus::Failed);
        EXPECT_FALSE (own->isAnalysisRunning());
        EXPECT_TRUE (Analyzers::commandsEnabled);
        pumpFor (kPastHistoryClearMs);

        EXPECT_EQ (own->getUndoManager().canUndo(), ! c.ownHistoryCleared);
        EXPECT_EQ (own->hasChangedSinceSaved(), ! c.ownHistoryCleared);
        EXPECT_TRUE (other->getUndoManager().canUndo()) << "another song's history is never touched";
        EXPECT_TRUE (other->hasChangedSinceSaved());
        current = nullptr;
    }
}
