/*
 * Turns bar and beat numbers into seconds and back for a song's bar list, and builds such lists
 * from an exact beat grid. A list that carries a grid forwards its time queries to it; a plain
 * list interpolates between neighbouring float bar lines, with the numerator taken from the meter
 * lookup. Expanding a list into beat times reads only the entries and the signature list. The code
 * relies on entries being sorted by time and does not check it.
 */
#include "music/BeatTimings.h"

#include "music/MeterLookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Tolerance in seconds for comparing double times with bar lines that were rounded to float.
constexpr double kSameTime = 1.0e-5;
}

BeatTimings::Iterator BeatTimings::findBarAt (double t) const
{
    if (entries.empty())
        return entries.end();

    if (exactGrid != nullptr)
    {
        // Entry i mirrors grid boundary i, so the grid's bar index is also the entry index.
        const auto index = std::min (exactGrid->findBarAt (t), entries.size() - 1);
        return entries.begin() + std::ptrdiff_t (index);
    }

    // An entry less than 1e-5 s after t counts as being at t.
    auto it = std::lower_bound (entries.begin(), entries.end(), t,
                                [] (const BarBeatEntry& e, double value) { return double (e.time) - value < kSameTime; });
    // The search stops at the first entry at least 1e-5 s after t, so the wanted one lies just
    // before it. With bar lines at 8 and 10, t = 9.999995 gives 10 and t = 9.9 gives 8.
    if (it != entries.begin())
        --it;
    while (it != entries.begin() && it->beat != 1)
        --it;
    return it;
}

std::shared_ptr<const BeatTimings> BeatTimings::fromExactGrid (std::shared_ptr<const ExactBeatGrid> grid)
{
    if (grid == nullptr || grid->exactBeatTimes == nullptr)
        return {};

    constexpr double kFloatMax = 3.4028234663852886e38;
    std::vector<BarBeatEntry> result;
    result.reserve (grid->barStarts.size());

    const auto& times = grid->getTimes();
    for (size_t i = 0; i < grid->barStarts.size(); ++i)
    {
        const double t = times[grid->barStarts[i]];
        // The negated comparison also rejects NaN.
        if (! (std::abs (t) <= kFloatMax))
            return {};
        const auto f = static_cast<float> (t);
        // Distinct doubles can round to one float: near 100000 s neighbouring floats are about
        // 0.008 s apart.
        if (! result.empty() && ! (f > result.back().time))
            return {};
        result.push_back ({ f, int32_t (i), 1, 0 });
    }

    return std::make_shared<const BeatTimings> (std::move (result), std::move (grid));
}

double BeatTimings::getBeatTime (const BeatTimings& timings, const MeterLookup* timeSignatures,
                                 int bar, int beat)
{
    const auto& entries = timings.entries;
    if (entries.empty())
        return 0.0;

    if (const auto* grid = timings.exactGrid.get())
    {
        const auto b = size_t (std::clamp (bar, 0, int (entries.size()) - 1));
        if (b >= grid->getNumBars())
            return grid->getBoundaryTime (grid->getNumBars());

        const auto start = grid->barStarts[b];
        const auto next = b + 1 < grid->barStarts.size() ? grid->barStarts[b + 1] : start;
        // Zero-based position of the bar's last beat. Four beats with a leadingOffset of 0 give 3,
        // so beat 7 is held at 3; only the upper end is limited here.
        const double last = double (next - start) + double (grid->bars[b].leadingOffset) - 1.0;
        return grid->getBeatPositionTime (b, std::min (last, double (beat) - 1.0));
    }

    const auto c = size_t (std::clamp (bar, 0, int (entries.size()) - 1));
    if (entries[c].bar != int32_t (c))
        return -1.0;

    const float t = entries[c].time;
    if (beat < 2 || timeSignatures == nullptr)
        return t;

    const int m = std::max (1, timeSignatures->getBeatsPerBarAt (t));
    // Entries can share a bar number, so the bar ends at the first entry with a different one.
    // Without such an entry the last entry serves, and the length is 0 if that is the bar line
    // itself.
    auto next = c + 1;
    while (next < entries.size() && entries[next].bar == entries[c].bar)
        ++next;
    if (next >= entries.size())
        next = entries.size() - 1;

    const float length = entries[next].time - t;
    // Beat 3 of a 4-beat bar from 10 s to 12 s gives 10 + 2 / 4 x 2 + 0.0001 = 11.0001.
    return double (t + (length / float (m) * float (std::min (beat, m) - 1) + 0.0001f));
}

double BeatTimings::getBeatPositionTime (const BeatTimings& timings, const MeterLookup* timeSignatures,
                                         int bar, double beat)
{
    const auto& entries = timings.entries;
    if (entries.empty())
        return 0.0;

    const auto c = size_t (std::clamp (bar, 0, int (entries.size()) - 1));
    if (timings.exactGrid != nullptr)
        return timings.exactGrid->getBeatPositionTime (c, beat - 1.0);

    const double t = entries[c].time;
    if (c + 1 >= entries.size() || timeSignatures == nullptr)
        return t;

    const int m = std::max (1, timeSignatures->getBeatsPerBarAt (t));
    // Beat 2.5 of 4 gives 0.375, so a bar from 10 s to 12 s yields 10.75. The clamp keeps the
    // result between the two bar lines.
    const double f = std::clamp ((beat - 1.0) / double (m), 0.0, 1.0);
    return t + (double (entries[c + 1].time) - t) * f;
}

void BeatTimings::computeBeatTimes (const BeatTimings& timings, const std::vector<TimeSignatureInfo>& signatures,
                                    std::vector<double>& beatTimes, std::vector<int>& segmentStarts,
                                    std::vector<int>* beatNumbers)
{
    const auto& entries = timings.entries;
    if (entries.empty())
        return;

    size_t signature = 0;
    int numerator = signatures.empty() ? 4 : std::max (1, signatures.front().numerator);
    segmentStarts.push_back (0);

    auto switchSignatureAt = [&] (size_t entryIndex)
    {
        // Several signatures can start before one bar line; the last one wins and the entry index
        // is recorded once.
        while (signature + 1 < signatures.size()
               && double (entries[entryIndex].time) >= signatures[signature + 1].startTime - kSameTime)
        {
            ++signature;
            numerator = std::max (1, signatures[signature].numerator);
            if (segmentStarts.back() != int (entryIndex))
                segmentStarts.push_back (int (entryIndex));
        }
    };

    switchSignatureAt (0);
    beatTimes.reserve (beatTimes.size() + entries.size() * size_t (numerator));

    for (size_t i = 1; i < entries.size(); ++i)
    {
        const double previous = entries[i - 1].time;
        const double current = entries[i].time;
        if (current > 0.0)
        {
            for (int k = 1; k < numerator; ++k)
            {
                const double t = previous + (current - previous) * double (k) / double (numerator);
                // A 4-beat bar from -1 s to 1 s has inner beats at -0.5, 0 and 0.5; only 0.5 is
                // kept, with number 4.
                if (t > 0.0)
                {
                    beatTimes.push_back (t);
                    if (beatNumbers != nullptr)
                        beatNumbers->push_back (k + 1);
                }
            }
            beatTimes.push_back (current);
            if (beatNumbers != nullptr)
                beatNumbers->push_back (1);
        }
        // Switching after the beats are written keeps the old numerator for the bar that ends at
        // this entry.
        switchSignatureAt (i);
    }
}

double BeatTimings::getAverageBeatLength (size_t bar) const noexcept
{
    if (exactGrid == nullptr)
        return 0.0;
    return exactGrid->getAverageBeatLength (bar);
}
