/*
 * Times an audio callback under realistic pacing. The constructor queues the source and settings,
 * start() launches a thread that renders one block per period, stop() joins it, and figures()
 * reduces the recorded blocks to fractions of the period. The block list and the late count are
 * unguarded, so only the join in stop() makes them readable from another thread.
 */
#include "PacedPlayback.h"

#include "BenchMusic.h"
#include "audio/DspProcessor.h"
#include "audio/OfflinePlaybackRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numeric>

#include <pthread.h>
#include <sys/resource.h>

namespace bench
{
namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr double kBlockSeconds = kBlock / kRate;
// Room for ten minutes of blocks, so that recording a block never allocates on the playback thread.
constexpr size_t kMaxBlocks = (size_t) (600.0 / kBlockSeconds);

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

// The counters accumulate over the calling thread's life, so run() uses the difference of two
// readings.
rusage threadUsage()
{
    rusage u {};
    getrusage (RUSAGE_THREAD, &u);
    return u;
}
} // namespace

struct PacedPlayback::Chain
{
    // Declared before the processor so that it is destroyed after it: the audio source refers to
    // this buffer without copying it.
    juce::AudioBuffer<float> music = makeMusic (60.0, kRate);
    DspProcessor processor;
};

PacedPlayback::PacedPlayback() : chain (std::make_unique<Chain>())
{
    auto& p = chain->processor;
    p.prepareToPlay (kBlock, kRate);
    auto c = DspCommand::make (DspCommandKind::SetSource);
    // false shares the samples with the chain's buffer; true loops them, so a run can outlast the
    // 60 seconds of music.
    c->source = std::make_shared<juce::MemoryAudioSource> (chain->music, false, true);
    p.getCommandQueue().push (c);
    OfflinePlaybackRenderer::post (p, DspParameterType::Speed, 1.5f);
    OfflinePlaybackRenderer::post (p, DspParameterType::PitchScale, (float) std::pow (2.0, 3.0 / 12.0));
    OfflinePlaybackRenderer::post (p, DspParameterType::PlayState, 1.0f);
    p.maintainSpareStretchers();
    blocks.reserve (kMaxBlocks);
}

PacedPlayback::~PacedPlayback()
{
    stop();
}

// Needs any earlier run stopped first: assigning over a joinable std::thread terminates the
// program. The flag is raised before the thread exists, or its loop could end at once.
void PacedPlayback::start()
{
    blocks.clear();
    late = 0;
    running = true;
    // The ALSA device's thread asks for juce's high priority, which on Linux is the normal
    // scheduler at nice 0: the same as a plain thread.
    thread = std::thread ([this] { run(); });
}

void PacedPlayback::stop()
{
    // The loop tests this only between blocks, so the join can wait out the current block and its
    // sleep.
    running = false;
    if (thread.joinable())
        thread.join();
}

void PacedPlayback::run()
{
    pthread_setname_np (pthread_self(), "paced playback"); // found by name in a scheduler trace
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (kBlockSeconds));
    juce::AudioBuffer<float> out (2, kBlock);
    auto deadline = clock::now() + period;
    for (int b = 0; running.load(); ++b)
    {
        out.clear();
        // Readings nest with the wall clock innermost, so the cost of the other two stays out of
        // the wall time.
        const auto u0 = threadUsage();
        const double c0 = threadCpuSeconds();
        const auto t0 = clock::now();
        chain->processor.processBlock (out.getArrayOfWritePointers(), 2, kBlock);
        const auto t1 = clock::now();
        const double c1 = threadCpuSeconds();
        const auto u1 = threadUsage();
        DspCommand::Ptr returned;
        while (chain->processor.getReturnQueue().pop (returned))
            returned = nullptr;
        if (b >= 100 && blocks.size() < kMaxBlocks) // the stretcher's warm-up
        {
            blocks.push_back ({ std::chrono::duration<double> (t1 - t0).count(), c1 - c0, u1.ru_nivcsw - u0.ru_nivcsw,
                                u1.ru_nvcsw - u0.ru_nvcsw, (u1.ru_minflt - u0.ru_minflt) + (u1.ru_majflt - u0.ru_majflt) });
            // Lateness also depends on when the block began: one that starts 5 ms behind and takes
            // 8 ms misses an 11.6 ms period while within budget.
            if (t1 > deadline)
                ++late;
        }
        std::this_thread::sleep_until (deadline);
        deadline += period;
        if (clock::now() > deadline) // fell behind by a whole block: start afresh, as a device would
            deadline = clock::now() + period;
    }
}

PacedPlayback::Figures PacedPlayback::figures() const
{
    Figures f;
    f.budgetMs = 1000.0 * kBlockSeconds;
    if (blocks.empty())
        return f;
    std::vector<double> shares;
    for (const auto& b : blocks)
    {
        shares.push_back (b.wall / kBlockSeconds);
        f.blocksWaited += b.voluntarySwitches > 0 ? 1 : 0;
        f.blocksFaulted += b.pageFaults > 0 ? 1 : 0;
        if (b.wall > kBlockSeconds)
        {
            ++f.overBudget;
            // The causes overlap: one block can count under all three, so they need not add up to
            // overBudget.
            f.preempted += b.involuntarySwitches > 0 ? 1 : 0;
            f.waited += b.voluntarySwitches > 0 ? 1 : 0;
            f.faulted += b.pageFaults > 0 ? 1 : 0;
        }
    }
    const auto worst = std::max_element (blocks.begin(), blocks.end(), [] (const Block& a, const Block& b) { return a.wall < b.wall; });
    // CPU time of the block with the longest wall time, not the highest CPU time: wall 1.3 with
    // CPU 0.4 means 0.9 of a period was spent off the core.
    f.worstCpu = worst->cpu / kBlockSeconds;
    f.blocks = (int) shares.size();
    f.mean = std::accumulate (shares.begin(), shares.end(), 0.0) / (double) shares.size();
    std::sort (shares.begin(), shares.end());
    // With 1000 blocks the index is 0.99 * 999 = 989.01, cut to 989.
    f.p99 = shares[(size_t) (0.99 * (double) (shares.size() - 1))];
    f.worst = shares.back();
    f.late = late;
    return f;
}
} // namespace bench
