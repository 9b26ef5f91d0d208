/*
 * Produces stereo audio from a source by one of three routes, which render picks after
 * checkSettings has passed. A straight render goes block by block through a private DspProcessor
 * via renderRange, a loop goes through that processor's processBlock, and a straight render with
 * offlineStretcher set bypasses the processor for Rubber Band alone. Positions are counted in
 * source samples and block sizes in output samples, with the speed converting between them. For
 * the processor routes, settings are queued as commands before the first block is rendered.
 */
#include "audio/OfflinePlaybackRenderer.h"

#include "audio/TimeStretcher_RubberBand.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>

namespace
{
// The playback chain's engine and options in Rubber Band's offline mode, for whole files: its
// resampler keeps one filter table for the fixed pitch instead of working out filters sample by
// sample as the real-time one does.
constexpr int kOfflineOptions = TimeStretcher_RubberBand::kRealTimeOptions & ~(int) RubberBand::RubberBandStretcher::OptionProcessRealTime;
}

// Only queues the command; the value takes effect when the processor drains its queue, so a caller
// that depends on it at once has to drain first, as render does before renderRange.
void OfflinePlaybackRenderer::post (DspProcessor& processor, DspParameterType type, float value, float value2)
{
    auto command = DspCommand::makeParameter (type, value, value2);
    processor.getCommandQueue().push (command);
}

juce::int64 OfflinePlaybackRenderer::renderRange (DspProcessor& processor, juce::PositionableAudioSource& source,
                                                  const BlockRange& range,
                                                  const std::function<bool (const juce::AudioBuffer<float>&, int)>& write,
                                                  const std::function<void (double)>& progress,
                                                  const std::function<bool()>& shouldStop,
                                                  const BlockMixer& mixExtra)
{
    const juce::int64 start = range.startSample, end = range.endSample;
    // A block size of 0 or less becomes 1, so the buffer is never empty and each pass can advance.
    const int blockSize = juce::jmax (1, range.blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);

    // The export takes as long as it needs: a fresh stretcher catches up within the first block.
    const bool spreads = processor.getSpreadsCatchUp();
    processor.setSpreadsCatchUp (false);
    // The reset comes before the seek, so the render starts from cleared processor state with the
    // source at the range's start.
    processor.reset();
    source.setNextReadPosition (start);

    double pos = (double) start;
    // Read once for the whole range: n and pos are both worked out from this value, so the speed
    // has to be applied before the call and stay put until it returns.
    const double speed = juce::jlimit (DspProcessor::kMinSpeed, DspProcessor::kMaxSpeed, processor.getPublishedSpeed());
    const auto total = source.getTotalLength();
    juce::int64 written = 0;

    while (pos < (double) end)
    {
        if (shouldStop && shouldStop())
            break;
        // The source is read ahead by the stretcher's look-ahead: stop on the rendered position,
        // or the song's last moments would be cut off.
        if (pos >= (double) total)
            break;

        // The last block is cut to what the range still needs, rounded up so that a fraction of a
        // sample is not lost. With 1000 source samples, speed 1.5 and blocks of 512, the first
        // block moves pos to 768, then ceil(232 / 1.5) = 155 follows, 667 output samples in all.
        const int n = (int) juce::jmin ((double) blockSize, std::ceil (((double) end - pos) / speed));
        if (n <= 0)
            break;

        buffer.clear();
        processor.renderSong (0, n, buffer);
        processor.mixMetronome (pos, 0, n, buffer);
        if (mixExtra)
            mixExtra (pos, n, speed, buffer);
        // Advanced only after the metronome and mixExtra have run, because both take the position
        // where the block starts. It stays fractional so that rounding does not build up over many
        // blocks.
        pos += n * speed;

        // A refused block is not counted in the returned total.
        if (! write (buffer, n))
            break;
        written += n;

        // Measured on the source's read position, not on pos, so the share runs ahead of what has
        // been written and is not clamped here.
        if (progress && end > start)
            progress ((double) (source.getNextReadPosition() - start) / (double) (end - start));
    }

    // Every break above ends up here, so the caller's processor gets its own setting back after an
    // early stop too.
    processor.setSpreadsCatchUp (spreads);
    return written;
}

juce::String OfflinePlaybackRenderer::checkSettings (const Settings& s, double sampleRate, juce::int64 totalLength)
{
    if (sampleRate <= 0.0 || totalLength <= 0)
        return "no audio to render";
    // Written as a negated range test so that NaN, which fails every comparison, is rejected as
    // well; the pitch test below works the same way.
    if (! (s.speed >= 0.1 && s.speed <= 4.0))
        return "speed must lie between 0.1 and 4";
    if (! (std::abs (s.semitones) <= 36.0))
        return "pitch must lie between -36 and 36 semitones";

    // In samples, as the loop must span at least one: 1 s to 3 s at 44100 gives 88200.
    const double loopLength = (s.loopEnd - s.loopStart) * sampleRate;
    if (s.loop && (s.loopStart < 0.0 || loopLength < 1.0 || s.loopEnd * sampleRate > (double) totalLength || s.repeats < 1))
        return "the loop must lie inside the song, end after its start and repeat at least once";
    return {};
}

juce::AudioBuffer<float> OfflinePlaybackRenderer::render (std::shared_ptr<juce::PositionableAudioSource> source,
                                                          double sampleRate, const Settings& s, juce::String* error)
{
    // The null test has to come first, since the other branch asks the source for its length.
    const auto problem = source == nullptr ? juce::String ("no audio to render")
                                           : checkSettings (s, sampleRate, source->getTotalLength());
    if (problem.isNotEmpty())
    {
        // Written only on failure; after a successful render the caller's string still holds what
        // it held before.
        if (error != nullptr)
            *error = problem;
        return {};
    }

    const double total = (double) source->getTotalLength();
    const double loopLength = (s.loopEnd - s.loopStart) * sampleRate;

    if (s.offlineStretcher && ! s.loop)
        return renderWithOfflineStretcher (*source, sampleRate, s);

    DspProcessor processor;
    processor.prepareToPlay (s.blockSize, sampleRate);

    auto setSource = DspCommand::make (DspCommandKind::SetSource);
    setSource->source = source;
    processor.getCommandQueue().push (setSource);
    post (processor, DspParameterType::Speed, (float) s.speed);
    // Twelve semitones double the frequency: 12 gives 2.0, 0 gives 1.0 and -12 gives 0.5.
    post (processor, DspParameterType::PitchScale, (float) std::pow (2.0, s.semitones / 12.0));
    post (processor, DspParameterType::MasterVolume, s.masterGain);

    juce::AudioBuffer<float> out;

    if (! s.loop)
    {
        // Drained here because renderRange reads the published speed before it renders its first
        // block.
        processor.applyPendingCommands();
        const auto expected = (int) std::ceil (total / s.speed);
        out.setSize (2, expected);
        out.clear();
        int at = 0;
        renderRange (processor, *source,
                     { .startSample = 0, .endSample = (juce::int64) total, .blockSize = s.blockSize },
                     [&out, &at] (const juce::AudioBuffer<float>& block, int n)
                     {
                         // The speed was posted as a float, so the range can come out slightly
                         // longer than the length computed above in double. The copy is clipped to
                         // the room left, and a full buffer ends the render by returning false.
                         n = juce::jmin (n, out.getNumSamples() - at);
                         for (int c = 0; c < 2; ++c)
                             out.copyFrom (c, at, block, c, 0, n);
                         at += n;
                         return n > 0;
                     });
        // Trims to the samples that arrived, keeping them, in case the render ended short of the
        // expected length.
        out.setSize (2, at, true);
        return out;
    }

    // Each end falls back on its own: a loop from 10 to 20 with innerStart 12 and innerEnd -1 is
    // audible from 12 to 20.
    const float inS = (float) (s.innerStart >= 0.0 ? s.innerStart : s.loopStart);
    const float inE = (float) (s.innerEnd >= 0.0 ? s.innerEnd : s.loopEnd);
    post (processor, DspParameterType::LoopRegion, (float) s.loopStart, (float) s.loopEnd);
    post (processor, DspParameterType::InnerLoopRegion, inS, inE);
    post (processor, DspParameterType::Looping, 1.0f);
    post (processor, DspParameterType::Seek, (float) s.loopStart, 0.0f);
    post (processor, DspParameterType::PlayState, 1.0f);

    // The output length is fixed in advance: 2 passes of 88200 samples at speed 0.5 make 352800.
    const auto expected = (int) std::llround (s.repeats * loopLength / s.speed);
    out.setSize (2, expected);
    out.clear();

    juce::AudioBuffer<float> block (2, s.blockSize);
    for (int at = 0; at < expected; at += s.blockSize)
    {
        block.clear();
        processor.processBlock (block.getArrayOfWritePointers(), 2, s.blockSize);
        // The processor always renders whole blocks and only the copy is shortened: for 1000
        // samples in blocks of 512, the second block contributes 488.
        const int n = juce::jmin (s.blockSize, expected - at);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, at, block, c, 0, n);
    }

    // Returned commands die here, on this thread.
    DspCommand::Ptr returned;
    while (processor.getReturnQueue().pop (returned))
        returned = nullptr;

    return out;
}

int OfflinePlaybackRenderer::offlineStretcherOptions (double pitchScale)
{
    // The exact comparison is reliable for an unshifted pitch, since 2 to the power 0 is exactly
    // 1.0.
    return pitchScale == 1.0 ? kOfflineOptions & ~(int) RubberBand::RubberBandStretcher::OptionFormantPreserved : kOfflineOptions;
}

juce::AudioBuffer<float> OfflinePlaybackRenderer::renderWithOfflineStretcher (juce::PositionableAudioSource& source,
                                                                             double sampleRate, const Settings& s)
{
    const auto total = source.getTotalLength();
    if (total <= 0 || sampleRate <= 0.0)
        return {};

    // Clamped here too, because this method can be called directly, without checkSettings.
    const double speed = juce::jlimit (DspProcessor::kMinSpeed, DspProcessor::kMaxSpeed, s.speed);
    juce::AudioBuffer<float> out (2, (int) std::ceil ((double) total / speed) + 1024);
    int written = 0;
    // The streaming method reads from wherever the source stands, so the whole song needs a rewind
    // first.
    source.setNextReadPosition (0);
    streamWithOfflineStretcher (source, total, sampleRate, s, [&] (const float* const* channels, int n)
    {
        // The spare 1024 samples normally suffice; if the stretcher gives more, the buffer grows
        // with its contents kept, and by extra room so that it does not grow again for each block.
        if (written + n > out.getNumSamples())
            out.setSize (2, written + n + 16384, true);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, written, channels[c], n);
        written += n;
        return true;
    });

    out.setSize (2, written, true, false, true); // no copy of the whole render to drop the spare end
    return out;
}

bool OfflinePlaybackRenderer::streamWithOfflineStretcher (juce::AudioSource& source, juce::int64 total, double sampleRate,
                                                          const Settings& s, const BlockWriter& write, bool monoSource)
{
    if (total <= 0 || sampleRate <= 0.0)
        return true;

    const double speed = juce::jlimit (DspProcessor::kMinSpeed, DspProcessor::kMaxSpeed, s.speed);
    const double pitchScale = std::pow (2.0, s.semitones / 12.0);
    const int channels = monoSource ? 1 : 2;
    // Rubber Band takes a time ratio, the inverse of speed: speed 2 gives 0.5, half the length.
    RubberBand::RubberBandStretcher stretcher ((size_t) juce::jmax (1, juce::roundToInt (sampleRate)), (size_t) channels,
                                               (RubberBand::RubberBandStretcher::Options) offlineStretcherOptions (pitchScale),
                                               1.0 / speed, pitchScale);
    // Large chunks: the offline stretcher has no block to keep up with. Its output depends on the
    // chunks it is given (it plans its hops per call), so the size stays as it is.
    constexpr int kChunk = 16384;
    stretcher.setMaxProcessSize (kChunk);
    stretcher.setExpectedInputDuration ((size_t) total); // the output ends where the input does

    juce::AudioBuffer<float> in (channels, kChunk), out (channels, kChunk);
    // With one channel, channels - 1 is 0 and both pointers show the same samples, so write always
    // sees two channels. The pointers stay valid because out is never resized.
    const float* const outs[2] = { out.getReadPointer (0), out.getReadPointer (channels - 1) };
    // Empties the stretcher in pieces of at most kChunk, the size of out. False means that write
    // refused a block; running out of output counts as success.
    auto drain = [&]
    {
        for (int ready = stretcher.available(); ready > 0; ready = stretcher.available())
        {
            const int n = (int) stretcher.retrieve (out.getArrayOfWritePointers(), (size_t) juce::jmin (ready, kChunk));
            if (n <= 0)
                break;
            out.applyGain (0, n, s.masterGain);
            if (! write (outs, n))
                return false;
        }
        return true;
    };

    for (juce::int64 at = 0; at < total; at += kChunk)
    {
        const int n = (int) juce::jmin ((juce::int64) kChunk, total - at);
        in.clear();
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&in, 0, n));
        // The last argument marks the final chunk, which lets the stretcher flush its tail. For
        // 40000 samples the chunks are 16384, 16384 and 7232, and only the third reaches the
        // total.
        stretcher.process (in.getArrayOfReadPointers(), (size_t) n, at + n >= total);
        if (! drain())
            return false;
    }
    return drain();
}
