#pragma once

#include "audio/AudioEngine.h"
#include "audio/DspCommandQueue.h"
#include "audio/HandoverFeeder.h"
#include "audio/StretcherPool.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class PlaybackMetronome;

/** The playback signal chain between the song's source and the device.

    On every block it applies the commands that arrived from the message thread, keeps its own
    play state and position, stretches and pitch-shifts the song, renders loops with silent gaps
    and 5 ms fades, mixes the metronome, applies song gain, pan, mute and master gain with start
    and stop fades, and measures the output level. Positions are samples of the source at the
    song rate, which is also the rate the processor is prepared with.

    Threads: commands are pushed on the message thread and applied on the audio thread; the
    published values (position, speed, play state, scrubbing, discontinuity counts, levels) are
    atomics that any thread may read. Nothing on the audio thread allocates, locks or frees.
*/
class DspProcessor : public AudioEngine::Listener,
                     public juce::PositionableAudioSource,
                     private juce::Timer
{
public:
    /** The level record of the master meter. */
    struct OutputLevels
    {
        float peakLeft = 0, peakRight = 0, rmsLeft = 0, rmsRight = 0;
        int clipCount = 0;
    };

    /** Listens to the engine for the device's output latency (480 until a device reports one). */
    explicit DspProcessor (AudioEngine& engine);
    /** Without an engine, for offline rendering: main outputs 0 and 1, no metronome outputs. */
    DspProcessor();
    ~DspProcessor() override;

    // ---- AudioEngine::Listener (device thread or message thread)
    void audioDeviceStateChanged (juce::AudioIODevice* device) override;

    // ---- set-up (not while processing)
    virtual void prepare (const juce::dsp::ProcessSpec& spec);
    virtual void release() {}
    /** Resets the stretcher (primed again before the next render) and zeroes the levels. */
    virtual void reset();
    /** Set-up: whether a fresh stretcher (after a seek, a resync or a reset) catches up on its
        delay over several blocks instead of in the first one, which at high speeds costs several
        blocks' worth of work. While it catches up, each block feeds at most kCatchUpBlocks blocks'
        worth of input, the output is silent and the position waits, so the first audio is where
        the position says and fades in. Scrub seeks, which come every few blocks while dragging,
        still catch up at once. On for the processor made with an engine; off offline, where a
        block may take as long as it needs. */
    void setSpreadsCatchUp (bool spread) noexcept { spreadsCatchUp = spread; }
    bool getSpreadsCatchUp() const noexcept { return spreadsCatchUp; }
    /** Input fed per block while a fresh stretcher catches up, in blocks' worth at the speed. */
    static constexpr int kCatchUpBlocks = 2;
    /** Set-up: whether a pitch handover's incoming stretcher is fed on a thread of its own while
        its warm-up silence passes (see HandoverFeeder), so that only the blocks of the crossfade
        run two stretchers. On for the processor made with an engine; off offline, where the
        render must not depend on another thread's timing. */
    void setFeedsHandoverInBackground (bool background);
    bool getFeedsHandoverInBackground() const { return feeder.isRunning(); }
    /** The handover feeder's counters (any thread; for figures and tests). */
    const HandoverFeeder& getHandoverFeeder() const noexcept { return feeder; }

    /** Message thread: installs or removes the metronome under the device's callback lock. */
    void setMetronomeSource (PlaybackMetronome* metronome);

    // ---- audio thread
    /** Renders one block into the channels (the caller cleared them). */
    virtual void processBlock (float* const* channels, int numChannels, int numSamples);

    /** Applies queued commands without rendering (offline drivers, between renders). */
    bool applyPendingCommands();

    /** Renders n samples of the song into the main output pair at startSample; returns the
        samples the stretcher delivered. */
    int renderSong (int startSample, int numSamples, juce::AudioBuffer<float>& buffer);
    /** Lets the metronome add its clicks for the span. */
    void mixMetronome (double position, int startSample, int numSamples, juce::AudioBuffer<float>& buffer);
    /** Measures peaks and RMS of the main pair (called by the player after each block). */
    void measureOutputLevels (const juce::AudioBuffer<float>& buffer);

    // ---- juce::PositionableAudioSource
    void prepareToPlay (int blockSize, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /** Seeks arrive as commands. */
    void setNextReadPosition (juce::int64) override {}
    /** The audible position: rounded position minus the output latency, as song frames at the
        speed in force (any thread). */
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return -1; }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    // ---- command queues (producer: message thread; consumer: audio thread)
    DspCommandQueue& getCommandQueue() noexcept { return commandQueue; }
    DspCommandQueue& getReturnQueue() noexcept { return returnQueue; }

    // ---- published (any thread)
    OutputLevels getOutputLevels() const noexcept;
    double getPublishedSpeed() const noexcept { return publishedSpeed.load (std::memory_order_relaxed); }
    int getPublishedPlayState() const noexcept { return (int) publishedPlayState.load (std::memory_order_relaxed); }
    bool getPublishedScrubbing() const noexcept { return publishedScrubbing.load (std::memory_order_relaxed); }
    juce::int64 getSpeedChangeCount() const noexcept { return speedChangeCount.load (std::memory_order_acquire); }
    juce::int64 getLoopWrapCount() const noexcept { return loopWrapCount.load (std::memory_order_acquire); }
    /** Pitch changes served by a stretcher warmed on the message thread. */
    juce::int64 getPitchSwapCount() const noexcept { return pitchSwapCount.load (std::memory_order_acquire); }
    /** Blocks rendered silent while a fresh stretcher caught up (see setSpreadsCatchUp()). */
    juce::int64 getCatchUpBlockCount() const noexcept { return catchUpBlockCount.load (std::memory_order_acquire); }
    /** True while a pitch handover feeds the incoming stretcher alongside the running one. */
    bool isHandingOverPitch() const noexcept { return publishedHandingOver.load (std::memory_order_acquire); }
    int getRoundedPosition() const noexcept { return roundedPosition.load (std::memory_order_relaxed); }
    int getOutputLatency() const noexcept { return outputLatency.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getMaxBlockSize() const noexcept { return (int) maxBlockSize; }
    /** The stretcher's start delay in output samples (0 before prepare). */
    int getStretcherLatency() const;
    void zeroLevels() noexcept;

    /** Message thread: re-warms the stretchers the audio thread retired and re-prepares spares
        whose pitch no longer matches, so that a seek can swap in a ready stretcher instead of
        resetting one (a reset makes Rubber Band rebuild its resampler inside process()); at most
        two per call, since each takes milliseconds. The processor made with an engine calls it
        from its own timer; offline drivers need not. */
    void maintainSpareStretchers();
    /** Message thread, before posting a seek: warms a spare at the current pitch, and at a pitch
        a command in flight brings, unless one waits already, so that seeks coming faster than the
        timer re-warms still find one. */
    void ensureSpareStretcher();
    /** Any thread: true when a warmed spare at the current pitch waits (a momentary answer). */
    bool hasSpareStretcher() const noexcept;
    /** Message thread, before posting a pitch command: reserves a stretcher warmed at the pitch,
        so that the audio thread can hand over to it (fed alongside the running one until its delay
        has passed, then crossfaded) instead of changing the pitch of the running one, which makes
        Rubber Band rebuild its resampler inside process(). Returns the value for the command's
        preparedStretcher field: 0 when the pool is not ready or has no room (the audio thread
        then sets the pitch on the running stretcher). */
    int prepareStretcherForPitch (float pitch);

    // ---- gain-envelope capture (idle unless started)
    bool startEnvelopeCapture();
    void stopEnvelopeCapture();
    bool hasCapturedEnvelope() const;
    void applyCapturedEnvelope (juce::AudioBuffer<float>& buffer, int start, int n) const;

    /** The maximum speed factor the processor accepts; larger values are clamped. */
    static constexpr double kMaxSpeed = 8.0;
    /** The smallest speed factor the processor accepts; smaller values are clamped. */
    static constexpr double kMinSpeed = 0.05;

private:
    struct Batch
    {
        bool hasSpeed = false, hasPitch = false, hasSeek = false;
        float speed = 1, pitch = 1, seekSeconds = 0, seekScrub = 0;
        int pitchStretcher = 0; // the pitch command's preparedStretcher
    };

    void timerCallback() override;
    /** Audio thread: starts the stretcher afresh, by swapping in a warmed spare when one matches
        the pitch, else by resetting the current one. */
    void restartStretcherRealTime();
    bool swapInSpareRealTime();
    /** Audio thread: makes slot i the active stretcher, its warm-up silence still to drop. */
    void installSlotRealTime (int i);
    int pullStretched (int offset, int n, juce::AudioBuffer<float>& view);
    /** Audio thread: a block the catch-up holds back: silent, and the envelope says so. */
    void holdBlock (juce::AudioBuffer<float>& buffer, int numSamples);
    void resetStreamState();
    bool drainCommands();
    void applyBatch (Batch& batch, bool& jumped);
    void applyCommand (DspCommand& command, Batch& batch, bool& jumped);
    int renderStretched (int offset, int n, juce::AudioBuffer<float>& view);
    double renderLooped (juce::AudioBuffer<float>& buffer, int numSamples, double x,
                         int jumpTo, int audibleStart, int audibleEnd, int loopEnd);
    void readSource (int numSamples);
    void readSourceSpan (int startInBuffer, int numSamples);
    void seekSource (juce::int64 pos);
    void abandonInputWrap();
    void rampMain (juce::AudioBuffer<float>& buffer, int start, int n, float g0, float g1);
    void clearSpan (juce::AudioBuffer<float>& buffer, int start, int n);
    int secondsToSample (float seconds) const;
    void envelopeWrite (int start, int n, float g0, float g1);

    // ---- the pitch handover (DspProcessorPitchHandover.cpp)
    /** Audio thread: the pitch changed; takes the stretcher prepared for it (1 + slot, 0 none)
        for the next render, or sets the pitch on the running stretcher when none is ready. */
    void changePitchRealTime (int preparedStretcher);
    /** Audio thread, at the start of a render: begins the handover to the stretcher claimed for
        the pitch, or swaps it in at once (after a restart, or when the handover cannot line the two
        up), fading out what the outgoing one still had to say. */
    void swapPitchStretcherRealTime();
    /** Audio thread: starts feeding the claimed stretcher alongside the running one; false when
        the input position of the running one's output cannot be told (then swap at once). */
    bool beginHandoverRealTime (int incoming);
    /** Audio thread, after the running stretcher rendered the span: drops the incoming one's
        warm-up silence, crossfades to it once its audio lines up, and completes the handover. */
    void continueHandoverRealTime (int offset, int n, juce::AudioBuffer<float>& view);
    void feedIncomingRealTime (int numFrames);
    void cancelHandoverRealTime();
    /** Audio thread: the handover cannot go on as it is (the feeder's queue overflowed): starts
        it again. */
    void restartHandoverRealTime();
    /** Audio thread: the incoming stretcher is the audio thread's again (false: the feeder is
        inside a call; try next block). */
    bool takeIncomingBackRealTime();
    /** Audio thread: mixes the outgoing stretcher's fade into n frames of the pair. */
    void mixCrossfade (float* const* pair, int n);

    // ---- audio thread state
    float masterGainTarget = 1.0f, songGain = 1.0f, masterGainApplied = 1.0f, pan = 0.0f;
    bool looping = false;
    int loopStart = 0, loopEnd = 1, audibleStart = 0, audibleEnd = 1;
    double speed = 1.0;
    std::atomic<int> outputLatency { 480 };
    int playState = 0;
    std::atomic<double> sampleRate { 44100.0 };
    juce::uint32 maxBlockSize = 512;
    double position = 0.0;
    std::atomic<int> roundedPosition { 0 };
    bool scrubbing = false;
    int scrubPosition = 0;
    int totalLength = 0;
    float pitchScale = 1.0f;
    bool songMuted = false;

    std::atomic<double> publishedSpeed { 1.0 };
    std::atomic<juce::int64> publishedPlayState { 0 };
    std::atomic<bool> publishedScrubbing { false };
    std::atomic<juce::int64> speedChangeCount { 0 };
    std::atomic<juce::int64> loopWrapCount { 0 };
    std::atomic<juce::int64> pitchSwapCount { 0 };
    std::atomic<juce::int64> catchUpBlockCount { 0 };
    std::atomic<bool> publishedHandingOver { false };

    std::atomic<juce::AudioIODevice*> device { nullptr };
    int activeOutputChannels = 2;
    std::vector<int> mainChannels { 0, 1 };
    std::vector<int> metronomeChannels;

    juce::AudioBuffer<float> stretchInput;
    juce::AudioBuffer<float> padBuffer;
    std::vector<float*> channelScratch;

    std::shared_ptr<juce::PositionableAudioSource> source;
    PlaybackMetronome* metronome = nullptr;
    AudioEngine* engine = nullptr;
    bool prepared = false;

    // The stretchers: one plays, spares wait warmed (see StretcherPool).
    StretcherPool pool;
    TimeStretcher_RubberBand* activeStretcher() const noexcept { return &pool.getActive(); }
    // Audio thread: output frames of warm-up silence still to discard from a swapped-in spare.
    int spareDrop = 0;
    // Audio thread: the active stretcher was reset in place and has not processed since, so a
    // spare that became ready meanwhile can still replace it before it rebuilds its state.
    bool activeCold = false;
    // Audio thread: catching up on a fresh stretcher's delay over several blocks (set-up flag, the
    // catch-up under way, this block's render held back for it, a fade-in owed to its first audio).
    bool spreadsCatchUp = false;
    bool catchingUp = false, holding = false, fadeInOwed = false;
    // Audio thread: the pitch the active stretcher runs at.
    float activePitch = 1.0f;
    // Audio thread: the slot claimed for a pitch change, swapped in at the next render (-1 none).
    int pendingPitchSlot = -1;
    // Audio thread: the input position (source samples) that the next render starts at.
    double renderStart = 0.0;
    // Audio thread: what the outgoing stretcher still had to say when a pitch swap had to happen at
    // once, faded out over crossfadeLength frames while the new one fades in. Two buffers, so that a swap
    // during a fade can fold the older fade into the new one.
    std::array<juce::AudioBuffer<float>, 2> crossfadeBuffers;
    // Audio thread: a pitch handover in progress. The incoming stretcher hears the same input as
    // the running one (less the first incomingSkip frames) while its warm-up silence passes in
    // real time, so that no block has to catch up on its delay; from output frame handoverStart
    // (counted from the start of the handover) its audio lines up and the two are crossfaded.
    int incomingSlot = -1;
    int incomingSkip = 0, incomingSilence = 0;
    juce::int64 handoverFrames = 0, handoverStart = 0;
    // Input frames (and the most per block) both stretchers are still to be fed ahead of need
    // during the handover: the input the incoming one skipped, and kHandoverLeadBlocks blocks' worth.
    int handoverLeadTotal = 0, handoverLeadOwed = 0, handoverLeadPerBlock = 0;
    juce::AudioBuffer<float> incomingScratch;
    std::vector<float> crossfadeGains; // the incoming stretcher's gain, frame by frame
    // Audio thread: the incoming stretcher is with the feeder (only the feeder calls it then); the
    // feeder's queue ran over; a speed change waits for the incoming one to be the audio thread's.
    bool incomingAway = false, feederOverflowed = false, incomingSpeedOwed = false;
    int incomingLate = 0; // its output frames the running one played while the feeder held it
    int crossfadeCurrent = 0, crossfadeLength = 0, crossfadeDone = 0;
    bool crossfading = false;

    int startPad = -1;

    // Loop rendering on the input side: the reader wraps at the loop end so that the stretcher
    // hears the loop join itself; the output side only counts the passes.
    bool inputLoopActive = false;
    int inputLoopStart = 0, inputLoopEnd = 0;
    int pendingInputWraps = 0;
    // Source samples asked for but not delivered because loading lags behind playback.
    double sourceShortfall = 0.0;

    juce::AudioBuffer<float> envelope;
    int envelopeOffset = 0, envelopeBlockLength = 0;
    bool capturing = false, captureIntact = false, captureWritten = false;

    std::atomic<float> peakLeft { 0 }, peakRight { 0 }, rmsLeft { 0 }, rmsRight { 0 };
    std::atomic<int> clipCount { 0 };

    DspCommandQueue commandQueue;
    DspCommandQueue returnQueue;
    DspCommand::Ptr parkedReturn;

    // Declared after the pool: stopped before the stretchers it may feed go.
    HandoverFeeder feeder { pool };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspProcessor)
};
