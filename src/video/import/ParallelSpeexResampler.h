#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace video
{
/** Speex resampling of one continuous stereo stream on worker threads, giving the very samples
    one speex state would give when fed the whole stream in order.

    The stream is cut into blocks at whole periods of the rate ratio, where every output lands on
    the same filter phase as in one long run. Each block and channel gets a fresh state that first
    reads a lead-in of at least the filter's half length before the block (its output is dropped)
    and a lead-out after it, so each kept output sees the same inputs and coefficients as in one
    long run. Blocks go to the workers as soon as their lead-out has arrived; their output comes
    back in order through a sink on the owner's thread. A ten-minute soundtrack at 48 kHz takes
    seconds of speex work per channel, which one thread would spend alone.

    Owner thread: everything but the workers' own jobs. The destructor waits for the jobs. */
class ParallelSpeexResampler
{
public:
    /** Receives resampled frames of both channels, in stream order; a failure stops the stream
        and is returned by the push or drain that delivered them. Owner thread. */
    using Sink = std::function<juce::Result (const float* left, const float* right, int frames)>;

    /** Rates are truncated to whole hertz (as the speex wrapper does); quality 0..10. workers:
        threads resampling in the background (at least 1). */
    ParallelSpeexResampler (double sourceRate, double outputRate, int quality, int workers);
    ~ParallelSpeexResampler();

    /** Half the filter length, in input frames. */
    int getInputLatency() const noexcept { return latency; }

    /** Output frames one speex state (with its leading zeros skipped) has given once it has
        consumed inputFrames in all: the outputs whose filter no longer needs later input. */
    std::int64_t outputFramesAfter (std::int64_t inputFrames) const noexcept;

    /** Lets the workers copy the output straight into place (which also spreads the first
        writes to fresh memory over their threads): output frame i goes to left[i] and right[i]
        for i < frames, and the sink then receives pointers into these arrays. Output beyond
        them comes through the sink as usual. Before the first push; the arrays must outlive the
        resampler's work. */
    void setDestination (float* left, float* right, std::int64_t frames) noexcept;

    /** Appends n frames of both channels to the stream and hands out the blocks that are done.
        Waits for the oldest block when many are under way (so memory stays bounded). Throws
        std::bad_alloc when the memory is not there (also for a worker's block). */
    juce::Result push (const float* left, const float* right, int n, const Sink& sink);

    /** The stream has ended: resamples what is left and hands out everything. Throws as push()
        does. */
    juce::Result drain (const Sink& sink);

    /** The message of every resampling failure. */
    static constexpr const char* kFailureMessage = "Speex could not resample the decoded video audio";

private:
    struct Block;

    void startBlock (std::int64_t end, bool last);
    juce::Result deliver (const Sink& sink, bool waitForAll);
    static void resample (Block& block, int channel, int sourceRate, int outputRate, int quality);
    static void place (Block& block, int channel);

    int sourceHz = 0, outputHz = 0, quality = 4, latency = 0;
    std::int64_t ratioIn = 1, ratioOut = 1; // the rate ratio in lowest terms (input : output)
    std::int64_t blockFrames = 0, marginFrames = 0;

    float* destination[2] {};
    std::int64_t destinationFrames = 0;

    std::vector<float> pending[2];    // the stream from pendingStart onwards
    std::int64_t pendingStart = 0, received = 0, nextBlockStart = 0;
    bool drained = false;

    std::deque<std::shared_ptr<Block>> underWay; // in stream order
    size_t maxUnderWay = 2;
    juce::ThreadPool pool;

    JUCE_DECLARE_NON_COPYABLE (ParallelSpeexResampler)
};
} // namespace video
