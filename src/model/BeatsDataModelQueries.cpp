// BeatsDataModel: snapping, bar/beat/tempo queries and bar positions. Every query has an exact-grid
// form and a plain bar-list form.
#include "model/BeatsDataModel.h"

#include "app/Identifiers.h"

#include <algorithm>
#include <cmath>

namespace
{
// Times are in seconds, so this is ten microseconds: getPreviousBarStart and
// rangeCrossesTimeSignature treat two times closer than this as the same.
constexpr double kSameTime = 1.0e-5;
}

// Skips the entries that share this entry's bar number and stops at the first one of another bar.
// The last bar gives end(), so callers must test the result before reading it.
BeatsDataModel::Iterator BeatsDataModel::nextBarLine (Iterator entry) const
{
    const auto end = timings->entries.end();
    if (entry == end)
        return end;
    auto n = std::next (entry);
    while (n != end && n->bar == entry->bar)
        ++n;
    return n;
}

// The first loop leaves the entry's own bar, which lands on the last entry of the bar before; the
// second walks back to that bar's beat 1. Both stop at the first entry, whatever its beat is.
BeatsDataModel::Iterator BeatsDataModel::previousBarStart (Iterator entry) const
{
    const auto begin = timings->entries.begin();
    if (entry == begin)
        return begin;
    auto p = std::prev (entry);
    while (p != begin && p->bar == entry->bar)
        --p;
    while (p != begin && p->beat != 1)
        --p;
    return p;
}

//==============================================================================
SnappingValue BeatsDataModel::getSnapping() const { return snapping.get(); }
bool BeatsDataModel::isGridShown() const { return showGrid.get(); }
float BeatsDataModel::getAverageBpm() const { return avgBpm.get(); }

SnappingValue BeatsDataModel::resolveSnapping (SnappingValue requested) const
{
    // A requested oneBeat becomes beat here, but a stored oneBeat does so only with an exact grid.
    // The autoSnap test comes last so that it also catches a stored autoSnap, which ends up as
    // halfNote.
    auto v = requested;
    if (v == SnappingValue::oneBeat)
        v = SnappingValue::beat;
    if (v == SnappingValue::songSetting)
    {
        v = snapping.get();
        if (v == SnappingValue::oneBeat && timings->exactGrid != nullptr)
            v = SnappingValue::beat;
    }
    if (v == SnappingValue::autoSnap)
        v = SnappingValue::halfNote;
    return v;
}

void BeatsDataModel::setSnapping (SnappingValue value, juce::UndoManager* undoManager)
{
    // The property is also written when the value is unchanged but the state does not hold it yet,
    // so the setting becomes explicit.
    if (snapping.get() != value || ! state.hasProperty (IDs::Snapping))
        state.setProperty (IDs::Snapping, (int) value, undoManager);
}

void BeatsDataModel::setGridShown (bool shown)
{
    // Showing or hiding the grid passes no undo manager, so it is not an undoable step.
    if (showGrid.get() != shown || ! state.hasProperty (IDs::ShowGrid))
        state.setProperty (IDs::ShowGrid, shown, nullptr);
}

double BeatsDataModel::snapTimeToGrid (double t, SnappingValue requested, double tolerance) const
{
    const auto* grid = timings->exactGrid.get();
    // This form and snapTime hand over to each other on the same exactGrid test, in opposite
    // cases, so the calls cannot loop. Without a grid the result has float precision.
    if (grid == nullptr)
        return snapTime (t, requested, tolerance);

    const auto k = resolveSnapping (requested);
    if (k == SnappingValue::bar)
        return grid->getBoundaryTime (grid->findNearestBarLine (t));
    if (k == SnappingValue::barIfClose)
        return snapToNearBarLine (t, tolerance);

    const double g = Snapping::getStepInBeats (k);
    if (g <= 0.0)
        return t;
    const auto cell = grid->findGridCell (t, g);
    // A tie goes to the end of the cell: in a cell from 1.0 to 1.5, a time of 1.25 snaps to 1.5.
    return (t - cell.start >= cell.end - t) ? cell.end : cell.start;
}

float BeatsDataModel::snapTime (double t, SnappingValue requested, double tolerance) const
{
    if (timings->exactGrid != nullptr)
        return float (snapTimeToGrid (t, requested, tolerance));

    const auto k = resolveSnapping (requested);
    if (k == SnappingValue::bar)
    {
        auto it = findNearestBar (t);
        // With no bars there is nothing to snap to, and the time comes back as it was.
        return it == timings->entries.end() ? float (t) : it->time;
    }
    if (k == SnappingValue::barIfClose)
        return float (snapToNearBarLine (t, tolerance));

    const double g = Snapping::getStepInBeats (k);
    // An empty list leaves the time alone (findNearestBeat would answer 0).
    if (g <= 0.0 || timings->entries.empty())
        return float (t);
    return findNearestBeat (t, g).time;
}

double BeatsDataModel::snapToNearBarLine (double t, double tolerance) const
{
    // Needed before the list form below, which reads the found entry without testing it.
    if (timings->entries.empty())
        return t;

    double s = 0.0, e = 0.0;
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto b = grid->findBarAt (t);
        s = grid->getBoundaryTime (b);
        // Past the last bar, b is already the number of bars, so both ends become the final bar
        // line.
        e = grid->getBoundaryTime (std::min (b + 1, grid->getNumBars()));
    }
    else
    {
        const auto it = timings->findBarAt (t);
        const auto n = nextBarLine (it);
        s = it->time;
        // The last entry has no bar line after it, so the bar gets zero length and the tolerance
        // alone sets the catch zone.
        e = n == timings->entries.end() ? s : double (n->time);
    }

    // The catch zone is an eighth of the bar, or the tolerance if that is wider. For a bar from
    // 2.0 to 4.0 and a tolerance of 0.1 it is 0.25: 2.2 goes to 2.0, 3.8 goes to 4.0 and 3.0
    // stays. The start is tested first, so it wins when both lines are in reach.
    const double catchZone = std::max ((e - s) / 8.0, tolerance);
    if (std::abs (t - s) <= catchZone)
        return s;
    if (std::abs (e - t) <= catchZone)
        return e;
    return t;
}

int BeatsDataModel::getSnapDivisionsPerBar (int n, SnappingValue fallback) const
{
    // The stored setting decides the division, and the fallback counts only while that setting is
    // autoSnap.
    auto v = snapping.get();
    if (v == SnappingValue::autoSnap)
        v = fallback;

    switch (v)
    {
        // Here n is the number of beats in the bar. Half notes and the two widest triplets give a
        // fixed count per bar whatever n is, while the rest scale with it: sixteenths in a bar of
        // 3 give 12.
        case SnappingValue::halfNote:            return 2;
        case SnappingValue::beat:                return n;
        case SnappingValue::eighth:              return 2 * n;
        case SnappingValue::sixteenth:           return 4 * n;
        case SnappingValue::thirtySecond:        return 8 * n;
        case SnappingValue::sixtyFourth:         return 16 * n;
        case SnappingValue::hundredTwentyEighth: return 32 * n;
        case SnappingValue::halfTriplet:         return 3;
        case SnappingValue::quarterTriplet:      return 6;
        case SnappingValue::eighthTriplet:       return 3 * n;
        case SnappingValue::sixteenthTriplet:    return 6 * n;
        case SnappingValue::thirtySecondTriplet: return 12 * n;
        case SnappingValue::sixtyFourthTriplet:  return 24 * n;
        // Settings without a division of their own count the whole bar as one cell.
        case SnappingValue::none:
        case SnappingValue::autoSnap:
        case SnappingValue::bar:
        case SnappingValue::barIfClose:
        case SnappingValue::songSetting:
        case SnappingValue::oneBeat:
        default:                                 return 1;
    }
}

float BeatsDataModel::getGridIntervalAt (double t, SnappingValue requested) const
{
    if (const auto* grid = timings->exactGrid.get())
    {
        const double g = Snapping::getStepInBeats (resolveSnapping (requested));
        if (g > 0.0)
        {
            const auto cell = grid->findGridCell (t, g);
            return float (cell.end - cell.start);
        }
        // A setting with no step in beats falls back to the length of the whole bar, or 0 past the
        // last bar.
        const auto b = grid->findBarAt (t);
        if (b >= grid->getNumBars())
            return 0.0f;
        return float (grid->getBoundaryTime (b + 1) - grid->getBoundaryTime (b));
    }

    const auto& e = timings->entries;
    if (e.size() < 2)
        return 0.05f;

    // Times past the end are pulled back to the last entry but one, so that the bar found normally
    // has a bar line after it to measure to.
    const double clamped = std::clamp (t, 0.0, double (e[e.size() - 2].time));
    const auto it = timings->findBarAt (clamped);
    auto n = nextBarLine (it);
    if (n == e.end())
        return 0.05f;
    const double start = it->time;
    const double length = double (n->time) - start;
    // The signature is read at the middle of the bar, clear of a change that sits on either bar
    // line.
    const int numerator = std::max (1, signatureInForceAt (start + length * 0.5).numerator);
    const int divisions = std::max (1, getSnapDivisionsPerBar (numerator, resolveSnapping (requested)));
    // A 2 second bar of 4 beats set to eighths has 8 divisions, so the interval is 0.25.
    return float (length / double (divisions));
}

//==============================================================================
void BeatsDataModel::getBarBeatAtTime (double t, int& bar, int& beat, float& bpmAtTime) const
{
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto a = grid->findBarAt (t);
        bar = int (a);
        // Past the last bar there are no beats to look up: the answer is the bar count, beat 1 and
        // a tempo of 0, which callers can read as no tempo.
        if (a >= grid->getNumBars())
        {
            beat = 1;
            bpmAtTime = 0.0f;
            return;
        }
        const auto c = size_t (grid->barStarts[a]);
        const auto d = size_t (grid->barStarts[a + 1]);
        // The beat is held between this bar's first and last beat, so the barStarts of this bar
        // and the next decide which bar it belongs to.
        const auto e = std::clamp (grid->exactBeatTimes->findBeatAt (t), c, d - 1);
        // The leading offset shifts the count for a bar that does not begin on its first beat:
        // with an offset of 2, its first beat is reported as 3.
        beat = int (e - c) + int (grid->bars[a].leadingOffset) + 1;
        const double average = grid->getAverageBeatLength (a);
        // The tempo is in quarter notes: beats of 0.25 seconds over a denominator of 8 give 240 /
        // (0.25 * 8) = 120.
        bpmAtTime = average > 0.0 ? float (240.0 / (average * double (grid->bars[a].denominator))) : 0.0f;
        return;
    }

    const auto& entries = timings->entries;
    const auto it = timings->findBarAt (t);
    const auto n = nextBarLine (it);
    // The last entry only closes the bar before it, so a time there has no bar length and gets no
    // tempo.
    if (it == entries.end() || n == entries.end())
    {
        bar = int (entries.size());
        beat = 1;
        bpmAtTime = 0.0f;
        return;
    }

    bar = it->bar;
    const auto sig = signatureInForceAt (it->time);
    const int numerator = std::max (1, sig.numerator);
    const double start = it->time;
    const double length = double (n->time) - start;
    if (! (length > 0.0))
    {
        // Two bar lines at one time: no tempo rather than an infinite one.
        beat = 1;
        bpmAtTime = 0.0f;
        return;
    }
    // A 6/8 bar of 1.5 seconds gives 6 * 240 / (1.5 * 8) = 120 quarter notes per minute.
    bpmAtTime = float (double (numerator) * 240.0 / (length * double (std::max (1, sig.denominator))));
    // The small addition lets a time that rounding left just short of a beat count as that beat:
    // 1.99995 beats into the bar becomes 2, which is reported as beat 3.
    const double position = std::floor ((t - start) / (length / double (numerator)) + 0.0001);
    // Keeps the beat between 1 and the numerator even when the time lies outside the bar found.
    beat = int (std::clamp (position, 0.0, double (numerator - 1))) + 1;
}

void BeatsDataModel::getBarBeatShownAtTime (double t, int& bar, int& beat, float& bpmAtTime) const
{
    getBarBeatAtTime (t, bar, beat, bpmAtTime);
    if (t < 0.0 || timings == nullptr || timings->size() < 2 || bpmAtTime == 0.0f)
        return;
    const double start = BeatTimings::getBeatTime (*timings, timeSignatures, bar, beat);
    if (start >= 0.0)
        return;

    // The beat after it: the next one in the bar, else the next bar's first (the beat time stays
    // put past a bar's last beat).
    int nextBar = bar, nextBeat = beat + 1;
    double next = BeatTimings::getBeatTime (*timings, timeSignatures, nextBar, nextBeat);
    if (! (next > start))
    {
        nextBar = bar + 1;
        nextBeat = 1;
        next = BeatTimings::getBeatTime (*timings, timeSignatures, nextBar, nextBeat);
    }
    // The following beat is taken only if it still lies ahead of t.
    if (! (next > t))
        return;

    bar = nextBar;
    beat = nextBeat;
    int b = 0, n = 0;
    float nextBpm = 0.0f;
    // Only the tempo is wanted from this call. If there is none at that beat, the tempo found
    // first is kept.
    getBarBeatAtTime (next, b, n, nextBpm);
    if (nextBpm > 0.0f)
        bpmAtTime = nextBpm;
}

float BeatsDataModel::getBpmAtTime (float time) const
{
    int bar = 0, beat = 1;
    float result = 0.0f;
    getBarBeatAtTime (time, bar, beat, result);
    return result;
}

TimeSignatureInfo BeatsDataModel::getTimeSignatureAtTime (double t) const
{
    const TimeSignatureInfo fallback { 0.0, 4, 4, 0, false };
    if (const auto* grid = timings->exactGrid.get())
    {
        if (gridTimeSignatures.empty())
            return fallback;
        // A time past the end counts as the last bar, so the final signature stays in force there.
        const auto c = std::min (grid->findBarAt (t), grid->getNumBars() > 0 ? grid->getNumBars() - 1 : 0);
        auto result = gridTimeSignatures.front();
        // The last match wins, so the list has to be in bar order. With signatures at bars 0 and
        // 8, bar 5 gets the first and bar 10 the second; if none matches, the front one stands.
        for (const auto& sig : gridTimeSignatures)
            if (sig.barNumber >= 0 && size_t (sig.barNumber) <= c)
                result = sig;
        return result;
    }

    const auto& e = timings->entries;
    if (timeSignatures == nullptr || e.size() < 2)
        return fallback;

    const double clamped = std::clamp (t, 0.0, double (e[e.size() - 2].time));
    const auto it = timings->findBarAt (clamped);
    auto n = nextBarLine (it);
    // Without a following bar line the midpoint below becomes the entry's own time.
    if (n == e.end())
        n = it;
    TimeSignatureInfo info = fallback;
    timeSignatures->getTimeSignatureAt ((double (it->time) + double (n->time)) * 0.5, info);
    return info;
}

int BeatsDataModel::getBeatsPerBarAtTime (double t) const
{
    if (const auto* grid = timings->exactGrid.get())
    {
        // An empty grid has no last bar to clamp to, so this must come before the index below.
        if (grid->getNumBars() == 0)
            return 4;
        return int (grid->bars[std::min (grid->findBarAt (t), grid->getNumBars() - 1)].numerator);
    }
    return timeSignatures != nullptr ? timeSignatures->getBeatsPerBarAt (t) : 4;
}

BeatsDataModel::Iterator BeatsDataModel::findNearestBar (double t) const
{
    const auto& e = timings->entries;
    if (e.empty())
        return e.end();

    // The grid's bar line number is used directly as an index into the entries, which relies on
    // one entry per bar line.
    if (const auto* grid = timings->exactGrid.get())
        return e.begin() + std::ptrdiff_t (std::min (grid->findNearestBarLine (t), e.size() - 1));

    const auto it = timings->findBarAt (t);
    const auto n = nextBarLine (it);
    // Halfway between two bar lines the later one wins: with lines at 2.0 and 4.0, 3.0 gives 4.0.
    if (n != e.end() && double (n->time) - t <= t - double (it->time))
        return n;
    return it;
}

BeatsDataModel::NearestBeat BeatsDataModel::findNearestBeat (double t, double stepBeats) const
{
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto cell = grid->findGridCell (t, stepBeats);
        // An exact tie goes to the end of the cell. The bar returned is the cell's own, even when
        // the chosen end is the next bar's line.
        if (cell.end - t > t - cell.start)
            return { cell.cellIndex, int (cell.bar), float (cell.start) };
        return { cell.nextCellIndex, int (cell.bar), float (cell.end) };
    }

    const auto& e = timings->entries;
    if (e.empty())
        return {};
    const auto it = timings->findBarAt (t);
    const auto n = nextBarLine (it);
    if (n == e.end())
        return { 0, 0, it->time };

    const double start = it->time;
    const double length = double (n->time) - start;
    const int numerator = std::max (1, signatureInForceAt (start + length * 0.5).numerator);
    double step = stepBeats;
    // A half-note step becomes half the bar's beats, rounded down and at least 1: 2 beats for a
    // numerator of 4, 3 for 6 and 1 for 3.
    if (step == 2.0)
        step = double (std::max (1, numerator / 2));
    const double beatLength = length / double (numerator);
    if (! (beatLength > 0.0) || ! (step > 0.0))
        return { 0, it->bar, it->time };

    // Counts whole steps from the bar start, rounded to the nearest. With a start of 2.0, beats of
    // 0.5 and a step of 1, a time of 2.8 gives floor (1.6 + 0.5) = 2, hence 3.0.
    const double h = std::floor ((t - start) / (beatLength * step) + 0.5);
    // The clamp keeps the conversion to int in range; the time is worked out from the unclamped
    // count.
    return { int (std::clamp (h, -1.0e9, 1.0e9)), it->bar, float (start + h * step * beatLength) };
}

float BeatsDataModel::getBeatLengthInBar (Iterator entry) const
{
    const auto& e = timings->entries;
    if (entry == e.end())
        return 0.0f;

    if (const auto* grid = timings->exactGrid.get())
        return float (grid->getAverageBeatLength (size_t (entry - e.begin())));

    // An entry that is not on beat 1 moves on to the next bar line, so the length is measured
    // between two bar lines.
    if (entry->beat != 1)
        entry = nextBarLine (entry);
    if (entry == e.end())
        return 0.0f;
    const auto n = nextBarLine (entry);
    if (n == e.end())
        return 0.0f;
    const double start = entry->time;
    const double length = double (n->time) - start;
    return float (length / double (std::max (1, signatureInForceAt (start + length * 0.5).numerator)));
}

float BeatsDataModel::getAverageBeatLengthOfBar (int bar) const
{
    const auto& e = timings->entries;
    if (e.empty())
        return 0.0f;
    // The bar number serves as an index into the entries and is not compared with their bar
    // fields. Numbers out of range use the first or last entry.
    const auto index = size_t (std::clamp (bar, 0, int (e.size()) - 1));

    if (const auto* grid = timings->exactGrid.get())
        return float (grid->getAverageBeatLength (index));

    const auto it = e.begin() + std::ptrdiff_t (index);
    const auto n = nextBarLine (it);
    if (n == e.end())
        return 0.0f;
    return float ((double (n->time) - double (it->time)) / double (std::max (1, signatureInForceAt (it->time).numerator)));
}

double BeatsDataModel::getBeatLengthAt (double t) const
{
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto& times = grid->getTimes();
        if (times.size() < 2)
            return 0.0;
        const auto i = grid->exactBeatTimes->findBeatAt (t);
        // The last beat has no successor, so it borrows the interval before it; the size check
        // above guarantees there is one.
        return i + 1 < times.size() ? times[i + 1] - times[i] : times[i] - times[i - 1];
    }
    return getBeatLengthInBar (timings->findBarAt (t));
}

double BeatsDataModel::getPreviousBarStart (double t) const
{
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto s = grid->findBarAt (t);
        // Exactly on a bar line the answer is the line before it, so repeated calls keep moving
        // back: with lines at 0, 2 and 4, 3 gives 2 and then 2 gives 0.
        if (t > grid->getBoundaryTime (s))
            return grid->getBoundaryTime (s);
        if (s > 0)
            return grid->getBoundaryTime (s - 1);
        return 0.0;
    }

    const auto& e = timings->entries;
    if (e.empty())
        return 0.0;
    const auto it = timings->findBarAt (t);
    // Away from the bar line the answer is the current bar's start, or 0 for a time before it.
    // Within kSameTime the time counts as on the line and the search goes one bar further back.
    if (std::abs (t - double (it->time)) >= kSameTime)
        return t >= double (it->time) ? double (it->time) : 0.0;
    if (it == e.begin())
        return 0.0;
    return previousBarStart (it)->time;
}

double BeatsDataModel::getNextBarStart (double t) const
{
    if (const auto* grid = timings->exactGrid.get())
    {
        auto b = grid->findBarAt (t);
        // A time on or after the bar's start moves to the next line, capped at the final one. A
        // time before the first line gets that first line.
        if (t >= grid->getBoundaryTime (b))
            b = std::min (b + 1, grid->getNumBars());
        return grid->getBoundaryTime (b);
    }

    const auto& e = timings->entries;
    if (e.empty())
        return 0.0;
    const auto it = timings->findBarAt (t);
    if (t < double (it->time))
        return it->time;
    const auto n = nextBarLine (it);
    // In the last bar the answer is the last entry's time, which may lie before t.
    return n == e.end() ? double (e.back().time) : double (n->time);
}

double BeatsDataModel::getPreviousBeatTime (double t) const
{
    if (timings->entries.empty())
        return 0.0;
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto first = size_t (grid->barStarts.front());
        const auto last = size_t (grid->barStarts.back());
        // The beat is held between the first and last bar lines, so beats outside the bars are not
        // returned. With beats every 0.5 from 0, 1.1 is nearest to 1.0 and the answer is 0.5.
        const auto k = std::clamp (grid->exactBeatTimes->findNearestBeat (t), first, last);
        return grid->getTimes()[k > first ? k - 1 : first];
    }
    // The list form shifts the time back by one beat length and rounds to the nearest beat: 1.1
    // becomes 0.6 and then 0.5. getNextBeatTime does the same forwards.
    const double length = getBeatLengthInBar (timings->findBarAt (t));
    return findNearestBeat (t - length, 1.0).time;
}

double BeatsDataModel::getNextBeatTime (double t) const
{
    if (timings->entries.empty())
        return 0.0;
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto first = size_t (grid->barStarts.front());
        const auto last = size_t (grid->barStarts.back());
        const auto k = std::clamp (grid->exactBeatTimes->findNearestBeat (t), first, last);
        // At the last bar line the answer stays on that line.
        return grid->getTimes()[std::min (k + 1, last)];
    }
    const double length = getBeatLengthInBar (timings->findBarAt (t));
    return findNearestBeat (t + length, 1.0).time;
}

bool BeatsDataModel::rangeCrossesTimeSignature (juce::Range<double> range) const
{
    if (timeSignatures == nullptr)
        return false;
    const int a = timeSignatures->getTimeSignatureIndexAt (range.getStart());
    const int b = timeSignatures->getTimeSignatureIndexAt (range.getEnd());
    // The same index means no crossing, and a jump of more than one always counts as one. Only
    // neighbouring signatures need the closer look below.
    if (b - a != 1)
        return a != b;
    // A range that ends right where the first signature ends only touches the change, so it does
    // not cross it.
    return std::abs (range.getEnd() - timeSignatures->getTimeSignatureEndTime (range.getStart())) >= kSameTime;
}

double BeatsDataModel::toExactBarTime (double t, const ExactBeatGrid* grid) const
{
    if (grid == nullptr)
        grid = timings->exactGrid.get();
    if (grid == nullptr)
        return t;

    const auto i = grid->findBarAt (t);
    // Rounding to float can move a time to either side of its bar line, so both the line at or
    // before t and the one after it are tried.
    for (auto j = i; j <= std::min (i + 1, grid->getNumBars()); ++j)
    {
        const double boundary = grid->getBoundaryTime (j);
        // The exact comparison is deliberate: only a time equal to the float form of a bar line
        // gets the full double value back, and others are returned unchanged.
        if (t == double (float (boundary)))
            return boundary;
    }
    return t;
}

void BeatsDataModel::snapSelectedMarkersToGrid (const std::vector<juce::ValueTree>& markers, SnappingValue value,
                                                double minGap, juce::UndoManager* undoManager)
{
    double previous = -1.0;
    // Copying a ValueTree copies a handle to shared data, so the write below changes the real
    // marker.
    for (auto marker : markers)
    {
        const auto start = float (marker.getProperty (IDs::startTime, 0.0));
        // A marker at time 0 stays where it is and takes no part in the spacing.
        if (start == 0.0f)
            continue;
        double d = snapTime (start, value, 0.0);
        // A marker that snaps to the time just given to the one before it goes minGap later: two
        // that both snap to 2.0 with a gap of 0.1 end up at 2.0 and 2.1.
        if (d == previous)
            d = previous + minGap;
        previous = d;
        marker.setProperty (IDs::startTime, d, undoManager);
    }
}

void BeatsDataModel::snapMarkersToGrid (juce::ValueTree markers, SnappingValue value, double minGap,
                                        juce::UndoManager* undoManager)
{
    std::vector<juce::ValueTree> children;
    for (const auto& child : markers)
        children.push_back (child);
    snapSelectedMarkersToGrid (children, value, minGap, undoManager);
}

int BeatsDataModel::getSnapCellCount (double t, SnappingValue value) const
{
    const double g = Snapping::getStepInBeats (resolveSnapping (value));
    if (g <= 0.0)
        return 0;
    if (const auto* grid = timings->exactGrid.get())
    {
        if (grid->getNumBars() == 0)
            return 0;
        const auto& m = grid->bars[std::min (grid->findBarAt (t), grid->getNumBars() - 1)];
        // Turns the step from quarter notes into the bar's own beats: in 6/8 a step of 1 covers 2
        // eighths, which gives 3 cells.
        const double cell = double (m.denominator) * 0.25 * g;
        // A partial cell at the end counts as a whole one, so 7/8 with a step of 1 gives 4 cells
        // from 3.5. The small subtraction stops rounding noise from adding another.
        return int (std::ceil (double (m.numerator) / cell - 1.0e-9));
    }
    return int (std::ceil (double (getBeatsPerBarAtTime (t)) / g - 1.0e-9));
}

//==============================================================================
std::pair<bool, double> BeatsDataModel::timeToBarPosition (double x) const
{
    if (const auto* grid = timings->exactGrid.get())
    {
        const auto b = grid->findBarAt (x);
        return { true, double (b) + grid->getBarFraction (b, x) };
    }

    const auto& e = timings->entries;
    const auto it = timings->findBarAt (x);
    if (it == e.end())
        return { false, 0.0 };
    const auto n = nextBarLine (it);
    // Refuses the last entry and bars without a positive length, which would make the division
    // below meaningless.
    if (n == e.end() || ! (it->time < n->time))
        return { false, 0.0 };
    // The whole part is the bar and the rest is how far through it x lies: in bar 3, running from
    // 6.0 to 8.0, 7.0 gives 3.5.
    return { true, double (it->bar) + (x - double (it->time)) / (double (n->time) - double (it->time)) };
}

float BeatsDataModel::fitRangeByBars (juce::Range<float> source, juce::Range<float> target) const
{
    const double a0 = source.getStart(), a1 = source.getEnd();
    const double b0 = target.getStart(), b1 = target.getEnd();
    // The starting answer keeps the source's length in seconds; it stands whenever the bar
    // positions cannot be used.
    double d = b0 + (a1 - a0);

    const auto pa0 = timeToBarPosition (a0);
    const auto pa1 = timeToBarPosition (a1);
    const auto pb0 = timeToBarPosition (b0);
    const auto& e = timings->entries;

    if (pa0.first && pa1.first && pb0.first && e.size() >= 2)
    {
        // Carries the source's length in bars over to the target: a source from bar 1.0 to 3.0
        // placed at 5.5 ends at 7.5, halfway through bar 7.
        const double position = pa1.second - pa0.second + pb0.second;
        const double h = std::floor (position);
        if (h >= 0.0)
        {
            if (const auto* grid = timings->exactGrid.get())
            {
                // A position equal to the bar count is the final bar line and is still allowed.
                if (position <= double (grid->getNumBars()))
                    d = grid->getBarFractionTime (size_t (h), position - h);
            }
            else if (h + 1.0 < double (e.size()))
            {
                // The bar number is used as an index, so this holds for a list with one entry per
                // bar, numbered from 0.
                const auto it = e.begin() + std::ptrdiff_t (h);
                const auto n = nextBarLine (it);
                if (n != e.end() && it->time < n->time)
                    d = double (it->time) + (double (n->time) - double (it->time)) * (position - h);
            }
        }
    }
    // The upper limit is raised to b0 if the target is reversed, because std::clamp requires
    // limits in order.
    return float (std::clamp (d, b0, std::max (b0, b1)));
}
