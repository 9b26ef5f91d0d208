#include "analysis/sections/SectionMatrixUtils.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace
{
constexpr float kTolerance = 1e-5f;

Block2d<float> matrixOf (int rows, int cols, std::vector<float> values)
{
    Block2d<float> m (rows, cols);
    m.data = std::move (values);
    return m;
}
} // namespace

TEST (SectionMatrixUtilsTest, ResizeKeepsStorageOrderAndFillSetsEveryCell)
{
    auto m = matrixOf (2, 3, { 1, 2, 3, 4, 5, 6 });
    m.resize (3, 2);
    EXPECT_EQ (m.rows, 3);
    EXPECT_EQ (m.cols, 2);
    EXPECT_EQ (m.data, (std::vector<float> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (m.at (1, 0), 3.0f);

    m.resize (4, 2);
    EXPECT_EQ (m.at (3, 1), 0.0f);
    m.fill (7.0f);
    for (float v : m.data)
        EXPECT_EQ (v, 7.0f);
}

TEST (SectionMatrixUtilsTest, EmbeddedDistanceMatrixOfFiveRowsWithThreeSteps)
{
    // One feature per row, so a window is three consecutive values.
    const auto source = matrixOf (5, 1, { 1, 2, 4, 7, 11 });
    Block2d<float> d;
    embeddedDistanceMatrix (source, 3, false, d);
    ASSERT_EQ (d.rows, 5);
    ASSERT_EQ (d.cols, 5);

    auto windowDistance = [&] (int i, int k)
    {
        float sum = 0.0f;
        for (int v = 0; v < 3; ++v)
            sum += std::pow (source.data[(size_t) (i - 2 + v)] - source.data[(size_t) (k - 2 + v)], 2.0f);
        return sum;
    };
    EXPECT_FLOAT_EQ (d.at (2, 3), windowDistance (2, 3));
    EXPECT_FLOAT_EQ (d.at (3, 2), windowDistance (2, 3));
    EXPECT_FLOAT_EQ (d.at (2, 4), windowDistance (2, 4));
    EXPECT_FLOAT_EQ (d.at (3, 4), windowDistance (3, 4));
    EXPECT_FLOAT_EQ (d.at (4, 3), windowDistance (3, 4));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ (d.at (i, i), 1e11f);

    // Rows 0 and 1 borrow row 3 (not row 2): cell (0, 3) is row 3's old diagonal.
    for (int r = 0; r < 2; ++r)
        for (int c = 2; c < 5; ++c)
            EXPECT_EQ (d.at (r, c), d.at (3, c)) << r << "," << c;
    EXPECT_EQ (d.at (0, 3), 1e11f);
    EXPECT_EQ (d.at (3, 0), 1e11f);
}

TEST (SectionMatrixUtilsTest, CosineDistanceIsTwoMinusCosineWithinZeroToTwo)
{
    const std::vector<float> a { 1, 0 }, b { 0, 1 }, c { -1, 0 }, d { 2, 0 }, zero { 0, 0 }, e { 1, 1 };
    EXPECT_NEAR (cosineDistance (a.data(), d.data(), 2), 1.0f, kTolerance);
    EXPECT_NEAR (cosineDistance (a.data(), b.data(), 2), 2.0f, kTolerance);
    EXPECT_NEAR (cosineDistance (a.data(), c.data(), 2), 2.0f, kTolerance);
    EXPECT_NEAR (cosineDistance (a.data(), e.data(), 2), 2.0f - std::sqrt (0.5f), kTolerance);
    EXPECT_EQ (cosineDistance (a.data(), zero.data(), 2), 0.0f);

    // Every pair of non-zero vectors lies at 1 or more.
    const auto rows = matrixOf (4, 2, { 1, 2, 3, 1, -1, 4, 0.5f, 0.5f });
    Block2d<float> distances;
    embeddedDistanceMatrix (rows, 1, true, distances);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_GE (distances.at (i, k), 1.0f);
}

TEST (SectionMatrixUtilsTest, CircularLagTransformAndItsInverse)
{
    // Rows (a b c), (d e f), (g h i) as 1 ... 9.
    auto m = matrixOf (3, 3, { 1, 2, 3, 4, 5, 6, 7, 8, 9 });
    toCircularLagMatrix (m);
    EXPECT_EQ (m.data, (std::vector<float> { 1, 5, 9, 4, 8, 3, 7, 2, 6 }));
    fromCircularLagMatrix (m);
    EXPECT_EQ (m.data, (std::vector<float> { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
}

TEST (SectionMatrixUtilsTest, VectorStatistics)
{
    const std::vector<float> v { 1, 2, 3, 4 };
    EXPECT_FLOAT_EQ (vectorMean (v), 2.5f);
    EXPECT_DOUBLE_EQ (sampleVariance (v), 5.0 / 3.0);
    EXPECT_TRUE (std::isnan (sampleVariance ({ 3.0f })));
    EXPECT_FLOAT_EQ (dotProduct (v.data(), v.data(), 4), 30.0f);
    EXPECT_FLOAT_EQ (euclideanNorm (v.data(), 4), std::sqrt (30.0f));
}

TEST (SectionMatrixUtilsTest, WriteSectionListWritesFiveDecimalsAndCreatesFolders)
{
    testing_support::TempFolder temp;
    const auto file = temp.get().getChildFile ("a/b/song.sections");
    SectionSegment verse;
    verse.start = 0.0f;
    verse.end = 12.5f;
    verse.label = "Verse";
    writeSectionList (file.getFullPathName().toStdString(), { verse });
    EXPECT_EQ (file.loadFileAsString(), "0.00000 12.50000 Verse\n");

    writeSectionList (file.getFullPathName().toStdString(), {});
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);
    EXPECT_FALSE (file.getSiblingFile ("song.sections.part").exists());
}

TEST (SectionMatrixUtilsTest, WriteSectionListThrowsWhenTheFolderCannotBeMade)
{
    testing_support::TempFolder temp;
    const auto blocker = temp / "plain-file";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto path = blocker.getChildFile ("sub/list.sections").getFullPathName().toStdString();
    EXPECT_THROW (writeSectionList (path, {}), std::filesystem::filesystem_error);
}
