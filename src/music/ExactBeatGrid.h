#pragma once

#include "music/ExactBeatTimes.h"

#include <cstdint>
#include <memory>
#include <vector>

/** The meter of one bar of an exact beat grid. */
struct BarMeter
{
    /** Beats per bar of the bar's time signature; never 0 in a valid grid. */
    uint32_t numerator = 4;
    /** Note value of the time signature (2, 4, 8, 16); never 0 in a valid grid. */
    uint32_t denominator = 4;
    /** Beats missing at the start of the bar (a pick-up bar), i.e. the beat number of the bar's
        first beat minus one; below numerator. */
    uint32_t leadingOffset = 0;

    bool operator== (const BarMeter&) const = default;
};

/** The analysed beats grouped into bars: for every bar the beat it starts on and its meter.

    Immutable and shared as std::shared_ptr<const ExactBeatGrid>. Instances made through create()
    (or the edits below, which only combine checked parts) satisfy: 2 <= barStarts.size() < 2^31,
    barStarts.size() == bars.size() + 1, every index below the beat count, strictly rising, and
    every bar has non-zero numerator and denominator, leadingOffset < numerator and at most
    numerator - leadingOffset beats. Every edit returns a new grid or an empty pointer when the
    edit is impossible; the input grid is never changed. Any thread may read a grid.
*/
class ExactBeatGrid
{
public:
    /** The beats the grid refers to (shared, never null in a valid grid). */
    const std::shared_ptr<const ExactBeatTimes> exactBeatTimes;
    /** Per bar the index of its first beat, plus one closing index after the last bar. */
    const std::vector<uint32_t> barStarts;
    /** One meter per bar. */
    const std::vector<BarMeter> bars;

    /** The snap-grid cell that contains a time (see findGridCell). */
    struct GridCell
    {
        double start = 0.0;      ///< seconds
        double end = 0.0;        ///< seconds
        int64_t bar = 0;         ///< bar index (the bar count at the closing boundary)
        int32_t cellIndex = 0;   ///< index of the cell inside the bar
        int32_t nextCellIndex = 0;
    };

    /** Takes the three parts over without checking them; use create() for outside data. */
    ExactBeatGrid (std::shared_ptr<const ExactBeatTimes> beatTimes,
                   std::vector<uint32_t> barStartBeats,
                   std::vector<BarMeter> meters);

    /** Checks the invariants above; returns the new grid or an empty pointer. */
    static std::shared_ptr<const ExactBeatGrid> create (std::shared_ptr<const ExactBeatTimes> beatTimes,
                                                        std::vector<uint32_t> barStartBeats,
                                                        std::vector<BarMeter> meters);

    //==============================================================================
    // Queries

    /** Number of bars (barStarts.size() - 1). */
    size_t getNumBars() const noexcept { return bars.size(); }
    /** The beat list (shortcut for exactBeatTimes->times). */
    const std::vector<double>& getTimes() const noexcept { return exactBeatTimes->times; }
    /** Time in seconds of bar boundary i (0 .. getNumBars()); i is clamped. */
    double getBoundaryTime (size_t boundary) const noexcept;

    /** Time of a position inside bar `bar`, in beats counted from the bar's nominal first beat
        (leading offset included, 0-based), clamped to the bar and interpolated linearly between
        neighbouring beats. bar == getNumBars() gives the closing boundary's time. */
    double getBeatPositionTime (size_t bar, double positionBeats) const noexcept;

    /** Index of the last boundary at or before t: 0 before the first boundary, the bar count at or
        after the closing boundary. */
    size_t findBarAt (double t) const noexcept;

    /** The boundary nearest to t (ties go to the later); the bar count at or after the closing one. */
    size_t findNearestBarLine (double t) const noexcept;

    /** The snap cell containing t for a grid step of `quarterBeats` quarter-note beats. */
    GridCell findGridCell (double t, double quarterBeats) const noexcept;

    /** Average beat length of a bar in seconds; 0 for the closing boundary or an invalid index. */
    double getAverageBeatLength (size_t bar) const noexcept;

    /** Fraction 0..1 of bar k elapsed at time x (0 for k == bar count). */
    double getBarFraction (size_t bar, double x) const noexcept;

    /** The time at fraction u of bar k (the closing boundary's time for k == bar count). */
    double getBarFractionTime (size_t bar, double fraction) const noexcept;

    //==============================================================================
    // Edits: each returns a new grid, or empty when the edit is refused.

    /** Splits every beat in two (double) or merges every two beats (halve); all bars get bar 0's
        meter with no leading offset. */
    std::shared_ptr<const ExactBeatGrid> withDoubledOrHalvedBeats (bool doubleBeats) const;

    /** Rebuilds the bars from bar boundary times (bar count + 1) and per-bar meters (numerator and
        denominator; leading offsets are ignored). Bars that did not change keep their beats; new
        bars are laid evenly, or at `bpm` inside [rangeStart, rangeEnd) when bpm > 0. */
    std::shared_ptr<const ExactBeatGrid> withBarTimes (const std::vector<double>& barTimes,
                                                       const std::vector<BarMeter>& meters,
                                                       double rangeStart, double rangeEnd,
                                                       double bpm) const;

    /** Moves every bar boundary by n beats over the same beat list. */
    std::shared_ptr<const ExactBeatGrid> withBarsShifted (int beats) const;

    /** Moves bars first..last (boundary indices) by delta seconds, stretching the neighbouring bars. */
    std::shared_ptr<const ExactBeatGrid> withBarRangeMoved (size_t first, size_t last, double delta) const;

    /** Drops trailing bars that start after `time` (never boundary keep or earlier) or appends
        bars of the last bar's meter until a boundary lies after `time`. */
    std::shared_ptr<const ExactBeatGrid> fitToTime (double time, size_t keepBoundary) const;

private:
    /** Position of t in bar n in beats from its nominal start (see findGridCell). */
    double positionInBar (size_t bar, double t) const noexcept;
};
