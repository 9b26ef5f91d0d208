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

/** Every beat divided in three evenly spaced beats (the last beat stays one); the analysed range
    covers the divisions of the analysed beats. */
std::shared_ptr<const ExactBeatTimes> dividedInThree (const ExactBeatTimes& beatTimes)
{
    const auto& T = beatTimes.times;
    std::vector<double> times;
    times.reserve (3 * T.size());
    for (size_t i = 0; i + 1 < T.size(); ++i)
    {
        const double d = T[i + 1] - T[i];
        times.insert (times.end(), { T[i], T[i] + d / 3.0, T[i] + 2.0 * d / 3.0 });
    }
    times.push_back (T.back());
    return ExactBeatTimes::create (std::move (times), 3 * beatTimes.firstAnalysedBeat,
                                   3 * (beatTimes.endAnalysedBeat - 1) + 1);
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

    // A compound bar is written as six eighths: the grid counts the eighths as its beats.
    const long long scale = tracked.compound ? 3 : 1;
    auto times = tracked.compound ? dividedInThree (*beatTimes) : std::move (beatTimes);
    if (times == nullptr)
        return {};
    const auto& T = times->times;
    const auto first = static_cast<long long> (times->firstAnalysedBeat);
    const auto denominatorOf = [&] (int beats)
    {
        return tracked.compound || (tracked.sixEighths && beats == kSixEighths) ? 8u
                                                                                : static_cast<uint32_t> (timeSignatures.front().denominator);
    };
    const auto numeratorOf = [scale] (int beats) { return static_cast<uint32_t> (beats * scale); };

    // Bar 0 back by whole bars to the last bar start before the song, as the plain fit does.
    const auto m = static_cast<long long> (numeratorOf (tracked.beatsPerBar.front()));
    long long s = first + tracked.barStarts.front() * scale;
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
    segments.push_back ({ static_cast<size_t> (s), numeratorOf (tracked.beatsPerBar.front()),
                          denominatorOf (tracked.beatsPerBar.front()), leading });
    for (size_t b = 1; b < tracked.barStarts.size(); ++b)
    {
        const auto numerator = numeratorOf (tracked.beatsPerBar[b]);
        const auto denominator = denominatorOf (tracked.beatsPerBar[b]);
        if (numerator != segments.back().numerator || denominator != segments.back().denominator)
            segments.push_back ({ static_cast<size_t> (first + tracked.barStarts[b] * scale), numerator, denominator, 0 });
    }
    return buildGrid (std::move (times), segments, songEnd);
}
