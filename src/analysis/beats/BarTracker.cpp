#include "analysis/beats/BarTracker.h"

#include "analysis/beats/DownbeatMeter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{
struct State
{
    int meter;
    int position;
};

/** Per beat: how much it speaks for a downbeat, relative to the song's mean beat. */
std::vector<double> downbeatScores (const double* beats, int count, const std::vector<double>& chordTimes,
                                    const BeatAccents& accents, const BarTrackerSettings& settings)
{
    std::vector<double> score (static_cast<size_t> (count), 0.0);
    std::vector<int> chordBeats;
    chordBeats.reserve (chordTimes.size());
    for (double t : chordTimes)
        chordBeats.push_back (nearestBeatIndex (beats, count, 0, t));
    for (size_t k = 0; k + 1 < chordBeats.size(); ++k)
    {
        const int g = chordBeats[k];
        const int length = chordBeats[k + 1] - g;
        if (length > 0)
            score[static_cast<size_t> (g)] += settings.chordScale * std::min (settings.chordCapBeats, length);
    }

    // Accents count only beyond the floor: the small differences between beats struck alike
    // must not choose the bars' phase.
    const auto beyondFloor = [&] (float accent)
    {
        const double d = accent - 1.0;
        return d > settings.accentFloor ? d - settings.accentFloor : d < -settings.accentFloor ? d + settings.accentFloor : 0.0;
    };
    const bool haveAccents = accents.full.size() == static_cast<size_t> (count)
                             && accents.low.size() == static_cast<size_t> (count);
    double mean = 0.0;
    for (size_t i = 0; i < score.size(); ++i)
    {
        if (haveAccents)
            score[i] += settings.lowWeight * beyondFloor (accents.low[i]) + settings.fullWeight * beyondFloor (accents.full[i]);
        mean += score[i];
    }
    mean /= static_cast<double> (count);
    for (auto& s : score)
        s -= mean;
    return score;
}
} // namespace

TrackedBars trackBars (const double* beats, int count, const std::vector<double>& chordTimes,
                       const BeatAccents& accents, const std::vector<int>& meterCandidates,
                       const BarTrackerSettings& settings)
{
    TrackedBars out;
    if (beats == nullptr || count < 2 || meterCandidates.empty())
        return out;

    std::vector<int> meters;
    out.compound = accents.subdivisionRatio > settings.compoundRatio
                   && std::find (meterCandidates.begin(), meterCandidates.end(), 2) != meterCandidates.end();
    if (out.compound)
        meters = { 2 };
    else
        for (int m : meterCandidates)
            if (m >= 1 && m <= 16 && std::find (meters.begin(), meters.end(), m) == meters.end())
                meters.push_back (m);
    if (meters.empty())
        return out;

    const auto score = downbeatScores (beats, count, chordTimes, accents, settings);
    const auto barCost = [&] (int m)
    {
        if (m == 2 && ! out.compound)
            return settings.twoBeatCost;
        return m != meters.front() ? settings.laterCandidateCost : 0.0f;
    };

    std::vector<State> states;
    std::vector<size_t> lastOf; // per meter, the state of its bar's last beat
    for (int m : meters)
    {
        for (int k = 0; k < m; ++k)
            states.push_back ({ m, k });
        lastOf.push_back (states.size() - 1);
    }
    const size_t S = states.size();
    const auto n = static_cast<size_t> (count);
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    std::vector<double> previous (S, kNone), current (S, kNone);
    std::vector<uint16_t> back (n * S, 0);

    // On a tie the song starts on a downbeat rather than with a pick-up.
    constexpr double kStartOnADownbeat = 1.0e-6;
    for (size_t j = 0; j < S; ++j)
        previous[j] = states[j].position == 0 ? score[0] - barCost (states[j].meter) + kStartOnADownbeat : 0.0;
    for (size_t i = 1; i < n; ++i)
    {
        size_t j = 0;
        for (size_t mi = 0; mi < meters.size(); ++mi)
        {
            const int m = meters[mi];
            // A bar starts: after the last beat of a bar of any meter, paying for a change.
            double best = kNone;
            size_t from = 0;
            for (size_t pi = 0; pi < meters.size(); ++pi)
            {
                const double v = previous[lastOf[pi]] - (pi != mi ? settings.changeCost : 0.0f);
                if (v > best)
                {
                    best = v;
                    from = lastOf[pi];
                }
            }
            current[j] = best + score[i] - barCost (m);
            back[i * S + j] = static_cast<uint16_t> (from);
            ++j;
            for (int k = 1; k < m; ++k, ++j)
            {
                current[j] = previous[j - 1];
                back[i * S + j] = static_cast<uint16_t> (j - 1);
            }
        }
        std::swap (previous, current);
    }

    size_t j = static_cast<size_t> (std::max_element (previous.begin(), previous.end()) - previous.begin());
    std::vector<size_t> path (n);
    for (size_t i = n; i-- > 0;)
    {
        path[i] = j;
        j = back[i * S + j];
    }

    const auto& first = states[path[0]];
    out.leadingBeats = first.position;
    out.barStarts.push_back (-first.position);
    out.beatsPerBar.push_back (first.meter);
    for (size_t i = 1; i < n; ++i)
        if (states[path[i]].position == 0)
        {
            out.barStarts.push_back (static_cast<int> (i));
            out.beatsPerBar.push_back (states[path[i]].meter);
        }
    if (first.position == 0)
        out.barStarts[0] = 0;

    // A first bar shorter than the bar after it and of another meter is that meter's pick-up.
    if (out.barStarts.size() >= 2 && out.beatsPerBar[0] != out.beatsPerBar[1] && out.barStarts[1] < out.beatsPerBar[1])
    {
        out.beatsPerBar[0] = out.beatsPerBar[1];
        out.leadingBeats = out.beatsPerBar[1] - out.barStarts[1];
        out.barStarts[0] = -out.leadingBeats;
    }
    return out;
}
