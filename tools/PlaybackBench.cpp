// lyrovant-bench-playback: figures of the playback chain, each block's wall and thread CPU time.
//   - steady cost of one 512-frame block at speed 1.5 and pitch +3 (fraction of the block's
//     duration), straight into a 44.1 kHz device and through the resampler into a 48 kHz device;
//   - the same while the pitch changes every 40 blocks: the running stretcher re-pitched on the
//     audio thread against a stretcher warmed on the message thread and handed over, with the
//     change block, the hand-over blocks and the other blocks of the same run apart;
//   - the blocks after a seek (a click in the waveform), the fresh stretcher catching up on its
//     delay over several blocks against in the first;
//   - the machine's own noise: how far blocks that do the same work spread;
//   - end-to-end latency (stretcher delay + block + resampler);
//   - offline stretch speed against Debian's rubberband command on the same file.
// An argument (steady, pitch, seek, offline) runs that part alone.

#include "BenchMusic.h"
#include "audio/DspProcessor.h"
#include "audio/OfflinePlaybackRenderer.h"
#include "audio/SpeexResamplingSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

/** Thread CPU time in seconds: unlike wall time, it leaves out what other programs take of the
    core, though not the memory stalls they cause. */
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

/** Wall and thread CPU time of blocks, as fractions of the block's duration. */
struct BlockTimes
{
    std::vector<double> wall, cpu;

    template <typename Render>
    static std::pair<double, double> time (double blockSeconds, Render&& render)
    {
        const auto c0 = threadCpuSeconds();
        const auto t0 = juce::Time::getHighResolutionTicks();
        render();
        const auto t1 = juce::Time::getHighResolutionTicks();
        const auto c1 = threadCpuSeconds();
        return { juce::Time::highResolutionTicksToSeconds (t1 - t0) / blockSeconds, (c1 - c0) / blockSeconds };
    }
    void add (std::pair<double, double> t)
    {
        wall.push_back (t.first);
        cpu.push_back (t.second);
    }
    /** Per block, the wall time beyond its CPU time: the core taken by someone else. */
    std::vector<double> lost() const
    {
        std::vector<double> v (wall.size());
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = juce::jmax (0.0, wall[i] - cpu[i]);
        return v;
    }
};

struct Summary
{
    double mean = 0, median = 0, p99 = 0, max = 0;
    size_t count = 0;
};

Summary summarise (std::vector<double> v)
{
    Summary s;
    s.count = v.size();
    if (v.empty())
        return s;
    s.mean = std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size();
    std::sort (v.begin(), v.end());
    s.median = v[(size_t) (0.5 * (double) (v.size() - 1))];
    s.p99 = v[(size_t) (0.99 * (double) (v.size() - 1))];
    s.max = v.back();
    return s;
}

void printHeader()
{
    std::printf ("    %-38s %5s   wall: median   p99    max  |  cpu: median   p99    max   (%% of the block)\n", "blocks", "n");
}

void printRow (const char* name, const BlockTimes& t)
{
    const auto w = summarise (t.wall), c = summarise (t.cpu);
    std::printf ("    %-38s %5zu        %5.1f  %5.1f  %5.1f  |        %5.1f  %5.1f  %5.1f\n", name, w.count,
                 100 * w.median, 100 * w.p99, 100 * w.max, 100 * c.median, 100 * c.p99, 100 * c.max);
}

/** The machine's own noise, read off blocks that do the same work: how far their CPU time
    spreads above its median, and the wall time others took of the core. */
void printNoise (const char* name, const BlockTimes& t)
{
    const auto c = summarise (t.cpu), l = summarise (t.lost());
    std::printf ("    noise (%s): cpu p99 - median %5.1f %%, max - median %5.1f %%; wall beyond cpu p99 %4.1f %%, max %5.1f %%\n",
                 name, 100 * (c.p99 - c.median), 100 * (c.max - c.median), 100 * l.p99, 100 * l.max);
}

BlockTimes measure (juce::AudioSource& head, int blocks, double deviceRate)
{
    juce::AudioBuffer<float> out (2, kBlock);
    BlockTimes times;
    const double blockSeconds = kBlock / deviceRate;
    for (int b = 0; b < blocks + 200; ++b)
    {
        out.clear();
        const auto t = BlockTimes::time (blockSeconds, [&] { head.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, kBlock)); });
        if (b >= 200) // warm-up
            times.add (t);
    }
    return times;
}

/** Blocks at speed 1.5 while the pitch steps through a cycle every 40 blocks; the message thread's
    share (warming stretchers) runs between blocks and is timed apart. With the handover feeder,
    blocks come at the device's pace, as its thread needs the time between them. */
struct PitchChangeCost
{
    BlockTimes changeBlocks, handoverBlocks, otherBlocks;
    double warmMsMean = 0, warmMsMax = 0;
    double handoverBlocksPerChange = 0;
};

PitchChangeCost measurePitchChanges (DspProcessor& p, int blocks, bool warmed)
{
    static const double kSemitones[] = { 3.0, -2.0, 5.0, 0.0, -4.0 };
    juce::AudioBuffer<float> out (2, kBlock);
    PitchChangeCost r;
    std::vector<double> warmCosts;
    const double blockSeconds = kBlock / kRate;
    int change = 0;
    const bool paced = p.getFeedsHandoverInBackground();
    auto due = std::chrono::steady_clock::now();
    const auto blockDuration = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSeconds));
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
        if (paced)
        {
            // The message thread's work above would run beside the audio thread: not counted.
            due = juce::jmax (due, std::chrono::steady_clock::now());
            std::this_thread::sleep_until (due);
            due += blockDuration;
        }

        out.clear();
        const bool handingOverBefore = p.isHandingOverPitch();
        const auto t = BlockTimes::time (blockSeconds, [&] { p.processBlock (out.getArrayOfWritePointers(), 2, kBlock); });
        if (b >= 200)
        {
            if (changesHere)
                r.changeBlocks.add (t);
            else if (handingOverBefore || p.isHandingOverPitch())
                r.handoverBlocks.add (t);
            else
                r.otherBlocks.add (t);
        }

        DspCommand::Ptr returned;
        while (p.getReturnQueue().pop (returned))
            returned = nullptr;
    }

    if (! warmCosts.empty())
    {
        r.warmMsMean = 1000.0 * std::accumulate (warmCosts.begin(), warmCosts.end(), 0.0) / (double) warmCosts.size();
        r.warmMsMax = 1000.0 * *std::max_element (warmCosts.begin(), warmCosts.end());
    }
    if (! r.changeBlocks.wall.empty())
        r.handoverBlocksPerChange = (double) r.handoverBlocks.wall.size() / (double) r.changeBlocks.wall.size();
    return r;
}

/** Blocks at speed 1.5 and pitch +3 with a seek every 40 blocks to a seeded random spot; the
    player's timer re-warms spares between blocks and the bridge asks for one before each seek. */
struct SeekCost
{
    BlockTimes firstBlocks; // the 8 blocks after each seek
    BlockTimes quietBlocks; // 8 blocks half-way between seeks: the same machine, no seek
    double heldBlocksPerSeek = 0;
};

SeekCost measureSeeks (DspProcessor& p, int seeks, int songLength)
{
    constexpr int kEvery = 40, kWatched = 8;
    juce::Random random (77);
    juce::AudioBuffer<float> out (2, kBlock);
    SeekCost c;
    const double blockSeconds = kBlock / kRate;
    const auto heldBefore = p.getCatchUpBlockCount();
    for (int b = 0; b < 200 + seeks * kEvery; ++b)
    {
        const int sinceSeek = (b - 200) % kEvery;
        if (b >= 200 && sinceSeek == 0)
        {
            p.ensureSpareStretcher();
            const float seconds = (float) (random.nextDouble() * 0.8 * songLength / kRate);
            OfflinePlaybackRenderer::post (p, DspParameterType::Seek, seconds);
        }
        if (b % 4 == 2)
            p.maintainSpareStretchers();

        out.clear();
        const auto t = BlockTimes::time (blockSeconds, [&] { p.processBlock (out.getArrayOfWritePointers(), 2, kBlock); });
        if (b >= 200 && sinceSeek < kWatched)
            c.firstBlocks.add (t);
        if (b >= 200 && sinceSeek >= kEvery / 2 && sinceSeek < kEvery / 2 + kWatched)
            c.quietBlocks.add (t);

        DspCommand::Ptr returned;
        while (p.getReturnQueue().pop (returned))
            returned = nullptr;
    }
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

int main (int argc, char** argv)
{
    // One part alone (for a profiler): steady, pitch, seek or offline; all by default.
    const juce::String only = argc > 1 ? juce::String (argv[1]) : juce::String();
    auto runs = [&only] (const char* part) { return only.isEmpty() || only == part; };

    juce::ScopedJuceInitialiser_GUI juce;
    auto music = bench::makeMusic (120.0, kRate);

    std::printf ("Playback chain, speed 1.5, pitch +3 semitones, blocks of %d frames (%.1f ms); every block's\n"
                 "wall and thread CPU time as a share of its duration (target: every block of a pitch\n"
                 "hand-over and of a live seek under 60 %%, steady mean under 25 %%)\n", kBlock, 1000.0 * kBlock / kRate);

    if (runs ("steady"))
    {
        DspProcessor processor;
        processor.prepareToPlay (kBlock, kRate);
        setUp (processor, std::make_shared<juce::MemoryAudioSource> (music, false, false));
        const auto t = measure (processor, 4000, kRate);
        std::printf ("  steady state (44.1 kHz device): wall mean %.1f %%, cpu mean %.1f %%\n",
                     100 * summarise (t.wall).mean, 100 * summarise (t.cpu).mean);
        printHeader();
        printRow ("steady, 44.1 kHz device", t);

        DspProcessor resampled;
        SpeexResamplingSource resampler (&resampled, false, 2, kRate, 48000.0, 4);
        resampler.prepareToPlay (kBlock, 48000.0);
        setUp (resampled, std::make_shared<juce::MemoryAudioSource> (music, false, false));
        const auto r = measure (resampler, 4000, 48000.0);
        printRow ("steady, 48 kHz device (resampled)", r);
        printNoise ("steady, 44.1 kHz", t);

        const double stretcherMs = 1000.0 * processor.getStretcherLatency() / kRate;
        const double blockMs = 1000.0 * kBlock / kRate;
        const double resamplerMs = 1000.0 * resampler.getFilterLength() / 2.0 / kRate;
        std::printf ("  latency: stretcher %.1f ms + block %.1f ms = %.1f ms (plus the device's output latency; the\n"
                     "  resampler to 48 kHz adds %.2f ms)\n", stretcherMs, blockMs, stretcherMs + blockMs, resamplerMs);
    }

    if (runs ("pitch"))
    {
        for (int warmed = 0; warmed < 2; ++warmed)
        {
            DspProcessor processor;
            processor.prepareToPlay (kBlock, kRate);
            setUp (processor, std::make_shared<juce::MemoryAudioSource> (music, false, false));
            processor.setFeedsHandoverInBackground (warmed == 1);
            processor.maintainSpareStretchers();
            const auto c = measurePitchChanges (processor, 4000, warmed == 1);
            std::printf ("  pitch changing every 40 blocks, %s:\n", warmed == 1 ? "warmed stretcher handed over (live)" : "running stretcher re-pitched (offline)");
            printHeader();
            printRow ("change blocks", c.changeBlocks);
            if (warmed == 1)
            {
                printRow ("hand-over blocks", c.handoverBlocks);
            }
            printRow ("other blocks (steady, same run)", c.otherBlocks);
            printNoise ("other blocks", c.otherBlocks);
            if (warmed == 1)
            {
                const auto& feeder = processor.getHandoverFeeder();
                std::printf ("    %.1f hand-over blocks per change; message thread warming for a change %.1f ms mean, %.1f ms max; swaps %lld\n",
                             c.handoverBlocksPerChange, c.warmMsMean, c.warmMsMax, (long long) processor.getPitchSwapCount());
                std::printf ("    the incoming stretcher's input fed on the feeder's thread: %.0f frames per change (%.0f left to the audio thread)\n",
                             (double) feeder.getFramesFedInBackground() / (double) processor.getPitchSwapCount(),
                             (double) feeder.getFramesLeftToTheAudioThread() / (double) processor.getPitchSwapCount());
            }
        }
    }

    if (runs ("seek"))
    {
        for (int spread = 1; spread >= 0; --spread)
        {
            DspProcessor processor;
            processor.prepareToPlay (kBlock, kRate);
            processor.setSpreadsCatchUp (spread == 1);
            setUp (processor, std::make_shared<juce::MemoryAudioSource> (music, false, false));
            processor.maintainSpareStretchers();
            const auto c = measureSeeks (processor, 100, music.getNumSamples());
            std::printf ("  seeks every 40 blocks, %s; %.1f silent blocks per seek:\n",
                         spread == 1 ? "catch-up spread over blocks (live)" : "catch-up in the first block (offline)", c.heldBlocksPerSeek);
            printHeader();
            printRow ("8 blocks after each seek", c.firstBlocks);
            printRow ("8 blocks half-way between seeks", c.quietBlocks);
            printNoise ("between seeks", c.quietBlocks);
        }
    }

    if (! runs ("offline"))
        return 0;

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
