/*
 * Edits a list of markers stored as children of a ValueTree: finding by time, inserting, removing,
 * resizing, snapping and pasting. Contiguous lists keep each marker's end on the next one's start,
 * so an edit there also adjusts neighbours; free lists may have gaps and overlaps. Indices count
 * only children of type Marker, and childIndexOf converts them just before the tree is changed.
 * The trees returned by markers and markerAt are handles to the list's own data, so writing to
 * them edits the list.
 */
#include "model/MarkerListEdits.h"

#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "music/BeatTimings.h"

namespace MarkerListEdits
{
namespace
{
/** Exact comparison of stored times (a written value reads back unchanged). */
bool sameTime (float a, float b) { return ! (a < b) && ! (b < a); }

/** Child index of the marker at a marker index; the child count for one past the last marker. */
int childIndexOf (const juce::ValueTree& list, int markerIndex)
{
    // With the children Marker, other, Marker, index 1 gives child 2 and index 2 gives 3, the
    // child count, which addChild takes as an append. A negative index also gives the child count.
    int seen = 0;
    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        if (! list.getChild (i).hasType (IDs::Marker))
            continue;
        if (seen == markerIndex)
            return i;
        ++seen;
    }
    return list.getNumChildren();
}

// The sort applies this to each child of the list, not just to markers; a child without a start
// time counts as 0.
struct StartTimeOrder
{
    static int compareElements (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        const double sa = a[IDs::startTime], sb = b[IDs::startTime];
        return sa < sb ? -1 : (sb < sa ? 1 : 0);
    }
};
} // namespace

std::vector<juce::ValueTree> markers (const juce::ValueTree& list)
{
    std::vector<juce::ValueTree> out;
    for (const auto& child : list)
        if (child.hasType (IDs::Marker))
            out.push_back (child);
    return out;
}

int numMarkers (const juce::ValueTree& list)
{
    int n = 0;
    for (const auto& child : list)
        n += child.hasType (IDs::Marker) ? 1 : 0;
    return n;
}

juce::ValueTree markerAt (const juce::ValueTree& list, int index)
{
    if (index < 0)
        return {};
    const int child = childIndexOf (list, index);
    return child < list.getNumChildren() ? list.getChild (child) : juce::ValueTree();
}

int indexOfMarker (const juce::ValueTree& list, const juce::ValueTree& marker)
{
    int seen = 0;
    for (const auto& child : list)
    {
        if (! child.hasType (IDs::Marker))
            continue;
        if (child == marker)
            return seen;
        ++seen;
    }
    return -1;
}

float startOf (const juce::ValueTree& marker) { return (float) marker[IDs::startTime]; }

// A stored end before the start reads as the start, so lengths computed from endOf and startOf do
// not turn negative: start 5 with end 3 gives 5.
float endOf (const juce::ValueTree& marker) { return juce::jmax ((float) marker[IDs::endTime], startOf (marker)); }

void setTimeRange (juce::ValueTree marker, float start, float end, juce::UndoManager* um)
{
    if (! marker.isValid())
        return;
    if (start > end)
        std::swap (start, end);
    // Unchanged values are not written. The hasProperty test is needed because a missing property
    // reads as 0, so a start of 0 would otherwise look already stored.
    if (! sameTime ((float) marker[IDs::startTime], start) || ! marker.hasProperty (IDs::startTime))
        marker.setProperty (IDs::startTime, start, um);
    if (! sameTime ((float) marker[IDs::endTime], end) || ! marker.hasProperty (IDs::endTime))
        marker.setProperty (IDs::endTime, end, um);
}

bool isSortedByStart (const juce::ValueTree& list)
{
    StartTimeOrder order;
    for (int i = 1; i < list.getNumChildren(); ++i)
        if (order.compareElements (list.getChild (i - 1), list.getChild (i)) > 0)
            return false;
    return true;
}

// The sort gets no undo manager, so the reordering is not an undoable step. Markers with equal
// starts may change places when it runs.
void sortByStart (juce::ValueTree list)
{
    if (! isSortedByStart (list))
    {
        StartTimeOrder order;
        list.sort (order, nullptr, false);
    }
}

int findIndexAtTime (const juce::ValueTree& list, double time, bool contiguous, int startHint)
{
    const auto all = markers (list);
    const int n = (int) all.size();
    if (n == 0)
        return -1;
    // The hint is used only if its marker starts at or before the time; otherwise the scan begins
    // at 0, since an earlier marker could be the answer.
    int i = (startHint >= 0 && startHint < n && startOf (all[(size_t) startHint]) <= time) ? startHint : 0;
    int answer = i - 1;
    // Relies on the list being in start order. With starts 0, 2 and 5, time 3 passes 0 and 2,
    // stops at 5 and gives index 1; a time before the first start gives -1. A start within
    // kSameTimeSeconds of the time matches at once, even if it lies slightly later.
    for (; i < n; ++i)
    {
        const double start = startOf (all[(size_t) i]);
        if (std::abs (start - time) < kSameTimeSeconds)
            return i;
        if (start > time)
            break;
        answer = i;
    }
    // Both modes answer the last marker starting at or before the time; in a sorted list that is
    // the one before the first later start.
    juce::ignoreUnused (contiguous);
    return answer;
}

// A free list is sorted first and the marker goes in without changing others. In a contiguous list
// the marker covering the new start is split, so the total time covered stays the same.
int insert (juce::ValueTree list, juce::ValueTree tree, bool contiguous, double minLength, juce::UndoManager* um)
{
    if (! contiguous)
        sortByStart (list);
    const double s = startOf (tree);
    const int covering = findIndexAtTime (list, s, contiguous);
    // With no covering marker, covering is -1 and the new marker goes to the front.
    int insertIndex = covering + 1;

    if (contiguous)
    {
        if (auto c = markerAt (list, covering); c.isValid())
        {
            const double cStart = startOf (c);
            const double e = endOf (c);
            // Inserting at 1 into a marker from 0 to 4 leaves the old one at 0 to 1 and gives the
            // new one 1 to 4, whatever end it came with.
            if (s - cStart > kSameTimeSeconds)
            {
                // The new marker takes the covering marker's tail.
                c.setProperty (IDs::endTime, (float) s, um);
                tree.setProperty (IDs::endTime, (float) e, um);
            }
            else
            {
                // Same start: the new marker is the head, the old one starts later. The head goes
                // before the marker it pushed back, so the list stays in order.
                const double ownEnd = (double) tree[IDs::endTime];
                // The head keeps its own end but leaves the old marker at least minLength. For an
                // old marker from 2 to 6 and a minLength of 0.5, an own end of 3 stays 3, while 10
                // becomes 5.5. If the old marker is shorter than minLength, the head gets no
                // length.
                const double newEnd = juce::jmax (s, juce::jmin (e - minLength, ownEnd));
                tree.setProperty (IDs::endTime, (float) newEnd, nullptr);
                c.setProperty (IDs::startTime, (float) newEnd, um);
                insertIndex = covering;
            }
        }
    }
    list.addChild (tree, childIndexOf (list, insertIndex), um);
    return insertIndex;
}

void remove (juce::ValueTree list, int index, bool contiguous, juce::UndoManager* um)
{
    auto m = markerAt (list, index);
    if (! m.isValid())
        return;
    // The neighbour takes over the freed time: removing the middle of 0-2, 2-5 and 5-6 leaves 0-5
    // and 5-6. The first marker has no predecessor, so the next one moves its start back instead.
    // This is done before the removal, while index - 1 and index + 1 still name the neighbours.
    if (contiguous)
    {
        if (auto previous = markerAt (list, index - 1); previous.isValid())
        {
            const float end = endOf (m);
            previous.setProperty (IDs::endTime, end, um);
            // Keeps the start from lying after the new end.
            if (startOf (previous) > end)
                previous.setProperty (IDs::startTime, end, um);
        }
        else if (auto next = markerAt (list, index + 1); next.isValid())
        {
            next.setProperty (IDs::startTime, startOf (m), um);
        }
    }
    list.removeChild (m, um);
}

// Starts are the reference and ends follow them, which closes gaps and cuts overlaps alike. The
// last marker's end is left alone. A marker that starts after its successor is pulled back to the
// successor's start and has no length.
void closeGaps (juce::ValueTree list, juce::UndoManager* um)
{
    const auto all = markers (list);
    for (size_t i = 0; i + 1 < all.size(); ++i)
    {
        auto m = all[i];
        const float nextStart = startOf (all[i + 1]);
        if (! sameTime ((float) m[IDs::endTime], nextStart))
            m.setProperty (IDs::endTime, nextStart, um);
        if (startOf (m) > nextStart)
            m.setProperty (IDs::startTime, nextStart, um);
    }
}

void packMarkers (juce::ValueTree list, juce::UndoManager* um)
{
    const auto all = markers (list);
    for (size_t i = 1; i < all.size(); ++i)
    {
        // The previous marker has already been moved, as the handles show the new values. So 0-2,
        // 3-4 and 10-12 become 0-2, 2-3 and 3-5: lengths stay, and the first marker does not move.
        const float start = endOf (all[i - 1]);
        const float length = endOf (all[i]) - startOf (all[i]);
        setTimeRange (all[i], start, start + length, um);
    }
}

double moveBoundary (juce::ValueTree list, int leftIndex, int rightIndex, double x, double d, double songEnd,
                     juce::UndoManager* um)
{
    auto left = markerAt (list, leftIndex);
    auto right = rightIndex >= 0 ? markerAt (list, rightIndex) : juce::ValueTree();
    if (! left.isValid())
        return x;
    const double b = startOf (left);
    const double rightEnd = right.isValid() ? (double) endOf (right) : juce::jmax (songEnd, (double) endOf (left));
    // Keeps the boundary between the left marker's start and the right one's end before the
    // minimum length d is applied.
    x = juce::jlimit (b, juce::jmax (b, rightEnd), x);

    const double leftLength = endOf (left) - b;
    const double rightLength = right.isValid() ? rightEnd - startOf (right) : 0.0;
    // The limit applied last wins when there is no room for d on both sides, and it favours the
    // longer marker. For 0-4 and 4-6 with d 0.5, a drag to 5.9 stops at 5.5. Without a right
    // marker its length counts as 0, so this first branch is taken.
    if (leftLength >= rightLength)
        x = juce::jmax (juce::jmin (x, rightEnd - d), b + d);
    else
        x = juce::jmin (juce::jmax (x, b + d), rightEnd - d);

    // In the second branch x can fall below b when space is short; the left start then follows it.
    const double leftStart = juce::jmin (b, x);
    setTimeRange (left, (float) leftStart, (float) juce::jmax (x, leftStart + d), um);
    if (right.isValid())
        setTimeRange (right, (float) x, (float) juce::jmax (rightEnd, x + d), um);
    else
        setTimeRange (left, (float) leftStart, (float) juce::jmax (songEnd, x), um);
    return x;
}

void moveToIndex (juce::ValueTree list, int fromIndex, int toIndex, juce::UndoManager* um)
{
    const int from = childIndexOf (list, fromIndex);
    // An unknown or negative fromIndex converts to the child count and ends here. The target is
    // clamped to the markers present; times are not changed.
    if (from >= list.getNumChildren())
        return;
    const int to = childIndexOf (list, juce::jlimit (0, juce::jmax (0, numMarkers (list) - 1), toIndex));
    if (from != to && to < list.getNumChildren())
        list.moveChild (from, to, um);
}

void tidyMarkerTimings (juce::ValueTree list, const std::vector<juce::ValueTree>& selected, BeatsDataModel& beats,
                        int snapValue, double minGap, bool contiguous, juce::UndoManager* um)
{
    const int n = numMarkers (list);
    if (n == 0)
        return;
    // An empty selection means the whole list, as does a selection of all markers.
    if (n < 2 || selected.empty() || (int) selected.size() == n)
        beats.snapMarkersToGrid (list, (SnappingValue) snapValue, minGap, um);
    else
        beats.snapSelectedMarkersToGrid (selected, (SnappingValue) snapValue, minGap, um);
    // Must follow the snapping, so that the ends are set to the snapped starts.
    if (contiguous)
        closeGaps (list, um);
}

//==============================================================================
std::vector<juce::ValueTree> pasteFree (juce::ValueTree list, const juce::ValueTree& clipboard, float t, float limit,
                                        const PlaceStart& place, juce::UndoManager* um)
{
    std::vector<juce::ValueTree> pasted;
    // The copies go in as one block behind the last marker that starts at or before t. The list is
    // not sorted again here, so k simply counts on.
    int k = findIndexAtTime (list, t, false) + 1;
    float previous = t;
    for (const auto& source : markers (clipboard))
    {
        const float s = startOf (source);
        const float newStart = place (s, previous);
        // The first copy at or past the limit ends the paste, and those after it are dropped too.
        if (newStart >= limit)
            break;
        previous = newStart;
        auto copy = source.createCopy();
        // The copy is not in the list yet, so its times need no undo step; undoing addChild
        // removes it whole.
        copy.setProperty (IDs::startTime, newStart, nullptr);
        copy.setProperty (IDs::endTime, newStart + (endOf (source) - s), nullptr);
        list.addChild (copy, childIndexOf (list, k), um);
        pasted.push_back (copy);
        ++k;
    }
    return pasted;
}

juce::Range<int> pasteContiguous (juce::ValueTree list, const juce::ValueTree& clipboard, float t, float limit, bool fit,
                                  float songEnd, const PlaceStart& place, juce::UndoManager* um)
{
    const auto clips = markers (clipboard);
    float total = 0.0f;
    for (const auto& c : clips)
        total += endOf (c) - startOf (c);

    float end = 0.0f, span = 0.0f;
    // A negative limit means none. With t 10, a total of 4 and a late song end, no limit gives end
    // 14. A limit of 20 gives 20 with fit and 14 without; a limit of 12 gives 12 both ways.
    if (limit < 0.0f)
    {
        end = juce::jmin (t + total, songEnd);
        span = total;
    }
    else if (fit)
    {
        end = limit < t ? t : juce::jmin (songEnd, limit);
        span = end - t;
    }
    else
    {
        end = juce::jmin (t + total, limit);
        span = limit - t;
    }
    const float thr = span > 0.1f ? 0.1f : 0.09f;

    int first = 0;
    // Clears the space from t to end. Marker i covers t and j covers end; first becomes the index
    // of the first pasted marker, and p is the marker before it whose end must meet t. If i is -1,
    // nothing is cleared and the block goes to the front.
    const int i = findIndexAtTime (list, t, true);
    if (i >= 0)
    {
        int j = findIndexAtTime (list, end, true);
        auto mi = markerAt (list, i);
        const float si = startOf (mi), ei = endOf (mi);
        juce::ValueTree p;
        // An edge closer to t than thr counts as meeting it, so no sliver of the old marker is
        // left over.
        if (std::abs (si - t) < thr)
        {
            first = i;
            p = markerAt (list, i - 1);
        }
        else if (std::abs (ei - t) < thr)
        {
            first = i < j ? i + 1 : i;
            if (i < j)
                p = mi;
        }
        else
        {
            first = i + 1;
            p = mi;
            if (j == i && ei - end > thr)
            {
                // The paste lands inside one marker: its tail stays after the block.
                auto tail = mi.createCopy();
                tail.setProperty (IDs::startTime, end, nullptr);
                tail.setProperty (IDs::endTime, ei, nullptr);
                list.addChild (tail, childIndexOf (list, i + 1), um);
                // The tail is now the marker at the end of the block; it starts exactly at end, so
                // the first test below keeps it whole.
                j = i + 1;
            }
        }

        // A marker starting at the end stays, one ending there is removed with the block, and one
        // crossing it loses its front part.
        if (auto mj = markerAt (list, j); mj.isValid())
        {
            const float sj = startOf (mj), ej = endOf (mj);
            if (std::abs (sj - end) < thr)
            {
            }
            else if (std::abs (ej - end) < thr)
            {
                end = ej;
                ++j;
            }
            else
            {
                setTimeRange (mj, end, juce::jmax (ej, end), um);
            }
        }
        // Runs downwards so that the remaining indices stay valid. Each removal stretches the
        // marker before it, which is why p is cut back to t only afterwards.
        for (int r = j - 1; r >= first; --r)
            remove (list, r, true, um);
        if (p.isValid())
            setTimeRange (p, juce::jmin (startOf (p), t), t, um);
    }

    int k = first;
    // Handed to place as the fallback start for a marker that it cannot position.
    float previous = t;
    for (const auto& source : clips)
    {
        const float s = startOf (source);
        const float newStart = place (s, previous);
        if (limit >= 0.0f && newStart >= limit)
            break;
        previous = newStart;
        auto copy = source.createCopy();
        copy.setProperty (IDs::startTime, newStart, nullptr);
        copy.setProperty (IDs::endTime, newStart + (endOf (source) - s), nullptr);
        list.addChild (copy, childIndexOf (list, k), um);
        ++k;
    }

    if (k >= 1)
    {
        // The last marker is stretched or cut to the planned end and its successor starts there,
        // whatever lengths the copies brought. Pasting 4 seconds at 2 into 0-4, 4-8 and 8-12 gives
        // 0-2, the block 2-6, then 6-8 and 8-12.
        auto last = markerAt (list, k - 1);
        last.setProperty (IDs::endTime, end, um);
        if (auto next = markerAt (list, k); next.isValid())
            next.setProperty (IDs::startTime, end, um);
    }
    closeGaps (list, um);
    // The half-open index range of the pasted markers, empty when none were placed.
    return { first, k };
}

PlaceStart makePlacement (const BeatsDataModel* beats, float origin, float t)
{
    // The plain placement keeps the distances in seconds. It is used unless both origin and t lie
    // on bar starts.
    const auto shifted = [origin, t] (float s, float) { return s - origin + t; };
    auto timings = beats != nullptr ? beats->getBeatTimings() : nullptr;
    if (timings == nullptr || timings->empty())
        return shifted;

    const auto& e = timings->entries;
    const auto ob = timings->findBarAt (origin), tb = timings->findBarAt (t);
    const bool aligned = ob != e.end() && tb != e.end() && std::abs (ob->time - origin) < kSameTimeSeconds
                         && std::abs (tb->time - t) < kSameTimeSeconds;
    if (! aligned)
        return shifted;

    const int bo = ob->bar, bt = tb->bar;
    return [timings, bo, bt] (float s, float previous) -> float
    {
        const auto& entries = timings->entries;
        const auto b = timings->findBarAt (s);
        // A bar's length comes from the entry after it, so the last entry has none, and a zero
        // length would divide by zero below. Such a marker takes the previous start.
        if (b == entries.end() || b + 1 == entries.end() || (b + 1)->time - b->time < kSameTimeSeconds)
            return previous;
        // Keeps the distance in bars: copied from bar 4 to bar 10, a marker in bar 5 goes to bar
        // 11. The clamp holds the target within the entries.
        const int target = juce::jlimit (0, (int) entries.size() - 1, b->bar - bo + bt);
        const auto tIt = entries.begin() + target;
        if (tIt + 1 == entries.end())
            return previous;
        if (const auto* grid = timings->exactGrid.get())
            return (float) grid->getBarFractionTime ((size_t) tIt->bar, grid->getBarFraction ((size_t) b->bar, s));
        // Keeps the relative position within the bar: 1 second into a bar of 2 becomes 1.5 seconds
        // into a bar of 3.
        return tIt->time + (s - b->time) * ((tIt + 1)->time - tIt->time) / ((b + 1)->time - b->time);
    };
}
} // namespace MarkerListEdits
