#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

/*  Gaussian mixtures with diagonal covariance, one per chord quality, that the chord classifiers
    score chroma frames with. Densities are linear, not logarithms.

    Mixtures are filled by the model-file readers, completed with computeDerived and
    computeCoefficients, and only read afterwards: any number of threads may then call
    likelihood at once (it keeps its scratch on the stack).
*/

/** The most components a mixture may have: the density keeps one term per component in a
    fixed scratch area of this size, and the model readers reject larger mixtures. */
constexpr int kMaxGmmComponents = 200;

/** One diagonal Gaussian component. */
struct DiagonalGaussian
{
    DiagonalGaussian() = default;
    /** Vectors of `dim` zeros. */
    explicit DiagonalGaussian (int dim);

    /** inverseVariance = 1 / variance and normalizer = 1 / sqrt (product of the variances).
        A zero variance makes both infinite; the density then reports a rank-deficient model. */
    void computeDerived();

    int dim = 0;
    std::vector<double> mean;
    std::vector<double> variance;
    std::vector<double> inverseVariance;
    double normalizer = 0.0;
};

/** A mixture: a chord-quality name ("min7", "maj/3"; "N" for no chord) and weighted components. */
class GaussianMixtureDiagonal
{
public:
    GaussianMixtureDiagonal (std::string name, int numComponents);

    /** coefficients[i] = (2 pi)^(-D/2) x weights[i] x components[i].normalizer, D the first
        component's dimension; nothing changes when there are no components. */
    void computeCoefficients();

    /** The density of x, which holds at least the components' dimension of values. A NaN or
        infinite result is reported on the console ("ERROR [Gaussian_Distribution] ...") and
        returned. No components give 0. Allocates nothing. */
    double likelihood (const double* x) const;

    /** The dimension of the first component, 0 without components. */
    int dimension() const noexcept { return components.empty() ? 0 : components.front().dim; }

    std::string name;
    int numComponents = 0;
    std::vector<double> weights;
    std::vector<DiagonalGaussian> components;
    std::vector<double> coefficients;
};

/** The mixtures of one feature sub-band, shared between the model data and the classifiers. */
using GmmModelSet = std::shared_ptr<std::vector<std::unique_ptr<GaussianMixtureDiagonal>>>;

/** A new empty set. */
GmmModelSet makeGmmModelSet();
