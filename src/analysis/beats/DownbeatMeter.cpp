/*
 * Chooses the beats per bar and the first downbeat from chord start times. Each time becomes the
 * index of its nearest beat, the gaps between successive indices are summed per bar position for
 * every candidate, and the variance of those sums is the candidate's score. The vector form only
 * forwards to the pointer form, and no state is kept between calls.
 */
#include "analysis/beats/DownbeatMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
// Sum of squared differences from the mean over m - 1; 0 for fewer than two values, where the
// spread is undefined and the candidate must not win on a division by zero.
float foldVariance (const std::vector<float>& fold)
{
    const size_t m = fold.size();
    if (m < 2)
        return 0.0f;
    double mean = 0.0;
    for (float v : fold)
        mean += v;
    mean /= static_cast<double> (m);
    double sum = 0.0;
    for (float v : fold)
        sum += (v - mean) * (v - mean);
    return static_cast<float> (sum / static_cast<double> (m - 1));
}
} // namespace

int nearestBeatIndex (const double* beats, int count, int firstIndex, double t)
{
    if (firstIndex >= count)
        return count - 1;
    if (std::isnan (t) || t < beats[firstIndex])
        return firstIndex;

    int i = firstIndex;
    // Stops at the first beat not before t, so the answer is that beat or its predecessor. A t
    // past the last beat runs off the end and is pulled back.
    while (i < count && t > beats[i])
        ++i;
    if (i >= count)
        i = count - 1;

    // Reached when t equals the first beat or the list has one beat; beats[i - 1] would then read
    // before the array.
    if (i == 0)
        return 0;
    return (t - beats[i - 1]) > (beats[i] - t) ? i : i - 1;
}

int detectDownbeats (const double* beats, int count, const std::vector<double>& chordTimes,
                     const std::vector<double>& sectionTimes, const std::vector<int>& meterCandidates,
                     std::vector<int>* barStarts, int* phase)
{
    if (barStarts != nullptr)
        barStarts->clear();
    if (meterCandidates.empty())
    {
        // Callers always pass candidates; answer something harmless rather than read past the end.
        if (phase != nullptr)
            *phase = 0;
        return 0;
    }

    std::vector<int> chordBeats;
    chordBeats.reserve (chordTimes.size());
    if (count > 0)
        for (double t : chordTimes)
            chordBeats.push_back (nearestBeatIndex (beats, count, 0, t));
    // Section starts are mapped like the chords but take no part in the choice.
    (void) sectionTimes;

    int bestMeter = meterCandidates.front();
    int bestPhase = 0;
    float bestScore = -1.0f;

    for (int m : meterCandidates)
    {
        const int meter = std::max (1, m);
        std::vector<float> fold (static_cast<size_t> (meter), 0.0f);
        for (size_t k = 0; k + 1 < chordBeats.size(); ++k)
        {
            const int g = chordBeats[k];
            // Times before the first beat are mapped to 0 as well, so index 0 does not show a
            // change on that beat.
            if (g == 0)
                continue;
            // With meter 4, chords on beats 5 and 9 add min(8, 4) = 4 to position 1.
            fold[static_cast<size_t> (g % meter)]
                += static_cast<float> (std::min (2 * meter, chordBeats[k + 1] - g));
        }

        const float score = foldVariance (fold);
        // Strictly greater, so a tie keeps the earlier candidate; without usable chords the first
        // one wins with phase 0.
        if (score > bestScore)
        {
            bestScore = score;
            bestMeter = meter;
            bestPhase = static_cast<int> (std::max_element (fold.begin(), fold.end()) - fold.begin());
        }
    }

    if (phase != nullptr)
        *phase = bestPhase;
    if (barStarts != nullptr)
        for (int b = bestPhase; b < count; b += bestMeter)
            barStarts->push_back (b);
    return bestMeter;
}

int detectDownbeats (const std::vector<double>& beats, const std::vector<double>& chordTimes,
                     const std::vector<double>& sectionTimes, const std::vector<int>& meterCandidates,
                     std::vector<int>& barStarts)
{
    return detectDownbeats (beats.data(), static_cast<int> (beats.size()), chordTimes, sectionTimes, meterCandidates,
                            &barStarts, nullptr);
}
