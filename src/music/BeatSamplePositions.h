#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

/** The sample position of every beat of an exact grid at one rate (the metronome reads it).
    Immutable and shared; any thread may read it. */
class BeatSamplePositions
{
public:
    /** The beat times the positions were made from (shared with the grid's beat list copy). */
    const std::shared_ptr<const std::vector<double>> beatTimes;
    /** Samples per second. */
    const double rate;
    /** round (rate x time), half away from zero. */
    const std::vector<int64_t> positions;

    BeatSamplePositions (std::shared_ptr<const std::vector<double>> times, double sampleRate)
        : beatTimes (std::move (times)), rate (sampleRate), positions (makePositions (*beatTimes, sampleRate)) {}

    /** Builds the positions; times must keep rate x time inside the 64-bit range. */
    static std::shared_ptr<const BeatSamplePositions> create (std::shared_ptr<const std::vector<double>> times,
                                                              double sampleRate)
    {
        if (times == nullptr)
            return {};
        return std::make_shared<const BeatSamplePositions> (std::move (times), sampleRate);
    }

private:
    static std::vector<int64_t> makePositions (const std::vector<double>& times, double sampleRate)
    {
        std::vector<int64_t> result;
        result.reserve (times.size());
        // Beyond +-2^63 llround's result is unspecified; such times never come from a checked grid.
        constexpr double kLimit = 9.2e18;
        for (double t : times)
        {
            const double v = sampleRate * t;
            result.push_back (std::isfinite (v) && std::abs (v) < kLimit ? (int64_t) std::llround (v) : 0);
        }
        return result;
    }
};
