#include "analysis/beats/BarTracker.h"

#include "analysis/beats/DownbeatMeter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace
{
/** Beats per bar, and whether those beats divide in three (a 6/8 bar of two dotted quarters). */
struct Meter
{
    int beats;
    bool inThree;
};

constexpr int kMaxBeatsPerBar = 16;

struct State
{
    size_t meter; ///< index into the meters
    int position;
};

/** Per beat, whether the beats around it divide in three (towards 1) or in two (towards -1): the
    thirds' and halves' flux over the beats within window either side. Empty without them. */
std::vector<double> subdivisionEvidence (const BeatAccents& accents, int count, int window)
{
    std::vector<double> evidence;
    if (accents.thirds.size() != static_cast<size_t> (count) || accents.halves.size() != static_cast<size_t> (count))
        return evidence;
    evidence.resize (static_cast<size_t> (count), 0.0);
    for (int i = 0; i < count; ++i)
    {
        double thirds = 0.0, halves = 0.0;
        for (int j = std::max (0, i - window); j <= std::min (count - 1, i + window); ++j)
        {
            thirds += accents.thirds[static_cast<size_t> (j)];
            halves += accents.halves[static_cast<size_t> (j)];
        }
        if (thirds + halves > 0.0)
            evidence[static_cast<size_t> (i)] = (thirds - halves) / (thirds + halves);
    }
    return evidence;
}

/** Per chord start, the beat nearest to it. */
std::vector<int> chordBeatsOf (const double* beats, int count, const std::vector<double>& chordTimes)
{
    std::vector<int> chordBeats;
    chordBeats.reserve (chordTimes.size());
    for (double t : chordTimes)
        chordBeats.push_back (nearestBeatIndex (beats, count, 0, t));
    return chordBeats;
}

/** Per beat: how much it speaks for a downbeat, relative to the song's mean beat. */
std::vector<double> downbeatScores (int count, const std::vector<int>& chordBeats, const BeatAccents& accents,
                                    const BarTrackerSettings& settings)
{
    std::vector<double> score (static_cast<size_t> (count), 0.0);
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
    const bool haveNetwork = accents.downbeat.size() == static_cast<size_t> (count);
    double mean = 0.0;
    for (size_t i = 0; i < score.size(); ++i)
    {
        if (haveAccents)
            score[i] += settings.lowWeight * beyondFloor (accents.low[i]) + settings.fullWeight * beyondFloor (accents.full[i]);
        if (haveNetwork)
            score[i] += settings.networkWeight * accents.downbeat[i];
        mean += score[i];
    }
    mean /= static_cast<double> (count);
    for (auto& s : score)
        s -= mean;
    return score;
}

/** Joins pairs of fast three-beat bars into 6/8 bars (see BarTrackerSettings::halfBarBassRatio),
    run by run of consecutive three-beat bars; whether any pair was joined. */
bool joinHalfBars (TrackedBars& bars, const double* beats, int count, const std::vector<int>& chordBeats,
                   const std::vector<double>& score, const BeatAccents& accents, const BarTrackerSettings& settings,
                   int halfBeats)
{
    const int joinedBeats = 2 * halfBeats;
    const bool inFour = halfBeats == 4;
    const double upTo = inFour ? settings.quarterEighthsUpToSeconds : settings.eighthsUpToSeconds;
    const float bassRatio = inFour ? settings.halfFourBassRatio : settings.halfBarBassRatio;
    const float weakBassAtLeast = inFour ? 0.0f : settings.halfBarWeakBassAtLeast;
    // Four-beat bars pair only on chord evidence: the bass alone does not tell eighths from fast quarters.
    const int strongChordsAtLeast = inFour ? settings.halfBarPairsAtLeast : 0;
    if (accents.low.size() != static_cast<size_t> (count))
        return false;
    std::vector<bool> chordStarts (static_cast<size_t> (count), false);
    for (int b : chordBeats)
        chordStarts[static_cast<size_t> (b)] = true;
    const auto n = bars.barStarts.size();
    std::vector<int> starts, lengths;
    bool joined = false;
    for (size_t b0 = 0; b0 < n;)
    {
        size_t b1 = b0;
        while (b1 < n && bars.beatsPerBar[b1] == halfBeats)
            ++b1;
        if (b1 == b0)
        {
            starts.push_back (bars.barStarts[b0]);
            lengths.push_back (bars.beatsPerBar[b0]);
            ++b0;
            continue;
        }

        // Per phase of the run's bars: the bass accent and the whole score of their first beats.
        double low[2] = { 0.0, 0.0 }, sum[2] = { 0.0, 0.0 };
        int counted[2] = { 0, 0 }, chords[2] = { 0, 0 };
        for (size_t b = b0; b < b1; ++b)
        {
            const int first = bars.barStarts[b];
            if (first < 0)
                continue;
            const auto phase = (b - b0) % 2;
            low[phase] += accents.low[static_cast<size_t> (first)];
            sum[phase] += score[static_cast<size_t> (first)];
            chords[phase] += chordStarts[static_cast<size_t> (first)] ? 1 : 0;
            ++counted[phase];
        }
        const int firstBeat = std::max (0, bars.barStarts[b0]);
        const int endBeat = b1 < n ? bars.barStarts[b1] : count;
        const double meanBeat = endBeat - 1 > firstBeat
                                    ? (beats[endBeat - 1] - beats[firstBeat]) / (endBeat - 1 - firstBeat)
                                    : 0.0;
        const size_t strong = sum[1] > sum[0] ? 1 : 0;
        const size_t weak = 1 - strong;
        const auto mean = [&] (const double* v, size_t phase) { return v[phase] / std::max (1, counted[phase]); };
        const bool join = counted[weak] >= settings.halfBarPairsAtLeast && counted[strong] >= settings.halfBarPairsAtLeast
                          && meanBeat > 0.0 && meanBeat <= upTo
                          && chords[weak] * settings.halfBarChordShare <= chords[strong]
                          && chords[strong] >= strongChordsAtLeast
                          && mean (low, weak) >= weakBassAtLeast
                          && mean (low, strong) >= bassRatio * mean (low, weak);
        for (size_t b = b0; b < b1; ++b)
        {
            if (! join)
            {
                starts.push_back (bars.barStarts[b]);
                lengths.push_back (halfBeats);
            }
            else if ((b - b0) % 2 == strong)
            {
                starts.push_back (bars.barStarts[b]);
                lengths.push_back (joinedBeats);
            }
            else if (b == 0)
            {
                // The song opens on the weak half: the first joined bar starts before it.
                starts.push_back (bars.barStarts[b] - halfBeats);
                lengths.push_back (joinedBeats);
            }
            else if (b == b0)
            {
                // Its first bar is the second half of a joined bar: it stays a bar of its own.
                starts.push_back (bars.barStarts[b]);
                lengths.push_back (halfBeats);
            }
        }
        joined = joined || join;
        b0 = b1;
    }
    bars.barStarts = std::move (starts);
    bars.beatsPerBar = std::move (lengths);
    bars.inThree.assign (bars.barStarts.size(), false);
    return joined;
}

/** The bars whose first beats score most: a Viterbi pass over (meter, position in the bar). With
    evidence, every beat of a bar in three gains by it and every beat of a simple bar loses. A
    simple bar of twoBeats beats pays as a two-beat bar (4 where the beats are eighths). */
TrackedBars decodeBars (const std::vector<double>& score, const std::vector<Meter>& meters,
                        const std::vector<double>& evidence, const BarTrackerSettings& settings, int twoBeats = 2)
{
    const auto barCost = [&] (size_t mi)
    {
        if (meters[mi].beats == twoBeats && ! meters[mi].inThree)
            return settings.twoBeatCost;
        return mi != 0 ? settings.laterCandidateCost : 0.0f;
    };
    const auto subdivision = [&] (size_t mi, size_t i)
    {
        if (evidence.empty())
            return 0.0;
        return (meters[mi].inThree ? 1.0 : -1.0) * settings.subdivisionWeight * evidence[i];
    };

    std::vector<State> states;
    std::vector<size_t> lastOf; // per meter, the state of its bar's last beat
    for (size_t mi = 0; mi < meters.size(); ++mi)
    {
        for (int k = 0; k < meters[mi].beats; ++k)
            states.push_back ({ mi, k });
        lastOf.push_back (states.size() - 1);
    }
    const size_t S = states.size();
    const auto n = score.size();
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    std::vector<double> previous (S, kNone), current (S, kNone);
    std::vector<uint16_t> back (n * S, 0);

    // On a tie the song starts on a downbeat rather than with a pick-up.
    constexpr double kStartOnADownbeat = 1.0e-6;
    for (size_t j = 0; j < S; ++j)
        previous[j] = (states[j].position == 0 ? score[0] - barCost (states[j].meter) + kStartOnADownbeat : 0.0)
                      + subdivision (states[j].meter, 0);
    for (size_t i = 1; i < n; ++i)
    {
        size_t j = 0;
        for (size_t mi = 0; mi < meters.size(); ++mi)
        {
            const double sub = subdivision (mi, i);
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
            current[j] = best + score[i] - barCost (mi) + sub;
            back[i * S + j] = static_cast<uint16_t> (from);
            ++j;
            for (int k = 1; k < meters[mi].beats; ++k, ++j)
            {
                current[j] = previous[j - 1] + sub;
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

    TrackedBars out;
    const auto addBar = [&] (int start, const Meter& m)
    {
        out.barStarts.push_back (start);
        out.beatsPerBar.push_back (m.beats);
        out.inThree.push_back (m.inThree);
    };
    const auto& first = states[path[0]];
    addBar (first.position == 0 ? 0 : -first.position, meters[first.meter]);
    for (size_t i = 1; i < n; ++i)
        if (states[path[i]].position == 0)
            addBar (static_cast<int> (i), meters[states[path[i]].meter]);
    return out;
}

/** Where the beats are the eighths of the candidates' bars, every bar holds twice a candidate's
    beats (4/4 as 8/8, 3/4 as 6/8, 2/4 as two-beat bars pay), so no bar line falls on an off-beat
    eighth: one odd bar would move every bar after it half a beat. */
TrackedBars decodeInEighths (const std::vector<double>& score, const std::vector<int>& meters,
                             const BarTrackerSettings& settings)
{
    std::vector<Meter> eighths;
    for (int m : meters)
        if (2 * m <= kMaxBeatsPerBar)
            eighths.push_back ({ 2 * m, false });
    return decodeBars (score, eighths, {}, settings, 4);
}

/** Shorter bars that open the song before a long run of longer ones are that meter's bars laid back
    from the run, the first a pick-up: an intro, a count-in or the song's first chord rarely starts
    the song's bars, and bars of three that only bridge from there to the run's first bar would
    give the song a time signature it does not have. */
void openingAsPickUp (TrackedBars& bars, const BarTrackerSettings& settings)
{
    const auto n = bars.barStarts.size();
    const auto sameMeter = [&] (size_t a, size_t b)
    { return bars.beatsPerBar[a] == bars.beatsPerBar[b] && bars.inThree[a] == bars.inThree[b]; };
    size_t run = 1;
    while (run < n && sameMeter (run, 0))
        ++run;
    size_t end = run;
    while (end < n && sameMeter (end, run))
        ++end;
    if (run == n || bars.inThree[0] || bars.inThree[run] || bars.beatsPerBar[0] >= bars.beatsPerBar[run]
        || static_cast<int> (end - run) < settings.openingRunBarsAtLeast
        || bars.barStarts[run] - std::max (0, bars.barStarts[0]) > settings.openingBeatsAtMost)
        return;

    const int beats = bars.beatsPerBar[run];
    std::vector<int> starts;
    for (int s = bars.barStarts[run]; s > 0;)
    {
        s -= beats;
        starts.insert (starts.begin(), s);
    }
    const auto laid = starts.size();
    bars.barStarts.erase (bars.barStarts.begin(), bars.barStarts.begin() + static_cast<long> (run));
    bars.barStarts.insert (bars.barStarts.begin(), starts.begin(), starts.end());
    bars.beatsPerBar.erase (bars.beatsPerBar.begin(), bars.beatsPerBar.begin() + static_cast<long> (run));
    bars.beatsPerBar.insert (bars.beatsPerBar.begin(), laid, beats);
    bars.inThree.erase (bars.inThree.begin(), bars.inThree.begin() + static_cast<long> (run));
    bars.inThree.insert (bars.inThree.begin(), laid, false);
}

/** The bars tracked on the beats' downbeat scores (see trackBars). */
TrackedBars barsOfScores (const double* beats, int count, const std::vector<int>& chordBeats,
                          const std::vector<double>& score, const BeatAccents& accents, std::vector<int> meters,
                          const BarTrackerSettings& settings)
{
    // Where the song's beats divide in three its bars are 6/8, except where the beats around them
    // clearly divide in two (a 3/4 or 4/4 passage counted in its own beats). Without the beats'
    // own thirds and halves nothing tells such a passage: the whole song is 6/8.
    std::vector<Meter> choices;
    std::vector<double> evidence;
    if (accents.subdivisionRatio > settings.compoundRatio && std::find (meters.begin(), meters.end(), 2) != meters.end())
    {
        choices.push_back ({ 2, true });
        evidence = subdivisionEvidence (accents, count, settings.subdivisionWindowBeats);
        if (evidence.empty())
            meters.clear();
    }
    for (int m : meters)
        choices.push_back ({ m, false });
    auto out = decodeBars (score, choices, evidence, settings);
    const auto anyInThree = [&] { return std::find (out.inThree.begin(), out.inThree.end(), true) != out.inThree.end(); };
    const bool joined = ! anyInThree() && joinHalfBars (out, beats, count, chordBeats, score, accents, settings, 3);
    const bool joinedFours = ! anyInThree() && joinHalfBars (out, beats, count, chordBeats, score, accents, settings, 4);
    if (joinedFours)
        out = decodeInEighths (score, meters, settings);

    openingAsPickUp (out, settings);
    // A first bar shorter than the bar after it and of another meter is that meter's pick-up.
    if (out.barStarts.size() >= 2
        && (out.beatsPerBar[0] != out.beatsPerBar[1] || out.inThree[0] != out.inThree[1])
        && out.barStarts[1] < out.beatsPerBar[1])
    {
        out.beatsPerBar[0] = out.beatsPerBar[1];
        out.inThree[0] = out.inThree[1];
        out.barStarts[0] = out.barStarts[1] - out.beatsPerBar[1];
    }
    out.leadingBeats = std::max (0, -out.barStarts[0]);
    out.compound = anyInThree();
    out.sixEighths = (joined || joinedFours) && std::find (out.beatsPerBar.begin(), out.beatsPerBar.end(), kSixEighths) != out.beatsPerBar.end();
    out.eightEighths = joinedFours
                       && std::find (out.beatsPerBar.begin(), out.beatsPerBar.end(), kEightEighths) != out.beatsPerBar.end();
    return out;
}

} // namespace

TrackedBars trackBars (const double* beats, int count, const std::vector<double>& chordTimes,
                       const BeatAccents& accents, const std::vector<int>& meterCandidates,
                       const BarTrackerSettings& settings)
{
    if (beats == nullptr || count < 2 || meterCandidates.empty())
        return {};
    std::vector<int> meters;
    for (int m : meterCandidates)
        if (m >= 1 && m <= kMaxBeatsPerBar && std::find (meters.begin(), meters.end(), m) == meters.end())
            meters.push_back (m);
    if (meters.empty())
        return {};

    const auto chordBeats = chordBeatsOf (beats, count, chordTimes);
    return barsOfScores (beats, count, chordBeats, downbeatScores (count, chordBeats, accents, settings), accents,
                         meters, settings);
}
