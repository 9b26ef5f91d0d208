#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace testing_support
{
/** One chord of a generated song: MIDI notes held for a number of seconds. */
struct HeldChord
{
    std::vector<int> notes;
    double seconds = 2.0;
};

/** Mono samples at `rate` of the chords one after another: each note a sine with its octave
    (two harmonics), 10 ms ramps at the chord edges so changes do not click. A4 = a4Hz. */
inline std::vector<double> makeChordSong (const std::vector<HeldChord>& chords, int rate, double a4Hz = 440.0)
{
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<double> samples;
    for (const auto& chord : chords)
    {
        const int n = static_cast<int> (chord.seconds * rate);
        const int ramp = rate / 100;
        const size_t offset = samples.size();
        samples.resize (offset + static_cast<size_t> (n), 0.0);
        for (int note : chord.notes)
        {
            const double f = a4Hz * std::pow (2.0, (note - 69) / 12.0);
            for (int i = 0; i < n; ++i)
            {
                const double t = static_cast<double> (i) / rate;
                const double edge = std::min (1.0, std::min (i, n - 1 - i) / static_cast<double> (ramp));
                samples[offset + static_cast<size_t> (i)]
                    += edge * (0.15 * std::sin (kTwoPi * f * t) + 0.05 * std::sin (2.0 * kTwoPi * f * t));
            }
        }
    }
    return samples;
}

/** C, G, Am, F (with their roots an octave below), each for `seconds`, `rounds` times. */
inline std::vector<HeldChord> popProgression (double seconds, int rounds)
{
    std::vector<HeldChord> chords;
    for (int r = 0; r < rounds; ++r)
    {
        chords.push_back ({ { 48, 60, 64, 67 }, seconds });
        chords.push_back ({ { 43, 59, 62, 67 }, seconds });
        chords.push_back ({ { 45, 60, 64, 69 }, seconds });
        chords.push_back ({ { 41, 60, 65, 69 }, seconds });
    }
    return chords;
}
} // namespace testing_support
