// BeatsDataModel: keeping time signatures on bar lines, and moving or deleting them on the exact grid.
#include "model/BeatsDataModel.h"

#include "app/Identifiers.h"

#include <algorithm>
#include <cmath>

namespace
{
// Seconds within which a bar line counts as already standing at the wanted time.
constexpr double kSameTime = 1.0e-5;
// A moved signature closer than this many seconds to a bar line takes that line; farther off it
// gets a new one.
constexpr double kNewBarLineDistance = 0.1;
}

// Answers a change in the signature tree. The bars are rebuilt only if the signatures' placement
// differs from the one remembered in gridTimeSignatures, but listeners are told either way, as
// other signature data may have changed.
void BeatsDataModel::timeSignaturesChanged (juce::ValueTree&, void*)
{
    // While this flag is set the whole callback is skipped, the notice to listeners included.
    if (updating)
        return;

    // Suppressing the rebuild still lets the notice below go out.
    if (! suppressTimeSignatureRebuild)
    {
        const auto signatures = getSignatures();
        bool same = signatures.size() == gridTimeSignatures.size();
        // The size comparison comes first, so the index stays inside both lists; the loop ends at
        // the first difference.
        for (size_t i = 0; same && i < signatures.size(); ++i)
            same = signatures[i].sameGridPlacement (gridTimeSignatures[i]);

        if (! same)
        {
            if (timings->exactGrid != nullptr)
            {
                if (! signatures.empty())
                {
                    // No notice is asked for here, because the one at the end of this method
                    // covers the rebuild. The maximum keeps the range from running backwards when
                    // the signature starts past the audio end.
                    const double start = signatures.front().startTime;
                    ensureBarLineAt ({ start, std::max (audioLength.get(), start) }, nullptr, false);
                }
                else
                {
                    // With no signatures left the grid stays as it is; the empty list is
                    // remembered so that the next change is compared with it.
                    gridTimeSignatures = signatures;
                }
            }
            else
            {
                // The live tree, not a copy: the song document keeps holding the model's tree.
                installBeatTimings (timings, false, true, false, false,
                                    timeSignatures != nullptr ? timeSignatures->getState() : juce::ValueTree(), nullptr, false);
            }
        }
    }

    // Taken after the rebuild, and captured as a shared pointer, so the timings outlive the calls
    // even if a listener replaces them.
    auto current = timings;
    listeners.call ([current] (Listener& l) { l.beatTimingsChanged (current, false, false); });
}

// Makes sure a bar line stands at the range start. On the exact grid each signature start gets one
// too and the bars are rebuilt through setBarTimes; the plain list gets a bar inserted if none is
// there and is then installed again.
void BeatsDataModel::ensureBarLineAt (juce::Range<double> range, juce::UndoManager* undoManager, bool notify)
{
    if (const auto* grid = timings->exactGrid.get())
    {
        std::vector<double> times;
        times.reserve (grid->barStarts.size() + 8);
        for (size_t i = 0; i < grid->barStarts.size(); ++i)
            times.push_back (grid->getBoundaryTime (i));

        // Read before any time is added, because the additions go on the end unsorted.
        const double first = times.front();
        const double closing = times.back();
        auto addIfInside = [&] (double t)
        {
            const double exact = toExactBarTime (t);
            // Strictly inside only: a time outside would stretch the grid, and one on an edge is
            // already in the list.
            if (exact > first && exact < closing)
                times.push_back (exact);
        };
        for (const auto& sig : getSignatures())
            addIfInside (sig.startTime);
        addIfInside (range.getStart());

        std::sort (times.begin(), times.end());
        times.erase (std::unique (times.begin(), times.end()), times.end());
        setBarTimes (times, undoManager, notify, 0.0, 0.0, 0.0f);
        return;
    }

    const auto nearest = findNearestBar (range.getStart());
    // Inserted without a notice, so that listeners hear once, after the list has been installed
    // again.
    if (nearest == timings->entries.end() || std::abs (double (nearest->time) - range.getStart()) >= kSameTime)
        insertBar (float (range.getStart()), undoManager, false);

    installBeatTimings (timings, false, true, false, false,
                        timeSignatures != nullptr ? timeSignatures->getState() : juce::ValueTree(), nullptr, false);

    if (notify)
    {
        auto current = timings;
        // An edit without an undo manager is announced to listeners as a preview.
        const bool preview = undoManager == nullptr;
        listeners.call ([current, preview] (Listener& l) { l.beatTimingsChanged (current, preview, false); });
    }
}

bool BeatsDataModel::moveTimeSignature (juce::ValueTree marker, double newTime, bool removeAddedBar,
                                        juce::UndoManager* undoManager)
{
    return moveOrDeleteTimeSignature (marker, newTime, false, removeAddedBar, undoManager, false);
}

// The bar line goes with the signature only if its marker says the signature had added it. The
// time passed is not used for a delete.
bool BeatsDataModel::deleteTimeSignature (juce::ValueTree marker, juce::UndoManager* undoManager)
{
    return moveOrDeleteTimeSignature (marker, 0.0, true, marker.getProperty (IDs::addedBar, false), undoManager, false);
}

// Shared path for moving, deleting and dragging a signature; it needs an exact grid. All work is
// done on copies, so a false return leaves the live markers and timings as they were. True can
// also mean that nothing had to change.
bool BeatsDataModel::moveOrDeleteTimeSignature (juce::ValueTree marker, double newTime, bool isDelete, bool removeAddedBar,
                                                juce::UndoManager* undoManager, bool inDrag)
{
    if (timeSignatures == nullptr || ! marker.isValid())
        return false;
    // A drag works from the timings in dragTimings, not from the last preview, so its steps do not
    // add up. This shared pointer also keeps the grid behind g alive while new timings are
    // installed.
    const auto source = inDrag ? dragTimings : timings;
    if (source == nullptr || source->exactGrid == nullptr)
        return false;
    const auto& g = *source->exactGrid;

    // 1. The marker's index; the first signature never moves.
    const int n = indexOfTimeSignature (marker, inDrag);
    // Rejects both the first signature (0) and a marker that was not found (-1).
    if (n < 1)
        return false;

    // 2. Where it is now.
    const auto work = inDrag ? dragTimeSignatures.copy.getChild (n) : marker;
    if (! work.isValid())
        return false;
    // In a drag the old place is read from the drag's own copy, as the live marker may already
    // carry a preview time.
    const double oldTime = toExactBarTime (work.getProperty (IDs::startTime, 0.0), &g);
    const auto oldBar = g.findBarAt (oldTime);

    // 3. Where it goes.
    double x = 0.0;
    if (! isDelete)
    {
        x = toExactBarTime (newTime, &g);
        if (x == oldTime)
        {
            // Dragged back to where it began: if a preview is showing, the drag's starting state
            // is put back.
            if (inDrag && dragTimings != timings)
                showDragPreview (std::make_shared<const BeatTimings> (*dragTimings), dragTimeSignatures);
            return true;
        }
        // The live marker already stands at this time, so the same preview need not be built
        // again.
        if (inDrag && x == double (marker.getProperty (IDs::startTime, 0.0)))
            return true;
        // The target must lie strictly between the first and the closing boundary.
        if (x <= g.getBoundaryTime (0) || x >= g.getBoundaryTime (g.getNumBars()))
            return false;
    }

    // 4.-5. Edit a copy of the markers, never the live ones.
    auto edited = timeSignaturesToEdit (inDrag);
    auto tree = edited.copy;
    if (n >= tree.getNumChildren() || size_t (n) >= edited.children.size())
        return false;

    auto moved = tree.getChild (n);
    auto movedLive = edited.children[size_t (n)];
    // The copy's children and the list of live markers run in parallel, so each removal or
    // insertion is made in both at the same index.
    tree.removeChild (n, nullptr);
    edited.children.erase (edited.children.begin() + n);

    // 6. The bar lines; the line the signature had added goes with it.
    auto times = barLinesKeptAfterRemoval (g, oldBar, removeAddedBar);

    // 7. Put the moved signature on the nearest bar line, or on a new one.
    if (! isDelete && ! placeMovedTimeSignature (edited, moved, movedLive, x, times, g))
        return false;

    // 8.-12. The new grid and the markers' places in it.
    const auto newGrid = gridForTimeSignatures (g, times, tree, inDrag);
    if (newGrid == nullptr)
        return false;

    // 13.-14. Install.
    return installMovedTimeSignatures (newGrid, edited, isDelete, undoManager, inDrag);
}

// Gives a snapshot that may be edited freely. A ValueTree handle shares its data, so during a drag
// the tree is cloned; otherwise edits would reach the state that later drag steps start from.
TimeSignatureSnapshot BeatsDataModel::timeSignaturesToEdit (bool inDrag) const
{
    TimeSignatureSnapshot edited = inDrag ? dragTimeSignatures : timeSignatures->saveState();
    if (inDrag)
        edited.copy = dragTimeSignatures.copy.createCopy();
    return edited;
}

// Finds a marker's index, or -1. In a drag the live markers are tried first by identity, then the
// copied ones by equal content.
int BeatsDataModel::indexOfTimeSignature (const juce::ValueTree& marker, bool inDrag) const
{
    if (! inDrag)
        return timeSignatures->getState().indexOf (marker);

    for (size_t i = 0; i < dragTimeSignatures.children.size(); ++i)
        if (dragTimeSignatures.children[i] == marker)
            return int (i);
    for (int i = 0; i < dragTimeSignatures.copy.getNumChildren(); ++i)
        if (dragTimeSignatures.copy.getChild (i).isEquivalentTo (marker))
            return i;
    return -1;
}

// Returns the boundary times, less the line at oldBar when removeAddedBar is set. Taking it out
// joins the bars on both sides: 0, 2, 3, 4 without bar 2 gives 0, 2, 4. The first and closing
// lines stay regardless.
std::vector<double> BeatsDataModel::barLinesKeptAfterRemoval (const ExactBeatGrid& g, size_t oldBar, bool removeAddedBar)
{
    std::vector<double> times;
    times.reserve (g.barStarts.size() + 1);
    for (size_t i = 0; i < g.barStarts.size(); ++i)
        if (! (removeAddedBar && i == oldBar && oldBar != 0 && oldBar != g.getNumBars()))
            times.push_back (g.getBoundaryTime (i));
    return times;
}

// Picks the bar line for the moved signature and puts the marker back in time order. With lines at
// 4 and 6, x = 5.95 lands on 6, while x = 5.5 adds a line of its own. On false, times may already
// hold an extra line, so the caller must drop its copies.
bool BeatsDataModel::placeMovedTimeSignature (TimeSignatureSnapshot& edited, juce::ValueTree moved,
                                              const juce::ValueTree& movedLive, double x, std::vector<double>& times,
                                              const ExactBeatGrid& g) const
{
    auto tree = edited.copy;
    auto it = std::lower_bound (times.begin(), times.end(), x);
    double nearest = 0.0;
    if (it == times.end())
        nearest = times.back();
    else if (it == times.begin())
        nearest = *it;
    else
        nearest = (x - *std::prev (it) < *it - x) ? *std::prev (it) : *it;

    bool inserted = false;
    double h = nearest;
    if (std::abs (nearest - x) >= kNewBarLineDistance)
    {
        // Inserted at its sorted place, because the grid is built from times in order.
        times.insert (std::lower_bound (times.begin(), times.end(), x), x);
        h = x;
        inserted = true;
    }

    // Two signatures never share a bar line.
    for (const auto& other : tree)
        if (toExactBarTime (other.getProperty (IDs::startTime, 0.0), &g) == h)
            return false;

    // These writes need no undo manager, since the marker belongs to the copy.
    moved.setProperty (IDs::startTime, h, nullptr);
    moved.setProperty (IDs::addedBar, inserted, nullptr);
    int insertAt = tree.getNumChildren();
    // Stops at the first marker that does not start before h; if there is none, the moved one goes
    // last.
    for (int i = 0; i < tree.getNumChildren(); ++i)
        if (! (double (tree.getChild (i).getProperty (IDs::startTime, 0.0)) < h))
        {
            insertAt = i;
            break;
        }
    tree.addChild (moved, insertAt, nullptr);
    edited.children.insert (edited.children.begin() + insertAt, movedLive);
    return true;
}

// Builds the grid for the given lines and signatures, then writes the resulting bar numbers and
// times into the markers. Although tree is passed by value, the handle shares its data, so the
// caller's snapshot sees those writes.
std::shared_ptr<const ExactBeatGrid> BeatsDataModel::gridForTimeSignatures (const ExactBeatGrid& g,
                                                                           const std::vector<double>& times,
                                                                           juce::ValueTree tree, bool inDrag) const
{
    // 8.-9. The records and each bar's meter.
    std::vector<TimeSignatureInfo> records;
    for (const auto& m : tree)
    {
        auto info = TimeSignatureDataModel::timeSignatureFromMarker (m);
        info.startTime = toExactBarTime (info.startTime, &g);
        records.push_back (info);
    }
    if (records.empty())
        return nullptr;

    std::vector<BarMeter> meters;
    meters.reserve (times.size());
    size_t r = 0;
    for (size_t j = 0; j + 1 < times.size(); ++j)
    {
        // Bars and records both run forward in time, so one pass is enough. With 4/4 at 0 and 3/4
        // at 8 s, bars starting before 8 get 4/4 and the one at 8 gets 3/4. Bars ahead of the
        // first record use that record.
        while (r + 1 < records.size() && records[r + 1].startTime <= times[j])
            ++r;
        meters.push_back ({ uint32_t (std::max (1, records[r].numerator)), uint32_t (std::max (1, records[r].denominator)), 0 });
    }

    // 10.-11. The new grid, fitted to the song outside a drag.
    auto newGrid = g.withBarTimes (times, meters, 0.0, 0.0, 0.0);
    if (newGrid == nullptr)
        return nullptr;
    // Fitting to the audio length is left out during a drag. When it yields nothing, the unfitted
    // grid is used.
    if (! inDrag)
    {
        const auto k = newGrid->findBarAt (records.back().startTime);
        if (auto fitted = newGrid->fitToTime (audioLength.get(), k + 1))
            newGrid = fitted;
    }

    // 12. Bar numbers and exact times of the markers in the new grid.
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        auto m = tree.getChild (i);
        // The first marker is tied to bar 0. The others take the start of the bar they fall in, so
        // their times equal the new grid's boundaries exactly.
        const auto bar = i == 0 ? size_t (0) : newGrid->findBarAt (records[size_t (i)].startTime);
        m.setProperty (IDs::barNumber, int (bar), nullptr);
        m.setProperty (IDs::startTime, newGrid->getBoundaryTime (bar), nullptr);
    }
    return newGrid;
}

// Last step of a move or delete. A drag shows a preview and records no undo action here, an edit
// with an undo manager becomes a named action, and one without is applied directly.
bool BeatsDataModel::installMovedTimeSignatures (std::shared_ptr<const ExactBeatGrid> newGrid,
                                                 const TimeSignatureSnapshot& edited, bool isDelete,
                                                 juce::UndoManager* undoManager, bool inDrag)
{
    // newGrid is given away here, so the steps below work from newTimings.
    auto newTimings = BeatTimings::fromExactGrid (std::move (newGrid));
    if (newTimings == nullptr)
        return false;

    if (inDrag)
        showDragPreview (newTimings, edited);
    else if (undoManager != nullptr)
        performReplaceAction (isDelete ? "Delete Time Signature" : "Move Time Signature", undoManager,
                              { .newTimings = newTimings, .notify = true, .newSnapshot = edited });
    else
        applyBeatTimingsAndTimeSignatures (newTimings, edited, true);
    return true;
}
