#pragma once

#include "separation/OnnxRuntimeEngine.h"
#include "separation/SourceSeparation_Backend.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/** Separates a whole song with a model that takes fixed-length chunks: the song (padded by the
    overlap at both ends, reflected) is cut into overlapping chunks, each is run through a
    StemInference, the outputs are added into full-length accumulators with a cross-fade weight,
    and the sums are divided by the summed weights. Progress per chunk, prompt cancellation, and
    every failure as text in the result: nothing throws. Worker thread; const while it runs.
    With Config::workers above 1 and an inference that offers worker runs, the chunks are spread
    over that many threads; each chunk's output is added in chunk order, so the stems are the
    same, sample for sample, as with one worker.
*/
class StemSplitter
{
public:
    struct Config
    {
        int32_t sampleRate = 44100;
        int32_t channels = 2;
        int32_t chunkSamples = 352800;
        double overlapSeconds = 4.0;
        bool normalize = false;
        /** The longest chunk accepted from a model's declared input length, in seconds: a model
            asking for more is refused before anything that size is allocated. */
        double maxChunkSeconds = 300.0;
        /** Chunks separated at once, each on a thread of its own (the calling thread is one of
            them); used when the inference offers worker runs. The stems are the same for any
            count. */
        int workers = 1;
        juce::StringArray stemNames { "bass", "drums", "other", "vocals", "guitar", "piano" };

        /** Stores seconds when finite and > 0, else 0. */
        void setOverlapSeconds (double seconds);
        double getOverlapSeconds() const noexcept { return overlapSeconds; }
        /** Overlap of chunkSamples - chunkSamples / n samples (n > 1), else 0. */
        void setOverlapFromDivisions (int n);
    };

    /** The input: channels one after another, numSamples each (samples), or one pointer per
        channel (channelData, used when samples is null). */
    struct SourceView
    {
        const std::vector<float>* samples = nullptr;
        int32_t numChannels = 0;
        int32_t numSamples = 0;
        double sampleRate = 0.0;
        const float* const* channelData = nullptr;
    };

    struct ChunkPlan
    {
        int32_t chunkSamples = 0, overlap = 0, hop = 0, fade = 0, overlapPad = 0;
        int32_t stemCount = 0;
        bool padded = false;
        int64_t length = 0; // padded length
        int64_t chunkCount = 0;
        int64_t chunkElements = 0;
        std::vector<int64_t> inputShape, outputShape;
    };

    struct SeparationCoreResult
    {
        bool ok = false;
        bool cancelled = false;
        std::string message;
        /** One accumulator per stem, channel by channel, length samples each. splitStems turns
            each into its stem in place, so the stems cost no second copy of the song. */
        std::vector<std::shared_ptr<std::vector<float>>> samples;
        std::vector<float> weights; // length
        int32_t channels = 0;
        int32_t sourceSamples = 0;
        int64_t length = 0;
        int64_t padOffset = 0;
        int64_t validLength = 0;
        int32_t chunkCount = 0;
        double elapsedMs = 0.0;
    };

    struct SeparationResult
    {
        bool ok = false;
        bool cancelled = false;
        std::string message;
        StemMap stems;
        int32_t channels = 0;
        int32_t numSamples = 0;
        int32_t chunkCount = 0;
        double elapsedMs = 0.0;
    };

    using ProgressFunction = std::function<void (const juce::String& stage, int percent)>;
    using CancelFunction = std::function<bool()>;

    explicit StemSplitter (Config config);

    /** Separates channels x numSamples floats (channel after channel) at sampleRate. The progress
        and cancel functions may be empty. */
    SeparationResult separate (const StemInference& inference, const std::vector<float>& audio, int numChannels,
                               int numSamples, double sampleRate, const ProgressFunction& progress,
                               const CancelFunction& isCancelled) const;

    /** The same over numChannels channel pointers, numSamples floats each, read in place (the
        song's own buffer, no copy of it). */
    SeparationResult separate (const StemInference& inference, const float* const* channels, int numChannels,
                               int numSamples, double sampleRate, const ProgressFunction& progress,
                               const CancelFunction& isCancelled) const;

    /** The same with the inference of an engine's loaded model. */
    SeparationResult separate (OnnxRuntimeEngine& engine, OnnxRuntimeRunContext* context, const std::vector<float>& audio,
                               int numChannels, int numSamples, double sampleRate, const ProgressFunction& progress,
                               const CancelFunction& isCancelled) const;

    /** The chunk plan for a model input shape and a song length. */
    ChunkPlan makeChunkPlan (const std::vector<int64_t>& modelInputShape, int64_t numSamples) const;

    /** The cancelled core result (no progress report). */
    static SeparationCoreResult makeCancelledResult (int32_t chunkCount, double elapsedMs);

    const Config& getConfig() const noexcept { return config; }

private:
    SeparationCoreResult separateSourceToResult (const StemInference& inference, const SourceView& source,
                                                 const ProgressFunction& progress, const CancelFunction& isCancelled) const;
    SeparationResult splitStems (SeparationCoreResult& core) const;
    SeparationResult separateView (const StemInference& inference, const SourceView& view, const ProgressFunction& progress,
                                   const CancelFunction& isCancelled) const;

    Config config;
};
