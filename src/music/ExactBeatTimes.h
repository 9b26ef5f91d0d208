#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** The song's beats at double precision: the analysed beats plus evenly spaced added beats before
    and after them, so every moment of the song (and a margin on each side) lies between two known
    beats.

    Immutable once made; shared as std::shared_ptr<const ExactBeatTimes>. Made only through the
    checked factories, so every instance satisfies: at least one time and fewer than 2^32, times
    finite and strictly rising, firstAnalysedBeat <= endAnalysedBeat <= times.size().
    Any thread may read an instance.
*/
class ExactBeatTimes
{
public:
    /** Beat times in seconds, strictly rising; may start below 0 and end after the song. */
    const std::vector<double> times;
    /** Index of the first beat that came from analysis; the ones before it were added. */
    const size_t firstAnalysedBeat;
    /** One past the last analysed beat; the beats from here on were added. */
    const size_t endAnalysedBeat;

    /** Checks the invariants and returns a new record holding a copy of the times, or an empty
        pointer when the list is empty, has 2^32 or more times, the range is not
        first <= end <= count, a time is not finite or a time does not rise. */
    static std::shared_ptr<const ExactBeatTimes> create (std::vector<double> times,
                                                         size_t firstAnalysedBeat,
                                                         size_t endAnalysedBeat);

    /** Extends analysed beat times (ascending, seconds) with at least 16 evenly spaced beats below
        time 0 and 16 beyond the song length. Empty for fewer than two times, times that fail
        create(), or a result above 2^31 - 1 beats. */
    static std::shared_ptr<const ExactBeatTimes> fromBeatTimes (const std::vector<double>& analysedTimes,
                                                                double songLengthSeconds);

    /** Number of beats. */
    size_t size() const noexcept { return times.size(); }

    /** Index of the last beat at or before t; 0 before the first beat. */
    size_t findBeatAt (double t) const noexcept;

    /** Index of the beat nearest to t; exactly halfway goes to the later beat. */
    size_t findNearestBeat (double t) const noexcept;

    /** Use create(); public only so std::make_shared can reach it. */
    ExactBeatTimes (std::vector<double> t, size_t first, size_t end)
        : times (std::move (t)), firstAnalysedBeat (first), endAnalysedBeat (end) {}
};
