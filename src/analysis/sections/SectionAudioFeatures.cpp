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
    if (n == 1)
        return 0;
    const int period = 2 * (n - 1);
    j %= period;
    if (j < 0)
        j += period;
    return j < n ? j : period - j;
}

float hzToMel (float hz)
{
    if (hz < 1000.0f)
        return 0.015f * hz;
    return 15.0f + std::log (hz / 1000.0f) * 14.545079f;
}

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
    if (length < nFft)
        return ComplexSpectralMatrix (0, bins);

    const int frames = (length - nFft) / hop + 1;
    const auto window = makeWindow ("hann", nFft);

    ComplexSpectralMatrix result (frames, bins);
    Eigen::FFT<float> fft;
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
    std::vector<float> edges ((size_t) nMels + 2);
    for (int i = 0; i < nMels + 2; ++i)
        edges[(size_t) i] = melToHz (melLow + (melHigh - melLow) * (float) i / (float) (nMels + 1));

    for (int i = 0; i < nMels; ++i)
    {
        const float lowerWidth = edges[(size_t) i + 1] - edges[(size_t) i];
        const float upperWidth = edges[(size_t) i + 2] - edges[(size_t) i + 1];
        const float norm = 2.0f / (edges[(size_t) i + 2] - edges[(size_t) i]);
        for (int k = 0; k < bins; ++k)
        {
            const float lower = (binHz[(size_t) k] - edges[(size_t) i]) / lowerWidth;
            const float upper = (edges[(size_t) i + 2] - binHz[(size_t) k]) / upperWidth;
            const float w = std::max (0.0f, std::min (lower, upper));
            weights (i, k) = w * norm;
        }
    }
    return weights;
}

SpectralMatrix melSpectrogram (const std::vector<float>& signal, int sampleRate, int nFft, int hop,
                               const std::string& windowName, bool centre, const std::string& padMode, float power,
                               int nMels, int fminHz, int fmaxHz)
{
    const auto spectrum = stft (signal, nFft, hop, windowName, centre, padMode);
    SpectralMatrix powerSpectrum (spectrum.rows(), spectrum.cols());
    for (Eigen::Index t = 0; t < spectrum.rows(); ++t)
        for (Eigen::Index k = 0; k < spectrum.cols(); ++k)
        {
            const float magnitude = std::abs (spectrum (t, k));
            powerSpectrum (t, k) = power == 2.0f ? magnitude * magnitude
                                 : power == 1.0f ? magnitude
                                                 : std::pow (magnitude, power);
        }
    const auto filters = melFilterBank ((unsigned int) sampleRate, (unsigned int) std::max (0, nFft), nMels, fminHz,
                                        fmaxHz);
    if (spectrum.cols() != filters.cols())
        return SpectralMatrix (filters.rows(), 0);
    return filters * powerSpectrum.transpose();
}

SpectralMatrix powerToDb (const SpectralMatrix& power)
{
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
        const double scale = ! orthonormal ? 1.0
                           : k == 0        ? std::sqrt (1.0 / (4.0 * (double) n))
                                           : std::sqrt (1.0 / (2.0 * (double) n));
        for (Eigen::Index i = 0; i < n; ++i)
            basis (i, k) = (float) (scale * 2.0 * std::cos (kPi * (double) k * (double) (2 * i + 1) / (2.0 * (double) n)));
    }
    return rows * basis;
}

std::vector<std::vector<float>> mfcc (const std::vector<float>& signal, int sampleRate, int nFft, int hop,
                                      const std::string& windowName, bool centre, const std::string& padMode,
                                      float power, int nMels, int fminHz, int fmaxHz, int nMfcc, bool orthonormal,
                                      int dctType)
{
    const auto mel = melSpectrogram (signal, sampleRate, nFft, hop, windowName, centre, padMode, power, nMels, fminHz,
                                     fmaxHz);
    const SpectralMatrix db = powerToDb (mel.transpose());
    const SpectralMatrix coefficients = dctII (db, orthonormal, dctType);

    const int kept = (int) std::clamp<Eigen::Index> (nMfcc, 0, coefficients.cols());
    std::vector<std::vector<float>> result ((size_t) coefficients.rows());
    for (Eigen::Index t = 0; t < coefficients.rows(); ++t)
    {
        auto& row = result[(size_t) t];
        row.resize ((size_t) kept);
        for (int k = 0; k < kept; ++k)
            row[(size_t) k] = coefficients (t, k);
    }
    return result;
}

float midiToHz (int note, float referenceHz)
{
    return (float) ((double) referenceHz * std::pow (2.0, (double) (note - 69) / 12.0));
}
