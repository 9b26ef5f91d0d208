/*
 * Resamples a stereo stream in overlapping blocks on a thread pool and hands the output back in
 * stream order. push() collects input and startBlock() cuts off each block once its lead-out has
 * arrived. Two jobs per block, one for each channel, run resample() and place(), and deliver()
 * passes finished blocks to the sink on the caller's thread. A block's results belong to the
 * workers until its running count reaches 0. setDestination() comes before the first push(), and
 * drain() ends the stream.
 */
#include "video/import/ParallelSpeexResampler.h"

#include "app/ThreadPoolWorkers.h"
#include "audio/SpeexResampler.h"

#include <atomic>
#include <cmath>
#include <new>
#include <numeric>

namespace video
{
namespace
{
constexpr int kChunkFrames = 8192;
constexpr std::int64_t kBlockFrames = 65536;
}

/** One block of the stream, both channels: its input with lead-in and lead-out, and the output
    the workers write. The owner reads the output only once running is 0. */
struct ParallelSpeexResampler::Block
{
    std::vector<float> input[2], output[2];
    int produced[2] {};
    bool failed[2] {}, outOfMemory[2] {};
    std::int64_t skip = 0;  // outputs of the lead-in
    std::int64_t keep = -1; // outputs of the block itself; -1: all after the lead-in (the last block)
    std::int64_t firstOutput = 0; // the block's first output frame in the whole stream
    float* target[2] {};          // where the output goes in place (null: it stays in output)
    std::int64_t targetFrames = 0;
    bool placed[2] {};
    // One for each channel's job; the job that brings it to 0 signals done.
    std::atomic<int> running { 2 };
    // Manual reset: once signalled it stays so, and a later wait returns at once.
    juce::WaitableEvent done { true };
};

ParallelSpeexResampler::ParallelSpeexResampler (double sourceRate, double outputRate, int q, int workers)
    : sourceHz ((int) juce::jlimit (0.0, 2147483647.0, sourceRate)), outputHz ((int) juce::jlimit (0.0, 2147483647.0, outputRate)),
      quality (q),
      maxUnderWay ((size_t) juce::jmax (1, workers) + 2), pool (juce::jmax (1, workers))
{
    latency = SpeexResampler (1, sourceHz, outputHz, quality).getInputLatency();
    // Rates speex refuses keep the ratio 1:1; their blocks then fail in the workers.
    if (sourceHz > 0 && outputHz > 0)
    {
        // For 48000 to 44100 Hz the divisor is 300 and the ratio 160 to 147.
        const auto common = std::gcd ((std::int64_t) sourceHz, (std::int64_t) outputHz);
        ratioIn = sourceHz / common;
        ratioOut = outputHz / common;
    }
    // Blocks and margins in whole periods of the ratio; a block is large beside its margins.
    const auto marginPeriods = (latency + ratioIn - 1) / ratioIn;
    marginFrames = marginPeriods * ratioIn;
    // Whole periods make every block start on a whole output frame. At 160 to 147 this gives 410
    // periods, or 65600 input and 60270 output frames; a latency of 40 gives a margin of 160.
    blockFrames = juce::jmax<std::int64_t> (1, (kBlockFrames + ratioIn / 2) / ratioIn, 8 * marginPeriods) * ratioIn;
}

ParallelSpeexResampler::~ParallelSpeexResampler()
{
    // The jobs write into blocks and the destination; the pool's own shutdown might not wait.
    for (auto& block : underWay)
        block->done.wait();
    endPoolWorkers (pool, 5000);
}

void ParallelSpeexResampler::setDestination (float* left, float* right, std::int64_t frames) noexcept
{
    // Each block copies these pointers when it starts, so they must be set before any input.
    jassert (received == 0);
    destination[0] = left;
    destination[1] = right;
    destinationFrames = left != nullptr && right != nullptr ? frames : 0;
}

std::int64_t ParallelSpeexResampler::outputFramesAfter (std::int64_t inputFrames) const noexcept
{
    const auto beyond = inputFrames - latency;
    // Nothing comes out for the first latency frames, and the rest is rounded up. At 160 to 147
    // with a latency of 40, 200 input frames give 147 and 201 give 148.
    return beyond > 0 ? (beyond * ratioOut + ratioIn - 1) / ratioIn : 0;
}

juce::Result ParallelSpeexResampler::push (const float* left, const float* right, int n, const Sink& sink)
{
    jassert (! drained);
    if (n > 0)
    {
        const float* from[] = { left, right };
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& p = pending[ch];
            if (from[ch] != nullptr)
                p.insert (p.end(), from[ch], from[ch] + n);
            else
                p.insert (p.end(), (size_t) n, 0.0f);
        }
        received += n;
    }
    // A block waits for its lead-out, because speex holds back its latency and would otherwise end
    // the block short. In the example of the constructor the first one starts at 65760 frames.
    while (received >= nextBlockStart + blockFrames + marginFrames)
        startBlock (nextBlockStart + blockFrames, false);
    return deliver (sink, false);
}

juce::Result ParallelSpeexResampler::drain (const Sink& sink)
{
    if (! drained)
    {
        drained = true;
        // The last block takes all that is left and has no lead-out. The drained flag keeps a
        // second call from starting another.
        if (received > nextBlockStart)
            startBlock (received, true);
    }
    return deliver (sink, true);
}

void ParallelSpeexResampler::startBlock (std::int64_t end, bool last)
{
    const auto start = nextBlockStart;
    const auto from = juce::jmax<std::int64_t> (0, start - marginFrames);
    const auto to = last ? received : end + marginFrames;
    jassert (from >= pendingStart && to <= received);

    auto block = std::make_shared<Block>();
    // start and from are multiples of ratioIn, so these divisions are exact. The second block of
    // the example starts at 65600 and reads from 65440: it skips 147 outputs, keeps 60270 and
    // begins at output frame 60270.
    block->skip = (start - from) / ratioIn * ratioOut;
    block->keep = last ? -1 : (end - start) / ratioIn * ratioOut;
    block->firstOutput = start / ratioIn * ratioOut;
    block->target[0] = destination[0];
    block->target[1] = destination[1];
    block->targetFrames = destinationFrames;
    for (int ch = 0; ch < 2; ++ch)
        block->input[ch].assign (pending[ch].begin() + (from - pendingStart), pending[ch].begin() + (to - pendingStart));
    underWay.push_back (block);

    for (int ch = 0; ch < 2; ++ch)
        pool.addJob ([block, ch, in = sourceHz, out = outputHz, q = quality]
        {
            resample (*block, ch, in, out, q);
            if (--block->running == 0)
                block->done.signal();
        });

    // Only the next block's lead-in stays.
    nextBlockStart = end;
    const auto keepFrom = juce::jmax (pendingStart, juce::jmin (received, nextBlockStart - marginFrames));
    for (auto& p : pending)
        p.erase (p.begin(), p.begin() + (keepFrom - pendingStart));
    pendingStart = keepFrom;
}

void ParallelSpeexResampler::resample (Block& block, int channel, int sourceRate, int outputRate, int quality)
{
    try
    {
        SpeexResampler speex (1, sourceRate, outputRate, quality);
        speex.skipZeros(); // as the one long run does
        auto& in = block.input[channel];
        auto& out = block.output[channel];
        const auto total = (int) in.size();
        out.resize ((size_t) std::ceil ((double) total * outputRate / juce::jmax (1, sourceRate)) + 32);

        int done = 0, produced = 0;
        while (done < total)
        {
            auto inLength = (unsigned) juce::jmin (kChunkFrames, total - done);
            auto outLength = (unsigned) (out.size() - (size_t) produced);
            speex.processChannel (0, in.data() + done, inLength, out.data() + produced, outLength);
            // No input taken means no progress, and the loop would never end.
            if (inLength == 0)
            {
                block.failed[channel] = true;
                return;
            }
            done += (int) inLength;
            produced += (int) outLength;
        }
        block.produced[channel] = produced;
        // Swapping with an empty vector gives the memory back at once, which clear() would not do.
        std::vector<float>().swap (in);
        place (block, channel);
    }
    catch (const std::bad_alloc&)
    {
        block.outOfMemory[channel] = true; // thrown again on the owner's thread
    }
}

void ParallelSpeexResampler::place (Block& block, int channel)
{
    const auto produced = (std::int64_t) block.produced[channel];
    const auto count = block.keep >= 0 ? block.keep : produced - block.skip;
    auto* to = block.target[channel];
    // A block that does not fit entirely stays in its own output and is copied by the sink. Kept
    // ranges of different blocks do not overlap, so the workers need no lock here.
    if (to == nullptr || count <= 0 || block.skip + count > produced || block.firstOutput + count > block.targetFrames)
        return;
    const auto* from = block.output[channel].data() + block.skip;
    std::copy (from, from + count, to + block.firstOutput);
    block.placed[channel] = true;
    std::vector<float>().swap (block.output[channel]);
}

juce::Result ParallelSpeexResampler::deliver (const Sink& sink, bool waitForAll)
{
    while (! underWay.empty())
    {
        auto block = underWay.front();
        if (block->running.load() != 0)
        {
            // Limits the memory in use: with 3 workers up to 5 blocks may be under way, and a
            // sixth makes the caller wait for the oldest.
            if (! waitForAll && underWay.size() <= maxUnderWay)
                break;
            block->done.wait();
        }
        underWay.pop_front();
        if (block->outOfMemory[0] || block->outOfMemory[1])
            throw std::bad_alloc();

        const auto produced = (std::int64_t) block->produced[0];
        const auto count = block->keep >= 0 ? block->keep : produced - block->skip;
        // Both channels must have produced the same number of frames, enough to cover the lead-in
        // and the kept part.
        if (block->failed[0] || block->failed[1] || block->produced[1] != block->produced[0] || count < 0
            || block->skip + count > produced)
            return juce::Result::fail (kFailureMessage);
        if (count <= 0)
            continue;
        const float* from[2];
        for (int ch = 0; ch < 2; ++ch)
            from[ch] = block->placed[ch] ? block->target[ch] + block->firstOutput : block->output[ch].data() + block->skip;
        if (auto r = sink (from[0], from[1], (int) count); r.failed())
            return r;
    }
    return juce::Result::ok();
}
} // namespace video
