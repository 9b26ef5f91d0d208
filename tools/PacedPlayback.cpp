#include "PacedPlayback.h"

#include "BenchMusic.h"
#include "audio/DspProcessor.h"
#include "audio/OfflinePlaybackRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>

namespace bench
{
namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
} // namespace

struct PacedPlayback::Chain
{
    juce::AudioBuffer<float> music = makeMusic (60.0, kRate);
    DspProcessor processor;
};

PacedPlayback::PacedPlayback() : chain (std::make_unique<Chain>())
{
    auto& p = chain->processor;
    p.prepareToPlay (kBlock, kRate);
    auto c = DspCommand::make (DspCommandKind::SetSource);
    c->source = std::make_shared<juce::MemoryAudioSource> (chain->music, false, true);
    p.getCommandQueue().push (c);
    OfflinePlaybackRenderer::post (p, DspParameterType::Speed, 1.5f);
    OfflinePlaybackRenderer::post (p, DspParameterType::PitchScale, (float) std::pow (2.0, 3.0 / 12.0));
    OfflinePlaybackRenderer::post (p, DspParameterType::PlayState, 1.0f);
    p.maintainSpareStretchers();
}

PacedPlayback::~PacedPlayback()
{
    stop();
}

void PacedPlayback::start()
{
    costs.clear();
    late = 0;
    running = true;
    thread = std::thread ([this] { run(); });
}

void PacedPlayback::stop()
{
    running = false;
    if (thread.joinable())
        thread.join();
}

void PacedPlayback::run()
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (kBlock / kRate));
    juce::AudioBuffer<float> out (2, kBlock);
    auto deadline = clock::now() + period;
    for (int b = 0; running.load(); ++b)
    {
        out.clear();
        const auto t0 = clock::now();
        chain->processor.processBlock (out.getArrayOfWritePointers(), 2, kBlock);
        const auto t1 = clock::now();
        DspCommand::Ptr returned;
        while (chain->processor.getReturnQueue().pop (returned))
            returned = nullptr;
        if (b >= 100) // the stretcher's warm-up
        {
            costs.push_back (std::chrono::duration<double> (t1 - t0).count() / (kBlock / kRate));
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
    if (costs.empty())
        return f;
    auto sorted = costs;
    std::sort (sorted.begin(), sorted.end());
    f.blocks = (int) sorted.size();
    f.mean = std::accumulate (sorted.begin(), sorted.end(), 0.0) / (double) sorted.size();
    f.p99 = sorted[(size_t) (0.99 * (double) (sorted.size() - 1))];
    f.worst = sorted.back();
    f.late = late;
    return f;
}
} // namespace bench
