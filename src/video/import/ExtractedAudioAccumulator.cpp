/*
 * Turns decoded blocks of audio into one 44100 Hz stereo buffer that starts at media time 0.
 * appendInterleaved() brings each block onto the time line, with silence for gaps and overlap cut
 * off, and writeFrames() sends it either straight to the ExtractedFrameStore or through the
 * ParallelSpeexResampler, whose sink appends to the same store. finish() flushes the resampler,
 * checks the length and takes the buffer out of the store, so it comes last. The time line is
 * counted in source frames, the limit in output frames. Going over the limit returns a failed
 * Result; running out of memory throws std::bad_alloc.
 */
#include "video/import/ExtractedAudioAccumulator.h"

#include "video/import/ParallelSpeexResampler.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <sys/mman.h>
 #define LYROVANT_PAGE_BLOCKS 1
#endif

namespace video
{
namespace
{
constexpr double kOutputRate = 44100.0;
constexpr int kChunkFrames = 8192;
constexpr int kSpeexQuality = 4;
constexpr std::int64_t kMiB = 1024 * 1024;

// Blocks come straight from the system's pages, so that a block given back leaves the process at
// once (the heap might keep it, and the copy into the result would then hold two soundtracks).
float* allocateBlock (std::size_t bytes)
{
   #if LYROVANT_PAGE_BLOCKS
    void* p = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not a null pointer.
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<float*> (p);
   #else
    if (auto* p = std::calloc (bytes, 1))
        return static_cast<float*> (p);
    throw std::bad_alloc();
   #endif
}

// bytes must be the size given to allocateBlock(), since munmap needs the length of the mapping;
// the heap branch does without it.
void releaseBlock (float* data, std::size_t bytes)
{
   #if LYROVANT_PAGE_BLOCKS
    munmap (data, bytes);
   #else
    juce::ignoreUnused (bytes);
    std::free (data);
   #endif
}

std::int64_t toOutputFrames (std::int64_t sourceFrames, double sourceRate)
{
    // Rounds to the nearest frame: 1000 frames at 48000 Hz are 918.75 output frames, so 919.
    return std::llround ((double) sourceFrames * kOutputRate / sourceRate);
}

juce::String seconds (double s)
{
    return juce::String (s, 2) + " s";
}
} // namespace

//==============================================================================
ExtractedFrameStore::~ExtractedFrameStore()
{
    for (auto& b : blocks)
        freeBlock (b);
}

void ExtractedFrameStore::freeBlock (Block& block)
{
    if (block.data != nullptr)
    {
        releaseBlock (block.data, block.bytes);
        held -= block.bytes;
        // The null pointer makes a second call do nothing; release() goes over its blocks twice
        // and relies on this.
        block.data = nullptr;
    }
}

void ExtractedFrameStore::noteHeld (std::uint64_t bytes)
{
    held += bytes;
    peak = std::max (peak, held);
}

void ExtractedFrameStore::allocateWhole (std::int64_t n)
{
    jassert (frames == 0 && capacityFrames == 0 && n > 0 && n <= std::numeric_limits<int>::max());
    // The buffer's constructor does not clear it: its pages are taken only as they are written.
    whole = std::make_shared<juce::AudioBuffer<float>> (2, (int) n);
    wholeFrames = capacityFrames = n;
    noteHeld ((std::uint64_t) n * 2 * sizeof (float));
}

bool ExtractedFrameStore::reserve (std::int64_t n, std::int64_t maxFrames)
{
    if (n < 0 || n > maxFrames)
        return false;
    while (capacityFrames < n)
    {
        // A tenth of what is held, in whole 8192-frame steps, within the two bounds.
        auto step = ((capacityFrames / 10 + kMinBlockFrames - 1) / kMinBlockFrames) * kMinBlockFrames;
        step = juce::jlimit (kMinBlockFrames, kMaxBlockFrames, step);
        Block block;
        block.frames = step;
        block.bytes = (std::size_t) step * 2 * sizeof (float);
        block.data = allocateBlock (block.bytes);
        blocks.push_back (block);
        noteHeld (block.bytes);
        capacityFrames += step;
    }
    return true;
}

void ExtractedFrameStore::append (const float* left, const float* right, int count)
{
    // n frames to the left and right channel areas; a null source is silence, and frames the
    // resampler's workers wrote in place are not copied again.
    auto put = [&] (float* toLeft, float* toRight, int n)
    {
        const float* from[] = { left, right };
        float* to[] = { toLeft, toRight };
        for (int ch = 0; ch < 2; ++ch)
        {
            if (from[ch] == nullptr)
                std::fill (to[ch], to[ch] + n, 0.0f);
            else if (from[ch] != to[ch])
                std::copy (from[ch], from[ch] + n, to[ch]);
        }
        frames += n;
        count -= n;
        if (left != nullptr) left += n;
        if (right != nullptr) right += n;
    };

    // The whole buffer fills up before any block is used. With 100000 frames in it, 99000 of them
    // written and 3000 to append, 1000 go here and 2000 to the start of the first block.
    if (frames < wholeFrames && count > 0)
        put (whole->getWritePointer (0, (int) frames), whole->getWritePointer (1, (int) frames),
             (int) std::min<std::int64_t> (count, wholeFrames - frames));

    std::int64_t start = wholeFrames; // first frame of the block being looked at
    for (auto& b : blocks)
    {
        if (count <= 0)
            return;
        const auto end = start + b.frames;
        // Blocks that are already full are passed over. Within a block the right channel begins
        // b.frames floats after the left one.
        if (frames < end)
        {
            const auto at = frames - start;
            put (b.data + at, b.data + b.frames + at, (int) std::min<std::int64_t> (count, end - frames));
        }
        start = end;
    }
    jassert (count <= 0); // reserve() first
}

std::shared_ptr<juce::AudioBuffer<float>> ExtractedFrameStore::release (std::int64_t n)
{
    n = juce::jlimit<std::int64_t> (0, frames, n);
    std::shared_ptr<juce::AudioBuffer<float>> result;
    if (whole != nullptr && n <= wholeFrames)
    {
        // Cut without reallocating: the frames stay where they were written.
        result = std::move (whole);
        // The arguments keep the content, leave extra space uncleared and avoid a reallocation, so
        // only the reported length changes.
        result->setSize (2, (int) n, true, false, true);
    }
    else
    {
        result = std::make_shared<juce::AudioBuffer<float>> (2, (int) n);
        std::int64_t at = 0;
        if (whole != nullptr)
        {
            // This branch with a whole buffer means n is greater than wholeFrames, so all of its
            // frames fit into the result.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::copy (result->getWritePointer (ch), whole->getReadPointer (ch), (int) wholeFrames);
            noteHeld ((std::uint64_t) wholeFrames * 2 * sizeof (float));
            at = wholeFrames;
            whole = nullptr;
        }
        for (auto& b : blocks)
        {
            // Zero or less for blocks that lie past n: they are given back without being copied.
            const auto count = std::min (b.frames, n - at);
            if (count > 0)
            {
                juce::FloatVectorOperations::copy (result->getWritePointer (0) + at, b.data, (int) count);
                juce::FloatVectorOperations::copy (result->getWritePointer (1) + at, b.data + b.frames, (int) count);
                noteHeld ((std::uint64_t) count * 2 * sizeof (float));
                at += count;
            }
            freeBlock (b);
        }
    }
    // Blocks can remain when the whole buffer was handed out, because the resampler's flush may
    // run past that buffer while the n frames asked for still lie inside it.
    for (auto& b : blocks)
        freeBlock (b);
    blocks.clear();
    whole = nullptr;
    frames = capacityFrames = wholeFrames = 0;
    held = 0;
    return result;
}

//==============================================================================
ExtractedAudioAccumulator::ExtractedAudioAccumulator (double rate, double containerDurationSeconds, ExtractionLimits l)
    : sourceRate (rate), containerDuration (containerDurationSeconds), limits (l)
{
    std::int64_t fromDuration = (std::int64_t) std::floor (juce::jmax (0.0, limits.maxDurationSeconds) * kOutputRate);
    // Sets 16 MiB aside and counts 16 bytes per output frame, twice the 8 bytes that two float
    // channels take. The default budget allows 133169152 frames, so there the 79380000 frames of
    // 1800 seconds are the tighter bound. A budget of 16 MiB or less allows none.
    std::int64_t fromBudget = limits.memoryBudgetBytes > (std::uint64_t) (16 * kMiB)
                                  ? (std::int64_t) ((limits.memoryBudgetBytes - (std::uint64_t) (16 * kMiB)) / 16)
                                  : 0;
    maxOutputFrames = std::min ({ fromDuration, (std::int64_t) 2147483647, fromBudget });

    // A failure found in the constructor is stored and ends the setup early, so neither buffer nor
    // resampler may exist. appendInterleaved() and finish() therefore look at error before
    // anything else.
    if (! std::isfinite (sourceRate) || sourceRate <= 0.0)
    {
        error = juce::Result::fail ("The decoded audio sample rate is invalid");
        errorKind = ExtractionFailure::decodingFailed;
        return;
    }

    if (std::isfinite (containerDuration) && containerDuration > 0.0)
    {
        const auto expected = (std::int64_t) std::ceil (containerDuration * kOutputRate);
        // expected is at least 1 here, so passing this check also means maxOutputFrames is at
        // least 1, as allocateWhole() requires.
        if (expected > maxOutputFrames)
        {
            error = juce::Result::fail (durationLimitMessage());
            errorKind = ExtractionFailure::durationLimit;
            return;
        }
        // With room for the little audio that may run past the container's end (decoder padding).
        output.allocateWhole (std::min (expected + (std::int64_t) (kEndToleranceSeconds * kOutputRate), maxOutputFrames));
    }
    else
    {
        // From here on 0 means the length is unknown, and the leap check in appendInterleaved()
        // picks its rule by that.
        containerDuration = 0.0;
    }

    // Rates within 0.01 Hz of 44100 count as equal, and their frames are copied one to one.
    if (std::abs (sourceRate - kOutputRate) > 0.01)
    {
        // The decoding keeps this thread busy; the others resample.
        const int workers = juce::jlimit (1, 6, juce::SystemStats::getNumCpus() - 1);
        rateConverter = std::make_unique<ParallelSpeexResampler> (sourceRate, kOutputRate, kSpeexQuality, workers);
        // Has to follow allocateWhole(), because the workers write straight into that buffer.
        // Without one the pointers are null and the resampler keeps its output in its own blocks.
        rateConverter->setDestination (output.getWholeWritePointer (0), output.getWholeWritePointer (1), output.getWholeFrames());
    }
}

// Members are destroyed in reverse order of declaration, so rateConverter goes before output. Its
// destructor waits for jobs that may still write into the store's buffer; swapping the two members
// would let them write into freed memory.
ExtractedAudioAccumulator::~ExtractedAudioAccumulator() = default;

juce::Result ExtractedAudioAccumulator::fail (ExtractionFailure kind, const juce::String& message)
{
    failureKind = kind;
    return juce::Result::fail (message);
}

// False means the limit was passed, and the callers report it as durationLimit. A lack of memory
// is thrown instead.
bool ExtractedAudioAccumulator::reserveOutput (std::int64_t n)
{
    return output.reserve (n, maxOutputFrames);
}

juce::Result ExtractedAudioAccumulator::writeFrames (const juce::AudioBuffer<float>& from, int offset, int n)
{
    if (n <= 0)
        return juce::Result::ok();

    if (rateConverter == nullptr)
    {
        if (! reserveOutput (outputFramesWritten + n))
            return fail (ExtractionFailure::durationLimit, durationLimitMessage());
        output.append (from.getReadPointer (0, offset), from.getReadPointer (1, offset), n);
        outputFramesWritten += n;
        return juce::Result::ok();
    }

    // The output is counted, and its room taken, chunk by chunk as one speex state would give it,
    // so that the limit stops the import at the same input whatever the workers have done.
    for (int done = 0; done < n;)
    {
        const int chunk = juce::jmin (kChunkFrames, n - done);
        // The difference of two running totals, so that rounding does not add up over the chunks.
        // For example, from 48000 Hz with a latency of 40 frames, 8192 input frames give 7490 and
        // 16384 give 15017, so the second chunk owes 7527.
        const auto owed = rateConverter->outputFramesAfter (sourceFramesResampled + chunk)
                          - rateConverter->outputFramesAfter (sourceFramesResampled);
        if (! reserveOutput (outputFramesWritten + owed))
            return fail (ExtractionFailure::durationLimit, durationLimitMessage());
        if (auto r = fromResampler (rateConverter->push (from.getReadPointer (0, offset + done),
                                                         from.getReadPointer (1, offset + done), chunk, resampledSink()));
            r.failed())
            return r;
        // Counted only after push() succeeded. The store itself may hold fewer frames at this
        // point, as blocks are still being resampled.
        outputFramesWritten += owed;
        sourceFramesResampled += chunk;
        done += chunk;
    }
    return juce::Result::ok();
}

// The resampler calls this sink inside push() and drain(), on the caller's thread, with the output
// in stream order. It reserves from output.size() because outputFramesWritten runs ahead of what
// has been delivered.
ParallelSpeexResampler::Sink ExtractedAudioAccumulator::resampledSink()
{
    return [this] (const float* left, const float* right, int n)
    {
        if (! reserveOutput (output.size() + n))
            return fail (ExtractionFailure::durationLimit, durationLimitMessage());
        output.append (left, right, n);
        return juce::Result::ok();
    };
}

juce::Result ExtractedAudioAccumulator::fromResampler (juce::Result r)
{
    // The sink's failures have their kind already.
    if (r.getErrorMessage() == ParallelSpeexResampler::kFailureMessage)
        return fail (ExtractionFailure::decodingFailed, r.getErrorMessage());
    return r;
}

juce::Result ExtractedAudioAccumulator::appendSilence (std::int64_t n)
{
    // Made at the first gap and then reused, as writeFrames() only reads it. A gap of 20000 frames
    // goes out as 8192, 8192 and 3616.
    if (silence.getNumSamples() == 0)
    {
        silence.setSize (2, kChunkFrames);
        silence.clear();
    }
    while (n > 0)
    {
        const int count = (int) std::min<std::int64_t> (n, kChunkFrames);
        if (auto r = writeFrames (silence, 0, count); r.failed())
            return r;
        n -= count;
    }
    return juce::Result::ok();
}

// Compares startFrame with the end of the time line filled so far: a later start is first padded
// with silence, an earlier one loses its overlapping front. sourceFramesPlaced moves on only after
// the frames were written.
juce::Result ExtractedAudioAccumulator::appendInterleaved (const float* samples, int frames, std::int64_t startFrame,
                                                          int channels)
{
    if (error.failed())
        return fail (errorKind, error.getErrorMessage());
    if (channels != 1 && channels != 2)
        return fail (ExtractionFailure::decodingFailed, "The decoded audio must be mono or stereo PCM");
    if (samples == nullptr || frames <= 0)
        return juce::Result::ok();

    if (! hasAudio)
    {
        hasAudio = true;
        // Audio that begins before time 0 counts as starting at 0, since its early part is dropped
        // below.
        firstSourceFrame = std::max<std::int64_t> (startFrame, 0);
    }

    if (sourceFramesPlaced < startFrame)
    {
        const auto gap = startFrame - sourceFramesPlaced;
        const double from = (double) sourceFramesPlaced / sourceRate, to = (double) startFrame / sourceRate;
        // A time stamp far ahead is damage, not a long video: say so, rather than fill minutes of
        // silence up to the duration limit.
        if (containerDuration > 0.0)
        {
            // Both tests must hold. With a 60 s container, a jump from 59.5 s to 61.2 s fails,
            // while one from 60.9 s to 61.5 s is filled with silence, as its gap is under a
            // second. Gaps that end inside the container are filled whatever their length.
            if (to > containerDuration + kEndToleranceSeconds && gap > (std::int64_t) (kEndToleranceSeconds * sourceRate))
                return fail (ExtractionFailure::timelineLeap,
                             "The video's audio time stamps leap from " + seconds (from) + " to " + seconds (to)
                                 + ", past the end of the video at " + seconds (containerDuration)
                                 + "; the file may be damaged");
        }
        else if ((double) gap / sourceRate > kMaxGapWithoutDurationSeconds)
        {
            return fail (ExtractionFailure::timelineLeap,
                         "The video's audio time stamps leap from " + seconds (from) + " to " + seconds (to)
                             + "; the file may be damaged");
        }

        // Silence before the first audio is reported through firstAudioFrame, not as inserted
        // silence.
        const bool afterAudio = sourceFramesPlaced > 0;
        if (auto r = appendSilence (gap); r.failed())
            return r;
        if (afterAudio)
            insertedSilenceSourceFrames += gap;
        sourceFramesPlaced += gap;
    }

    // With 1000 frames placed, a block of 300 that starts at 900 loses 100 and adds 200. With
    // nothing placed, a start of -50 loses the 50 frames before time 0. skip never exceeds frames,
    // so it fits an int.
    const auto skip = std::min<std::int64_t> (frames, std::max<std::int64_t> (sourceFramesPlaced - startFrame, 0));
    droppedSourceFrames += skip;
    const int remaining = frames - (int) skip;
    if (remaining <= 0)
        return juce::Result::ok();

    // The buffer only grows, so it may be longer than this block; remaining, not its size, tells
    // how much is valid.
    if (input.getNumSamples() < remaining)
        input.setSize (2, remaining, false, false, true);
    auto* left = input.getWritePointer (0);
    auto* right = input.getWritePointer (1);
    const float* from = samples + skip * channels;
    for (int i = 0; i < remaining; ++i)
    {
        left[i] = from[i * channels];
        // For mono the index equals the left one, so both channels get the same sample; for stereo
        // it picks the second of the pair.
        right[i] = from[i * channels + channels - 1];
    }

    if (auto r = writeFrames (input, 0, remaining); r.failed())
        return r;
    sourceFramesPlaced += remaining;
    return juce::Result::ok();
}

AudioMemoryExtractionResult ExtractedAudioAccumulator::finish (AudioMemoryExtractionResult partial)
{
    if (error.failed())
        return AudioMemoryExtractionResult::failed (errorKind, error.getErrorMessage());
    if (! hasAudio || sourceFramesPlaced == 0)
        return AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed,
                                                    "The video did not produce any decoded audio samples");

    // Taken from the whole time line at once: 480000 source frames at 48000 Hz must give 441000.
    const auto expected = toOutputFrames (sourceFramesPlaced, sourceRate);
    if (rateConverter != nullptr)
    {
        // The resampler holds back its latency, so the output ends short of the time line. Silence
        // longer than the latency pushes the rest out. It does not count in sourceFramesPlaced, so
        // expected stays the same and release() cuts the surplus off.
        if (outputFramesWritten < expected)
            if (auto r = appendSilence (std::max<std::int64_t> (rateConverter->getInputLatency() + 32, 256)); r.failed())
                return AudioMemoryExtractionResult::failed (failureKind, r.getErrorMessage());
        if (auto r = fromResampler (rateConverter->drain (resampledSink())); r.failed())
            return AudioMemoryExtractionResult::failed (failureKind, r.getErrorMessage());
        // Replaces the predicted count with the frames really delivered, which the check below
        // needs.
        outputFramesWritten = output.size();
    }

    if (outputFramesWritten < expected)
        return AudioMemoryExtractionResult::failed (ExtractionFailure::decodingFailed,
                                                    "Speex did not flush the complete decoded video timeline");

    // Keeps what the caller filled in, such as firstSampleTime; the fields set below are
    // overwritten.
    auto result = partial;
    result.status = juce::Result::ok();
    result.failure = ExtractionFailure::none;
    result.noDecodableAudio = false;
    result.audio = output.release (expected);
    result.sourceSampleRate = sourceRate;
    result.sampleRate = kOutputRate;
    result.numChannels = 2;
    result.durationSeconds = (double) expected / kOutputRate;
    result.firstAudioFrame = toOutputFrames (firstSourceFrame, sourceRate);
    result.insertedSilenceFrames = toOutputFrames (insertedSilenceSourceFrames, sourceRate);
    result.droppedOverlapFrames = toOutputFrames (droppedSourceFrames, sourceRate);
    outputFramesWritten = 0;
    return result;
}

//==============================================================================
AudioMemoryExtractionResult AudioMemoryExtractionResult::failed (ExtractionFailure kind, const juce::String& message)
{
    AudioMemoryExtractionResult r;
    r.status = juce::Result::fail (message);
    // A failed result must not carry the kind none, so that is turned into decodingFailed.
    r.failure = kind == ExtractionFailure::none ? ExtractionFailure::decodingFailed : kind;
    r.noDecodableAudio = r.failure == ExtractionFailure::noDecodableAudio;
    return r;
}

juce::String durationLimitMessage()
{
    // The number is fixed text and matches the default of 1800 seconds in ExtractionLimits;
    // describeExtractionFailure() has its own copy.
    return juce::String ("The video exceeds Lyrovant's ") + "30" + "-minute video duration limit";
}

juce::String describeExtractionFailure (const AudioMemoryExtractionResult& result)
{
    const auto details = result.status.getErrorMessage();
    switch (result.failure)
    {
        case ExtractionFailure::noDecodableAudio:
            return "This video does not contain an audio track that Lyrovant can decode. Choose a video with a "
                   "supported audio track.\n\nDetails: " + details;
        case ExtractionFailure::durationLimit:
            return juce::String ("Lyrovant can import videos up to ") + "30"
                   + " minutes long. Choose a shorter video or split this video before importing it.";
        case ExtractionFailure::outOfMemory:
            return "There is not enough available memory to extract this video's audio. Close other applications "
                   "or choose a shorter video, then try again.\n\nDetails: " + details;
        // These kinds share the general text below. Listing them instead of using a default lets
        // compilers warn when a new kind is not handled.
        case ExtractionFailure::none:
        case ExtractionFailure::timelineLeap:
        case ExtractionFailure::cancelled:
        case ExtractionFailure::decodingFailed:
            break;
    }
    return "Lyrovant could not decode this video's audio. The audio codec may not be supported or the file may be "
           "damaged.\n\nDetails: " + details;
}
} // namespace video
