#include "audio/DspProcessor.h"

#include "audio/PanLaw.h"
#include "audio/PlaybackMetronome.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <limits>

namespace
{
constexpr int kDefaultLatency = 480;
constexpr int kScrubLoopLength = 4410;
// Input per render, in blocks' worth at the speed: far more than any real ratio needs, but a
// bound all the same.
constexpr int kMaxFeedBlocks = 64;
// The stretcher is fed in steps of this fraction of a block's input and only until it has the
// block's output: it works one analysis hop at a time (a few hundred input frames), so whole-block
// rounds would leave a block's worth over now and then and make every few blocks feed two, which
// doubles their cost; with two stretchers during a pitch handover, that block costs four times
// a plain one.
constexpr int kFeedStepsPerBlock = 8;
constexpr int kMinFeedStep = 16;
// During a pitch handover a block feeds at most this many blocks' worth of input counting the lead.
constexpr double kLeadBlockShare = 1.5;
constexpr int kSpareMaintenanceHz = 50;
// A pitch change crossfades from the outgoing stretcher to the incoming one over this time.
constexpr double kPitchCrossfadeSeconds = 0.01;

bool isUsable (float v) noexcept { return std::isfinite (v); }
}

static_assert (StretcherPool::kMinTimeRatio == 1.0 / DspProcessor::kMaxSpeed
               && StretcherPool::kMaxTimeRatio == 1.0 / DspProcessor::kMinSpeed);

DspProcessor::DspProcessor (AudioEngine& e)
    : engine (&e)
{
    engine->addListener (this);
    auto* dm = engine->getDeviceManager();
    audioDeviceStateChanged (dm != nullptr ? dm->getCurrentAudioDevice() : nullptr);
    spreadsCatchUp = true;
    feeder.start();
    startTimerHz (kSpareMaintenanceHz);
}

DspProcessor::DspProcessor()
{
    audioDeviceStateChanged (nullptr);
}

DspProcessor::~DspProcessor()
{
    stopTimer();
    feeder.stop();
    if (engine != nullptr)
        engine->removeListener (this);
    if (metronome != nullptr)
        metronome->releaseResources();
    parkedReturn = nullptr;
    source.reset();
}

void DspProcessor::audioDeviceStateChanged (juce::AudioIODevice* d)
{
    if (d != nullptr)
        outputLatency.store (juce::jmax (0, d->getOutputLatencyInSamples()), std::memory_order_relaxed);
    device.store (d);
}

void DspProcessor::setMetronomeSource (PlaybackMetronome* m)
{
    auto install = [this, m]
    {
        metronome = m;
        if (metronome != nullptr && prepared)
            metronome->prepareToPlay ((int) maxBlockSize, getSampleRate());
    };

    if (engine != nullptr && engine->getDeviceManager() != nullptr)
    {
        const juce::ScopedLock sl (engine->getDeviceManager()->getAudioCallbackLock());
        install();
    }
    else
    {
        install();
    }
}

void DspProcessor::prepareToPlay (int blockSize, double rate)
{
    juce::AudioIODevice* current = nullptr;
    if (engine != nullptr && engine->getDeviceManager() != nullptr)
        current = engine->getDeviceManager()->getCurrentAudioDevice();
    if (engine != nullptr && current != device.load())
        audioDeviceStateChanged (current);

    activeOutputChannels = 2;
    if (current != nullptr)
    {
        const int n = current->getActiveOutputChannels().countNumberOfSetBits();
        if (n > 0)
            activeOutputChannels = n;
    }

    if (engine != nullptr && engine->getDeviceManager() != nullptr)
    {
        mainChannels = engine->getDeviceManager()->getMainChannelPositions();
        metronomeChannels = engine->getDeviceManager()->getMetronomeChannelPositions();
    }
    else
    {
        mainChannels = { 0, 1 };
        metronomeChannels.clear();
    }

    channelScratch.assign ((size_t) juce::jmax (2, activeOutputChannels), nullptr);
    prepare ({ rate, (juce::uint32) juce::jmax (1, blockSize), 2 });
}

void DspProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate.store (spec.sampleRate > 0 ? spec.sampleRate : 44100.0);
    maxBlockSize = juce::jmax (1u, spec.maximumBlockSize);

    const int block = (int) maxBlockSize;
    stretchInput.setSize (2, 2 * block);
    padBuffer.setSize ((int) juce::jmax (2u, spec.numChannels), block);
    padBuffer.clear();
    envelope.setSize (1, 2 * block + 64);
    if (channelScratch.size() < 2)
        channelScratch.assign (2, nullptr);

    crossfadeLength = juce::jmax (1, juce::roundToInt (getSampleRate() * kPitchCrossfadeSeconds));
    for (auto& b : crossfadeBuffers)
    {
        b.setSize (2, crossfadeLength);
        b.clear();
    }
    crossfadeGains.resize ((size_t) crossfadeLength);
    for (int i = 0; i < crossfadeLength; ++i) // raised cosine: the two gains always sum to one
        crossfadeGains[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (i + 1) / (crossfadeLength + 1)));
    crossfading = false;
    crossfadeDone = 0;
    incomingScratch.setSize (2, block);
    feeder.releaseAndWait();
    incomingSlot = -1;
    incomingAway = feederOverflowed = false;
    publishedHandingOver.store (false, std::memory_order_release);

    // Spares are warmed later by maintainSpareStretchers(), off the set-up path.
    pool.prepare (spec, speed, pitchScale);
    activePitch = pitchScale;
    pendingPitchSlot = -1;

    if (metronome != nullptr)
        metronome->prepareToPlay (block, getSampleRate());

    reset();
    position = (double) roundedPosition.load();
    seekSource (roundedPosition.load());
    prepared = true;
}

void DspProcessor::reset()
{
    crossfading = false;
    cancelHandoverRealTime();
    if (pendingPitchSlot >= 0)
    {
        // A stretcher claimed for a pitch change is as fresh as a reset one: start with it.
        const int incoming = pendingPitchSlot;
        pendingPitchSlot = -1;
        installSlotRealTime (incoming);
    }
    else
    {
        if (activePitch != pitchScale) // a handover was cut short; not the audio thread here
        {
            activeStretcher()->setPitchScale (pitchScale);
            activePitch = pitchScale;
        }
        activeStretcher()->reset();
        startPad = -1;
        spareDrop = 0;
    }
    activeCold = false;
    catchingUp = spreadsCatchUp;
    holding = false;
    fadeInOwed = false;
    resetStreamState();
}

void DspProcessor::resetStreamState()
{
    stretchInput.clear();
    sourceShortfall = 0.0;
    pendingInputWraps = 0;
    zeroLevels();
}

int DspProcessor::getStretcherLatency() const
{
    if (auto* rb = activeStretcher()->getStretcher())
        return (int) rb->getStartDelay();
    return 0;
}

void DspProcessor::zeroLevels() noexcept
{
    peakLeft.store (0, std::memory_order_relaxed);
    peakRight.store (0, std::memory_order_relaxed);
    rmsLeft.store (0, std::memory_order_relaxed);
    rmsRight.store (0, std::memory_order_relaxed);
}

DspProcessor::OutputLevels DspProcessor::getOutputLevels() const noexcept
{
    OutputLevels l;
    l.peakLeft = peakLeft.load (std::memory_order_relaxed);
    l.peakRight = peakRight.load (std::memory_order_relaxed);
    l.rmsLeft = rmsLeft.load (std::memory_order_relaxed);
    l.rmsRight = rmsRight.load (std::memory_order_relaxed);
    l.clipCount = clipCount.load (std::memory_order_relaxed);
    return l;
}

juce::int64 DspProcessor::getNextReadPosition() const
{
    // The device's buffer holds outputLatency frames of output, which at speed s carry s times as
    // many frames of the song: the published snapshot, and so the video, counts them the same way.
    const double latency = outputLatency.load (std::memory_order_relaxed) * publishedSpeed.load (std::memory_order_relaxed);
    return (juce::int64) roundedPosition.load (std::memory_order_relaxed) - (juce::int64) std::llround (latency);
}

void DspProcessor::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int numChannels = info.buffer->getNumChannels();
    if (numChannels > (int) channelScratch.size())
    {
        info.clearActiveBufferRegion();
        return;
    }

    for (int c = 0; c < numChannels; ++c)
        channelScratch[(size_t) c] = info.buffer->getWritePointer (c, info.startSample);

    processBlock (channelScratch.data(), numChannels, info.numSamples);
}

int DspProcessor::secondsToSample (float seconds) const
{
    const double s = (double) seconds * getSampleRate();
    return (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max() - 2.0, std::round (s));
}

// ---------------------------------------------------------------------------------------------
// Commands

bool DspProcessor::applyPendingCommands()
{
    return drainCommands();
}

bool DspProcessor::drainCommands()
{
    if (parkedReturn != nullptr)
    {
        if (! returnQueue.push (parkedReturn))
            return false; // the message thread has not caught up: leave everything queued
    }

    bool jumped = false;
    Batch batch;
    DspCommand::Ptr command;

    while (commandQueue.pop (command))
    {
        applyCommand (*command, batch, jumped);
        command->done = true;

        if (! returnQueue.push (command))
        {
            parkedReturn = std::move (command); // keeps the reference; returned next block
            break;
        }
    }

    applyBatch (batch, jumped);
    return jumped;
}

void DspProcessor::applyBatch (Batch& b, bool& jumped)
{
    if (b.hasSpeed)
    {
        speed = juce::jlimit (kMinSpeed, kMaxSpeed, (double) b.speed);
        activeStretcher()->setSpeed ((float) speed);
        if (incomingSlot >= 0)
            incomingSpeedOwed = true; // set once it is the audio thread's (pullStretched)
        pool.publishTimeRatio (1.0 / speed);
        publishedSpeed.store (speed, std::memory_order_relaxed);
        speedChangeCount.fetch_add (1, std::memory_order_acq_rel);
    }

    if (b.hasPitch)
    {
        pitchScale = b.pitch;
        pool.publishPitch (pitchScale);
        changePitchRealTime (b.pitchStretcher);
    }

    if (b.hasSeek)
    {
        scrubbing = b.seekScrub == 1.0f;
        publishedScrubbing.store (scrubbing, std::memory_order_relaxed);
        scrubPosition = secondsToSample (b.seekSeconds);

        if (scrubPosition != roundedPosition.load (std::memory_order_relaxed))
        {
            restartStretcherRealTime();
            // A drag seeks every few blocks: spreading each catch-up would keep it silent.
            if (scrubbing)
                catchingUp = false;
            position = scrubPosition;
            roundedPosition.store (scrubPosition, std::memory_order_relaxed);
            if (metronome != nullptr)
                metronome->raiseNeedsResync();
            seekSource (scrubPosition);
            jumped = true;
        }
    }

    b = Batch();
}

void DspProcessor::applyCommand (DspCommand& c, Batch& batch, bool& jumped)
{
    switch (c.getKind())
    {
        case DspCommandKind::SetSource:
        {
            applyBatch (batch, jumped);
            std::swap (c.source, source); // the old source travels back in the command
            totalLength = source != nullptr
                              ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), source->getTotalLength())
                              : 0;
            if (source == nullptr)
                zeroLevels();
            pendingInputWraps = 0;
            sourceShortfall = 0.0;
            jumped = true;
            return;
        }

        case DspCommandKind::Resync:
        {
            applyBatch (batch, jumped);
            restartStretcherRealTime();
            position = roundedPosition.load (std::memory_order_relaxed);
            if (metronome != nullptr)
                metronome->raiseNeedsResync();
            seekSource (roundedPosition.load (std::memory_order_relaxed));
            jumped = true;
            return;
        }

        case DspCommandKind::SetParameter:
            break;

        default:
            return;
    }

    const float v = c.value, v2 = c.value2;

    switch (c.getParameterType())
    {
        case DspParameterType::SongVolume:
            if (isUsable (v)) songGain = juce::jmax (0.0f, v);
            break;
        case DspParameterType::MasterVolume:
            if (isUsable (v)) masterGainTarget = juce::jmax (0.0f, v);
            break;
        case DspParameterType::Speed:
            // A zero, negative or non-finite speed would stall the renderer or divide by zero.
            if (isUsable (v) && v > 0.0f) { batch.hasSpeed = true; batch.speed = v; }
            break;
        case DspParameterType::PitchScale:
            if (isUsable (v) && v > 0.0f)
            {
                // Only the batch's last pitch is applied: an earlier one's stretcher goes back.
                if (batch.hasPitch && batch.pitchStretcher != c.preparedStretcher)
                    pool.releaseReservationRealTime (batch.pitchStretcher - 1);
                batch.hasPitch = true;
                batch.pitch = v;
                batch.pitchStretcher = c.preparedStretcher;
            }
            else
            {
                pool.releaseReservationRealTime (c.preparedStretcher - 1);
            }
            break;
        case DspParameterType::Seek:
            if (isUsable (v)) { batch.hasSeek = true; batch.seekSeconds = v; batch.seekScrub = v2; }
            break;
        case DspParameterType::Pan:
            if (isUsable (v)) pan = std::abs (v) < 0.01f ? 0.0f : juce::jlimit (-1.0f, 1.0f, v);
            break;
        case DspParameterType::PlayState:
            applyBatch (batch, jumped);
            playState = (int) v;
            publishedPlayState.store (playState, std::memory_order_relaxed);
            break;
        case DspParameterType::Looping:
        {
            const bool on = v == 1.0f;
            if (! on)
                abandonInputWrap();
            looping = on;
            break;
        }
        case DspParameterType::LoopRegion:
            if (isUsable (v) && isUsable (v2))
            {
                abandonInputWrap();
                loopStart = secondsToSample (v);
                loopEnd = secondsToSample (juce::jmax (v, v2));
                if (loopEnd == loopStart)
                    loopEnd = loopStart + 1;
            }
            break;
        case DspParameterType::InnerLoopRegion:
            if (isUsable (v) && isUsable (v2))
            {
                audibleStart = secondsToSample (v);
                audibleEnd = secondsToSample (juce::jmax (v, v2));
                if (audibleEnd == audibleStart)
                    audibleEnd = audibleStart + 1;
            }
            break;
        case DspParameterType::MetronomeBeats:
            if (metronome != nullptr)
                metronome->setBeats (c.beatTimings, c.beatSamplePositions);
            break;
        case DspParameterType::TimeSignatures:
            if (metronome != nullptr)
                metronome->setTimeSignatures (c.timeSignatures);
            break;
        case DspParameterType::Scrubbing:
            applyBatch (batch, jumped);
            abandonInputWrap();
            scrubbing = v == 1.0f;
            publishedScrubbing.store (scrubbing, std::memory_order_relaxed);
            break;
        case DspParameterType::SongMuted:
            songMuted = v != 0.0f;
            break;
        case DspParameterType::TransportInt:
        case DspParameterType::None:
        default:
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// Rendering

void DspProcessor::processBlock (float* const* channels, int numChannels, int n)
{
    if (n <= 0)
        return;

    const int previousState = playState;
    const bool jumped = drainCommands();

    const bool fadeOut = previousState == 1 && playState == 2 && ! jumped;
    const bool fadeIn = previousState != 1 && playState == 1;

    if (capturing)
    {
        envelopeBlockLength = n;
        if (envelopeOffset + n > envelope.getNumSamples())
            captureIntact = false;
        else
            envelopeWrite (0, n, 1.0f, 1.0f);
    }

    if (source == nullptr)
    {
        zeroLevels();
        return;
    }

    juce::AudioBuffer<float> buffer (channels, numChannels, n);

    holding = false;
    if ((playState != 1 && ! fadeOut) || (position >= (double) totalLength && ! looping))
    {
        buffer.clear();
        if (capturing && captureIntact)
            envelopeWrite (0, n, 0.0f, 0.0f);
        mixMetronome (position, 0, n, buffer);
    }
    else
    {
        double x;
        if (scrubbing)
            x = renderLooped (buffer, n, position, scrubPosition, scrubPosition,
                              scrubPosition + kScrubLoopLength, scrubPosition + kScrubLoopLength);
        else if (looping)
            x = renderLooped (buffer, n, position, loopStart, audibleStart, audibleEnd, loopEnd);
        else
        {
            inputLoopActive = false;
            sourceShortfall = 0.0;
            renderStart = position;
            renderSong (0, n, buffer);
            if (holding)
            {
                holdBlock (buffer, n);
                x = position;
            }
            else
            {
                mixMetronome (position, 0, n, buffer);
                x = position + n * speed - sourceShortfall;
            }
        }

        position = juce::jmax (0.0, x);
        roundedPosition.store (juce::roundToInt (position), std::memory_order_relaxed);

        const int fadeLength = juce::jlimit (1, n, juce::roundToInt (getSampleRate() * 0.005));
        // A held block is silent already; the fade-in waits for the first audio after it.
        if (fadeOut && ! holding)
        {
            buffer.applyGainRamp (0, fadeLength, 1.0f, 0.0f);
            if (fadeLength < n)
                buffer.clear (fadeLength, n - fadeLength);
            if (capturing && captureIntact)
            {
                envelopeWrite (0, fadeLength, 1.0f, 0.0f);
                envelopeWrite (fadeLength, n - fadeLength, 0.0f, 0.0f);
            }
        }
        else if ((fadeIn || fadeInOwed) && ! holding)
        {
            buffer.applyGainRamp (0, fadeLength, 0.0f, 1.0f);
            if (capturing && captureIntact)
                envelopeWrite (0, fadeLength, 0.0f, 1.0f);
        }
        if (! holding)
            fadeInOwed = false;
    }

    buffer.applyGainRamp (0, n, masterGainApplied, masterGainTarget);
    masterGainApplied = masterGainTarget;

    if (capturing)
        envelopeOffset += n;
}

int DspProcessor::renderSong (int startSample, int n, juce::AudioBuffer<float>& buffer)
{
    if (n <= 0)
        return 0;

    const int numChannels = buffer.getNumChannels();
    if (mainChannels.size() < 2 || mainChannels[0] >= numChannels || mainChannels[1] >= numChannels
        || mainChannels[0] < 0 || mainChannels[1] < 0)
    {
        clearSpan (buffer, startSample, n);
        return n;
    }

    float* pair[2] = { buffer.getWritePointer (mainChannels[0], startSample),
                       buffer.getWritePointer (mainChannels[1], startSample) };
    juce::AudioBuffer<float> view (pair, 2, n);

    const int delivered = renderStretched (0, n, view);

    if (songMuted)
        view.clear();
    else if (pan != 0.0f)
        applyPanLaw (view, pan, songGain, false);
    else if (songGain != 1.0f)
        view.applyGain (songGain);

    return delivered;
}

void DspProcessor::seekSource (juce::int64 pos)
{
    pendingInputWraps = 0;
    if (source != nullptr)
        source->setNextReadPosition (juce::jmax ((juce::int64) 0, pos));
}

void DspProcessor::abandonInputWrap()
{
    // The reader already went back to the loop start for a pass the output has not reached yet.
    // Continue straight after the loop end instead, so the position and the audio stay together.
    if (pendingInputWraps > 0 && source != nullptr)
    {
        const auto readPos = source->getNextReadPosition();
        seekSource (inputLoopEnd + juce::jmax ((juce::int64) 0, readPos - inputLoopStart));
    }
    pendingInputWraps = 0;
}

void DspProcessor::readSourceSpan (int startInBuffer, int k)
{
    if (k <= 0)
        return;

    const auto before = source->getNextReadPosition();
    juce::AudioSourceChannelInfo info (&stretchInput, startInBuffer, k);
    source->getNextAudioBlock (info);
    const auto after = source->getNextReadPosition();

    // A source that is still loading holds its position at the load frontier and delivers
    // silence: count what it did not deliver so the position does not run ahead of the audio.
    const auto advanced = after - before;
    if (advanced >= 0 && advanced < k && after < (juce::int64) totalLength)
        sourceShortfall += (double) (k - advanced);
}

void DspProcessor::readSource (int k)
{
    if (source == nullptr)
    {
        stretchInput.clear (0, k);
        return;
    }

    if (inputLoopActive)
    {
        const auto pos = source->getNextReadPosition();
        if (pos < inputLoopEnd && pos + k >= inputLoopEnd)
        {
            const int first = (int) (inputLoopEnd - pos);
            readSourceSpan (0, first);
            source->setNextReadPosition (inputLoopStart);
            ++pendingInputWraps;
            if (k > first)
                readSourceSpan (first, k - first);
            return;
        }
    }

    readSourceSpan (0, k);
}

int DspProcessor::renderStretched (int offset, int n, juce::AudioBuffer<float>& view)
{
    if (pendingPitchSlot >= 0 && n > 0)
    {
        swapPitchStretcherRealTime();
    }
    else if (activeCold && n > 0)
    {
        activeCold = false;
        swapInSpareRealTime();
    }

    const int got = pullStretched (offset, n, view);

    if (incomingSlot >= 0 && n > 0)
    {
        if (feederOverflowed)
            restartHandoverRealTime();
        else
            continueHandoverRealTime (offset, n, view);
    }

    if (crossfading && n > 0)
    {
        float* pair[2] = { view.getWritePointer (0, offset), view.getWritePointer (1, offset) };
        mixCrossfade (pair, n);
    }
    return got;
}

int DspProcessor::pullStretched (int offset, int n, juce::AudioBuffer<float>& view)
{
    auto* rb = activeStretcher()->getStretcher();
    if (rb == nullptr || n <= 0)
    {
        view.clear (offset, juce::jmax (0, n));
        return 0;
    }

    if (startPad < 0)
    {
        // Prime a freshly reset stretcher so its first output lines up with its first input.
        const int pad = (int) rb->getPreferredStartPad();
        startPad = juce::jmax (0, pad);
        padBuffer.clear();
        const float* pads[2] = { padBuffer.getReadPointer (0), padBuffer.getReadPointer (1) };
        for (int left = startPad; left > 0;)
        {
            const int chunk = juce::jmin (left, padBuffer.getNumSamples());
            rb->process (pads, (size_t) chunk, false);
            left -= chunk;
        }
        if (startPad == 0)
            startPad = juce::jmax (0, (int) rb->getStartDelay());
    }

    const int toDrop = spareDrop > 0 ? spareDrop
                                     : (startPad > 0 ? juce::jmax (startPad, (int) rb->getStartDelay()) : 0);
    const float* inputs[2] = { stretchInput.getReadPointer (0), stretchInput.getReadPointer (1) };

    // During a pitch handover the incoming stretcher hears the same input; once the span reaches
    // the frames it plays, it must have them ready (behind what is left of its warm-up silence).
    // Before that its silence passes at the pace of the input, so no block catches up on it.
    auto* incoming = incomingSlot >= 0 ? pool.getStretcher (incomingSlot).getStretcher() : nullptr;
    int incomingPlays = incoming == nullptr ? 0
        : (int) juce::jlimit ((juce::int64) 0, (juce::int64) n, handoverFrames + n - handoverStart);
    // The feeder ran the incoming one while its silence passed; its audio is needed now. While
    // the feeder is inside a call, the running one plays on for this block.
    if (incomingPlays > 0 && incomingAway && ! takeIncomingBackRealTime())
        incomingPlays = 0;
    // A speed change waits until the feeder lets go of it; the rest of the handover is fed here.
    if (incomingSpeedOwed && incoming != nullptr && takeIncomingBackRealTime())
    {
        pool.getStretcher (incomingSlot).setSpeed ((float) speed);
        incomingSpeedOwed = false;
    }
    const int incomingWanted = incomingPlays > 0 ? incomingSilence + incomingPlays : 0;

    const double blockInput = n * speed;
    const int k = juce::jlimit (1, stretchInput.getNumSamples(),
                                juce::jmax (kMinFeedStep, (int) std::ceil (blockInput / kFeedStepsPerBlock)));
    // Dropping a spare's warm-up silence can take more input than a plain block; still bounded.
    // While a fresh stretcher catches up in real time, a block feeds a few blocks' worth at most.
    const int maxRounds = catchingUp ? juce::jmax (1, (int) std::ceil (kCatchUpBlocks * blockInput / k))
                                     : (int) std::ceil ((kMaxFeedBlocks * blockInput + toDrop * speed) / k);
    // While the incoming stretcher's silence passes, both are fed a little ahead each block (see
    // beginHandoverRealTime()), so that the blocks of the crossfade find their audio ready.
    // The running one keeps what it was fed ahead (as output frames) on top of the block's need,
    // until the crossfade draws on it.
    const bool leading = incoming != nullptr && incomingPlays == 0;
    // Not in the handover's first block, which does the swap's own work, and only up to a block
    // and a half of input in all: a block its own need made heavy leaves the lead to lighter ones.
    int leadLeft = leading && handoverFrames > 0 ? juce::jmin (2 * handoverLeadPerBlock, handoverLeadOwed) : 0;
    const int leadRounds = (int) std::ceil (kLeadBlockShare * blockInput / k);
    for (int round = 0; round < maxRounds; ++round)
    {
        const int ahead = leading ? (int) ((handoverLeadTotal - handoverLeadOwed) / speed) : 0;
        const bool needed = rb->available() < n + toDrop + ahead
                         || (incomingWanted > 0 && incoming->available() < incomingWanted);
        if (! needed)
        {
            // Not beyond a source that is still loading: the position waits for what it lacks.
            if (leadLeft <= 0 || round >= leadRounds || sourceShortfall > 0.0)
                break;
            leadLeft -= k;
            handoverLeadOwed -= k;
        }
        readSource (k);
        rb->process (inputs, (size_t) k, false);
        if (incoming != nullptr)
            feedIncomingRealTime (k);
    }

    if (startPad > 0)
    {
        int drop = (int) rb->getStartDelay();
        float* pads[2] = { padBuffer.getWritePointer (0), padBuffer.getWritePointer (1) };
        while (drop > 0 && rb->available() > 0)
        {
            const int chunk = juce::jmin (drop, padBuffer.getNumSamples(), rb->available());
            rb->retrieve (pads, (size_t) chunk);
            drop -= chunk;
        }
        startPad = 0;
        spareDrop = drop; // what the feeding bound left goes next block
    }

    if (spareDrop > 0)
    {
        // The warm-up silence of a swapped-in spare; what is left goes next block.
        float* pads[2] = { padBuffer.getWritePointer (0), padBuffer.getWritePointer (1) };
        while (spareDrop > 0 && rb->available() > 0)
        {
            const int chunk = juce::jmin (spareDrop, padBuffer.getNumSamples(), rb->available());
            rb->retrieve (pads, (size_t) chunk);
            spareDrop -= chunk;
        }
    }

    if (spareDrop > 0 || (catchingUp && rb->available() < n))
    {
        view.clear (offset, n);
        holding = catchingUp;
        return 0;
    }
    catchingUp = false;

    const int got = juce::jmin (juce::jmax (0, rb->available()), n);
    if (got > 0)
    {
        float* outs[2] = { view.getWritePointer (0, offset), view.getWritePointer (1, offset) };
        rb->retrieve (outs, (size_t) got);
    }
    return got;
}

void DspProcessor::clearSpan (juce::AudioBuffer<float>& buffer, int start, int n)
{
    if (n > 0)
        buffer.clear (start, n);
}

void DspProcessor::rampMain (juce::AudioBuffer<float>& buffer, int start, int n, float g0, float g1)
{
    if (n <= 0)
        return;
    for (size_t i = 0; i < juce::jmin ((size_t) 2, mainChannels.size()); ++i)
        if (mainChannels[i] >= 0 && mainChannels[i] < buffer.getNumChannels())
            buffer.applyGainRamp (mainChannels[i], start, n, g0, g1);
}

double DspProcessor::renderLooped (juce::AudioBuffer<float>& buffer, int numSamples, double x,
                                   int J, int A, int E, int L)
{
    const double s = speed;
    int out = 0;
    int remaining = numSamples;

    inputLoopActive = true;
    inputLoopStart = J;
    inputLoopEnd = L;

    for (int pass = 0; pass < 2 && remaining > 0; ++pass)
    {
        if (x >= (double) L)
        {
            loopWrapCount.fetch_add (1, std::memory_order_acq_rel);
            if (pendingInputWraps > 0)
                --pendingInputWraps; // the reader already went back to J for this pass
            else
                seekSource (J);
            if (metronome != nullptr)
                metronome->raiseNeedsResync();
            x = J;
        }

        int v;
        double consumed;
        if ((double) L > x + remaining * s)
        {
            v = remaining;
            consumed = remaining * s;
        }
        else
        {
            v = juce::jlimit (0, remaining, (int) (((double) L - x) / s));
            consumed = (double) L - x;
        }

        sourceShortfall = 0.0;
        renderStart = x;
        renderSong (out, v, buffer);
        if (holding)
        {
            holdBlock (buffer, numSamples);
            return x;
        }
        consumed -= sourceShortfall;

        auto index = [&] (int p) { return juce::jlimit (0, v, (int) std::ceil (((double) p - x) / s)); };
        const int Dj = index (J), Da = index (A), De = index (E);

        if (Dj < Da)
        {
            clearSpan (buffer, out + Dj, Da - Dj);
            if (capturing && captureIntact) envelopeWrite (out + Dj, Da - Dj, 0.0f, 0.0f);
        }
        if (De < v)
        {
            clearSpan (buffer, out + De, v - De);
            if (capturing && captureIntact) envelopeWrite (out + De, v - De, 0.0f, 0.0f);
        }

        if ((J < A || E < L) && Da < De)
        {
            const int F = juce::jmax (1, juce::roundToInt (getSampleRate() * 0.005));
            const double Fs = F * s;

            auto gainIn = [&] (int i) { return (float) juce::jlimit (0.0, 1.0, (i * s + x - A) / Fs); };
            const int U = juce::jmin (juce::jlimit (0, v, (int) std::ceil ((Fs + A - x) / s)), De);
            if (Da < U)
                rampMain (buffer, out + Da, U - Da, gainIn (Da), gainIn (U));

            auto gainOut = [&] (int i) { return (float) juce::jlimit (0.0, 1.0, (E - (i * s + x)) / Fs); };
            const int M = juce::jmax (Da, juce::jlimit (0, v, (int) std::ceil ((E - Fs - x) / s)));
            if (M < De)
                rampMain (buffer, out + M, De - M, gainOut (M), gainOut (De));
        }

        mixMetronome (x, out, v, buffer);

        out += v;
        x += consumed;
        remaining = numSamples - out;
    }

    return x;
}

void DspProcessor::holdBlock (juce::AudioBuffer<float>& buffer, int numSamples)
{
    buffer.clear (0, numSamples);
    if (capturing && captureIntact)
        envelopeWrite (0, numSamples, 0.0f, 0.0f);
    fadeInOwed = true;
    catchUpBlockCount.fetch_add (1, std::memory_order_acq_rel);
}

void DspProcessor::mixMetronome (double pos, int start, int n, juce::AudioBuffer<float>& buffer)
{
    if (n <= 0)
        return;

    if (metronomeChannels.empty() || buffer.getNumChannels() == 2)
    {
        if (metronome != nullptr && metronome->isRunning())
            metronome->renderBlock (buffer, start, n, pos, speed);
        return;
    }

    const int numChannels = buffer.getNumChannels();
    float* chans[2] = { nullptr, nullptr };
    int count = 0;
    for (size_t i = 0; i < juce::jmin ((size_t) 2, metronomeChannels.size()); ++i)
        if (metronomeChannels[i] >= 0 && metronomeChannels[i] < numChannels)
            chans[count++] = buffer.getWritePointer (metronomeChannels[i]);
    if (count == 0)
        return;

    juce::AudioBuffer<float> view (chans, count, buffer.getNumSamples());
    view.clear (start, n);
    if (metronome != nullptr && metronome->isRunning())
        metronome->renderBlock (view, start, n, pos, speed);
}

void DspProcessor::measureOutputLevels (const juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (numChannels == 0 || n == 0)
    {
        zeroLevels();
        return;
    }

    int a = 0, b = 1;
    if (mainChannels.size() >= 2) { a = mainChannels[0]; b = mainChannels[1]; }
    else if (mainChannels.size() == 1) { a = mainChannels[0]; b = 1; }

    if (a >= numChannels || a < 0) a = 0;
    if (b >= numChannels || b < 0) b = numChannels > 1 ? 1 : a;

    auto measure = [&] (int ch, float& peak, float& rms)
    {
        const float* d = buffer.getReadPointer (ch);
        float p = 0;
        double sum = 0;
        for (int i = 0; i < n; ++i)
        {
            p = juce::jmax (p, std::abs (d[i]));
            sum += (double) d[i] * d[i];
        }
        peak = p;
        rms = (float) std::sqrt (sum / n);
    };

    float pl, pr, rl, rr;
    measure (a, pl, rl);
    measure (b, pr, rr);
    peakLeft.store (pl, std::memory_order_relaxed);
    peakRight.store (pr, std::memory_order_relaxed);
    rmsLeft.store (rl, std::memory_order_relaxed);
    rmsRight.store (rr, std::memory_order_relaxed);
    if (pl >= 1.01f || pr >= 1.01f)
        clipCount.fetch_add (1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Envelope capture

bool DspProcessor::startEnvelopeCapture()
{
    capturing = true;
    envelopeOffset = 0;
    envelopeBlockLength = 0;
    captureWritten = false;
    captureIntact = envelope.getNumSamples() > 0;
    return captureIntact;
}

void DspProcessor::stopEnvelopeCapture()
{
    capturing = false;
    envelopeOffset = 0;
    envelopeBlockLength = 0;
}

bool DspProcessor::hasCapturedEnvelope() const
{
    return capturing && envelopeOffset > 0 && (captureWritten || ! captureIntact);
}

void DspProcessor::envelopeWrite (int start, int n, float g0, float g1)
{
    const int base = envelopeOffset + start;
    if (n <= 0 || base < 0 || base + n > envelope.getNumSamples())
    {
        captureIntact = false;
        return;
    }
    auto* e = envelope.getWritePointer (0, base);
    for (int k = 0; k < n; ++k)
        e[k] = g0 + (float) k * (g1 - g0) / (float) n;
    captureWritten = true;
}

void DspProcessor::applyCapturedEnvelope (juce::AudioBuffer<float>& buffer, int start, int n) const
{
    if (start < 0 || n <= 0 || start + n > buffer.getNumSamples())
        return;

    const int b = envelopeOffset;
    if (! captureIntact || b <= 0)
    {
        buffer.clear (start, n);
        return;
    }

    const float* e = envelope.getReadPointer (0);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* d = buffer.getWritePointer (ch, start);
        for (int j = 0; j < n; ++j)
            d[j] *= (n == b) ? e[j] : e[juce::jmin (b - 1, (int) ((juce::int64) j * b / n))];
    }
}

// ---------------------------------------------------------------------------------------------
// Spare stretchers

void DspProcessor::restartStretcherRealTime()
{
    resetStreamState();
    catchingUp = spreadsCatchUp;
    crossfading = false; // nothing of the old stream is heard after a jump
    cancelHandoverRealTime();
    if (pendingPitchSlot >= 0)
    {
        // The stretcher claimed for the pitch is a spare at the current pitch like any other.
        pool.returnToSparesRealTime (pendingPitchSlot);
        pendingPitchSlot = -1;
    }
    if (swapInSpareRealTime())
        return;

    // No spare ready (offline, or seeks faster than the message thread re-warms): reset in place.
    activeStretcher()->reset();
    if (activePitch != pitchScale)
    {
        activeStretcher()->setPitchScale (pitchScale);
        activePitch = pitchScale;
    }
    startPad = -1;
    spareDrop = 0;
    activeCold = true;
}

bool DspProcessor::swapInSpareRealTime()
{
    const int i = pool.takeSpareRealTime (pitchScale, StretcherPool::Active);
    if (i < 0)
        return false;
    installSlotRealTime (i);
    return true;
}

void DspProcessor::installSlotRealTime (int i)
{
    pool.activateRealTime (i);
    activePitch = pool.getPitch (i);
    startPad = 0; // primed while warming
    // The silence it has not analysed yet comes out at the current ratio, not the warm one
    // (an estimate, within a few ms; exact when the speed has not changed since warming).
    spareDrop = pool.warmUpSilenceAt (i, 1.0 / speed);
    pool.getStretcher (i).setSpeed ((float) speed);
    activeCold = false;
}

void DspProcessor::timerCallback()
{
    pool.maintain();
}

void DspProcessor::maintainSpareStretchers()
{
    pool.maintain();
}

void DspProcessor::ensureSpareStretcher()
{
    pool.ensureSpare();
}

bool DspProcessor::hasSpareStretcher() const noexcept
{
    return pool.hasSpare();
}

int DspProcessor::prepareStretcherForPitch (float pitch)
{
    const int reserved = pool.reserveForPitch (pitch);
    if (reserved > 0 && feeder.isRunning())
        feeder.wake();
    return reserved;
}

void DspProcessor::setFeedsHandoverInBackground (bool background)
{
    if (background)
    {
        feeder.start();
        return;
    }
    // Set-up only: a handover the feeder holds is cut short.
    if (incomingAway)
    {
        feeder.releaseAndWait();
        incomingAway = false;
        cancelHandoverRealTime();
    }
    feeder.stop();
}
