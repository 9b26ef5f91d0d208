/*
 * Measures the frequency present in each bin of each frame and joins bins that agree into pitch
 * candidates. ifgram transforms every frame twice, once with a Hann window and once with the
 * window's slope, and combines both into a frequency in Hz beside the scaled spectrum. ifptrack
 * calls it on blocks of frames, refilling the same two buffers, then looks in each frame for runs
 * of bins with nearly equal frequency. Each accepted run adds a frequency and a magnitude to one
 * flat list.
 */
#include "analysis/beats/InstantaneousFrequency.h"

#include "signal/RealFft.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
constexpr double kPi = 3.14159265358979323846;

bool isPowerOfTwo (int n) { return n > 0 && (n & (n - 1)) == 0; }
}

bool ifgram (const double* samples, int length, const IfgramFraming& framing, double* frequencies,
             std::complex<double>* spectrum)
{
    const int N = framing.fftLength, W = framing.window, H = framing.hop, sampleRate = framing.sampleRate,
              R = framing.bins;
    if (samples == nullptr || length < 1)
    {
        std::cerr << "Error in ifgram: the signal size is 0." << std::endl;
        return false;
    }
    if (N < 1 || H < 1 || sampleRate < 1 || R < 1)
    {
        std::cerr << "Error in ifgram: the parameters are not correct." << std::endl;
        return false;
    }
    if (frequencies == nullptr || spectrum == nullptr)
    {
        std::cerr << "Error in ifgram: can not write the output data." << std::endl;
        return false;
    }
    // Too short for one window is not an error: the result is true and both output arrays stay
    // untouched.
    if (length < W || W < 1)
        return true;

    const int frames = (length - W) / H + 1;

    int fftLength = N;
    if (! isPowerOfTwo (N))
    {
        // Goes to the next power of two: for 1000, log2 is about 9.97, so the shift is 9 + 1 and
        // the length 1024.
        fftLength = 1 << ((int) std::floor (std::log2 ((double) N)) + 1);
        std::cerr << "Warning in function ifgram: the fft length is not 2^{K}, pad slience at the end!";
    }
    // A window longer than the transform would not fit in its frame; use its first part.
    const int used = std::min (W, fftLength);
    const int bins = fftLength / 2 + 1;
    const int rows = std::min (R, bins);

    std::vector<double> window ((size_t) used), derivative ((size_t) used);
    double windowSum = 0.0;
    for (int i = 0; i < used; ++i)
    {
        window[(size_t) i] = 0.5 * (1.0 - std::cos (2.0 * kPi * i / W));
        // The slope per second with its sign reversed: as the frame advances, a given sample moves
        // backward through the window.
        derivative[(size_t) i] = -(kPi * sampleRate / W) * std::sin (2.0 * kPi * i / W);
        windowSum += window[(size_t) i];
    }
    // A window of one point has the single weight 0, so the sum needs this guard.
    const double gain = windowSum > 0.0 ? 2.0 / windowSum : 0.0;

    std::vector<double> omega ((size_t) R);
    // Centre of bin k in radians per second, for a transform of N points.
    for (int k = 0; k < R; ++k)
        omega[(size_t) k] = 2.0 * kPi * k * sampleRate / N;

    RealFft fft (fftLength);
    std::vector<double> plain ((size_t) fftLength), slope ((size_t) fftLength);
    std::vector<double> re1 ((size_t) bins), im1 ((size_t) bins), re2 ((size_t) bins), im2 ((size_t) bins);
    const int offset = (fftLength - used) / 2;
    const int halfLength = fftLength / 2;

    for (int f = 0; f < frames; ++f)
    {
        const double* u = samples + (size_t) f * (size_t) H;
        std::fill (plain.begin(), plain.end(), 0.0);
        std::fill (slope.begin(), slope.end(), 0.0);
        // Centre the frame in the buffer, then swap halves so its centre sits at point 0.
        for (int i = 0; i < used; ++i)
        {
            // With 512 samples in 1024 points the offset is 256: sample 0 lands at 768 and the
            // middle sample, 256, at 0. Both buffers need the same placement, since their
            // transforms are combined bin by bin.
            const auto target = (size_t) ((offset + i + halfLength) % fftLength);
            plain[target] = window[(size_t) i] * u[i];
            slope[target] = derivative[(size_t) i] * u[i];
        }
        fft.forward (slope.data(), re1.data(), im1.data());
        fft.forward (plain.data(), re2.data(), im2.data());

        double* freqOut = frequencies + (size_t) f * (size_t) R;
        std::complex<double>* specOut = spectrum + (size_t) f * (size_t) R;
        for (int k = 0; k < R; ++k)
        {
            // Each frame takes R places in the output whatever the transform offers; bins beyond
            // it read zero.
            if (k >= rows)
            {
                freqOut[k] = 0.0;
                specOut[k] = {};
                continue;
            }
            const double p = re2[(size_t) k], q = im2[(size_t) k];
            // Only the output has its imaginary part negated; the frequency formula below needs p
            // and q as transformed.
            specOut[k] = { gain * p, -gain * q };
            // Adds j * omega times the plain transform to the slope transform, which gives the
            // rate of change of the bin as the frame moves.
            const double tr = re1[(size_t) k] - omega[(size_t) k] * q;
            const double ti = im1[(size_t) k] + omega[(size_t) k] * p;
            const double power = p * p + q * q;
            // The imaginary part of that rate divided by the bin's value is the phase speed, and 2
            // pi turns it into Hz. With no slope term it reduces to the bin's centre. A silent bin
            // has numerator 0 and divisor 1, giving 0 Hz.
            freqOut[k] = (p * ti - q * tr) / (power + (power == 0.0 ? 1.0 : 0.0)) / (2.0 * kPi);
        }
    }
    return true;
}

std::vector<double> ifptrack (const double* samples, int length, int N, int sampleRate, double minFreqLow,
                              double minFreqHigh, double maxFreqLow, double maxFreqHigh)
{
    // Failure is reported as one impossible pair, so callers can tell it from an empty list, which
    // means nothing was tracked.
    const std::vector<double> errorResult { 0.0, -99999.0 };
    if (samples == nullptr || length < 1)
    {
        std::cerr << "Error in ifptrack: the signal size is 0." << std::endl;
        return errorResult;
    }
    if (N < 1 || sampleRate < 1)
    {
        std::cerr << "Error in ifptrack: the parameters are not correct." << std::endl;
        return errorResult;
    }

    // Bins needed to reach maxFreqHigh, rounded: N = 2048 at 22050 Hz and 2000 Hz give 186. At
    // least two are required, because the differences below read freq[1].
    const int R = (int) std::floor ((double) N / sampleRate * maxFreqHigh + 0.5);
    const int W = (int) std::floor (N * 0.5);
    const int H = (int) std::floor (N * 0.25);
    std::vector<double> pitches;
    if (R < 2 || W < 1 || length < W)
        return pitches; // no whole window (or no band): nothing to track

    // N below 4 makes the hop 0; the guard avoids dividing by it here, and ifgram then refuses it,
    // which ends in errorResult.
    const int frames = (length - W) / std::max (1, H) + 1;
    // Three quarters of the bin spacing: 5.86 Hz for N = 1024 at 8000 Hz. Inner differences span
    // two bins, 15.6 Hz apart, so staying under the limit means both neighbours are drawn to
    // nearly the same frequency.
    const double maxDelta = 0.75 * sampleRate / N;
    const IfgramFraming framing { .fftLength = N, .window = W, .hop = H, .sampleRate = sampleRate, .bins = R };
    std::vector<double> delta ((size_t) R);
    std::vector<char> good ((size_t) R);

    // The spectrogram is made and tracked a block of frames at a time: a whole song's would take
    // several bytes per input sample (hours of audio: gigabytes).
    constexpr int kBlockFrames = 256;
    std::vector<double> F ((size_t) R * (size_t) std::min (frames, kBlockFrames));
    std::vector<std::complex<double>> S (F.size());

    for (int first = 0; first < frames; first += kBlockFrames)
    {
        const int count = std::min (kBlockFrames, frames - first);
        // This length yields exactly count frames, and each block starts on a whole hop, so the
        // frames match those of one pass over the entire signal.
        if (! ifgram (samples + (size_t) first * (size_t) H, (count - 1) * H + W, framing, F.data(), S.data()))
        {
            std::cerr << "Error in function ifptrack.";
            return errorResult;
        }

        for (int f = 0; f < count; ++f)
        {
            const double* freq = F.data() + (size_t) f * (size_t) R;
            const std::complex<double>* column = S.data() + (size_t) f * (size_t) R;

            delta[0] = freq[1] - freq[0];
            for (int k = 1; k < R - 1; ++k)
                delta[(size_t) k] = freq[k + 1] - freq[k - 1];
            delta[(size_t) R - 1] = freq[R - 1] - freq[R - 2];

            for (int k = 0; k < R; ++k)
                good[(size_t) k] = std::abs (delta[(size_t) k]) < maxDelta ? 1 : 0;
            // Drops a bin with no good neighbour. Clearing in place cannot spread, as a bin is
            // cleared only when the one to its right is already bad. The two edge bins are not
            // tested.
            for (int k = 1; k < R - 1; ++k)
                if (! good[(size_t) k + 1] && ! good[(size_t) k - 1])
                    good[(size_t) k] = 0;

            for (int k = 0; k < R;)
            {
                if (! good[(size_t) k])
                {
                    ++k;
                    continue;
                }
                const int start = k;
                // Leaves k just past the run, so the continue further down still moves on.
                while (k < R && good[(size_t) k])
                    ++k;

                double magnitude = 0.0, weighted = 0.0;
                for (int j = start; j < k; ++j)
                {
                    const double m = std::abs (column[j]);
                    magnitude += m;
                    weighted += m * freq[j];
                }
                // Mean frequency weighted by magnitude: 440 Hz at 1 and 442 Hz at 3 give 441.5 Hz
                // with magnitude 4.
                double phi = magnitude > 0.0 ? weighted / magnitude : 0.0;

                if (phi > maxFreqHigh)
                {
                    phi = 0.0;
                    magnitude = 0.0;
                }
                else if (phi > maxFreqLow)
                {
                    // Fades out linearly: with limits 2000 and 4000, 3000 Hz keeps half. Reaching
                    // this branch implies that the limits differ, so the divisor is positive.
                    magnitude *= std::max (0.0, (maxFreqHigh - phi) / (maxFreqHigh - maxFreqLow));
                }

                // Written as a negation so that a NaN frequency is rejected too.
                if (! (phi >= minFreqLow))
                    continue;
                // Fades in the same way: with limits 150 and 300, 225 Hz keeps half.
                if (phi < minFreqHigh)
                    magnitude *= (phi - minFreqLow) / (minFreqHigh - minFreqLow);
                // Drops runs zeroed for lying above the top limit, which pass the earlier test
                // when minFreqLow is 0. The pairs carry no frame number.
                if (phi > 0.0)
                {
                    pitches.push_back (phi);
                    pitches.push_back (magnitude);
                }
            }
        }
    }
    return pitches;
}
