// The control bar's share of lyrovant-bench-metronome: a full repaint of the bar at 1920 pixels
// and one tick of the master meter, measured on the software renderer.
#include "BenchSupport.h"
#include "app/DataModelStore.h"
#include "services/AppDataModels.h"
#include "ui/settings/AppLookAndFeel.h"
#include "ui/transport/ControlBar.h"
#include "ui/transport/MasterVolumeMeterSlider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
/** A 4/4 song, one bar every 2 s for 10 minutes. */
juce::ValueTree makeBeatsTree()
{
    // One entry per bar start; the loop includes bar 300, whose time of 600 s equals the audio
    // length and closes the last bar.
    juce::ValueTree beats (IDs::Beats);
    beats.setProperty (IDs::audioLength, 600.0, nullptr);
    juce::ValueTree timings (IDs::BeatTimings);
    for (int bar = 0; bar <= 300; ++bar)
    {
        juce::ValueTree entry (IDs::BarBeat);
        entry.setProperty (IDs::time, bar * 2.0, nullptr);
        entry.setProperty (IDs::bar, bar, nullptr);
        timings.appendChild (entry, nullptr);
    }
    beats.appendChild (timings, nullptr);
    return beats;
}

struct Timing
{
    double meanMs, p95Ms, worstMs;
};

// Takes a copy because it sorts. The 95th percentile is the element at index 0.95 x n, clamped to
// the last one: for 300 values index 285, the 286th smallest. The list must not be empty, since
// the mean divides by its size and the worst value is its last element.
Timing summarise (std::vector<double> seconds)
{
    std::sort (seconds.begin(), seconds.end());
    double sum = 0.0;
    for (auto s : seconds)
        sum += s;
    const auto at = [&seconds] (double q) { return seconds[(size_t) std::min ((double) seconds.size() - 1, q * (double) seconds.size())]; };
    return { 1000.0 * sum / (double) seconds.size(), 1000.0 * at (0.95), 1000.0 * seconds.back() };
}
} // namespace

// Builds the models and a real control bar without a window, then times painting and the meter
// tick separately. The inner block destroys the bar and its models before the default
// look-and-feel is reset and lookAndFeel goes out of scope.
void benchControlBar()
{
    AppLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        DataModelStore store;
        AppDataModels models;
        models.registerIn (store);
        models.beats.setTimeSignatureDataModel (&models.timeSignatures);
        models.transport.setBeatsModel (&models.beats);
        models.beats.attachSongState (makeBeatsTree(), juce::ValueTree (IDs::TimeSigs), nullptr);
        models.transport.getState().setProperty ("playState", 1, nullptr);

        juce::ApplicationCommandManager commands;
        ControlBar bar (models.dsp, models.transport, models.beats, models.chords, commands);
        bar.setSize (1920, 80);
        // Null when the bar has no such item; the meter's part is then skipped and the repaint is
        // still measured.
        auto* meterItem = dynamic_cast<MasterVolumeMeterSlider*> (bar.findItem (ControlBarItemFactory::masterVolume));
        int tick = 0;
        if (meterItem != nullptr)
            meterItem->getSlider().setLevelSource ([&tick]
            {
                // Swings between 0.05 and 0.95. tick is read by reference, so each ++tick below
                // gives the meter new levels; the last field rises by one every 40 ticks.
                const float v = 0.5f + 0.45f * (float) std::sin (tick * 0.3);
                return MasterVolumeMeterSlider::Levels { v, v * 0.9f, v * 0.7f, v * 0.6f, tick / 40 };
            });

        juce::Image image (juce::Image::ARGB, 1920, 80, true, juce::SoftwareImageType());
        std::vector<double> repaint;
        for (int i = 0; i < 300; ++i)
        {
            // Each frame: the playhead moves on (readout text changes) and the meter ticks.
            models.transport.setPlayheadTime (i * 0.033 * 7.0, nullptr, false);
            if (meterItem != nullptr)
                meterItem->getSlider().tick();
            ++tick;
            // The clock starts after the model and meter updates, so the figure leaves them out
            // and holds the drawing alone.
            const auto started = std::chrono::steady_clock::now();
            juce::Graphics g (image);
            bar.paintEntireComponent (g, true);
            repaint.push_back (bench::secondsSince (started));
        }
        // The verdict uses the 95th percentile, so up to 14 slow frames of the 300 don't miss the
        // target.
        const auto r = summarise (repaint);
        std::printf ("  control-bar repaint, 1920 x 80, software renderer: mean %.2f ms, p95 %.2f ms, worst %.2f ms "
                     "(target < 8 ms)%s\n",
                     r.meanMs, r.p95Ms, r.worstMs, r.p95Ms < 8.0 ? "" : "  <-- MISSES TARGET");

        std::vector<double> ticks;
        if (meterItem != nullptr)
        {
            // tick runs on from 300, so the levels keep moving. Nothing is painted in this loop.
            for (int i = 0; i < 20000; ++i, ++tick)
            {
                const auto started = std::chrono::steady_clock::now();
                meterItem->getSlider().tick();
                ticks.push_back (bench::secondsSince (started));
            }
            const auto t = summarise (ticks);
            std::printf ("  master meter tick (read levels, smooth, clip hold, repaint request): mean %.4f ms, "
                         "p95 %.4f ms, worst %.4f ms (target < 1 ms)%s\n",
                         t.meanMs, t.p95Ms, t.worstMs, t.p95Ms < 1.0 ? "" : "  <-- MISSES TARGET");
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
