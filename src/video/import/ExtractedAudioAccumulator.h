#pragma once

#include "video/import/AudioMemoryExtractionResult.h"
#include "video/import/ParallelSpeexResampler.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace video
{
/** The output of an import. When the container gives the length, one buffer of that length is
    taken at the start and handed out as the result without a copy. Beyond it (or without a
    length) the store grows in blocks of memory added one at a time, so it never holds two
    copies of the soundtrack: each new block takes a tenth of what is held (at least 8192 frames,
    at most 2^20), so the memory held stays within a quarter above the frames written, also while
    release() copies the frames into the result (each block is given back as soon as it is
    copied). */
class ExtractedFrameStore
{
public:
    ExtractedFrameStore() = default;
    ~ExtractedFrameStore();

    /** Takes one buffer of n frames at once, before anything is appended (its pages are taken
        as they are written). Throws std::bad_alloc when the memory is not there. */
    void allocateWhole (std::int64_t n);

    /** Makes room for n frames in all (false when n is negative or above maxFrames). Throws
        std::bad_alloc when the memory is not there. */
    bool reserve (std::int64_t n, std::int64_t maxFrames);

    /** Appends frames of both channels; reserve() made room for them before. */
    void append (const float* left, const float* right, int count);

    /** Where the frames of the buffer allocateWhole() took go (null without one): append()
        copies nothing for frames already in their place there. */
    float* getWholeWritePointer (int channel) const noexcept { return whole != nullptr ? whole->getWritePointer (channel) : nullptr; }
    std::int64_t getWholeFrames() const noexcept { return wholeFrames; }

    std::int64_t size() const noexcept { return frames; }
    std::int64_t capacity() const noexcept { return capacityFrames; }

    /** Hands out the first n frames (n <= size()): the whole buffer itself, cut to n, when they
        all lie in it; else a new buffer, giving each block back once it is copied. The store is
        empty afterwards. */
    std::shared_ptr<juce::AudioBuffer<float>> release (std::int64_t n);

    /** The most bytes the store and the buffer it was releasing into held at any one time. */
    std::uint64_t peakBytes() const noexcept { return peak; }

    static constexpr std::int64_t kMinBlockFrames = 8192;
    static constexpr std::int64_t kMaxBlockFrames = std::int64_t (1) << 20;

private:
    struct Block
    {
        float* data = nullptr; // left channel, then right channel
        std::int64_t frames = 0;
        std::size_t bytes = 0;
    };

    void freeBlock (Block& block);
    void noteHeld (std::uint64_t bytes);

    std::shared_ptr<juce::AudioBuffer<float>> whole; // the first frames, when allocated at once
    std::int64_t wholeFrames = 0;
    std::vector<Block> blocks; // the frames after the whole buffer
    std::int64_t frames = 0, capacityFrames = 0;
    std::uint64_t held = 0, peak = 0;

    JUCE_DECLARE_NON_COPYABLE (ExtractedFrameStore)
};

/** Places decoded audio on the video's time line and turns it into 44100 Hz stereo: fills gaps
    with silence, drops what overlaps audio already placed (and what lies before time 0), and
    resamples with speex at quality 4 when the source rate is another (on worker threads, see
    ParallelSpeexResampler; the output frames are counted, and the limit checked, as the input
    arrives). One import; the decoding thread only. */
class ExtractedAudioAccumulator
{
public:
    /** containerDurationSeconds: 0 when the container gives none. A failure found here (an invalid
        rate, a container longer than the limit) is kept and returned by every later call. */
    ExtractedAudioAccumulator (double sourceRate, double containerDurationSeconds, ExtractionLimits limits);
    ~ExtractedAudioAccumulator();

    /** Places frames of interleaved float samples (1 or 2 channels) that begin at startFrame of the
        source rate. */
    juce::Result appendInterleaved (const float* samples, int frames, std::int64_t startFrame, int channels);

    /** Flushes the resampler and returns the result; partial holds firstSampleTime. */
    AudioMemoryExtractionResult finish (AudioMemoryExtractionResult partial);

    /** The kind of the last failure returned (none before any). */
    ExtractionFailure lastFailure() const noexcept { return failureKind; }

    /** How far the time line is filled, in source frames. */
    std::int64_t placedSourceFrames() const noexcept { return sourceFramesPlaced; }

    std::int64_t getMaxOutputFrames() const noexcept { return maxOutputFrames; }
    std::int64_t getOutputFramesWritten() const noexcept { return outputFramesWritten; }
    std::uint64_t getPeakOutputBytes() const noexcept { return output.peakBytes(); }

    /** A gap this long (seconds) without a container duration is taken for a damaged time stamp. */
    static constexpr double kMaxGapWithoutDurationSeconds = 120.0;
    /** How far audio may reach past the container's end before a leap there counts as damage. */
    static constexpr double kEndToleranceSeconds = 1.0;

private:
    juce::Result fail (ExtractionFailure kind, const juce::String& message);
    juce::Result appendSilence (std::int64_t n);
    juce::Result writeFrames (const juce::AudioBuffer<float>& from, int offset, int n);
    ParallelSpeexResampler::Sink resampledSink();
    juce::Result fromResampler (juce::Result r);
    bool reserveOutput (std::int64_t n);

    double sourceRate = 0.0, containerDuration = 0.0;
    ExtractionLimits limits;
    juce::Result error = juce::Result::ok();
    ExtractionFailure errorKind = ExtractionFailure::none, failureKind = ExtractionFailure::none;

    ExtractedFrameStore output;
    juce::AudioBuffer<float> input, silence;
    std::unique_ptr<ParallelSpeexResampler> rateConverter;

    // Without a resampler outputFramesWritten is the store's size; with one, it counts the frames
    // the resampler owes for the input so far (the limit is checked against it at once), and the
    // store fills behind it.
    std::int64_t sourceFramesPlaced = 0, sourceFramesResampled = 0, outputFramesWritten = 0, maxOutputFrames = 0;
    std::int64_t firstSourceFrame = 0, insertedSilenceSourceFrames = 0, droppedSourceFrames = 0;
    bool hasAudio = false;

    JUCE_DECLARE_NON_COPYABLE (ExtractedAudioAccumulator)
};
} // namespace video
