// The pure edits of ExactBeatGrid: each builds new parts in one pass and checks the result.
#include "music/ExactBeatGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Largest value of uint32_t, the type in which bar starts index the beat list.
constexpr uint64_t kMaxBeatCount = 4294967295ull;
constexpr uint64_t kMaxBoundaryIndex = 2147483647ull;

// Extending a grid past its beats never adds more than this many beats: a far-away or
// non-finite target time would otherwise allocate without bound.
constexpr uint64_t kMaxExtendedBeats = 2000000ull;
}

// Makes bars of half or twice the old length, with the first bar's numerator throughout. Positions
// are counted in half-beats of the old list so that new beats between old ones stay integers:
// doubling takes every position (step 1), halving every second old beat (step 4). Returns null for
// a grid without bars or with fewer than two beats.
std::shared_ptr<const ExactBeatGrid> ExactBeatGrid::withDoubledOrHalvedBeats (bool doubleBeats) const
{
    const auto& old = getTimes();
    const auto oldCount = int64_t (old.size());
    if (bars.empty() || oldCount < 2)
        return {};

    const int64_t n = bars[0].numerator;
    const int64_t step = doubleBeats ? 1 : 4;
    const int64_t numBars = int64_t (bars.size());

    // Bar starts as positions counted in half-beats of the old list.
    std::vector<int64_t> starts;
    starts.reserve (size_t (doubleBeats ? 2 * numBars + 2 : numBars / 2 + 3));

    // The first new bar is one full new bar counted back from the second old boundary, so it can
    // start before the first beat. Halving with n = 4 and that boundary at beat 4 gives 8 - 16 =
    // -8, four old beats before beat 0.
    starts.push_back (2 * int64_t (barStarts[1]) - (doubleBeats ? n : 4 * n));

    if (doubleBeats)
    {
        for (int64_t i = 1; i < numBars; ++i)
        {
            const int64_t pos = 2 * int64_t (barStarts[size_t (i)]);
            const int64_t nextPos = 2 * int64_t (barStarts[size_t (i + 1)]);
            starts.push_back (pos);
            // A bar too short to hold more than n half-beats is not split: with n = 4, a two-beat
            // bar spans 4 positions and stays one bar.
            if (pos + n < nextPos)
                starts.push_back (pos + n);
        }
    }
    else
    {
        // Every second old boundary is kept, starting from the second, which pairs the bars after
        // the first one.
        for (int64_t i = 1; i < numBars; i += 2)
            starts.push_back (2 * int64_t (barStarts[size_t (i)]));
    }

    const int64_t closing = 2 * int64_t (barStarts.back());
    if (starts.back() != closing)
        starts.push_back (closing);

    // The first start can lie past the closing one only for a grid of one tiny bar.
    for (size_t i = 1; i < starts.size(); ++i)
        if (starts[i] <= starts[i - 1])
            return {};

    // One figure serves both as the reservation and as the check that beat indices fit uint32_t,
    // so it is made before anything large is allocated.
    const uint64_t estimate = doubleBeats ? uint64_t (2 * oldCount + n)
                                          : uint64_t (starts.size()) + uint64_t (oldCount / 2) + uint64_t (n);
    if (estimate > kMaxBeatCount)
        return {};

    const int64_t lastPosition = 2 * (oldCount - 1);
    // Turns a half-beat position into a time. Even positions are old beats and odd ones midpoints,
    // so 5 is the mean of old[2] and old[3]. Negative positions extend the first interval
    // backwards: -4 lies two intervals before old[0].
    auto positionTime = [&old, oldCount] (int64_t p) -> double
    {
        if (p < 0)
            return old[0] + (old[1] - old[0]) * double (p) * 0.5;
        const int64_t k = p / 2;
        if (k >= oldCount - 1)
            return old[size_t (oldCount - 1)];
        if (p % 2 == 0)
            return old[size_t (k)];
        return (old[size_t (k)] + old[size_t (k + 1)]) * 0.5;
    };

    std::vector<int64_t> positions;
    positions.reserve (size_t (estimate));

    const int64_t first = starts.front();
    // Lead-in beats must land on the first start when stepped, hence the remainder: halving with
    // first = 10 gives 2 and 6. A negative first start has no lead-in, and the loop does not run.
    for (int64_t p = first >= 0 ? first % step : first; p < first; p += step)
        positions.push_back (p);

    std::vector<uint32_t> newStarts;
    newStarts.reserve (starts.size());
    for (size_t j = 0; j + 1 < starts.size(); ++j)
    {
        newStarts.push_back (uint32_t (positions.size()));
        // Counting restarts at each bar start, so a span that is no multiple of the step still
        // begins on a beat. When halving, a leftover three-beat bar spans 6 positions and gets
        // beats at offsets 0 and 4.
        for (int64_t p = starts[j]; p < starts[j + 1]; p += step)
            positions.push_back (p);
    }

    // Recorded before the tail is added, so it is the index of the closing position, which the
    // next loop pushes first.
    newStarts.push_back (uint32_t (positions.size()));
    for (int64_t p = closing; p <= lastPosition; p += step)
        positions.push_back (p);

    std::vector<double> times;
    times.reserve (positions.size());
    size_t firstAnalysed = 0, endAnalysed = 0;
    const int64_t oldFirst = 2 * int64_t (exactBeatTimes->firstAnalysedBeat);
    const int64_t oldEnd = 2 * int64_t (exactBeatTimes->endAnalysedBeat);
    // Positions ascend, so counting those below an old limit gives that limit's index in the new
    // list. An old first analysed beat of 3 becomes the limit 6, and doubling from position 0 puts
    // six beats before it.
    for (auto p : positions)
    {
        times.push_back (positionTime (p));
        if (p < oldFirst) ++firstAnalysed;
        if (p < oldEnd) ++endAnalysed;
    }

    auto beatTimes = ExactBeatTimes::create (std::move (times), firstAnalysed, endAnalysed);
    if (beatTimes == nullptr)
        return {};

    std::vector<BarMeter> meters (newStarts.size() - 1, BarMeter { bars[0].numerator, bars[0].denominator, 0 });
    return create (std::move (beatTimes), std::move (newStarts), std::move (meters));
}

// Rebuilds the grid on strictly ascending boundary times, one more than there are meters. Old
// beats outside the new boundaries are kept; each bar between them is copied from an old bar with
// the same bounds and numerator, or else filled with computed beats. Bars starting inside the
// range take their beat length from bpm when it is positive. Invalid times or a zero meter give
// null.
std::shared_ptr<const ExactBeatGrid> ExactBeatGrid::withBarTimes (const std::vector<double>& barTimes,
                                                                  const std::vector<BarMeter>& meters,
                                                                  double rangeStart, double rangeEnd,
                                                                  double bpm) const
{
    if (barTimes.size() < 2 || barTimes.size() != meters.size() + 1)
        return {};
    for (size_t i = 0; i < barTimes.size(); ++i)
        if (! std::isfinite (barTimes[i]) || (i > 0 && ! (barTimes[i] > barTimes[i - 1])))
            return {};

    const auto& old = getTimes();

    // With no range and the same boundaries and numerators, the beat list is shared instead of
    // rebuilt. Denominators are not compared, so a change in them alone is applied here.
    if (rangeStart == rangeEnd && barTimes.size() == barStarts.size())
    {
        bool same = true;
        for (size_t i = 0; i < barTimes.size() && same; ++i)
            same = barTimes[i] == old[barStarts[i]] && (i >= meters.size() || meters[i].numerator == bars[i].numerator);

        if (same)
        {
            std::vector<BarMeter> newMeters;
            newMeters.reserve (meters.size());
            for (size_t i = 0; i < meters.size(); ++i)
                newMeters.push_back ({ meters[i].numerator, meters[i].denominator, bars[i].leadingOffset });
            return create (exactBeatTimes, barStarts, std::move (newMeters));
        }
    }

    // An empty range covers no time, so it cannot overlap any bar.
    const bool hasRange = rangeEnd > rangeStart;

    std::vector<double> times;
    times.reserve (old.size() + barTimes.size() * 4);
    std::vector<uint32_t> newStarts;
    newStarts.reserve (barTimes.size());
    std::vector<BarMeter> newMeters;
    newMeters.reserve (meters.size());

    for (double t : old)
    {
        if (! (t < barTimes.front()))
            break;
        times.push_back (t);
    }

    size_t cursor = 0;
    const size_t numBoundaries = barStarts.size();
    for (size_t j = 0; j + 1 < barTimes.size(); ++j)
    {
        const double u = barTimes[j];
        const double t = barTimes[j + 1];
        // Boundary times ascend, so the cursor only moves forward. It ends on the last old
        // boundary not after u, or stays at 0 when u precedes them all; on the closing boundary
        // there is no old bar to copy.
        while (cursor + 1 < numBoundaries && old[barStarts[cursor + 1]] <= u)
            ++cursor;

        if (times.size() >= kMaxBeatCount)
            return {};
        newStarts.push_back (uint32_t (times.size()));

        const auto& meter = meters[j];
        if (meter.numerator == 0 || meter.denominator == 0)
            return {};

        bool copied = false;
        if (cursor < bars.size())
        {
            const double oldStart = old[barStarts[cursor]];
            const double oldEnd = old[barStarts[cursor + 1]];
            // A bar inside the range is recomputed even if its bounds match, otherwise a new tempo
            // would have no effect on it. Bars that merely touch the range do not count.
            const bool overlaps = hasRange && oldStart < rangeEnd && oldEnd > rangeStart;
            // Exact comparison is intended for times handed back unchanged; copying then preserves
            // uneven beats inside the bar and its leading offset.
            if (oldStart == u && oldEnd == t && bars[cursor].numerator == meter.numerator && ! overlaps)
            {
                for (auto b = barStarts[cursor]; b < barStarts[cursor + 1]; ++b)
                    times.push_back (old[b]);
                newMeters.push_back ({ meter.numerator, meter.denominator, bars[cursor].leadingOffset });
                copied = true;
            }
        }

        if (! copied)
        {
            // The tempo counts quarter notes, so a whole note lasts 240 / bpm seconds: at 120 bpm
            // a beat is 0.5 s with denominator 4 and 0.25 s with 8. Without a tempo the bar is
            // divided evenly.
            const double beatStep = (bpm > 0.0 && hasRange && u >= rangeStart && u < rangeEnd)
                                        ? 240.0 / (double (meter.denominator) * bpm)
                                        : (t - u) / double (meter.numerator);
            for (uint32_t i = 0; i < meter.numerator; ++i)
            {
                const double beat = u + double (i) * beatStep;
                // Beats may not reach the next boundary, or the list would stop ascending. A 2 s
                // bar in 4/4 at 60 bpm therefore gets two beats, not four.
                if (! (beat < t))
                    break;
                times.push_back (beat);
            }
            newMeters.push_back ({ meter.numerator, meter.denominator, 0 });
        }
    }

    newStarts.push_back (uint32_t (times.size()));
    // The closing boundary needs a beat of its own; the strict comparison below keeps an old beat
    // at that time from appearing twice.
    times.push_back (barTimes.back());
    for (double t : old)
        if (t > barTimes.back())
            times.push_back (t);

    // Map the analysed range by time onto the new beat list.
    const auto& src = *exactBeatTimes;
    size_t firstAnalysed = times.size();
    if (src.firstAnalysedBeat < old.size())
        firstAnalysed = size_t (std::lower_bound (times.begin(), times.end(), old[src.firstAnalysedBeat]) - times.begin());
    size_t endAnalysed = 0;
    if (src.endAnalysedBeat > 0)
        endAnalysed = size_t (std::upper_bound (times.begin(), times.end(), old[src.endAnalysedBeat - 1]) - times.begin());
    // If no new beat lies between the old limits, the end could fall before the start; it is
    // raised to the start, leaving an empty range.
    endAnalysed = std::max (endAnalysed, std::min (firstAnalysed, times.size()));
    firstAnalysed = std::min (firstAnalysed, endAnalysed);

    auto beatTimes = ExactBeatTimes::create (std::move (times), firstAnalysed, endAnalysed);
    if (beatTimes == nullptr)
        return {};
    return create (std::move (beatTimes), std::move (newStarts), std::move (newMeters));
}

// Moves every boundary by the same number of beats while times and bar lengths in beats stay as
// they are. Returns null when a boundary would leave the beat list. The sums use int64_t because a
// negative shift would wrap in uint32_t.
std::shared_ptr<const ExactBeatGrid> ExactBeatGrid::withBarsShifted (int beats) const
{
    const auto count = int64_t (getTimes().size());
    if (barStarts.empty()
        || int64_t (barStarts.front()) + beats < 0
        || int64_t (barStarts.back()) + beats >= count)
        return {};

    std::vector<uint32_t> shifted (barStarts);
    for (auto& s : shifted)
        s = uint32_t (int64_t (s) + beats);
    return std::make_shared<const ExactBeatGrid> (exactBeatTimes, std::move (shifted), bars);
}

// Moves boundaries f to l, both included, by d seconds and stretches the bars on either side to
// meet them. The neighbouring boundaries stay fixed, and reaching or crossing one gives null. At
// either end of the grid there is no such bar, so the beats outside the boundaries move along.
std::shared_ptr<const ExactBeatGrid> ExactBeatGrid::withBarRangeMoved (size_t f, size_t l, double d) const
{
    const size_t numBars = bars.size();
    if (f > l || l > numBars || ! std::isfinite (d))
        return {};

    const auto& old = getTimes();
    const auto time = [&] (size_t boundary) { return old[barStarts[boundary]]; };

    if (f > 0 && time (f - 1) >= time (f) + d)
        return {};
    if (l + 1 <= numBars && time (l + 1) <= time (l) + d)
        return {};

    std::vector<double> times (old);
    const size_t moveFrom = f == 0 ? 0 : barStarts[f];
    const size_t moveTo = l == numBars ? times.size() - 1 : size_t (barStarts[l]);
    for (size_t i = moveFrom; i <= moveTo; ++i)
        times[i] = old[i] + d;

    if (f > 0)
    {
        const double c = time (f - 1);
        const double e = time (f);
        // Scales the beats of the bar before linearly: for a bar from 0 to 2 and d = 0.5, the beat
        // at 1 goes to 1 * 2.5 / 2 = 1.25. Reading old instead of times keeps the result
        // independent of the move above.
        for (auto i = size_t (barStarts[f - 1]) + 1; i < barStarts[f]; ++i)
            times[i] = c + (old[i] - c) * (e + d - c) / (e - c);
    }

    if (l + 1 <= numBars)
    {
        const double s = time (l);
        const double sMoved = s + d;
        const double n = time (l + 1);
        for (auto i = size_t (barStarts[l]) + 1; i < barStarts[l + 1]; ++i)
            times[i] = sMoved + (old[i] - s) * (n - sMoved) / (n - s);
    }

    auto beatTimes = ExactBeatTimes::create (std::move (times), exactBeatTimes->firstAnalysedBeat,
                                             exactBeatTimes->endAnalysedBeat);
    if (beatTimes == nullptr)
        return {};
    return std::make_shared<const ExactBeatGrid> (std::move (beatTimes), barStarts, bars);
}

// Drops or adds whole bars at the end until the closing boundary is the first one after x, as far
// as keep allows. With boundaries at 0, 2, 4 and 6, x = 3 removes only the last. Added bars repeat
// the last bar's meter and use existing beats before inventing new ones.
std::shared_ptr<const ExactBeatGrid> ExactBeatGrid::fitToTime (double x, size_t keep) const
{
    if (std::isnan (x) || bars.empty())
        return {};

    const auto& old = getTimes();
    std::vector<uint32_t> starts (barStarts);
    std::vector<BarMeter> meters (bars);

    // Never drop below two boundaries, nor below boundary `keep`.
    const size_t minBoundaries = std::max<size_t> (keep + 1, 2);
    while (starts.size() > minBoundaries && x < old[starts[starts.size() - 2]])
    {
        starts.pop_back();
        meters.pop_back();
    }

    std::vector<double> times;
    const double closingTime = old[starts.back()];
    if (x >= closingTime)
    {
        const auto last = meters.back();
        const auto lastStart = starts[starts.size() - 2];
        // Mean beat length of the last remaining bar, used to space beats past the end of the
        // list.
        const double h = (closingTime - old[lastStart]) / double (starts.back() - lastStart);
        const auto beatCount = uint64_t (old.size());
        const double lastBeat = old.back();

        auto boundaryTime = [&] (uint64_t index)
        {
            if (index < beatCount)
                return old[size_t (index)];
            return lastBeat + double (index - beatCount + 1) * h;
        };

        // Refuse up front what the loop could only reach after an absurd number of bars.
        if (! std::isfinite (x) || ! (h > 0.0)
            || (x - lastBeat) / h > double (kMaxExtendedBeats))
            return {};

        uint64_t index = starts.back();
        while (true)
        {
            index += last.numerator;
            if (index >= kMaxBoundaryIndex)
                return {};
            if (index >= beatCount + kMaxExtendedBeats)
                return {};
            starts.push_back (uint32_t (index));
            meters.push_back ({ last.numerator, last.denominator, 0 });
            if (boundaryTime (index) > x)
                break;
        }

        // The beat list grows only if the new closing boundary lies beyond it. Beats are appended
        // up to and including that boundary, so the analysed indices remain valid.
        if (uint64_t (starts.back()) >= beatCount)
        {
            times = old;
            times.reserve (size_t (starts.back()) + 1);
            for (uint64_t i = beatCount; i <= starts.back(); ++i)
                times.push_back (boundaryTime (i));
            auto beatTimes = ExactBeatTimes::create (std::move (times), exactBeatTimes->firstAnalysedBeat,
                                                     exactBeatTimes->endAnalysedBeat);
            return create (std::move (beatTimes), std::move (starts), std::move (meters));
        }
    }

    return create (exactBeatTimes, std::move (starts), std::move (meters));
}
