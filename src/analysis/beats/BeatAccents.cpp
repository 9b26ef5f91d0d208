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
// An onset's rise spreads over the frames whose windows take it in (kHopDivisor of them): summed
// over this many frames either side of the beat, it is the same wherever the onset falls between
// two frames. The largest single frame is not: identical clicks read up to a third apart.
constexpr long kSpanFrames = kHopDivisor / 2;
// Points per beat interval (the beat and every twelfth of the interval after it, so the thirds
// and the half among them) whose median flux is the interval's background.
constexpr int kPointsPerBeat = 12;
// The subdivision ratio where notes fall on the thirds and none half-way.
constexpr float kOnlyThirds = 1.0e6f;

int frameLengthFor (double sampleRate)
{
    int n = 64;
    while (n * 2 <= static_cast<int> (std::lround (kFrameSeconds * sampleRate * 1.5)))
        n *= 2;
    return n;
}

/** The flux envelopes of the song, one value per hop, computed only at the frames asked for
    (around the beats and the points between them): frames no one asks for cost nothing. */
class Flux
{
public:
    Flux (const double* samplesToUse, int count, double rate)
        : samples (samplesToUse), sampleRate (rate), frameLength (frameLengthFor (rate)),
          hop (frameLength / kHopDivisor), bins (frameLength / 2 + 1),
          lowBins (std::clamp (static_cast<int> (kLowBandHz * frameLength / rate), 1, bins - 1)),
          window (makeWindow ("hann", frameLength)), fft (frameLength),
          frames (count < frameLength ? 0 : static_cast<size_t> (1 + (count - frameLength) / hop)),
          needed (frames, false), full (frames, 0.0f), low (frames, 0.0f)
    {
    }

    /** Marks the frames around time t (seconds) as wanted. */
    void ask (double t)
    {
        const long centre = centreFrame (t);
        for (long k = centre - kSpanFrames; k <= centre + kSpanFrames; ++k)
            if (k >= 0 && k < static_cast<long> (frames))
                needed[static_cast<size_t> (k)] = true;
    }

    /** Computes every wanted frame; call once, after the asks. */
    void compute()
    {
        std::vector<double> previous (static_cast<size_t> (bins)), current (static_cast<size_t> (bins));
        long previousFrame = -2;
        for (size_t k = 1; k < frames; ++k)
        {
            if (! needed[k])
                continue;
            if (previousFrame != static_cast<long> (k) - 1)
                logSpectrum (k - 1, previous);
            logSpectrum (k, current);
            double sumFull = 0.0, sumLow = 0.0;
            for (int b = 0; b < bins; ++b)
            {
                const auto i = static_cast<size_t> (b);
                const double rise = std::max (0.0, current[i] - previous[i]);
                sumFull += rise;
                if (b >= 1 && b <= lowBins)
                    sumLow += rise;
            }
            full[k] = static_cast<float> (sumFull);
            low[k] = static_cast<float> (sumLow);
            std::swap (previous, current);
            previousFrame = static_cast<long> (k);
        }
    }

    /** Whether every frame around time t has a flux: the song's first frame has none (no frame
        before it) and frames past its end do not exist. */
    bool measurable (double t) const
    {
        const long centre = centreFrame (t);
        return centre - kSpanFrames >= 1 && centre + kSpanFrames < static_cast<long> (frames);
    }

    /** The flux summed over the frames around time t; frames outside the song count 0. */
    float fullAt (double t) const { return sumAround (full, t); }
    float lowAt (double t) const { return sumAround (low, t); }

private:
    const double* samples;
    double sampleRate;
    int frameLength, hop, bins, lowBins;
    std::vector<float> window;
    RealFft fft;
    size_t frames;
    std::vector<bool> needed;
    std::vector<float> full, low;
    std::vector<double> frame = std::vector<double> (static_cast<size_t> (frameLength));
    std::vector<double> re = std::vector<double> (static_cast<size_t> (bins));
    std::vector<double> im = std::vector<double> (static_cast<size_t> (bins));

    long centreFrame (double t) const
    {
        return static_cast<long> (std::lround ((t * sampleRate - 0.5 * frameLength) / hop));
    }

    float sumAround (const std::vector<float>& envelope, double t) const
    {
        const long centre = centreFrame (t);
        float sum = 0.0f;
        for (long k = centre - kSpanFrames; k <= centre + kSpanFrames; ++k)
            if (k >= 0 && k < static_cast<long> (envelope.size()))
                sum += envelope[static_cast<size_t> (k)];
        return sum;
    }

    void logSpectrum (size_t k, std::vector<double>& out)
    {
        const double* x = samples + k * static_cast<size_t> (hop);
        for (int i = 0; i < frameLength; ++i)
            frame[static_cast<size_t> (i)] = x[i] * window[static_cast<size_t> (i)];
        fft.forward (frame.data(), re.data(), im.data());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = std::log1p (kCompression * std::sqrt (re[i] * re[i] + im[i] * im[i]));
    }
};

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

    Flux flux (samples, sampleCount, sampleRate);
    for (int i = 0; i < count; ++i)
    {
        flux.ask (beats[i]);
        if (i + 1 < count)
        {
            const double d = beats[i + 1] - beats[i];
            for (int k = 1; k < kPointsPerBeat; ++k)
                flux.ask (beats[i] + k * d / kPointsPerBeat);
        }
    }
    flux.compute();

    std::vector<float> full, low;
    full.reserve (static_cast<size_t> (count));
    low.reserve (static_cast<size_t> (count));
    double thirds = 0.0, halves = 0.0;
    std::vector<double> points (static_cast<size_t> (kPointsPerBeat));
    out.thirds.assign (static_cast<size_t> (count), 0.0f);
    out.halves.assign (static_cast<size_t> (count), 0.0f);
    for (int i = 0; i < count; ++i)
    {
        full.push_back (flux.fullAt (beats[i]));
        low.push_back (flux.lowAt (beats[i]));
        if (i + 1 < count)
        {
            // Reverb, noise and held notes raise the flux all through the beat alike: only what
            // stands above the interval's median counts as a note.
            const double d = beats[i + 1] - beats[i];
            for (int k = 0; k < kPointsPerBeat; ++k)
                points[static_cast<size_t> (k)] = flux.fullAt (beats[i] + k * d / kPointsPerBeat);
            const double third = std::min (points[kPointsPerBeat / 3], points[2 * kPointsPerBeat / 3]);
            const double half = points[kPointsPerBeat / 2];
            std::nth_element (points.begin(), points.begin() + kPointsPerBeat / 2, points.end());
            const double background = points[kPointsPerBeat / 2];
            out.thirds[static_cast<size_t> (i)] = static_cast<float> (std::max (0.0, third - background));
            out.halves[static_cast<size_t> (i)] = static_cast<float> (std::max (0.0, half - background));
            thirds += out.thirds[static_cast<size_t> (i)];
            halves += out.halves[static_cast<size_t> (i)];
        }
    }
    // A beat at the very start or end of the song cannot be measured: it counts as the mean beat,
    // not as a silent one (which would make the first beat of a plain click track a pick-up).
    const auto neutralUnmeasured = [&] (std::vector<float> values)
    {
        double sum = 0.0;
        int measured = 0;
        for (int i = 0; i < count; ++i)
            if (flux.measurable (beats[i]))
            {
                sum += values[static_cast<size_t> (i)];
                ++measured;
            }
        if (measured > 0)
            for (int i = 0; i < count; ++i)
                if (! flux.measurable (beats[i]))
                    values[static_cast<size_t> (i)] = static_cast<float> (sum / measured);
        return values;
    };
    out.full = relativeToMean (neutralUnmeasured (std::move (full)));
    out.low = relativeToMean (neutralUnmeasured (std::move (low)));
    out.subdivisionRatio = halves > 0.0  ? static_cast<float> (std::min<double> (kOnlyThirds, thirds / halves))
                           : thirds > 0.0 ? kOnlyThirds
                                          : 0.0f;
    return out;
}
