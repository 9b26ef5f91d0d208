// Measures the stem separation engine on this machine and prints each figure with its target:
//
//   lyrovant-bench-separation [--params MILLIONS] [--workers N] [--song-only] [--beside-playback]
//
// Pin it to a number of cores with taskset (taskset -c 0-7 ...): the separation uses every core
// the process may run on unless --workers says otherwise.
//
// - splitter overhead: the time a 30 s song spends in the stem splitter outside the network
//   runs, relative to those runs (target at most 5 %);
// - CPU signal processing of one 8 s chunk (analysis and synthesis of a neural-only bundle) with
//   4 workers, for 3 and 6 masks (target at most 150 ms);
// - the real-time factor of a random-weight raw-audio network of about 20 M parameters
//   (recorded, no target);
// - a four-minute song separated into 4 stems by the shipped network (the data folder's
//   "assets4.dat"), as the separation job runs it: wall time (targets at most 5 s on 8 cores and
//   15 s on 2), real-time factor, cores used (CPU time over wall time), and peak memory (target
//   at most 1.5 GB); with --beside-playback, the playback chain's blocks alone (10 s) and beside
//   it: mean, p99 and worst against the block's budget, and why the blocks over it were late.
// The other networks are generated with tools/separation/make_stem_models.py (Debian's python3-onnx).

#include "BuildPaths.h"
#include "app/AppPaths.h"
#include "app/HeapPolicy.h"
#include "app/ProgressMonitorTask.h"
#include "separation/BrimvaleCpuDsp.h"
#include "separation/Brimvale_Backend.h"
#include "separation/SourceSeparationProcessor.h"
#include "separation/OnnxRuntimeEngine.h"
#include "separation/OrtApiLoader.h"
#include "separation/StemSplitter.h"

#include "BenchSupport.h"
#include "PacedPlayback.h"
#include "separation/PerformanceCores.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

#include <sys/resource.h>

namespace
{
constexpr int kRate = 44100;
constexpr int kChunk = 352800;

juce::File makeModel (const juce::File& folder, const juce::String& name, const juce::StringArray& args)
{
    const auto file = folder.getChildFile (name);
    juce::StringArray command { "/usr/bin/python3",
                                juce::File (LYROVANT_SOURCE_DIR).getChildFile ("tools/separation/make_stem_models.py").getFullPathName(),
                                args[0], file.getFullPathName() };
    for (int i = 1; i < args.size(); ++i)
        command.add (args[i]);
    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    const auto output = process.readAllProcessOutput();
    if (process.getExitCode() != 0 || ! file.existsAsFile())
    {
        std::fprintf (stderr, "cannot build %s: %s\n", name.toRawUTF8(), output.toRawUTF8());
        return {};
    }
    return file;
}

std::vector<float> noise (size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> x (count);
    for (auto& v : x)
        v = dist (rng);
    return x;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

void benchDsp()
{
    const auto audio = noise (2 * (size_t) kChunk, 1);
    for (int stems : { 3, 6 })
    {
        const std::string meta = R"({"version": 2, "profile": "p1", "input_name": "features", "output_name": "masks", "stems": )"
                                 + std::to_string (stems) + "}";
        auto dsp = BrimvaleCpuDsp::create (meta, "features", { 1, 690, 8196 }, "masks", { 1, stems, 690, 4100 }, 4);
        std::vector<float> mask ((size_t) stems * 690 * 4100, 0.5f);
        const std::vector<int64_t> shape { 1, stems, 690, 4100 };
        std::vector<double> analyse, synthesise;
        for (int run = 0; run < 5; ++run)
        {
            auto t0 = std::chrono::steady_clock::now();
            dsp->Analyze (audio, {});
            analyse.push_back (bench::secondsSince (t0) * 1000.0);
            t0 = std::chrono::steady_clock::now();
            dsp->Synthesize (mask.data(), mask.size(), shape.data(), shape.size(), {});
            synthesise.push_back (bench::secondsSince (t0) * 1000.0);
        }
        const double total = median (analyse) + median (synthesise);
        std::printf ("CPU DSP per 8 s chunk, %d masks, %d workers: analysis %.1f ms + synthesis %.1f ms = %.1f ms "
                     "(target <= 150 ms) %s\n",
                     stems, dsp->getWorkerCount(), median (analyse), median (synthesise), total, total <= 150.0 ? "OK" : "OVER");
    }
}

void benchNetwork (const juce::File& model)
{
    OnnxRuntimeEngine engine;
    OnnxRuntimeLoadOptions options;
    const auto loaded = engine.loadModel (model, options);
    if (! loaded.ok)
    {
        std::printf ("network: %s\n", loaded.message.toRawUTF8());
        return;
    }
    OnnxRuntimeRunContext context;
    const auto inference = engine.CreateInference (&context);
    const auto chunk = noise (2 * (size_t) kChunk, 2);
    const StemInference::OutputCallback discard = [] (const float*, size_t, const int64_t*, size_t) { return juce::Result::ok(); };

    inference.run (chunk, inference.inputShape, inference.outputShape, discard); // warm-up
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        inference.run (chunk, inference.inputShape, inference.outputShape, discard);
        runs.push_back (bench::secondsSince (t0));
    }
    const double perChunk = median (runs);
    std::printf ("network of the model file: %.2f s per 8 s chunk, real-time factor %.3f (recorded)\n", perChunk,
                 perChunk / (kChunk / (double) kRate));

    // The splitter on a 30 s song at the 0.1 s overlap. Its overhead is the time it spends outside
    // the network runs it makes (timed one by one), relative to those runs: that does not depend
    // on how busy the machine is while the runs happen.
    const int songSamples = 30 * kRate;
    const auto song = noise (2 * (size_t) songSamples, 3);
    StemSplitter::Config config;
    config.setOverlapSeconds (0.1);
    config.stemNames = { "Bass", "Drums", "Vocals" };
    const StemSplitter splitter (config);
    StemInference timed = inference;
    double inRuns = 0.0;
    timed.run = [&inRuns, run = inference.run] (const std::vector<float>& in, const std::vector<int64_t>& a,
                                                const std::vector<int64_t>& b, const StemInference::OutputCallback& cb)
    {
        const auto start = std::chrono::steady_clock::now();
        // The output callback is the splitter's accumulation: it counts as the splitter's work.
        double inCallback = 0.0;
        const auto r = run (in, a, b, [&] (const float* d, size_t n, const int64_t* s, size_t rank)
        {
            const auto c0 = std::chrono::steady_clock::now();
            const auto result = cb (d, n, s, rank);
            inCallback += bench::secondsSince (c0);
            return result;
        });
        inRuns += bench::secondsSince (start) - inCallback;
        return r;
    };
    // Three separations; the median counts (the first also pays for fresh memory pages).
    std::vector<double> overheads;
    int chunks = 0;
    for (int pass = 0; pass < 3; ++pass)
    {
        inRuns = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        const auto result = splitter.separate (timed, song, 2, songSamples, kRate, {}, {});
        const double seconds = bench::secondsSince (t0);
        if (! result.ok)
        {
            std::printf ("splitter failed: %s\n", result.message.c_str());
            return;
        }
        overheads.push_back ((seconds - inRuns) / inRuns * 100.0);
        chunks = result.chunkCount;
        std::printf ("  pass %d: %.2f s, network runs %.2f s, overhead %.1f %%\n", pass + 1, seconds, inRuns, overheads.back());
    }
    const double overhead = median (overheads);
    std::printf ("splitter: %d chunks, median overhead outside the network runs %.1f %% (target <= 5 %%) %s\n", chunks,
                 overhead, overhead <= 5.0 ? "OK" : "OVER");
}

juce::String loadText()
{
    return juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false) + " (1-minute load average)";
}

double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec * 1e-6;
}

void printPlayback (const char* when, const bench::PacedPlayback::Figures& f)
{
    std::printf ("  playback %-24s %5d blocks of %.1f ms: mean %4.1f ms, p99 %4.1f ms, worst %5.1f ms (%.0f %% of the "
                 "block; its own CPU %.1f ms); %d late\n",
                 when, f.blocks, f.budgetMs, f.mean * f.budgetMs, f.p99 * f.budgetMs, f.worst * f.budgetMs, 100 * f.worst,
                 f.worstCpu * f.budgetMs, f.late);
    std::printf ("    %d blocks over budget: %d taken off the core, %d waiting in the block, %d with page faults; "
                 "of all blocks %d waited, %d faulted\n",
                 f.overBudget, f.preempted, f.waited, f.faulted, f.blocksWaited, f.blocksFaulted);
}

// A four-minute song through the processor and the backend as the separation job runs it, with the
// network a user gets, so that the time and the memory are the user's. With besidePlayback, the
// playback chain runs paced beside it, as the audio device would drive it.
void benchSong (int workers, int quality, bool besidePlayback)
{
    constexpr int kSeconds = 240;
    const auto model = AppPaths::getInstalledDataFolder().getChildFile ("assets4.dat");
    if (! model.existsAsFile())
    {
        std::printf ("no shipped separation network at %s: song figures skipped\n", model.getFullPathName().toRawUTF8());
        return;
    }
    std::unique_ptr<bench::PacedPlayback> playback;
    if (besidePlayback)
    {
        playback = std::make_unique<bench::PacedPlayback>();
        playback->start();
        std::this_thread::sleep_for (std::chrono::seconds (10));
        playback->stop();
        printPlayback ("alone, 10 s:", playback->figures());
    }
    const long before = bench::peakResidentKb();
    const int cores = usableCoreCount();
    {
        SourceSeparationProcessor processor;
        auto backend = std::make_unique<Brimvale_Backend>();
        backend->setWorkerCount (workers);
        backend->setQuality (quality);
        const int used = backend->resolvedWorkerCount();
        processor.setBackend (std::move (backend));
        processor.getBackend()->setModelFile (model.getFullPathName().toWideCharPointer());
        juce::AudioBuffer<float> song (2, kSeconds * kRate);
        std::mt19937 rng (4);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < song.getNumSamples(); ++i)
                song.setSample (c, i, dist (rng));
        std::printf ("load before: %s on %d cores\n", loadText().toRawUTF8(), juce::SystemStats::getNumCpus());
        if (playback != nullptr)
            playback->start();
        StemMap stems;
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const auto status = processor.separateBuffer (song, {}, stems, std::make_shared<ProgressMonitorTask> ("Separate Tracks"));
        const double seconds = bench::secondsSince (t0);
        const double cpu = cpuSeconds() - cpu0;
        if (playback != nullptr)
        {
            playback->stop();
            printPlayback ("beside the separation:", playback->figures());
        }
        std::printf ("load after:  %s\n", loadText().toRawUTF8());
        const double target = cores >= 8 ? 5.0 : cores == 2 ? 15.0 : 0.0;
        std::printf ("4-minute song, 4 stems (shipped network), quality %d%s, %d workers on %d usable cores: status %d, %zu stems\n",
                     quality, quality == 0 ? " (the default: chunks overlap by 0.1 s)" : " (chunks overlap by half)", used,
                     cores, status, stems.size());
        std::printf ("  wall time %.1f s, real-time factor %.3f, cores used %.2f (CPU %.1f s / wall)", seconds,
                     seconds / kSeconds, cpu / seconds, cpu);
        if (target > 0.0)
            std::printf (" (target <= %.0f s on %d cores) %s\n", target, cores >= 8 ? 8 : 2, seconds <= target ? "OK" : "OVER");
        else
            std::printf (" (targets: <= 5 s on 8 cores, <= 15 s on 2)\n");
    }
    const long peak = bench::peakResidentKb();
    std::printf ("  peak memory of the separation: %ld MiB (%ld MiB before it; target <= 1536 MiB) %s\n", peak / 1024,
                 before / 1024, peak <= 1536L * 1024 ? "OK" : "OVER");
}
} // namespace

int main (int argc, char** argv)
{
    // The program's own heap: its memory and its page faults are what is measured.
    HeapPolicy::serveLargeBlocksFromTheSystem();
    juce::String params = "20";
    int workers = 0;
    bool songOnly = false, besidePlayback = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--params" && i + 1 < argc)
            params = argv[++i];
        else if (arg == "--workers" && i + 1 < argc)
            workers = juce::String (argv[++i]).getIntValue();
        else if (arg == "--song-only")
            songOnly = true;
        else if (arg == "--beside-playback")
            besidePlayback = true;
    }

    if (! OrtApiLoader::isAvailable())
    {
        benchDsp();
        std::printf ("ONNX Runtime library not available: network figures skipped\n");
        return 0;
    }
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    folder.createDirectory();
    // First, while the process holds nothing else; at the default quality, then at the higher one.
    benchSong (workers, 0, besidePlayback);
    benchSong (workers, 1, false);
    if (songOnly)
        return 0;
    benchDsp();
    const auto model = makeModel (folder, "random.onnx", { "random", "--params", params });
    if (model != juce::File())
    {
        std::printf ("random-weight raw-audio network of about %s M parameters:\n", params.toRawUTF8());
        benchNetwork (model);
    }
    folder.deleteRecursively();
    return 0;
}
