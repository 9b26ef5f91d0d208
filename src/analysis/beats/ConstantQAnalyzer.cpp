#include "analysis/beats/ConstantQAnalyzer.h"

#include "signal/RealFft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <mutex>
#include <stdexcept>

namespace
{
constexpr double kPi = 3.14159265358979323846;

/** The smallest n >= minimum whose only prime factors are 2, 3, 5 and 7 (FFTW is fast there). */
int fastFftSize (int minimum)
{
    if (minimum <= 1)
        return 1;
    int best = 1;
    while (best < minimum)
        best *= 2;
    for (long p7 = 1; p7 < best; p7 *= 7)
        for (long p5 = p7; p5 < best; p5 *= 5)
            for (long p3 = p5; p3 < best; p3 *= 3)
            {
                long n = p3;
                while (n < minimum)
                    n *= 2;
                if (n < best)
                    best = (int) n;
            }
    return best;
}

/** The inverse complex FFT plan of the size in use, for the duration of one analysis. Bands
    come widest first, so a size once left is not asked for again: keeping every size's buffer
    would hold as much again as the song's spectrum (gigabytes for an hour). */
class InversePlanCache
{
public:
    ~InversePlanCache() { clear(); }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (RealFft::plannerMutex());
        for (auto& [size, entry] : entries)
        {
            fftwf_destroy_plan (entry.plan);
            fftwf_free (entry.buffer);
        }
        entries.clear();
    }

    struct Entry
    {
        fftwf_plan plan = nullptr;
        fftwf_complex* buffer = nullptr;
    };

    Entry& get (int size)
    {
        auto found = entries.find (size);
        if (found != entries.end())
            return found->second;
        clear();

        const std::lock_guard<std::mutex> lock (RealFft::plannerMutex());
        Entry entry;
        entry.buffer = fftwf_alloc_complex ((size_t) size);
        if (entry.buffer == nullptr)
            throw std::bad_alloc();
        entry.plan = fftwf_plan_dft_1d (size, entry.buffer, entry.buffer, FFTW_BACKWARD, FFTW_ESTIMATE);
        return entries.emplace (size, entry).first->second;
    }

private:
    std::map<int, Entry> entries;
};
}

ConstantQAnalyzer::ConstantQAnalyzer (const ConstantQSettings& settings)
{
    if (settings.scale == nullptr)
        throw std::invalid_argument ("ConstantQAnalyzer: no frequency scale");

    const auto& scale = *settings.scale;
    if (! (scale.bandsPerOctave > 0.0) || ! (scale.minFrequency > 0.0) || ! (scale.referenceFrequency > 0.0)
        || ! (settings.overlap > 0.0) || ! (settings.maxError > 0.0 && settings.maxError < 1.0))
        throw std::invalid_argument ("ConstantQAnalyzer: invalid scale or analysis settings");

    cutoffSigmas = std::sqrt (2.0 * std::log (1.0 / settings.maxError));
    const double relativeSigma = settings.overlap * (std::exp2 (1.0 / scale.bandsPerOctave) - 1.0);

    // The top band's filter, cut off at cutoffSigmas, must end below Nyquist.
    const double topLimit = 0.5 / (1.0 + cutoffSigmas * relativeSigma);
    constexpr double tolerance = 1e-9;
    const auto lowest = (long) std::ceil (scale.bandsPerOctave * std::log2 (scale.minFrequency / scale.referenceFrequency) - tolerance);
    const auto highest = (long) std::floor (scale.bandsPerOctave * std::log2 (topLimit / scale.referenceFrequency) + tolerance);

    for (long j = highest; j >= lowest; --j)
    {
        const double f = scale.referenceFrequency * std::exp2 ((double) j / scale.bandsPerOctave);
        centreFrequencies.push_back (f);
        bandwidths.push_back (relativeSigma * f);
    }
}

double ConstantQAnalyzer::getBandFrequency (int band) const noexcept
{
    if (band < 0 || band >= getNumBands())
        return 0.0;
    return centreFrequencies[(size_t) band];
}

/** The whole-signal spectrum of one analysis, computed once, from which each band is made. */
class ConstantQAnalyzer::SignalSpectrum
{
public:
    template <typename Sample>
    SignalSpectrum (const Sample* samples, int count, int fftSizeToUse)
        : fftSize (fftSizeToUse), numBins (fftSizeToUse / 2 + 1)
    {
        // A long song's spectrum, and while it is made its plan's tables, each weigh about as
        // much as its analysis signal, and the chord and section jobs start theirs at the same
        // moment: long signals take turns (short ones would only wait for nothing).
        if (count >= kLongSignal)
            turn = std::unique_lock<std::mutex> (longSignalTurn());
        {
            const std::lock_guard<std::mutex> lock (RealFft::plannerMutex());
            spectrum = fftwf_alloc_complex ((size_t) numBins);
        }
        if (spectrum == nullptr)
            throw std::bad_alloc();

        // In place: the real input occupies the start of the complex buffer.
        auto* timeBuffer = reinterpret_cast<float*> (spectrum);
        std::transform (samples, samples + count, timeBuffer, [] (Sample v) { return static_cast<float> (v); });
        std::fill (timeBuffer + count, timeBuffer + 2 * (size_t) numBins, 0.0f);

        fftwf_plan plan;
        {
            const std::lock_guard<std::mutex> lock (RealFft::plannerMutex());
            plan = fftwf_plan_dft_r2c_1d (fftSize, timeBuffer, spectrum, FFTW_ESTIMATE);
        }
        fftwf_execute (plan);
        const std::lock_guard<std::mutex> lock (RealFft::plannerMutex());
        fftwf_destroy_plan (plan);
    }

    ~SignalSpectrum()
    {
        const std::lock_guard<std::mutex> lock (RealFft::plannerMutex());
        fftwf_free (spectrum);
    }

    SignalSpectrum (const SignalSpectrum&) = delete;
    SignalSpectrum& operator= (const SignalSpectrum&) = delete;

    static constexpr int kLongSignal = 1 << 23; // 12.7 minutes at 11025 Hz

    static std::mutex& longSignalTurn()
    {
        static std::mutex mutex;
        return mutex;
    }

    const int fftSize;
    const int numBins;
    fftwf_complex* spectrum = nullptr;
    InversePlanCache plans;

private:
    std::unique_lock<std::mutex> turn; // released after the destructor has freed the spectrum
};

int ConstantQAnalyzer::fftSizeFor (int count) const
{
    // Zero padding after the signal keeps the circular convolution of the widest
    // (lowest) filter from wrapping the end of the song onto its start.
    const double widestTimeSigma = 1.0 / (2.0 * kPi * bandwidths.back());
    const int padding = (int) std::ceil (cutoffSigmas * widestTimeSigma) + 1;
    return fastFftSize (std::max (2, count + padding));
}

void ConstantQAnalyzer::computeBand (SignalSpectrum& signal, int band, int count, ConstantQCoefficients::Band& target) const
{
    const int fftSize = signal.fftSize;
    const double centreBin = centreFrequencies[(size_t) band] * fftSize;
    const double sigmaBins = bandwidths[(size_t) band] * fftSize;
    const int lo = std::max (0, (int) std::ceil (centreBin - cutoffSigmas * sigmaBins));
    const int hi = std::min (signal.numBins - 1, (int) std::floor (centreBin + cutoffSigmas * sigmaBins));
    const int width = std::max (1, hi - lo + 1);
    // Narrow (low) bands are oversampled up to 4x, to no finer than 64 samples, so
    // that interpolating their magnitudes onto a hop grid keeps peaks in place.
    const int length = fastFftSize (std::max (width, std::min (4 * width, fftSize / 64)));

    // One-sided (analytic) reconstruction: a real sine's energy sits in one half only.
    const double outputScale = 2.0 / (double) fftSize;

    auto& plan = signal.plans.get (length);
    std::fill (plan.buffer[0], plan.buffer[0] + 2 * (size_t) length, 0.0f);
    // Shifting the band's bins down to index 0 only multiplies the output by a
    // unit-modulus phase, so the magnitudes are unchanged.
    for (int k = lo; k <= hi; ++k)
    {
        const double x = (k - centreBin) / sigmaBins;
        const auto g = (float) (std::exp (-0.5 * x * x) * outputScale);
        plan.buffer[k - lo][0] = signal.spectrum[k][0] * g;
        plan.buffer[k - lo][1] = signal.spectrum[k][1] * g;
    }
    fftwf_execute (plan.plan);

    target.step = (double) fftSize / (double) length;
    // Keep the values up to one past the signal's last sample (for interpolation).
    const int needed = std::min (length, (int) std::floor ((count - 1) / target.step) + 2);
    target.magnitudes.resize ((size_t) needed);
    for (int n = 0; n < needed; ++n)
        target.magnitudes[(size_t) n] = std::hypot (plan.buffer[n][0], plan.buffer[n][1]);
}

void ConstantQAnalyzer::analyze (const float* samples, int count, ConstantQCoefficients& out) const
{
    const int numBands = getNumBands();
    out.signalLength = std::max (0, count);
    out.bands.assign ((size_t) numBands, {});
    if (count <= 0 || samples == nullptr || numBands == 0)
        return;

    SignalSpectrum signal (samples, count, fftSizeFor (count));
    for (int band = 0; band < numBands; ++band)
        computeBand (signal, band, count, out.bands[(size_t) band]);
}

void ConstantQAnalyzer::analyzeAndRender (const float* samples, int count, float* dest, int rows, int cols,
                                          int hopShift, int firstBand) const
{
    if (rows <= 0 || cols <= 0 || dest == nullptr)
        return;
    std::fill (dest, dest + (size_t) rows * (size_t) cols, 0.0f);
    if (count <= 0 || samples == nullptr || getNumBands() == 0)
        return;

    SignalSpectrum signal (samples, count, fftSizeFor (count));
    ConstantQCoefficients::Band band;
    for (int r = 0; r < rows; ++r)
    {
        const int b = firstBand + r;
        if (b < 0 || b >= getNumBands())
            continue;
        computeBand (signal, b, count, band);
        renderBand (band, count, dest + (size_t) r * (size_t) cols, cols, hopShift);
    }
}

void ConstantQAnalyzer::analyzeAndRenderEach (const float* samples, int count, int cols, int hopShift, int firstBand,
                                              int bandCount, const std::function<void (int, const float*)>& sink) const
{
    renderEach (samples, count, cols, hopShift, firstBand, bandCount, sink);
}

void ConstantQAnalyzer::analyzeAndRenderEach (const double* samples, int count, int cols, int hopShift, int firstBand,
                                              int bandCount, const std::function<void (int, const float*)>& sink) const
{
    renderEach (samples, count, cols, hopShift, firstBand, bandCount, sink);
}

template <typename Sample>
void ConstantQAnalyzer::renderEach (const Sample* samples, int count, int cols, int hopShift, int firstBand,
                                    int bandCount, const std::function<void (int, const float*)>& sink) const
{
    const int first = std::max (0, firstBand);
    const int end = std::min (getNumBands(), firstBand + std::max (0, bandCount));
    if (cols <= 0 || count <= 0 || samples == nullptr || first >= end || ! sink)
        return;

    SignalSpectrum signal (samples, count, fftSizeFor (count));
    ConstantQCoefficients::Band band;
    std::vector<float> row ((size_t) cols);
    for (int b = first; b < end; ++b)
    {
        computeBand (signal, b, count, band);
        renderBand (band, count, row.data(), cols, hopShift);
        sink (b, row.data());
    }
}

void ConstantQAnalyzer::render (const ConstantQCoefficients& coefficients, float* dest, int rows, int cols,
                                int hopShift, int firstBand) const
{
    if (rows <= 0 || cols <= 0 || dest == nullptr)
        return;

    const int available = (int) coefficients.bands.size();
    for (int r = 0; r < rows; ++r)
    {
        float* row = dest + (size_t) r * (size_t) cols;
        const int band = firstBand + r;
        if (band < 0 || band >= available)
            std::fill (row, row + cols, 0.0f);
        else
            renderBand (coefficients.bands[(size_t) band], coefficients.signalLength, row, cols, hopShift);
    }
}

void ConstantQAnalyzer::renderBand (const ConstantQCoefficients::Band& source, int signalLength, float* row, int cols,
                                    int hopShift)
{
    const auto& mags = source.magnitudes;
    const int n = (int) mags.size();
    if (n == 0)
    {
        std::fill (row, row + cols, 0.0f);
        return;
    }

    const double hop = std::ldexp (1.0, hopShift);
    const double step = source.step;
    for (int c = 0; c < cols; ++c)
    {
        const double t = c * hop;
        if (t >= signalLength)
        {
            row[c] = 0.0f;
            continue;
        }

        if (step >= hop)
        {
            const double position = t / step;
            const int i = std::min (n - 1, (int) position);
            const double frac = position - i;
            const float next = i + 1 < n ? mags[(size_t) i + 1] : mags[(size_t) i];
            row[c] = (float) ((1.0 - frac) * mags[(size_t) i] + frac * next);
        }
        else
        {
            const int first = std::max (0, (int) std::ceil ((t - 0.5 * hop) / step));
            const int last = std::min (n - 1, (int) std::ceil ((t + 0.5 * hop) / step) - 1);
            double sum = 0.0;
            for (int i = first; i <= last; ++i)
                sum += mags[(size_t) i];
            row[c] = last >= first ? (float) (sum / (last - first + 1)) : 0.0f;
        }
    }
}
