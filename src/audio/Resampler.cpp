/*
 * Resamples a whole in-memory signal by a rational factor. resampler() designs a low-pass with
 * firls(), tapers it with kaiser(), pads it with zeros so that its delay is a whole number of
 * outputs, runs it once through the polyphase filter and copies the result from after that delay.
 * The filter object carries phase, inputOffset and history from one apply() to the next, so
 * consecutive blocks join as one stream.
 */
#include "audio/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace FE_package
{
template <typename I, typename O, typename C>
Resampler<I, O, C>::Resampler (int up, int down, const C* coefs, int coefCount)
    : upRate (up), downRate (down)
{
    // Rounded up to a multiple of upRate so that each phase has equally many taps: 7 taps at
    // upRate 3 become 9, or 3 per phase. The outer remainder leaves an exact multiple as it is.
    paddedCoefCount = coefCount + (upRate - coefCount % upRate) % upRate;
    coefsPerPhase = paddedCoefCount / upRate;
    transposedCoefs.reset (new C[(size_t) paddedCoefCount]());
    history.reset (new I[(size_t) std::max (1, coefsPerPhase - 1)]());
    historyEnd = history.get() + (coefsPerPhase - 1);

    // Row i holds taps i, i + upRate and so on, in reverse, so that apply() can walk forward
    // through the input. Five taps at upRate 2 give the rows 4, 2, 0 and (zero), 3, 1.
    for (int i = 0; i < upRate; ++i)
        for (int j = 0; j < coefsPerPhase; ++j)
            if (j * upRate + i < coefCount)
                transposedCoefs[(size_t) (i * coefsPerPhase + (coefsPerPhase - 1 - j))] = coefs[j * upRate + i];
}

template <typename I, typename O, typename C>
int Resampler<I, O, C>::neededOutCount (int n) const
{
    // Outputs lie downRate apart on the upsampled grid, and those below n * upRate belong to this
    // block. From a fresh state, n = 5, up 2 and down 3 give 10 / 3 = 3, plus one for the
    // remainder: positions 0, 3, 6 and 9.
    const long long total = (long long) n * upRate;
    int need = (int) (total / downRate);
    if ((long long) phase + (long long) upRate * inputOffset < total % downRate)
        ++need;
    return need;
}

template <typename I, typename O, typename C>
int Resampler<I, O, C>::apply (const I* in, int n, O* out, int outCount)
{
    // Checked before any state changes, so a throw leaves the stream where it was.
    if (outCount < neededOutCount (n))
        throw std::invalid_argument ("Not enough output samples");

    const int historyLength = coefsPerPhase - 1;
    long long x = inputOffset; // index of the newest input of the next output, relative to in
    int written = 0;

    while (x < n)
    {
        const C* h = transposedCoefs.get() + (size_t) phase * (size_t) coefsPerPhase;
        const long long first = x - coefsPerPhase + 1;
        C acc = 0;
        int tap = 0;

        // Part of the window before this block comes from the end of the history.
        for (long long k = first; k < 0; ++k, ++tap)
            acc += (C) historyEnd[k] * h[tap];
        for (long long k = std::max (0LL, first); k <= x; ++k, ++tap)
            acc += (C) in[k] * h[tap];

        out[written++] = (O) acc;

        // The whole part of phase / upRate moves the input index, the rest selects the next row.
        // With up 2 and down 3, x runs 0, 1, 3, 4, 6.
        phase += downRate;
        x += phase / upRate;
        phase %= upRate;
    }

    // The next output may need an input beyond this block; the distance is kept for the next call.
    // In the run above x stops at 6 for n = 5, leaving 1.
    inputOffset = (int) (x - n);

    if (historyLength > 0)
    {
        if (n < historyLength)
        {
            // A block shorter than the history replaces only its oldest n samples: the rest shift
            // left first, then the block goes in behind them.
            std::move (history.get() + n, historyEnd, history.get());
            std::copy (in, in + n, historyEnd - n);
        }
        else
        {
            std::copy (in + n - historyLength, in + n, history.get());
        }
    }
    return written;
}

template class Resampler<double, double, double>;

double sinc (double x)
{
    if (x == 0.0)
        return 1.0;
    return std::sin (M_PI * x) / (M_PI * x);
}

double bessel_i0 (double x)
{
    double sum = 1.0, term = 1.0;
    const double half = x / 2.0;
    for (int k = 1; k <= 25; ++k)
    {
        // term is (x / 2)^k / k!, and the series adds its square, stopping once that falls below
        // 1e-8 of the sum.
        term *= half / k;
        const double t2 = term * term;
        sum += t2;
        if (1e-8 * sum - t2 > 0.0)
            break;
    }
    return sum;
}

void kaiser (int n, double beta, double* w)
{
    if (n <= 0)
        return;
    // A single point would divide zero by n - 1 = 0 below.
    if (n == 1)
    {
        w[0] = 1.0;
        return;
    }
    // Filled outwards from the centre, both sides at once. For n = 5 the centre is index 2 and r
    // takes the values 0, 0.5 and 1.
    const int half = (n - 1) / 2;
    const double denom = bessel_i0 (beta);
    for (int i = 0; i <= half; ++i)
    {
        const double r = 2.0 * i / (double) (n - 1);
        const double v = bessel_i0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / denom;
        w[half + i] = v;
        w[half - i] = v;
    }
}

void firls (int order, const double* edges, const double* amplitudes, int numEdges, double* h)
{
    const int K = order / 2;
    std::vector<double> b ((size_t) K + 1, 0.0);

    for (int s = 0; s + 1 < numEdges; s += 2)
    {
        const double f0 = edges[s] / 2.0, f1 = edges[s + 1] / 2.0;
        const double a0 = amplitudes[s], a1 = amplitudes[s + 1];
        // A band of zero width has no slope; dividing by its width would give infinity or NaN.
        const double m = f1 != f0 ? (a1 - a0) / (f1 - f0) : 0.0;
        const double b1 = a0 - m * f0;

        b[0] += b1 * (f1 - f0) + m / 2.0 * (f1 * f1 - f0 * f0);
        for (int k = 1; k <= K; ++k)
        {
            const double kk = (double) k;
            b[(size_t) k] += m * 0.025330295910584444 * (std::cos (2.0 * M_PI * kk * f1) - std::cos (2.0 * M_PI * kk * f0)) / (kk * kk)
                             + f1 * (m * f1 + b1) * sinc (2.0 * kk * f1)
                             - f0 * (m * f0 + b1) * sinc (2.0 * kk * f0);
        }
    }

    h[K] = 4.0 * b[0] / 2.0;
    for (int k = 1; k <= K; ++k)
    {
        // Equal taps on both sides of h[K] give linear phase: all frequencies are delayed by K
        // samples.
        const double a = 4.0 * b[(size_t) k] / 2.0;
        h[K - k] = a;
        h[K + k] = a;
    }
}

bool resampler (const double* samples, size_t count, double q, double p, double* out)
{
    if (samples == nullptr || count == 0)
    {
        std::fputs ("Error in function resampler (FE_package): the size of the input signal is 0\n", stderr);
        return false;
    }
    if (out == nullptr)
    {
        std::fputs ("Error in function resampler (FE_package): can not write the output space.\n", stderr);
        return false;
    }
    auto wholeFactor = [] (double v) { return std::isfinite (v) && v >= 1.0 && v <= 65536.0 && v == std::floor (v); };
    if (! wholeFactor (p) || ! wholeFactor (q))
    {
        std::fputs ("Error in function resampler (FE_package): the resampling factors must be whole numbers from 1 to 65536.\n", stderr);
        return false;
    }

    if (p == 1.0 && q == 1.0)
    {
        std::copy (samples, samples + count, out);
        return true;
    }

    const int up = (int) p, down = (int) q;
    const double M = std::max (p, q);
    // 20 * M is even, so L is odd and has a centre tap, and L - 1 is the even order firls() needs.
    // M = 3 gives 61 taps.
    const int L = (int) (unsigned) (20.0 * M + 1.0);

    std::vector<double> c ((size_t) L), w ((size_t) L);
    const double edges[] = { 0.0, 1.0 / M, 1.0 / M, 1.0 };
    const double amps[] = { 1.0, 1.0, 0.0, 0.0 };
    firls (L - 1, edges, amps, 4, c.data());
    kaiser (L, 5.0, w.data());
    // Upsampling puts p - 1 zeros between inputs, which lowers the level p times; the factor p
    // restores it.
    for (int i = 0; i < L; ++i)
        c[(size_t) i] = p * c[(size_t) i] * w[(size_t) i];

    const auto outLen = (long long) std::ceil (1.0 / q * p * (double) count);

    const int halfLength = (L - 1) / 2;
    // Leading zeros push the centre tap to a multiple of down. With p = 2 and q = 3, halfLength is
    // 30, nz 3, half 33 and delay 11, so output 11 is centred on input 0.
    const int nz = down - halfLength % down;
    const long long half = (long long) halfLength + nz;
    const long long delay = half / down;

    long long nTrail = 0;
    // Trailing zero taps lengthen the filter until outLen outputs remain after the delay is
    // dropped.
    while ((long long) std::ceil ((double) (((long long) count - 1) * up + L + nz + nTrail) / q) - delay < outLen)
        ++nTrail;

    std::vector<double> h ((size_t) (nz + L + nTrail), 0.0);
    std::copy (c.begin(), c.end(), h.begin() + nz);

    Resampler<double, double, double> filter (up, down, h.data(), (int) h.size());
    // The extra zero inputs flush the filter's tail, which would otherwise stay in its history.
    std::vector<double> padded (count + (size_t) (filter.getCoefsPerPhase() - 1), 0.0);
    std::copy (samples, samples + count, padded.begin());

    std::vector<double> y ((size_t) filter.neededOutCount ((int) padded.size()));
    const int made = filter.apply (padded.data(), (int) padded.size(), y.data(), (int) y.size());

    for (long long i = 0; i < outLen; ++i)
    {
        const long long k = delay + i;
        out[i] = k < made ? y[(size_t) k] : 0.0;
    }
    return true;
}
}
