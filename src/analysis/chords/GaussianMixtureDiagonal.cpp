/*
 * Evaluates weighted sums of diagonal Gaussians as plain densities. Everything that does not
 * depend on the input is worked out beforehand: each component's inverse variances and normalizer
 * first, then the mixture's coefficients, which read those normalizers. Scoring a vector then
 * needs only squared differences, one exponential per component and a weighted sum. After a change
 * to variances or weights, the derived values stay stale until the steps are run again in that
 * order.
 */
#include "GaussianMixtureDiagonal.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
constexpr double kTwoPi = 6.283185307179586;
}

DiagonalGaussian::DiagonalGaussian (int d)
    : dim (d > 0 ? d : 0),
      mean (static_cast<size_t> (dim), 0.0),
      variance (static_cast<size_t> (dim), 0.0),
      inverseVariance (static_cast<size_t> (dim), 0.0)
{
}

void DiagonalGaussian::computeDerived()
{
    inverseVariance.resize (variance.size());
    double product = 1.0;
    for (size_t d = 0; d < variance.size(); ++d)
    {
        inverseVariance[d] = 1.0 / variance[d];
        product *= variance[d];
    }
    // Variances 4 and 9 have the product 36, so the normalizer is 1 / 6.
    normalizer = 1.0 / std::sqrt (product);
}

GaussianMixtureDiagonal::GaussianMixtureDiagonal (std::string n, int count)
    : name (std::move (n)), numComponents (count)
{
}

void GaussianMixtureDiagonal::computeCoefficients()
{
    if (components.empty())
        return;

    const double scale = std::pow (kTwoPi, -0.5 * components.front().dim);
    // Starting from zeros lets a component without a weight add nothing to the density.
    coefficients.assign (static_cast<size_t> (numComponents), 0.0);
    for (size_t i = 0; i < coefficients.size() && i < components.size() && i < weights.size(); ++i)
        coefficients[i] = scale * weights[i] * components[i].normalizer;
}

double GaussianMixtureDiagonal::likelihood (const double* x) const
{
    // numComponents may disagree with the vectors of a hand-built mixture: never read past them
    size_t count = static_cast<size_t> (numComponents > 0 ? numComponents : 0);
    // Before computeCoefficients has run, coefficients is empty, so the count and the density are
    // 0.
    count = std::min ({ count, components.size(), coefficients.size() });

    // Exponents go to a fixed scratch area and are exponentiated together; larger mixtures
    // (only ever built in code: the readers reject them) are taken in slices of its size.
    std::array<double, kMaxGmmComponents> exponents;
    double p = 0.0;
    for (size_t first = 0; first < count; first += exponents.size())
    {
        // A mixture of 250 components is taken as slices of 200 and 50.
        const size_t n = std::min (exponents.size(), count - first);
        for (size_t i = 0; i < n; ++i)
        {
            const auto& c = components[first + i];
            double sum = 0.0;
            for (int d = 0; d < c.dim; ++d)
            {
                const double diff = x[d] - c.mean[static_cast<size_t> (d)];
                sum += diff * diff * c.inverseVariance[static_cast<size_t> (d)];
            }
            exponents[i] = -0.5 * sum;
        }
        for (size_t i = 0; i < n; ++i)
            exponents[i] = std::exp (exponents[i]);
        for (size_t i = 0; i < n; ++i)
            p += coefficients[first + i] * exponents[i];
    }

    // A zero variance typically ends here as NaN: the exponential falls to 0 and meets an infinite
    // coefficient.
    if (! std::isfinite (p))
        std::cout << "ERROR [Gaussian_Distribution], [The covariance matrix is rank deficient], [result: " << p << std::endl;
    return p;
}

GmmModelSet makeGmmModelSet()
{
    return std::make_shared<std::vector<std::unique_ptr<GaussianMixtureDiagonal>>>();
}
