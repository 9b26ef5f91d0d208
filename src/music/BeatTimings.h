#pragma once

#include "music/ExactBeatGrid.h"
#include "music/TimeSignatureInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

class MeterLookup;

/** One bar line of the song's bar list. */
struct BarBeatEntry
{
    /** Seconds. */
    float time = 0.0f;
    /** Bar number; equals the entry's index in every list the beats model installs. */
    int32_t bar = 0;
    /** Number of the beat the bar line falls on; 1 = a downbeat. */
    int32_t beat = 1;
    /** time x sample rate, rounded; 0 before the rate is known. */
    int32_t samplePosition = 0;

    bool operator== (const BarBeatEntry&) const = default;
};

/** The song's bar list: one entry per bar line (entry 0 a lead-in bar, the last one bar line past
    the song end), optionally carrying the exact beat grid it was made from.

    Installed lists are immutable and shared as std::shared_ptr<const BeatTimings>; an edit copies
    the entries into a new value (the copy carries no grid) and the beats model swaps it in whole.
    Any thread may read an installed list.
*/
class BeatTimings
{
public:
    using Iterator = std::vector<BarBeatEntry>::const_iterator;

    /** The bar lines, sorted by time. */
    std::vector<BarBeatEntry> entries;
    /** The exact grid this list mirrors; empty for a plain bar list. With a grid, entry i is the
        grid's boundary i rounded to float, bar i, beat 1. */
    std::shared_ptr<const ExactBeatGrid> exactGrid;

    BeatTimings() = default;
    explicit BeatTimings (std::vector<BarBeatEntry> e, std::shared_ptr<const ExactBeatGrid> grid = {})
        : entries (std::move (e)), exactGrid (std::move (grid)) {}

    bool empty() const noexcept { return entries.empty(); }
    size_t size() const noexcept { return entries.size(); }

    /** The bar line at or before t: with a grid, entry ExactBeatGrid::findBarAt (t); otherwise an
        entry less than 1e-5 s after t counts as at t, a time before the first entry gives the first
        entry, and the search steps back to the bar's beat-1 entry. end() for an empty list. */
    Iterator findBarAt (double t) const;

    /** Wraps a grid into a bar list, one entry per boundary. Empty when a boundary time does not fit
        a float or two boundaries round to the same (or falling) float time. */
    static std::shared_ptr<const BeatTimings> fromExactGrid (std::shared_ptr<const ExactBeatGrid> grid);

    /** Time in seconds of beat `beat` (1-based, clamped) of bar `bar` (clamped). Through the grid
        when there is one; else bar start + bar length / numerator x (beat - 1) + 0.0001. Returns -1
        when the entry's bar number differs from its index, 0 for an empty list. The time-signature
        model may be null (then every beat gives the bar start). */
    static double getBeatTime (const BeatTimings& timings, const MeterLookup* timeSignatures,
                               int bar, int beat);

    /** Time of a fractional 1-based beat position in a bar; without a time-signature model (and
        no grid) the bar start. */
    static double getBeatPositionTime (const BeatTimings& timings, const MeterLookup* timeSignatures,
                                       int bar, double beat);

    /** Beat times of a plain bar list: for every bar line after the first that lies above 0, the
        numerator - 1 inner beats above 0 (numbers 2..n), then the bar line itself (number 1). The
        numerator switches to the next signature at the first bar line at or after its start;
        `segmentStarts` gets the entry index of each switch (starting with 0). Nothing is written
        for an empty list. The outputs are appended to. */
    static void computeBeatTimes (const BeatTimings& timings, const std::vector<TimeSignatureInfo>& signatures,
                                  std::vector<double>& beatTimes, std::vector<int>& segmentStarts,
                                  std::vector<int>* beatNumbers = nullptr);

    /** Average beat length of bar `bar` of the exact grid in seconds; 0 for the closing boundary or
        without a grid. */
    double getAverageBeatLength (size_t bar) const noexcept;
};
