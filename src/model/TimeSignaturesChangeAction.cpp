/*
 * Applies one time signature change and takes it back, in one of two ways chosen when the action
 * is built. If the old timings carry an exact grid, the constructor takes a snapshot of the
 * markers; the first perform then records the resulting timings and markers, and undo and redo
 * swap whole states. Without a grid there is no snapshot: undo puts back the old timings and
 * signature, and each perform computes the change again. An empty oldSnapshot is what tells the
 * two ways apart later on.
 */
#include "model/TimeSignaturesChangeAction.h"

#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"

#include <limits>

TimeSignaturesChangeAction::TimeSignaturesChangeAction (BeatsDataModel* b, TimeSignatureDataModel* ts,
                                                        const TimeSignatureInfo& oldSig, const TimeSignatureInfo& newSig,
                                                        int m, double tempoBpm, int bars)
    : beats (b), timeSignatures (ts), mode (m), oldSignature (oldSig), newSignature (newSig), tempo (tempoBpm), barCount (bars)
{
    // Looked up before anything moves, because perform() addresses the marker by this index.
    markerIndex = timeSignatures->getTimeSignatureIndexAt (oldSignature.startTime);
    oldTimings = beats->getBeatTimings();

    if (oldTimings != nullptr && oldTimings->exactGrid != nullptr)
    {
        oldSnapshot = timeSignatures->saveState();
        // The corrections below go into the deep copy with no undo manager, so the live tree stays
        // untouched and nothing is recorded.
        auto marker = oldSnapshot.copy.getChild (markerIndex);
        if (marker.isValid())
        {
            const auto& grid = *oldTimings->exactGrid;
            marker.setProperty (IDs::markerText,
                                TimeSignatureDataModel::timeSignatureToText (oldSignature.numerator, oldSignature.denominator),
                                nullptr);
            auto bar = grid.findBarAt (oldSignature.startTime);
            // A time that has been through float can sit just below its bar line: 2.1 becomes
            // 2.0999999. Comparing both sides as float still recognises the line, and the marker
            // is given the bar that starts there.
            if (bar + 1 <= grid.getNumBars()
                && float (grid.getBoundaryTime (bar + 1)) == float (oldSignature.startTime))
                ++bar;
            marker.setProperty (IDs::barNumber, int (bar), nullptr);
            // On such a match the copy gets the grid's own double value in place of the rounded
            // one.
            if (float (grid.getBoundaryTime (bar)) == float (oldSignature.startTime))
                marker.setProperty (IDs::startTime, grid.getBoundaryTime (bar), nullptr);
        }
    }
}

bool TimeSignaturesChangeAction::perform()
{
    // Only the snapshot way sets newTimings, so this is a redo on an exact grid: the recorded
    // result is restored, not computed again.
    if (newTimings != nullptr)
    {
        beats->applyBeatTimingsAndTimeSignatures (newTimings, newSnapshot, true);
        return true;
    }

    const auto current = beats->getBeatTimings();
    // Fails before anything is touched, so the undo manager doesn't keep the action.
    if (current == nullptr || current->size() < 3)
        return false;

    timeSignatures->setTimeSignatureAt (newSignature, markerIndex, false);

    const double start = oldSignature.startTime;
    // An end before the start gives an empty range at the start.
    const double end = std::max (start, timeSignatures->getTimeSignatureEndTime (start));
    const juce::Range<double> range (start, end);

    switch (mode)
    {
        case 0: beats->ensureBarLineAt (range, nullptr, false); break;
        case 1: beats->setBeatsPerBarInRange (range, oldSignature.numerator, newSignature.numerator, nullptr, false); break;
        case 2: beats->setBpmInRange (range, float (tempo), true, nullptr, false); break;
        case 3: beats->setBarCountInRange (range, barCount, nullptr, false); break;
        default: break;
    }

    if (! oldSnapshot.isEmpty())
    {
        // Taken after the bars are laid, so that a redo brings back timings and markers that
        // belong together.
        newTimings = beats->getBeatTimings();
        newSnapshot = timeSignatures->saveState();
    }
    else
    {
        timeSignatures->setTimeSignature (newSignature, false);
    }

    timeSignatures->notifyTimeSignaturesChanged (nullptr);
    return true;
}

bool TimeSignaturesChangeAction::undo()
{
    if (! oldSnapshot.isEmpty())
    {
        beats->applyBeatTimingsAndTimeSignatures (oldTimings, oldSnapshot, true);
        return true;
    }

    if (oldTimings == nullptr || oldTimings->entries.empty())
        return false;

    if (! newSignature.addedBar)
        timeSignatures->setTimeSignature (oldSignature, false);

    beats->setBeatTimings (oldTimings, false, nullptr, true);
    timeSignatures->notifyTimeSignaturesChanged (nullptr);
    return true;
}

int TimeSignaturesChangeAction::getSizeInUnits()
{
    const auto oldEntries = int64_t (oldTimings != nullptr ? oldTimings->size() : 0);
    const auto* oldGrid = oldTimings != nullptr ? oldTimings->exactGrid.get() : nullptr;
    // The undo manager weighs its history by this number. 1000 entries without a grid count as 40
    // * 1000 + 50 = 40050; the sum is done in 64 bits and capped to fit int.
    if (oldGrid == nullptr)
        return int (std::min<int64_t> (40 * oldEntries + 50, std::numeric_limits<int>::max()));

    const auto* newGrid = newTimings != nullptr ? newTimings->exactGrid.get() : nullptr;
    int64_t size = 100 + 16 * oldEntries;
    if (newTimings != nullptr)
        size += 16 * int64_t (newTimings->size());
    size += 12 * int64_t (oldGrid->bars.size()) + 4 * int64_t (oldGrid->barStarts.size());
    size += 8 * int64_t (oldGrid->getTimes().size());
    if (newGrid != nullptr)
    {
        size += 12 * int64_t (newGrid->bars.size()) + 4 * int64_t (newGrid->barStarts.size());
        // Beat times that are equal in both grids are counted once.
        if (newGrid->exactBeatTimes != oldGrid->exactBeatTimes)
            size += 8 * int64_t (newGrid->getTimes().size());
    }
    return int (std::min<int64_t> (size, std::numeric_limits<int>::max()));
}
