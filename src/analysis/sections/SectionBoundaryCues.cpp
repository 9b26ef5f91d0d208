#include "analysis/sections/SectionBoundaryCues.h"

#include "app/AtomicFileWrite.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iomanip>

namespace
{
constexpr int kRepeatBeats = 8;
constexpr int kShortestRepeatLag = 16;
constexpr int kPhraseBeats = 16;
constexpr int kPeakReach = 2; // the change is read at its largest within this many beats

/** The beat interval nearest to start at time t. */
int beatAt (const std::vector<double>& beatTimes, double t)
{
    if (beatTimes.size() < 2)
        return 0;
    const auto it = std::lower_bound (beatTimes.begin(), beatTimes.end(), t);
    int index = (int) (it - beatTimes.begin());
    if (index > 0 && (index == (int) beatTimes.size() || t - beatTimes[(size_t) index - 1] < *it - t))
        --index;
    return std::clamp (index, 0, (int) beatTimes.size() - 2);
}

/** The typical size of a change in a song: the median of sample, or where most of the song does
    not change at all (a drone, a loop), the mean of the changes that are not 0. 0 for none. */
float typicalChange (std::vector<float> sample)
{
    if (sample.empty())
        return 0.0f;
    std::nth_element (sample.begin(), sample.begin() + (std::ptrdiff_t) (sample.size() / 2), sample.end());
    if (const float median = sample[sample.size() / 2]; median > 0.0f)
        return median;
    double sum = 0.0;
    int count = 0;
    for (float v : sample)
        if (v > 0.0f)
            sum += v, ++count;
    return count > 0 ? (float) (sum / count) : 0.0f;
}

/** Each value over the typical change (0 when there is none). */
void scaleByTypical (std::vector<float>& values, float typical)
{
    for (auto& v : values)
        v = typical > 0.0f ? v / typical : 0.0f;
}

/** Rows of a feature as column sums up to each row, for the mean of any run of rows. */
struct RunningSums
{
    RunningSums (const Block2d<float>& rows, const std::function<void (const float*, std::vector<double>&)>& describe)
    {
        std::vector<double> v;
        for (int r = 0; r < rows.rows; ++r)
        {
            describe (rows.rowPointer (r), v);
            if (sums.empty())
            {
                width = v.size();
                sums.assign (width, 0.0);
            }
            const size_t base = sums.size() - width;
            for (size_t c = 0; c < width; ++c)
                sums.push_back (sums[base + c] + v[c]);
        }
        if (sums.empty())
            sums.assign (1, 0.0), width = 1;
        count = (int) (sums.size() / width) - 1;
    }

    /** Mean of rows [from, to). */
    void mean (int from, int to, std::vector<double>& out) const
    {
        out.assign (width, 0.0);
        if (to <= from)
            return;
        for (size_t c = 0; c < width; ++c)
            out[c] = (sums[(size_t) to * width + c] - sums[(size_t) from * width + c]) / (double) (to - from);
    }

    size_t width = 0;
    int count = 0;
    std::vector<double> sums;
};

/** Euclidean distance of the means of the w rows before each beat and the w rows from it, over
    the song's typical change (1 is an ordinary one). */
std::vector<float> changeCurve (const RunningSums& sums, int w)
{
    const int n = sums.count;
    std::vector<float> curve ((size_t) std::max (n, 0), 0.0f);
    std::vector<double> before, after;
    for (int b = 1; b < n; ++b)
    {
        const int reach = std::min ({ w, b, n - b });
        sums.mean (b - reach, b, before);
        sums.mean (b, b + reach, after);
        double d = 0.0;
        for (size_t c = 0; c < before.size(); ++c)
            d += (after[c] - before[c]) * (after[c] - before[c]);
        curve[(size_t) b] = (float) std::sqrt (d);
    }
    scaleByTypical (curve, typicalChange (std::vector<float> (curve.begin() + std::min (n, 1), curve.end())));
    return curve;
}

float peakNear (const std::vector<float>& curve, int b)
{
    float best = 0.0f;
    for (int i = b - kPeakReach; i <= b + kPeakReach; ++i)
        if (i >= 0 && i < (int) curve.size())
            best = std::max (best, curve[(size_t) i]);
    return best;
}

/** Mean affinity along the diagonal from (a, j) over len beats, stepping by step (+1 or -1). */
float diagonalMean (const Block2d<float>& affinity, int a, int j, int len, int step)
{
    double sum = 0.0;
    for (int i = 0; i < len; ++i)
        sum += affinity.at (a + step * i, j + step * i);
    return (float) (sum / len);
}

/** {repeat starts, repeat ends} at beat b: the largest difference, over the passages j at least
    kShortestRepeatLag beats away, between how much the kRepeatBeats beats after b and the ones
    before it resemble the beats after and before j. */
std::pair<float, float> repeatCues (const Block2d<float>& affinity, int b)
{
    const int n = std::min (affinity.rows, affinity.cols);
    const int len = kRepeatBeats;
    if (b < len || b + len > n)
        return { 0.0f, 0.0f };
    float starts = 0.0f, ends = 0.0f;
    for (int j = len; j + len <= n; ++j)
    {
        if (std::abs (j - b) < kShortestRepeatLag)
            continue;
        const float after = diagonalMean (affinity, b, j, len, 1);
        const float before = diagonalMean (affinity, b - 1, j - 1, len, -1);
        starts = std::max (starts, after - before);
        ends = std::max (ends, before - after);
    }
    return { starts, ends };
}

/** Rows described anew (one vector a beat), each value standardised over the song, then each
    row scaled to unit length for cosine similarity. */
std::vector<std::vector<double>> unitRows (const Block2d<float>& rows,
                                           const std::function<void (const float*, std::vector<double>&)>& describe)
{
    std::vector<std::vector<double>> out ((size_t) rows.rows);
    for (int r = 0; r < rows.rows; ++r)
        describe (rows.rowPointer (r), out[(size_t) r]);
    const size_t width = out.empty() ? 0 : out.front().size();
    for (size_t c = 0; c < width; ++c)
    {
        double mean = 0.0, square = 0.0;
        for (const auto& row : out)
            mean += row[c] / (double) out.size();
        for (const auto& row : out)
            square += (row[c] - mean) * (row[c] - mean) / (double) out.size();
        const double deviation = std::sqrt (square);
        for (auto& row : out)
            row[c] = deviation > 0.0 ? (row[c] - mean) / deviation : 0.0;
    }
    for (int r = 0; r < rows.rows; ++r)
    {
        double norm = 0.0;
        for (double v : out[(size_t) r])
            norm += v * v;
        norm = std::sqrt (norm);
        for (auto& v : out[(size_t) r])
            v = norm > 0.0 ? v / norm : 0.0;
    }
    return out;
}

/** Checkerboard novelty of the rows' cosine self-similarity: how much more alike the w beats on
    each side are among themselves than across the beat (a Gaussian-tapered kernel), over the
    song's typical change. */
std::vector<float> contrastCurve (const std::vector<std::vector<double>>& rows, int w)
{
    const int n = (int) rows.size();
    std::vector<float> curve ((size_t) n, 0.0f);
    std::vector<double> taper ((size_t) (2 * w));
    for (int i = -w; i < w; ++i)
    {
        const double u = (i + 0.5) / (0.5 * w);
        taper[(size_t) (i + w)] = std::exp (-0.5 * u * u);
    }
    const auto similarity = [&] (int a, int b)
    {
        double dot = 0.0;
        for (size_t c = 0; c < rows[(size_t) a].size(); ++c)
            dot += rows[(size_t) a][c] * rows[(size_t) b][c];
        return dot;
    };
    for (int b = w; b + w <= n; ++b)
    {
        double sum = 0.0, weights = 0.0;
        for (int i = -w; i < w; ++i)
            for (int j = i + 1; j < w; ++j)
            {
                const double k = taper[(size_t) (i + w)] * taper[(size_t) (j + w)];
                const bool sameSide = (i < 0) == (j < 0);
                sum += (sameSide ? k : -k) * similarity (b + i, b + j);
                weights += k;
            }
        curve[(size_t) b] = (float) std::max (0.0, sum / weights);
    }
    if (n < 2 * w)
        return curve;
    scaleByTypical (curve, typicalChange (std::vector<float> (curve.begin() + w, curve.begin() + (n - w + 1))));
    return curve;
}

/** How differently the w beats after b and the w before it repeat the rest of the song: the
    distance of their mean rows of the circular time-lag affinity (row i, lag l: the affinity of
    beats i and i + l). A section starts where the passages a beat repeats change. */
float lagChange (const Block2d<float>& affinity, int b, int w)
{
    const int n = std::min (affinity.rows, affinity.cols);
    if (b < w || b + w > n)
        return 0.0f;
    double sum = 0.0;
    for (int l = 1; l < n; ++l)
    {
        double before = 0.0, after = 0.0;
        for (int i = 0; i < w; ++i)
        {
            after += affinity.at (b + i, (b + i + l) % n);
            before += affinity.at (b - 1 - i, (b - 1 - i + l) % n);
        }
        sum += (after - before) * (after - before) / ((double) w * w);
    }
    return (float) std::sqrt (sum);
}

/** lagChange at every candidate (its largest within kPeakReach beats), over the song's typical
    change (read on at most about 256 beats: a long song needs no more). */
std::vector<float> lagChangeCues (const Block2d<float>& affinity, const std::vector<BoundaryCandidate>& candidates, int w)
{
    const int n = std::min (affinity.rows, affinity.cols);
    std::vector<float> cues;
    for (const auto& c : candidates)
    {
        float best = 0.0f;
        for (int b = c.beat - kPeakReach; b <= c.beat + kPeakReach; ++b)
            best = std::max (best, lagChange (affinity, b, w));
        cues.push_back (best);
    }
    std::vector<float> sample;
    const int stride = std::max (1, n / 256);
    for (int b = w; b + w <= n; b += stride)
        sample.push_back (lagChange (affinity, b, w));
    scaleByTypical (cues, typicalChange (std::move (sample)));
    return cues;
}

void pitchClassesOf (const float* row, size_t bins, std::vector<double>& out)
{
    out.assign (12, 0.0);
    std::array<int, 12> counts {};
    for (size_t k = 0; k < bins; ++k)
    {
        out[(k / 3) % 12] += row[k];
        ++counts[(k / 3) % 12];
    }
    double mean = 0.0;
    for (size_t p = 0; p < 12; ++p)
    {
        out[p] = counts[p] > 0 ? out[p] / counts[p] : 0.0;
        mean += out[p] / 12.0;
    }
    for (auto& v : out)
        v -= mean; // the shape of the harmony, not its loudness
}
} // namespace

const char* boundaryCueName (BoundaryCue cue)
{
    switch (cue)
    {
        case BoundaryCue::levelShare: return "level_share";
        case BoundaryCue::coarsestLevel: return "coarsest_level";
        case BoundaryCue::onShownLevel: return "on_shown_level";
        case BoundaryCue::timbre8: return "timbre8";
        case BoundaryCue::timbre16: return "timbre16";
        case BoundaryCue::timbre32: return "timbre32";
        case BoundaryCue::harmony8: return "harmony8";
        case BoundaryCue::harmony16: return "harmony16";
        case BoundaryCue::harmony32: return "harmony32";
        case BoundaryCue::chordChange: return "chord_change";
        case BoundaryCue::loudness8: return "loudness8";
        case BoundaryCue::loudness16: return "loudness16";
        case BoundaryCue::repeatStarts: return "repeat_starts";
        case BoundaryCue::repeatEnds: return "repeat_ends";
        case BoundaryCue::timbreContrast16: return "timbre_contrast16";
        case BoundaryCue::timbreContrast32: return "timbre_contrast32";
        case BoundaryCue::harmonyContrast16: return "harmony_contrast16";
        case BoundaryCue::harmonyContrast32: return "harmony_contrast32";
        case BoundaryCue::structure8: return "structure8";
        case BoundaryCue::structure16: return "structure16";
        case BoundaryCue::phraseOffset: return "phrase_offset";
        case BoundaryCue::position: return "position";
        case BoundaryCue::count: break;
    }
    return "";
}

std::vector<BoundaryCandidate> collectBoundaryCandidates (const SectionLevels& levels, const std::vector<double>& beatTimes)
{
    std::vector<BoundaryCandidate> out;
    for (size_t level = 0; level < levels.size(); ++level)
        for (const auto& segment : levels[level])
        {
            if (! (segment.start > 0.0f))
                continue;
            const int beat = beatAt (beatTimes, segment.start);
            auto found = std::find_if (out.begin(), out.end(), [&] (const BoundaryCandidate& c)
                                       { return std::abs (c.beat - beat) <= kSameBoundaryBeats; });
            if (found == out.end())
            {
                BoundaryCandidate c;
                c.time = segment.start;
                c.beat = beat;
                c.onLevel.assign (levels.size(), false);
                out.push_back (c);
                found = out.end() - 1;
            }
            found->onLevel[level] = true;
        }
    std::sort (out.begin(), out.end(), [] (const BoundaryCandidate& a, const BoundaryCandidate& b) { return a.time < b.time; });
    return out;
}

void measureBoundaryCues (std::vector<BoundaryCandidate>& candidates, const BoundaryCueInput& input)
{
    const auto set = [] (BoundaryCandidate& c, BoundaryCue cue, float value) { c.cues[(size_t) cue] = value; };
    // Each cue: the curve's peak near the candidate's beat.
    const auto setPeaksNear = [&candidates, &set] (const std::vector<std::pair<BoundaryCue, std::vector<float>>>& curves)
    {
        for (auto& c : candidates)
            for (const auto& [cue, curve] : curves)
                set (c, cue, peakNear (curve, c.beat));
    };
    const size_t levelCount = input.levels != nullptr ? input.levels->size() : 0;

    for (auto& c : candidates)
    {
        c.cues.fill (0.0f);
        int on = 0, coarsest = -1;
        for (size_t l = 0; l < c.onLevel.size(); ++l)
            if (c.onLevel[l])
            {
                ++on;
                if (coarsest < 0)
                    coarsest = (int) l;
            }
        set (c, BoundaryCue::levelShare, levelCount > 0 ? (float) on / (float) levelCount : 0.0f);
        set (c, BoundaryCue::coarsestLevel, levelCount > 1 && coarsest >= 0 ? (float) coarsest / (float) (levelCount - 1) : 0.0f);
        const bool shown = input.shownLevel >= 0 && (size_t) input.shownLevel < c.onLevel.size() && c.onLevel[(size_t) input.shownLevel];
        set (c, BoundaryCue::onShownLevel, shown ? 1.0f : 0.0f);
        set (c, BoundaryCue::position, input.songSeconds > 0.0 ? (float) (c.time / input.songSeconds) : 0.0f);
    }

    // Off a phrase: beats to the nearest boundary that half the levels share, away from a
    // multiple of 16 beats (4 bars of 4/4).
    for (auto& c : candidates)
    {
        float offset = 1.0f;
        for (const auto& other : candidates)
        {
            if (&other == &c || other.cues[(size_t) BoundaryCue::levelShare] < 0.5f)
                continue;
            const int r = std::abs (other.beat - c.beat) % kPhraseBeats;
            offset = std::min (offset, (float) std::min (r, kPhraseBeats - r) / (kPhraseBeats / 2));
        }
        set (c, BoundaryCue::phraseOffset, offset);
    }

    if (input.beatMfcc != nullptr && input.beatMfcc->rows > 1 && input.beatMfcc->cols > 1)
    {
        const auto cols = input.beatMfcc->cols;
        // The MFCCs past the first (loudness) describe the timbre.
        const auto timbreOf = [cols] (const float* row, std::vector<double>& v) { v.assign (row + 1, row + cols); };
        const RunningSums timbre (*input.beatMfcc, timbreOf);
        const RunningSums energy (*input.beatMfcc, [] (const float* row, std::vector<double>& v) { v.assign (1, row[0]); });
        const auto timbreRows = unitRows (*input.beatMfcc, timbreOf);
        setPeaksNear ({ { BoundaryCue::timbre8, changeCurve (timbre, 8) },
                        { BoundaryCue::timbre16, changeCurve (timbre, 16) },
                        { BoundaryCue::timbre32, changeCurve (timbre, 32) },
                        { BoundaryCue::loudness8, changeCurve (energy, 8) },
                        { BoundaryCue::loudness16, changeCurve (energy, 16) },
                        { BoundaryCue::timbreContrast16, contrastCurve (timbreRows, 16) },
                        { BoundaryCue::timbreContrast32, contrastCurve (timbreRows, 32) } });
    }

    if (input.beatConstantQ != nullptr && input.beatConstantQ->rows > 1 && input.beatConstantQ->cols >= 36)
    {
        const size_t bins = (size_t) input.beatConstantQ->cols;
        const auto harmonyOf = [bins] (const float* row, std::vector<double>& v) { pitchClassesOf (row, bins, v); };
        const RunningSums harmony (*input.beatConstantQ, harmonyOf);
        const auto harmonyRows = unitRows (*input.beatConstantQ, harmonyOf);
        setPeaksNear ({ { BoundaryCue::chordChange, changeCurve (harmony, 2) },
                        { BoundaryCue::harmony8, changeCurve (harmony, 8) },
                        { BoundaryCue::harmony16, changeCurve (harmony, 16) },
                        { BoundaryCue::harmony32, changeCurve (harmony, 32) },
                        { BoundaryCue::harmonyContrast16, contrastCurve (harmonyRows, 16) },
                        { BoundaryCue::harmonyContrast32, contrastCurve (harmonyRows, 32) } });
    }

    if (input.affinity != nullptr && ! input.affinity->isEmpty())
    {
        const auto s8 = lagChangeCues (*input.affinity, candidates, 8), s16 = lagChangeCues (*input.affinity, candidates, 16);
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            set (candidates[i], BoundaryCue::structure8, s8[i]);
            set (candidates[i], BoundaryCue::structure16, s16[i]);
        }
    }
    if (input.affinity != nullptr && ! input.affinity->isEmpty())
        for (auto& c : candidates)
        {
            float starts = 0.0f, ends = 0.0f;
            for (int b = c.beat - kPeakReach; b <= c.beat + kPeakReach; ++b)
            {
                const auto [s, e] = repeatCues (*input.affinity, b);
                starts = std::max (starts, s);
                ends = std::max (ends, e);
            }
            set (c, BoundaryCue::repeatStarts, starts);
            set (c, BoundaryCue::repeatEnds, ends);
        }
}

bool writeBoundaryCues (const std::string& path, const std::vector<BoundaryCandidate>& candidates)
{
    return writeFileAtomically (path, std::ios::out, [&] (std::ostream& out)
    {
        out << "time";
        for (int k = 0; k < kBoundaryCueCount; ++k)
            out << '\t' << boundaryCueName ((BoundaryCue) k);
        out << '\n';
        for (const auto& c : candidates)
        {
            // Nine digits give the time back as the float it is: a boundary 3 s from an
            // annotated one must not move across the scoring window by rounding.
            out << std::setprecision (9) << c.time << std::setprecision (6);
            for (float v : c.cues)
                out << '\t' << v;
            out << '\n';
        }
        return static_cast<bool> (out);
    });
}
