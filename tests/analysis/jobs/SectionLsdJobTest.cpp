/*
 * Checks the job that divides a song into sections at several levels of detail, and the static
 * functions that turn raw levels into the hierarchy tree the model reads. The job tests run
 * synthetic songs on the pool or without it, pump the message loop until the callback has filled a
 * Result, and cover success, songs too short to divide, cue files, failures, stops and job names.
 * The hierarchy tests call the conversion directly with hand-made levels, so that numbering,
 * dropped levels, time format and letters can be checked exactly. Several helpers decode the
 * tree's Times and Labels strings back into values.
 */
#include "analysis/jobs/SectionLsdJob.h"
#include "app/Identifiers.h"
#include "app/ProgressMonitoredThreadPool.h"
#include "jobs/JobTestSupport.h"
#include "model/SectionLevelCodec.h"
#include "model/SectionsDataModel.h"
#include "support/SectionTestSongs.h"
#include "support/TestCoreServices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>

using analysis_test::pumpUntil;
using testing_support::makeSectionTestSong;

namespace
{
constexpr double kBoundaryTolerance = 1.0; // seconds: two beats

struct Result
{
    int calls = 0;
    juce::ValueTree hierarchy;
    std::optional<SectionLsdDetectTask::CallbackStatus> status;
    // Gone with the result: a delivery after a failed test (a timeout) finds it so and writes nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

SectionLsdJob::Callback recordInto (Result& r)
{
    return [&r, alive = std::weak_ptr<bool> (r.alive)] (juce::ValueTree& tree, SectionLsdDetectTask::CallbackStatus s)
    {
        if (alive.expired())
            return;
        ++r.calls;
        r.hierarchy = tree;
        r.status = s;
    };
}

// The tempo is fixed at 120, at which a beat lasts half a second. A null pointer for the signal or
// the beats is passed on as it is, which the failure cases rely on.
std::unique_ptr<SectionLsdJob> makeJob (std::shared_ptr<std::vector<double>> signal,
                                        std::shared_ptr<std::vector<double>> beats, Result& r)
{
    return std::make_unique<SectionLsdJob> (
        SectionLsdJob::Options { .input = { .signal = std::move (signal), .beatTimes = std::move (beats) }, .tempo = 120.0f },
        recordInto (r));
}

// Times holds only the start of each section, separated by commas. Parse errors are not reported
// here, so a malformed entry shows only through the value parseTime returns for it.
std::vector<float> startsOf (const juce::ValueTree& level)
{
    std::vector<float> starts;
    for (const auto& t : SectionLevelCodec::splitKeepingEmpty (level[IDs::Times].toString(), ','))
    {
        SectionLevelCodec::TimeError error;
        starts.push_back (SectionLevelCodec::parseTime (t, error));
    }
    return starts;
}

/** The label of the section that holds time t. */
juce::String labelAt (const juce::ValueTree& level, float t)
{
    const auto starts = startsOf (level);
    const auto labels = SectionLevelCodec::splitKeepingEmpty (level[IDs::Labels].toString(), '|');
    juce::String label;
    // The last section that starts at or before t wins, which needs ascending starts. With starts
    // 0, 16, 32 and 48, t = 40 gives the third label. The last section has no end here, and a t
    // before the first start gives an empty label.
    for (size_t i = 0; i < starts.size(); ++i)
        if (starts[i] <= t)
            label = labels[(int) i];
    return label;
}

// The id is also written as the segment's text label. The letters in the finished hierarchy do not
// come from that text but from the order in which the ids first appear.
SectionSegment segment (float start, float end, int id)
{
    return { start, end, std::to_string (id), id, 0 };
}

/** A level of `count` segments 10 s long cycling through `labels` ids. */
SectionLevel levelOf (int labels, int count)
{
    SectionLevel level;
    // levelOf (2, 4) gives the ids 0, 1, 0, 1 over 0 to 40 s. With labels = 1 every segment has
    // the same id, so such a level does not divide the song however many segments it has.
    for (int i = 0; i < count; ++i)
        level.push_back (segment (10.0f * (float) i, 10.0f * (float) (i + 1), i % labels));
    return level;
}

class SectionLsdJobTest : public ::testing::Test
{
protected:
    ~SectionLsdJobTest() override
    {
        // Stops what a failed test may have left on the pool, then takes the pool out of the
        // services before the member itself is destroyed.
        pool.StopAllJobs ("");
        core.jobPool = nullptr;
    }

    testing_support::TestCoreServices core;
    ProgressMonitoredThreadPool pool { 2 };
};
} // namespace

TEST_F (SectionLsdJobTest, VerseAndChorusSongGetsItsSectionsOnThePool)
{
    core.jobPool = &pool;
    const auto song = makeSectionTestSong ("ABAB", 8); // 16 s sections
    // The test keeps its own pointer so that it can count the owners after the run; one owner left
    // means that the job holds no copy any more.
    const auto signal = song.signalAsDouble();
    Result r;
    SectionLsdJob::launch ({ .input = { .signal = signal, .beatTimes = song.beatTimes() }, .tempo = 120.0f }, recordInto (r));
    ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }, 15000));
    ASSERT_EQ (r.status, SectionLsdDetectTask::CallbackStatus::Completed);
    EXPECT_EQ (signal.use_count(), 1) << "the job lets the signal go when it ends";

    // Levels from coarse to fine, each a refinement, each from 0 s.
    const auto& hierarchy = r.hierarchy;
    ASSERT_TRUE (hierarchy.hasType (IDs::Hierarchy));
    ASSERT_GE (hierarchy.getNumChildren(), 2);
    int previousId = 1;
    for (const auto& level : hierarchy)
    {
        EXPECT_TRUE (level.hasType (IDs::Level));
        // Ids never fall from one level to the next and are at least 1, the id used for a song
        // with a single section.
        EXPECT_GE ((int) level[IDs::Id], previousId);
        previousId = level[IDs::Id];
        const auto starts = startsOf (level);
        ASSERT_FALSE (starts.empty());
        EXPECT_EQ (starts.front(), 0.0f);
        EXPECT_TRUE (std::is_sorted (starts.begin(), starts.end()));
    }

    // The coarsest level is the form itself: verse, chorus, verse, chorus.
    const auto coarse = hierarchy.getChild (0);
    // The sections are 16 s long, so 8, 24, 40 and 56 s are their middles, well away from any
    // boundary that lies a little off.
    EXPECT_EQ (labelAt (coarse, 8.0f), labelAt (coarse, 40.0f));
    EXPECT_EQ (labelAt (coarse, 24.0f), labelAt (coarse, 56.0f));
    EXPECT_NE (labelAt (coarse, 8.0f), labelAt (coarse, 24.0f));

    // The level the program shows keeps every boundary and never mixes verse and chorus.
    SectionsDataModel model;
    // The model gets a copy, so the delivered tree stays as the job made it and is not taken over
    // by another parent.
    model.setHierarchy (hierarchy.createCopy(), nullptr);
    const auto shown = model.getHierarchy().getChild (model.getDefaultMainLevelIndex());
    const auto starts = startsOf (shown);
    // Checked in one direction only: each true boundary needs a start within a second of it, but
    // the shown level may have further starts of its own, since it can be finer than the form.
    for (double boundary : song.boundaries)
        EXPECT_TRUE (std::any_of (starts.begin(), starts.end(),
                                  [boundary] (float s) { return std::abs (s - boundary) <= kBoundaryTolerance; }))
            << "boundary " << boundary << " in " << shown[IDs::Times].toString();
    EXPECT_EQ (labelAt (shown, 24.0f), labelAt (shown, 56.0f));
    // Each verse must differ from the chorus, but the two verses are not required to share a label
    // at this level.
    for (float verse : { 8.0f, 40.0f })
        EXPECT_NE (labelAt (shown, verse), labelAt (shown, 24.0f)) << verse;
}

TEST_F (SectionLsdJobTest, SongsTooShortToDivideAreOneSection)
{
    const auto song = makeSectionTestSong ("AB", 1); // 4 s
    Result r;
    AnalysisJob::start (makeJob (song.signalAsDouble(), song.beatTimes(), r), false);
    ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }));
    EXPECT_EQ (r.status, SectionLsdDetectTask::CallbackStatus::Completed);
    ASSERT_EQ (r.hierarchy.getNumChildren(), 1);
    // An undivided song is a success, and its level equals the fixed single-section one. That one
    // writes its start as "0.0", whereas a level converted from segments writes a start of zero as
    // "0".
    EXPECT_TRUE (r.hierarchy.getChild (0).isEquivalentTo (SectionLsdJob::singleSectionHierarchy().getChild (0)));
    EXPECT_EQ (r.hierarchy.getChild (0)[IDs::Times].toString(), "0.0");
}

TEST_F (SectionLsdJobTest, ATrainingRunWritesTheCuesAndKeepsTheLevelsAsFound)
{
    // createTempFile only picks an unused path and creates nothing, so the path can be turned into
    // a folder.
    const auto folder = juce::File::createTempFile ("section-cues");
    ASSERT_TRUE (folder.createDirectory());
    const auto run = [] (const testing_support::SectionTestSong& song, const juce::File& cues)
    {
        Result r;
        AnalysisJob::start (std::make_unique<SectionLsdJob> (
                                SectionLsdJob::Options { .input = { .signal = song.signalAsDouble(), .beatTimes = song.beatTimes() },
                                                         .tempo = 120.0f,
                                                         .cuesFile = cues.getFullPathName().toStdString() },
                                recordInto (r)),
                            false);
        EXPECT_TRUE (pumpUntil ([&] { return r.calls == 1; }, 15000));
        return r;
    };
    const auto rows = [] (const juce::File& f)
    {
        juce::StringArray lines;
        f.readLines (lines);
        // A line break at the end of the file must not count as a row, because the row counts
        // below are exact.
        lines.removeEmptyStrings();
        return lines;
    };

    const auto song = makeSectionTestSong ("ABAB", 8);
    const auto cues = folder.getChildFile ("cues.tsv");
    const auto trained = run (song, cues);
    ASSERT_EQ (trained.status, SectionLsdDetectTask::CallbackStatus::Completed);
    const auto lines = rows (cues);
    ASSERT_GE (lines.size(), 2) << "a header and the song's boundaries";
    EXPECT_TRUE (lines[0].startsWith ("time\tlevel_share\t"));
    // A leftover with this suffix would mean that the finished file was not put in place under its
    // own name.
    EXPECT_FALSE (folder.getChildFile ("cues.tsv.part").exists());

    // A song too short to divide offers no boundary: the header alone.
    const auto shortCues = folder.getChildFile ("short.tsv");
    EXPECT_EQ (run (makeSectionTestSong ("AB", 1), shortCues).status, SectionLsdDetectTask::CallbackStatus::Completed);
    EXPECT_EQ (rows (shortCues).size(), 1);

    // A cue file that cannot be written fails the run rather than passing for one.
    const auto failed = run (song, folder.getChildFile ("none").getChildFile ("cues.tsv"));
    EXPECT_EQ (failed.status, SectionLsdDetectTask::CallbackStatus::Failed);
    folder.deleteRecursively();
}

TEST_F (SectionLsdJobTest, NoSignalOrNoBeatsFailWithAnEmptyHierarchy)
{
    const auto song = makeSectionTestSong ("AB", 4);
    struct Case
    {
        const char* name;
        std::shared_ptr<std::vector<double>> signal, beats;
    };
    // Null and empty vectors must fail alike. In the last row the only beat is at 100 s, while the
    // song lasts 16 s, so the beat list is not empty and yet holds no beat within the audio.
    const Case cases[] = {
        { "empty signal", std::make_shared<std::vector<double>>(), song.beatTimes() },
        { "no signal", nullptr, song.beatTimes() },
        { "no beats", song.signalAsDouble(), std::make_shared<std::vector<double>>() },
        { "no beat list", song.signalAsDouble(), nullptr },
        { "beats only outside the audio", song.signalAsDouble(), std::make_shared<std::vector<double>> (1, 100.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Result r;
        AnalysisJob::start (makeJob (c.signal, c.beats, r), false);
        ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }));
        EXPECT_EQ (r.status, SectionLsdDetectTask::CallbackStatus::Failed);
        EXPECT_TRUE (r.hierarchy.hasType (IDs::Hierarchy));
        // Contrast with a song too short to divide, which completes with one level; here there is
        // no level at all.
        EXPECT_EQ (r.hierarchy.getNumChildren(), 0) << "a failure never looks like a one-section answer";
    }
}

TEST_F (SectionLsdJobTest, CancelDeliversNothingAndReleasesTheSignal)
{
    core.jobPool = &pool;
    const auto song = makeSectionTestSong ("ABAB", 8);
    const auto signal = song.signalAsDouble();
    // The stop is asked for while the job waits behind two busy threads, so the analysis meets
    // it at its first checkpoint whatever the machine's load.
    const auto first = analysis_test::occupyPoolThread();
    const auto second = analysis_test::occupyPoolThread();
    Result r;
    auto task = AnalysisJob::start (makeJob (signal, song.beatTimes(), r), true);
    ASSERT_NE (task, nullptr);
    task->requestAbort();
    first->release.signal();
    second->release.signal();
    // A stopped job still calls back, exactly once, with Aborted and a hierarchy without levels.
    ASSERT_TRUE (pumpUntil ([&] { return r.calls == 1; }, 15000));
    EXPECT_EQ (r.status, SectionLsdDetectTask::CallbackStatus::Aborted);
    EXPECT_EQ (r.hierarchy.getNumChildren(), 0);
    // Pumped for rather than read at once, so the job may let go of the signal a little after its
    // callback.
    EXPECT_TRUE (pumpUntil ([&] { return signal.use_count() == 1; }));
}

TEST_F (SectionLsdJobTest, JobNameDefaultsToSectionOne)
{
    core.jobPool = &pool;
    const auto blocker = analysis_test::occupyPoolThread();
    // With both threads taken, neither of the jobs launched below can start, so both are still in
    // the task list when the names are read.
    auto second = analysis_test::occupyPoolThread();
    Result named, unnamed;
    const auto song = makeSectionTestSong ("A", 1);
    SectionLsdJob::launch ({ .input = { .signal = song.signalAsDouble(), .beatTimes = song.beatTimes(), .jobName = "Sections lane 2" },
                             .tempo = 120.0f },
                           recordInto (named));
    SectionLsdJob::launch ({ .input = { .signal = song.signalAsDouble(), .beatTimes = song.beatTimes() }, .tempo = 120.0f },
                           recordInto (unnamed));
    juce::StringArray names;
    for (const auto& task : pool.getTasks())
        names.add (juce::String (task->name));
    // The list holds the blockers as well, so the names are looked up rather than compared as a
    // whole.
    EXPECT_TRUE (names.contains ("Sections lane 2"));
    EXPECT_TRUE (names.contains ("Section 1"));
    blocker->release.signal();
    second->release.signal();
    // Both jobs write into locals of this test, so it waits for both answers before they go out of
    // scope.
    ASSERT_TRUE (pumpUntil ([&] { return named.calls == 1 && unnamed.calls == 1; }));
}

TEST (SectionLsdJobHierarchyTest, LevelsThatDivideTheSongAreKeptAndNumberedByTheirClusterCount)
{
    struct Case
    {
        const char* name;
        std::vector<SectionLevel> levels;
        std::vector<int> keptIds;
        std::vector<int> keptSegments;
    };
    // The first level has 2 clusters, each further one one more.
    SectionLevel sparse { segment (0.0f, 10.0f, 0), segment (10.0f, 20.0f, 5), segment (20.0f, 30.0f, 0) };
    // A level's number is the first count plus its index, and dropping a level does not shift the
    // later ones. In the second case the levels are numbered 2, 3 and 4; the first has one label
    // and the second is empty, so only 4 is left. Sparse has the ids 0, 5, 0: two labels are
    // enough to keep it, still under its number 3. When nothing is left, the answer is one level
    // with id 1 and one section.
    const Case cases[] = {
        { "coarser-looking levels stay: cleaning decides how finely a level divides",
          { levelOf (2, 4), levelOf (3, 6), levelOf (3, 5), levelOf (2, 3), levelOf (4, 9) },
          { 2, 3, 4, 5, 6 }, { 4, 6, 5, 3, 9 } },
        { "a level with one label is dropped, an empty one ignored; the numbers stay",
          { levelOf (1, 1), {}, levelOf (2, 4) }, { 4 }, { 4 } },
        { "a repeat of the level before is left out",
          { levelOf (2, 4), levelOf (2, 4), levelOf (3, 6) }, { 2, 4 }, { 4, 6 } },
        { "the labels cleaning left do not count", { levelOf (2, 4), sparse }, { 2, 3 }, { 4, 3 } },
        { "nothing kept gives one section", { levelOf (1, 3) }, { 1 }, { 1 } },
        { "no levels give one section", {}, { 1 }, { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto hierarchy = SectionLsdJob::hierarchyFromLevels (c.levels, 2);
        std::vector<int> ids, segments;
        for (const auto& level : hierarchy)
        {
            ids.push_back (level[IDs::Id]);
            // Each section adds one start time, so the number of entries is the number of
            // sections.
            segments.push_back (SectionLevelCodec::splitKeepingEmpty (level[IDs::Times].toString(), ',').size());
        }
        EXPECT_EQ (ids, c.keptIds);
        EXPECT_EQ (segments, c.keptSegments);
    }
}

TEST (SectionLsdJobHierarchyTest, TimesAndLettersAsTheModelReadsThem)
{
    const SectionLevel level { segment (0.0f, 12.5f, 0), segment (12.5f, 123.4567f, 2), segment (123.4567f, 1234.567f, 1),
                               segment (1234.567f, 1300.0f, 0) };
    const auto hierarchy = SectionLsdJob::hierarchyFromLevels ({ level }, 3);
    ASSERT_EQ (hierarchy.getNumChildren(), 1);
    EXPECT_EQ ((int) hierarchy.getChild (0)[IDs::Id], 3);
    // Times are written with six significant digits, not a fixed number of decimals: 123.4567
    // becomes 123.457 and 1234.567 becomes 1234.57. The end at 1300 does not appear, as only
    // starts are stored.
    EXPECT_EQ (hierarchy.getChild (0)[IDs::Times].toString(), "0,12.5,123.457,1234.57");
    // The ids are 0, 2, 1, 0: the second kind to appear gets B although its id is 2, and the
    // return of 0 gets A again.
    EXPECT_EQ (hierarchy.getChild (0)[IDs::Labels].toString(), "A|B|C|A");
}

TEST (SectionLsdJobHierarchyTest, LettersFollowTheOrderInWhichKindsFirstCome)
{
    struct Case
    {
        const char* name;
        std::vector<int> kinds;
        const char* labels;
    };
    // The first row maps 2 to A, 0 to B and 1 to C. Its two neighbouring sections of kind 2 stay
    // separate and give A twice, so equal neighbours are not merged here.
    const Case cases[] = {
        { "a song whose first cluster is numbered 2 still starts at A", { 2, 0, 2, 2, 0, 1 }, "A|B|A|A|B|C" },
        { "clusters already in order keep their letters", { 0, 1, 0, 1, 2 }, "A|B|A|B|C" },
        { "a kind that comes back keeps its first letter", { 5, 3, 7, 3, 5 }, "A|B|C|B|A" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SectionLevel level;
        for (size_t i = 0; i < c.kinds.size(); ++i)
            level.push_back (segment (10.0f * (float) i, 10.0f * (float) (i + 1), c.kinds[i]));
        const auto hierarchy = SectionLsdJob::hierarchyFromLevels ({ level }, 2);
        ASSERT_EQ (hierarchy.getNumChildren(), 1);
        EXPECT_EQ (hierarchy.getChild (0)[IDs::Labels].toString(), c.labels);
    }
}

TEST (SectionLsdJobHierarchyTest, TheShownLevelIsTheOneTheSongShowsFirst)
{
    // Levels of 2, 3, 4 ... clusters (levelOf (kinds, sections)): the index of the level a song
    // shows first once its hierarchy is installed, and the level the boundary model refines.
    struct Case
    {
        const char* name;
        std::vector<SectionLevel> levels;
        int shown;
    };
    // The result is an index into the levels passed in, not into the kept ones. In the second case
    // the levels are numbered 2 to 6 and the first two have one label, so level 5 is index 3,
    // although it is only the second one kept. In the third case the repeats of level 2 are left
    // out, leaving 2 and 7, and the answer is index 0.
    const Case cases[] = {
        { "the level of 4 clusters", { levelOf (2, 4), levelOf (3, 6), levelOf (3, 7), levelOf (4, 9), levelOf (5, 11) }, 2 },
        { "of 5 when the levels of 2 and 3 are left out",
          { levelOf (1, 1), levelOf (1, 2), levelOf (2, 4), levelOf (3, 6), levelOf (4, 9) }, 3 },
        { "the coarse level when the next ones repeat it and the finer ones have more clusters",
          { levelOf (2, 4), levelOf (2, 4), levelOf (2, 4), levelOf (2, 4), levelOf (2, 4), levelOf (3, 9) }, 0 },
        { "none when no level divides the song", { levelOf (1, 1) }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (SectionLsdJob::shownLevelIndex (c.levels, 2), c.shown);
    }
}

TEST (SectionLsdJobHierarchyTest, TheRefinedLevelIsKeptWhenItRepeatsTheOneBefore)
{
    // The second level, number 3, repeats the first and would normally be left out, giving 2 and
    // 4. Passing its index 1 as the refined level keeps it.
    const std::vector<SectionLevel> levels { levelOf (2, 4), levelOf (2, 4), levelOf (3, 6) };
    std::vector<int> ids;
    for (const auto& level : SectionLsdJob::hierarchyFromLevels (levels, 2, 1))
        ids.push_back (level[IDs::Id]);
    EXPECT_EQ (ids, (std::vector<int> { 2, 3, 4 }));
    // Emptied so that the second call is compared by itself.
    ids.clear();
    // A level of one section is no level, refined or not.
    for (const auto& level : SectionLsdJob::hierarchyFromLevels ({ levelOf (2, 4), levelOf (1, 1) }, 2, 1))
        ids.push_back (level[IDs::Id]);
    EXPECT_EQ (ids, (std::vector<int> { 2 }));
}
