/*
 * Turns a list of beat times into an immutable, checked record and finds beats in it by binary
 * search. Both factories end in the same validation; the extending one first lays extra beats at
 * the edge spacing on either side of its input and passes on the index range of the original
 * beats. The lookups depend on the strictly rising order that the validation ensures.
 */
#include "music/ExactBeatTimes.h"

#include <algorithm>
#include <cmath>

namespace
{
// Floor for the spacing of added beats, about 11.6 ms, so that two very close edge beats cannot
// blow up the number of beats to add.
constexpr double kMinimumEdgeGapSeconds = 512.0 / 44100.0;
constexpr size_t kAddedBeatsMargin = 16;
constexpr double kMaxTotalBeats = 2147483647.0;

bool timesAreValid (const std::vector<double>& times, size_t first, size_t end)
{
    if (times.empty() || times.size() >= (size_t (1) << 32))
        return false;
    if (first > end || end > times.size())
        return false;

    for (size_t i = 0; i < times.size(); ++i)
    {
        if (! std::isfinite (times[i]))
            return false;
        if (i > 0 && ! (times[i] > times[i - 1]))
            return false;
    }
    return true;
}
}

std::shared_ptr<const ExactBeatTimes> ExactBeatTimes::create (std::vector<double> times,
                                                              size_t firstAnalysedBeat,
                                                              size_t endAnalysedBeat)
{
    if (! timesAreValid (times, firstAnalysedBeat, endAnalysedBeat))
        return {};
    return std::make_shared<const ExactBeatTimes> (std::move (times), firstAnalysedBeat, endAnalysedBeat);
}

std::shared_ptr<const ExactBeatTimes> ExactBeatTimes::fromBeatTimes (const std::vector<double>& t,
                                                                     double songLength)
{
    const auto n = t.size();
    if (n < 2 || ! timesAreValid (t, 0, n))
        return {};

    const double firstGap = std::max (t[1] - t[0], kMinimumEdgeGapSeconds);
    const double lastGap = std::max (t[n - 1] - t[n - 2], kMinimumEdgeGapSeconds);

    // A NaN or infinite song length would otherwise slip past the size check below.
    const double songEnd = std::isfinite (songLength) ? songLength : 0.0;

    // Beats 1.0, 1.5, 2.0 with a song length of 4.0 have gaps of 0.5, so 2 + 16 = 18 beats go
    // before and 4 + 16 = 20 after: 41 beats from -8.0 to 12.0, analysed range 18 to 21.
    const double beforeD = std::ceil (std::max (t[0], 0.0) / firstGap) + double (kAddedBeatsMargin);
    const double afterD = std::ceil (std::max (songEnd - t[n - 1], 0.0) / lastGap) + double (kAddedBeatsMargin);

    // Tested while still double, because converting a value too large for size_t is undefined.
    if (! std::isfinite (beforeD) || ! std::isfinite (afterD)
        || double (n) + beforeD + afterD > kMaxTotalBeats)
        return {};

    const auto before = (size_t) beforeD;
    const auto after = (size_t) afterD;

    std::vector<double> times;
    times.reserve (n + before + after);

    for (size_t k = before; k >= 1; --k)
        times.push_back (t[0] - double (k) * firstGap);
    times.insert (times.end(), t.begin(), t.end());
    for (size_t k = 1; k <= after; ++k)
        times.push_back (t[n - 1] + double (k) * lastGap);

    // Validated again, since at very large times adding a small gap can round back to the same
    // value.
    return create (std::move (times), before, before + n);
}

size_t ExactBeatTimes::findBeatAt (double t) const noexcept
{
    auto it = std::upper_bound (times.begin(), times.end(), t);
    if (it == times.begin())
        return 0;
    return size_t (it - times.begin()) - 1;
}

size_t ExactBeatTimes::findNearestBeat (double t) const noexcept
{
    if (times.empty())
        return 0;

    auto it = std::lower_bound (times.begin(), times.end(), t);
    if (it == times.begin())
        return 0;
    if (it == times.end())
        return times.size() - 1;

    const auto i = size_t (it - times.begin());
    // For 1.5 between beats 1 and 2 the distances tie, so the strict comparison picks the later
    // beat.
    return (t - times[i - 1] < times[i] - t) ? i - 1 : i;
}
