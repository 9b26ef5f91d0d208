// BeatsDataModel: adding, removing and moving bar lines, the bar drag and beat shifts.
#include "model/BeatsDataModel.h"

#include "model/RepositionSelectedBeatsAction.h"

#include <algorithm>
#include <cmath>

namespace
{
// Two times in seconds closer than this count as one bar line. Only the entry-list path of
// insertBar uses it; the exact-grid path compares converted times for equality.
constexpr double kSameTime = 1.0e-5;
// Smallest distance in seconds that moves of a bar line keep between it and its neighbours.
constexpr double kMinBarGap = 0.1;

// Lists the time of each boundary of the grid. There is one boundary more than there are bars,
// because the last one closes the last bar. The extra reserved slot lets insertBar add a line
// without reallocating.
std::vector<double> boundaryTimes (const ExactBeatGrid& grid)
{
    std::vector<double> times;
    times.reserve (grid.barStarts.size() + 1);
    for (size_t i = 0; i < grid.barStarts.size(); ++i)
        times.push_back (grid.getBoundaryTime (i));
    return times;
}
}

// Adds a bar line at time and returns its bar index, the index of a line already there, or -1 when
// the time can't take one. With an exact grid the new list of boundaries goes through setBarTimes;
// otherwise the entry list is copied and edited, so the installed timings are never changed in
// place.
int BeatsDataModel::insertBar (float time, juce::UndoManager* undoManager, bool notify)
{
    if (const auto* grid = timings->exactGrid.get())
    {
        const double t = toExactBarTime (time);
        const auto i = grid->findBarAt (t);
        // This test comes before the range check, so a time equal to the first boundary returns 0
        // and is not refused as being at or before the start.
        if (t == grid->getBoundaryTime (i))
            return int (i);
        if (t <= grid->getBoundaryTime (0) || i >= grid->getNumBars())
            return -1;

        auto times = boundaryTimes (*grid);
        // The new line splits bar i, so it goes right behind that bar's own start. With boundaries
        // 0, 2, 4 and t = 3, i is 1 and the list becomes 0, 2, 3, 4.
        times.insert (times.begin() + std::ptrdiff_t (i + 1), t);
        setBarTimes (times, undoManager, notify, 0.0, 0.0, 0.0f);
        return int (i) + 1;
    }

    if (timings->entries.empty() || ! std::isfinite (time))
        return -1;

    auto copy = std::make_shared<BeatTimings> (timings->entries);
    auto& e = copy->entries;
    // A bar line before the first one would have to go in front of the lead-in, and one on an
    // existing line would make a bar of no length: neither is a bar line to add.
    if (double (time) < double (e.front().time) - kSameTime)
        return -1;

    const auto found = copy->findBarAt (time);
    if (std::abs (double (found->time) - double (time)) < kSameTime)
        return found->bar;

    // The bar number, and below it the index, are taken out before the insert, because inserting
    // can reallocate the vector and leave found and insertAt dangling.
    const auto foundBar = found->bar;
    auto insertAt = std::next (found);
    while (insertAt != e.end() && insertAt->bar == foundBar)
        ++insertAt;
    const auto index = size_t (insertAt - e.begin());
    e.insert (insertAt, BarBeatEntry { time, foundBar + 1, 1, 0 });
    // The entries behind the new one count up from it. Adding a line within bar 1 of 0, 1, 2, 3
    // gives 0, 1, 2 (new), 3, 4.
    for (size_t i = index + 1; i < e.size(); ++i)
        e[i].bar = e[i - 1].bar + 1;
    updateSamplePositions (*copy, sampleRate);

    if (undoManager != nullptr)
        setBeatTimings (std::move (copy), false, undoManager, notify);
    else
        installBeatTimings (std::move (copy), false, false, notify, false, {}, nullptr, false);
    return foundBar + 1;
}

// Removes a bar line, which joins its bar to the one before it. On an exact grid with boundaries
// 0, 2, 4, 6, removing index 1 leaves 0, 4, 6, so bar 0 now lasts 4 s. Neither the first nor the
// closing boundary of an exact grid can be removed.
void BeatsDataModel::removeBar (int index, juce::UndoManager* undoManager, bool notify)
{
    if (const auto* grid = timings->exactGrid.get())
    {
        if (index <= 0 || size_t (index) >= grid->getNumBars())
            return;
        // A bar line that carries a time signature stays, since the signature would lose the bar
        // it starts on.
        for (const auto& sig : getSignatures())
            if (sig.barNumber == index)
                return;

        auto times = boundaryTimes (*grid);
        times.erase (times.begin() + index);
        setBarTimes (times, undoManager, notify, 0.0, 0.0, 0.0f);
        return;
    }

    if (index < 0 || size_t (index) >= timings->entries.size())
        return;

    auto copy = std::make_shared<BeatTimings> (timings->entries);
    copy->entries.erase (copy->entries.begin() + index);
    renumberBars (*copy, size_t (index));
    updateSamplePositions (*copy, sampleRate);

    if (undoManager != nullptr)
        setBeatTimings (std::move (copy), false, undoManager, notify);
    else
        installBeatTimings (std::move (copy), false, false, notify, false, {}, nullptr, false);
}

// Moves the selected bar lines together so that the first lands on x, as far as the neighbouring
// lines allow. In the exact-grid path a preview installs the result without the undo manager,
// while a final call first fits the grid to the song. The selection is passed by reference, and
// the entry-list path may change it.
void BeatsDataModel::repositionSelectedBars (BarSelection& selection, double x, bool preview,
                                             juce::UndoManager* undoManager, bool notify)
{
    if (selection.first < 0 || ! std::isfinite (x))
        return;

    if (timings->exactGrid != nullptr)
    {
        // During an open drag each move is worked out from the timings saved by beginBarDrag, not
        // from the last preview, so successive previews don't add up. The local shared pointer
        // also keeps g valid when a preview replaces timings.
        const auto startPoint = dragTimings != nullptr && dragTimings->exactGrid != nullptr ? dragTimings : timings;
        const auto& g = *startPoint->exactGrid;
        const auto numBars = g.getNumBars();
        // A selection may reach the closing boundary, so the highest index is numBars and not
        // numBars - 1.
        const auto first = size_t (std::min (selection.first, int (numBars)));
        const auto last = size_t (std::clamp (selection.last, int (first), int (numBars)));
        const double w = g.getBoundaryTime (first);

        // Back at the starting place, the saved timings themselves are reinstalled. commitBarDrag
        // compares pointers, so this lets it see that the grid has not changed.
        if (preview && x == w)
        {
            if (startPoint != timings)
                installBeatTimings (startPoint, true, false, notify, true, {}, nullptr, false);
            return;
        }

        double d = x - w;
        if (first > 0)
            d = std::max (d, g.getBoundaryTime (first - 1) + kMinBarGap - w);
        else
            d = std::max (d, -g.getBoundaryTime (1));
        if (last + 1 <= numBars)
            d = std::min (d, g.getBoundaryTime (last + 1) - kMinBarGap - g.getBoundaryTime (last));

        // The grid on show already has the line at this place, for instance while the pointer
        // moves on beyond a limit, so there is nothing to install.
        if (preview && w + d == timings->exactGrid->getBoundaryTime (first))
            return;

        auto moved = d != 0.0 ? BeatTimings::fromExactGrid (g.withBarRangeMoved (first, last, d)) : startPoint;
        if (moved == nullptr)
            return;

        if (preview)
        {
            installBeatTimings (moved, true, false, notify, true, {}, nullptr, false);
            return;
        }

        // The second argument counts the bars up to and including the one with the last time
        // signature. The fitted grid replaces the moved one only when its number of bar starts
        // differs.
        auto fitted = moved->exactGrid->fitToTime (audioLength.get(), size_t (lastSignatureBarNumber() + 1));
        if (fitted != nullptr && fitted->barStarts.size() != moved->exactGrid->barStarts.size())
            if (auto fittedTimings = BeatTimings::fromExactGrid (fitted))
                moved = fittedTimings;
        setBeatTimings (moved, true, undoManager, notify);
        return;
    }

    // The undo manager takes ownership of the action, so it must not be deleted here.
    if (undoManager != nullptr)
    {
        undoManager->perform (new RepositionSelectedBeatsAction (this, timeSignatures, selection, float (x)),
                              "Change bar timings");
        return;
    }

    const auto& current = timings->entries;
    if (current.empty())
        return;

    auto copy = std::make_shared<BeatTimings> (current);
    auto& e = copy->entries;
    const auto firstIndex = size_t (std::clamp (selection.first, 0, int (e.size()) - 1));
    const auto p = e.begin() + std::ptrdiff_t (firstIndex);

    // Steps from an entry to the first entry of a later bar, passing over further entries of the
    // same bar. Returns end() when there is none.
    auto nextLine = [&e] (std::vector<BarBeatEntry>::iterator it)
    {
        auto n = std::next (it);
        while (n != e.end() && n->bar == it->bar)
            ++n;
        return n;
    };

    // The last bar has no following line. Setting r to p makes its length a - w count as zero, and
    // r != p below tells this case apart.
    auto r = nextLine (p);
    if (r == e.end())
        r = p;
    const double w = p->time;
    const double a = r->time;

    if (p != e.begin())
    {
        auto q = std::prev (p);
        // Goes back out of the selected bar and then on to beat 1 of the bar before it, so the gap
        // is measured from a bar line and not from a beat inside the bar.
        while (q != e.begin() && q->bar == p->bar)
            --q;
        while (q != e.begin() && q->beat != 1)
            --q;
        if (x < double (q->time) + kMinBarGap)
            x = double (q->time) + kMinBarGap;
    }

    // Without r != p the last line would be held 0.1 s before its own place, because a equals w
    // there.
    if (selection.first == selection.last && r != p && x > a - kMinBarGap)
        x = a - kMinBarGap;

    // Several bars: keep the last selected bar line 0.1 s before the line that follows the
    // selection, so the list stays in order.
    if (selection.last > selection.first)
    {
        auto lastSel = e.begin();
        for (auto it = p; it != e.end() && it->bar <= selection.last; ++it)
            lastSel = it;
        const auto after = nextLine (lastSel);
        if (after != e.end())
            x = std::min (x, w + (double (after->time) - kMinBarGap - double (lastSel->time)));
    }

    // The first line may go no further below zero than the length of its bar. With w = 0 and a =
    // 2, an x of -3 becomes -2.
    double newStart = x;
    if (selection.first == 0 && w - a > x)
        newStart = w - a;

    const float delta = float (newStart - w);
    // One common delta keeps the distances inside the selection, apart from float rounding.
    for (auto it = p; it != e.end() && it->bar <= selection.last; ++it)
        it->time += delta;

    // The selection reaches the end of the list, so moving it can change how many bars are needed
    // up to the song end. The selection is then set to run to the new last entry, and first is
    // pulled back if it would lie beyond it.
    if (int (e.size()) == selection.last + 1)
    {
        extendBarsToSongEnd (*copy);
        selection.last = int (e.size()) - 1;
        selection.first = std::min (selection.first, selection.last);
    }

    updateSamplePositions (*copy, sampleRate);
    setBeatTimings (std::move (copy), true, nullptr, notify);
}

//==============================================================================
void BeatsDataModel::beginBarDrag()
{
    // A second call during an open drag must not overwrite the saved start, or cancelBarDrag would
    // return to a preview. The drag state exists only for exact grids.
    if (dragTimings != nullptr || timings->exactGrid == nullptr)
        return;
    dragTimings = timings;
    dragPreviewBpm = 0.0f;
    dragPreviewShown = false;
    dragTimeSignatures = timeSignatures != nullptr ? timeSignatures->saveState() : TimeSignatureSnapshot {};
}

// Previews dragging a bar line by changing the tempo from the start of the bar before it to the
// song end. The position is measured against the saved start grid, and nothing is recorded for
// undo until commitBarDrag.
void BeatsDataModel::dragBar (int index, double t)
{
    if (dragTimings == nullptr || index <= 0 || dragTimings->exactGrid == nullptr)
        return;
    const auto& g = *dragTimings->exactGrid;
    if (size_t (index) > g.getNumBars())
        return;

    const double barStart = g.getBoundaryTime (size_t (index));
    if (t != barStart)
    {
        const double a = g.getBoundaryTime (size_t (index - 1));
        const auto& meter = g.bars[size_t (index - 1)];
        // One bar lasts numerator * 240 / (bpm * denominator) seconds, solved here for the BPM. In
        // 4/4 with a = 2 and t = 4.1 this is 960 / (2.1 * 4) = 114.3, rounded to 114. The 0.001
        // floor keeps the divisor positive when the line is dragged to or before a.
        const double raw = double (meter.numerator) * 240.0 / (std::max (t - a, 0.001) * double (meter.denominator));
        const float previewBpm = float (std::round (std::clamp (raw, double (minBpm), double (maxBpm))));
        // Small movements that round to the same BPM don't rebuild the preview.
        if (previewBpm != dragPreviewBpm)
        {
            dragPreviewBpm = previewBpm;
            {
                // Signatures and timings go back to the saved start before the new tempo is
                // applied, so each preview replaces the one before. The guard ends with this
                // block, before setBpmInRange runs.
                const juce::ScopedValueSetter<bool> guard (updating, true);
                if (timeSignatures != nullptr)
                    timeSignatures->restoreState (dragTimeSignatures, false);
                setCurrentBeatTimings (dragTimings);
            }
            setBpmInRange ({ a, std::max (audioLength.get(), a) }, previewBpm, true, nullptr, true);
        }
        return;
    }

    // The line is back where it began. Clearing the BPM makes the next movement build a preview
    // again, even at the same tempo as the last one.
    dragPreviewBpm = 0.0f;
    if (timings != dragTimings)
        applyBeatTimingsAndTimeSignatures (dragTimings, dragTimeSignatures, true);
}

// Works only between beginBarDrag and its commit or cancel. It passes no undo manager, so
// commitBarDrag can record the whole drag as one step.
bool BeatsDataModel::moveTimeSignatureDuringBarDrag (juce::ValueTree marker, double time, bool removeAddedBar)
{
    if (dragTimings == nullptr)
        return false;
    return moveOrDeleteTimeSignature (marker, time, false, removeAddedBar, nullptr, true);
}

// Installs preview timings together with their time signatures. The signatures go first, with
// gridTimeSignatures refreshed from them, so that the timings are installed against matching ones.
void BeatsDataModel::showDragPreview (std::shared_ptr<const BeatTimings> previewTimings, const TimeSignatureSnapshot& snapshot)
{
    if (previewTimings == nullptr)
        return;
    {
        const juce::ScopedValueSetter<bool> guard (updating, true);
        if (timeSignatures != nullptr)
        {
            timeSignatures->restoreState (snapshot, false);
            gridTimeSignatures = timeSignatures->getTimeSignatures();
        }
    }
    // Tells commitBarDrag that a preview was installed, so it does a final install even if the
    // timings end up the same as at the start.
    dragPreviewShown = true;
    installBeatTimings (std::move (previewTimings), false, false, true, true, {}, nullptr, false);
}

// Ends the drag and keeps what is on show. Changed timings are fitted to the song and recorded as
// one undo step, or installed directly without an undo manager.
void BeatsDataModel::commitBarDrag (juce::UndoManager* undoManager)
{
    if (dragTimings == nullptr)
        return;

    // The drag state is emptied before anything is installed, because other methods take a
    // non-null dragTimings to mean that a drag is still open.
    auto start = std::move (dragTimings);
    auto snapshot = std::move (dragTimeSignatures);
    const bool previewShown = dragPreviewShown;
    dragTimings.reset();
    dragTimeSignatures.clear();
    dragPreviewBpm = 0.0f;
    dragPreviewShown = false;

    if (timings != start)
    {
        if (const auto* grid = timings->exactGrid.get())
        {
            auto fitted = grid->fitToTime (audioLength.get(), size_t (lastSignatureBarNumber() + 1));
            if (fitted != nullptr && fitted->barStarts.size() != grid->barStarts.size())
                if (auto fittedTimings = BeatTimings::fromExactGrid (fitted))
                    setCurrentBeatTimings (fittedTimings);
        }

        if (undoManager != nullptr)
        {
            // The model already holds the previewed state, so the state from before the drag has
            // to be handed over for undo to return to it.
            performReplaceAction ("Change bar timings", undoManager,
                                  { .newTimings = timings,
                                    .timeSignaturesFromBars = true,
                                    .notify = true,
                                    .oldTimings = start,
                                    .oldSnapshot = snapshot });
            return;
        }
        installBeatTimings (timings, true, true, true, false, {}, nullptr, false);
        return;
    }

    if (previewShown)
        installBeatTimings (timings, true, true, true, false, {}, nullptr, false);
}

// Ends the drag and puts back both the timings and the time signatures saved by beginBarDrag. As
// in commitBarDrag, the drag state is cleared first.
void BeatsDataModel::cancelBarDrag()
{
    if (dragTimings == nullptr)
        return;
    auto start = std::move (dragTimings);
    auto snapshot = std::move (dragTimeSignatures);
    dragTimings.reset();
    dragTimeSignatures.clear();
    dragPreviewBpm = 0.0f;
    dragPreviewShown = false;
    applyBeatTimingsAndTimeSignatures (start, snapshot, true);
}

//==============================================================================
void BeatsDataModel::shiftBeats (int n, juce::UndoManager* undoManager)
{
    if (const auto* grid = timings->exactGrid.get())
    {
        if (n == 0)
            return;
        if (auto shifted = BeatTimings::fromExactGrid (grid->withBarsShifted (n)))
            setBeatTimings (shifted, true, undoManager, true);
        return;
    }

    const auto& e = timings->entries;
    if (e.empty())
        return;

    // Used as a divisor, so it is at least 1. Without time signatures a bar counts as 4 beats.
    auto beatsPerBarAt = [this] (double t) { return std::max (1, timeSignatures != nullptr ? timeSignatures->getBeatsPerBarAt (t) : 4); };
    auto shifted = std::make_shared<BeatTimings>();
    auto& out = shifted->entries;
    out.reserve (e.size());
    const double songEnd = audioLength.get();

    for (size_t i = 0; i < e.size(); ++i)
    {
        const double t = e[i].time;
        double newTime = t;
        if (n <= 0)
        {
            double o = 0.0;
            int m = 4;
            if (i == 0)
            {
                // The first line has no bar before it, so its own length stands in. With lines at
                // 0 and 2 in 4/4 and n = -1, o is -2 and the line moves to 0 - 2 / 4 = -0.5.
                const double barLength = e.size() > 1 ? double (e[1].time) - t : 0.0;
                o = t - barLength;
                m = beatsPerBarAt (t);
            }
            else
            {
                o = e[i - 1].time;
                m = beatsPerBarAt (o);
            }
            newTime = t + double (n) * (t - o) / double (m);
        }
        else
        {
            if (t > songEnd)
                continue;
            // The last line has no bar after it and takes the length of the bar before; a single
            // entry gets length 0 and stays in place.
            const double next = i + 1 < e.size() ? double (e[i + 1].time)
                                                 : t + (i > 0 ? t - double (e[i - 1].time) : 0.0);
            newTime = t + double (n) * (next - t) / double (beatsPerBarAt (t));
        }
        out.push_back ({ float (newTime), e[i].bar, 1, 0 });
    }

    updateSamplePositions (*shifted, sampleRate);
    applyBeatTimings (shifted, true, undoManager, true);
}

// Tells whether a shift by n beats keeps the bars within reach, without changing anything.
bool BeatsDataModel::canShiftBeats (int n) const
{
    // The first and last bar starts are beat indices and must both stay inside the list of beat
    // times. The signed 64-bit type keeps a negative sum from wrapping. With starts from 0 to 16
    // and 20 times, n = 3 gives 19 and passes, while 4 and -1 fail.
    if (const auto* grid = timings->exactGrid.get())
        return int64_t (grid->barStarts.front()) + n >= 0
               && int64_t (grid->barStarts.back()) + n < int64_t (grid->getTimes().size());

    const auto& e = timings->entries;
    if (e.size() <= 1)
        return false;
    const double b = BeatTimings::getBeatTime (*timings, timeSignatures, 0, 1);
    const double barLength = double (e[1].time) - double (e[0].time);
    const int m = std::max (1, timeSignatures != nullptr ? timeSignatures->getBeatsPerBarAt (e[0].time) : 4);
    const double x = barLength / double (m);
    const auto newFirst = float (b + double (n) * x);
    // The first line must stay less than one bar length before zero, unless there are just two
    // entries, and may not pass the song end. With b = 0 and a 2 s bar of 4 beats, n = -3 gives
    // -1.5 and passes, while -4 gives -2 and fails.
    return (e.size() == 2 || double (newFirst) > -barLength) && ! (double (newFirst) > audioLength.get());
}

//==============================================================================
bool BeatsDataModel::setExactGrid (std::shared_ptr<const ExactBeatGrid> grid, juce::UndoManager* undoManager)
{
    auto newTimings = BeatTimings::fromExactGrid (std::move (grid));
    if (newTimings == nullptr)
        return false;
    setBeatTimings (std::move (newTimings), false, undoManager, true);
    return true;
}

// Installs a grid after fitting its length to the song where needed. A null or empty grid, or one
// that yields no timings, leaves the model as it is.
void BeatsDataModel::applyExactGrid (std::shared_ptr<const ExactBeatGrid> grid, juce::UndoManager* undoManager, bool notify)
{
    if (grid == nullptr || grid->getNumBars() == 0)
        return;

    // Counts the bars that must survive fitting so that each time signature still has its bar,
    // with at least one and at most all of them.
    size_t keep = 1;
    for (const auto& sig : getSignatures())
        keep = std::max (keep, std::min (grid->getNumBars(), grid->findBarAt (sig.startTime) + 1));

    const double songEnd = audioLength.get();
    const auto numBars = grid->getNumBars();
    // Fits when the grid ends at or before the song end, or when its last bar starts after it and
    // may be dropped. With ten 2 s bars, a 25 s song needs more, a 15 s song fewer if keep allows,
    // and a 19 s song leaves the grid alone.
    if (songEnd >= grid->getBoundaryTime (numBars)
        || (keep < numBars && songEnd < grid->getBoundaryTime (numBars - 1)))
        grid = grid->fitToTime (songEnd, keep);

    auto newTimings = BeatTimings::fromExactGrid (std::move (grid));
    if (newTimings == nullptr)
        return;

    if (undoManager != nullptr)
    {
        performReplaceAction ("Change bar timings", undoManager,
                              { .newTimings = newTimings, .notify = notify, .snapTimeSignaturesToBars = true });
        return;
    }
    // Without an undo manager the call may come from within a drag. The two flags then mark the
    // install as a preview, as the other preview installs do.
    const bool dragOpen = dragTimings != nullptr;
    installBeatTimings (newTimings, false, ! dragOpen, notify, dragOpen, {}, nullptr, true);
}

// Rebuilds the exact grid from a list of boundaries, where n times describe n - 1 bars. The times
// must be in ascending order. Callers that only move, add or remove lines pass zeros for the range
// and the BPM.
void BeatsDataModel::setBarTimes (const std::vector<double>& barTimes, juce::UndoManager* undoManager, bool notify,
                                  double rangeStart, double rangeEnd, float bpmInRange)
{
    const auto* grid = timings->exactGrid.get();
    if (grid == nullptr || barTimes.size() < 2)
        return;

    auto signatures = getSignatures();
    if (signatures.empty())
        signatures.push_back ({ 0.0, 4, 4, 0, false });
    // Signature times get the same conversion as bar times, so that the comparison below finds a
    // signature lying exactly on a bar line.
    for (auto& sig : signatures)
        sig.startTime = toExactBarTime (sig.startTime);

    std::vector<BarMeter> meters;
    meters.reserve (barTimes.size() - 1);
    size_t s = 0;
    for (size_t j = 0; j + 1 < barTimes.size(); ++j)
    {
        // Both lists are walked once, and each bar takes the last signature at or before its
        // start. With 4/4 at 0, 3/4 at 4 and boundaries 0, 2, 4, 5.5, the meters are 4/4, 4/4,
        // 3/4.
        while (s + 1 < signatures.size() && signatures[s + 1].startTime <= barTimes[j])
            ++s;
        meters.push_back ({ uint32_t (std::max (1, signatures[s].numerator)), uint32_t (std::max (1, signatures[s].denominator)), 0 });
    }

    applyExactGrid (grid->withBarTimes (barTimes, meters, rangeStart, rangeEnd, double (bpmInRange)), undoManager, notify);
}

// Moves a single bar line, held 0.1 s away from its neighbours. Index 0 instead shifts all lines
// by the same amount.
void BeatsDataModel::setBarTime (int index, double time, juce::UndoManager* undoManager)
{
    const auto& e = timings->entries;
    if (index < 0 || size_t (index) >= e.size() || ! std::isfinite (time))
        return;

    if (const auto* grid = timings->exactGrid.get())
    {
        auto times = boundaryTimes (*grid);
        if (index == 0)
        {
            const double delta = time - times[std::min<size_t> (1, times.size() - 1)];
            for (auto& t : times)
                t += delta;
        }
        else
        {
            const double low = times[size_t (index) - 1] + kMinBarGap;
            // The last line has no upper neighbour, so high is the wanted time itself, and a time
            // below low is refused instead of clamped.
            const double high = size_t (index) + 1 < times.size() ? times[size_t (index) + 1] - kMinBarGap : time;
            // Neighbours less than 0.2 s apart leave no room between the limits, and std::clamp
            // requires low not to exceed high.
            if (low > high)
                return;
            times[size_t (index)] = std::clamp (time, low, high);
        }
        setBarTimes (times, undoManager, true, 0.0, 0.0, 0.0f);
        return;
    }

    auto copy = std::make_shared<BeatTimings> (e);
    auto& c = copy->entries;
    if (index == 0)
    {
        // The shift below is measured from the second entry, so there must be one.
        if (c.size() < 2)
            return;
        const float delta = float (time) - c[1].time;
        for (auto& entry : c)
            entry.time += delta;
    }
    else
    {
        const double low = double (c[size_t (index) - 1].time) + kMinBarGap;
        const double high = size_t (index) + 1 < c.size() ? double (c[size_t (index) + 1].time) - kMinBarGap : time;
        if (low > high)
            return;
        c[size_t (index)].time = float (std::clamp (time, low, high));
    }
    updateSamplePositions (*copy, sampleRate);
    setBeatTimings (std::move (copy), false, undoManager, true);
}

// Keeps the beat times and replaces only which beats start a bar and the meters. Returns false
// without an exact grid or when setExactGrid gets no usable timings.
bool BeatsDataModel::setBarStarts (std::vector<uint32_t> barStartBeats, std::vector<BarMeter> meters,
                                   juce::UndoManager* undoManager)
{
    const auto* grid = timings->exactGrid.get();
    if (grid == nullptr)
        return false;
    return setExactGrid (ExactBeatGrid::create (grid->exactBeatTimes, std::move (barStartBeats), std::move (meters)),
                         undoManager);
}
