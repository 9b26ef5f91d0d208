#pragma once

#include <complex>
#include <cstdint>
#include <vector>

/** Settings of FE_package::hpss. */
struct HpssParams
{
    int64_t fftLength = 1024;
    int64_t windowLength = 1024; // 0 = rectangular
    int64_t hop = 512;
    double alpha = 0.3;          // 0 ... 1: time smoothness of the harmonic part vs frequency smoothness of the percussive part
    double gamma = 0.3;          // exponent applied to the power spectrogram
    int32_t iterations = 30;
};

/** The feature-extraction routines on double arrays that the analyses share: mel and
    octave scales, a bin-edge histogram, short-time transforms (power spectrogram, complex
    transform and its overlap-add inverse), correlation and convolution by FFT, and a
    harmonic-percussive separation.

    Procedural and re-entrant: no state between calls; every FFT object lives for one call.
    Arguments are not checked: callers pass non-null arrays of the stated sizes.
*/
namespace FE_package
{
    /** Hz to mel: HTK (2595 log10(1 + f/700)) or Slaney (linear below 1 kHz, log above). */
    double hz2mel (double frequencyHz, bool htk);
    bool hz2mel (const double* in, double* out, int count, bool htk);

    /** Mel to Hz, inverse of hz2mel on the same scale. */
    double mel2hz (double mel, bool htk);
    bool mel2hz (const double* in, double* out, int count, bool htk);

    /** Octaves above reference/16 (27.5 Hz without a reference, so A4 = 4). */
    double hz2oct (double frequencyHz, double referenceHz);
    double hz2oct (double frequencyHz);
    bool hz2oct (const double* in, double* out, int count, double referenceHz);
    bool hz2oct (const double* in, double* out, int count);

    /** Inverse of hz2oct. */
    double oct2hz (double octaves, double referenceHz);
    double oct2hz (double octaves);
    bool oct2hz (const double* in, double* out, int count, double referenceHz);
    bool oct2hz (const double* in, double* out, int count);

    /** Counts values into numEdges - 1 bins: value v goes to the first bin j with
        edges[j] <= v <= edges[j+1]; the largest double and NaN are skipped. */
    bool histc (const double* edges, int numEdges, const double* values, int numValues, int* counts);

    /** Power spectrogram, frame-major (frames x bins): periodic Hann window of windowLength
        centred in each fftLength frame (0 = rectangular); frames at 0, hop, 2 hop, ... */
    bool spectrogram (const double* x, int n, int fftLength, int windowLength, int hop, double* out, int frames, int bins);

    /** out[maxLag + m] = sum_n x[n + m] y[n] for m = -maxLag ... maxLag (2 maxLag + 1 values). */
    bool xcorr (const double* x, int nx, const double* y, int ny, double* out, int maxLag);

    /** Full linear convolution, nx + ny - 1 values. */
    bool conv (const double* x, int nx, const double* y, int ny, double* out);

    /** Complex short-time transform, frame-major (frames x bins), each bin conjugated;
        window: the centre of a Hann window twice windowLength long (0 = rectangular). */
    bool stft (const double* x, int n, int fftLength, int windowLength, int hop, std::complex<double>* out,
               int frames, int bins);

    /** Overlap-add inverse of stft into (frames - 1) * hop + fftLength samples (unscaled
        inverse transforms, synthesis window 0.666667 times stft's). */
    bool istft (const std::complex<double>* spectrum, int frames, int bins, int fftLength, int windowLength, int hop,
                double* out);

    /** Harmonic-percussive separation by iterative complementary diffusion of the power
        spectrogram and binary masks; each output holds (T - 1) * hop + fftLength samples,
        T = (n - fftLength) / hop + 1. percussive may be null. */
    bool hpss (const double* x, int n, const HpssParams& params, double* harmonic, double* percussive);
}
