/*
 * Moves chord starts onto beats in three passes over one vector of entries, each pass working on
 * the times, bars and beats the pass before it left there. assignBeatPositionsToChords snaps the
 * starts to their nearest beats, hands the entries to snapChordsToDownbeats, then restores rising
 * order. Beats come from the exact grid when there is one, otherwise from the bar list, and both
 * helpers answer with the same time, bar and beat triple so that the downbeat pass need not care
 * which was used. The entries must be in marker order, because the downbeat scan only moves
 * forward.
 */
#include "ChordBeatAlignment.h"

#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Starts closer than this to the previous one count as the same place. */
constexpr double kSameStart = 0.005;

// Drops what a float cannot hold: 0.1 comes back as about 0.1000000015. A second rounding changes
// nothing, so times rounded once can be compared with == afterwards.
double toFloat (double t)
{
    return static_cast<double> (static_cast<float> (t));
}

// The entry is updated even without a valid marker, because the later passes read entry.time and
// never the tree.
void writeStart (ChordTimingEntry& entry, double t, juce::UndoManager* undoManager)
{
    entry.time = t;
    if (entry.marker.isValid())
        entry.marker.setProperty (IDs::startTime, t, undoManager);
}

/** Index of the last beat at or before t; -1 before the first. */
std::ptrdiff_t lastBeatAtOrBefore (const std::vector<double>& times, double t)
{
    // upper_bound finds the first beat after t, so the one before it is wanted: with beats 1, 2, 3
    // and t = 2 it points at index 2 and the result is 1.
    return std::upper_bound (times.begin(), times.end(), t) - times.begin() - 1;
}

// A place on the beat grid. With the exact grid, bar is an index into its bars; with the bar list
// it is the number the list itself carries. Within one tidy only one of the two is in use, so bars
// stay comparable.
struct SnappedBeat
{
    double time = 0.0;
    int bar = 0;
    int beat = 0;
};

/** The nearest beat of the exact grid with its bar and beat (ties go to the later beat). */
SnappedBeat nearestGridBeat (const ExactBeatGrid& grid, double t)
{
    const auto& times = grid.getTimes();
    // lower_bound gives the first beat not before t, and the test below steps back when the
    // earlier beat is strictly nearer. Between beats 1.0 and 2.0, t = 1.4 goes to 1.0 and t = 1.5
    // stays at 2.0.
    auto k = static_cast<std::ptrdiff_t> (std::lower_bound (times.begin(), times.end(), t) - times.begin());
    const auto count = static_cast<std::ptrdiff_t> (times.size());
    if (k >= count)
        k = count - 1;
    else if (k > 0 && t - times[static_cast<size_t> (k - 1)] < times[static_cast<size_t> (k)] - t)
        --k;
    // Beats before the first bar line or after the closing one belong to no bar, so a chord out
    // there lands on the nearest bar line instead.
    k = std::clamp (k, static_cast<std::ptrdiff_t> (grid.barStarts.front()), static_cast<std::ptrdiff_t> (grid.barStarts.back()));

    SnappedBeat result;
    result.time = times[static_cast<size_t> (k)];
    const size_t bar = grid.findBarAt (result.time);
    result.bar = static_cast<int> (bar);
    if (bar >= grid.getNumBars())
        return result; // the closing boundary: beat 0 of the bar after the last

    // leadingOffset is the beat number the bar's first grid beat carries. An upbeat bar with
    // offset 3 starts on beat 3, not on beat 0.
    const auto s = static_cast<std::ptrdiff_t> (grid.barStarts[bar]);
    const auto next = static_cast<std::ptrdiff_t> (grid.barStarts[bar + 1]);
    const auto g = static_cast<std::ptrdiff_t> (grid.bars[bar].leadingOffset);
    const double ts = times[static_cast<size_t> (s)];
    const double tn = times[static_cast<size_t> (next)];
    if (result.time <= ts)
        result.beat = static_cast<int> (g);
    else if (result.time >= tn)
        result.beat = static_cast<int> (next - s + g);
    else
    {
        const auto i = lastBeatAtOrBefore (times, result.time);
        const double ti = times[static_cast<size_t> (i)];
        const double span = times[static_cast<size_t> (i + 1)] - ti;
        // Beats since the bar line plus the bar's offset: with the bar line at index 8, offset 0
        // and the beat at index 10 the position is 2.0. The span test avoids a division by zero
        // where two grid times coincide.
        const double position = (span > 0.0 ? (result.time - ti) / span : 0.0) + static_cast<double> (i - s + g);
        result.beat = static_cast<int> (std::trunc (position));
    }
    return result;
}

/** The nearest beat of a plain bar list. A step that rounds onto the next bar line counts as that
    bar's first beat, so that the downbeat pass sees it where it is. */
SnappedBeat nearestBarListBeat (const BeatsDataModel& beats, double t)
{
    const auto nearest = beats.findNearestBeat (t, 1.0);
    SnappedBeat result { static_cast<double> (nearest.time), nearest.bar, nearest.stepIndex };
    const int beatsPerBar = std::max (1, beats.getBeatsPerBarAtTime (result.time));
    if (result.beat >= beatsPerBar)
    {
        // In a bar of 4, bar 7 with step 4 becomes bar 8, beat 0.
        result.bar += 1;
        result.beat = 0;
    }
    return result;
}

// A grid is enough by itself; a bar list needs two lines because a single line encloses no bar.
// Both tidy passes test this before they use the timings without a null check.
bool hasBeats (const BeatsDataModel& beats)
{
    const auto timings = beats.getBeatTimings();
    return timings != nullptr && (timings->exactGrid != nullptr || timings->entries.size() >= 2);
}
} // namespace

//==============================================================================
double halfBeatSpacingAt (const BeatsDataModel& beats, double time, double minimum)
{
    // The timings are used unchecked here, so the model must have some; the passes in this unit
    // make sure of it with hasBeats.
    const auto timings = beats.getBeatTimings();
    double half = 0.0;
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto& times = grid->getTimes();
        const auto first = static_cast<std::ptrdiff_t> (grid->barStarts.front());
        const auto last = static_cast<std::ptrdiff_t> (grid->barStarts.back()) - 1;
        // A time outside the bars borrows the first or last beat interval inside them. The inner
        // max keeps the bounds of clamp in order when the grid has only one bar line.
        const auto i = std::clamp (lastBeatAtOrBefore (times, time), first, std::max (first, last));
        if (static_cast<size_t> (i + 1) < times.size())
            half = 0.5 * (times[static_cast<size_t> (i + 1)] - times[static_cast<size_t> (i)]);
    }
    else
    {
        const auto bar = timings->findBarAt (time);
        if (bar == timings->entries.end())
            return minimum;
        half = 0.5 * static_cast<double> (beats.getBeatLengthInBar (bar));
    }
    return std::max (half, minimum);
}

DownbeatCandidates findDownbeatCandidates (const std::vector<ChordTimingEntry>& entries, size_t from, int lastBeat,
                                           int secondBeat, int bar, double downbeatTime)
{
    DownbeatCandidates c;
    size_t j = from;
    for (; j < entries.size(); ++j)
    {
        // Relies on bars and beats that rise with the index. For target beat 0 of bar 5 in 4/4, an
        // entry at bar 4, beat 3 is late, one at bar 5, beat 1 is early, and bar 5, beat 2 ends
        // the scan. Entries still at bar -1 are passed over unless their time is exactly the
        // downbeat.
        const auto& e = entries[j];
        if (e.bar > bar || (e.bar == bar && e.beat > secondBeat))
            break;
        if (e.beat == lastBeat && e.bar == bar - 1)
            c.late = static_cast<int> (j);
        else if (e.time == downbeatTime)
            c.exact = static_cast<int> (j);
        else if (e.beat == secondBeat && e.bar == bar)
            c.early = static_cast<int> (j);
    }
    c.stop = j;
    return c;
}

void snapChordsToDownbeats (std::vector<ChordTimingEntry>& entries, int targetBeat, juce::UndoManager* undoManager,
                            BeatsDataModel& beats, double minSpacing)
{
    if (entries.empty() || ! hasBeats (beats))
        return;
    const auto timings = beats.getBeatTimings(); // held: the iterators below point into it
    const auto* grid = timings->exactGrid.get();
    const auto& barLines = timings->entries;

    const auto firstIt = beats.findNearestBar (entries.front().time);
    auto lastIt = beats.findNearestBar (entries.back().time);
    if (firstIt == barLines.end() || lastIt == barLines.end())
        return;
    const auto firstIndex = static_cast<size_t> (firstIt - barLines.begin());
    auto endIndex = static_cast<size_t> (lastIt - barLines.begin()) + 1;
    if (endIndex == barLines.size())
        --endIndex; // the closing bar line starts no bar

    const int a = targetBeat;
    // The last downbeat handled, whether or not a chord was moved onto it.
    double prev = -1.0;
    size_t position = 0;
    for (size_t index = firstIndex; index < endIndex && position < entries.size(); ++index)
    {
        double downbeat = 0.0;
        int bar = 0;
        if (grid != nullptr)
        {
            if (index >= grid->getNumBars() || static_cast<int> (grid->bars[index].leadingOffset) > a)
                continue; // an upbeat bar has no downbeat to give
            downbeat = grid->getTimes()[grid->barStarts[index]];
            bar = static_cast<int> (index);
        }
        else
        {
            downbeat = static_cast<double> (barLines[index].time);
            bar = barLines[index].bar;
        }

        // Read afresh for each bar, so meter changes are followed. A bar without the target beat
        // is skipped and leaves position alone, so its entries are offered to the next bar.
        const int n = beats.getBeatsPerBarAtTime (downbeat);
        if (n <= 0 || a >= n)
            continue;
        int lastBeat = (a + n - 1) % n;
        // The previous bar may have another length than this one. A 3-beat bar before a 4-beat bar
        // ends on beat 3 + 0 - 1 = 2, where the formula above would say 3; an upbeat bar of one
        // beat with offset 3 ends on beat 1 + 3 - 1 = 3.
        if (grid != nullptr && index > 0 && a == 0)
            lastBeat = static_cast<int> (grid->barStarts[index] - grid->barStarts[index - 1])
                       + static_cast<int> (grid->bars[index - 1].leadingOffset) - 1;
        const int secondBeat = (a + 1) % n;

        const auto c = findDownbeatCandidates (entries, position, lastBeat, secondBeat, bar, downbeat);
        position = c.stop;

        // An exact hit wins. Otherwise a neighbour is taken only if the snapping carried it away
        // from where it was played towards its present beat from the downbeat's side: with beats
        // every 0.5 s and a downbeat at 10.0, a chord from 10.3 snapped to 10.5 and returns to
        // 10.0, while one from 10.6 stays.
        int target = c.exact;
        if (target < 0 && c.early >= 0 && entries[static_cast<size_t> (c.early)].time > entries[static_cast<size_t> (c.early)].initialTime)
            target = c.early;
        if (target < 0 && c.late >= 0 && entries[static_cast<size_t> (c.late)].time < entries[static_cast<size_t> (c.late)].initialTime)
            target = c.late;

        if (downbeat <= prev)
            downbeat = prev + halfBeatSpacingAt (beats, downbeat, minSpacing);
        if (grid == nullptr)
            downbeat = toFloat (downbeat);

        if (target >= 0)
        {
            auto& e = entries[static_cast<size_t> (target)];
            // An exact hit passes through here too; its time does not change, but it receives the
            // bar and beat of the downbeat.
            writeStart (e, downbeat, undoManager);
            e.bar = bar;
            e.beat = a;
        }
        prev = downbeat;
    }
}

void assignBeatPositionsToChords (std::vector<ChordTimingEntry>& entries, double minSpacing,
                                  juce::UndoManager* undoManager, BeatsDataModel& beats)
{
    // Without beats every chord would land on one time and then be pushed apart: leave them.
    if (entries.empty() || ! hasBeats (beats))
        return;
    const auto timings = beats.getBeatTimings();
    const auto* grid = timings->exactGrid.get();

    // 1. Every start onto its nearest beat.
    double prev = -1.0;
    for (auto& e : entries)
    {
        if (grid == nullptr)
        {
            e.time = toFloat (e.time);
            // The original start is rounded as well, since the downbeat pass compares it with the
            // snapped time to tell which way the chord moved.
            e.initialTime = toFloat (e.initialTime);
        }
        double t = e.time;
        if (! std::isfinite (t))
            continue; // nothing to snap; the ordering pass places it after its neighbour
        if (t == 0.0)
        {
            // The chord keeps bar and beat -1 here, but still counts as the predecessor the next
            // start must follow.
            prev = 0.0;
            continue;
        }

        const auto snapped = grid != nullptr ? nearestGridBeat (*grid, t) : nearestBarListBeat (beats, t);
        t = snapped.time;
        // Chords that share a beat are spread by half beats: with beats every 0.5 s, three chords
        // nearest to 10.0 go to 10.0, 10.25 and 10.5. They keep the bar and beat of the beat they
        // snapped to.
        if (t < prev || std::abs (t - prev) < kSameStart)
            t = prev + halfBeatSpacingAt (beats, t, minSpacing);
        if (grid == nullptr)
            t = toFloat (t);

        writeStart (e, t, undoManager);
        e.bar = snapped.bar;
        e.beat = snapped.beat;
        prev = t;
    }

    // 2. Chords one beat beside a downbeat onto it.
    snapChordsToDownbeats (entries, 0, undoManager, beats, minSpacing);

    // 3. Strictly rising starts. The markers are written on both paths, so that the lane's
    // markers stay in time order.
    prev = entries.front().time;
    for (size_t i = 1; i < entries.size(); ++i)
    {
        auto& e = entries[i];
        double t = e.time;
        // Negated so that a NaN start also counts as not later and gets a place. Two starts at 4.0
        // with a spacing of 0.1 become 4.0 and 4.1. The finite test keeps a broken predecessor
        // from spreading to the chords after it.
        if (! (t > prev) && std::isfinite (prev))
            t = prev + minSpacing;
        if (grid == nullptr)
            t = toFloat (t);
        if (t != e.time)
            writeStart (e, t, undoManager);
        prev = t;
    }
}
