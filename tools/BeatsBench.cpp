// Prints timings of the beats model's hot paths: installing a 400-bar list, bar lookups and
// snapping, and one bar-drag preview step on a 400-bar exact grid.
#include "app/Identifiers.h"
#include "model/BeatsDataModel.h"
#include "model/TimeSignatureDataModel.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{
using Clock = std::chrono::steady_clock;

// Returns the mean over all calls, so the loop and the std::function indirection count towards
// every figure. The body receives the iteration index so that callers can vary their input; calls
// must be above zero because it is the divisor.
double microsecondsPerCall (int calls, const std::function<void (int)>& body)
{
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        body (i);
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count() / calls;
}

std::shared_ptr<const ExactBeatGrid> makeGrid (int bars)
{
    std::vector<double> times;
    // Beats lie 0.5 s apart from -8 s, which puts index 16 at 0.0 s and leaves spare beats on both
    // sides of the bars.
    for (int i = 0; i < bars * 4 + 40; ++i)
        times.push_back (-8.0 + 0.5 * i);
    std::vector<uint32_t> starts;
    // The inclusive bound adds the closing bar line, so there is one start more than there are
    // meters: 400 bars give 401 starts, from index 16 to 1616 (800 s).
    for (int b = 0; b <= bars; ++b)
        starts.push_back (uint32_t (16 + 4 * b));
    return ExactBeatGrid::create (ExactBeatTimes::create (times, 16, times.size() - 16), starts,
                                  std::vector<BarMeter> (size_t (bars), { 4, 4, 0 }));
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    constexpr int kBars = 400;
    const double length = kBars * 2.0 - 1.0;

    TimeSignatureDataModel timeSigs;
    BeatsDataModel beats { juce::ValueTree (IDs::Beats) };
    beats.setTimeSignatureDataModel (&timeSigs);
    juce::ValueTree song (IDs::Beats);
    song.setProperty (IDs::audioLength, length, nullptr);
    juce::ValueTree sigs (IDs::TimeSigs);
    sigs.appendChild (TimeSignatureDataModel::createTimeSignatureMarker ({ 0.0, 4, 4, 0, false }), nullptr);
    beats.attachSongState (song, sigs, nullptr);

    auto plain = std::make_shared<BeatTimings>();
    for (int i = 0; i <= kBars; ++i)
        plain->entries.push_back ({ float (i) * 2.0f, i, 1, 0 });
    // A deep copy with one entry moved from 10.0 to 10.1 s, so that alternating the two lists
    // makes each install differ from the one before.
    auto other = std::make_shared<BeatTimings> (*plain);
    other->entries[5].time += 0.1f;

    // The last index, 199, is odd, so the plain list stays installed for the two lookups below.
    const double install = microsecondsPerCall (200, [&] (int i) { beats.setBeatTimings (i % 2 ? plain : other, false, nullptr, true); });
    std::printf ("install 400-bar plain list (full):  %9.1f us   (target < 2000 us)\n", install);

    // Volatile keeps the compiler from dropping lookups whose results are otherwise unused.
    volatile double sink = 0;
    // The result is dereferenced unchecked, so the queries stay within 0 to 799 s, inside the span
    // of the list.
    const double find = microsecondsPerCall (1000000, [&] (int i) { sink = sink + beats.getBeatTimings()->findBarAt (double (i % 800))->time; });
    std::printf ("findBarAt, plain list:              %9.3f us   (target < 1 us)\n", find);
    const double snap = microsecondsPerCall (1000000, [&] (int i) { sink = sink + beats.snapTime (double (i % 800) + 0.37, SnappingValue::sixteenth, 0.0); });
    std::printf ("snapTime 1/16, plain list:          %9.3f us   (target < 1 us)\n", snap);

    beats.setExactGrid (makeGrid (kBars), nullptr);
    // Building the grid is part of the timed call. The bar count alternates between 400 and 401,
    // and the final call leaves 401 bars for the lookups that follow.
    const double installGrid = microsecondsPerCall (200, [&] (int i) { beats.setExactGrid (makeGrid (kBars + (i % 2)), nullptr); });
    std::printf ("install 400-bar exact grid (full):  %9.1f us   (target < 2000 us)\n", installGrid);
    const double findGrid = microsecondsPerCall (1000000, [&] (int i) { sink = sink + beats.getBeatTimings()->findBarAt (double (i % 800))->time; });
    std::printf ("findBarAt, exact grid:              %9.3f us   (target < 1 us)\n", findGrid);
    const double snapGrid = microsecondsPerCall (1000000, [&] (int i) { sink = sink + beats.snapTime (double (i % 800) + 0.37, SnappingValue::sixteenth, 0.0); });
    std::printf ("snapTime 1/16, exact grid:          %9.3f us   (target < 1 us)\n", snapGrid);

    beats.beginBarDrag();
    // Targets sweep from 399.0 to 400.95 s in 0.05 s steps, around the 400 s where the grid puts
    // start 200, and repeat every 40 calls.
    const double drag = microsecondsPerCall (200, [&] (int i) { beats.dragBar (200, 400.0 + 0.05 * (i % 40) - 1.0); });
    beats.cancelBarDrag();
    std::printf ("bar-drag preview step, exact grid:  %9.1f us   (target < 5000 us)\n", drag);
    return 0;
}
