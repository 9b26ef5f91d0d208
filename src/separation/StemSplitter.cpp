/*
 * Cuts a song into overlapping chunks, runs a stem model on each and cross-fades the outputs into
 * one planar buffer per stem. The separate overloads wrap their input in a SourceView;
 * separateSourceToResult checks it, plans the chunks and lets ChunkedSeparation build weighted
 * sums, which splitStems divides by the summed weights. Chunks may run on several threads, yet
 * they add to the sums strictly in index order, governed by nextToCommit under turnMutex. The
 * first failure or cancel sets halted, which ends the workers and those waiting for their turn.
 */
#include "separation/StemSplitter.h"

#include "separation/HelperThreadPriority.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

void StemSplitter::Config::setOverlapSeconds (double seconds)
{
    // Zero, negative, infinite and NaN values all mean no overlap.
    overlapSeconds = std::isfinite (seconds) && seconds > 0.0 ? seconds : 0.0;
}

void StemSplitter::Config::setOverlapFromDivisions (int n)
{
    // Chunks then advance by 1/n of their length. With 441000 samples at 44100 Hz and n = 4 the
    // hop is 110250, so the overlap is 330750 samples or 7.5 seconds, which makeChunkPlan turns
    // back into samples. n = 1 leaves no overlap.
    if (n > 1 && sampleRate > 0 && chunkSamples > 0)
        overlapSeconds = static_cast<double> (chunkSamples - chunkSamples / n) / sampleRate;
    else
        overlapSeconds = 0.0;
}

StemSplitter::StemSplitter (Config c) : config (std::move (c)) {}

namespace
{
int percentOf (int64_t completed, int64_t chunkCount)
{
    // The division is done in double to keep the fraction until rounding: 3 of 7 chunks is 42.86,
    // so 43. An empty plan gives 0 instead of dividing by zero.
    return chunkCount < 1 ? 0 : static_cast<int> (std::lround (static_cast<double> (completed) / chunkCount * 100.0));
}

double millisSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

StemSplitter::SeparationCoreResult failure (const std::string& message)
{
    StemSplitter::SeparationCoreResult r;
    r.message = message;
    return r;
}
} // namespace

StemSplitter::SeparationCoreResult StemSplitter::makeCancelledResult (int32_t chunkCount, double elapsedMs)
{
    SeparationCoreResult r;
    r.cancelled = true;
    r.message = "Aborted";
    r.chunkCount = chunkCount;
    r.elapsedMs = elapsedMs;
    return r;
}

StemSplitter::ChunkPlan StemSplitter::makeChunkPlan (const std::vector<int64_t>& shape, int64_t numSamples) const
{
    ChunkPlan p;
    // The model's own chunk length, the third input dimension, wins over the configured one. A
    // missing, zero or negative dimension, or one beyond int32, falls back to config.chunkSamples.
    p.chunkSamples = (shape.size() >= 3 && shape[2] >= 1 && shape[2] <= std::numeric_limits<int32_t>::max())
                       ? static_cast<int32_t> (shape[2])
                       : config.chunkSamples;
    if (p.chunkSamples > 1 && config.sampleRate > 0 && std::isfinite (config.overlapSeconds) && config.overlapSeconds > 0.0)
    {
        // Compared as a double, so that a huge overlap is capped before the cast could overflow.
        // The cap at chunkSamples - 1 keeps the hop at 1 or more.
        const double d = std::round (config.sampleRate * config.overlapSeconds);
        p.overlap = d >= p.chunkSamples - 1 ? p.chunkSamples - 1 : std::max (0, static_cast<int32_t> (d));
    }
    // With chunks of 1000, an overlap of 250 and a song of 3000 samples: hop 750, fade 100, padded
    // because 500 < 3000, length 3500, and (3500 + 749) / 750 gives 5 chunks, starting at 0, 750,
    // 1500, 2250 and 3000.
    p.hop = p.chunkSamples - p.overlap;
    p.overlapPad = p.overlap;
    // The ramp is no longer than the overlap, so a neighbouring chunk covers the samples where
    // this one fades.
    p.fade = (p.chunkSamples > 0 && p.overlap > 0) ? std::min (p.overlap, p.chunkSamples / 10) : 0;
    p.stemCount = config.stemNames.size();
    // The pads are reflections of the song itself, so a song no longer than both of them together
    // is run unpadded.
    p.padded = p.overlap > 0 && 2 * static_cast<int64_t> (p.overlap) < numSamples;
    p.length = p.padded ? numSamples + 2 * static_cast<int64_t> (p.overlap) : numSamples;
    p.chunkCount = p.hop > 0 ? (p.length + p.hop - 1) / p.hop : 0;
    p.chunkElements = static_cast<int64_t> (p.stemCount) * config.channels * p.chunkSamples;
    p.inputShape = { 1, config.channels, p.chunkSamples };
    p.outputShape = { 1, p.stemCount, config.channels, p.chunkSamples };
    return p;
}

namespace
{
using CoreResult = StemSplitter::SeparationCoreResult;

/** A check of the input: the failure to return, or nothing when the source can be separated. */
std::optional<CoreResult> checkSource (const StemInference& inference, const StemSplitter::SourceView& source,
                                       int32_t expectedRate)
{
    if (inference.run == nullptr || inference.inputShape.empty() || inference.outputShape.empty())
        return failure ("Stem model is not loaded or has no input/output tensor metadata");

    // The rate is rounded before the comparison, so 44100.3 passes for 44100. Nothing is resampled
    // here: the caller has to deliver the expected rate.
    const auto rate = std::llround (source.sampleRate);
    if (rate != expectedRate)
        return failure ("Expected " + std::to_string (expectedRate) + " Hz audio, got " + std::to_string (rate) + " Hz");
    if (source.numChannels < 1 || source.numSamples < 1)
        return failure ("Audio buffer is empty");
    const size_t numSamples = static_cast<size_t> (source.numSamples);
    // A planar vector can be checked by its size, and a longer one is accepted. Of separate
    // channel pointers only a null can be detected, so each must really hold numSamples samples.
    const bool complete = source.samples != nullptr
                            ? source.samples->size() >= static_cast<size_t> (source.numChannels) * numSamples
                            : source.channelData != nullptr
                                  && std::all_of (source.channelData, source.channelData + source.numChannels,
                                                  [] (const float* c) { return c != nullptr; });
    if (! complete)
        return failure ("Audio sample vector is smaller than the supplied channel/sample dimensions");
    return std::nullopt;
}

/** A model's declared chunk length, read from its file, is bounded: each chunk's buffers
    (input, output, the network's own) grow with it, and 2^31 - 1 samples would take many GiB. */
std::optional<CoreResult> checkChunkLength (int32_t chunkSamples, const StemSplitter::Config& config)
{
    // A rate below 1 counts as 1, which keeps the division for the message finite. At 44100 Hz
    // with a limit of 60 seconds, 2646000 samples pass and 2646001 do not.
    const double rate = std::max (1, config.sampleRate);
    const double longest = std::floor (std::max (0.0, config.maxChunkSeconds) * rate);
    if (static_cast<double> (chunkSamples) <= longest)
        return std::nullopt;
    const auto minutes = [] (double seconds) { return juce::String (seconds / 60.0, 1).toStdString(); };
    return failure ("The stem model asks for chunks of " + std::to_string (chunkSamples) + " samples ("
                    + minutes (chunkSamples / rate)
                    + " minutes of audio); at most " + minutes (config.maxChunkSeconds)
                    + " minutes are accepted, so this model cannot be used");
}

/** One separation's state, shared by its steps: the plan, the accumulators, the cross-fade
    window, the channel map, the level the network sees and the chunks done. A step that ends
    the run early returns the result to hand back. */
struct ChunkedSeparation
{
    // Config, plan, inference, source and both functions are kept by reference and must outlive
    // this object. The sizes are widened to size_t once, here, so that products such as channels x
    // length are not computed in int.
    ChunkedSeparation (const StemSplitter::Config& c, const StemSplitter::ChunkPlan& p, const StemInference& inf,
                       const StemSplitter::SourceView& s, const StemSplitter::ProgressFunction& progressFn,
                       const StemSplitter::CancelFunction& cancelFn)
        : config (c), plan (p), inference (inf), source (s), progress (progressFn), isCancelled (cancelFn),
          numSamples (static_cast<size_t> (s.numSamples)), channels (static_cast<size_t> (c.channels)),
          chunk (static_cast<size_t> (p.chunkSamples)), length (static_cast<size_t> (p.length)),
          stems (static_cast<size_t> (p.stemCount)), overlap (static_cast<size_t> (p.overlap)),
          fade (static_cast<size_t> (p.fade))
    {
        // In a planar vector channel c begins at c x numSamples; otherwise the caller's own
        // pointers are used. Either way the samples are borrowed, not copied.
        for (int c = 0; c < s.numChannels; ++c)
            sourceChannels.push_back (s.samples != nullptr ? s.samples->data() + static_cast<size_t> (c) * numSamples
                                                           : s.channelData[c]);
    }

    // With several workers this is asked from several threads at once, so both functions must bear
    // concurrent calls.
    bool stopRequested() const
    {
        return (isCancelled != nullptr && isCancelled()) || (inference.isCancelled != nullptr && inference.isCancelled());
    }

    // Each stem holds its channels one after the other over the padded length. One weight sum
    // serves them all, because a chunk's window is the same for every stem and channel.
    void allocateAccumulators()
    {
        result.samples.resize (stems);
        for (auto& stem : result.samples)
            stem = std::make_shared<std::vector<float>> (channels * length, 0.0f);
        result.weights.assign (length, 0.0f);
    }

    /** Ones with a linear ramp of fade samples at both ends. */
    void makeBaseWindow()
    {
        baseWindow.assign (chunk, 1.0f);
        // The ramp includes both 0 and 1: with fade = 5 it is 0, 0.25, 0.5, 0.75, 1. A fade of 1
        // would divide by zero and leaves the window at ones. Overlapping weights need not add up
        // to 1, since splitStems divides by their sum.
        if (fade > 1)
            for (size_t j = 0; j < fade; ++j)
            {
                const float ramp = static_cast<float> (j) / static_cast<float> (fade - 1);
                baseWindow[j] *= ramp;
                baseWindow[chunk - 1 - j] *= ramp;
            }
    }

    // Model channel k reads source channel k, or channel 0 of a mono source; -1: missing.
    void mapChannels()
    {
        channelMap.assign (channels, -1);
        for (size_t k = 0; k < channels; ++k)
            channelMap[k] = source.numChannels == 1 ? 0 : (k < static_cast<size_t> (source.numChannels) ? static_cast<int> (k) : -1);
        // A two-channel source and a model of four channels give the map 0, 1, -1, -1; fillInput
        // then has to clear its buffer for the channels it does not write.
        anyMissing = std::find (channelMap.begin(), channelMap.end(), -1) != channelMap.end();
    }

    float sourceSample (size_t k, size_t i) const
    {
        return channelMap[k] < 0 ? 0.0f : sourceChannels[static_cast<size_t> (channelMap[k])][i];
    }

    /** With normalize: the mean and deviation of the channels' average, which the network's
        input is scaled by. */
    std::optional<CoreResult> measureLevel()
    {
        if (! config.normalize)
            return std::nullopt;
        // Reads through channelMap, so mapChannels has to come first. A stereo frame of 0.2 and
        // 0.4 enters as 0.3; a missing channel counts as 0 in that average.
        double sum = 0.0, sumSquares = 0.0;
        for (size_t i = 0; i < numSamples; ++i)
        {
            // Asked once per 65536 samples, which keeps the cost of the stop functions out of the
            // loop.
            if (i % 65536 == 0 && stopRequested())
                return StemSplitter::makeCancelledResult (0, 0.0);
            double x = 0.0;
            for (size_t k = 0; k < channels; ++k)
            {
                const float v = sourceSample (k, i);
                // A single NaN or infinity would spoil the mean and with it the input of every
                // chunk, so the run ends before the network is used.
                if (! std::isfinite (v))
                    return failure ("Audio contains non-finite samples");
                x += v;
            }
            x /= static_cast<double> (channels);
            sum += x;
            sumSquares += x * x;
        }
        const double m = sum / static_cast<double> (numSamples);
        // Rounding can push the difference slightly below zero for a nearly constant signal, and
        // its square root would be NaN. The floor of 1e-8 on the deviation keeps fillInput from
        // dividing by zero on silence.
        const double variance = std::max (0.0, sumSquares / static_cast<double> (numSamples) - m * m);
        mean = static_cast<float> (m);
        deviation = static_cast<float> (std::max (std::sqrt (variance), 1e-8));
        if (! std::isfinite (mean) || ! std::isfinite (deviation))
            return failure ("Audio contains non-finite samples");
        return std::nullopt;
    }

    CoreResult aborted() const
    {
        // The chunks added, and the one a cancel cut short: what a single worker has been through.
        const int64_t count = std::min<int64_t> (committed.load() + (cutByCancel.load() ? 1 : 0), plan.chunkCount);
        // With 3 of 10 chunks added and a fourth cut short, count is 4 and the progress ends at
        // 40.
        if (progress != nullptr)
            progress ("Aborted", percentOf (count, plan.chunkCount));
        return StemSplitter::makeCancelledResult (static_cast<int32_t> (count), millisSince (started));
    }

    /** The cross-fade weights of the chunk at start: the first chunk does not fade in, the
        last does not fade out. */
    const float* chunkWeightsAt (size_t start, size_t valid, std::vector<float>& chunkWeights) const
    {
        // With a large overlap several chunks can reach the end, and each of them counts as last.
        const bool last = start + chunk >= length;
        // The fade-out can stay even if this is the only chunk: that happens only when length <=
        // hop, and hop <= chunk - fade, so the valid samples end before the ramp begins.
        if (start == 0)
        {
            chunkWeights = baseWindow;
            std::fill (chunkWeights.begin(), chunkWeights.begin() + static_cast<std::ptrdiff_t> (std::min (fade, valid)), 1.0f);
            return chunkWeights.data();
        }
        if (last)
        {
            chunkWeights = baseWindow;
            for (size_t j = chunk > fade ? chunk - fade : 0; j < valid; ++j)
                chunkWeights[j] = 1.0f;
            return chunkWeights.data();
        }
        // Chunks in between share the base window, which no worker changes, so they need no copy.
        return baseWindow.data();
    }

    /** Where padded position p reads the song: reflected at its ends when padded. */
    size_t sourceIndex (size_t p) const
    {
        // With overlap = 3 and 10 samples, positions 0 to 2 read samples 3, 2, 1, position 3 reads
        // sample 0, and positions 13 to 15 read 8, 7, 6. The end samples themselves are not
        // repeated.
        if (! plan.padded)
            return p;
        if (p < overlap)
            return overlap - p;
        if (p < overlap + numSamples)
            return p - overlap;
        return 2 * numSamples + overlap - p - 2;
    }

    // The chunk's input, reflected at the song's ends when padded.
    void fillInput (size_t start, size_t valid, std::vector<float>& input) const
    {
        // A short chunk is mirrored only if it is a little more than half full, since the mirrored
        // index could otherwise fall below 0. With chunk = 10 and valid = 8, positions 8 and 9
        // copy 6 and 5; a shorter one is filled with zeros.
        const bool mirrorTail = valid < chunk && valid > chunk / 2 + 1;
        // The worker reuses this buffer, so samples of its previous chunk must be cleared wherever
        // the loops below do not write.
        if ((valid < chunk && ! mirrorTail) || anyMissing)
            std::fill (input.begin(), input.end(), 0.0f);
        for (size_t k = 0; k < channels; ++k)
        {
            if (channelMap[k] < 0)
                continue;
            const float* from = sourceChannels[static_cast<size_t> (channelMap[k])];
            float* to = input.data() + k * chunk;
            for (size_t t = 0; t < valid; ++t)
            {
                float v = from[sourceIndex (start + t)];
                // The default mean of 0 and deviation of 1 stand for no normalisation and skip the
                // arithmetic. The mirrored tail copies values that are already scaled.
                if (mean != 0.0f || deviation != 1.0f)
                    v = (v - mean) / deviation;
                to[t] = v;
            }
            if (mirrorTail)
                for (size_t j = valid; j < chunk; ++j)
                    to[j] = to[2 * valid - 2 - j];
        }
    }

    juce::Result checkOutput (const float* out, size_t count, const int64_t* shape, size_t rank) const
    {
        // A stop is reported as a failed result; separateChunk asks again to tell a cancel from a
        // failure.
        if (stopRequested())
            return juce::Result::fail ("Aborted");
        if (rank != 4)
            return juce::Result::fail ("Expected ONNX output rank 4, got rank " + juce::String ((juce::int64) rank));
        if (shape == nullptr)
            return juce::Result::fail ("Stem model output shape is empty");
        if (shape[0] != 1 || shape[1] != plan.stemCount || shape[2] != config.channels || shape[3] != plan.chunkSamples)
            return juce::Result::fail ("Unexpected Stem model output shape: [" + juce::String (shape[0]) + ", "
                                       + juce::String (shape[1]) + ", " + juce::String (shape[2]) + ", "
                                       + juce::String (shape[3]) + "]");
        // The count has to match the plan, because accumulate indexes the output by stem, channel
        // and chunk length without checks of its own.
        if (out == nullptr || count != static_cast<size_t> (plan.chunkElements))
            return juce::Result::fail ("Stem model output tensor element count does not match the expected stem output");
        // A network that gives NaN or infinity is broken: its stems are refused, never played
        // as silence.
        for (size_t i = 0; i < count; ++i)
            if (! std::isfinite (out[i]))
                return juce::Result::fail ("Stem model produced non-finite samples");
        return juce::Result::ok();
    }

    /** Adds the chunk's weighted output into the accumulators and its weights into their sum. */
    void accumulate (const float* out, size_t start, size_t valid, const float* w)
    {
        // A row is one channel of one stem: with two channels, row 5 is channel 1 of stem 2. Only
        // valid samples are added, so the output for a filled-up tail is dropped. No lock is held,
        // as the turn itself gives exclusive access to the sums.
        for (size_t row = 0; row < stems * channels; ++row)
        {
            float* acc = result.samples[row / channels]->data() + (row % channels) * length + start;
            const float* o = out + row * chunk;
            for (size_t t = 0; t < valid; ++t)
                acc[t] += o[t] * w[t];
        }
        float* ws = result.weights.data() + start;
        for (size_t t = 0; t < valid; ++t)
            ws[t] += w[t];
    }

    // ---- the chunk workers -----------------------------------------------------------------
    // Workers take chunks in order from one counter and run them at once; each adds its chunk
    // into the sums only in its turn, chunk after chunk, so every sample sees the same additions
    // in the same order as with one worker: the stems do not depend on the worker count.

    struct WorkerBuffers
    {
        std::vector<float> input, chunkWeights;
    };

    /** Ends the separation for every worker: a cancel, or the first failure (later ones are
        consequences of it). */
    void halt (bool byCancel, bool cutShort, const std::string& message = {})
    {
        {
            const std::lock_guard<std::mutex> lock (turnMutex);
            // The first caller fixes the reason, so an "Aborted" from a worker that merely found
            // the run halted cannot replace the real message. cutByCancel may still be set later,
            // by a worker whose run the cancel interrupted.
            if (! halted)
            {
                halted = true;
                cancelled = byCancel;
                failureMessage = message;
            }
            if (byCancel && cutShort)
                cutByCancel = true;
        }
        turnChanged.notify_all();
    }

    /** Waits until chunk index may add its output; false when the separation halted meanwhile. */
    bool waitForTurn (int64_t index)
    {
        std::unique_lock<std::mutex> lock (turnMutex);
        while (! halted && nextToCommit != index)
        {
            // The cancel functions only answer when asked: ask now and then while waiting.
            lock.unlock();
            // Asked without the lock, since halt takes the same mutex and would deadlock. The
            // state may change meanwhile, hence the second test after relocking; the 2 ms limit
            // brings the next question even if nobody notifies.
            if (stopRequested())
            {
                halt (true, false);
                return false;
            }
            lock.lock();
            if (! halted && nextToCommit != index)
                turnChanged.wait_for (lock, std::chrono::milliseconds (2));
        }
        return ! halted;
    }

    // Called by the chunk whose turn it is, after it has written its sums; the mutex also makes
    // those writes visible to the next chunk in line.
    void passTurn (int64_t index)
    {
        {
            const std::lock_guard<std::mutex> lock (turnMutex);
            nextToCommit = index + 1;
        }
        turnChanged.notify_all();
    }

    /** Runs the network on chunk index and adds what it gives, in its turn. False: stop. */
    bool separateChunk (int64_t index, const StemInference::RunFunction& run, WorkerBuffers& buffers)
    {
        // With hop 750, chunk 1000 and length 3500, chunk 4 starts at 3000 and has 500 valid
        // samples. start stays below length because chunkCount is length / hop rounded up.
        const size_t start = static_cast<size_t> (index) * static_cast<size_t> (plan.hop);
        const size_t valid = std::min (length - start, chunk);
        const float* w = chunkWeightsAt (start, valid, buffers.chunkWeights);
        fillInput (start, valid, buffers.input);

        bool added = false;
        // Handed to run, which passes it the network's output. The wait for the turn happens
        // inside this call, while out is still needed, so a finished chunk keeps its worker busy
        // until the chunks before it are in.
        auto onOutput = [&] (const float* out, size_t count, const int64_t* shape, size_t rank) -> juce::Result
        {
            const auto checked = checkOutput (out, count, shape, rank);
            if (checked.failed())
                return checked;
            if (! waitForTurn (index))
                return juce::Result::fail ("Aborted");
            accumulate (out, start, valid, w);
            added = true;
            committed = index + 1;
            // Reported before the turn passes, so these calls come one at a time and with
            // percentages that do not fall, though possibly from different threads.
            if (progress != nullptr)
                progress ("Processing", percentOf (index + 1, plan.chunkCount));
            passTurn (index);
            return juce::Result::ok();
        };

        auto ran = juce::Result::ok();
        try
        {
            ran = run (buffers.input, plan.inputShape, plan.outputShape, onOutput);
        }
        catch (const std::exception& e)
        {
            // The exception becomes a failed result, so that the other workers are halted in the
            // usual way; leaving a helper thread, it would terminate the program.
            ran = juce::Result::fail (e.what());
        }
        ++completed;
        if (ran.failed())
        {
            // A run that fails during a stop counts as a chunk cut short by the cancel; otherwise
            // its message becomes the separation's failure. If another worker halted first, halt
            // keeps the earlier reason.
            if (stopRequested())
                halt (true, true);
            else
                halt (false, false, ran.getErrorMessage().toStdString());
            return false;
        }
        if (! added) // a run that gave nothing: its turn passes without adding
        {
            // Without passing the turn, the next chunk would wait for one that never comes.
            if (! waitForTurn (index))
                return false;
            passTurn (index);
        }
        if (stopRequested())
        {
            halt (true, false);
            return false;
        }
        return true;
    }

    void work (const StemInference::RunFunction& run)
    {
        // One set per worker, reused for each chunk it takes; shared buffers would mix the inputs
        // of chunks that run at once.
        WorkerBuffers buffers;
        buffers.input.resize (channels * chunk);
        buffers.chunkWeights.resize (chunk);
        for (;;)
        {
            if (halted.load())
                return;
            if (stopRequested())
            {
                halt (true, false);
                return;
            }
            // fetch_add gives each index to one worker. An index past the end means that no chunks
            // are left, and the worker ends.
            const int64_t index = nextChunk.fetch_add (1);
            if (index >= plan.chunkCount || ! separateChunk (index, run, buffers))
                return;
        }
    }

    /** Runs the chunks on workerCount workers: on the calling thread alone, or on workerCount
        threads of their own at a lower priority (the calling thread only watches for a stop),
        which end before this returns. */
    void runWorkers (int workerCount)
    {
        // More workers than chunks would have nothing to do: 8 workers for 5 chunks become 5. Zero
        // or a negative count becomes 1.
        workerCount = static_cast<int> (std::clamp<int64_t> (workerCount, 1, std::max<int64_t> (1, plan.chunkCount)));
        if (workerCount == 1 || inference.makeWorkerRun == nullptr)
        {
            work (inference.run);
            return;
        }
        // Filled completely before the first thread starts, because the helpers hold references to
        // its elements and a growing vector would move them.
        std::vector<StemInference::RunFunction> runs;
        for (int w = 0; w < workerCount; ++w)
            runs.push_back (inference.makeWorkerRun (w));

        std::atomic<int> running { 0 };
        std::vector<std::thread> helpers;
        for (int w = 0; w < workerCount; ++w)
        {
            try
            {
                helpers.emplace_back ([this, &running, &run = runs[static_cast<size_t> (w)]]
                {
                    lowerHelperThreadPriority();
                    work (run);
                    {
                        // Counted down under turnMutex, so that the last notification cannot fall
                        // between the calling thread's test and its wait.
                        const std::lock_guard<std::mutex> lock (turnMutex);
                        --running;
                    }
                    turnChanged.notify_all();
                });
                // A quick helper may have counted itself down already, so running can pass through
                // -1. The sum is right once this loop ends, and the calling thread reads it only
                // after that.
                ++running;
            }
            catch (const std::system_error&) // no more threads: the others share the chunks
            {
                break;
            }
        }
        // If not one thread could be started, the calling thread does all chunks itself with the
        // first worker's run function.
        if (helpers.empty())
            work (runs[0]);

        // Only the calling thread sees some stop requests (its own thread's exit): it keeps
        // asking until the workers are done.
        {
            std::unique_lock<std::mutex> lock (turnMutex);
            while (running.load() > 0)
            {
                lock.unlock();
                if (stopRequested())
                    halt (true, false);
                lock.lock();
                if (running.load() > 0)
                    turnChanged.wait_for (lock, std::chrono::milliseconds (2));
            }
        }
        // The helpers use running, runs and this object by reference, so they must end before this
        // returns. After the joins their results can be read without the lock.
        for (auto& t : helpers)
            t.join();
    }

    /** With normalize: the stems back at the song's level (the sums still carry the weights). */
    std::optional<CoreResult> restoreLevel()
    {
        // The mean is multiplied by the weight sum because splitStems divides by it later. With
        // mean 0.1, deviation 0.2, weight 2 and a sum of 1.0 this gives 0.4, and 0.4 / 2 = 0.2 is
        // the same as 0.1 + 0.2 x 0.5. k % length finds the weight for each channel's samples.
        if (config.normalize)
            for (auto& stem : result.samples)
                for (size_t k = 0; k < stem->size(); ++k)
                {
                    if (k % 65536 == 0 && stopRequested())
                        return aborted();
                    (*stem)[k] = mean * result.weights[k % length] + deviation * (*stem)[k];
                }
        return std::nullopt;
    }

    CoreResult separateChunks (int workerCount)
    {
        started = std::chrono::steady_clock::now();
        runWorkers (workerCount);
        // A stop noticed after the last chunk sets halted too, so even complete sums are then
        // given up.
        if (halted)
        {
            if (cancelled)
                return aborted();
            auto r = failure (failureMessage);
            r.chunkCount = static_cast<int32_t> (completed.load());
            r.elapsedMs = millisSince (started);
            return r;
        }
        if (auto end = restoreLevel())
            return std::move (*end);
        return finished();
    }

    CoreResult finished()
    {
        result.ok = true;
        result.message = "Separated " + std::to_string (plan.stemCount) + " stems";
        result.channels = config.channels;
        result.sourceSamples = source.numSamples;
        result.length = plan.length;
        result.padOffset = plan.padded ? plan.overlap : 0;
        // Without the pads the song's own length remains: 3500 - 2 x 250 = 3000. The samples are
        // still weighted sums here; splitStems divides and trims them.
        result.validLength = plan.padded ? plan.length - 2 * static_cast<int64_t> (plan.overlap) : plan.length;
        result.chunkCount = static_cast<int32_t> (completed.load());
        result.elapsedMs = millisSince (started);
        // Moves the buffers out, so this object serves one run only.
        return std::move (result);
    }

    const StemSplitter::Config& config;
    const StemSplitter::ChunkPlan& plan;
    const StemInference& inference;
    const StemSplitter::SourceView& source;
    const StemSplitter::ProgressFunction& progress;
    const StemSplitter::CancelFunction& isCancelled;
    const size_t numSamples, channels, chunk, length, stems, overlap, fade;
    std::vector<const float*> sourceChannels;

    CoreResult result;
    std::vector<float> baseWindow;
    std::vector<int> channelMap;
    bool anyMissing = false;
    float mean = 0.0f, deviation = 1.0f;
    std::chrono::steady_clock::time_point started;

    // Shared by the workers.
    std::atomic<int64_t> nextChunk { 0 };
    std::atomic<int64_t> completed { 0 }; // runs that returned
    std::atomic<int64_t> committed { 0 }; // chunks added, in order
    std::mutex turnMutex;
    std::condition_variable turnChanged;
    int64_t nextToCommit = 0;             // under turnMutex
    std::atomic<bool> halted { false };   // written under turnMutex
    std::atomic<bool> cutByCancel { false };
    bool cancelled = false;               // under turnMutex, final once halted
    std::string failureMessage;           // likewise
};
} // namespace

StemSplitter::SeparationCoreResult StemSplitter::separateSourceToResult (const StemInference& inference,
                                                                         const SourceView& source,
                                                                         const ProgressFunction& progress,
                                                                         const CancelFunction& cancelFn) const
{
    if (auto invalid = checkSource (inference, source, config.sampleRate))
        return std::move (*invalid);

    // The plan settles the chunk length, which the model may dictate, so it is made first; the
    // length is then checked before any buffer is sized by it.
    const auto plan = makeChunkPlan (inference.inputShape, source.numSamples);
    if (plan.chunkSamples < 1 || plan.hop < 1 || plan.stemCount < 1)
        return failure ("Invalid stem splitter chunk configuration");
    if (auto tooLong = checkChunkLength (plan.chunkSamples, config))
        return std::move (*tooLong);

    ChunkedSeparation run (config, plan, inference, source, progress, cancelFn);
    run.allocateAccumulators();
    run.makeBaseWindow();
    run.mapChannels();
    if (auto end = run.measureLevel())
        return std::move (*end);
    return run.separateChunks (config.workers);
}

// Consumes core: its sample buffers become the stems and its weights are freed, so it cannot be
// split a second time.
StemSplitter::SeparationResult StemSplitter::splitStems (SeparationCoreResult& core) const
{
    SeparationResult r;
    const size_t channels = static_cast<size_t> (core.channels);
    const size_t valid = static_cast<size_t> (core.validLength);
    const size_t length = static_cast<size_t> (core.length);
    const size_t offset = static_cast<size_t> (core.padOffset);

    std::vector<float> inverse (valid);
    // Computed once per sample and shared by all stems and channels. The floor of 1e-8 avoids a
    // division by zero where the weights add up to 0.
    for (size_t k = 0; k < valid; ++k)
        inverse[k] = 1.0f / std::max (core.weights[offset + k], 1e-8f);

    for (int i = 0; i < config.stemNames.size(); ++i)
    {
        // Divided in place and moved down over the padding, channel after channel: channel c's
        // samples end up at c x valid, never above where they were read.
        auto stem = std::move (core.samples[static_cast<size_t> (i)]);
        float* data = stem->data();
        for (size_t c = 0; c < channels; ++c)
        {
            // With length 3500, offset 250 and valid 3000, channel 1 is read from 3750 on and
            // written from 3000 on; going upwards, no sample is overwritten before it is read.
            const float* acc = data + c * length + offset;
            float* out = data + c * valid;
            for (size_t k = 0; k < valid; ++k)
            {
                const float v = inverse[k] * acc[k];
                out[k] = std::isfinite (v) ? v : 0.0f;
            }
        }
        stem->resize (channels * valid);
        r.stems[config.stemNames[i].toStdString()] = std::move (stem);
    }
    core.samples.clear();
    // clear would keep the capacity; the swap with an empty vector gives the memory back at once.
    std::vector<float>().swap (core.weights);

    r.ok = true;
    r.message = core.message;
    r.channels = config.channels;
    r.numSamples = static_cast<int32_t> (valid);
    r.chunkCount = core.chunkCount;
    r.elapsedMs = core.elapsedMs;
    return r;
}

StemSplitter::SeparationResult StemSplitter::separate (const StemInference& inference, const std::vector<float>& audio,
                                                       int numChannels, int numSamples, double sampleRate,
                                                       const ProgressFunction& progress,
                                                       const CancelFunction& isCancelled) const
{
    // The view borrows the vector, which must hold its channels one after the other.
    return separateView (inference, SourceView { &audio, numChannels, numSamples, sampleRate }, progress, isCancelled);
}

StemSplitter::SeparationResult StemSplitter::separate (const StemInference& inference, const float* const* channels,
                                                       int numChannels, int numSamples, double sampleRate,
                                                       const ProgressFunction& progress,
                                                       const CancelFunction& isCancelled) const
{
    // With no vector in the view, checkSource and ChunkedSeparation turn to the channel pointers
    // instead.
    return separateView (inference, SourceView { nullptr, numChannels, numSamples, sampleRate, channels }, progress,
                         isCancelled);
}

StemSplitter::SeparationResult StemSplitter::separateView (const StemInference& inference, const SourceView& view,
                                                           const ProgressFunction& progress,
                                                           const CancelFunction& isCancelled) const
{
    auto core = separateSourceToResult (inference, view, progress, isCancelled);
    if (core.ok)
        return splitStems (core);

    // A failed or cancelled run has no stems to split, so just its outcome is handed on: the
    // reason, the chunks and the time.
    SeparationResult r;
    r.cancelled = core.cancelled;
    r.message = core.message;
    r.chunkCount = core.chunkCount;
    r.elapsedMs = core.elapsedMs;
    return r;
}

StemSplitter::SeparationResult StemSplitter::separate (OnnxRuntimeEngine& engine, OnnxRuntimeRunContext* context,
                                                       const std::vector<float>& audio, int numChannels, int numSamples,
                                                       double sampleRate, const ProgressFunction& progress,
                                                       const CancelFunction& isCancelled) const
{
    // The temporary inference lives until this full expression ends, and the workers have been
    // joined by then, so the references to it stay valid.
    return separate (engine.CreateInference (context), audio, numChannels, numSamples, sampleRate, progress, isCancelled);
}
