// Times the program's whole analysis of a newly opened four-minute song, as lyrovant-analyze runs
// it (the song document's own run: loading the audio, tuning, beats, chords and sections, key
// and bar fitting), on two cores.
//
//   lyrovant-bench-analysis [--cores N] [--runs N]
//
// The song is written as a 44.1 kHz stereo WAV first: chords in 4/4 at 120 BPM with drums on
// every beat (fixed seed). The process keeps to the first N processors it may use (default 2;
// Linux). Target: the whole analysis within 5 s, for the median of N runs (default 5). Prints
// when each step of each run came in, and the result's bars, meter, key and chord count as a
// check that the run did its work.

#include "BenchSupport.h"
#include "SongAnalysisSession.h"

#include "analysis/beats/RnnBeatTracker.h"
#include "separation/SharedOrtEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>

#if defined(__linux__)
#include <sched.h>
#endif

namespace
{
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kBpm = 120.0;
constexpr int kSongSeconds = 240;
constexpr double kTargetSeconds = 5.0;

/** Keeps the process on its first `cores` allowed processors; the count it runs on. */
int keepToCores (int cores)
{
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
        return 0;
    cpu_set_t chosen;
    CPU_ZERO (&chosen);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c)
        if (CPU_ISSET (c, &allowed))
        {
            CPU_SET (c, &chosen);
            ++taken;
        }
    return sched_setaffinity (0, sizeof (chosen), &chosen) == 0 ? taken : 0;
#else
    juce::ignoreUnused (cores);
    return 0;
#endif
}

/** Four-chord progressions, one per kind of section (8 bars each), bass and triad, with a kick
    on every beat and a louder one on the bar's first. */
bool writeSong (const juce::File& file)
{
    const int length = (int) (kSongSeconds * kRate);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const std::vector<std::vector<int>> progressions { { 57, 60, 64, 62 }, { 55, 59, 62, 64 }, { 53, 57, 60, 55 },
                                                       { 50, 53, 57, 48 } };
    const int plan[] = { 0, 1, 2, 1, 2, 3, 2, 2 };
    const int beatSamples = (int) (60.0 / kBpm * kRate);
    for (int b = 0; (b + 1) * beatSamples < length; ++b)
    {
        const int section = plan[(b / 32) % 8];
        const int root = progressions[(size_t) section][(size_t) ((b / 4) % 4)];
        const bool minor = (b / 4) % 2 == 1;
        const int chord[] = { root - 12, root, root + (minor ? 3 : 4), root + 7 };
        for (int i = 0; i < beatSamples; ++i)
        {
            const int at = b * beatSamples + i;
            const double t = at / kRate;
            float v = 0.0f;
            for (int note : chord)
                v += 0.08f * (float) std::sin (2.0 * kPi * 440.0 * std::pow (2.0, (note - 69) / 12.0) * t);
            v += (b % 4 == 0 ? 0.5f : 0.3f) * noise (random) * std::exp (-(float) i / 250.0f);
            audio.setSample (0, at, v);
            audio.setSample (1, at, v);
        }
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), kRate, 2, 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, length);
}

/** Keeps the analyses' log and notes off the output. */
class QuietLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** What one whole analysis of the song took and found. */
struct Run
{
    std::vector<std::pair<uint32_t, double>> stepEnds;
    double seconds = 0.0;
    size_t bars = 0;
    int meter = 0, chords = 0, levels = 0;
    juce::String key;
    std::string error;
};

Run analyseOnce (const juce::File& song, int& poolThreads)
{
    Run run;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    auto* savedOut = std::cout.rdbuf (nullptr);

    const auto start = std::chrono::steady_clock::now();
    SongAnalysisSession::Settings settings;
    settings.adjustHooks = [&run, start] (AlgoController::Hooks& hooks)
    {
        hooks.stepEnded = [&run, start] (uint32_t bit, AlgoController::StepStatus)
        { run.stepEnds.emplace_back (bit, bench::secondsSince (start)); };
    };
    poolThreads = settings.poolThreads;
    auto session = std::make_unique<SongAnalysisSession> (settings);
    try
    {
        session->analyse (song);
    }
    catch (const std::exception& e)
    {
        run.error = e.what();
    }
    run.seconds = bench::secondsSince (start);

    auto& models = session->getModels();
    const auto timings = models.beats.getBeatTimings();
    run.bars = timings != nullptr ? timings->entries.size() : 0;
    run.meter = models.timeSignatures.getNumTimeSignatures() > 0 ? models.timeSignatures.getTimeSignatures().front().numerator : 0;
    run.key = models.chords.getKey();
    run.chords = models.chords.getChords().getNumChildren();
    run.levels = models.sections.getHierarchy().getNumChildren();
    session.reset(); // closing the song notes the run's end on stdout
    std::cout.rdbuf (savedOut);
    juce::Logger::setCurrentLogger (nullptr);
    return run;
}

const char* stepName (uint32_t bit)
{
    switch (bit)
    {
        case AlgoController::tuningBit: return "tuning";
        case AlgoController::beatsBit: return "beats";
        case AlgoController::chordsBit: return "chords";
        case AlgoController::sectionsBit: return "sections";
        default: return "step";
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    int cores = 2, runs = 5;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--cores") == 0 && i + 1 < argc)
            cores = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: lyrovant-bench-analysis [--cores N] [--runs N]\n");
            return 2;
        }
    }
    const int pinned = keepToCores (cores);

    juce::TemporaryFile songHolder (".wav");
    const auto song = songHolder.getFile();
    if (! writeSong (song))
    {
        std::fprintf (stderr, "lyrovant-bench-analysis: cannot write the test song\n");
        return 1;
    }

    int poolThreads = 0;
    std::vector<Run> done;
    for (int r = 0; r < runs; ++r)
        done.push_back (analyseOnce (song, poolThreads));

    std::printf ("whole analysis of a %d s song (the song document's own run, from opening the file)\n", kSongSeconds);
    std::printf ("on %s processor(s), job pool of %d, %d runs\n", pinned > 0 ? std::to_string (pinned).c_str() : "all",
                 poolThreads, runs);
    for (size_t r = 0; r < done.size(); ++r)
    {
        std::printf ("  run %zu: %.3f s (", r + 1, done[r].seconds);
        for (size_t k = 0; k < done[r].stepEnds.size(); ++k)
            std::printf ("%s%s %.2f", k > 0 ? ", " : "", stepName (done[r].stepEnds[k].first), done[r].stepEnds[k].second);
        std::printf (")\n");
    }
    // The machine's other work moves single runs by a second either way: the median run is the figure.
    auto byTime = done;
    std::sort (byTime.begin(), byTime.end(), [] (const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const auto& median = byTime[byTime.size() / 2];
    const bool allSucceeded = std::all_of (done.begin(), done.end(), [] (const Run& r) { return r.error.empty(); });
    std::printf ("%-34s %8.3f s   (target <= %.1f s) %s\n", "whole analysis, median run", median.seconds, kTargetSeconds,
                 allSucceeded && median.seconds <= kTargetSeconds ? "OK" : "OVER");
    std::printf ("result: %zu bars, meter %d, key %s, %d chords, %d section levels%s\n", median.bars, median.meter,
                 median.key.toRawUTF8(), median.chords, median.levels,
                 median.error.empty() ? "" : (" (FAILED: " + median.error + ")").c_str());
    std::printf ("%-34s %8.1f MB\n", "peak resident memory", bench::peakResidentKb() / 1024.0);
    RnnBeatTracker::getInstance().unload();
    releaseSharedOrtEnv();
    return allSucceeded ? 0 : 1;
}
