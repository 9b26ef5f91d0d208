/*
 * Turns raw samples into beat times in three stages. A fine-grained log mel spectrogram is reduced
 * to an onset envelope, the autocorrelation of that envelope yields one beat period in frames, and
 * a dynamic programming pass links frames about one period apart into a chain of beats.
 * estimateBeatTimes runs the stages in that order and polls progress between them. The stages
 * share no state and pass everything through vectors and out parameters, so the sample rate and
 * hop given to the envelope must also reach the beat search, which uses them to convert frames to
 * seconds.
 */
#include "analysis/beats/BeatEstimator.h"

#include "analysis/beats/FePackage.h"
#include "analysis/beats/MathFunction.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iostream>
#include <limits>

namespace
{
// The mel step in calculate_beat_strength is written out for this count, so the two must change
// together.
constexpr int kNumMelBands = 40;

// Marks a failed beatestimate, keeping it apart from an empty vector, which means that no beats
// were found.
const std::vector<double>& failureResult()
{
    static const std::vector<double> result { std::numeric_limits<double>::max() };
    return result;
}

// The exact comparison is sound because the marker is copied, never computed. The size test leaves
// real lists of beats alone.
bool isFailureResult (const std::vector<double>& beats)
{
    return beats.size() == 1 && beats[0] == std::numeric_limits<double>::max();
}

/** e -> DC-blocked envelope y[t] = e[t] - e[t-1] + 0.99 y[t-1] over the first count values. */
void dcBlock (const std::vector<double>& e, size_t count, std::vector<double>& out)
{
    // count may be less than e.size(), which lets a caller drop trailing frames, but must not
    // exceed it.
    out.assign (count, 0.0);
    if (count == 0)
        return;
    // A lasting step dies away instead of lifting the envelope: e = 0, 1, 1, 1 gives y = 0, 1,
    // 0.99, 0.9801.
    const double b[] = { 1.0, -1.0 };
    const double a[] = { 1.0, -0.99 };
    math_function::filter (b, 2, a, 2, e.data(), count, out.data());
}
}

bool estimateBeatTimes (const BeatEstimateParams& params, const std::vector<double>& samples,
                        std::vector<double>& beatTimes, std::function<bool (int)> progress)
{
    const auto N = (int) samples.size();
    // One less than the number of spectrogram frames, and so the length of the envelope. 320
    // samples give (320 - 256) / 32 = 2, the smallest count accepted; 319 give 1.
    const auto F = (int) std::floor ((double) (N - 256) * 0.03125);
    if (F <= 1)
        return false;

    std::vector<double> envelope ((size_t) F, 0.0);
    compute_onset_envelope (samples.data(), N, params.sampleRate, 256, 32, envelope, 2, 3);

    // An empty progress function is allowed, hence the test before each call.
    if (progress && progress (30))
        return false;

    // An empty result is not a failure: silence, for instance, gives true and leaves beatTimes
    // empty.
    auto beats = beatestimate (envelope.data(), (int) envelope.size(), params.sampleRate, 32);
    // A failed estimate is no result, never a beat at the largest double.
    if (isFailureResult (beats))
        return false;
    beatTimes = std::move (beats);

    if (progress && progress (90))
        return false;
    return true;
}

std::vector<double> calculate_beat_strength (const double* samples, int sampleRate, int N, int W, int H,
                                             int* frameCount, int* bandCount)
{
    if (samples == nullptr || N < W || W < 2 || H < 1 || sampleRate < 1)
    {
        std::cerr << "Error in function calculate_beat_strength: spectrogram error.\n";
        return {};
    }

    // Only whole windows count: N = 320, W = 256, H = 32 gives 64 / 32 + 1 = 3 frames, each with
    // 256 / 2 + 1 = 129 bins.
    const auto M = (int) std::floor ((double) (N - W) / H) + 1;
    const int B = W / 2 + 1;
    std::vector<double> power ((size_t) M * (size_t) B);
    if (! FE_package::spectrogram (samples, N, W, W, H, power.data(), M, B))
    {
        std::cerr << "Error in function calculate_beat_strength: spectrogram error.\n";
        return {};
    }
    // The mel bands sum magnitudes, so the root is taken before the filter bank is applied.
    for (auto& v : power)
        v = std::sqrt (v);

    // The counts are written before the mel step, which can still fail, so callers must test the
    // returned vector and not the counts.
    if (bandCount != nullptr)
        *bandCount = kNumMelBands;
    if (frameCount != nullptr)
        *frameCount = M;

    std::vector<double> binHz ((size_t) B);
    for (int k = 0; k < B; ++k)
        binHz[(size_t) k] = (double) k * sampleRate / W;

    // Neighbouring triangles share edges: band j runs from hz[j] through its peak at hz[j + 1] to
    // hz[j + 2], so 40 bands need 42 points.
    double mels[kNumMelBands + 2], hz[kNumMelBands + 2];
    const double m0 = FE_package::hz2mel (0.0, false);
    // The factor is 1 / 41, as 42 evenly spaced points have 41 gaps between 0 Hz and half the
    // sample rate.
    const double step = (FE_package::hz2mel (sampleRate / 2.0, false) - m0) * 0.024390243902439025;
    for (int i = 0; i < kNumMelBands + 2; ++i)
        mels[i] = m0 + i * step;
    if (! FE_package::mel2hz (mels, hz, kNumMelBands + 2, false))
    {
        std::cerr << "Error in function calculate_beat_strength: mel2hz error.\n";
        return {};
    }

    std::vector<double> bank ((size_t) kNumMelBands * (size_t) B, 0.0);
    for (int j = 0; j < kNumMelBands; ++j)
        for (int k = 0; k < B; ++k)
        {
            // The smaller of the two slopes forms the triangle, and values below 0 lie outside it.
            // The factor 2 / width gives each triangle unit area, so wide high bands do not
            // outweigh narrow low ones. With edges 100, 200 and 300 Hz, a bin at 150 Hz has rise
            // 0.5 and fall 1.5, giving 0.5 * 2 / 200 = 0.005.
            const double f = binHz[(size_t) k];
            const double rise = (f - hz[j]) / (hz[j + 1] - hz[j]);
            const double fall = (hz[j + 2] - f) / (hz[j + 2] - hz[j + 1]);
            bank[(size_t) (j * B + k)] = std::max (0.0, std::min (rise, fall)) * 2.0 / (hz[j + 2] - hz[j]);
        }

    std::vector<double> result ((size_t) M * kNumMelBands);
    for (int t = 0; t < M; ++t)
        for (int j = 0; j < kNumMelBands; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < B; ++k)
                sum += bank[(size_t) (j * B + k)] * power[(size_t) t * (size_t) B + (size_t) k];
            // Silence gives ln(1) = 0. A NaN sum becomes -90, because std::max returns its first
            // argument when the comparison is false.
            result[(size_t) t * kNumMelBands + (size_t) j] = std::max (-90.0, std::log (1.0 + 100.0 * sum));
        }
    return result;
}

bool compute_onset_envelope (const double* samples, int N, int sampleRate, int W, int H, std::vector<double>& envelope,
                             int lag, int filterWidth)
{
    if (lag >= N)
        return false;

    int M = 0, bands = 0;
    const auto X = calculate_beat_strength (samples, sampleRate, N, W, H, &M, &bands);
    if (X.empty() || M < 1)
        return false;

    // The first lag frames have no earlier frame to compare with and keep the value 0.
    std::vector<double> e ((size_t) M, 0.0), reference;
    for (int t = std::max (0, lag); t < M; ++t)
    {
        // Widening the earlier frame across neighbouring bands hides a partial that merely slides
        // by one band. Earlier bands 0 0 5 0 0 become 0 5 5 5 0, so a current 0 0 0 5 0 adds
        // nothing, where a plain difference would add 5. filterWidth must be at least 1, or
        // reference stays empty.
        const double* previous = X.data() + (size_t) (t - lag) * (size_t) bands;
        if (filterWidth == 3)
            max_filter3 (previous, bands, reference);
        else
            max_filter (previous, bands, filterWidth, reference, true);

        const double* current = X.data() + (size_t) t * (size_t) bands;
        double sum = 0.0;
        for (int j = 0; j < bands; ++j)
            sum += std::max (0.0, current[j] - reference[(size_t) j]);
        e[(size_t) t] = sum;
    }

    // The last frame is left out, which gives the M - 1 values the caller expects. A single frame
    // therefore yields an empty envelope and still returns true.
    dcBlock (e, (size_t) M - 1, envelope);
    return true;
}

bool compute_flux_envelope (const double* samples, int N, int sampleRate, int W, int H, std::vector<double>& envelope)
{
    int M = 0, bands = 0;
    const auto X = calculate_beat_strength (samples, sampleRate, N, W, H, &M, &bands);
    if (X.empty() || M < 2)
        return false;

    // Value t is the rise from frame t to t + 1, so at least two frames are needed. Unlike
    // compute_onset_envelope, this divides by the band count and does not widen the earlier frame.
    std::vector<double> e ((size_t) M - 1, 0.0);
    for (int t = 0; t + 1 < M; ++t)
    {
        double sum = 0.0;
        for (int j = 0; j < bands; ++j)
            sum += std::max (0.0, X[(size_t) (t + 1) * (size_t) bands + (size_t) j] - X[(size_t) t * (size_t) bands + (size_t) j]);
        e[(size_t) t] = sum / bands;
    }
    dcBlock (e, e.size(), envelope);
    return true;
}

void max_filter3 (const double* values, int n, std::vector<double>& out)
{
    out.clear();
    if (n <= 0)
        return;
    out.resize ((size_t) n);
    out[0] = values[0];
    for (int k = 1; k < n - 1; ++k)
        out[(size_t) k] = std::max ({ values[k - 1], values[k], values[k + 1] });
    out[(size_t) n - 1] = values[n - 1];
}

void max_filter (const double* values, int n, int width, std::vector<double>& out, bool maximumMode)
{
    out.clear();
    if (n <= 0 || width < 1)
        return;

    // Windows that would hang over an end are not evaluated; width / 2 copies of the end value
    // stand in for them on each side.
    for (int i = 0; i < width / 2; ++i)
        out.push_back (values[0]);

    auto beats = [maximumMode] (double a, double b) { return maximumMode ? a > b : a < b; };
    // Holds the values that can still become the extreme of a later window, best first. A new
    // value removes the weaker ones behind it, since they leave the window sooner and can never
    // win again.
    std::deque<double> window;
    for (int i = 0; i < n; ++i)
    {
        while (! window.empty() && beats (values[i], window.back()))
            window.pop_back();
        window.push_back (values[i]);
        if (i >= width - 1)
        {
            // The front leaves once the value dropping out of the window equals it. This works on
            // values without indices because equal values are all kept: for 4 4 1 0 and width 3,
            // the first 4 is removed and the second still gives the next output.
            out.push_back (window.front());
            if (window.front() == values[i - width + 1])
                window.pop_front();
        }
    }

    for (int i = 0; i < width / 2; ++i)
        out.push_back (values[n - 1]);
}

std::vector<double> max_with_index (const double* values, int n)
{
    double best = std::numeric_limits<double>::lowest();
    double index = -1.0;
    // The strict comparison keeps the first of equal values and passes over NaN.
    for (int i = 0; i < n; ++i)
        if (values[i] > best)
        {
            best = values[i];
            index = i;
        }
    return { best, index };
}

bool estimate_tempo (const double* envelope, int F, double tempoCentreBpm, int sampleRate, int H,
                     std::vector<double>& localScore, int* period)
{
    // Envelope frames per second: 44100 / 32 = 1378.125. The period is measured on the first 90
    // seconds at most, with lags up to 4 seconds, here K = 5513 frames.
    const double r = (double) sampleRate / H;
    const int E = std::min (F, (int) std::floor (90.0 * r + 0.5));
    const int K = (int) std::floor (4.0 * r + 0.5);
    *period = 0;
    localScore.clear();
    // Returns true with a period of 0, because an envelope too short to measure is not an error.
    if (E < 1 || K < 1)
        return true;

    std::vector<double> c ((size_t) (2 * K + 1));
    if (! FE_package::xcorr (envelope, E, envelope, E, c.data(), K))
    {
        std::cerr << "Error in function beatestimate: xcorr error!\n";
        return false;
    }

    std::vector<double> s ((size_t) K + 1);
    for (int j = 0; j <= K; ++j)
    {
        // The 0.1 keeps lag 0 from dividing by zero. The weight is a bell curve over the logarithm
        // of the tempo, so half and double the centre are treated alike: at 60 or 240 BPM around a
        // centre of 120, x is -0.7 or 0.7 and the weight is 0.78.
        const double bpm = 60.0 * r / (j + 0.1);
        const double x = 1.0098865286222742 * std::log (bpm / tempoCentreBpm);
        // c holds lags -K to K, so lag j sits at index K + j.
        s[(size_t) j] = c[(size_t) (K + j)] * std::exp (-0.5 * x * x);
    }

    std::vector<char> peaks ((size_t) K + 1);
    if (! math_function::localMaxFlags (s.data(), peaks.data(), peaks.size()))
    {
        std::cerr << "Error in function beatestimate: localmax error!\n";
        return false;
    }
    for (int j = 0; j <= K && s[(size_t) j] < 0.0; ++j)
        peaks[(size_t) j] = 0;

    double peakMax = std::numeric_limits<double>::lowest();
    for (int j = 0; j <= K; ++j)
        if (peaks[(size_t) j])
            peakMax = std::max (peakMax, s[(size_t) j]);
    // Takes the shortest lag among equally high peaks.
    int p0 = 0;
    for (int j = 0; j <= K; ++j)
        if (peaks[(size_t) j] && s[(size_t) j] == peakMax)
        {
            p0 = j;
            break;
        }

    // No peak (silence): no period, and nothing below may divide by it.
    if (p0 == 0)
        return true;

    // A tempo of 180 BPM or more is halved once. At 1378.125 frames per second, p0 = 400 is 206.7
    // BPM and becomes 800, or 103.4 BPM.
    if (60.0 * r / p0 >= 180.0)
        p0 *= 2;

    // About a third, a half, twice and three times the period, rounded to whole frames.
    const int candidates[] = { (int) std::floor (0.33 * p0 + 0.5), (int) std::floor ((p0 + 1) * 0.5),
                               (int) std::floor (2.0 * p0 + 0.5), (int) std::floor (3.0 * p0 + 0.5) };
    double bestScore = std::numeric_limits<double>::lowest();
    int chosen = 0;
    for (int candidate : candidates)
    {
        // s has entries for lags 0 to K only, and a lag of 0 would divide by zero below.
        if (candidate < 1 || candidate > K)
            continue;
        const double bpm = 60.0 * r / candidate;
        if (s[(size_t) candidate] > bestScore && bpm >= 60.0 && bpm <= 180.0)
        {
            bestScore = s[(size_t) candidate];
            chosen = candidate;
        }
    }
    // A related period can only shorten p0. At 1378.125 frames per second, p0 = 1000 (82.7 BPM)
    // has one candidate within 60 to 180 BPM, 500 (165.4 BPM), which is taken; for p0 = 689 only
    // 1378 fits, and 689 stays.
    const int p = chosen > 0 ? std::min (p0, chosen) : p0;
    *period = p;

    // The standard deviation is p / 32 frames, 25 for p = 800, so the smoothing scales with the
    // beat and has faded to nothing at both ends of the kernel.
    std::vector<double> gaussian ((size_t) (2 * p + 1));
    for (int k = -p; k <= p; ++k)
    {
        const double x = k * 32.0 / p;
        gaussian[(size_t) (k + p)] = std::exp (-0.5 * x * x);
    }
    std::vector<double> full ((size_t) (F + 2 * p));
    FE_package::conv (envelope, F, gaussian.data(), (int) gaussian.size(), full.data());
    // Index i + p would centre the kernel on envelope frame i; the extra 1 centres localScore[i]
    // on frame i + 1. beatestimate adds the same 1 when it turns frames into seconds, so the two
    // must change together.
    localScore.resize ((size_t) F);
    for (int i = 0; i < F; ++i)
        localScore[(size_t) i] = full[(size_t) (i + p + 1)];
    return true;
}

std::vector<double> beatestimate (const double* envelope, int F, int sampleRate, int H)
{
    std::vector<double> localScore;
    int period = 0;
    if (! estimate_tempo (envelope, F, 120.0, sampleRate, H, localScore, &period))
    {
        std::cerr << "Error in function beatestimate: xcorr error!\n";
        return failureResult();
    }
    if (period <= 0 || localScore.empty())
        return {};

    const double peak = max_with_index (localScore.data(), (int) localScore.size())[0];

    // The previous beat is sought between two periods and half a period back: for period 689,
    // offsets -1378 to -345. The weight is 1 at exactly one period and drops to 0.115 at half or
    // double, because the distance is measured on a log scale.
    std::vector<int> offsets;
    std::vector<double> weights;
    for (int d = -(int) std::floor (2.0 * period + 0.5); d <= -(int) std::floor ((period + 1) * 0.5); ++d)
    {
        offsets.push_back (d);
        const double x = std::log ((double) -d / period);
        weights.push_back (std::exp (-4.5 * x * x));
    }

    // cumScore[i] is the score of the best beat chain ending at frame i, and backLink[i] is the
    // beat before i in that chain.
    std::vector<double> cumScore ((size_t) F, 0.0), backLink ((size_t) F, 0.0);
    bool firstBeat = true;
    for (int i = 0; i < F; ++i)
    {
        double best = std::numeric_limits<double>::lowest();
        int bestOffset = offsets.empty() ? 0 : offsets[0];
        // A source before the start scores 0, so a chain may begin at any frame. Ties keep the
        // first offset, the longest; when no source exists, the link turns negative and ends the
        // chain.
        for (size_t o = 0; o < offsets.size(); ++o)
        {
            const int source = i + offsets[o];
            const double candidate = source >= 0 ? weights[o] * cumScore[(size_t) source] : 0.0;
            if (candidate > best)
            {
                best = candidate;
                bestOffset = offsets[o];
            }
        }
        if (offsets.empty())
            best = 0.0;
        cumScore[(size_t) i] = 0.19999999999999996 * localScore[(size_t) i] + 0.8 * best;
        // Frames before the first one to reach 1% of the peak get no link, so a chain running back
        // into a quiet opening stops at the first such frame it meets.
        if (firstBeat && localScore[(size_t) i] < 0.01 * peak)
        {
            backLink[(size_t) i] = -1.0;
        }
        else
        {
            firstBeat = false;
            backLink[(size_t) i] = i + bestOffset;
        }
    }

    std::vector<char> flags ((size_t) F);
    if (! math_function::localMaxFlags (cumScore.data(), flags.data(), flags.size()))
    {
        std::cerr << "Error in function beatestimate: localmax error!\n";
        return failureResult();
    }

    std::vector<double> flagged;
    for (int i = 0; i < F; ++i)
        if (flags[(size_t) i])
            flagged.push_back (cumScore[(size_t) i]);
    const double median = flagged.empty() ? 0.0
                                          : math_function::median (flagged.data(), 0, flagged.size() - 1, flagged.size());

    // The last beat is the latest local maximum above half the median one, which skips weak maxima
    // in a fading end. Maxima of 4, 6, 5, 5, 1 have median 5, so the closing 1 fails the limit of
    // 2.5 and the chain starts from the 5 before it.
    int last = -1;
    for (int i = F - 1; i >= 0; --i)
        if (flags[(size_t) i] && cumScore[(size_t) i] > 0.5 * median)
        {
            last = i;
            break;
        }
    if (last < 0)
        return {};

    std::vector<int> chain { last };
    // Links of 0 or less end the chain, so it never steps back to frame 0.
    while (backLink[(size_t) chain.back()] > 0.0)
    {
        const auto previous = (int) backLink[(size_t) chain.back()];
        if (previous >= chain.back()) // cannot happen with negative offsets; never loop
            break;
        chain.push_back (previous);
    }

    // The chain was gathered from last to first, so it is read backwards to give ascending times.
    // With a hop of 32 at 44100 Hz, frame 688 gives 689 * 32 / 44100 = 0.49995 s.
    std::vector<double> times;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        times.push_back ((double) (*it + 1) * H / sampleRate);
    return times;
}

double tempo_from_beats (const std::vector<double>& beatTimes)
{
    if (beatTimes.size() < 2)
        return 0.0;
    // The median shrugs off a missed beat: intervals 0.5, 0.5, 1.0, 0.5 still give 120 BPM.
    std::vector<double> intervals;
    for (size_t i = 1; i < beatTimes.size(); ++i)
        intervals.push_back (beatTimes[i] - beatTimes[i - 1]);
    const double median = math_function::median (intervals.data(), 0, intervals.size() - 1, intervals.size());
    return median > 0.0 ? 60.0 / median : 0.0;
}
