#include "analysis/sections/SectionCleaning.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
SectionSegment seg (float start, float end, int id, int beatIndex)
{
    SectionSegment s;
    s.start = start;
    s.end = end;
    s.id = id;
    s.label = std::to_string (id);
    s.beatIndex = beatIndex;
    return s;
}

void expectSegments (const std::vector<SectionSegment>& actual, const std::vector<SectionSegment>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FLOAT_EQ (actual[i].start, expected[i].start);
        EXPECT_FLOAT_EQ (actual[i].end, expected[i].end);
        EXPECT_EQ (actual[i].id, expected[i].id);
        EXPECT_EQ (actual[i].label, expected[i].label);
        EXPECT_EQ (actual[i].beatIndex, expected[i].beatIndex);
    }
}

Block2d<int> labelRow (std::vector<int> labels)
{
    Block2d<int> m (1, (int) labels.size());
    m.data = std::move (labels);
    return m;
}
} // namespace

TEST (SectionCleaningTest, SegmentsFromLabels)
{
    const std::vector<double> times { 0, 1, 2, 3, 4, 5, 6 };
    std::vector<SectionSegment> out;
    segmentsFromLabels (0, labelRow ({ 0, 0, 1, 1, 0, 0 }), times, out);
    // The last segment starts at interval 4 but records the last interval, 5.
    expectSegments (out, { seg (0, 2, 0, 0), seg (2, 4, 1, 2), seg (4, 6, 0, 5) });

    segmentsFromLabels (0, labelRow ({ 3, 3, 3 }), { 0.7, 1, 2, 3 }, out);
    expectSegments (out, { seg (0, 3, 3, 2) }); // starts at 0.0 whatever the first time
}

TEST (SectionCleaningTest, CleaningWorkedExamples)
{
    struct Case
    {
        const char* name;
        SectionLevels levels;
        float minDuration;
        int levelNumber;
        std::vector<SectionSegment> expected;
    };
    const Case cases[] = {
        { "one segment stays", { { seg (0, 3, 0, 0) } }, 5.0f, 1, { seg (0, 3, 0, 0) } },
        { "long segments stay",
          { { seg (0, 10, 0, 0), seg (10, 20, 1, 5), seg (20, 30, 0, 10) } },
          5.0f, 1,
          { seg (0, 10, 0, 0), seg (10, 20, 1, 5), seg (20, 30, 0, 10) } },
        { "short first joins the second and keeps its beat index",
          { { seg (0, 2, 1, 0), seg (2, 20, 0, 1), seg (20, 30, 1, 9) } },
          5.0f, 1,
          { seg (0, 20, 0, 0), seg (20, 30, 1, 9) } },
        { "short middle between equal neighbours joins both",
          { { seg (0, 10, 0, 0), seg (10, 12, 1, 5), seg (12, 30, 0, 6) } },
          5.0f, 1,
          { seg (0, 30, 0, 0) } },
        { "short last joins the one before",
          { { seg (0, 10, 0, 0), seg (10, 28, 1, 5), seg (28, 30, 0, 14) } },
          5.0f, 1,
          { seg (0, 10, 0, 0), seg (10, 30, 1, 5) } },
        { "coarser level names the previous neighbour",
          { { seg (0, 10, 0, 0), seg (10, 20, 1, 5) },
            { seg (0, 8, 0, 0), seg (8, 10, 2, 4), seg (10, 20, 1, 5) } },
          5.0f, 2,
          { seg (0, 10, 0, 0), seg (10, 20, 1, 5) } },
        { "coarser level names the next neighbour: its boundary votes for the start",
          { { seg (0, 8.5f, 0, 0), seg (8.5f, 20, 1, 4) },
            { seg (0, 8, 0, 0), seg (8, 10, 2, 4), seg (10, 20, 1, 5) } },
          5.0f, 2,
          { seg (0, 8, 0, 0), seg (8, 20, 1, 4) } },
        { "first level with different neighbours joins the longer one",
          { { seg (0, 10, 0, 0), seg (10, 12, 2, 5), seg (12, 30, 1, 6) } },
          5.0f, 1,
          { seg (0, 10, 0, 0), seg (10, 30, 1, 5) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectSegments (cleanLevel (c.levels, c.minDuration, c.levelNumber, false), c.expected);
    }
}

TEST (SectionCleaningTest, ReindexingKeepsLabelsAcrossLevels)
{
    const std::vector<SectionSegment> previous { seg (0, 10, 0, 0), seg (10, 20, 1, 5) };
    std::vector<SectionSegment> current { seg (0, 8, 2, 0), seg (8, 12, 0, 4), seg (12, 20, 1, 6) };
    reindexLevelLabels (previous, current);
    expectSegments (current, { seg (0, 8, 0, 0), seg (8, 12, 2, 4), seg (12, 20, 1, 6) });

    SectionLevels raw { previous, { seg (0, 10, 5, 0), seg (10, 20, 4, 5) } };
    SectionLevels out;
    reindexLevels (raw, out);
    ASSERT_EQ (out.size(), 2u);
    expectSegments (out[1], previous);
}

TEST (SectionCleaningTest, BoundaryAnchorsAndAlignment)
{
    // Levels 1 to 5 start a segment at beat 3, levels 6 to 11 at beat 10; all at beat 0.
    SectionLevels levels { { seg (0, 20, 0, 0) } };
    for (int level = 1; level <= 11; ++level)
    {
        const int beat = level <= 5 ? 3 : 10;
        const float time = level <= 5 ? 1.5f : 5.0f;
        levels.push_back ({ seg (0, time, 0, 0), seg (time, 20, 1, beat) });
    }
    EXPECT_EQ (collectBoundaryAnchors (levels, 1, 4), (std::vector<float> { 0.0f, 5.0f }));

    SectionLevels toAlign {
        { seg (0, 40, 0, 0) },
        { seg (0, 10, 0, 0), seg (10, 40, 1, 20) },
        { seg (0, 10, 0, 0), seg (10, 40, 1, 20) },
        { seg (0, 12, 0, 0), seg (12, 30, 1, 24), seg (30, 40, 0, 40) },
    };
    auto narrow = toAlign;
    alignLevelBoundaries (narrow, 1, 2, 1);
    EXPECT_FLOAT_EQ (narrow[3][1].start, 12.0f);

    alignLevelBoundaries (toAlign, 1, 2, 3);
    EXPECT_FLOAT_EQ (toAlign[3][1].start, 10.0f);
    EXPECT_FLOAT_EQ (toAlign[3][0].end, 12.0f); // ends are left as they were
    EXPECT_FLOAT_EQ (toAlign[3][2].start, 30.0f);
}

TEST (SectionCleaningTest, AlignmentToCoarserLevelsPrefersTheLevelAbove)
{
    // The finer levels share 17.5 (an anchor); the level above has the boundary at 16.
    SectionLevels levels { { seg (0, 16, 0, 0), seg (16, 48, 1, 32), seg (48, 64, 0, 96) } };
    for (int level = 1; level <= 4; ++level)
        levels.push_back ({ seg (0, 17.5f, 0, 0), seg (17.5f, 40, 1, 35), seg (40, 49, 2, 80), seg (49, 64, 1, 98) });
    auto anchorsOnly = levels;
    alignLevelBoundaries (anchorsOnly, 1, 4, 3);
    EXPECT_FLOAT_EQ (anchorsOnly[1][1].start, 17.5f);
    EXPECT_FLOAT_EQ (anchorsOnly[1][3].start, 49.0f) << "the last start is left";

    alignLevelBoundariesToCoarser (levels, 1, 4, 3);
    for (size_t level = 1; level < levels.size(); ++level)
    {
        SCOPED_TRACE (level);
        EXPECT_FLOAT_EQ (levels[level][1].start, 16.0f);
        EXPECT_FLOAT_EQ (levels[level][2].start, 40.0f) << "no start of the level above within 3 s, the anchor is itself";
        EXPECT_FLOAT_EQ (levels[level][3].start, 48.0f) << "the last start moves too";
    }

    // A start of the level above that would pass a neighbour is not taken.
    SectionLevels crowded { { seg (0, 10, 0, 0), seg (10, 20, 1, 20) },
                            { seg (0, 9, 0, 0), seg (9, 11, 1, 18), seg (11, 20, 2, 22) } };
    alignLevelBoundariesToCoarser (crowded, 1, 4, 3);
    EXPECT_FLOAT_EQ (crowded[1][1].start, 10.0f);
    EXPECT_FLOAT_EQ (crowded[1][2].start, 11.0f) << "10 is taken by the start before it";
}

TEST (SectionCleaningTest, LongSegmentsAreDividedWhereTheFinerLevelsAgree)
{
    SectionLevels levels { { seg (0, 50, 0, 0) },
                           { seg (0, 20, 0, 0), seg (20, 27, 1, 40), seg (27, 50, 2, 52) },
                           { seg (0, 20.3f, 0, 0), seg (20.3f, 45, 1, 41), seg (45, 50, 2, 90) } };
    const auto finest = levels[2];
    splitLongSegments (levels, 24.0f, 6.0f, 0.5f);
    // 20 and 20.3 have both finer levels' votes, 27 only one though it lies nearest the middle;
    // of the two, 20.3 is nearer. The 29.7 s left are divided at 27 (45 would leave 5 s). The
    // parts take the labels of the level below.
    expectSegments (levels[0], { seg (0, 20.3f, 0, 0), seg (20.3f, 27, 1, 41), seg (27, 50, 2, 52) });
    EXPECT_EQ (levels[1].size(), 3u) << "23 s is not too long";
    expectSegments (levels[2], finest);

    // No start far enough from both edges: the segment stays whole.
    SectionLevels edges { { seg (0, 30, 0, 0) }, { seg (0, 3, 0, 0), seg (3, 27, 1, 6), seg (27, 30, 0, 54) } };
    const auto before = edges;
    splitLongSegments (edges, 24.0f, 6.0f, 0.5f);
    expectSegments (edges[0], before[0]);
    expectSegments (edges[1], before[1]);
}

TEST (SectionCleaningTest, BuildCleanedLevelsWritesItsDumps)
{
    Block2d<int> labels (2, 6);
    labels.data = { 0, 0, 0, 1, 1, 1, //
                    0, 2, 0, 1, 1, 1 };
    const std::vector<double> times { 0, 2, 4, 6, 8, 10, 12 };
    testing_support::TempFolder temp;
    const auto folder = (temp / "merged").getFullPathName().toStdString();
    SectionLevels cleaned;
    buildCleanedLevels (labels, times, cleaned, { 3.0f, 3.0f }, folder);
    ASSERT_EQ (cleaned.size(), 2u);
    expectSegments (cleaned[0], { seg (0, 6, 0, 0), seg (6, 12, 1, 5) });
    expectSegments (cleaned[1], { seg (0, 6, 0, 0), seg (6, 12, 1, 5) });
    for (const char* name : { "orig_level2", "reindex_level3", "fused_level3" })
        EXPECT_TRUE ((temp / "merged").getChildFile (juce::String (name) + ".sections").existsAsFile()) << name;

    // A folder that cannot be made is logged, not thrown.
    const auto blocker = temp / "file";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_NO_THROW (buildCleanedLevels (labels, times, cleaned, { 3.0f, 3.0f },
                                         blocker.getChildFile ("merged").getFullPathName().toStdString()));
    EXPECT_EQ (cleaned.size(), 2u);
}

TEST (SectionCleaningTest, SplitString)
{
    std::vector<std::string> parts;
    splitString ("a\t\tb\t", '\t', parts);
    EXPECT_EQ (parts, (std::vector<std::string> { "a", "b" }));
    splitString ("", '\t', parts);
    EXPECT_TRUE (parts.empty());
    splitString ("\t\t", '\t', parts);
    EXPECT_TRUE (parts.empty());
}
