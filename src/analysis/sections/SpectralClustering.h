#pragma once

#include "analysis/sections/SectionAnalysisHelpers.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

/** Spectral clustering of a beat affinity graph: the symmetric normalised Laplacian, its
    eigenvectors of the smallest eigenvalues (median-smoothed along the beats) and k-means
    on their row-normalised leading columns, once per requested cluster count.

    Deterministic: the k-means seeding draws from an MT19937 seeded with 42 on every call.
    Order of use: laplacian, decompose, smoothEigenvectors, then any number of cluster
    calls (each works on a copy). One thread at a time.

    Matrix and Vector are dense float Eigen types (the program uses MatrixXf, VectorXf).
*/
template <typename Matrix, typename Vector>
class SpectralClustering
{
public:
    SpectralClustering (int maxClustersToKeep, int reservedSetting, bool verboseOutput)
        : maxClusters (maxClustersToKeep), reserved (reservedSetting), verbose (verboseOutput)
    {
    }

    virtual ~SpectralClustering() = default;

    /** L = I - D A D with D = diag (1 / sqrt (degree)); a degree below 1e-10 (or NaN)
        counts as 1. Cells of A that are not finite count as 0, so no NaN or infinity
        reaches the eigen solver. */
    static void laplacian (const Matrix& affinity, Matrix& result)
    {
        const Eigen::Index n = affinity.rows();
        Matrix a = affinity.unaryExpr ([] (float v) { return std::isfinite (v) ? v : 0.0f; });
        Vector scale (n);
        for (Eigen::Index i = 0; i < n; ++i)
        {
            float degree = a.row (i).sum();
            if (! (degree >= 1e-10f))
                degree = 1.0f;
            scale (i) = 1.0f / std::sqrt (degree);
        }
        result = -(scale.asDiagonal() * a * scale.asDiagonal());
        result.diagonal().array() += 1.0f;
    }

    /** Keeps the min (k, n) smallest eigenpairs of the symmetric matrix L, ascending.
        False (outputs untouched) when L holds a value that is not finite or the solver
        does not converge. */
    static bool decompose (const Matrix& l, Vector& values, Matrix& vectors, int k)
    {
        if (! l.allFinite())
            return false;
        Eigen::SelfAdjointEigenSolver<Matrix> solver (l, Eigen::ComputeEigenvectors);
        if (solver.info() != Eigen::Success)
            return false;

        const auto order = argsortAscending (solver.eigenvalues());
        const Eigen::Index kept = std::min<Eigen::Index> (std::max (0, k), l.rows());
        values.resize (kept);
        vectors.resize (l.rows(), kept);
        for (Eigen::Index i = 0; i < kept; ++i)
        {
            values (i) = solver.eigenvalues() (order[(size_t) i]);
            vectors.col (i) = solver.eigenvectors().col (order[(size_t) i]);
        }
        return true;
    }

    /** Running median of the given width along the beats, for every kept eigenvector. */
    void smoothEigenvectors (int width)
    {
        std::vector<float> column ((size_t) eigenvectors.rows());
        for (Eigen::Index c = 0; c < eigenvectors.cols(); ++c)
        {
            for (Eigen::Index r = 0; r < eigenvectors.rows(); ++r)
                column[(size_t) r] = eigenvectors (r, c);
            medianFilter1d (column.data(), (int) column.size(), width, column.data(), 1);
            for (Eigen::Index r = 0; r < eigenvectors.rows(); ++r)
                eigenvectors (r, c) = column[(size_t) r];
        }
    }

    /** One label 0 .. c-1 per beat, c = min (k, kept eigenvectors), by k-means on the first c
        eigenvector columns with every row scaled to unit length. */
    std::vector<int> cluster (int k) const
    {
        const Eigen::Index c = std::min<Eigen::Index> (std::max (1, k), eigenvectors.cols());
        Matrix points = eigenvectors.leftCols (c);
        normalizeRows (points);
        return kmeans (points, (int) c);
    }

    /** Lloyd's k-means from initCentroids: at least three and at most 100 passes; ties go
        to the lower centre; a centre without rows stays where it is. */
    static std::vector<int> kmeans (const Matrix& x, int k)
    {
        const Eigen::Index n = x.rows();
        std::vector<int> labels ((size_t) n, 0);
        if (n == 0 || k < 1)
            return labels;

        Matrix centres = Matrix::Zero (k, x.cols());
        initCentroids (x, centres);
        double previousCost = 0.0;
        for (int pass = 0;;)
        {
            const Matrix before = centres;
            double cost = 0.0;
            for (Eigen::Index j = 0; j < n; ++j)
            {
                int best = 0;
                float bestDistance = std::numeric_limits<float>::infinity();
                for (int c = 0; c < k; ++c)
                {
                    const float d = (x.row (j) - centres.row (c)).squaredNorm();
                    if (d < bestDistance)
                    {
                        bestDistance = d;
                        best = c;
                    }
                }
                labels[(size_t) j] = best;
                if (std::isfinite (bestDistance))
                    cost += bestDistance;
            }

            Matrix sums = Matrix::Zero (k, x.cols());
            std::vector<int> counts ((size_t) k, 0);
            for (Eigen::Index j = 0; j < n; ++j)
            {
                sums.row (labels[(size_t) j]) += x.row (j);
                ++counts[(size_t) labels[(size_t) j]];
            }
            for (int c = 0; c < k; ++c)
                if (counts[(size_t) c] > 0)
                    centres.row (c) = sums.row (c) / (float) counts[(size_t) c];

            const float movement = (centres - before).cwiseAbs().maxCoeff();
            if (pass >= 2 && movement < 1e-10f && std::abs (cost - previousCost) < 1e-10)
                break;
            previousCost = cost;
            if (++pass >= 100)
                break;
        }
        return labels;
    }

    /** First centre: row min (64, n - 1); every further centre: a row drawn with probability
        proportional to its distance from the nearest chosen centre (one draw per centre). */
    static void initCentroids (const Matrix& x, Matrix& centres)
    {
        const Eigen::Index n = x.rows();
        if (n == 0)
            return;
        std::mt19937 random (42);
        centres.row (0) = x.row (std::min<Eigen::Index> (64, n - 1));

        std::vector<float> cumulative ((size_t) n);
        for (Eigen::Index c = 1; c < centres.rows(); ++c)
        {
            float running = 0.0f;
            for (Eigen::Index i = 0; i < n; ++i)
            {
                double nearest = std::numeric_limits<float>::max();
                for (Eigen::Index p = 0; p < c; ++p)
                    nearest = std::min (nearest, (double) std::sqrt ((x.row (i) - centres.row (p)).squaredNorm()));
                // A NaN distance adds nothing, so the running sum stays ordered.
                running += std::isfinite (nearest) ? (float) nearest : 0.0f;
                cumulative[(size_t) i] = running;
            }
            const float u = (float) (random() >> 8) * (1.0f / 16777216.0f);
            const float r = u * cumulative.back();
            const auto found = std::lower_bound (cumulative.begin(), cumulative.end(), r);
            const auto pos = std::min<Eigen::Index> (n - 1, (Eigen::Index) (found - cumulative.begin()));
            centres.row (c) = x.row (pos);
        }
    }

    /** Divides each row by its Euclidean length; a row of zeros stays zero (instead of
        turning into NaN, which would drag every centre it joins to NaN). */
    static void normalizeRows (Matrix& m)
    {
        for (Eigen::Index r = 0; r < m.rows(); ++r)
        {
            const float length = m.row (r).norm();
            if (length > 0.0f)
                m.row (r) /= length;
        }
    }

    /** Indices that order values ascending; equal values keep their index order. */
    static std::vector<Eigen::Index> argsortAscending (const Vector& values)
    {
        std::vector<Eigen::Index> order ((size_t) values.size());
        std::iota (order.begin(), order.end(), Eigen::Index (0));
        std::stable_sort (order.begin(), order.end(),
                          [&values] (Eigen::Index a, Eigen::Index b) { return values (a) < values (b); });
        return order;
    }

    int maxClusters;
    int reserved;
    bool verbose;
    Vector eigenvalues;
    Matrix eigenvectors;
};
