/*
 * Checks the density of diagonal Gaussian mixtures against independently computed numbers and
 * closed forms. Mixtures are built by hand in a fixed order: set a component's mean and variance,
 * call computeDerived, add it, and call computeCoefficients once the weights and components are in
 * place. After that, likelihood takes a pointer to 12 doubles.
 */
#include "analysis/chords/GaussianMixtureDiagonal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace
{
constexpr double kRelativeTolerance = 1e-12;

/** Two components in 12 dimensions; the expected densities come from a direct numpy product of
    one-dimensional normal densities (weights 0.3, 0.7). */
GaussianMixtureDiagonal makeReferenceMixture()
{
    GaussianMixtureDiagonal gmm ("maj", 2);
    gmm.weights = { 0.3, 0.7 };
    for (int k = 0; k < 2; ++k)
    {
        DiagonalGaussian c (12);
        for (int d = 0; d < 12; ++d)
        {
            // The means run in opposite directions, 0 to 1.1 and 0.5 to -0.05, so swapping
            // components or reversing the dimensions changes the result.
            c.mean[(size_t) d] = k == 0 ? 0.1 * d : 0.5 - 0.05 * d;
            c.variance[(size_t) d] = k == 0 ? 0.5 + 0.1 * d : 0.2 + 0.02 * d;
        }
        c.computeDerived();
        gmm.components.push_back (c);
    }
    gmm.computeCoefficients();
    return gmm;
}

struct DensityCase
{
    const char* name;
    std::array<double, 12> x;
    double expected;
};

const DensityCase kDensityCases[] = {
    { "zeros", {}, 0.0019589903051613075 },
    { "first mean", { 0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1 }, 3.3739298885569774e-05 },
    { "flat", { 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3 }, 0.008014843755172049 },
    { "C major", { 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0 }, 0.00034273732607260237 },
};

TEST (GaussianMixtureDiagonalTest, DensityMatchesDirectComputation)
{
    const auto gmm = makeReferenceMixture();
    for (const auto& c : kDensityCases)
    {
        SCOPED_TRACE (c.name);
        // The tolerance scales with the expected value, because the densities range from about
        // 3e-5 to 8e-3 and one absolute limit would be too loose for the smallest.
        EXPECT_NEAR (gmm.likelihood (c.x.data()), c.expected, c.expected * kRelativeTolerance);
    }
}

TEST (GaussianMixtureDiagonalTest, UnitComponentAtItsMeanIsTwoPiToTheMinusSix)
{
    GaussianMixtureDiagonal gmm ("1", 1);
    gmm.weights = { 1.0 };
    DiagonalGaussian c (12);
    c.variance.assign (12, 1.0);
    c.computeDerived();
    gmm.components.push_back (c);
    gmm.computeCoefficients();

    const std::array<double, 12> x {};
    // With unit variances and x at the mean the exponent is 0, leaving (2 pi)^(-12 / 2), about
    // 1.6e-5.
    EXPECT_NEAR (gmm.likelihood (x.data()), std::pow (2.0 * M_PI, -6.0), 1e-18);
}

TEST (GaussianMixtureDiagonalTest, NoComponentsGiveZeroWithoutReport)
{
    // An empty mixture must be usable straight from the constructor, without computeCoefficients.
    const GaussianMixtureDiagonal gmm ("N", 0);
    const std::array<double, 12> x {};
    testing::internal::CaptureStdout();
    EXPECT_EQ (gmm.likelihood (x.data()), 0.0);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
}

TEST (GaussianMixtureDiagonalTest, ZeroVarianceIsReportedAsRankDeficient)
{
    GaussianMixtureDiagonal gmm ("maj", 1);
    gmm.weights = { 1.0 };
    DiagonalGaussian c (12);
    c.variance.assign (12, 1.0);
    // One zero is enough: the determinant of a diagonal covariance is the product of its
    // variances.
    c.variance[3] = 0.0;
    c.computeDerived();
    gmm.components.push_back (c);
    gmm.computeCoefficients();

    const std::array<double, 12> x {};
    testing::internal::CaptureStdout();
    // Capturing starts after the setup calls, so the message checked below comes from likelihood
    // itself. The result isn't finite, and callers have to expect that.
    EXPECT_FALSE (std::isfinite (gmm.likelihood (x.data())));
    EXPECT_NE (testing::internal::GetCapturedStdout().find ("ERROR [Gaussian_Distribution], [The covariance matrix is rank deficient]"),
               std::string::npos);
}

TEST (GaussianMixtureDiagonalTest, MixturesBeyondTheScratchSizeSumEveryComponent)
{
    // built in code only (the readers stop at kMaxGmmComponents), but must not overrun the scratch
    const int count = kMaxGmmComponents + 50;
    GaussianMixtureDiagonal gmm ("big", count);
    for (int i = 0; i < count; ++i)
    {
        // Equal weights on identical components add up to 1, so the mixture must equal a single
        // unit component. Dropping the 50 extra terms would lower the result visibly.
        gmm.weights.push_back (1.0 / count);
        DiagonalGaussian c (12);
        c.variance.assign (12, 1.0);
        c.computeDerived();
        gmm.components.push_back (c);
    }
    gmm.computeCoefficients();
    const std::array<double, 12> x {};
    EXPECT_NEAR (gmm.likelihood (x.data()), std::pow (2.0 * M_PI, -6.0), 1e-15);
}
} // namespace
