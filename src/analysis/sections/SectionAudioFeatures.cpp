/*
 * Turns audio samples into mel spectrograms and cepstral coefficients, with a plain complex
 * spectrum, decibel scaling and a note-to-frequency conversion alongside. The coefficient path
 * runs from windowed frames through an FFT, magnitude powers and triangular mel weights to
 * decibels and a cosine basis. That path doesn't call stft: it does its own framing and works out
 * padded samples on demand, so the frame count, window and padding rules exist in two places and
 * must stay in step. Float and double input share templates that convert one sample at a time. No
 * state is kept between calls.
 */
#include "analysis/sections/SectionAudioFeatures.h"

#include "signal/PaddedSignal.h"
#include "signal/WindowFunctions.h"

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Index into a signal of n samples for position j, mirrored without repeating the edge.
int reflectIndex (int j, int n)
{
    // A single sample would make the period 0, and the remainder below would divide by it.
    if (n == 1)
        return 0;
    // One trip there and back, counting each edge once. With n = 4 the period is 6: j = -1 becomes
    // 5 and then 1, and j = 4 becomes 2.
    const int period = 2 * (n - 1);
    j %= period;
    if (j < 0)
        j += period;
    return j < n ? j : period - j;
}

// Sample j of the signal as padSignal would pad it (j may lie before or after the signal), as
// a float.
template <typename Sample>
float paddedSample (const std::vector<Sample>& signal, long long j, const std::string& mode, float constant)
{
    const auto n = (long long) signal.size();
    if (j >= 0 && j < n)
        return (float) signal[(size_t) j];
    // Must come before the modes below: with no samples there is nothing to mirror or repeat.
    if (n == 0)
        return constant;
    // Mirrors repeat with these periods, so the index is brought into range before the int helpers.
    const auto wrap = [j] (long long period) { return (int) (((j % period) + period) % period); };
    // The period is 0 for one sample, so wrap is skipped there to avoid a remainder by zero.
    if (mode == "reflect")
        return (float) signal[(size_t) reflectIndex (n == 1 ? 0 : wrap (2 * (n - 1)), (int) n)];
    if (mode == "symmetric")
        return (float) signal[(size_t) symmetricIndex (wrap (2 * n), (int) n)];
    if (mode == "edge")
        return (float) signal[j < 0 ? 0 : (size_t) (n - 1)];
    return constant;
}

// Linear below 1000 Hz and logarithmic above. The two pieces meet at 15 mel, since 0.015 * 1000 =
// 15 and log (1) = 0.
float hzToMel (float hz)
{
    if (hz < 1000.0f)
        return 0.015f * hz;
    return 15.0f + std::log (hz / 1000.0f) * 14.545079f;
}

// Inverse of hzToMel: each factor is the reciprocal of the one there, so the constants have to
// change in pairs.
float melToHz (float mel)
{
    if (mel < 15.0f)
        return 66.666664f * mel;
    return 1000.0f * std::exp (0.068751775f * (mel - 15.0f));
}
} // namespace

std::vector<float> padSignal (const std::vector<float>& signal, int before, int after, const std::string& mode,
                              float constant)
{
    const int n = (int) signal.size();
    before = std::max (0, before);
    after = std::max (0, after);
    // Filled with the constant from the start, so an unrecognised mode or an empty signal needs no
    // further work.
    std::vector<float> out ((size_t) (n + before + after), constant);
    std::copy (signal.begin(), signal.end(), out.begin() + before);
    if (n == 0)
        return out;

    auto fill = [&] (auto indexOf)
    {
        for (int i = 0; i < before; ++i)
            out[(size_t) i] = signal[(size_t) indexOf (i - before, n)];
        for (int i = 0; i < after; ++i)
            out[(size_t) (before + n + i)] = signal[(size_t) indexOf (n + i, n)];
    };

    if (mode == "reflect")
        fill (reflectIndex);
    else if (mode == "symmetric")
        fill (symmetricIndex);
    else if (mode == "edge")
        fill ([] (int j, int count) { return std::clamp (j, 0, count - 1); });
    return out;
}

ComplexSpectralMatrix stft (const std::vector<float>& signal, int nFft, int hop, const std::string& /*windowName*/,
                            bool centre, const std::string& padMode)
{
    if (nFft < 2 || hop < 1)
        return {};
    const auto padded = centre ? padSignal (signal, nFft / 2, nFft / 2, padMode, 0.0f) : signal;
    const int length = (int) padded.size();
    const int bins = nFft / 2 + 1;
    // Needed before the division, which truncates toward zero: 1000 samples with nFft 1024 and hop
    // 256 would give -24 / 256 + 1 = 1 frame and read past the end.
    if (length < nFft)
        return ComplexSpectralMatrix (0, bins);

    // Only whole frames count. 11025 samples padded by 512 on each side make 12049, and (12049 -
    // 1024) / 256 + 1 = 44.
    const int frames = (length - nFft) / hop + 1;
    const auto window = makeWindow ("hann", nFft);

    ComplexSpectralMatrix result (frames, bins);
    Eigen::FFT<float> fft;
    // Limits the output to nFft / 2 + 1 bins, the same number as the columns of the result.
    fft.SetFlag (Eigen::FFT<float>::HalfSpectrum);
    std::vector<float> frame ((size_t) nFft);
    std::vector<std::complex<float>> spectrum;
    for (int t = 0; t < frames; ++t)
    {
        const float* source = padded.data() + (size_t) t * (size_t) hop;
        for (int n = 0; n < nFft; ++n)
            frame[(size_t) n] = source[n] * window[(size_t) n];
        fft.fwd (spectrum, frame);
        for (int k = 0; k < bins; ++k)
            result (t, k) = spectrum[(size_t) k];
    }
    return result;
}

SpectralMatrix melFilterBank (unsigned int sampleRate, unsigned int nFft, int nMels, int fminHz, int fmaxHz)
{
    const int bins = (int) nFft / 2 + 1;
    nMels = std::max (0, nMels);
    SpectralMatrix weights = SpectralMatrix::Zero (nMels, bins);
    if (nFft == 0 || nMels == 0)
        return weights;

    std::vector<float> binHz ((size_t) bins);
    for (int k = 0; k < bins; ++k)
        binHz[(size_t) k] = (float) k * (float) sampleRate / (float) nFft;

    const float melLow = hzToMel ((float) fminHz);
    const float melHigh = hzToMel ((float) fmaxHz);
    // Filter i rises from edge i to its peak at edge i + 1 and falls to edge i + 2, so nMels
    // filters need two extra edges.
    std::vector<float> edges ((size_t) nMels + 2);
    for (int i = 0; i < nMels + 2; ++i)
        edges[(size_t) i] = melToHz (melLow + (melHigh - melLow) * (float) i / (float) (nMels + 1));

    for (int i = 0; i < nMels; ++i)
    {
        const float lowerWidth = edges[(size_t) i + 1] - edges[(size_t) i];
        const float upperWidth = edges[(size_t) i + 2] - edges[(size_t) i + 1];
        // Gives each triangle unit area over Hz. With edges at 100, 200 and 300 Hz the factor is
        // 0.01, so a bin at 150 Hz gets 0.5 * 0.01 = 0.005.
        const float norm = 2.0f / (edges[(size_t) i + 2] - edges[(size_t) i]);
        for (int k = 0; k < bins; ++k)
        {
            const float lower = (binHz[(size_t) k] - edges[(size_t) i]) / lowerWidth;
            const float upper = (edges[(size_t) i + 2] - binHz[(size_t) k]) / upperWidth;
            // The smaller slope is the one that applies on either side of the peak; outside the
            // triangle it is negative and is cut to 0.
            const float w = std::max (0.0f, std::min (lower, upper));
            weights (i, k) = w * norm;
        }
    }
    return weights;
}

namespace
{
template <typename Sample>
SpectralMatrix melSpectrogramOf (const std::vector<Sample>& signal, const MelSettings& settings)
{
    const int sampleRate = settings.sampleRate, nFft = settings.nFft, hop = settings.hop;
    const bool centre = settings.centre;
    const std::string& padMode = settings.padMode;
    const float power = settings.power;
    const int nMels = settings.nMels, fminHz = settings.fminHz, fmaxHz = settings.fmaxHz;
    // nFft is raised to 0 before the cast, because a negative value would wrap to a huge unsigned
    // size.
    const auto filters = melFilterBank ((unsigned int) sampleRate, (unsigned int) std::max (0, nFft), nMels, fminHz,
                                        fmaxHz);
    // Comes after the filter bank so that even an empty result has the right number of rows.
    if (nFft < 2 || hop < 1)
        return SpectralMatrix (filters.rows(), 0);
    const long long pad = centre ? nFft / 2 : 0;
    const long long length = (long long) signal.size() + 2 * pad;
    const int bins = nFft / 2 + 1;
    const long long frames = length < nFft ? 0 : (length - nFft) / hop + 1;

    // A long song's whole spectrum would take far more memory than the song: the frames are
    // transformed a block at a time and only their mel bands are kept.
    constexpr int kBlockFrames = 256;
    SpectralMatrix mel (filters.rows(), (Eigen::Index) frames);
    SpectralMatrix powerBlock (kBlockFrames, bins);
    const auto window = makeWindow ("hann", nFft);
    Eigen::FFT<float> fft;
    fft.SetFlag (Eigen::FFT<float>::HalfSpectrum);
    std::vector<float> frame ((size_t) nFft);
    std::vector<std::complex<float>> spectrum;
    for (long long first = 0; first < frames; first += kBlockFrames)
    {
        const int count = (int) std::min<long long> (kBlockFrames, frames - first);
        for (int b = 0; b < count; ++b)
        {
            // Position in the unpadded signal, negative for the first centred frames. With the
            // defaults, frame 0 starts at -512, which puts sample 0 in its middle.
            const long long start = (first + b) * hop - pad;
            // Frames wholly within the signal are read directly; only those overlapping an end pay
            // for the padding lookup on every sample.
            const bool inside = start >= 0 && start + nFft <= (long long) signal.size();
            for (int n = 0; n < nFft; ++n)
                frame[(size_t) n] = (inside ? (float) signal[(size_t) (start + n)]
                                            : paddedSample (signal, start + n, padMode, 0.0f))
                                  * window[(size_t) n];
            fft.fwd (spectrum, frame);
            for (int k = 0; k < bins; ++k)
            {
                const float magnitude = std::abs (spectrum[(size_t) k]);
                powerBlock (b, k) = power == 2.0f ? magnitude * magnitude
                                  : power == 1.0f ? magnitude
                                                  : std::pow (magnitude, power);
            }
        }
        // The block holds one frame per row, so it is transposed to bins by frames for the
        // product. topRows leaves out rows still holding the previous block when the last one is
        // short.
        mel.middleCols ((Eigen::Index) first, count).noalias() = filters * powerBlock.topRows (count).transpose();
    }
    return mel;
}

template <typename Sample>
std::vector<std::vector<float>> mfccOf (const std::vector<Sample>& signal, const MfccSettings& settings)
{
    // In decibels in place (the floor is over the whole matrix), then only the kept coefficients:
    // no full-size copy of the spectrogram is made on the way.
    auto db = melSpectrogramOf (signal, settings.mel);
    // An empty matrix has no largest coefficient to take the floor from.
    if (db.size() > 0)
    {
        // Same formula and 80 dB range as powerToDb, applied in place; change both together.
        db = db.unaryExpr ([] (float x) { return 10.0f * std::log10 (std::max (x, 1e-10f)); });
        db = db.cwiseMax (db.maxCoeff() - 80.0f);
    }
    const Eigen::Index bands = db.rows();
    // Asking for more coefficients than there are bands gives one per band, and a negative count
    // gives empty vectors.
    const int kept = (int) std::clamp<Eigen::Index> (settings.nMfcc, 0, bands);
    // Transforming the identity yields the cosine basis itself. Keeping its first columns means
    // the dropped coefficients are never computed for any frame.
    const SpectralMatrix basis
        = dctII (SpectralMatrix::Identity (bands, bands), settings.orthonormal, settings.dctType).leftCols (kept);

    std::vector<std::vector<float>> result ((size_t) db.cols());
    Eigen::VectorXf coefficients (kept);
    for (Eigen::Index t = 0; t < db.cols(); ++t)
    {
        coefficients.noalias() = basis.transpose() * db.col (t);
        result[(size_t) t].assign (coefficients.data(), coefficients.data() + kept);
    }
    return result;
}
} // namespace

SpectralMatrix melSpectrogram (const std::vector<float>& signal, const MelSettings& settings)
{
    return melSpectrogramOf (signal, settings);
}

SpectralMatrix melSpectrogram (const std::vector<double>& signal, const MelSettings& settings)
{
    return melSpectrogramOf (signal, settings);
}

SpectralMatrix powerToDb (const SpectralMatrix& power)
{
    // The lower limit keeps log10 away from 0 and makes silence -100 dB. An all-silent matrix
    // stays at -100, as its floor is then -180.
    SpectralMatrix db = power.unaryExpr ([] (float x) { return 10.0f * std::log10 (std::max (x, 1e-10f)); });
    if (db.size() == 0)
        return db;
    const float floor = db.maxCoeff() - 80.0f;
    return db.cwiseMax (floor);
}

SpectralMatrix dctII (const SpectralMatrix& rows, bool orthonormal, int /*dctType*/)
{
    const Eigen::Index n = rows.cols();
    SpectralMatrix basis (n, n); // basis (n, k) so that rows * basis is the transform
    for (Eigen::Index k = 0; k < n; ++k)
    {
        // Together with the factor 2 below, this gives every basis column unit length. For n = 4
        // the first column is 2 * 0.25 = 0.5 throughout, so a row of four ones has a first
        // coefficient of 2.
        const double scale = ! orthonormal ? 1.0
                           : k == 0        ? std::sqrt (1.0 / (4.0 * (double) n))
                                           : std::sqrt (1.0 / (2.0 * (double) n));
        for (Eigen::Index i = 0; i < n; ++i)
            basis (i, k) = (float) (scale * 2.0 * std::cos (kPi * (double) k * (double) (2 * i + 1) / (2.0 * (double) n)));
    }
    return rows * basis;
}

std::vector<std::vector<float>> mfcc (const std::vector<float>& signal, const MfccSettings& settings)
{
    return mfccOf (signal, settings);
}

std::vector<std::vector<float>> mfcc (const std::vector<double>& signal, const MfccSettings& settings)
{
    return mfccOf (signal, settings);
}

float midiToHz (int note, float referenceHz)
{
    // Note 69 returns the reference itself, 81 doubles it and 57 halves it. Dividing as double
    // keeps the fractional steps between octaves.
    return (float) ((double) referenceHz * std::pow (2.0, (double) (note - 69) / 12.0));
}
