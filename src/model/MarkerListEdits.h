#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

class BeatsDataModel;

/** The edits of a marker lane's list, without a component: the list is a tree whose "Marker"
    children carry "startTime" and "endTime" (float seconds); other children are ignored and every
    index below counts "Marker" children only.

    A contiguous list tiles the timeline (each marker ends where the next begins): inserting cuts the
    covering marker, removing lets a neighbour take over the span. A free list keeps independent,
    possibly overlapping markers sorted by start.

    Every write goes through the given undo manager (null: applied without undo). Nothing here begins
    or names a transaction: the caller decides what one user step is. Message thread only. */
namespace MarkerListEdits
{
/** Starts within this many seconds count as the same start. */
inline constexpr double kSameTimeSeconds = 1.0e-5;

/** The "Marker" children in child order. */
std::vector<juce::ValueTree> markers (const juce::ValueTree& list);
int numMarkers (const juce::ValueTree& list);
/** The marker at an index; an invalid tree when out of range. */
juce::ValueTree markerAt (const juce::ValueTree& list, int index);
/** Index of a marker tree among the markers; -1 when it is not one of them. */
int indexOfMarker (const juce::ValueTree& list, const juce::ValueTree& marker);

float startOf (const juce::ValueTree& marker);
/** The end, never before the start (a reversed marker ends at its start). */
float endOf (const juce::ValueTree& marker);

/** Sets both times (swapped when start > end); writes only what differs. */
void setTimeRange (juce::ValueTree marker, float start, float end, juce::UndoManager* undoManager);

/** True when the markers are in start order. */
bool isSortedByStart (const juce::ValueTree& list);
/** Sorts the children by start without undo (and only when they are out of order, since the tree
    reports every sort). */
void sortByStart (juce::ValueTree list);

/** The marker at a time: a start within kSameTimeSeconds is the answer. Contiguous: the last marker
    starting before the time (-1 before the first). Free: the last one starting at or before it.
    The scan starts at the hint when that marker starts at or before the time. -1 for an empty list. */
int findIndexAtTime (const juce::ValueTree& list, double time, bool contiguous, int startHint = 0);

/** Adds a marker tree (not yet in a list) at its start. Contiguous: a covering marker that starts
    earlier is cut at the new start and the new marker takes its tail; one that starts at the same
    time keeps the new marker as its head, at most up to its end minus minLength, and starts there.
    Free: the list is sorted first. Returns the new marker's index. */
int insert (juce::ValueTree list, juce::ValueTree marker, bool contiguous, double minLength, juce::UndoManager* undoManager);

/** Removes the marker at an index. Contiguous: the previous marker extends to its end, or, for
    the first marker, the next one extends back to its start. */
void remove (juce::ValueTree list, int index, bool contiguous, juce::UndoManager* undoManager);

/** Contiguous tidy-up: each marker ends where the next begins (its start lowered to that time
    when it lay after it); the last marker is untouched. */
void closeGaps (juce::ValueTree list, juce::UndoManager* undoManager);

/** Contiguous re-tiling: from the second marker on, each starts at the previous one's end and
    keeps its length. */
void packMarkers (juce::ValueTree list, juce::UndoManager* undoManager);

/** Moves the boundary between the marker at leftIndex and the next one (when rightIndex is -1,
    the end of the left marker: it then reaches at least songEnd). The time is kept inside the two
    markers and at least minLength from their outer edges (the longer marker's limit last).
    Returns the time used. */
double moveBoundary (juce::ValueTree list, int leftIndex, int rightIndex, double time, double minLength,
                     double songEnd, juce::UndoManager* undoManager);

/** Moves a marker to another index among the markers. */
void moveToIndex (juce::ValueTree list, int fromIndex, int toIndex, juce::UndoManager* undoManager);

/** Snaps marker starts to the song's grid: the whole list when `selected` is empty or holds every
    marker, else the selected trees; contiguous lists are then closed up. snapValue is passed on as
    it is. */
void tidyMarkerTimings (juce::ValueTree list, const std::vector<juce::ValueTree>& selected, BeatsDataModel& beats,
                        int snapValue, double minGap, bool contiguous, juce::UndoManager* undoManager);

//==============================================================================
/** Where a pasted marker starts: (clipboard marker start, start given to the previous pasted
    marker, or the paste time for the first) -> new start. */
using PlaceStart = std::function<float (float start, float previousNewStart)>;

/** Free paste: copies of the clipboard's "Marker" children go in after the marker at t, each moved
    by place and keeping its length; the paste stops at the first one starting at or beyond limit.
    Returns the pasted trees. */
std::vector<juce::ValueTree> pasteFree (juce::ValueTree list, const juce::ValueTree& clipboard, float t, float limit,
                                        const PlaceStart& place, juce::UndoManager* undoManager);

/** Contiguous paste: overwrites [t, end) with the clipboard's markers, cutting the marker at t and
    trimming the markers the end lands in; end follows from the clipboard's total length, the limit
    (-1 for none) and fit (end = min (songEnd, limit)). The list stays tiled. Returns the index range
    of the pasted markers. */
juce::Range<int> pasteContiguous (juce::ValueTree list, const juce::ValueTree& clipboard, float t, float limit, bool fit,
                                  float songEnd, const PlaceStart& place, juce::UndoManager* undoManager);

/** The placement of a pasted block: shifted by t - origin, or, when origin and t are both on bar
    lines, bar by bar so that every marker keeps its position within its bar. */
PlaceStart makePlacement (const BeatsDataModel* beats, float origin, float t);
} // namespace MarkerListEdits
