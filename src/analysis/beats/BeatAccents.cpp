#include "analysis/beats/BeatAccents.h"

#include "signal/RealFft.h"
#include "signal/WindowFunctions.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kFrameSeconds = 512.0 / 11025.0;
constexpr int kHopDivisor = 4;
constexpr double kLowBandHz = 160.0;
constexpr double kCompression = 100.0;

int frameLengthFor (double sampleRate)
{
    int n = 64;
    while (n * 2 <= static_cast<int> (std::lround (kFrameSeconds * sampleRate * 1.5)))
        n *= 2;
    return n;
}

/** The flux envelopes of the whole song, one value per hop. */
struct Flux
{
    std::vector<float> full, low;
    int frameLength = 0;
    int hop = 0;
    double sampleRate = 0.0;

    /** The largest value of the three frames around time t (seconds); 0 outside the song. */
    float at (const std::vector<float>& envelope, double t) const
    {
        const auto centre = static_cast<long> (std::lround ((t * sampleRate - 0.5 * frameLength) / hop));
        float best = 0.0f;
        for (long k = centre - 1; k <= centre + 1; ++k)
            if (k >= 0 && k < static_cast<long> (envelope.size()))
                best = std::max (best, envelope[static_cast<size_t> (k)]);
        return best;
    }
};

Flux measureFlux (const double* samples, int sampleCount, double sampleRate)
{
    Flux flux;
    flux.sampleRate = sampleRate;
    flux.frameLength = frameLengthFor (sampleRate);
    flux.hop = flux.frameLength / kHopDivisor;
    const int n = flux.frameLength;
    if (sampleCount < n)
        return flux;

    const int bins = n / 2 + 1;
    const int lowBins = std::clamp (static_cast<int> (kLowBandHz * n / sampleRate), 1, bins - 1);
    const auto window = makeWindow ("hann", n);
    const size_t frames = static_cast<size_t> (1 + (sampleCount - n) / flux.hop);
    flux.full.assign (frames, 0.0f);
    flux.low.assign (frames, 0.0f);

    RealFft fft (n);
    std::vector<double> frame (static_cast<size_t> (n)), re (static_cast<size_t> (bins)), im (static_cast<size_t> (bins));
    std::vector<float> previous (static_cast<size_t> (bins), 0.0f), current (static_cast<size_t> (bins));
    for (size_t k = 0; k < frames; ++k)
    {
        const double* x = samples + k * static_cast<size_t> (flux.hop);
        for (int i = 0; i < n; ++i)
            frame[static_cast<size_t> (i)] = x[i] * window[static_cast<size_t> (i)];
        fft.forward (frame.data(), re.data(), im.data());
        double full = 0.0, low = 0.0;
        for (int b = 0; b < bins; ++b)
        {
            const auto i = static_cast<size_t> (b);
            current[i] = static_cast<float> (std::log1p (kCompression * std::hypot (re[i], im[i])));
            const double rise = k > 0 ? std::max (0.0f, current[i] - previous[i]) : 0.0;
            full += rise;
            if (b >= 1 && b <= lowBins)
                low += rise;
        }
        flux.full[k] = static_cast<float> (full);
        flux.low[k] = static_cast<float> (low);
        std::swap (previous, current);
    }
    return flux;
}

std::vector<float> relativeToMean (std::vector<float> values)
{
    double mean = 0.0;
    for (float v : values)
        mean += v;
    mean /= std::max<size_t> (1, values.size());
    for (auto& v : values)
        v = mean > 0.0 ? static_cast<float> (v / mean) : 1.0f;
    return values;
}
} // namespace

BeatAccents BeatAccents::measure (const double* samples, int sampleCount, double sampleRate, const double* beats,
                                  int count)
{
    BeatAccents out;
    if (samples == nullptr || beats == nullptr || count < 2 || sampleCount <= 0 || ! (sampleRate > 0.0))
        return out;

    const auto flux = measureFlux (samples, sampleCount, sampleRate);
    std::vector<float> full, low;
    full.reserve (static_cast<size_t> (count));
    low.reserve (static_cast<size_t> (count));
    double thirds = 0.0, halves = 0.0;
    for (int i = 0; i < count; ++i)
    {
        full.push_back (flux.at (flux.full, beats[i]));
        low.push_back (flux.at (flux.low, beats[i]));
        if (i + 1 < count)
        {
            const double d = beats[i + 1] - beats[i];
            thirds += std::min (flux.at (flux.full, beats[i] + d / 3.0), flux.at (flux.full, beats[i] + 2.0 * d / 3.0));
            halves += flux.at (flux.full, beats[i] + d / 2.0);
        }
    }
    out.full = relativeToMean (std::move (full));
    out.low = relativeToMean (std::move (low));
    out.subdivisionRatio = halves > 0.0 ? static_cast<float> (thirds / halves) : 0.0f;
    return out;
}
