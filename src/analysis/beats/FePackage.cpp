/*
 * Signal feature routines: frequency scale conversions, a histogram, power spectra, correlation,
 * convolution, and short-time transforms with harmonic/percussive separation on top. Results go
 * into buffers the caller has sized, and spectra are stored frame after frame with bins values
 * each. The separation runs stft, splits the cells by iteration and passes each part to istft, so
 * those two must agree on window, hop and sign convention. The bool results are true on every
 * path.
 */
#include "analysis/beats/FePackage.h"

#include "signal/RealFft.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FE_package
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kLog2e = 1.4426950408889634;
// Mel value of 1000 Hz, where the linear and logarithmic parts of the non-HTK scale meet; both
// directions must use the same number.
constexpr double kSlaneyBreakMel = 14.999999999999998;

double log2Of (double v) { return std::log (v) * kLog2e; }

// Smallest power of two not below minimum, for example 1024 for 1000; anything up to 1 gives 1.
int fftLengthFor (int minimum)
{
    int length = 1;
    while (length < minimum)
        length *= 2;
    return length;
}
}

// The non-HTK scale is linear below 1000 Hz and logarithmic from there on: 500 Hz gives 7.5 and
// 2000 Hz gives 15 + ln 2 * 14.545, about 25.08.
double hz2mel (double f, bool htk)
{
    if (htk)
        return 2595.0 * std::log10 (1.0 + f * 0.0014285714285714286);
    if (f < 1000.0)
        return f * 0.015;
    return kSlaneyBreakMel + std::log (f * 0.001) * 14.54507850578556;
}

bool hz2mel (const double* in, double* out, int count, bool htk)
{
    for (int i = 0; i < count; ++i)
        out[i] = hz2mel (in[i], htk);
    return true;
}

// Inverts hz2mel; each constant here is the reciprocal of its counterpart there, so they have to
// change in pairs.
double mel2hz (double m, bool htk)
{
    if (htk)
        return 700.0 * (std::pow (10.0, m * 0.0003853564547206166) - 1.0);
    if (m < kSlaneyBreakMel)
        return m * 66.66666666666667;
    return 1000.0 * std::exp ((m - kSlaneyBreakMel) * 0.06875177742094912);
}

bool mel2hz (const double* in, double* out, int count, bool htk)
{
    for (int i = 0; i < count; ++i)
        out[i] = mel2hz (in[i], htk);
    return true;
}

// Octaves above a sixteenth of the reference: with 440 Hz as reference, 27.5 Hz is 0 and 440 Hz is
// 4. The form without a reference has 1 / 27.5 built in and so matches 440.
double hz2oct (double f, double referenceHz) { return log2Of (f / (referenceHz * 0.0625)); }
double hz2oct (double f) { return log2Of (f * 0.03636363636363636); }

bool hz2oct (const double* in, double* out, int count, double referenceHz)
{
    for (int i = 0; i < count; ++i)
        out[i] = hz2oct (in[i], referenceHz);
    return true;
}

bool hz2oct (const double* in, double* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = hz2oct (in[i]);
    return true;
}

double oct2hz (double o, double referenceHz) { return std::exp2 (o) * (referenceHz * 0.0625); }
double oct2hz (double o) { return std::exp2 (o) * 27.5; }

bool oct2hz (const double* in, double* out, int count, double referenceHz)
{
    for (int i = 0; i < count; ++i)
        out[i] = oct2hz (in[i], referenceHz);
    return true;
}

bool oct2hz (const double* in, double* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = oct2hz (in[i]);
    return true;
}

// Counts values into numEdges - 1 bins with ascending edges. Values outside the edges, NaN and the
// largest double are not counted. With fewer than two edges, counts is left untouched.
bool histc (const double* edges, int numEdges, const double* values, int numValues, int* counts)
{
    if (numEdges >= 2)
        std::fill (counts, counts + numEdges - 1, 0);
    for (int i = 0; i < numValues; ++i)
    {
        const double v = values[i];
        if (v == std::numeric_limits<double>::max() || std::isnan (v))
            continue;
        for (int j = 1; j < numEdges; ++j)
            if (edges[j - 1] <= v && v <= edges[j])
            {
                ++counts[j - 1];
                break;
            }
    }
    return true;
}

// Writes squared magnitudes of the windowed frames that fit wholly into x; rows without such a
// frame stay zero. bins may not exceed fftLength / 2 + 1, the size of the transform's output.
bool spectrogram (const double* x, int n, int fftLength, int windowLength, int hop, double* out, int frames, int bins)
{
    std::fill (out, out + (size_t) frames * (size_t) bins, 0.0);

    std::vector<double> window ((size_t) fftLength, windowLength == 0 ? 1.0 : 0.0);
    if (windowLength != 0)
    {
        const int length = windowLength - windowLength % 2;
        const int half = length / 2;
        const int centre = fftLength / 2;
        // The bound keeps both mirrored indices inside the frame, so a window longer than the
        // transform is cut off. Odd window lengths were rounded down to even above.
        for (int k = 0; k < std::min (centre, half); ++k)
        {
            const double w = 0.5 + 0.5 * std::cos (kPi * k / half);
            window[(size_t) (centre + k)] = w;
            window[(size_t) (centre - k)] = w;
        }
    }

    RealFft fft (fftLength);
    std::vector<double> frame ((size_t) fftLength), re ((size_t) fftLength / 2 + 1), im ((size_t) fftLength / 2 + 1);
    int t = 0;
    for (int start = 0; start <= n - fftLength && t < frames; start += hop, ++t)
    {
        for (int i = 0; i < fftLength; ++i)
            frame[(size_t) i] = x[start + i] * window[(size_t) i];
        fft.forward (frame.data(), re.data(), im.data());
        double* row = out + (size_t) t * (size_t) bins;
        for (int k = 0; k < bins; ++k)
            row[k] = re[(size_t) k] * re[(size_t) k] + im[(size_t) k] * im[(size_t) k];
    }
    return true;
}

namespace
{
/** z = inverse FFT of (X * conj(Y) or X * Y) / L over zero-padded inputs. */
std::vector<double> spectralProduct (const double* x, int nx, const double* y, int ny, bool conjugateY)
{
    // Padding to at least nx + ny - 1 keeps the circular product from wrapping onto itself:
    // lengths 4 and 3 need 6 and get 8.
    const int length = fftLengthFor (nx + ny - 1);
    const size_t numBins = (size_t) length / 2 + 1;
    RealFft fft (length);
    std::vector<double> buffer ((size_t) length, 0.0);
    std::vector<double> xr (numBins), xi (numBins), yr (numBins), yi (numBins);

    std::copy (x, x + nx, buffer.begin());
    fft.forward (buffer.data(), xr.data(), xi.data());
    // Without this, samples of x would remain behind a shorter y.
    std::fill (buffer.begin(), buffer.end(), 0.0);
    std::copy (y, y + ny, buffer.begin());
    fft.forward (buffer.data(), yr.data(), yi.data());

    const double sign = conjugateY ? -1.0 : 1.0;
    for (size_t k = 0; k < numBins; ++k)
    {
        const double br = yr[k], bi = sign * yi[k];
        const double r = xr[k] * br - xi[k] * bi;
        const double i = xr[k] * bi + xi[k] * br;
        xr[k] = r;
        xi[k] = i;
    }
    fft.inverse (xr.data(), xi.data(), buffer.data());
    for (auto& v : buffer)
        v /= length;
    return buffer;
}
}

// Fills 2 * maxLag + 1 values with lag 0 at out[maxLag]. Lags beyond the transform length are set
// to 0.
bool xcorr (const double* x, int nx, const double* y, int ny, double* out, int maxLag)
{
    const auto z = spectralProduct (x, nx, y, ny, true);
    const int length = (int) z.size();
    for (int k = 0; k < maxLag; ++k)
    {
        // With maxLag = 2, out[0] is lag -2 and comes from z[length - 2].
        const int lag = k - maxLag; // negative lags sit at the end of z
        out[k] = -lag < length ? z[(size_t) (length + lag)] : 0.0;
    }
    for (int k = 0; k <= maxLag; ++k)
        out[maxLag + k] = k < length ? z[(size_t) k] : 0.0;
    return true;
}

bool conv (const double* x, int nx, const double* y, int ny, double* out)
{
    const auto z = spectralProduct (x, nx, y, ny, false);
    // Only the first nx + ny - 1 values belong to the convolution; the rest is padding.
    std::copy (z.begin(), z.begin() + (nx + ny - 1), out);
    return true;
}

namespace
{
/** The short-time transforms' window: hw[k] = 0.5 + 0.5 cos(pi k / L) mirrored about the
    frame centre (ones for windowLength 0), times scale. */
std::vector<double> stftWindow (int fftLength, int windowLength, double scale)
{
    if (windowLength == 0)
        return std::vector<double> ((size_t) fftLength, 1.0);
    std::vector<double> window ((size_t) fftLength, 0.0);
    const int length = windowLength - windowLength % 2;
    const int half = length / 2;
    const int centre = fftLength / 2;
    for (int k = 0; k < std::min (centre, half); ++k)
    {
        // Divides by the full length, where the spectrogram window divides by half of it, so the
        // weights stay above half the scale and then drop to zero. The two windows are not
        // interchangeable.
        const double w = (0.5 + 0.5 * std::cos (kPi * k / length)) * scale;
        window[(size_t) (centre + k)] = w;
        window[(size_t) (centre - k)] = w;
    }
    return window;
}
}

bool stft (const double* x, int n, int fftLength, int windowLength, int hop, std::complex<double>* out, int frames,
           int bins)
{
    std::fill (out, out + (size_t) frames * (size_t) bins, std::complex<double> {});
    const auto window = stftWindow (fftLength, windowLength, 1.0);
    RealFft fft (fftLength);
    std::vector<double> frame ((size_t) fftLength), re ((size_t) fftLength / 2 + 1), im ((size_t) fftLength / 2 + 1);
    int t = 0;
    for (int start = 0; start <= n - fftLength && t < frames; start += hop, ++t)
    {
        for (int i = 0; i < fftLength; ++i)
            frame[(size_t) i] = x[start + i] * window[(size_t) i];
        fft.forward (frame.data(), re.data(), im.data());
        // The imaginary part is negated here and negated back in istft, so the two signs must
        // change together.
        for (int k = 0; k < bins; ++k)
            out[(size_t) t * (size_t) bins + (size_t) k] = { re[(size_t) k], -im[(size_t) k] };
    }
    return true;
}

// Transforms each row back, windows it again and adds it at its hop offset. out must hold (frames
// - 1) * hop + fftLength samples.
bool istft (const std::complex<double>* spectrum, int frames, int bins, int fftLength, int windowLength, int hop,
            double* out)
{
    const int outLength = (frames - 1) * hop + fftLength;
    std::fill (out, out + std::max (0, outLength), 0.0);
    // Equals fftLength when fftLength is even and bins is fftLength / 2 + 1: 513 + 512 - 1 = 1024.
    // Bins the spectrum lacks are read as zero below.
    const int length = bins + fftLength / 2 - 1;
    const auto window = stftWindow (fftLength, windowLength, windowLength == 0 ? 1.0 : 0.666667);

    RealFft fft (length);
    const int numBins = length / 2 + 1;
    std::vector<double> re ((size_t) numBins, 0.0), im ((size_t) numBins, 0.0), frame ((size_t) length);
    for (int t = 0; t < frames; ++t)
    {
        for (int k = 0; k < numBins; ++k)
        {
            const auto bin = k < bins ? spectrum[(size_t) t * (size_t) bins + (size_t) k] : std::complex<double> {};
            re[(size_t) k] = bin.real();
            im[(size_t) k] = -bin.imag();
        }
        fft.inverse (re.data(), im.data(), frame.data());
        for (int i = 0; i < std::min (length, fftLength); ++i)
            out[t * hop + i] += frame[(size_t) i] * window[(size_t) i];
    }
    return true;
}

// Splits x by assigning every time-frequency cell wholly to one output. H is smoothed along time
// and P along frequency, while each iteration keeps H between 0 and W and P = W - H. percussive
// may be null, harmonic may not.
bool hpss (const double* x, int n, const HpssParams& params, double* harmonic, double* percussive)
{
    const auto fftLength = (int) params.fftLength;
    const auto hop = (int) params.hop;
    const auto windowLength = (int) params.windowLength;
    const double gamma = params.gamma, alpha = params.alpha;
    const int iterations = params.iterations;

    const int B = fftLength / 2 + 1;
    const int T = (n - fftLength) / hop + 1;
    // Returns before either output has been written.
    if (T < 1)
        return true;

    const auto cells = (size_t) T * (size_t) B;
    std::vector<std::complex<double>> X (cells);
    stft (x, n, fftLength, windowLength, hop, X.data(), T, B);

    std::vector<double> W (cells), H (cells), P (cells), nextH (cells);
    for (size_t c = 0; c < cells; ++c)
    {
        // norm is the squared magnitude, so W is the magnitude to the power 2 * gamma; the level
        // computed after the iterations reverses this.
        W[c] = std::pow (std::norm (X[c]), gamma);
        H[c] = P[c] = 0.5 * W[c];
    }

    auto at = [B] (int t, int k) { return (size_t) t * (size_t) B + (size_t) k; };
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        for (int t = 0; t < T; ++t)
            for (int k = 0; k < B; ++k)
            {
                const size_t c = at (t, k);
                const bool border = t == 0 || t == T - 1 || k == 0 || k == B - 1;
                double value;
                if (border)
                {
                    // Border cells lack a neighbour. Starting from half of W, doubling gives them
                    // wholly to H in the first iteration, and the cap at W holds them there.
                    value = std::max (2.0 * H[c], 0.0);
                }
                else
                {
                    // alpha weighs smoothness of H over time against smoothness of P over
                    // frequency. With alpha = 0.5, H = 1 between two neighbours of 3 and P flat,
                    // delta is 0.125 * (3 - 2 + 3) = 0.5.
                    const double delta = (alpha / 4.0) * (H[at (t - 1, k)] - 2.0 * H[c] + H[at (t + 1, k)])
                                       - ((1.0 - alpha) / 4.0) * (P[at (t, k - 1)] - 2.0 * P[c] + P[at (t, k + 1)]);
                    value = std::max (H[c] + delta, 0.0);
                }
                // Results go to a second buffer so that every cell is computed from the previous
                // iteration's neighbours.
                nextH[c] = std::min (W[c], value);
            }
        std::swap (H, nextH);
        for (size_t c = 0; c < cells; ++c)
            P[c] = W[c] - H[c];
    }

    std::vector<std::complex<double>> percussiveSpectrum (percussive != nullptr ? cells : 0);
    for (size_t c = 0; c < cells; ++c)
    {
        // A tie goes to the harmonic part.
        const bool isPercussive = P[c] > H[c];
        const double phase = std::atan2 (X[c].imag(), X[c].real());
        const auto unit = std::complex<double> (std::cos (phase), std::sin (phase));
        const double level = std::pow (W[c], 1.0 / (2.0 * gamma));
        if (percussive != nullptr)
            percussiveSpectrum[c] = isPercussive ? level * unit : std::complex<double> {};
        // X is reused as the harmonic spectrum, so the phase must be taken before this overwrite.
        X[c] = isPercussive ? std::complex<double> {} : level * unit;
    }

    // Samples after the last whole frame are not written: n = 1000, fftLength = 256 and hop = 100
    // give T = 8 and 956 samples.
    istft (X.data(), T, B, fftLength, windowLength, hop, harmonic);
    if (percussive != nullptr)
        istft (percussiveSpectrum.data(), T, B, fftLength, windowLength, hop, percussive);
    return true;
}
}
