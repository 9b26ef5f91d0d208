#pragma once

#include "model/SnappingValue.h"

namespace juce { class UndoManager; }

/** The snapping operations the lanes, the control bar and the transport use; BeatsDataModel
    implements them. Message thread only. */
class SnappingInterface
{
public:
    virtual ~SnappingInterface() = default;

    /** The song's "Snapping". */
    virtual SnappingValue getSnapping() const = 0;
    /** The value to apply for a request: oneBeat -> beat, songSetting -> the song's value, then
        autoSnap -> halfNote. */
    virtual SnappingValue resolveSnapping (SnappingValue requested) const = 0;
    /** Snaps a time (seconds) to the grid of the resolved value; `toleranceSeconds` widens the
        "Bar if close" catch zone. */
    virtual float snapTime (double time, SnappingValue requested, double toleranceSeconds) const = 0;
    /** Writes "Snapping" through the undo manager (may be null) when it changes or is absent. */
    virtual void setSnapping (SnappingValue value, juce::UndoManager* undoManager) = 0;
    /** Grid steps per bar of `beatsPerBar` beats for the song's setting (or `fallback` when the
        song is set to Auto). */
    virtual int getSnapDivisionsPerBar (int beatsPerBar, SnappingValue fallback) const = 0;
    /** Length in seconds of the grid step at a time. */
    virtual float getGridIntervalAt (double time, SnappingValue requested) const = 0;
    /** The bar line near t when within an eighth of the bar (or the tolerance), else t. */
    virtual double snapToNearBarLine (double time, double toleranceSeconds) const = 0;
    /** "ShowGrid". */
    virtual bool isGridShown() const = 0;
    /** Writes "ShowGrid" (no undo). */
    virtual void setGridShown (bool shown) = 0;
    /** "AvgBpm". */
    virtual float getAverageBpm() const = 0;
};
