#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>

/** Rational resampling of double signals for the analysis code and the loaders. */
namespace FE_package
{
/** A polyphase FIR filter that upsamples by upRate and downsamples by downRate in one pass,
    spending only coefsPerPhase multiplications per output. Blocks may follow each other: the
    filter history, phase and input offset carry over. One thread at a time. */
template <typename InputType, typename OutputType, typename CoefType>
class Resampler
{
public:
    /** Copies the taps, reordered phase by phase. */
    Resampler (int upRate, int downRate, const CoefType* coefs, int coefCount);
    virtual ~Resampler() = default;

    /** Outputs that a block of n inputs yields from the current state. */
    int neededOutCount (int n) const;

    /** Filters n inputs into out; returns the outputs written. Throws std::invalid_argument
        ("Not enough output samples") when outCount is below neededOutCount (n). */
    int apply (const InputType* in, int n, OutputType* out, int outCount);

    int getCoefsPerPhase() const noexcept { return coefsPerPhase; }

private:
    int upRate, downRate;
    std::unique_ptr<CoefType[]> transposedCoefs;
    std::unique_ptr<InputType[]> history;
    InputType* historyEnd = nullptr;
    int paddedCoefCount = 0;
    int coefsPerPhase = 0;
    int phase = 0;
    int inputOffset = 0;
};

/** Least-squares linear-phase FIR design for piecewise-linear bands (unit weights). order must
    be even; edges are fractions of the Nyquist frequency in pairs; returns order + 1 taps in h. */
void firls (int order, const double* edges, const double* amplitudes, int numEdges, double* h);

/** Kaiser window of length n (odd) and shape beta into w. */
void kaiser (int n, double beta, double* w);

/** Modified Bessel function of the first kind, order 0 (series, at most 25 terms). */
double bessel_i0 (double x);

/** sin (pi x) / (pi x), 1 at 0. */
double sinc (double x);

/** Resamples count samples by p / q (up by p, down by q) into out, which must have room for
    ceil (count * p / q) values; the filter delay is removed so output lines up with input.
    Writes one "Error in function resampler ..." line to stderr and returns false for a null or
    empty input, a null output, or factors that are not whole numbers from 1 to 65536. */
bool resampler (const double* samples, size_t count, double q, double p, double* out);

extern template class Resampler<double, double, double>;
}
