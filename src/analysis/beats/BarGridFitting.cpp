#include "analysis/beats/BarGridFitting.h"

#include "analysis/beats/BarTracker.h"
#include "analysis/beats/DownbeatMeter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{
constexpr int kMaxNumerator = 16;

bool isValidDenominator (int d)
{
    return d == 2 || d == 4 || d == 8 || d == 16;
}

// Nearest beat over the whole list; a time half-way between two beats goes to the later one.
size_t nearestBeatLaterOnTie (const std::vector<double>& times, double t)
{
    const auto it = std::lower_bound (times.begin(), times.end(), t);
    if (it == times.begin())
        return 0;
    if (it == times.end())
        return times.size() - 1;
    const auto i = static_cast<size_t> (it - times.begin());
    return (t - times[i - 1]) < (times[i] - t) ? i - 1 : i;
}

struct Segment
{
    size_t beat;
    uint32_t numerator;
    uint32_t denominator;
    uint32_t leadingOffset;
};

bool canFit (const ExactBeatTimes& beatTimes, const std::vector<int>& meterCandidates,
             const std::vector<TimeSignatureInfo>& timeSignatures)
{
    if (meterCandidates.empty() || timeSignatures.empty())
        return false;
    if (beatTimes.endAnalysedBeat < beatTimes.firstAnalysedBeat + 2
        || beatTimes.size() > static_cast<size_t> (std::numeric_limits<int32_t>::max()))
        return false;
    for (int m : meterCandidates)
        if (m < 1 || m > kMaxNumerator)
            return false;
    for (const auto& ts : timeSignatures)
        if (ts.numerator < 1 || ts.numerator > kMaxNumerator || ! isValidDenominator (ts.denominator))
            return false;
    return true;
}

/** Bars from segment 0's start through the segments (strictly rising beats) to the first beat
    after the song end (at least the last analysed beat); a bar that reaches the next segment or
    the end early is shortened there. */
std::shared_ptr<const ExactBeatGrid> buildGrid (std::shared_ptr<const ExactBeatTimes> beatTimes,
                                                const std::vector<Segment>& segments, double songEnd)
{
    const auto& T = beatTimes->times;
    const size_t s = segments.front().beat;
    const size_t lastIndex = T.size() - 1;
    const auto afterEnd = std::upper_bound (T.begin(), T.end(), songEnd);
    const size_t firstAfterEnd = afterEnd == T.end() ? lastIndex : static_cast<size_t> (afterEnd - T.begin());
    const size_t e = std::min (std::max (beatTimes->endAnalysedBeat - 1, firstAfterEnd), lastIndex);
    if (s >= e || segments.back().beat >= e)
        return {};

    std::vector<uint32_t> barStarts { static_cast<uint32_t> (s) };
    std::vector<BarMeter> bars;
    size_t p = s;
    size_t current = 0;
    uint32_t lead = segments.front().leadingOffset;
    while (p < e)
    {
        const bool hasNext = current + 1 < segments.size();
        const size_t limit = hasNext ? segments[current + 1].beat : e;
        const auto& seg = segments[current];
        const size_t q = std::min (limit, p + seg.numerator - lead);
        bars.push_back ({ seg.numerator, seg.denominator, lead });
        barStarts.push_back (static_cast<uint32_t> (q));
        lead = 0;
        if (hasNext && q == segments[current + 1].beat)
            ++current;
        p = q;
    }

    return ExactBeatGrid::create (std::move (beatTimes), std::move (barStarts), std::move (bars));
}

/** The beats with every interval of a bar in three divided in three evenly spaced beats; index
    maps each beat to its place among the new ones. An interval belongs to the tracked bar it lies
    in (analysed beat F is the tracked beat 0); intervals before the first tracked bar or after the
    last are those bars'. The analysed range covers the divisions of the analysed beats. */
std::shared_ptr<const ExactBeatTimes> dividedWhereInThree (const ExactBeatTimes& beatTimes, const TrackedBars& tracked,
                                                           std::vector<size_t>& index)
{
    const auto& T = beatTimes.times;
    const auto F = static_cast<long long> (beatTimes.firstAnalysedBeat);
    std::vector<double> times;
    times.reserve (3 * T.size());
    index.assign (T.size(), 0);
    size_t bar = 0;
    for (size_t i = 0; i + 1 < T.size(); ++i)
    {
        const auto trackedBeat = static_cast<long long> (i) - F;
        while (bar + 1 < tracked.barStarts.size() && tracked.barStarts[bar + 1] <= trackedBeat)
            ++bar;
        index[i] = times.size();
        times.push_back (T[i]);
        if (tracked.inThree[bar])
        {
            const double d = T[i + 1] - T[i];
            times.insert (times.end(), { T[i] + d / 3.0, T[i] + 2.0 * d / 3.0 });
        }
    }
    index.back() = times.size();
    times.push_back (T.back());
    return ExactBeatTimes::create (std::move (times), index[beatTimes.firstAnalysedBeat],
                                   index[beatTimes.endAnalysedBeat - 1] + 1);
}
} // namespace

std::shared_ptr<const ExactBeatGrid> fitExactBeatGrid (std::shared_ptr<const ExactBeatTimes> beatTimes,
                                                       const std::vector<double>& chordTimes,
                                                       const std::vector<double>& sectionTimes,
                                                       const std::vector<int>& meterCandidates,
                                                       const std::vector<TimeSignatureInfo>& timeSignatures,
                                                       double songEnd)
{
    if (beatTimes == nullptr || meterCandidates.empty() || timeSignatures.empty())
        return {};

    if (! canFit (*beatTimes, meterCandidates, timeSignatures))
        return {};
    const auto& T = beatTimes->times;
    const size_t F = beatTimes->firstAnalysedBeat;
    const size_t E = beatTimes->endAnalysedBeat;

    // Downbeats over the analysed beats only: the added ones carry no chord evidence.
    int phase = 0;
    const int meter = detectDownbeats (T.data() + F, static_cast<int> (E - F), chordTimes, sectionTimes,
                                       meterCandidates, nullptr, &phase);
    if (phase < 0 || static_cast<size_t> (phase) >= E - F)
        return {};

    const auto m = static_cast<size_t> (meter);
    size_t s = F + static_cast<size_t> (phase);

    // Walk back by whole bars to the last bar start before the song.
    if (s >= m)
    {
        for (;;)
        {
            if (T[s] < 0.0)
                break;
            s -= m;
            if (s < m)
                break;
        }
    }

    uint32_t leading = 0;
    if (T[s] > 0.0 && s < m)
    {
        // No whole bar fits before the first downbeat: a pick-up bar from the first beat.
        leading = static_cast<uint32_t> ((m - s) % m);
        s = 0;
    }

    std::vector<Segment> segments;
    segments.push_back ({ s, static_cast<uint32_t> (meter), static_cast<uint32_t> (timeSignatures.front().denominator),
                          leading });
    for (size_t i = 1; i < timeSignatures.size(); ++i)
    {
        const auto& ts = timeSignatures[i];
        const size_t beat = nearestBeatLaterOnTie (T, ts.startTime);
        if (beat <= segments.back().beat)
            return {};
        segments.push_back ({ beat, static_cast<uint32_t> (ts.numerator), static_cast<uint32_t> (ts.denominator), 0 });
    }

    return buildGrid (std::move (beatTimes), segments, songEnd);
}

std::shared_ptr<const ExactBeatGrid> fitExactBeatGrid (std::shared_ptr<const ExactBeatTimes> beatTimes,
                                                       const std::vector<double>& chordTimes,
                                                       const std::vector<double>& sectionTimes,
                                                       const std::vector<int>& meterCandidates,
                                                       const std::vector<TimeSignatureInfo>& timeSignatures,
                                                       double songEnd, const BeatAccents* accents)
{
    if (beatTimes == nullptr || accents == nullptr || beatTimes->endAnalysedBeat < beatTimes->firstAnalysedBeat
        || accents->full.size() != beatTimes->endAnalysedBeat - beatTimes->firstAnalysedBeat)
        return fitExactBeatGrid (std::move (beatTimes), chordTimes, sectionTimes, meterCandidates, timeSignatures,
                                 songEnd);
    if (! canFit (*beatTimes, meterCandidates, timeSignatures))
        return {};

    const size_t F = beatTimes->firstAnalysedBeat;
    const auto tracked = trackBars (beatTimes->times.data() + F, static_cast<int> (beatTimes->endAnalysedBeat - F),
                                    chordTimes, *accents, meterCandidates);
    if (tracked.barStarts.empty())
        return {};

    // A bar in three is written as six eighths: the grid counts the eighths as its beats.
    std::vector<size_t> index;
    const auto firstTracked = static_cast<long long> (F);
    auto times = tracked.compound ? dividedWhereInThree (*beatTimes, tracked, index) : std::move (beatTimes);
    if (times == nullptr)
        return {};
    const auto& T = times->times;
    const auto scaleOf = [&] (size_t bar) { return tracked.inThree[bar] ? 3LL : 1LL; };
    // Where tracked beat k of bar b lies among the grid's beats (before the first beat, by bar 0's scale).
    const auto placeOf = [&] (size_t bar, long long k)
    {
        const long long i = firstTracked + k;
        if (! tracked.compound)
            return i;
        return i < 0 ? i * scaleOf (bar) : static_cast<long long> (index[static_cast<size_t> (i)]);
    };
    const auto denominatorOf = [&] (size_t bar)
    {
        return tracked.inThree[bar] || (tracked.sixEighths && tracked.beatsPerBar[bar] == kSixEighths)
                       || (tracked.eightEighths && tracked.beatsPerBar[bar] == kEightEighths)
                   ? 8u
                   : static_cast<uint32_t> (timeSignatures.front().denominator);
    };
    const auto numeratorOf = [&] (size_t bar) { return static_cast<uint32_t> (tracked.beatsPerBar[bar] * scaleOf (bar)); };

    // Bar 0 back by whole bars to the last bar start before the song, as the plain fit does.
    const auto m = static_cast<long long> (numeratorOf (0));
    long long s = placeOf (0, tracked.barStarts.front());
    uint32_t leading = 0;
    if (s < 0)
    {
        leading = static_cast<uint32_t> (-s);
        s = 0;
    }
    else
    {
        if (s >= m)
            while (T[static_cast<size_t> (s)] >= 0.0)
            {
                s -= m;
                if (s < m)
                    break;
            }
        if (T[static_cast<size_t> (s)] > 0.0 && s < m)
        {
            leading = static_cast<uint32_t> ((m - s) % m);
            s = 0;
        }
    }

    std::vector<Segment> segments;
    segments.push_back ({ static_cast<size_t> (s), numeratorOf (0), denominatorOf (0), leading });
    for (size_t b = 1; b < tracked.barStarts.size(); ++b)
    {
        const auto numerator = numeratorOf (b);
        const auto denominator = denominatorOf (b);
        if (numerator != segments.back().numerator || denominator != segments.back().denominator)
            segments.push_back ({ static_cast<size_t> (placeOf (b, tracked.barStarts[b])), numerator, denominator, 0 });
    }
    return buildGrid (std::move (times), segments, songEnd);
}
