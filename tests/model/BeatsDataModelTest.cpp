/*
 * Follows the bar list through its life: read from the value tree, normalised, installed,
 * announced, undone and written back by getState. Tests bind a Song, change the list through a
 * setter or through the tree itself, then compare bar times, recorded callbacks or the saved
 * state. The tree and the installed list can differ for a while, since a preview reaches the tree
 * only when getState runs.
 */
#include "BeatsTestSupport.h"

#include "model/ExactBeatGridText.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace beats_test;

namespace
{
// ASSERT_EQ leaves only this helper, which keeps the loop from reading past the shorter vector;
// the calling test goes on.
void expectTimes (const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], kTime) << "bar " << i;
}
}

TEST (BeatsDataModelTest, ConstructionAddsABeatTimingsChildAndAnEmptyList)
{
    juce::ValueTree tree (IDs::Beats);
    BeatsDataModel model (tree);
    EXPECT_TRUE (tree.getChildWithName (IDs::BeatTimings).isValid());
    ASSERT_NE (model.getBeatTimings(), nullptr);
    EXPECT_TRUE (model.getBeatTimings()->empty());
    EXPECT_EQ (model.getSnapping(), SnappingValue::autoSnap);
    EXPECT_FLOAT_EQ (model.getBpm(), 120.0f);
}

TEST (BeatsDataModelTest, ReadingTheTreeAddsLeadInExtendsAndRenumbers)
{
    struct Case
    {
        std::string name;
        std::vector<double> stored;
        int firstBar;
        double length;
        std::vector<double> expected;
    };
    // With 2.0 and 4.0 numbered from 3, a lead-in goes one bar length before the first, at 0.0,
    // and bars are added until one passes 5.0, here 6.0. In the third row the trailing 4.0 and 1.0
    // must go first, as a zero or negative last bar gives no length to extend by.
    const Case cases[] = {
        { "first bar 3 gets a lead-in at 0", { 2.0, 4.0 }, 3, 5.0, { 0.0, 2.0, 4.0, 6.0 } },
        { "extends to one bar line past the end", { 0.0, 2.0, 4.0 }, 0, 9.0, { 0.0, 2.0, 4.0, 6.0, 8.0, 10.0 } },
        { "non-rising trailing bars dropped first", { 0.0, 2.0, 4.0, 4.0, 1.0 }, 0, 5.0, { 0.0, 2.0, 4.0, 6.0 } },
        { "one child is read unchanged", { 3.0 }, 2, 9.0, { 3.0 } },
        { "bar 0 at 0 gets no lead-in", { 0.0, 1.0 }, 0, 1.5, { 0.0, 1.0, 2.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Song song;
        song.load (c.stored, c.length, { { 0.0, 4, 4, 0, false } }, c.firstBar);
        expectTimes (song.bars(), c.expected);
        // Stored bar numbers are not kept: in the first row 3 and 4 become 1 and 2 behind the
        // lead-in.
        for (size_t i = 0; i < song.timings().size(); ++i)
            EXPECT_EQ (song.timings().entries[i].bar, int (i));
    }
}

TEST (BeatsDataModelTest, TinyOrZeroBarLengthNeverExtendsWithoutBound)
{
    // Two bar lines 1 us apart in a one-hour song; then a normal bar far from the end.
    const auto start = std::chrono::steady_clock::now();
    Song song;
    // Filling 3590 s with 1 us bars would take about 3.6 billion entries, so the last bar's length
    // alone must not decide how many are added.
    song.load ({ 10.0, 10.000001 }, 3600.0);
    EXPECT_LE (song.timings().size(), 3u);

    song.load ({ 0.0, 2.0 }, 1.0e12);
    EXPECT_LE (song.timings().size(), size_t (BeatsDataModel::kMaxExtensionBars) + 3);

    // Steps of zero length would never reach the song end, so the call has to return false instead
    // of looping.
    BeatTimings zero;
    zero.entries = { { 1.0f, 1, 1, 0 }, { 1.0f, 2, 1, 0 } };
    EXPECT_FALSE (song.beats.extendBarsToSongEnd (zero));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (10));
}

TEST (BeatsDataModelTest, ApplyBeatTimingsNormalisesTheList)
{
    struct Case { std::string name; std::vector<float> times; int firstBar; double length; std::vector<double> expected; };
    // A lead-in may lie before zero: bar 1 at 1.0 with 2 s bars gives -1.0. At the other end just
    // one line past the song stays, so a length of 3.0 keeps 4.0 and cuts 6.0 to 10.0.
    const Case cases[] = {
        { "lead-in and one bar after the end", { 1.0f, 3.0f, 5.0f }, 1, 6.5, { -1.0, 1.0, 3.0, 5.0, 7.0 } },
        { "bar 0 at 0 gets no lead-in", { 0.0f, 2.0f, 4.0f }, 0, 3.0, { 0.0, 2.0, 4.0 } },
        { "three bars past the end are cut", { 0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f }, 0, 3.0, { 0.0, 2.0, 4.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Song song;
        song.load ({ 0.0, 2.0 }, c.length);
        auto t = std::make_shared<BeatTimings>();
        for (size_t i = 0; i < c.times.size(); ++i)
            t->entries.push_back ({ c.times[i], c.firstBar + int32_t (i), 1, 0 });
        song.beats.applyBeatTimings (t, false, nullptr, true);
        expectTimes (song.bars(), c.expected);
        for (size_t i = 0; i < song.timings().size(); ++i)
            EXPECT_EQ (song.timings().entries[i].bar, int (i));
    }
}

TEST (BeatsDataModelTest, FullInstallationSetsTempoAndTellsListenersInOrder)
{
    Song song;
    song.load ({ 0.0, 2.0 }, 1.0);
    RecordingListener rec;
    song.beats.addListener (&rec);

    auto t = std::make_shared<BeatTimings>();
    for (int i = 0; i < 5; ++i)
        t->entries.push_back ({ 2.0f * float (i), i, 1, 0 });
    song.beats.setBeatTimings (t, false, nullptr, true);

    EXPECT_FLOAT_EQ (song.beats.getAverageBpm(), 120.0f);
    EXPECT_FLOAT_EQ (song.beats.getBpm(), 120.0f);
    // Both tempo callbacks come before the list callback, so a listener acting on "beats" has
    // already had the new tempo. Bars of 2 s with four beats give 120.
    EXPECT_EQ (rec.events, (std::vector<std::string> { "bpm 120", "avg 120", "beats" }));
    // The song holds the listener's address and outlives it, so it must be removed before rec goes
    // out of scope.
    song.beats.removeListener (&rec);
}

TEST (BeatsDataModelTest, SixEightWithEighthBeatsIsOneHundredTwenty)
{
    Song song;
    song.load ({ 0.0, 1.5, 3.0, 4.5 }, 4.0, { { 0.0, 6, 8, 0, false } });
    // Six beats in 1.5 s are 240 eighths per minute, which count as 120 quarter notes.
    EXPECT_NEAR (song.beats.getAverageBpm(), 120.0f, 1.0e-3);
}

TEST (BeatsDataModelTest, DuplicateBarTimesNeverGiveInfiniteTempo)
{
    Song song;
    song.load ({ 0.0, 2.0 }, 1.0);
    auto t = std::make_shared<BeatTimings>();
    // Bars 1 to 3 have zero length, and dividing by that would give an infinite tempo. Time 2.0,
    // queried below, lies on all four repeated lines.
    t->entries = { { 0.0f, 0, 1, 0 }, { 2.0f, 1, 1, 0 }, { 2.0f, 2, 1, 0 }, { 2.0f, 3, 1, 0 }, { 2.0f, 4, 1, 0 } };
    const float avg = song.beats.computeAverageBpm (*t);
    EXPECT_TRUE (std::isfinite (avg));
    EXPECT_GT (avg, 0.0f);

    song.beats.setCurrentBeatTimings (t);
    int bar = 0, beat = 0;
    float bpm = 0.0f;
    song.beats.getBarBeatAtTime (2.0, bar, beat, bpm);
    EXPECT_TRUE (std::isfinite (bpm));
}

TEST (BeatsDataModelTest, EmptyInstallationGivesFortyBpm)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0 }, 3.0);
    song.beats.setBeatTimings (std::make_shared<BeatTimings>(), false, nullptr, true);
    EXPECT_FLOAT_EQ (song.beats.getBpm(), 40.0f);
    EXPECT_EQ (song.beats.getBeatTimingsTree().getNumChildren(), 0);
    EXPECT_EQ (song.beats.getBarRange(), juce::Range<int> (0, 0));
}

TEST (BeatsDataModelTest, UndoableSetIsOneNamedStepAndUndoRestores)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0 }, 3.0);
    // Shared pointers are compared, so undo has to bring back the very same list object, not an
    // equal copy.
    const auto before = song.beats.getBeatTimings();
    auto t = std::make_shared<BeatTimings>();
    t->entries = { { 0.0f, 0, 1, 0 }, { 1.0f, 1, 1, 0 }, { 3.0f, 2, 1, 0 }, { 5.0f, 3, 1, 0 } };

    song.undo.beginNewTransaction();
    song.beats.setBeatTimings (t, false, &song.undo, true);
    EXPECT_EQ (song.undo.getUndoDescription(), "Change beat timings");
    EXPECT_EQ (song.undo.getNumActionsInCurrentTransaction(), 1);
    for (int cycle = 0; cycle < 5; ++cycle)
    {
        ASSERT_TRUE (song.undo.undo());
        EXPECT_EQ (song.beats.getBeatTimings(), before);
        ASSERT_TRUE (song.undo.redo());
        EXPECT_EQ (song.beats.getBeatTimings(), t);
    }
}

TEST (BeatsDataModelTest, PreviewInstallationLeavesTreeAndTempoUntilGetState)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0 }, 3.0);
    RecordingListener rec;
    song.beats.addListener (&rec);
    const auto treeBefore = song.beatsTree.getChildWithName (IDs::BeatTimings);
    const auto bpmBefore = song.beats.getBpm();

    auto t = std::make_shared<BeatTimings>();
    t->entries = { { 0.0f, 0, 1, 0 }, { 1.0f, 1, 1, 0 }, { 2.0f, 2, 1, 0 } };
    song.beats.installBeatTimings (t, false, false, true, true, {}, nullptr, false);

    // Only the preview callback may arrive; the tree node, its child count and the tempo stay
    // those of the loaded song.
    EXPECT_EQ (rec.events, (std::vector<std::string> { "beats preview" }));
    EXPECT_EQ (song.beatsTree.getChildWithName (IDs::BeatTimings), treeBefore);
    EXPECT_EQ (treeBefore.getNumChildren(), 3);
    EXPECT_FLOAT_EQ (song.beats.getBpm(), bpmBefore);

    auto state = song.beats.getState();
    const auto written = state.getChildWithName (IDs::BeatTimings);
    ASSERT_EQ (written.getNumChildren(), 3);
    // Both lists have three bars, so the count proves nothing; bar 1 moving from 2.0 to 1.0 shows
    // that the preview was written.
    EXPECT_EQ (double (written.getChild (1).getProperty (IDs::time)), 1.0);
    EXPECT_EQ (state.indexOf (written), 0);
    song.beats.removeListener (&rec);
}

TEST (BeatsDataModelTest, GetStateWritesGridTextExactlyWhenThereIsAGrid)
{
    Song song;
    song.loadGrid (makeGrid (40, 8), 15.0);
    ASSERT_NE (song.timings().exactGrid, nullptr);
    EXPECT_FALSE (song.beatsTree.hasProperty (IDs::ExactBeatGrid)) << "written lazily";
    EXPECT_TRUE (song.beats.getState().hasProperty (IDs::ExactBeatGrid));

    song.load ({ 0.0, 2.0, 4.0 }, 3.0);
    EXPECT_FALSE (song.beats.getState().hasProperty (IDs::ExactBeatGrid));
}

TEST (BeatsDataModelTest, SavedGridIsReadBackWhenASongIsBound)
{
    Song song;
    song.loadGrid (makeGrid (40, 8), 15.0);
    // ValueTree handles share their data, so without a copy both songs would work on one tree.
    auto saved = song.beats.getState().createCopy();
    auto savedSigs = song.timeSigs.getState().createCopy();
    const auto grid = song.timings().exactGrid;

    Song other;
    other.beats.attachSongState (saved, savedSigs, &other.undo);
    ASSERT_NE (other.timings().exactGrid, nullptr);
    // Exact equality on doubles means the saved text must carry every beat time without loss.
    EXPECT_EQ (other.timings().exactGrid->getTimes(), grid->getTimes());
    EXPECT_EQ (other.timings().exactGrid->barStarts, grid->barStarts);

    // A text that does not fit the bar list falls back to the plain list.
    auto broken = song.beats.getState().createCopy();
    broken.getChildWithName (IDs::BeatTimings).removeChild (3, nullptr);
    Song third;
    third.beats.attachSongState (broken, song.timeSigs.getState().createCopy(), &third.undo);
    EXPECT_EQ (third.timings().exactGrid, nullptr);
    EXPECT_GT (third.timings().size(), 2u);
}

TEST (BeatsDataModelTest, BindingASongWithoutShowGridKeepsThePreviousSetting)
{
    Song song;
    song.load ({ 0.0, 2.0 }, 1.0);
    song.beats.setGridShown (true);
    RecordingListener rec;
    song.beats.addListener (&rec);
    // The second load binds a new tree holding only a length and bars, so the shown state has to
    // come from the model, which announces it as the last callback.
    song.load ({ 0.0, 2.0 }, 1.0);
    EXPECT_TRUE (song.beats.isGridShown());
    EXPECT_EQ (rec.events.back(), "grid on");
    song.beats.removeListener (&rec);
}

TEST (BeatsDataModelTest, OutsideEditsOfTheTreeRebuildTheList)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0, 6.0 }, 5.0);
    RecordingListener rec;
    song.beats.addListener (&rec);
    auto tree = song.beats.getBeatTimingsTree();
    // Edited through the tree handle, not a setter: the model listens to its tree, so bar 1 moves
    // from 2.0 to 1.5 in the list as well.
    tree.getChild (1).setProperty (IDs::time, 1.5, nullptr);
    EXPECT_NEAR (song.bars()[1], 1.5, kTime);
    EXPECT_GE (rec.beatChanges, 1);

    song.beatsTree.setProperty (IDs::Snapping, 4, nullptr);
    EXPECT_EQ (rec.events.back(), "snap 4");
    EXPECT_EQ (song.beats.getSnapping(), SnappingValue::beat);
    song.beats.removeListener (&rec);
}

TEST (BeatsDataModelTest, BeatTimesFromPlainListAndGrid)
{
    Song song;
    song.load ({ 0.0, 2.0, 4.0 }, 3.0);
    auto times = song.beats.getBeatTimes();
    // The beat at 0.0 is left out and the closing line at 4.0 is included, giving eight times for
    // two bars.
    EXPECT_EQ (*times, (std::vector<double> { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0 }));
    EXPECT_EQ (song.beats.getBeatTimes(), times) << "cached until the next change";

    auto grid = makeGrid (12, 2, 4, 1);
    song.loadGrid (grid, 4.0);
    auto both = song.beats.getBeatTimesAndNumbers();
    EXPECT_EQ (*both.times, song.timings().exactGrid->getTimes());
    // Indices are read from the installed grid. The closing line counts as beat 1 of a next bar,
    // and two beats after a bar start is beat 3.
    const auto closing = song.timings().exactGrid->barStarts.back();
    EXPECT_EQ ((*both.numbers)[closing], 1);
    EXPECT_EQ ((*both.numbers)[song.timings().exactGrid->barStarts[0] + 2], 3);
}
