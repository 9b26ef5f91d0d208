/*
 * Checks spectral clustering step by step on small graphs whose groups are known in advance. The
 * chain is laplacian(), decompose(), optionally smoothEigenvectors(), then cluster(); decompose()
 * writes straight into the eigenvalues and eigenvectors members that the later steps work on, so
 * the order matters. clusterGraph() runs the whole chain, while other tests call single steps to
 * pin down edge cases such as isolated beats, NaN and zero rows.
 */
#include "analysis/sections/SpectralClustering.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Clustering = SpectralClustering<Eigen::MatrixXf, Eigen::VectorXf>;
constexpr float kTolerance = 1e-4f;

// Two groups of beats, each fully linked with equal weights, no links between them.
Eigen::MatrixXf twoGroups (int first, int second)
{
    const int n = first + second;
    Eigen::MatrixXf a = Eigen::MatrixXf::Zero (n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j && (i < first) == (j < first))
                a (i, j) = 1.0f;
    return a;
}

std::vector<int> clusterGraph (const Eigen::MatrixXf& affinity, int keep, int k, int smoothing = 1)
{
    Clustering clustering (keep, 20, false);
    Eigen::MatrixXf l;
    Clustering::laplacian (affinity, l);
    // An EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE (Clustering::decompose (l, clustering.eigenvalues, clustering.eigenvectors, keep));
    clustering.smoothEigenvectors (smoothing);
    return clustering.cluster (k);
}
} // namespace

TEST (SpectralClusteringTest, TwoDisconnectedGroupsGetTwoLabels)
{
    const auto a = twoGroups (6, 4);
    Clustering clustering (13, 20, false);
    Eigen::MatrixXf l;
    Clustering::laplacian (a, l);
    ASSERT_TRUE (Clustering::decompose (l, clustering.eigenvalues, clustering.eigenvectors, 13));
    ASSERT_EQ (clustering.eigenvalues.size(), 10); // k larger than n keeps n pairs
    // A graph Laplacian has one zero eigenvalue per connected part, so two groups give two zeros
    // and the third value lies clearly above.
    EXPECT_NEAR (clustering.eigenvalues (0), 0.0f, kTolerance);
    EXPECT_NEAR (clustering.eigenvalues (1), 0.0f, kTolerance);
    EXPECT_GT (clustering.eigenvalues (2), 0.5f);
    for (int i = 1; i < 10; ++i)
        EXPECT_LE (clustering.eigenvalues (i - 1), clustering.eigenvalues (i));

    const auto labels = clustering.cluster (2);
    ASSERT_EQ (labels.size(), 10u);
    // Label numbers are arbitrary, so beats are compared with the first and the last beat and not
    // with 0 and 1.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (labels[(size_t) i], i < 6 ? labels[0] : labels[9]) << i;
    EXPECT_NE (labels[0], labels[9]);

    // More clusters than kept eigenvectors: c = n.
    const auto many = clustering.cluster (40);
    EXPECT_EQ (*std::max_element (many.begin(), many.end()), 9);
}

TEST (SpectralClusteringTest, IsolatedBeatGetsAnIdentityRow)
{
    auto a = twoGroups (3, 3);
    // Beat 2 loses its links in both directions and has degree 0; dividing by that degree would
    // put NaN into its row.
    a.row (2).setZero();
    a.col (2).setZero();
    Eigen::MatrixXf l;
    Clustering::laplacian (a, l);
    for (int j = 0; j < 6; ++j)
        EXPECT_FLOAT_EQ (l (2, j), j == 2 ? 1.0f : 0.0f);
}

TEST (SpectralClusteringTest, NonFiniteAffinitiesNeverReachTheSolver)
{
    auto a = twoGroups (4, 4);
    a (0, 1) = a (1, 0) = std::numeric_limits<float>::quiet_NaN();
    a (5, 6) = a (6, 5) = std::numeric_limits<float>::infinity();
    Eigen::MatrixXf l;
    Clustering::laplacian (a, l);
    EXPECT_TRUE (l.allFinite());

    Eigen::MatrixXf poisoned = Eigen::MatrixXf::Identity (3, 3);
    poisoned (1, 1) = std::numeric_limits<float>::quiet_NaN();
    // The 7 marks the vector, to show that a refused matrix leaves the caller's values as they
    // were.
    Eigen::VectorXf values = Eigen::VectorXf::Constant (1, 7.0f);
    Eigen::MatrixXf vectors;
    EXPECT_FALSE (Clustering::decompose (poisoned, values, vectors, 2));
    EXPECT_EQ (values (0), 7.0f); // untouched
}

TEST (SpectralClusteringTest, RunsAreDeterministic)
{
    // A noisy graph of three loose groups.
    const int n = 90;
    Eigen::MatrixXf a (n, n);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (0.0f, 0.2f);
    // One draw fills both (i, j) and (j, i), keeping the graph symmetric. Links are 1.0 to 1.2
    // inside a group and 0 to 0.2 between groups.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j)
            a (i, j) = a (j, i) = (i / 30 == j / 30 ? 1.0f : 0.0f) + noise (random);

    const auto first = clusterGraph (a, 13, 5, 3);
    for (int run = 0; run < 3; ++run)
        EXPECT_EQ (clusterGraph (a, 13, 5, 3), first);
    const auto three = clusterGraph (a, 13, 3);
    // i / 30 * 30 is the first beat of i's group: 47 gives 30.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ (three[(size_t) i], three[(size_t) (i / 30 * 30)]) << i;
}

TEST (SpectralClusteringTest, FirstCentreIsRowSixtyFourOrTheLastRow)
{
    for (int n : { 10, 64, 65, 100 })
    {
        Eigen::MatrixXf x (n, 1);
        // Row i holds the value i, so the centre tells which row was picked: 9 for 10 rows, 63 for
        // 64, and 64 for both 65 and 100.
        for (int i = 0; i < n; ++i)
            x (i, 0) = (float) i;
        Eigen::MatrixXf centres = Eigen::MatrixXf::Zero (2, 1);
        Clustering::initCentroids (x, centres);
        EXPECT_EQ (centres (0, 0), (float) std::min (64, n - 1)) << n;
    }
}

TEST (SpectralClusteringTest, KmeansOfPointsAtTheirCentresAndOfZeroRows)
{
    Eigen::MatrixXf x (4, 2);
    x << 0, 0, 0, 0, 5, 5, 5, 5;
    const auto labels = Clustering::kmeans (x, 2);
    EXPECT_EQ (labels[0], labels[1]);
    EXPECT_EQ (labels[2], labels[3]);
    EXPECT_NE (labels[0], labels[2]);

    Eigen::MatrixXf rows (2, 2);
    rows << 3, 4, 0, 0;
    // The row 3, 4 has length 5, so 3 becomes 0.6. The zero row has length 0 and must stay zero,
    // not turn into NaN.
    Clustering::normalizeRows (rows);
    EXPECT_FLOAT_EQ (rows (0, 0), 0.6f);
    EXPECT_EQ (rows (1, 0), 0.0f);
    EXPECT_TRUE (rows.allFinite());

    Eigen::VectorXf values (5);
    values << 3, 1, 2, 1, 0;
    // Ties keep their order: the value 1 stands at indices 1 and 3.
    EXPECT_EQ (Clustering::argsortAscending (values), (std::vector<Eigen::Index> { 4, 1, 3, 2, 0 }));
}

TEST (SpectralClusteringTest, EmptyGraphGivesFiniteLabels)
{
    // Every beat isolated: L is the identity; the clustering still labels every beat.
    const auto labels = clusterGraph (Eigen::MatrixXf::Zero (20, 20), 13, 4, 13);
    ASSERT_EQ (labels.size(), 20u);
    for (int label : labels)
    {
        EXPECT_GE (label, 0);
        EXPECT_LT (label, 4);
    }
}
