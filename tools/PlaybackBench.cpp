// lyrovant-bench-playback: figures of the playback chain.
//   - cost of one 512-frame block at speed 1.5 and pitch +3 (fraction of the block's duration),
//     straight into a 44.1 kHz device and through the resampler into a 48 kHz device;
//   - the same while the pitch changes every 40 blocks: the running stretcher re-pitched on the
//     audio thread against a stretcher warmed on the message thread and handed over;
//   - the worst block after a seek (a click in the waveform), the fresh stretcher catching up on its
//     delay in the first block against over several;
//   - end-to-end latency (stretcher delay + block + resampler);
//   - offline stretch speed against Debian's rubberband command on the same file.

#include "BenchMusic.h"
#include "audio/DspProcessor.h"
#include "audio/OfflinePlaybackRenderer.h"
#include "audio/SpeexResamplingSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <iostream>
#include <numeric>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

struct BlockCost
{
    double mean = 0, max = 0, p99 = 0, median = 0;
};

BlockCost measure (juce::AudioSource& head, int blocks, double deviceRate)
{
    juce::AudioBuffer<float> out (2, kBlock);
    std::vector<double> costs;
    costs.reserve ((size_t) blocks);
    for (int b = 0; b < blocks + 200; ++b)
    {
        out.clear();
        const auto t0 = juce::Time::getHighResolutionTicks();
        head.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, kBlock));
        const auto t1 = juce::Time::getHighResolutionTicks();
        if (b >= 200) // warm-up
            costs.push_back (juce::Time::highResolutionTicksToSeconds (t1 - t0));
    }
    const double blockSeconds = kBlock / deviceRate;
    BlockCost c;
    c.mean = std::accumulate (costs.begin(), costs.end(), 0.0) / (double) costs.size() / blockSeconds;
    c.max = *std::max_element (costs.begin(), costs.end()) / blockSeconds;
    std::sort (costs.begin(), costs.end());
    c.p99 = costs[(size_t) (0.99 * (double) (costs.size() - 1))] / blockSeconds;
    return c;
}

/** Blocks at speed 1.5 while the pitch steps through a cycle every 40 blocks; the message thread's
    share (warming stretchers) runs between blocks and is timed apart. */
struct PitchChangeCost
{
    BlockCost all, changeBlocks;
    double warmMsMean = 0, warmMsMax = 0;
};

PitchChangeCost measurePitchChanges (DspProcessor& p, int blocks, bool warmed)
{
    static const double kSemitones[] = { 3.0, -2.0, 5.0, 0.0, -4.0 };
    juce::AudioBuffer<float> out (2, kBlock);
    std::vector<double> costs, changeCosts, warmCosts;
    const double blockSeconds = kBlock / kRate;
    int change = 0;
    for (int b = 0; b < blocks + 200; ++b)
    {
        const bool changesHere = b >= 200 && b % 40 == 0;
        if (changesHere)
        {
            const float scale = (float) std::pow (2.0, kSemitones[change++ % 5] / 12.0);
            auto c = DspCommand::makeParameter (DspParameterType::PitchScale, scale);
            if (warmed)
            {
                const auto w0 = juce::Time::getHighResolutionTicks();
                c->preparedStretcher = p.prepareStretcherForPitch (scale);
                warmCosts.push_back (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - w0));
            }
            p.getCommandQueue().push (c);
        }
        if (warmed && b % 4 == 0) // the player's maintenance timer, at about its rate
            p.maintainSpareStretchers();

        out.clear();
        const auto t0 = juce::Time::getHighResolutionTicks();
        p.processBlock (out.getArrayOfWritePointers(), 2, kBlock);
        const double t = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);
        if (b >= 200)
            (changesHere ? changeCosts : costs).push_back (t);

        DspCommand::Ptr returned;
        while (p.getReturnQueue().pop (returned))
            returned = nullptr;
    }

    auto summarise = [blockSeconds] (std::vector<double> v)
    {
        BlockCost c;
        if (v.empty())
            return c;
        c.mean = std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size() / blockSeconds;
        std::sort (v.begin(), v.end());
        c.max = v.back() / blockSeconds;
        c.p99 = v[(size_t) (0.99 * (double) (v.size() - 1))] / blockSeconds;
        return c;
    };
    PitchChangeCost r;
    r.all = summarise (costs);
    r.changeBlocks = summarise (changeCosts);
    if (! warmCosts.empty())
    {
        r.warmMsMean = 1000.0 * std::accumulate (warmCosts.begin(), warmCosts.end(), 0.0) / (double) warmCosts.size();
        r.warmMsMax = 1000.0 * *std::max_element (warmCosts.begin(), warmCosts.end());
    }
    return r;
}

/** Blocks at speed 1.5 and pitch +3 with a seek every 40 blocks to a seeded random spot; the
    player's timer re-warms spares between blocks and the bridge asks for one before each seek. */
struct SeekCost
{
    BlockCost firstBlocks; // the worst of the 8 blocks after each seek, summarised over the seeks
    BlockCost quietBlocks; // the same for 8 blocks half-way between seeks: the machine's own noise
    double heldBlocksPerSeek = 0;
};

SeekCost measureSeeks (DspProcessor& p, int seeks, int songLength)
{
    constexpr int kEvery = 40, kWatched = 8;
    juce::Random random (77);
    juce::AudioBuffer<float> out (2, kBlock);
    std::vector<double> worst, quiet;
    const double blockSeconds = kBlock / kRate;
    const auto heldBefore = p.getCatchUpBlockCount();
    double worstHere = 0, quietHere = 0;
    for (int b = 0; b < 200 + seeks * kEvery; ++b)
    {
        const int sinceSeek = (b - 200) % kEvery;
        if (b >= 200 && sinceSeek == 0)
        {
            p.ensureSpareStretcher();
            const float seconds = (float) (random.nextDouble() * 0.8 * songLength / kRate);
            OfflinePlaybackRenderer::post (p, DspParameterType::Seek, seconds);
            worstHere = 0;
        }
        if (b % 4 == 2)
            p.maintainSpareStretchers();

        out.clear();
        const auto t0 = juce::Time::getHighResolutionTicks();
        p.processBlock (out.getArrayOfWritePointers(), 2, kBlock);
        const double t = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);
        if (b >= 200 && sinceSeek < kWatched)
        {
            worstHere = juce::jmax (worstHere, t / blockSeconds);
            if (sinceSeek == kWatched - 1)
                worst.push_back (worstHere);
        }
        if (b >= 200 && sinceSeek >= kEvery / 2 && sinceSeek < kEvery / 2 + kWatched)
        {
            quietHere = sinceSeek == kEvery / 2 ? t / blockSeconds : juce::jmax (quietHere, t / blockSeconds);
            if (sinceSeek == kEvery / 2 + kWatched - 1)
                quiet.push_back (quietHere);
        }

        DspCommand::Ptr returned;
        while (p.getReturnQueue().pop (returned))
            returned = nullptr;
    }

    auto summarise = [] (std::vector<double> v)
    {
        BlockCost c;
        c.mean = std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size();
        std::sort (v.begin(), v.end());
        c.max = v.back();
        c.median = v[(size_t) (0.5 * (double) (v.size() - 1))];
        return c;
    };
    SeekCost c;
    c.firstBlocks = summarise (worst);
    c.quietBlocks = summarise (quiet);
    c.heldBlocksPerSeek = (double) (p.getCatchUpBlockCount() - heldBefore) / seeks;
    return c;
}

void setUp (DspProcessor& p, std::shared_ptr<juce::PositionableAudioSource> source)
{
    auto c = DspCommand::make (DspCommandKind::SetSource);
    c->source = std::move (source);
    p.getCommandQueue().push (c);
    OfflinePlaybackRenderer::post (p, DspParameterType::Speed, 1.5f);
    OfflinePlaybackRenderer::post (p, DspParameterType::PitchScale, (float) std::pow (2.0, 3.0 / 12.0));
    OfflinePlaybackRenderer::post (p, DspParameterType::PlayState, 1.0f);
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto music = bench::makeMusic (120.0, kRate);

    std::cout << "Playback chain, speed 1.5, pitch +3 semitones, blocks of " << kBlock << " frames\n";

    {
        DspProcessor processor;
        processor.prepareToPlay (kBlock, kRate);
        setUp (processor, std::make_shared<juce::MemoryAudioSource> (music, false, false));
        const auto c = measure (processor, 4000, kRate);
        std::printf ("  44.1 kHz device:            mean %5.1f %%  p99 %5.1f %%  max %5.1f %% of the block (target mean < 25 %%, max < 60 %%)\n",
                     100 * c.mean, 100 * c.p99, 100 * c.max);

        const double stretcherMs = 1000.0 * processor.getStretcherLatency() / kRate;
        const double blockMs = 1000.0 * kBlock / kRate;
        std::printf ("  latency: stretcher %.1f ms + block %.1f ms = %.1f ms (plus the device's output latency)\n",
                     stretcherMs, blockMs, stretcherMs + blockMs);
    }

    {
        DspProcessor processor;
        SpeexResamplingSource resampler (&processor, false, 2, kRate, 48000.0, 4);
        resampler.prepareToPlay (kBlock, 48000.0);
        setUp (processor, std::make_shared<juce::MemoryAudioSource> (music, false, false));
        const auto c = measure (resampler, 4000, 48000.0);
        const double resamplerMs = 1000.0 * resampler.getFilterLength() / 2.0 / kRate;
        std::printf ("  48 kHz device (resampled):  mean %5.1f %%  p99 %5.1f %%  max %5.1f %% of the block; resampler adds %.2f ms\n",
                     100 * c.mean, 100 * c.p99, 100 * c.max, resamplerMs);
    }

    for (int warmed = 0; warmed < 2; ++warmed)
    {
        DspProcessor processor;
        processor.prepareToPlay (kBlock, kRate);
        setUp (processor, std::make_shared<juce::MemoryAudioSource> (music, false, false));
        processor.maintainSpareStretchers();
        const auto c = measurePitchChanges (processor, 4000, warmed == 1);
        std::printf ("  pitch changing every 40 blocks, %s:\n", warmed == 1 ? "warmed stretcher handed over" : "running stretcher re-pitched");
        std::printf ("    other blocks  mean %5.1f %%  p99 %5.1f %%  max %5.1f %%;  change blocks  mean %5.1f %%  max %5.1f %%\n",
                     100 * c.all.mean, 100 * c.all.p99, 100 * c.all.max, 100 * c.changeBlocks.mean, 100 * c.changeBlocks.max);
        if (warmed == 1)
            std::printf ("    message thread: warming for a pitch change %.1f ms mean, %.1f ms max; swaps %lld\n",
                         c.warmMsMean, c.warmMsMax, (long long) processor.getPitchSwapCount());
    }

    for (int spread = 0; spread < 2; ++spread)
    {
        DspProcessor processor;
        processor.prepareToPlay (kBlock, kRate);
        processor.setSpreadsCatchUp (spread == 1);
        setUp (processor, std::make_shared<juce::MemoryAudioSource> (music, false, false));
        processor.maintainSpareStretchers();
        const auto c = measureSeeks (processor, 100, music.getNumSamples());
        std::printf ("  seeks, %s:\n", spread == 1 ? "catch-up spread over blocks (live)" : "catch-up in the first block (offline)");
        std::printf ("    worst of the 8 blocks after a seek:  median %5.1f %%  mean %5.1f %%  max %5.1f %% of the block (target <= 60 %%); %.1f silent blocks per seek\n",
                     100 * c.firstBlocks.median, 100 * c.firstBlocks.mean, 100 * c.firstBlocks.max, c.heldBlocksPerSeek);
        std::printf ("    worst of 8 blocks between seeks:     median %5.1f %%  mean %5.1f %%  max %5.1f %% (the machine's own noise)\n",
                     100 * c.quietBlocks.median, 100 * c.quietBlocks.mean, 100 * c.quietBlocks.max);
    }

    // Offline: our chain against the rubberband command (R3 engine) on the same 120 s file.
    const auto wav = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lyrovant-bench-in.wav");
    const auto outWav = wav.getSiblingFile ("lyrovant-bench-out.wav");
    {
        juce::WavAudioFormat format;
        auto stream = wav.createOutputStream();
        if (stream != nullptr)
        {
            stream->setPosition (0);
            stream->truncate();
            std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (stream.get(), kRate, 2, 16, {}, 0));
            if (w != nullptr)
            {
                stream.release();
                w->writeFromAudioSampleBuffer (music, 0, music.getNumSamples());
            }
        }
    }

    OfflinePlaybackRenderer::Settings s;
    s.speed = 1.5;
    s.semitones = 3.0;
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    auto rendered = OfflinePlaybackRenderer::render (std::make_shared<juce::MemoryAudioSource> (music, false, false), kRate, s);
    const double ours = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    std::printf ("Offline stretch of %.0f s of audio (speed 1.5, pitch +3):\n", music.getNumSamples() / kRate);
    std::printf ("  lyrovant chain (real-time R3): %6.2f s  = %5.1fx real time\n", ours, music.getNumSamples() / kRate / ours);

    juce::ChildProcess rb;
    const juce::StringArray args { "rubberband", "-3", "-T", "1.5", "-p", "3", "-q",
                                   wav.getFullPathName(), outWav.getFullPathName() };
    const auto t1 = juce::Time::getMillisecondCounterHiRes();
    if (rb.start (args, 0))
    {
        rb.waitForProcessToFinish (600000);
        const double theirs = (juce::Time::getMillisecondCounterHiRes() - t1) / 1000.0;
        if (rb.getExitCode() == 0)
            std::printf ("  rubberband -3 (offline R3):    %6.2f s  = %5.1fx real time\n", theirs, music.getNumSamples() / kRate / theirs);
        else
            std::printf ("  rubberband exited with code %u\n", rb.getExitCode());
    }
    else
    {
        std::printf ("  rubberband command not found (install rubberband-cli)\n");
    }

    wav.deleteFile();
    outWav.deleteFile();
    return 0;
}
