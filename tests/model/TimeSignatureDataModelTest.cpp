/*
 * Checks how the time signature model looks up, adds, normalises, restores and realigns its
 * markers, which are children of a ValueTree. ValueTree objects are handles to shared data, so a
 * tree or marker fetched once shows later changes made by the model, and several tests rely on
 * that. Simple cases use the model alone, while realigning and changing a signature need a Song,
 * which brings bars and a song end. The last test covers the order of setup: the beats model must
 * be registered before init is called.
 */
#include "BeatsTestSupport.h"

#include "support/RegisteredModels.h"

#include <gtest/gtest.h>

using namespace beats_test;

namespace
{
// Counts callbacks, so that a test can tell one notification for a whole operation from one for
// each changed marker.
struct Recorder : TimeSignatureDataModel::Listener
{
    int calls = 0;
    void* lastSource = nullptr;
    void timeSignaturesChanged (juce::ValueTree&, void* source) override { ++calls; lastSource = source; }
};
}

TEST (TimeSignatureDataModelTest, IndexInForceHonoursTheTolerance)
{
    TimeSignatureDataModel model (makeTimeSigsTree ({ { 0.0, 4, 4, 0, false }, { 10.0, 3, 4, 5, false } }));
    struct Case { double t; int index; };
    // A time just short of a marker already counts as reaching it: 9.999995 is 0.000005 s before
    // 10 and gives index 1, while 9.99 is 0.01 s before and still gives 0. Times before the first
    // marker use the first, and times after the last use the last.
    const Case cases[] = { { 9.999995, 1 }, { 9.99, 0 }, { 200.0, 1 }, { -3.0, 0 }, { 10.0, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.t);
        EXPECT_EQ (model.getTimeSignatureIndexAt (c.t), c.index);
    }
}

TEST (TimeSignatureDataModelTest, EmptyModelAnswersNeutralValues)
{
    TimeSignatureDataModel model;
    TimeSignatureInfo info;
    // Index 0 is returned although there is no marker, and `info` is filled with 4/4. The index
    // alone therefore doesn't prove that a marker exists.
    EXPECT_EQ (model.getTimeSignatureAt (5.0, info), 0);
    EXPECT_EQ (info, (TimeSignatureInfo { 0.0, 4, 4, 1, false }));
    EXPECT_EQ (model.getBeatsPerBarAt (3.0), 4);
    EXPECT_FALSE (model.getTimeSignatureMarkerAt (1.0f).isValid());
    EXPECT_EQ (model.getTimeSignatureEndTime (1.0), 0.0);
}

TEST (TimeSignatureDataModelTest, AddingAtAnExistingTimeInsertsBefore)
{
    TimeSignatureDataModel model (makeTimeSigsTree ({ { 0.0, 4, 4, 0, false }, { 10.0, 3, 4, 5, false } }));
    juce::UndoManager undo;
    // At an equal time the new marker goes in front: 6/8 takes index 1 and the 3/4 marker that was
    // there moves to index 2.
    model.addTimeSignature ({ 10.0, 6, 8, 5, false }, &undo, false);
    ASSERT_EQ (model.getNumTimeSignatures(), 3);
    EXPECT_EQ (model.getState().getChild (1).getProperty (IDs::markerText).toString(), "6/8");
    // Later than the other markers, so it goes to the end, at index 3.
    model.addTimeSignature ({ 20.0, 2, 4, 9, false }, &undo, false);
    EXPECT_EQ (model.getState().getChild (3).getProperty (IDs::markerText).toString(), "2/4");
    // No new transaction was begun between the two additions, so a single undo takes back both and
    // the count falls from four to two.
    undo.undo();
    EXPECT_EQ (model.getNumTimeSignatures(), 2);
}

TEST (TimeSignatureDataModelTest, NormalisesMarkerTexts)
{
    struct Case { const char* stored; const char* expected; };
    // The numerator is held within 1 to 16, so 0 and -2 become 1 and 17 becomes 16. A denominator
    // of 5, or none at all, becomes 4. Text without numbers becomes 4/4.
    const Case cases[] = { { "0/5", "1/4" }, { "17/8", "16/8" }, { "7/8", "7/8" }, { "", "4/4" },
                           { "x/y", "4/4" }, { "3", "3/4" }, { "-2/16", "1/16" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        juce::ValueTree tree (IDs::TimeSigs);
        juce::ValueTree marker (IDs::Marker);
        marker.setProperty (IDs::markerText, c.stored, nullptr);
        tree.appendChild (marker, nullptr);
        TimeSignatureDataModel model;
        // The model corrects the texts in the tree it is given. `marker` is a handle to that same
        // child, so the corrected text can be read from it below.
        model.replaceTimeSignatures (tree, nullptr, false);
        EXPECT_EQ (marker.getProperty (IDs::markerText).toString(), juce::String (c.expected));
    }
}

TEST (TimeSignatureDataModelTest, RestoringASnapshotBringsBackTheSameMarkerObjects)
{
    TimeSignatureDataModel model (makeTimeSigsTree ({ { 0.0, 4, 4, 0, false }, { 4.0, 3, 4, 2, false }, { 8.0, 6, 8, 4, true } }));
    auto tree = model.getState();
    // Comparing two ValueTrees asks whether they refer to the same object, not whether their
    // contents match. Keeping these handles lets the test notice a restore that builds equal but
    // new markers.
    std::vector<juce::ValueTree> before { tree.getChild (0), tree.getChild (1), tree.getChild (2) };
    const auto snapshot = model.saveState();

    // Damages all three markers in different ways. After the removal, index 1 is the former third
    // marker, so that is the one moved to 99.0.
    tree.removeChild (1, nullptr);
    tree.getChild (0).setProperty (IDs::markerText, "2/2", nullptr);
    tree.getChild (1).setProperty (IDs::startTime, 99.0, nullptr);

    // Added only after the edits above, so the count covers the restore alone.
    Recorder recorder;
    model.addListener (&recorder);
    model.restoreState (snapshot, true);
    ASSERT_EQ (tree.getNumChildren(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (tree.getChild (i), before[size_t (i)]);
    EXPECT_EQ (tree.getChild (0).getProperty (IDs::markerText).toString(), "4/4");
    EXPECT_EQ (double (tree.getChild (2).getProperty (IDs::startTime)), 8.0);
    EXPECT_EQ (recorder.calls, 1);
    // The recorder is declared after the model and is destroyed first, so it has to leave the
    // listener list before the test ends.
    model.removeListener (&recorder);
}

TEST (TimeSignatureDataModelTest, RealignByTimeAndByBarNumberRemovesUnplaceableMarkers)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 5.0,
               { { 0.0, 4, 4, 0, false }, { 2.1, 3, 4, 1, false }, { 5.5, 2, 4, 9, false } });
    // By time: the marker at 2.1 snaps to bar 1 at 2.0; the one at 5.5 lies after the song end.
    song.timeSigs.realignToBars (false, nullptr);
    auto tree = song.timeSigs.getState();
    ASSERT_EQ (tree.getNumChildren(), 2);
    // The bars start at 0, 2, 4 and 6, and 2.0 is the nearest to 2.1. prevTime must follow the
    // start time.
    EXPECT_EQ (double (tree.getChild (1).getProperty (IDs::startTime)), 2.0);
    EXPECT_EQ (double (tree.getChild (1).getProperty (IDs::prevTime)), 2.0);

    // By bar number: a marker beyond the bar list goes.
    tree.getChild (1).setProperty (IDs::barNumber, 40, nullptr);
    // Only four bars were loaded, so bar number 40 has no position. The marker is dropped,
    // although its start time of 2.0 would still fit a bar.
    song.timeSigs.realignToBars (true, nullptr);
    EXPECT_EQ (tree.getNumChildren(), 1);
}

TEST (TimeSignatureDataModelTest, PerformChangeWithoutUndoManagerDoesNothing)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 5.0);
    const auto before = song.bars();
    // With a null undo manager the call must leave both sides alone: the bars of the beats model
    // and the text of the marker.
    song.timeSigs.performTimeSignatureChange (false, { 0.0, 4, 4, 0, false }, { 0.0, 3, 4, 0, false }, 1, 0.0, 0, nullptr);
    EXPECT_EQ (song.bars(), before);
    EXPECT_EQ (song.timeSigs.getState().getChild (0).getProperty (IDs::markerText).toString(), "4/4");
}

TEST (TimeSignatureDataModelTest, InitThrowsWithoutRegisteredBeatsModel)
{
    // Registers the models except the beats model, which init looks for.
    testing_support::RegisteredModels models { testing_support::RegisteredModels::Options().without<BeatsDataModel>() };
    TimeSignatureDataModel& model = models.timeSignatures;
    // The thrown type is a plain const char*, so a handler for std::exception would not catch it.
    EXPECT_THROW (model.init(), const char*);
    models.registerIn (models.store); // now with the beats model
    // A failed init leaves the model usable: the same object can be initialised once the beats
    // model is there.
    model.init();
    EXPECT_EQ (model.getBeatsDataModel(), &models.beats);
}
