/*
 * Turns a matrix of labels, one row per level and one column per beat interval, into lists of
 * timed segments and tidies them. buildCleanedLevels drives the main path: rows are cut into
 * segments, each level's labels are matched to the coarser level before it, and segments that are
 * too short are merged into a neighbour. The alignment and splitting functions work separately,
 * editing finished levels in place. Levels run from coarse to fine; a levelNumber counts from 1,
 * while a plain level index counts from 0. Alignment moves starts only, so a stored end may differ
 * from the next start afterwards.
 */
#include "analysis/sections/SectionCleaning.h"

#include "analysis/sections/SectionMatrixUtils.h"
#include "model/SectionLevelCodec.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <set>

namespace
{
// The label is the id as text, so the two agree from the outset: relabelling compares labels,
// while cleaning and merging compare ids.
SectionSegment makeSegment (float start, float end, int id, int beatIndex)
{
    SectionSegment s;
    s.start = start;
    s.end = end;
    s.id = id;
    s.label = std::to_string (id);
    s.beatIndex = beatIndex;
    return s;
}

// A failed write is logged and goes no further, so a debug dump that throws a standard exception
// does not stop the analysis.
void dumpLevel (const std::string& path, const std::vector<SectionSegment>& level)
{
    try
    {
        writeSectionList (path, level);
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog (juce::String ("ERROR: section dump ") + path + ": " + e.what());
    }
}
} // namespace

// Each run of equal labels in the row becomes one segment. With labels 0 0 1 1 and beat times 0.5,
// 1, 1.5, 2, 2.5 the segments span 0 to 1.5 and 1.5 to 2.5: the first starts at 0, not at the
// first beat. A level out of range or empty input leaves out empty.
void segmentsFromLabels (int level, const Block2d<int>& labels, const std::vector<double>& beatTimes,
                         std::vector<SectionSegment>& out)
{
    out.clear();
    const int n = labels.cols;
    if (level < 0 || level >= labels.rows || n == 0 || beatTimes.empty())
        return;

    // Clamped, so a matrix with more columns than there are beat times reads the last time instead
    // of running past the end.
    auto timeAt = [&beatTimes] (int m) { return (float) beatTimes[(size_t) std::min<int> (m, (int) beatTimes.size() - 1)]; };
    const int* row = labels.rowPointer (level);
    int current = row[0];
    float start = 0.0f;
    int startIndex = 0;
    for (int m = 1; m < n; ++m)
    {
        if (row[m] == current)
            continue;
        out.push_back (makeSegment (start, timeAt (m), current, startIndex));
        start = timeAt (m);
        current = row[m];
        startIndex = m;
    }
    out.push_back (makeSegment (start, (float) beatTimes.back(), current, n - 1));
}

// Each level is matched against the already relabelled one before it, so the labels of the
// coarsest level, which stays as it is, carry down through the hierarchy.
void reindexLevels (const SectionLevels& raw, SectionLevels& out)
{
    out.clear();
    if (raw.empty())
        return;
    out.push_back (raw[0]);
    for (size_t i = 1; i < raw.size(); ++i)
    {
        auto level = raw[i];
        reindexLevelLabels (out[i - 1], level);
        out.push_back (std::move (level));
    }
}

// Pairs labels of the two levels one to one, greedily by the total time they share. If current 1
// shares 20 s with previous 0, and current 0 shares 10 s with previous 0 and 5 s with previous 1,
// then 1 becomes 0 first and 0 has to take 1.
void reindexLevelLabels (const std::vector<SectionSegment>& previous, std::vector<SectionSegment>& current)
{
    // Summed over all segments of a label, so several short overlaps can outweigh a single long
    // one. Pairs that share no time get an entry too, with total 0, and can still be matched once
    // the better pairs are used up.
    std::map<std::string, float> overlaps;
    for (const auto& p : previous)
        for (const auto& c : current)
            overlaps[c.label + "\t" + p.label] += segmentOverlap (p, c);

    std::set<std::string> previousLabels;
    for (const auto& p : previous)
        previousLabels.insert (p.label);
    std::vector<std::string> newLabels;
    for (const auto& c : current)
        if (previousLabels.count (c.label) == 0 && std::find (newLabels.begin(), newLabels.end(), c.label) == newLabels.end())
            newLabels.push_back (c.label);

    struct Record
    {
        float total;
        std::string currentLabel, previousLabel;
    };
    std::vector<Record> records;
    std::vector<std::string> parts;
    for (const auto& [key, total] : overlaps)
    {
        splitString (key, '\t', parts);
        records.push_back ({ total, parts.size() > 0 ? parts[0] : std::string(), parts.size() > 1 ? parts[1] : std::string() });
    }
    // The tie-breaks make the order depend on the labels alone. They compare text, so among equal
    // totals label 9 comes before label 10.
    std::stable_sort (records.begin(), records.end(),
                      [] (const Record& a, const Record& b)
                      {
                          if (a.total != b.total)
                              return a.total > b.total;
                          if (a.currentLabel != b.currentLabel)
                              return a.currentLabel > b.currentLabel;
                          return a.previousLabel > b.previousLabel;
                      });

    // A previous label is given away once and a current label is mapped once; later records that
    // name either are passed over.
    std::map<std::string, std::string> mapping;
    std::set<std::string> taken;
    for (const auto& r : records)
        if (taken.count (r.previousLabel) == 0 && mapping.count (r.currentLabel) == 0)
        {
            mapping[r.currentLabel] = r.previousLabel;
            taken.insert (r.previousLabel);
        }

    for (auto& c : current)
    {
        const auto found = mapping.find (c.label);
        if (found != mapping.end())
            c.label = found->second;
        else if (! newLabels.empty())
            c.label = mapping[c.label] = newLabels.back();
        // Cleaning reads the id, so it has to follow the new label.
        c.id = std::atoi (c.label.c_str());
    }
}

// Replaces the segments first to last, both included, by one that has the given id and the first
// one's start and beat. The indices must lie in range with first <= last; nothing checks them. The
// result is a new vector, so a caller can assign it back to the one it passed in.
std::vector<SectionSegment> mergeSegmentRange (const std::vector<SectionSegment>& segments, int first, int last, int id)
{
    std::vector<SectionSegment> out;
    out.reserve (segments.size());
    for (int i = 0; i < first; ++i)
        out.push_back (segments[(size_t) i]);
    out.push_back (makeSegment (segments[(size_t) first].start, segments[(size_t) last].end, id,
                                segments[(size_t) first].beatIndex));
    for (size_t i = (size_t) last + 1; i < segments.size(); ++i)
        out.push_back (segments[i]);
    return out;
}

// levelNumber counts from 1 and must name an existing level.
std::vector<SectionSegment> copyLevel (const SectionLevels& levels, int levelNumber)
{
    return levels[(size_t) (levelNumber - 1)];
}

bool hasSegmentWithId (const std::vector<SectionSegment>& level, int id)
{
    return std::any_of (level.begin(), level.end(), [id] (const SectionSegment& s) { return s.id == id; });
}

// Starts are compared as formatted text, so a difference too small to appear in that format does
// not count. Ends and labels are not compared.
bool levelsShowAlike (const SectionLevel& a, const SectionLevel& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].id != b[k].id || SectionLevelCodec::formatTime (a[k].start) != SectionLevelCodec::formatTime (b[k].start))
            return false;
    return true;
}

// Seconds the two share; segments that only touch, or lie apart, give 0 rather than a negative
// length.
float segmentOverlap (const SectionSegment& a, const SectionSegment& b)
{
    return std::max (0.0f, std::min (a.end, b.end) - std::max (a.start, b.start));
}

// Picks the single segment with the largest overlap, without adding up those that share an id. The
// earlier one wins a tie, and -1 means that nothing overlaps.
int bestOverlapId (int index, const std::vector<SectionSegment>& level, const std::vector<SectionSegment>& other)
{
    int best = -1;
    float bestOverlap = 0.0f;
    for (const auto& candidate : other)
    {
        const float overlap = segmentOverlap (level[(size_t) index], candidate);
        if (overlap > bestOverlap)
        {
            bestOverlap = overlap;
            best = candidate.id;
        }
    }
    return best;
}

// Counts the starts in coarser levels that lie within the tolerance of the segment's start and of
// its end. Level 1 has no coarser level and gets 0 and 0.
std::pair<int, int> countBoundaryVotes (const SectionLevels& levels, int levelNumber, int segmentIndex, float tolerance)
{
    const auto& segment = levels[(size_t) (levelNumber - 1)][(size_t) segmentIndex];
    int startVotes = 0, endVotes = 0;
    // The level's own index is levelNumber - 1, so the next coarser one is levelNumber - 2.
    for (int lower = levelNumber - 2; lower >= 0; --lower)
        for (const auto& s : levels[(size_t) lower])
        {
            if (std::abs (s.start - segment.start) <= tolerance)
                ++startVotes;
            if (std::abs (s.start - segment.end) <= tolerance)
                ++endVotes;
        }
    return { startVotes, endVotes };
}

// Merges segments shorter than minDuration into a neighbour, going through the ids from the
// highest down. One pass over the ids is enough: a merged segment takes a neighbour's id, and it
// is either a higher id, whose segments are already long enough and only grow, or a lower one
// still to come. Each round removes a segment or lowers the id, so the loop ends. A levelNumber
// out of range gives an empty level.
std::vector<SectionSegment> cleanLevel (const SectionLevels& levels, float minDuration, int levelNumber, bool verbose)
{
    if (levelNumber < 1 || levelNumber > (int) levels.size())
        return {};
    auto segments = copyLevel (levels, levelNumber);
    if (segments.empty())
        return segments;
    int id = std::max_element (segments.begin(), segments.end(),
                               [] (const SectionSegment& a, const SectionSegment& b) { return a.id < b.id; })->id;

    auto log = [verbose] (const std::string& text)
    {
        if (verbose)
            std::cout << text << std::endl;
    };
    const std::string where = std::to_string (levelNumber);

    while (id >= 0 && segments.size() >= 2)
    {
        // Finds the shortest segment of this id that is below the limit, the earliest on equal
        // lengths. The search starts afresh after each merge, because indices and durations have
        // changed.
        int s = -1;
        for (int i = 0; i < (int) segments.size(); ++i)
        {
            const auto& segment = segments[(size_t) i];
            const float duration = segment.end - segment.start;
            if (segment.id == id && duration < minDuration
                && (s < 0 || duration < segments[(size_t) s].end - segments[(size_t) s].start))
                s = i;
        }
        // Nothing short is left under this id, so the next lower one is taken.
        if (s < 0)
        {
            --id;
            continue;
        }

        const int n = (int) segments.size();
        const int prev = s > 0 ? segments[(size_t) s - 1].id : -1;
        const int next = s < n - 1 ? segments[(size_t) s + 1].id : -1;
        const std::string index = std::to_string (s);
        // At either edge there is only one neighbour to join. Inside, equal ids on both sides mean
        // the short segment interrupts one section, and all three become one.
        if (s == 0)
        {
            log ("merging first (level: " + where + " minSegIndex: " + index);
            segments = mergeSegmentRange (segments, 0, 1, segments[1].id);
        }
        else if (s == n - 1)
        {
            log ("merging last (level: " + where + " minSegIndex: " + index);
            segments = mergeSegmentRange (segments, n - 2, n - 1, prev);
        }
        else if (prev == next)
        {
            log ("merging same before/after (level: " + where + " minSegIndex: " + index);
            segments = mergeSegmentRange (segments, s - 1, s + 1, prev);
        }
        else if (levelNumber >= 2)
        {
            log ("consulting lower levels (this level: " + where + " lower level : " + std::to_string (levelNumber - 1)
                 + " minSegIndex : " + index + " id : " + std::to_string (id));
            bool merged = false;
            // Asks the coarser levels, nearest first, which id covers most of this segment. An id
            // that matches neither neighbour passes the question on to the next coarser level; the
            // coarsest has to decide, so the loop always ends in a merge.
            for (int lower = levelNumber - 2; lower >= 0 && ! merged; --lower)
            {
                const int downId = bestOverlapId (s, segments, levels[(size_t) lower]);
                log ("---> this level: " + where + ", lower level : " + std::to_string (lower + 1) + ", id : "
                     + std::to_string (id) + ", downid : " + std::to_string (downId));
                // Only a match with the segment before settles the merge directly. A match with
                // the one after goes to the vote below, as does anything else at the coarsest
                // level.
                if (downId == prev)
                {
                    log ("------> found good downid: " + std::to_string (downId) + ", merging (prev)");
                    segments = mergeSegmentRange (segments, s - 1, s, downId);
                    merged = true;
                }
                else if (downId != next && lower > 0)
                {
                    continue;
                }
                else
                {
                    log ("------> NO good downid, looking at boundary overlap");
                    log ("minSegIndex: " + index);
                    // Every coarser level votes here, including those already passed over: each
                    // start within 1 s of the segment's start or end supports that boundary.
                    int startVotes = 0, endVotes = 0;
                    for (int voter = levelNumber - 2; voter >= 0; --voter)
                        for (const auto& other : levels[(size_t) voter])
                        {
                            startVotes += std::abs (other.start - segments[(size_t) s].start) <= 1.0f ? 1 : 0;
                            endVotes += std::abs (other.start - segments[(size_t) s].end) <= 1.0f ? 1 : 0;
                        }
                    const std::string votes = std::to_string (startVotes) + "/" + std::to_string (endVotes);
                    // The boundary with more support stays and the other is removed. With 3 votes
                    // for the start and 1 for the end, the segment joins the next one; a tie, such
                    // as 2 and 2, joins it to the one before.
                    if (endVotes < startVotes)
                    {
                        log ("---------> Start wins (" + votes + "), merging next");
                        segments = mergeSegmentRange (segments, s, s + 1, next);
                    }
                    else
                    {
                        log ("---------> End wins (" + votes + "), merging prev");
                        segments = mergeSegmentRange (segments, s - 1, s, prev);
                    }
                    merged = true;
                }
            }
        }
        else
        {
            // The first level has no coarser level to ask: join the longer neighbour
            // (the earlier one on equal lengths).
            const float before = segments[(size_t) s - 1].end - segments[(size_t) s - 1].start;
            // Only this middle case compares lengths; a first or last segment was handled above.
            const float after = segments[(size_t) s + 1].end - segments[(size_t) s + 1].start;
            segments = after > before ? mergeSegmentRange (segments, s, s + 1, next)
                                      : mergeSegmentRange (segments, s - 1, s, prev);
        }
    }
    log ("Done cleaning segments.");
    return segments;
}

// Keeps the three stages apart, so that the dumps can show each of them. beatTimes is only read;
// out is replaced, with one level per matrix row.
void buildCleanedLevels (const Block2d<int>& labels, std::vector<double> beatTimes, SectionLevels& out,
                         const std::vector<float>& minDurations, const std::string& debugFolder)
{
    out.clear();
    SectionLevels raw ((size_t) std::max (0, labels.rows));
    for (int level = 0; level < labels.rows; ++level)
        segmentsFromLabels (level, labels, beatTimes, raw[(size_t) level]);

    SectionLevels reindexed;
    reindexLevels (raw, reindexed);
    for (int levelNumber = 1; levelNumber <= (int) reindexed.size(); ++levelNumber)
    {
        // A level without an entry gets 0, which no segment of ordinary length falls below, so its
        // segments stay unmerged.
        const float minDuration = (size_t) levelNumber <= minDurations.size() ? minDurations[(size_t) levelNumber - 1] : 0.0f;
        // Cleaning consults the relabelled levels rather than out, so merges made in a coarser
        // level do not affect the decisions in a finer one.
        out.push_back (cleanLevel (reindexed, minDuration, levelNumber, false));
    }

    if (debugFolder.empty())
        return;
    // The three lists have the same length, one entry per row, so one index serves them all. The
    // file numbers start at 2 for the coarsest level.
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto suffix = std::to_string (i + 2) + ".sections";
        dumpLevel (debugFolder + "/orig_level" + suffix, raw[i]);
        dumpLevel (debugFolder + "/reindex_level" + suffix, reindexed[i]);
        dumpLevel (debugFolder + "/fused_level" + suffix, out[i]);
    }
}

// Collects the times at which enough levels, from firstLevel on, start a segment at the same beat.
// The result holds at least one entry, 0 to begin with, so callers can take its front and back
// without a check.
std::vector<float> collectBoundaryAnchors (const SectionLevels& levels, int firstLevel, int minCount)
{
    std::map<int, int> counts;
    std::map<int, float> times;
    for (size_t level = (size_t) std::max (0, firstLevel); level < levels.size(); ++level)
        for (const auto& segment : levels[level])
        {
            // The first level that has the beat sets its time; later levels only raise the count.
            if (counts[segment.beatIndex]++ == 0)
                times[segment.beatIndex] = segment.start;
        }

    // -1 asks for a limit that suits the number of levels: 12 levels from level 0 give min (7, 2)
    // = 2, while 6 levels give 1. At 0 or below, every beat that occurs passes.
    if (minCount == -1)
        minCount = std::min ((int) levels.size() - firstLevel - 5, 2);

    std::vector<float> anchors { 0.0f };
    int previous = 0;
    int position = 0;
    // The map goes through the beats in ascending order, which puts the anchors in time order for
    // the binary searches of the alignment functions.
    for (const auto& [beat, count] : counts)
    {
        if (count < minCount)
            continue;
        // A beat fewer than 6 after the last one that passed competes with it instead of adding an
        // anchor. With 3 starts at beat 20 and 3 at beat 24, the anchor moves to beat 24, since
        // equal counts favour the later beat.
        if (beat - previous < 6)
        {
            const auto previousCount = counts.count (previous) != 0 ? counts.at (previous) : 0;
            if (count >= previousCount && position > 0)
                anchors.back() = times[beat];
        }
        else
        {
            anchors.push_back (times[beat]);
        }
        previous = beat;
        ++position;
    }
    return anchors;
}

// Moves starts to the nearest anchor when it lies within maxShift seconds. The coarsest level
// stays as it is, and so do the first and last start of every other level.
void alignLevelBoundaries (SectionLevels& levels, int firstLevel, int minCount, int maxShift)
{
    const auto anchors = collectBoundaryAnchors (levels, firstLevel, minCount);
    for (size_t level = 1; level < levels.size(); ++level)
    {
        auto& segments = levels[level];
        for (size_t k = 1; k + 1 < segments.size(); ++k)
        {
            const float f = segments[k].start;
            const auto found = std::lower_bound (anchors.begin(), anchors.end(), f);
            float g;
            if (found == anchors.end())
                g = anchors.back();
            else if (found == anchors.begin())
                g = anchors.front();
            else
            {
                // The anchor at or after f is the default, and the one before must be strictly
                // nearer to replace it.
                g = *found;
                const float before = *(found - 1);
                if ((double) f - (double) before < (double) g - (double) f)
                    g = before;
            }
            // The strict comparison with both neighbours keeps the starts rising, so two segments
            // cannot fall on the same anchor. The previous start may already have moved in this
            // pass.
            if (std::abs (g - f) <= (float) maxShift && segments[k - 1].start < g && g < segments[k + 1].start)
                segments[k].start = g;
        }
    }
}

// Prefers the starts of the next coarser level to the shared anchors, so that boundaries common to
// both levels coincide. Unlike alignLevelBoundaries it also moves the last start of a level.
void alignLevelBoundariesToCoarser (SectionLevels& levels, int firstLevel, int minCount, int maxShift)
{
    const auto anchors = collectBoundaryAnchors (levels, firstLevel, minCount);
    const float shift = (float) maxShift;
    // Needs a sorted list with at least one entry. Halfway between two entries it returns the
    // later one.
    auto nearestOf = [] (const std::vector<float>& sorted, float t)
    {
        const auto found = std::lower_bound (sorted.begin(), sorted.end(), t);
        if (found == sorted.end())
            return sorted.back();
        if (found == sorted.begin())
            return sorted.front();
        const float before = *(found - 1);
        return (double) t - (double) before < (double) *found - (double) t ? before : *found;
    };
    // Must run from coarse to fine: a level is aligned to the starts its predecessor has after its
    // own alignment.
    for (size_t level = 1; level < levels.size(); ++level)
    {
        std::vector<float> above;
        for (const auto& segment : levels[level - 1])
            above.push_back (segment.start);
        std::sort (above.begin(), above.end());

        auto& segments = levels[level];
        for (size_t k = 1; k < segments.size(); ++k)
        {
            const float f = segments[k].start;
            // The last segment has no successor, so only the start before it limits the move.
            const float next = k + 1 < segments.size() ? segments[k + 1].start : std::numeric_limits<float>::max();
            // The anchors are tried only when the nearest coarser start is too far away. A start
            // near enough that then fails the order check below leaves the boundary where it was.
            // With no coarser segments, f stays put.
            float g = above.empty() ? f : nearestOf (above, f);
            if (! (std::abs (g - f) <= shift))
                g = nearestOf (anchors, f);
            if (std::abs (g - f) <= shift && segments[k - 1].start < g && g < next)
                segments[k].start = g;
        }
    }
}

// Cuts segments longer than maxSeconds at starts taken from finer levels, so the finest level is
// left alone. A long segment stays whole when no finer start leaves at least minPartSeconds on
// both sides.
void splitLongSegments (SectionLevels& levels, float maxSeconds, float minPartSeconds, float toleranceSeconds)
{
    if (levels.size() < 2)
        return;
    // Candidates, votes and ids come from this copy, so cuts in one level do not influence
    // another. The candidate pointers also stay valid while level grows.
    const SectionLevels before = levels;
    // Consumers read only the starts: a segment ends where the next one starts.
    auto endOf = [] (const SectionLevel& level, size_t k)
    { return k + 1 < level.size() ? level[k + 1].start : level[k].end; };
    auto segmentAt = [&] (const SectionLevel& level, float t) -> const SectionSegment&
    {
        size_t k = 0;
        while (k + 1 < level.size() && level[k + 1].start <= t)
            ++k;
        return level[k];
    };

    for (size_t index = 0; index + 1 < before.size(); ++index)
    {
        std::vector<const SectionSegment*> candidates;
        for (size_t finer = index + 1; finer < before.size(); ++finer)
            for (const auto& segment : before[finer])
                if (segment.start > 0.0f)
                    candidates.push_back (&segment);
        // Counts the finer levels with a start near t, each at most once however many of its
        // starts are near.
        auto votes = [&] (float t)
        {
            int count = 0;
            for (size_t finer = index + 1; finer < before.size(); ++finer)
                count += std::any_of (before[finer].begin(), before[finer].end(), [&] (const SectionSegment& s)
                                      { return std::abs (s.start - t) <= toleranceSeconds; })
                           ? 1 : 0;
            return count;
        };
        const auto& next = before[index + 1];
        auto& level = levels[index];

        for (size_t k = 0; k < level.size();)
        {
            const float start = level[k].start;
            const float end = endOf (level, k);
            const float middle = 0.5f * (start + end);
            const SectionSegment* chosen = nullptr;
            int chosenVotes = 0;
            // Most votes win, then the start nearest the middle. With limits of 40 s and 8 s, a
            // segment from 0 to 60 rejects a start at 6; of 28 and 50 with equal votes it takes
            // 28, leaving parts of 28 s and 32 s that need no further cut.
            if (end - start > maxSeconds)
                for (const auto* c : candidates)
                {
                    if (c->start - start < minPartSeconds || end - c->start < minPartSeconds)
                        continue;
                    const int v = votes (c->start);
                    if (chosen == nullptr || v > chosenVotes
                        || (v == chosenVotes && std::abs (c->start - middle) < std::abs (chosen->start - middle)))
                    {
                        chosen = c;
                        chosenVotes = v;
                    }
                }
            if (chosen == nullptr)
            {
                ++k;
                continue;
            }
            const float cut = chosen->start;
            // Each part takes the id that the next finer level has at the part's midpoint,
            // whichever level supplied the cut. The two ids can be equal, and the cut remains even
            // then.
            const auto& first = segmentAt (next, 0.5f * (start + cut));
            const auto& second = segmentAt (next, 0.5f * (cut + end));
            SectionSegment head = makeSegment (start, cut, first.id, level[k].beatIndex);
            SectionSegment tail = makeSegment (cut, end, second.id, chosen->beatIndex);
            level[k] = head;
            level.insert (level.begin() + (std::ptrdiff_t) k + 1, tail);
            // Both parts are looked at again: either may still be too long.
        }
    }
}

// Runs of delimiters count as one and those at the ends are skipped, so no part is empty: two tabs
// between a and b still give just a and b. Text that is empty or all delimiters gives no parts.
void splitString (const std::string& text, char delimiter, std::vector<std::string>& parts)
{
    parts.clear();
    size_t position = 0;
    while (position < text.size())
    {
        while (position < text.size() && text[position] == delimiter)
            ++position;
        if (position >= text.size())
            break;
        const size_t end = text.find (delimiter, position);
        const size_t stop = end == std::string::npos ? text.size() : end;
        parts.push_back (text.substr (position, stop - position));
        position = stop;
    }
}
