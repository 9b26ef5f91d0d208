// lyrovant-bench-stems: figures of stem playback.
//   - cost of one 512-frame block of the playback chain mixing 6 stems at speed 1.5 and pitch +3
//     (fraction of the block's duration; target: mean at most 25 %), against the song alone;
//   - the mixer's own share: summing 6 stems without the stretcher;
//   - blocks that met the mixer's lock held by the message thread while tracks were swapped.

#include "audio/DspProcessor.h"
#include "audio/MultiMixer.h"
#include "audio/OfflinePlaybackRenderer.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <thread>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

/** A stem: a few partials of its own fundamental and a beat of noise bursts. Fixed seed. */
std::shared_ptr<std::vector<float>> makeStem (double hz, double seconds, int seed)
{
    // The buffer is planar: n left samples, then n right samples at 0.9 of the left. At 150 s, n
    // is 6,615,000 frames, which makes about 53 MB per stem.
    const int n = (int) (seconds * kRate);
    auto v = std::make_shared<std::vector<float>> ((size_t) n * 2);
    juce::Random random (seed);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / kRate;
        double s = 0.0;
        // The partials peak below 0.084 and a burst adds at most 0.05, so six stems sum to no more
        // than about 0.8.
        for (int k = 1; k <= 4; ++k)
            s += 0.04 / k * std::sin (twoPi * hz * k * t);
        // A burst lasts 20 ms and returns every 0.5 s. The seed shifts it by 70 ms, so the bursts
        // of seeds 1 to 6 never overlap.
        if (std::fmod (t + seed * 0.07, 0.5) < 0.02)
            s += 0.05 * (random.nextFloat() * 2.0f - 1.0f);
        (*v)[(size_t) i] = (float) s;
        (*v)[(size_t) (n + i)] = (float) (s * 0.9);
    }
    return v;
}

// Costs are fractions of the block's duration: 1.0 means the whole 512 / 44100 s, about 11.6 ms,
// was used. The callers multiply by 100 for printing.
struct Cost
{
    double mean = 0, p99 = 0, max = 0;
};

// Runs block 200 times untimed, so that first-use costs stay out of the figures, then times each
// of the following calls on its own. blocks must be at least 1, since the mean and the maximum
// need a value.
template <typename Block>
Cost measure (int blocks, Block&& block)
{
    std::vector<double> costs;
    for (int b = 0; b < blocks + 200; ++b)
    {
        const auto t0 = juce::Time::getHighResolutionTicks();
        block();
        const auto t1 = juce::Time::getHighResolutionTicks();
        if (b >= 200)
            costs.push_back (juce::Time::highResolutionTicksToSeconds (t1 - t0));
    }
    const double blockSeconds = kBlock / kRate;
    Cost c;
    c.mean = std::accumulate (costs.begin(), costs.end(), 0.0) / (double) costs.size() / blockSeconds;
    std::sort (costs.begin(), costs.end());
    // With 4000 blocks the index is 0.99 * 3999, cut to 3959, so 40 slower blocks may lie above
    // it.
    c.p99 = costs[(size_t) (0.99 * (double) (costs.size() - 1))] / blockSeconds;
    c.max = costs.back() / blockSeconds;
    return c;
}

// Stem i gets the fundamental 110 * (i + 1) Hz and the seed i + 1, so each run mixes the same
// audio and a one-stem mixer plays the first stem of the six.
std::shared_ptr<MultiMixer> makeMixer (int stems, double seconds)
{
    std::vector<std::shared_ptr<std::vector<float>>> buffers;
    for (int i = 0; i < stems; ++i)
        buffers.push_back (makeStem (110.0 * (i + 1), seconds, i + 1));
    auto mixer = std::make_shared<MultiMixer> (kRate);
    mixer->setStemBuffers (buffers);
    mixer->prepareToPlay (kBlock, kRate);
    return mixer;
}

// Measures the whole chain by driving a DspProcessor directly, with no audio device. The source
// and the parameters are queued before the first block, the source first.
Cost measureChain (std::shared_ptr<juce::PositionableAudioSource> source, int blocks)
{
    DspProcessor processor;
    processor.prepareToPlay (kBlock, kRate);
    auto c = DspCommand::make (DspCommandKind::SetSource);
    c->source = std::move (source);
    processor.getCommandQueue().push (c);
    OfflinePlaybackRenderer::post (processor, DspParameterType::Speed, 1.5f);
    // Three semitones up is a frequency ratio of 2^(3/12), about 1.189.
    OfflinePlaybackRenderer::post (processor, DspParameterType::PitchScale, (float) std::pow (2.0, 3.0 / 12.0));
    OfflinePlaybackRenderer::post (processor, DspParameterType::PlayState, 1.0f);
    juce::AudioBuffer<float> out (2, kBlock);
    return measure (blocks, [&]
    {
        out.clear();
        processor.processBlock (out.getArrayOfWritePointers(), 2, kBlock);
        DspCommand::Ptr returned;
        // Commands the processor hands back are taken out after each block and their references
        // dropped here, so they don't pile up. This small cost is part of the measured time.
        while (processor.getReturnQueue().pop (returned))
            returned = nullptr;
    });
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = 150.0;
    std::printf ("Stem playback, blocks of %d frames at %.0f Hz\n", kBlock, kRate);

    auto six = makeMixer (6, seconds);
    six->setMuted (2, true); // a muted stem is still pulled
    six->setGain (0, 0.7f);
    six->setPan (1, -0.4f);
    // At speed 1.5 the 4200 blocks, warm-up included, use about 73 s of source, so the 150 s stems
    // don't run out.
    const auto chain = measureChain (six, 4000);
    std::printf ("  6 stems, speed 1.5, pitch +3:  mean %5.1f %%  p99 %5.1f %%  max %5.1f %% of the block (target mean <= 25 %%)\n",
                 100 * chain.mean, 100 * chain.p99, 100 * chain.max);

    auto one = makeMixer (1, seconds);
    const auto single = measureChain (one, 4000);
    std::printf ("  1 stem,  speed 1.5, pitch +3:  mean %5.1f %%  (the stretcher's share)\n", 100 * single.mean);

    auto plain = makeMixer (6, seconds);
    juce::AudioBuffer<float> out (2, kBlock);
    const auto mixOnly = measure (8000, [&]
    {
        plain->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, kBlock));
        // Rewinds when fewer than two blocks are left, so that the next block still has a full 512
        // frames to read.
        if (plain->getNextReadPosition() > plain->getTotalLength() - 2 * kBlock)
            plain->setNextReadPosition (0);
    });
    std::printf ("  mixing 6 stems alone:          mean %5.2f %%  max %5.2f %% of the block\n", 100 * mixOnly.mean, 100 * mixOnly.max);

    // Blocks while the message thread swaps tracks: the mixer never waits for it.
    std::atomic<bool> stop { false };
    // This thread plays the message thread's part and swaps without a pause, far more often than a
    // user could. It holds references to stop and plain, so it must be joined before they go out
    // of scope.
    std::thread swapper ([&]
    {
        int round = 0;
        while (! stop.load())
        {
            // Each swap allocates a new 10 s stereo buffer on this thread, outside the timed code;
            // round then picks tracks 0 to 5 in turn.
            ReferenceCountedBuffer::Ptr buffer (new ReferenceCountedBuffer ("stem", kRate, 2, 44100 * 10, 44100 * 10));
            plain->replaceSource (round++ % 6, std::make_shared<ProgressableMemoryAudioSource> (buffer, kRate), 2);
        }
    });
    // The same work on the same mixer as the previous measurement, so a difference between the two
    // figures comes from the swapping.
    const auto swapping = measure (8000, [&]
    {
        plain->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, kBlock));
        if (plain->getNextReadPosition() > plain->getTotalLength() - 2 * kBlock)
            plain->setNextReadPosition (0);
    });
    // The swapper runs until the last block is timed, so the whole measurement is made under
    // contention.
    stop = true;
    swapper.join();
    std::printf ("  mixing while tracks are swapped: mean %5.2f %%  max %5.2f %% of the block (the lock is only tried)\n",
                 100 * swapping.mean, 100 * swapping.max);
    return 0;
}
