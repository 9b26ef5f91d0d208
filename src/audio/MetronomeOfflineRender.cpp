/*
 * Drives the playback processor through a plain loop of blocks and hands back what the click
 * source was asked to play. render checks the settings, queues the song, beat data, meters, speed,
 * loop, start position and play state as commands, and then calls processBlock until outputSamples
 * are done. During each block the processor calls back into LoggingClickSource, which logs the
 * span and passes it on to the class it extends. The two sides share recorder.spanBase, which has
 * to be set before the block is processed.
 */
#include "audio/MetronomeOfflineRender.h"

#include "audio/DspProcessor.h"
#include "audio/OfflinePlaybackRenderer.h"

namespace
{
/** The click source with a span log: the processor calls renderBlock once per span. */
class LoggingClickSource : public MetronomeAudioSource
{
public:
    explicit LoggingClickSource (size_t capacity) : recorder (capacity) { spans.reserve (capacity); }

    void renderBlock (juce::AudioBuffer<float>& buffer, int startSample, int n, double position, double step) override
    {
        // The log stops at its reserved room instead of growing, so no reallocation happens while
        // rendering; later spans are still rendered but not logged. startSample counts within the
        // block: with spanBase 1024 and startSample 100 the entry says 1124.
        if (spans.size() < spans.capacity())
            spans.push_back ({ recorder.spanBase + startSample, n, position, step });
        MetronomeAudioSource::renderBlock (buffer, startSample, n, position, step);
    }

    MetronomeAudioSource::ClickRecorder recorder;
    std::vector<MetronomeOfflineRender::Span> spans;
};
}

namespace MetronomeOfflineRender
{
Result render (std::shared_ptr<const BeatTimings> timings, std::shared_ptr<const BeatSamplePositions> positions,
               const std::vector<TimeSignatureInfo>& signatures, std::shared_ptr<juce::PositionableAudioSource> song,
               const Settings& s)
{
    Result result;
    // Negated so that a NaN rate fails too; the speed test below is written the same way.
    if (! (s.sampleRate >= 8000.0) || s.blockSize < 1 || s.outputSamples <= 0)
    {
        result.error = "nothing to render";
        return result;
    }
    if (! (s.speed >= 0.1 && s.speed <= 4.0))
    {
        result.error = "speed must lie between 0.1 and 4";
        return result;
    }

    if (song == nullptr)
    {
        double seconds = 10.0;
        if (timings != nullptr && ! timings->empty())
            seconds += (double) timings->entries.back().time;
        // A last beat at 200 s and 44100 Hz gives 210 * 44100 = 9261000 samples. The source copies
        // them because this buffer ends with the block.
        juce::AudioBuffer<float> silence (2, (int) (seconds * s.sampleRate));
        silence.clear();
        song = std::make_shared<juce::MemoryAudioSource> (silence, true, false);
    }

    // Room for a click per 64 output samples and a span per half block.
    const auto capacity = (size_t) (s.outputSamples / 64 + 2 * (s.outputSamples / s.blockSize) + 1024);
    // For 441000 output samples in blocks of 512 the capacity is 6890 + 2 * 861 + 1024 = 9636.
    LoggingClickSource clicks (capacity);
    clicks.setSubdivisions (s.subdivisions);
    for (int slot = 0; slot < 3; ++slot)
        clicks.setSound (slot, s.sounds[(size_t) slot]);
    clicks.setClickRecorder (&clicks.recorder);

    DspProcessor processor;
    processor.prepareToPlay (s.blockSize, s.sampleRate);
    processor.setMetronomeSource (&clicks);

    auto post = [&processor] (DspCommand::Ptr command) { processor.getCommandQueue().push (command); };
    auto setSource = DspCommand::make (DspCommandKind::SetSource);
    setSource->source = song;
    post (setSource);

    auto beats = DspCommand::makeParameter (DspParameterType::MetronomeBeats, 0.0f);
    // timings is empty after this move, so the length of the silence had to be worked out earlier.
    beats->beatTimings = std::move (timings);
    beats->beatSamplePositions = std::move (positions);
    post (beats);
    auto meters = DspCommand::makeParameter (DspParameterType::TimeSignatures, 0.0f);
    meters->timeSignatures = std::make_shared<std::vector<TimeSignatureInfo>> (signatures);
    post (meters);

    OfflinePlaybackRenderer::post (processor, DspParameterType::Speed, (float) s.speed);
    if (s.loop)
    {
        OfflinePlaybackRenderer::post (processor, DspParameterType::LoopRegion, (float) s.loopStart, (float) s.loopEnd);
        OfflinePlaybackRenderer::post (processor, DspParameterType::InnerLoopRegion, (float) s.loopStart, (float) s.loopEnd);
        OfflinePlaybackRenderer::post (processor, DspParameterType::Looping, 1.0f);
    }
    OfflinePlaybackRenderer::post (processor, DspParameterType::Seek, (float) s.startSeconds);

    if (s.freeRunning)
    {
        clicks.setTempo (s.bpm);
        clicks.setTimeSignature (s.beatsPerBar, 4);
        clicks.setFollowTransport (false);
        OfflinePlaybackRenderer::post (processor, DspParameterType::PlayState, 2.0f);
    }
    else
    {
        clicks.setFollowTransport (true);
        OfflinePlaybackRenderer::post (processor, DspParameterType::PlayState, 1.0f);
    }
    clicks.setRunning (true);

    if (s.keepAudio)
        result.audio.setSize (2, (int) s.outputSamples);
    juce::AudioBuffer<float> block (2, s.blockSize);
    size_t nextSeek = 0;
    for (juce::int64 at = 0; at < s.outputSamples; at += s.blockSize)
    {
        // Just the next entry is tested, so seeks must be in ascending order of atOutputSample.
        // With blocks of 512, a seek at 700 is posted before the block that starts at 1024.
        while (nextSeek < s.seeks.size() && s.seeks[nextSeek].atOutputSample <= at)
            OfflinePlaybackRenderer::post (processor, DspParameterType::Seek, (float) s.seeks[nextSeek++].toSeconds);

        // The last block may be short: 1000 samples in blocks of 512 are rendered as 512 and 488.
        const int n = (int) juce::jmin ((juce::int64) s.blockSize, s.outputSamples - at);
        block.clear();
        clicks.recorder.spanBase = at;
        processor.processBlock (block.getArrayOfWritePointers(), 2, n);
        if (s.keepAudio)
            for (int c = 0; c < 2; ++c)
                result.audio.copyFrom (c, (int) at, block, c, 0, n);

        DspCommand::Ptr returned;
        // Commands handed back are drained after each block, which drops this reference to them
        // here.
        while (processor.getReturnQueue().pop (returned))
            returned = nullptr;
    }

    // Detached before the logs are moved out, so the processor no longer refers to a click source
    // whose recorder has been emptied.
    processor.setMetronomeSource (nullptr);
    result.clicks = std::move (clicks.recorder.clicks);
    result.spans = std::move (clicks.spans);
    return result;
}
}
