// BeatsDataModel: tempo edits and re-laying the bars of a time range.
#include "model/BeatsDataModel.h"

#include "app/CoreServices.h"
#include "app/Identifiers.h"
#include "app/SongDocumentDialogs.h"
#include "model/BeatGridFunctions.h"
#include "model/ExactGridFitter.h"

#include <algorithm>
#include <cmath>

namespace
{
// Seconds within which the end of a range counts as the end of the song.
constexpr double kSameTime = 1.0e-5;
// Seconds within which replaceBeatsInRange takes an old bar line to be the one at the edge of the
// range, and so replaces it.
constexpr double kNearBarLine = 0.2;

}

// Covers each bar by passing the first and last index. An empty list gives last = -1, which
// setBpmForBarRange turns away.
void BeatsDataModel::setBpm (float newBpm, juce::UndoManager* undoManager, bool ask)
{
    setBpmForBarRange (newBpm, undoManager, 0, int (timings->size()) - 1, ask);
}

// Turns bar indices into a time range and hands it to setBpmInRange. The line of bar last ends the
// range, so first = 2 and last = 5 re-lay bars 2, 3 and 4; when last is the final entry the range
// runs to the end of the audio instead.
void BeatsDataModel::setBpmForBarRange (float newBpm, juce::UndoManager* undoManager, int first, int last, bool ask)
{
    const int e = int (timings->size()) - 1;
    if (e < 0 || ! std::isfinite (newBpm))
        return;

    // Clamping has to follow the check for an empty list, because std::clamp needs a lower bound
    // that is not above the upper one.
    last = std::clamp (last, 0, e);
    first = std::clamp (first, 0, e);
    const bool wholeSong = first <= 0 && last >= e;

    const auto* grid = timings->exactGrid.get();
    auto barTime = [this, grid] (int bar)
    {
        // The exact grid gives its boundary in double precision, while the entries hold floats.
        return grid != nullptr ? grid->getBoundaryTime (size_t (bar)) : double (timings->entries[size_t (bar)].time);
    };
    const double start = barTime (first);
    // If last comes before first, the range collapses to an empty one at start instead of running
    // backwards.
    const double end = std::max (start, last < e ? barTime (last) : audioLength.get());
    const float t = std::clamp (newBpm, minBpm, maxBpm);

    // Only a change to the whole song asks first. Cancelling returns before anything has been
    // written.
    if (wholeSong && ask)
    {
        const juce::String title ("Change BPM");
        const juce::String message ("Changing the BPM will change the position of all bar lines to be equally spaced.\n\n"
                                    "Are you sure this is what you want to do?");
        if (! coreServices().getDialogs().askOkCancel (title, message, "Yes", "Cancel"))
            return;
    }

    // Without an exact grid the tempo property is written here. With one, the tempo travels with
    // the new bar times down to setBarTimes.
    if (grid == nullptr)
        state.setProperty (IDs::Bpm, t, undoManager);

    setBpmInRange ({ start, end }, t, true, undoManager, true);
}

// Lays bars of equal length from the range start, using the meter in force. A bar lasts numerator
// * 240 / (denominator * bpm) seconds, so the tempo counts quarter notes: at 120, a 4/4 bar takes
// 4 * 240 / (4 * 120) = 2 s and a 6/8 bar 1.5 s.
void BeatsDataModel::setBpmInRange (juce::Range<double> range, float newBpm, bool keepEnd,
                                    juce::UndoManager* undoManager, bool notify)
{
    // std::clamp would let a NaN through, and it would then spread into each bar time.
    if (! std::isfinite (newBpm))
        return;
    const double t = std::clamp (newBpm, minBpm, maxBpm);
    const double songEnd = audioLength.get();

    if (timings->exactGrid != nullptr)
    {
        const double c = toExactBarTime (range.getStart());
        const double d = toExactBarTime (range.getEnd());
        // Written as a negation so that an empty range, a reversed one and a NaN all stop here.
        if (! (c < d))
            return;

        // The points cut the range into segments: its start, each signature strictly inside it,
        // then its end. Bars are counted afresh from each point with that segment's own meter.
        std::vector<double> points { c };
        for (const auto& sig : getSignatures())
        {
            const double s = toExactBarTime (sig.startTime);
            if (s > c && s < d)
                points.push_back (s);
        }
        // The start is already the smallest point and the end is added after sorting, so only the
        // signatures between them need ordering.
        std::sort (points.begin() + 1, points.end());
        points.push_back (d);

        std::vector<double> times;
        for (size_t i = 0; i + 1 < points.size(); ++i)
        {
            const auto sig = signatureInForceAt (points[i]);
            // The lower limit of 1 keeps a zero numerator or denominator from giving a zero length
            // or a division by zero.
            const double barLength = double (std::max (1, sig.numerator)) * 240.0 / (double (std::max (1, sig.denominator)) * t);
            const double segEnd = points[i + 1];
            int k = 0;
            // Lines stop short of the segment end, because the next segment supplies that line.
            // The last bar may therefore be cut: 2 s bars from 0 to 5 give 0, 2 and 4, and the bar
            // at 4 lasts 1 s.
            for (; k < kMaxExtensionBars && points[i] + double (k) * barLength < segEnd; ++k)
                times.push_back (points[i] + double (k) * barLength);

            if (i + 2 == points.size() && d >= songEnd)
            {
                const double after = points[i] + double (k) * barLength;
                times.push_back (after);
                if (after == d)
                    times.push_back (points[i] + double (k + 1) * barLength);
            }
        }
        // Inside the song the range end is itself a bar line, where the untouched bars take over.
        if (d < songEnd)
            times.push_back (d);

        replaceBarTimesInRange ({ c, std::max (c, d) }, times, undoManager, notify, true, t);
        return;
    }

    // The plain list uses one meter for the whole range, the one in force at its start.
    const auto sig = signatureInForceAt (range.getStart());
    const double barLength = double (std::max (1, sig.numerator)) * 240.0 / (t * double (std::max (1, sig.denominator)));
    std::vector<float> times;
    int k = 0;
    // Unlike the segments above, a line falling exactly on the range end is included here.
    for (; k < kMaxExtensionBars && range.getStart() + double (k) * barLength <= range.getEnd(); ++k)
        times.push_back (float (range.getStart() + double (k) * barLength));
    if (std::abs (range.getEnd() - songEnd) < kSameTime)
        times.push_back (float (range.getStart() + double (k) * barLength));
    if (keepEnd && ! times.empty() && std::abs (double (times.back()) - range.getEnd()) >= 0.1)
        times.push_back (float (range.getEnd()));

    replaceBeatsInRange (range, times, keepEnd, undoManager, notify);
}

// Divides the range into count equal bars, which takes count + 1 lines: 10 to 18 s with count 4
// gives 10, 12, 14, 16 and 18.
void BeatsDataModel::setBarCountInRange (juce::Range<double> range, int count, juce::UndoManager* undoManager, bool notify)
{
    if (count < 1 || range.isEmpty())
        return;
    count = std::min (count, kMaxExtensionBars);

    if (timings->exactGrid != nullptr)
    {
        const double c = toExactBarTime (range.getStart());
        const double d = toExactBarTime (range.getEnd());
        std::vector<double> times;
        for (int i = 0; i < count; ++i)
            times.push_back (c + double (i) * (d - c) / double (count));
        // The end is added as it stands rather than computed, so rounding cannot move it off the
        // line the following bars start from.
        times.push_back (d);
        // The tempo argument is 0 because here the count sets the bar length, not a BPM.
        replaceBarTimesInRange ({ c, std::max (c, d) }, times, undoManager, notify, true, 0.0);
        return;
    }

    std::vector<float> times;
    const double start = range.getStart();
    const double length = range.getLength();
    for (int k = 0; k <= count; ++k)
        times.push_back (float (k == count ? range.getEnd() : start + double (k) * length / double (count)));
    replaceBeatsInRange (range, times, true, undoManager, notify);
}

// Regroups beats into bars of b beats. The exact grid already has its beats, so a is only checked
// there; the plain list first cuts each old bar into a beats and then puts a line on each b-th
// one.
void BeatsDataModel::setBeatsPerBarInRange (juce::Range<double> range, int a, int b, juce::UndoManager* undoManager,
                                            bool notify)
{
    if (a < 1 || b < 1 || b > 16)
        return;

    if (const auto* grid = timings->exactGrid.get())
    {
        const auto& times = grid->getTimes();
        const auto j = BeatGridFunctions::findNearestTimeIndex (times, toExactBarTime (range.getStart()));
        // A range reaching the song end runs to the grid's closing boundary instead of to the beat
        // nearest the end.
        const auto k = range.getEnd() >= audioLength.get()
                           ? size_t (grid->barStarts.back())
                           : BeatGridFunctions::findNearestTimeIndex (times, toExactBarTime (range.getEnd()));
        if (j >= k)
            return;

        const auto denominator = uint32_t (std::max (1, signatureInForceAt (range.getStart()).denominator));
        std::vector<uint32_t> starts;
        std::vector<BarMeter> meters;
        // Bars starting before beat j stay. One that reaches past j is shortened, since the next
        // start in the list is j.
        for (size_t i = 0; i < grid->getNumBars() && grid->barStarts[i] < j; ++i)
        {
            starts.push_back (grid->barStarts[i]);
            meters.push_back (grid->bars[i]);
        }
        // The last new bar holds whatever beats remain: j = 8, k = 16 and b = 3 start bars at 8,
        // 11 and 14, the last with two beats.
        for (size_t p = j; p < k; p += size_t (b))
        {
            starts.push_back (uint32_t (p));
            meters.push_back ({ uint32_t (b), denominator, 0 });
        }
        bool closed = false;
        for (size_t i = 0; i < grid->getNumBars(); ++i)
        {
            const auto s = size_t (grid->barStarts[i]);
            const auto e = size_t (grid->barStarts[i + 1]);
            // Bars ending at or before k have been replaced, or were copied by the first loop.
            if (e <= k)
                continue;
            auto meter = grid->bars[i];
            if (s < k)
            {
                // A bar that straddles k keeps its meter and records how many of its beats were
                // cut off: a bar over beats 14 to 18 with k = 16 now starts at 16, its offset
                // raised by 2.
                meter.leadingOffset += uint32_t (k - s);
                starts.push_back (uint32_t (k));
            }
            else
            {
                starts.push_back (uint32_t (s));
            }
            meters.push_back (meter);
            closed = true;
        }
        // There must be one more start than meters, the extra one closing the last bar. It is the
        // old closing boundary if a bar after k survived, otherwise k.
        if (closed)
            starts.push_back (grid->barStarts.back());
        else
            starts.push_back (uint32_t (k));

        applyExactGrid (ExactBeatGrid::create (grid->exactBeatTimes, std::move (starts), std::move (meters)),
                        undoManager, notify);
        return;
    }

    const auto& e = timings->entries;
    if (e.size() < 2)
        return;

    auto p = timings->findBarAt (range.getStart());
    auto q = timings->findBarAt (range.getEnd());
    // The first entry is not subdivided. Work starts at the next line, and a new first line is
    // worked out from the new bars below.
    const bool leadIn = p == e.begin();
    if (leadIn)
        p = nextBarLine (p);
    if (p == e.end() || q < p)
        return;

    std::vector<double> beats;
    BeatGridFunctions::appendSubdividedBarTimes (p, q, a, beats);

    const auto qNext = nextBarLine (q);
    if (qNext != e.end())
    {
        // The bar holding the range end is filled at its average beat length up to that end. The
        // 0.05 s minimum keeps a zero or tiny step from flooding the list.
        const double h = getAverageBeatLengthOfBar (int (q - e.begin()));
        if (h > 0.05 && range.getEnd() >= double (q->time))
            for (int i = 0; i < kMaxExtensionBars && double (q->time) + double (i) * h <= range.getEnd(); ++i)
                beats.push_back (double (q->time) + double (i) * h);
    }

    const auto pNext = nextBarLine (p);
    const double pLength = pNext != e.end() ? double (pNext->time) - double (p->time) : 0.0;
    int j = 0;
    // Index of the beat in bar p closest to the range start: with p at 10 s, a 2 s bar and a = 4,
    // a start of 11 s gives 1 / 0.5 = 2. A start before p counts as 0.
    if (pLength > 0.0)
        j = juce::roundToInt ((std::max (range.getStart(), double (p->time)) - double (p->time)) / (pLength / double (a)));
    j = std::clamp (j, 0, a - 1);

    std::vector<float> times;
    for (size_t i = size_t (j); i < beats.size(); i += size_t (b))
        times.push_back (float (beats[i]));
    // Puts the first line one new bar length ahead of the next: 2.0 and 3.5 give 0.5.
    if (leadIn && times.size() >= 2)
        times.insert (times.begin(), times[0] - (times[1] - times[0]));
    // The last new bar closes at the range end, however few beats it holds: with the end kept,
    // the bar line there and the bars after it stay as they are (as on the exact grid).
    if (times.size() == 1
        || (! times.empty() && range.getEnd() < audioLength.get() - 1.0e-5 && range.getEnd() - double (times.back()) >= 0.1))
        times.push_back (float (range.getEnd()));
    if (times.empty())
        return;

    replaceBeatsInRange (range, times, true, undoManager, notify);
}

// Swaps the bar lines of a range for newTimes. The plain list is spliced in a copy; on the exact
// grid the times go to replaceBarTimesInRange. keepEnd tells whether the last new time takes the
// place of the old line at the range end.
void BeatsDataModel::replaceBeatsInRange (juce::Range<double> range, const std::vector<float>& newTimes, bool keepEnd,
                                          juce::UndoManager* undoManager, bool notify)
{
    if (timings->exactGrid != nullptr)
    {
        std::vector<double> list;
        list.reserve (newTimes.size());
        for (auto t : newTimes)
            list.push_back (toExactBarTime (t));
        // Without keepEnd, a last time equal to the range end is left out of the replacement
        // lines.
        if (! keepEnd && ! list.empty() && list.back() == toExactBarTime (range.getEnd()))
            list.pop_back();
        replaceBarTimesInRange (range, list, undoManager, notify, false, 0.0);
        return;
    }

    const auto& e = timings->entries;
    if (e.empty() || newTimes.empty())
        return;

    auto first = range.getStart() <= 0.0 ? e.begin() : findNearestBar (range.getStart());
    auto last = findNearestBar (range.getEnd());

    if (first->time > 0.0f && first->time != e.front().time && range.getStart() - double (first->time) >= kNearBarLine)
        first = std::next (first);

    // With the end kept, the old line at the range end gives way to the new one, so the kept tail
    // starts one entry later.
    if (keepEnd && double (last->time) - range.getEnd() <= kNearBarLine)
    {
        last = std::next (last);
        if (last == e.end())
            last = std::prev (e.end());
    }

    if (first == last || first == e.end())
        return;

    // Edits are made in a new object, leaving the installed timings unchanged until
    // applyBeatTimings.
    auto copy = std::make_shared<BeatTimings>();
    auto& out = copy->entries;
    out.assign (e.begin(), first);

    auto count = newTimes.size();
    // Drops the last new line when it would fall within 0.2 s before the first kept one, or after
    // it, to avoid a sliver of a bar.
    if (! keepEnd && double (last->time) - double (newTimes.back()) <= kNearBarLine)
        --count;
    for (size_t k = 0; k < count; ++k)
        out.push_back ({ newTimes[k], first->bar + int32_t (k), 1, 0 });

    // When the range reaches the song end, the old tail is left out and the new lines alone finish
    // the song.
    if (range.getEnd() < audioLength.get() - kSameTime)
        out.insert (out.end(), last, e.end());

    // Keep the list in time order whatever the caller's times were.
    for (size_t i = 1; i < out.size();)
    {
        // Equal times are removed as well as earlier ones: 0, 2, 4, 6, 5 becomes 0, 2, 4, 6.
        if (! (out[i].time > out[i - 1].time))
            out.erase (out.begin() + std::ptrdiff_t (i));
        else
            ++i;
    }

    applyBeatTimings (copy, false, undoManager, notify);
}

// Builds the full list of boundaries for the exact grid from the old lines outside the range, the
// new ones and the signatures, then has setBarTimes rebuild it. With useRange false, no range is
// passed on.
void BeatsDataModel::replaceBarTimesInRange (juce::Range<double> range, const std::vector<double>& barTimes,
                                             juce::UndoManager* undoManager, bool notify, bool useRange, double bpmInRange)
{
    const auto* grid = timings->exactGrid.get();
    if (grid == nullptr)
        return;

    const double c = toExactBarTime (range.getStart());
    const double d = toExactBarTime (range.getEnd());
    std::vector<double> list (barTimes);
    for (size_t i = 0; i < grid->barStarts.size(); ++i)
    {
        const double t = grid->getBoundaryTime (i);
        // Old lines at c or d are not copied, so barTimes has to supply them. Once d reaches the
        // song end, the old lines past it go too.
        if (t < c || (t > d && d < audioLength.get()))
            list.push_back (t);
    }
    // Each signature must start on a bar line, even if the new times skipped it.
    for (const auto& sig : getSignatures())
        list.push_back (toExactBarTime (sig.startTime));

    std::sort (list.begin(), list.end());
    list.erase (std::unique (list.begin(), list.end()), list.end());
    // One bar needs two boundaries.
    if (list.size() < 2)
        return;

    setBarTimes (list, undoManager, notify, useRange ? c : 0.0, useRange ? d : 0.0, float (bpmInRange));
}

// Halves the tempo. The exact grid does it through its beats, given two bars and a single
// signature; the plain list keeps alternate bar lines. The limit of 40 keeps the result at 20 or
// more.
void BeatsDataModel::halveBpm (juce::UndoManager* undoManager)
{
    if (const auto* grid = timings->exactGrid.get())
    {
        if (grid->getNumBars() >= 2 && getSignatures().size() == 1 && bpm.get() >= 40.0f)
            applyExactGrid (grid->withDoubledOrHalvedBeats (false), undoManager, true);
        return;
    }

    const auto& e = timings->entries;
    if (e.size() < 3 || bpm.get() < 40.0f)
        return;

    auto start = size_t (1);
    if (timeSignatures != nullptr && timeSignatures->getNumTimeSignatures() > 0)
    {
        // If the signature in force at bar 1 starts at bar 2 or later, counting begins at that
        // bar, so its own line is among those kept.
        TimeSignatureInfo info;
        timeSignatures->getTimeSignatureAt (BeatTimings::getBeatTime (*timings, timeSignatures, 1, 1), info);
        if (info.barNumber >= 2)
            start = size_t (info.barNumber);
    }

    auto halved = std::make_shared<BeatTimings>();
    for (size_t i = start; i < e.size() && double (e[i].time) < audioLength.get() - kSameTime; i += 2)
        halved->entries.push_back (e[i]);
    if (halved->entries.empty())
        return;
    applyBeatTimings (halved, false, undoManager, true);
}

// Doubles the tempo, from 200 at most. The plain list gains a line halfway between neighbours.
void BeatsDataModel::doubleBpm (juce::UndoManager* undoManager)
{
    if (const auto* grid = timings->exactGrid.get())
    {
        if (grid->getNumBars() >= 2 && getSignatures().size() == 1 && bpm.get() <= 200.0f)
            applyExactGrid (grid->withDoubledOrHalvedBeats (true), undoManager, true);
        return;
    }

    const auto& e = timings->entries;
    if (e.size() < 2 || bpm.get() > 200.0f)
        return;

    auto doubled = std::make_shared<BeatTimings>();
    auto& out = doubled->entries;
    out.push_back (e[1]);
    // Neither the first nor the last entry is copied: 0, 2, 4, 6, 8 becomes 2, 3, 4, 5, 6.
    for (size_t i = 2; i + 1 < e.size(); ++i)
    {
        out.push_back ({ (e[i - 1].time + e[i].time) * 0.5f, 0, 1, 0 });
        out.push_back (e[i]);
    }
    applyBeatTimings (doubled, false, undoManager, true);
}

// Fits a grid to detected beats, chords and sections while passing on the current signatures. It
// returns false with nothing installed if there is no fitter, no beat list or no fitting grid.
bool BeatsDataModel::applyDetectedBars (std::shared_ptr<const ExactBeatTimes> beatTimes, const std::vector<int>& meters,
                                        const std::vector<double>& chordTimes, const std::vector<double>& sectionTimes,
                                        juce::UndoManager* undoManager, const BeatAccents* accents)
{
    const auto* fitter = coreServices().exactGridFitter;
    if (fitter == nullptr || beatTimes == nullptr)
        return false;
    auto grid = fitter->fitGrid (std::move (beatTimes), chordTimes, sectionTimes, meters, getSignatures(),
                                 audioLength.get(), accents);
    if (grid == nullptr)
        return false;
    return setExactGrid (std::move (grid), undoManager);
}

float BeatsDataModel::computeBpmFromBeatTimes (const std::vector<double>& beatTimes) const
{
    if (beatTimes.size() < 2)
        return 0.0f;
    const double m = BeatGridFunctions::medianInterval (beatTimes);
    if (! (m > 0.0))
        return 0.0f;
    return float (240.0 / (m * double (std::max (1, signatureInForceAt (beatTimes.front()).denominator))));
}
