// lyrovant-bench-metronome: where the metronome's clicks land and what rendering them costs.
//
//   lyrovant-bench-metronome [--quick]
//
// 1. Placement on a ten-minute exact-grid song (tempo drifting between 96 and 132 BPM, a pick-up
//    bar, 4/4 and 6/8 bars), 4 clicks per beat, at speeds 0.5 to 2, with 100 jumps (every other one
//    into a short loop that then wraps): the click source is driven span by span with the playback processor's own
//    block arithmetic (positions, speed, the loop pass split). Errors in output samples against
//    each beat's sample position and against its time in seconds. Target: max <= 1, no drift.
// 2. The same through the real playback processor (Rubber Band and all) on a 60-second excerpt per
//    speed, and the clicks against the stretched song's own transients (noise bursts on every beat).
// 3. Free-running drift after ten minutes at 97 BPM (target < 1 sample).
// 4. renderBlock per 512-frame block, 4 subdivisions, speed 2 (target < 2 % of the block).
// --quick shortens the song to one minute (a smoke run).

#include "BenchSupport.h"

#include "audio/MetronomeOfflineRender.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

struct Song
{
    std::shared_ptr<const BeatTimings> timings;
    std::shared_ptr<const BeatSamplePositions> positions;
    std::vector<double> times;
    std::vector<uint32_t> starts;
    std::vector<BarMeter> meters;
};

// Collects beat times, the index of each bar's first beat and one meter per bar. The pick-up beat
// at 0.6 s is bar 0, and the first full bar starts at 1.1 s. A bar that begins before the limit is
// finished, so the grid runs a little past it.
Song makeSong (double seconds)
{
    Song s;
    double t = 0.6;
    s.starts.push_back (0);
    s.meters.push_back ({ 4, 4, 3 }); // pick-up: the last beat only
    s.times.push_back (t);
    t += 0.5;
    for (int bar = 0; t < seconds; ++bar)
    {
        // Groups of 16 bars, the fourth group of every four in 6/8: bars 48 to 63, 112 to 127 and
        // so on. A 4/4 bar lasts at least 240 / 132 = 1.8 s, so the one-minute song ends before
        // bar 48 and has no 6/8 bars.
        const bool compound = (bar / 16) % 4 == 3;
        const uint32_t beats = compound ? 6 : 4;
        s.starts.push_back ((uint32_t) s.times.size());
        s.meters.push_back ({ beats, compound ? 8u : 4u, 0 });
        for (uint32_t b = 0; b < beats; ++b)
        {
            s.times.push_back (t);
            const double bpm = 114.0 + 18.0 * std::sin (t / 37.0);
            t += (compound ? 30.0 : 60.0) / bpm;
        }
    }
    // The closing downbeat ends the last bar, so starts holds one entry more than meters. Its
    // index must be taken before the time is added, while times.size() still equals it.
    s.starts.push_back ((uint32_t) s.times.size());
    s.times.push_back (t);
    auto grid = ExactBeatGrid::create (ExactBeatTimes::create (s.times, 0, s.times.size()), s.starts, s.meters);
    s.timings = BeatTimings::fromExactGrid (grid);
    s.positions = BeatSamplePositions::create (std::make_shared<const std::vector<double>> (s.times), kRate);
    return s;
}

struct Click
{
    double samplePosition, secondsPosition; // song samples: rounded grid position, exact time x rate
};

// Lists the clicks in ascending order, which the binary search in measure needs. Subdivisions are
// spaced evenly between neighbouring beats and may fall between samples: beats at 26460 and 48510
// with 4 subdivisions give 31972.5, 37485 and 42997.5. The last beat has no successor and gets one
// click.
std::vector<Click> expectedClicks (const Song& s, int subdivisions)
{
    std::vector<Click> out;
    const auto& p = s.positions->positions;
    for (size_t j = 0; j < s.times.size(); ++j)
    {
        out.push_back ({ (double) p[j], s.times[j] * kRate });
        if (j + 1 < s.times.size())
            for (int k = 1; k < subdivisions; ++k)
                out.push_back ({ p[j] + (double) (p[j + 1] - p[j]) * k / subdivisions,
                                 (s.times[j] + (s.times[j + 1] - s.times[j]) * k / subdivisions) * kRate });
    }
    return out;
}

struct Errors
{
    double maxSamples = 0, sumSamples = 0, maxSeconds = 0, sumSeconds = 0;
    size_t matched = 0, missing = 0, extra = 0;
    double firstHalfMean = 0, secondHalfMean = 0;
};

// Matches clicks span by span instead of walking the song once, because after seeks and loop wraps
// a song position may be played several times or not at all. Each span maps its stretch of song
// onto output samples, where the expected clicks are looked up among the recorded ones. Both lists
// must be sorted: expected by samplePosition, clicks by outputSample.
Errors measure (const std::vector<Click>& expected, const std::vector<MetronomeOfflineRender::Span>& spans,
                const std::vector<MetronomeAudioSource::ClickRecorder::Click>& clicks)
{
    Errors e;
    std::vector<bool> used (clicks.size(), false);
    double halfSums[2] = { 0, 0 };
    size_t halfCounts[2] = { 0, 0 };
    const auto total = spans.empty() ? 1 : spans.back().outputSample + spans.back().numSamples;
    for (const auto& span : spans)
    {
        const double end = span.position + span.numSamples * span.step;
        auto first = std::lower_bound (expected.begin(), expected.end(), span.position,
                                       [] (const Click& c, double v) { return c.samplePosition < v; });
        for (auto c = first; c != expected.end() && c->samplePosition < end; ++c)
        {
            // Song distance divided by step is output distance: for a span at output 1024,
            // position 2000 and step 2, a click at song sample 2101 belongs at 1024 + 101 / 2 =
            // 1074.5.
            const double exact = (double) span.outputSample + (c->samplePosition - span.position) / span.step;
            const double fromSeconds = (double) span.outputSample + (c->secondsPosition - span.position) / span.step;
            // The window starts at the whole sample at or below exact - 1, so an early click can
            // be off by more than 1 and still match. For exact = 1074.5 it covers samples 1073 to
            // 1075, and a click at 1073 is matched with an error of 1.5, which then fails the
            // target.
            auto it = std::lower_bound (clicks.begin(), clicks.end(), (juce::int64) std::floor (exact - 1.0),
                                        [] (const auto& r, juce::int64 v) { return r.outputSample < v; });
            bool found = false;
            for (; it != clicks.end() && (double) it->outputSample <= exact + 1.0; ++it)
            {
                const auto i = (size_t) (it - clicks.begin());
                if (used[i])
                {
                    found = true; // merged with a neighbour on the same output sample
                    break;
                }
                used[i] = true;
                found = true;
                const double err = std::abs ((double) it->outputSample - exact);
                const double errSeconds = std::abs ((double) it->outputSample - fromSeconds);
                e.maxSamples = std::max (e.maxSamples, err);
                e.sumSamples += err;
                e.maxSeconds = std::max (e.maxSeconds, errSeconds);
                e.sumSeconds += errSeconds;
                ++e.matched;
                // The halves are split by output time, so drift would show as a larger mean in the
                // second half.
                const int half = it->outputSample * 2 < total ? 0 : 1;
                halfSums[half] += err;
                ++halfCounts[half];
                break;
            }
            if (! found)
                ++e.missing;
        }
    }
    e.extra = (size_t) std::count (used.begin(), used.end(), false);
    e.firstHalfMean = halfCounts[0] > 0 ? halfSums[0] / (double) halfCounts[0] : 0.0;
    e.secondHalfMean = halfCounts[1] > 0 ? halfSums[1] / (double) halfCounts[1] : 0.0;
    return e;
}

/** The click source driven the way the playback processor drives it: blocks of 512 output
    samples, position += n x speed, a loop pass split where the loop end falls, seeks between
    blocks. */
struct ChainModel
{
    MetronomeAudioSource clicks;
    MetronomeAudioSource::ClickRecorder recorder;
    std::vector<MetronomeOfflineRender::Span> spans;

    explicit ChainModel (size_t capacity) : recorder (capacity) { spans.reserve (capacity); }

    // Plays outputSamples frames and leaves two records: spans says which stretch of song was
    // asked for at which output sample, and recorder holds the clicks that came out. measure
    // compares the two, so it must run afterwards.
    void run (const Song& s, double speed, int subdivisions, juce::int64 outputSamples, std::mt19937& random)
    {
        clicks.prepareToPlay (kBlock, kRate);
        clicks.setClickRecorder (&recorder);
        clicks.setSubdivisions (subdivisions);
        std::shared_ptr<const BeatTimings> t = s.timings;
        std::shared_ptr<const BeatSamplePositions> p = s.positions;
        clicks.setBeats (t, p);
        clicks.setFollowTransport (true);
        clicks.setRunning (true);

        const double songEnd = s.times.back() * kRate;
        // Jumps land in the first 90 % of the song. The interval to the next jump covers about 1 %
        // of it at every speed, so playback after a jump doesn't run off the end.
        std::uniform_real_distribution<double> anywhere (0.0, songEnd * 0.9);
        juce::AudioBuffer<float> out (2, kBlock);
        double x = 0.0;
        bool looping = false;
        double loopStart = 0, loopEnd = 0;
        int wraps = 0, seeks = 0;
        const juce::int64 eventEvery = outputSamples / 101;

        for (juce::int64 at = 0; at < outputSamples; at += kBlock)
        {
            // True for the first block that starts at or after a multiple of eventEvery. With
            // 26460000 output samples eventEvery is 261980, and the first jump comes at 262144.
            // Jumps therefore fall between blocks, not inside them.
            if (at > 0 && at / eventEvery != (at - kBlock) / eventEvery)
            {
                // Alternate: a seek somewhere, or a short loop from there that wraps until the next event.
                x = std::floor (anywhere (random));
                clicks.raiseNeedsResync();
                looping = (seeks++ % 2) == 1;
                loopStart = x;
                // The length is in song samples, hence the factor speed. In output time the loop
                // takes 1 / 3.3 of the interval, so it wraps three times before the next jump.
                loopEnd = x + std::floor (eventEvery * speed / 3.3);
            }
            int out0 = 0;
            int remaining = kBlock;
            // Two passes are enough: one up to the loop end and one from the loop start. Even the
            // shortest loop, in the one-minute run at speed 2, lasts 3969 output samples, so a
            // block of 512 meets at most one loop end.
            for (int pass = 0; pass < 2 && remaining > 0; ++pass)
            {
                // The wrap is taken at the start of a pass, so a loop end reached exactly at the
                // end of a block is handled by the next block.
                if (looping && x >= loopEnd)
                {
                    x = loopStart;
                    clicks.raiseNeedsResync();
                    ++wraps;
                }
                int v = remaining;
                double consumed = remaining * speed;
                if (looping && loopEnd <= x + remaining * speed)
                {
                    // Whole output samples that still fit before the loop end; the fraction is
                    // dropped. With 301 song samples left at speed 2, v is 150 and x still moves
                    // the full 301, landing on loopEnd so that the next pass wraps. With less than
                    // one output sample left v is 0 and nothing is rendered before the wrap.
                    v = juce::jlimit (0, remaining, (int) ((loopEnd - x) / speed));
                    consumed = loopEnd - x;
                }
                if (v > 0)
                {
                    spans.push_back ({ at + out0, v, x, speed });
                    // The block's start, not the pass's: renderBlock gets the offset within the
                    // block separately as out0, while the span above stores the sum.
                    recorder.spanBase = at;
                    clicks.renderBlock (out, out0, v, x, speed);
                }
                out0 += v;
                x += consumed;
                remaining = kBlock - out0;
            }
        }
        wrapCount = wraps;
        seekCount = seeks;
    }

    int wrapCount = 0, seekCount = 0;
};

// The marker depends on the error against the rounded positions and on missing and extra clicks;
// the error against beat times is printed for information.
void printErrors (const char* label, double speed, const Errors& e)
{
    std::printf ("  %-9s speed %.2f: %7zu clicks, max %.2f / mean %.3f samples (vs beat times: max %.2f / mean %.3f), "
                 "mean first half %.3f, second half %.3f, missing %zu, extra %zu%s\n",
                 label, speed, e.matched, e.maxSamples, e.matched ? e.sumSamples / (double) e.matched : 0.0,
                 e.maxSeconds, e.matched ? e.sumSeconds / (double) e.matched : 0.0, e.firstHalfMean, e.secondHalfMean,
                 e.missing, e.extra, e.maxSamples <= 1.0 && e.missing == 0 && e.extra == 0 ? "" : "  <-- MISSES TARGET");
}
}

#if LYROVANT_BENCH_WITH_UI
void benchControlBar(); // MetronomeBenchUi.cpp
#endif

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    const bool quick = argc > 1 && juce::String (argv[1]) == "--quick";
    const double songSeconds = quick ? 60.0 : 600.0;
    const double speeds[] = { 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 };
    constexpr int kSubdivisions = 4;

    const auto song = makeSong (songSeconds);
    const auto expected = expectedClicks (song, kSubdivisions);
    std::printf ("lyrovant-bench-metronome: %.0f-second exact-grid song, %zu beats, %zu bars, %d clicks per beat\n",
                 songSeconds, song.times.size(), song.meters.size(), kSubdivisions);

    std::printf ("\n1. Placement, the processor's block arithmetic, 100 jumps, every other one into a wrapping loop:\n");
    for (double speed : speeds)
    {
        // A new generator with the same seed for every speed, so the jumps go to the same song
        // positions and the rows can be compared.
        std::mt19937 random (7);
        const auto outputSamples = (juce::int64) (songSeconds * kRate / speed);
        ChainModel chain ((size_t) (outputSamples / 64));
        chain.run (song, speed, kSubdivisions, outputSamples, random);
        auto e = measure (expected, chain.spans, chain.recorder.clicks);
        printErrors ("chain", speed, e);
        std::printf ("              (%d jumps: half plain seeks, half into a loop; %d loop wraps)\n", chain.seekCount, chain.wrapCount);
    }

    std::printf ("\n2. Through the playback processor (Rubber Band), 60 s per speed with seeks and loop wraps;\n"
                 "   clicks against the stretched song's own transients (a noise burst on every beat):\n");
    {
        // The song: a 3 ms noise burst on every beat, silence between.
        const int songLength = (int) (70.0 * kRate);
        juce::AudioBuffer<float> audio (2, songLength);
        audio.clear();
        juce::Random noise (11);
        for (double t : song.times)
        {
            const int start = (int) std::llround (t * kRate);
            for (int i = 0; i < 132 && start + i < songLength; ++i)
            {
                const float v = (noise.nextFloat() * 2.0f - 1.0f) * 0.8f * (1.0f - (float) i / 132.0f);
                audio.setSample (0, start + i, v);
                audio.setSample (1, start + i, v);
            }
        }
        auto source = std::make_shared<juce::MemoryAudioSource> (audio, true, false);

        for (double speed : speeds)
        {
            MetronomeOfflineRender::Settings s;
            s.speed = speed;
            s.subdivisions = 1;
            s.sounds = { 0, 0, 0 }; // silent clicks: the output holds only the stretched song
            s.outputSamples = (juce::int64) (60.0 * kRate);
            s.startSeconds = 0.0;
            s.loop = true;
            s.loopStart = 20.0;
            s.loopEnd = 26.3;
            // The first seek goes to the loop start, the second to a point before the loop. The
            // loop is 6.3 s of song, which takes 3.15 s of output at speed 2 and 12.6 s at speed
            // 0.5.
            s.seeks = { { (juce::int64) (10 * kRate), 20.0 }, { (juce::int64) (40 * kRate), 3.0 } };
            const auto started = std::chrono::steady_clock::now();
            const auto r = MetronomeOfflineRender::render (song.timings, song.positions, {}, source, s);
            const double seconds = bench::secondsSince (started);
            const auto e = measure (expectedClicks (song, 1), r.spans, r.clicks);
            printErrors ("processor", speed, e);

            // Transients: the first sample above a third of the burst level within 40 ms of each click.
            double sum = 0, maxAbs = 0;
            int count = 0;
            const int window = (int) (0.04 * kRate);
            for (const auto& c : r.clicks)
            {
                const int k = (int) c.outputSample;
                if (k < window || k + window >= r.audio.getNumSamples())
                    continue;
                // The scan begins 40 ms before the click, so an early burst gives a negative
                // offset; one 44 samples late gives +1.00 ms. The shortest beat in the song, 30 /
                // 132 s, still takes 114 ms at speed 2, so away from the jumps a neighbouring
                // beat's burst lies outside the window.
                for (int i = k - window; i < k + window; ++i)
                    if (std::abs (r.audio.getSample (0, i)) > 0.25f)
                    {
                        const double ms = (i - k) * 1000.0 / kRate;
                        sum += ms;
                        maxAbs = std::max (maxAbs, std::abs (ms));
                        ++count;
                        break;
                    }
            }
            std::printf ("              song transients: %d found, mean offset %+.2f ms, max |offset| %.2f ms (render %.1f s)\n",
                         count, count ? sum / count : 0.0, maxAbs, seconds);
        }
    }

    std::printf ("\n3. Free running, 97 BPM, 4/4, ten minutes:\n");
    {
        MetronomeOfflineRender::Settings s;
        s.freeRunning = true;
        s.bpm = 97.0f;
        s.beatsPerBar = 4;
        s.keepAudio = false;
        s.outputSamples = (juce::int64) (600.0 * kRate);
        const auto r = MetronomeOfflineRender::render (nullptr, nullptr, {}, nullptr, s);
        // 27278.35 samples per click. The exact time of click i is i times this, not a running
        // sum, so the comparison adds no drift of its own: click 100 belongs at 2727835.05.
        const double perClick = kRate * 60.0 / (double) 97.0f;
        double maxError = 0.0;
        for (size_t i = 0; i < r.clicks.size(); ++i)
            maxError = std::max (maxError, std::abs ((double) r.clicks[i].outputSample - (double) i * perClick));
        const double last = r.clicks.empty() ? 0.0 : (double) r.clicks.back().outputSample - (double) (r.clicks.size() - 1) * perClick;
        std::printf ("  %zu clicks; last click %.3f samples after its exact time, max %.3f (target < 1)%s\n",
                     r.clicks.size(), last, maxError, maxError < 1.0 ? "" : "  <-- MISSES TARGET");
    }

    std::printf ("\n4. renderBlock cost, 512-frame blocks, 4 subdivisions, speed 2, exact grid:\n");
    {
        MetronomeAudioSource clicks;
        clicks.prepareToPlay (kBlock, kRate);
        clicks.setSubdivisions (4);
        clicks.setSound (2, 13);
        std::shared_ptr<const BeatTimings> t = song.timings;
        std::shared_ptr<const BeatSamplePositions> p = song.positions;
        clicks.setBeats (t, p);
        clicks.setFollowTransport (true);
        clicks.setRunning (true);
        juce::AudioBuffer<float> out (2, kBlock);
        const double songEnd = song.times.back() * kRate;
        double x = 0.0;
        int blocks = 0;
        double worst = 0.0;
        const auto started = std::chrono::steady_clock::now();
        while (x + kBlock * 2.0 < songEnd)
        {
            const auto b0 = std::chrono::steady_clock::now();
            clicks.renderBlock (out, 0, kBlock, x, 2.0);
            worst = std::max (worst, bench::secondsSince (b0));
            x += kBlock * 2.0;
            ++blocks;
        }
        // The outer clock also spans the clock reads for worst, so the mean slightly overstates
        // the cost. A block lasts 11.6 ms, which puts the 2 % target at 232 us.
        const double perBlock = bench::secondsSince (started) / blocks;
        const double blockSeconds = kBlock / kRate;
        std::printf ("  %d blocks: mean %.2f us (%.3f %% of the %.1f ms block, target < 2 %%), worst %.2f us%s\n",
                     blocks, perBlock * 1e6, 100.0 * perBlock / blockSeconds, blockSeconds * 1000.0, worst * 1e6,
                     perBlock / blockSeconds < 0.02 ? "" : "  <-- MISSES TARGET");
    }
#if LYROVANT_BENCH_WITH_UI
    std::printf ("\n5. Control bar:\n");
    benchControlBar();
#endif
    // Missed targets show in the printed text; the exit status is 0 either way.
    return 0;
}
