/*
 * Converts between times and musical positions: bars, beats within a bar, and grid cells. Bar
 * lines are stored as indices into a shared list of beat times, so N bars have N + 1 boundaries,
 * the last being the closing line. create checks the indices and meters, and the queries rely on
 * those checks for their array reads and divisions. Positions count in the meter's own beats and
 * start at the bar's leading offset, so a bar may begin partway through its meter. Between two
 * beats, time is interpolated linearly.
 */
#include "music/ExactBeatGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

// Checks nothing itself; create validates the arguments before it gets here.
ExactBeatGrid::ExactBeatGrid (std::shared_ptr<const ExactBeatTimes> beatTimes,
                              std::vector<uint32_t> barStartBeats,
                              std::vector<BarMeter> meters)
    : exactBeatTimes (std::move (beatTimes)),
      barStarts (std::move (barStartBeats)),
      bars (std::move (meters))
{
}

std::shared_ptr<const ExactBeatGrid> ExactBeatGrid::create (std::shared_ptr<const ExactBeatTimes> beatTimes,
                                                            std::vector<uint32_t> barStartBeats,
                                                            std::vector<BarMeter> meters)
{
    if (beatTimes == nullptr)
        return {};
    if (barStartBeats.size() < 2 || barStartBeats.size() >= (size_t (1) << 31))
        return {};
    // Each meter lies between two boundaries, hence one boundary more than meters.
    if (barStartBeats.size() != meters.size() + 1)
        return {};

    const auto beatCount = beatTimes->times.size();

    for (size_t i = 0; i < barStartBeats.size(); ++i)
    {
        if (barStartBeats[i] >= beatCount)
            return {};

        if (i == 0)
            continue;

        // Strictly rising indices give each bar at least one beat, so dividing by a bar's beat
        // count is sound.
        if (barStartBeats[i - 1] >= barStartBeats[i])
            return {};

        const auto& m = meters[i - 1];
        if (m.numerator == 0 || m.denominator == 0 || m.leadingOffset >= m.numerator)
            return {};
        // The beats must fit in what the offset leaves of the meter, though they may be fewer:
        // numerator 4 with offset 1 takes up to 3.
        if (uint64_t (m.numerator - m.leadingOffset) < uint64_t (barStartBeats[i] - barStartBeats[i - 1]))
            return {};
    }

    return std::make_shared<const ExactBeatGrid> (std::move (beatTimes), std::move (barStartBeats), std::move (meters));
}

double ExactBeatGrid::getBoundaryTime (size_t boundary) const noexcept
{
    if (barStarts.empty())
        return 0.0;
    boundary = std::min (boundary, barStarts.size() - 1);
    return getTimes()[barStarts[boundary]];
}

double ExactBeatGrid::getBeatPositionTime (size_t bar, double position) const noexcept
{
    const auto& times = getTimes();
    if (bar >= bars.size())
        return getBoundaryTime (bars.size());

    const auto s = size_t (barStarts[bar]);
    const auto m = double (barStarts[bar + 1] - barStarts[bar]);

    // With offset 2, position 3 is one beat past the bar line. A position that is not finite
    // counts as the bar's start.
    double x = std::isfinite (position) ? position - double (bars[bar].leadingOffset) : 0.0;
    x = std::clamp (x, 0.0, m);

    const double whole = std::floor (x);
    const auto k = size_t (whole);
    const double f = x - whole;

    // Besides returning the stored time unrounded, this keeps x = m from reading past the closing
    // beat, which may be the last entry.
    if (f == 0.0)
        return times[s + k];
    return times[s + k] + (times[s + k + 1] - times[s + k]) * f;
}

size_t ExactBeatGrid::findBarAt (double t) const noexcept
{
    if (barStarts.empty())
        return 0;

    const auto& times = getTimes();
    // First boundary whose time is greater than t.
    auto it = std::upper_bound (barStarts.begin(), barStarts.end(), t,
                                [&times] (double value, uint32_t idx) { return value < times[idx]; });
    // Times before the first bar line count as bar 0; from the closing line on, the result below
    // is bars.size().
    if (it == barStarts.begin())
        return 0;
    return size_t (it - barStarts.begin()) - 1;
}

size_t ExactBeatGrid::findNearestBarLine (double t) const noexcept
{
    const auto i = findBarAt (t);
    if (i >= bars.size())
        return bars.size();

    const double here = getBoundaryTime (i);
    const double next = getBoundaryTime (i + 1);
    // A tie goes to the later line: between 10 and 12, time 11 picks 12.
    return (next - t <= t - here) ? i + 1 : i;
}

// The bar must exist, as there is no range check here; findGridCell tests it before calling.
double ExactBeatGrid::positionInBar (size_t bar, double t) const noexcept
{
    const auto& times = getTimes();
    const auto first = size_t (barStarts[bar]);
    const auto next = size_t (barStarts[bar + 1]);
    const double offset = double (bars[bar].leadingOffset);

    if (t <= times[first])
        return offset;

    // Clamping to the bar's own beats keeps m + 1 at or before its closing line. With offset 1 and
    // first = 4, a time halfway between beats 5 and 6 gives 1 + 1 + 0.5 = 2.5.
    auto m = std::clamp (exactBeatTimes->findBeatAt (t), first, next - 1);
    const double span = times[m + 1] - times[m];
    const double fraction = std::clamp ((t - times[m]) / span, 0.0, 1.0);
    return offset + double (m - first) + fraction;
}

ExactBeatGrid::GridCell ExactBeatGrid::findGridCell (double t, double quarterBeats) const noexcept
{
    const auto n = findBarAt (t);
    if (n >= bars.size())
    {
        const double closing = getBoundaryTime (bars.size());
        // At or after the closing line the cell has no length and carries the bar count as its
        // bar.
        return { closing, closing, int64_t (bars.size()), 0, 0 };
    }

    const double s = getBoundaryTime (n);
    const double nextStart = getBoundaryTime (n + 1);
    const double o = double (bars[n].leadingOffset);
    const double b = double (barStarts[n + 1] - barStarts[n]);
    const double p = positionInBar (n, t);
    // Converts quarter notes to the meter's beats: with denominator 8, a step of 0.5 quarters is 8
    // * 0.25 * 0.5 = 1 beat.
    const double cellLength = double (bars[n].denominator) * 0.25 * quarterBeats;

    // A step of zero or less has no cells: the whole bar is one.
    if (! (cellLength > 0.0) || ! std::isfinite (cellLength))
        return { s, nextStart, int64_t (n), 0, 1 };

    // Cells count from the meter's start, not the first sounding beat, so the outer ones are cut
    // to the bar. With o = 1 and cells of 2 beats, cell 0 spans 1..2 instead of 0..2.
    auto cellBounds = [&] (double k)
    {
        return std::pair<double, double> { getBeatPositionTime (n, std::max (k * cellLength, o)),
                                           getBeatPositionTime (n, std::min ((k + 1.0) * cellLength, o + b)) };
    };

    double k = std::floor (p / cellLength);
    auto [start, end] = cellBounds (k);

    // Interpolation can round a time that lies on a cell edge into the neighbouring cell.
    if (t >= end && end < nextStart)
    {
        k += 1.0;
        std::tie (start, end) = cellBounds (k);
    }
    else if (t < start && t >= s && k > 0.0)
    {
        k -= 1.0;
        std::tie (start, end) = cellBounds (k);
    }

    // The upper limit leaves room for cellIndex + 1 without overflow.
    const auto cellIndex = (int32_t) std::clamp (k, 0.0, double (std::numeric_limits<int32_t>::max() - 1));
    return { start, end, int64_t (n), cellIndex, cellIndex + 1 };
}

double ExactBeatGrid::getAverageBeatLength (size_t bar) const noexcept
{
    if (bar >= bars.size())
        return 0.0;
    const auto& times = getTimes();
    const auto a = barStarts[bar];
    const auto b = barStarts[bar + 1];
    return (times[b] - times[a]) / double (b - a);
}

// Measures progress in beats, not seconds: halfway through the second of four beats is 1.5 / 4 =
// 0.375, however long each beat lasts.
double ExactBeatGrid::getBarFraction (size_t bar, double x) const noexcept
{
    if (bar >= bars.size())
        return 0.0;

    const auto& times = getTimes();
    const auto f = size_t (barStarts[bar]);
    const auto next = size_t (barStarts[bar + 1]);
    const double n = double (next - f);

    if (x <= times[f])
        return 0.0;
    if (x >= times[next])
        return 1.0;

    const auto m = std::clamp (exactBeatTimes->findBeatAt (x), f, next - 1);
    return (double (m - f) + (x - times[m]) / (times[m + 1] - times[m])) / n;
}

double ExactBeatGrid::getBarFractionTime (size_t bar, double fraction) const noexcept
{
    if (bar >= bars.size())
        return getBoundaryTime (bars.size());

    const double n = double (barStarts[bar + 1] - barStarts[bar]);
    // Adds the leading offset because getBeatPositionTime subtracts it again; its clamp also holds
    // fractions outside 0..1 at the bar's ends.
    return getBeatPositionTime (bar, fraction * n + double (bars[bar].leadingOffset));
}
