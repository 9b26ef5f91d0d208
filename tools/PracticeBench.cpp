// lyrovant-bench-practice: the piano bar's sound engine and the note extraction.
//
//   lyrovant-bench-practice [--quick]
//
// 1. Sampler cost: 24 piano voices held at once, rendered in 512-frame blocks at 48 kHz (the synth's
//    whole block: MIDI collection, 24 voices, gain). Mean and worst block against the block's
//    duration (10.67 ms). Target: mean < 10 % of the block.
// 2. MIDI collector placement: notes stamped by the MIDI input thread land in the audio thread's
//    blocks one block later at the sample of their time stamp. (a) Steady callbacks (simulated
//    clock, exactly one block apart): the error of every note against its ideal output sample.
//    Target: <= 1 ms. (b) The same with a real audio thread sleeping a block between callbacks and
//    a real input thread, counting the notes of callbacks that came within 1 ms of their time.
//    Target: <= 1 ms.
// 3. Note extraction: the program's melody-line note extraction of a four-minute melody (<= 2 s),
//    beside Debian's aubionotes on the same audio.
// 4. The OpenGL waveform view (when the window code is built): one frame of a 10-minute stereo song
//    shown whole at 1920 px: after a range change, after the samples changed, and drawing only.
//    Target: < 16 ms. Needs an X display (xvfb-run).
// --quick renders fewer blocks, notes and frames.

#include "BenchSupport.h"
#include "NoteExtractionBench.h"

#include "audio/synth/LvSynth.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kBlockMs = kBlock * 1000.0 / kRate;

struct Stats
{
    double mean = 0.0, worst = 0.0;
};

Stats samplerCost (int blocks)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    LvSynth synth (nullptr, &formats);
    synth.loadSampleSet ("piano", getSynthSampleSet ("piano"));
    synth.prepareToPlay (kBlock, kRate);
    juce::AudioBuffer<float> buffer (2, kBlock);

    auto strike = [&]
    {
        for (int i = 0; i < 24; ++i)
            synth.collector.addMessage (juce::MidiMessage::noteOn (1, 36 + i * 2, 0.8f));
    };
    std::vector<double> times;
    int minVoices = 24;
    for (int b = 0; b < blocks; ++b)
    {
        if (b % 300 == 0) // the shortest sample lasts 4.4 s: strike again before any ends
        {
            for (int i = 0; i < 24; ++i)
                synth.collector.addMessage (juce::MidiMessage::noteOff (1, 36 + i * 2));
            strike();
        }
        const auto start = std::chrono::steady_clock::now();
        synth.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
        times.push_back (bench::secondsSince (start) * 1000.0);
        if (b % 300 > 2)
        {
            int active = 0;
            for (int v = 0; v < synth.getSynthesiser().getNumVoices(); ++v)
                active += synth.getSynthesiser().getVoice (v)->isKeyDown() ? 1 : 0;
            minVoices = std::min (minVoices, active);
        }
    }
    std::printf ("  voices held in every measured block: at least %d\n", minVoices);
    Stats s;
    for (double t : times)
    {
        s.mean += t / (double) times.size();
        s.worst = std::max (s.worst, t);
    }
    return s;
}

/** Placement error (ms) of notes stamped at random times, callbacks at the given times (ms). */
std::vector<double> placementErrors (const std::vector<double>& callbackMillis, const std::vector<double>& stampsMillis)
{
    RealtimeMidiMessageCollector collector (nullptr);
    collector.setActive (true);
    collector.reset (kRate);
    juce::MidiBuffer midi;
    std::vector<double> errors;
    size_t next = 0;
    const double t0 = callbackMillis.front();
    // The first callback starts the timeline; the collector places what came in before each one.
    collector.collectBlock (midi, kBlock, t0);
    for (size_t k = 1; k < callbackMillis.size(); ++k)
    {
        while (next < stampsMillis.size() && stampsMillis[next] < callbackMillis[k])
        {
            auto m = juce::MidiMessage::noteOn (1, 60, 0.8f);
            m.setTimeStamp (stampsMillis[next] * 0.001);
            collector.handleIncomingMidiMessage (nullptr, m);
            ++next;
        }
        midi.clear();
        collector.collectBlock (midi, kBlock, callbackMillis[k]);
        size_t i = 0;
        for (const auto meta : midi)
        {
            const double stamp = stampsMillis[next - (size_t) midi.getNumEvents() + i++];
            // The collector hands a note over one block after its time: that constant latency is left out.
            const double heard = (double) (k - 1) * kBlockMs + meta.samplePosition * 1000.0 / kRate;
            const double ideal = stamp - t0;
            errors.push_back (heard - ideal);
        }
    }
    return errors;
}

void printErrors (const char* what, std::vector<double> errors, double target)
{
    std::sort (errors.begin(), errors.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); });
    const double worst = errors.empty() ? 0.0 : std::abs (errors.back());
    const double p99 = errors.empty() ? 0.0 : std::abs (errors[(size_t) ((double) (errors.size() - 1) * 0.99)]);
    if (target > 0)
        std::printf ("  %-44s %zu notes, p99 %.3f ms, max %.3f ms (target <= %.1f ms: %s)\n", what, errors.size(), p99, worst,
                     target, worst <= target ? "met" : "MISSED");
    else
        std::printf ("  %-44s %zu notes, p99 %.3f ms, max %.3f ms\n", what, errors.size(), p99, worst);
}

std::vector<double> realThreads (int blocks, int notes)
{
    RealtimeMidiMessageCollector collector (nullptr);
    collector.setActive (true);
    collector.reset (kRate);
    std::vector<double> callbackMillis ((size_t) blocks);
    std::vector<std::vector<int>> positions ((size_t) blocks);
    std::vector<double> stamps;
    std::atomic<bool> started { false };

    std::thread audio ([&]
    {
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        auto next = juce::Time::getMillisecondCounterHiRes();
        for (int k = 0; k < blocks; ++k)
        {
            midi.clear();
            const double now = juce::Time::getMillisecondCounterHiRes();
            collector.collectBlock (midi, kBlock, now);
            callbackMillis[(size_t) k] = now;
            for (const auto meta : midi)
                positions[(size_t) k].push_back (meta.samplePosition);
            started = true;
            next += kBlockMs;
            const double wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                std::this_thread::sleep_for (std::chrono::microseconds ((int) (wait * 1000)));
        }
    });
    std::thread input ([&]
    {
        while (! started)
            std::this_thread::yield();
        std::mt19937 random (7);
        std::uniform_real_distribution<double> gap (3.0, 2.0 * (blocks * kBlockMs - 200.0) / notes);
        for (int n = 0; n < notes; ++n)
        {
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (gap (random) * 1000)));
            auto m = juce::MidiMessage::noteOn (1, 60, 0.8f);
            m.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
            stamps.push_back (m.getTimeStamp() * 1000.0);
            collector.handleIncomingMidiMessage (nullptr, m);
        }
    });
    input.join();
    audio.join();

    // Against the steady clock through the first callback, each note heard one block late; only
    // notes whose block and the block before came within 1 ms of their time count (the
    // scheduler's late wake-ups are the machine's, not the collector's).
    std::vector<double> errors;
    size_t note = 0;
    int steadyBlocks = 0;
    auto onTime = [&] (int k) { return std::abs (callbackMillis[(size_t) k] - callbackMillis[0] - k * kBlockMs) <= 1.0; };
    for (int k = 1; k < blocks; ++k)
    {
        const bool steady = onTime (k) && onTime (k - 1);
        steadyBlocks += steady ? 1 : 0;
        for (int pos : positions[(size_t) k])
        {
            if (note >= stamps.size())
                break;
            const double heard = (double) (k - 1) * kBlockMs + pos * 1000.0 / kRate;
            const double error = heard - (stamps[note++] - callbackMillis[0]);
            if (steady)
                errors.push_back (error);
        }
    }
    std::printf ("  real threads: %d of %d callbacks within 1 ms of their time\n", steadyBlocks, blocks - 1);
    return errors;
}
#if LYROVANT_BENCH_WITH_GL
juce::JUCEApplicationBase* noApplication() { return nullptr; }
#endif
} // namespace

#if LYROVANT_BENCH_WITH_GL
void benchOpenGlFrame (bool quick); // PracticeBenchGl.cpp
#endif

int main (int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp (argv[1], "--quick") == 0;
#if LYROVANT_BENCH_WITH_GL
    // Without an application object JUCE installs no X error handlers, and Xlib's default one ends
    // the process on the harmless errors of a bare X server.
    juce::JUCEApplicationBase::createInstance = &noApplication;
#endif
    juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("1. sampler: 24 voices, %d-frame blocks at %.0f Hz (block %.2f ms)\n", kBlock, kRate, kBlockMs);
    const auto cost = samplerCost (quick ? 300 : 3000);
    std::printf ("  mean %.3f ms (%.2f %% of the block; target < 10 %%: %s), worst %.3f ms (%.1f %%)\n", cost.mean,
                 100.0 * cost.mean / kBlockMs, cost.mean < 0.1 * kBlockMs ? "met" : "MISSED", cost.worst,
                 100.0 * cost.worst / kBlockMs);

    std::printf ("2. MIDI collector placement at %.0f Hz, %d-frame blocks\n", kRate, kBlock);
    const int blocks = quick ? 200 : 2000;
    std::vector<double> steady ((size_t) blocks);
    for (int k = 0; k < blocks; ++k)
        steady[(size_t) k] = 1000.0 + k * kBlockMs;
    std::mt19937 random (11);
    std::uniform_real_distribution<double> when (1000.0, 1000.0 + (blocks - 2) * kBlockMs);
    std::vector<double> stamps ((size_t) (quick ? 200 : 2000));
    for (auto& s : stamps)
        s = when (random);
    std::sort (stamps.begin(), stamps.end());
    printErrors ("(a) steady callbacks:", placementErrors (steady, stamps), 1.0);
    printErrors ("(b) real threads, steady callbacks:", realThreads (quick ? 200 : 1000, quick ? 50 : 300), 1.0);

    std::printf ("3. note extraction\n");
    const int status = benchNoteExtraction();
#if LYROVANT_BENCH_WITH_GL
    std::printf ("4. OpenGL waveform view\n");
    benchOpenGlFrame (quick);
#endif
    return status;
}
