/*
 * Plays the song through the audio device and publishes a playback clock that is read without a
 * lock. Transport and model callbacks steer it: installing a source swaps the pointer and sends a
 * command to the processor, and playhead changes become seeks. The device callback pulls audio
 * from chainHead, which is the processor or a resampler around it, then writes a snapshot guarded
 * by a sequence counter. Seeks, state changes and source changes bump a generation number that
 * makes older snapshots unusable. When the device stops or fails, a timer retries it in stages.
 */
#include "playback/SongAudioPlayer.h"

#include "app/CoreServices.h"
#include "audio/DspCommandSink.h"

#include <iostream>

namespace
{
constexpr int kPauseCommand = 0x300034;
constexpr int kGotoStartCommand = 0x300035;
}

//==============================================================================
class SongAudioPlayer::DeviceRecoveryTimer : public juce::Timer
{
public:
    explicit DeviceRecoveryTimer (SongAudioPlayer& p) : player (p) {}
    void timerCallback() override { player.recoveryTick(); }

    SongAudioPlayer& player;
    // Stays true from the start of a recovery until it ends, including the waits between attempts;
    // it keeps a second recovery from starting.
    bool pending = false;
    // Attempts made in the current recovery; it selects both the method tried and the next delay.
    int attempts = 0;
};

//==============================================================================
SongAudioPlayer::SongAudioPlayer (AudioEngine& e, AudioDataModel& model, TransportModel& t)
    : engine (e), audioModel (model), transport (t),
      aliveToken (std::make_shared<SongAudioPlayer*> (this))
{
    deviceManager = engine.getDeviceManager();
    // Processor and timer must exist before addAudioCallback, because JUCE calls
    // audioDeviceAboutToStart from there when a device is already open.
    processor = std::make_unique<DspProcessor> (engine);
    chainHead = processor.get();
    recoveryTimer = std::make_unique<DeviceRecoveryTimer> (*this);

    transport.addListener (this);
    transport.setPlayer (this);
    attachModelListener();

    if (deviceManager != nullptr)
        deviceManager->addAudioCallback (this);
}

// The order matters. Nulling the token first turns queued message-thread work into no-ops.
// recoveryArmed is cleared before the callback is removed, since JUCE then calls
// audioDeviceStopped, which would otherwise begin a recovery.
SongAudioPlayer::~SongAudioPlayer()
{
    *aliveToken = nullptr;
    sourceActive = false;
    recoveryArmed = false;
    recoveryTimer->stopTimer();

    if (deviceManager != nullptr)
        deviceManager->removeAudioCallback (this);
    transport.removeListener (this);
    if (transport.getPlayer() == this)
        transport.setPlayer (nullptr);
    detachModelListener();

    swapSource (nullptr);
    recoveryTimer.reset();
    exportWriter.reset();
    // The resampler was built on a raw pointer to the processor, so it goes first.
    resampler.reset();
    processor.reset();
}

//==============================================================================
std::shared_ptr<juce::PositionableAudioSource> SongAudioPlayer::copySource() const
{
    // The lock covers only the pointer copy; the returned reference keeps the source alive even if
    // it is swapped out meanwhile.
    const juce::ScopedLock sl (sourceLock);
    return currentSource;
}

void SongAudioPlayer::swapSource (std::shared_ptr<juce::PositionableAudioSource> s)
{
    {
        const juce::ScopedLock sl (sourceLock);
        std::swap (currentSource, s);
    }
    // s (the old source) is released here, outside the lock, on the message thread.
}

bool SongAudioPlayer::hasSource() const
{
    return sourceActive.load() && copySource() != nullptr;
}

bool SongAudioPlayer::isAtEnd() const
{
    // No source counts as being at the end.
    auto s = copySource();
    return s == nullptr || s->getNextReadPosition() >= s->getTotalLength();
}

void SongAudioPlayer::setPlayPosition (double seconds)
{
    auto s = copySource();
    // Negative times become 0, NaN and infinity are ignored, and adding 0.5 rounds to the nearest
    // sample: 0.00002 s at 44100 Hz is 0.882, so sample 1.
    if (s != nullptr && songSampleRate > 0 && std::isfinite (seconds))
        s->setNextReadPosition ((juce::int64) (juce::jmax (0.0, seconds) * songSampleRate + 0.5));
}

void SongAudioPlayer::sendSourceCommand (std::shared_ptr<juce::PositionableAudioSource> s)
{
    auto command = DspCommand::make (DspCommandKind::SetSource);
    command->source = std::move (s);

    // Without a communicator the command goes straight into the processor's own queue; if that is
    // full, the command is dropped and logged.
    if (auto* communicator = coreServices().dspCommunicator.load())
        communicator->sendCommand (command);
    else if (! processor->getCommandQueue().push (command))
        juce::Logger::writeToLog ("DspProcessor command queue is full.");
}

void SongAudioPlayer::installSource (std::shared_ptr<juce::PositionableAudioSource> s, bool useStems)
{
    // Installing the current source again changes nothing, except that an inactive player is put
    // into NoAudio.
    if (s == copySource())
    {
        if (! sourceActive)
            transport.setPlayState (TransportModel::NoAudio);
        return;
    }

    invalidatePlaybackSnapshot();
    playingStems = useStems;

    if (s == nullptr)
    {
        sourceActive = false;
        swapSource (nullptr);
        sendSourceCommand (nullptr);
    }
    else
    {
        // Prepared before it is published, so the processor is never handed an unprepared source
        // by this path. With no device block size yet, 512 is used.
        s->prepareToPlay (juce::jmax (1, deviceBlockSize > 0 ? deviceBlockSize : 512), (double) songSampleRate);
        swapSource (s);
        sendSourceCommand (s);

        if (! useStems && transport.getPlayState() == TransportModel::NoAudio)
            transport.setPlayState (TransportModel::Stopped);

        // The new source takes over at the current playhead instead of at its own start, so
        // switching to or from stems keeps the place in the song.
        const double playhead = transport.getPlayheadTime();
        setPlayPosition (playhead);
        transport.setPlayheadTime (playhead, nullptr, false);

        // Set last: coming from no audio, the callback outputs silence until the source is
        // prepared and positioned.
        sourceActive = true;
        listeners.call ([&s, useStems] (Listener& l) { l.audioSourceChanged (s, useStems); });
    }

    if (! sourceActive)
        transport.setPlayState (TransportModel::NoAudio);
}

// A new non-null source is only announced to the listeners here; installSource puts it to use. A
// null source takes effect at once.
void SongAudioPlayer::modelSourceChanged (std::shared_ptr<juce::PositionableAudioSource> s, int flag)
{
    if (s != copySource())
    {
        invalidatePlaybackSnapshot();
        listeners.call ([&s, flag] (Listener& l) { l.loadedSourceChanged (s, flag); });
    }

    if (s == nullptr)
    {
        sourceActive = false;
        swapSource (nullptr);
        processor->zeroLevels();
    }
}

//==============================================================================
void SongAudioPlayer::reportPlaybackPosition()
{
    if (transport.getPlayState() != TransportModel::Playing)
        return;

    const double rate = processor->getSampleRate();
    if (rate > 0.0)
    {
        // While this flag is set, playheadTimeChanged ignores the update. Otherwise each progress
        // report would seek the source to the place it had just reported.
        const juce::ScopedValueSetter<bool> reporting (reportInProgress, true);
        transport.updatePlayheadFromPlayback ((double) processor->getNextReadPosition() / rate, nullptr);
    }

    auto s = copySource();
    // The state is read again because the playhead update may have changed it. The last 500
    // samples, about 11 ms at 44100 Hz, count as the end; a looping transport is left to run.
    if (transport.getPlayState() == TransportModel::Playing && s != nullptr
        && s->getNextReadPosition() >= s->getTotalLength() - 500 && ! transport.isLooping())
    {
        if (commandManager != nullptr)
        {
            // Invoked synchronously, so the pause has been carried out before the jump to the
            // start.
            commandManager->invokeDirectly (kPauseCommand, false);
            commandManager->invokeDirectly (kGotoStartCommand, false);
        }
        else
        {
            transport.setPlayState (TransportModel::Stopped);
            transport.setPlayheadTime (0.0, nullptr, false);
        }
        listeners.call ([] (Listener& l) { l.playbackReachedEnd(); });
    }
}

//==============================================================================
void SongAudioPlayer::invalidatePlaybackSnapshot()
{
    // The generation is bumped last, so a thread that sees the new generation also sees the new
    // discontinuity count. A callback still rendering under the old generation then drops its
    // result.
    snapshotValid.store (false, std::memory_order_release);
    discontinuity.fetch_add (1, std::memory_order_acq_rel);
    generation.fetch_add (1, std::memory_order_acq_rel);
}

// Reads the fields optimistically and accepts them only if no write or invalidation came in
// between. It tries at most four times, so it never waits for the audio thread, and leaves out
// untouched when it returns false.
bool SongAudioPlayer::getPlaybackSnapshot (PlaybackSnapshot& out) const
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (! snapshotValid.load (std::memory_order_acquire))
            return false;

        const auto g = generation.load (std::memory_order_acquire);
        const auto s = sequence.load (std::memory_order_acquire);
        // An odd sequence means that a write is under way.
        if ((s & 1) != 0)
            continue;

        PlaybackSnapshot copy;
        const auto snapGeneration = published.generation.load (std::memory_order_relaxed);
        copy.position = published.position.load (std::memory_order_relaxed);
        copy.speed = published.speed.load (std::memory_order_relaxed);
        copy.timeStamp = published.timeStamp.load (std::memory_order_relaxed);
        copy.discontinuityCount = published.discontinuity.load (std::memory_order_relaxed);
        copy.playing = published.playing.load (std::memory_order_relaxed);
        copy.scrubbing = published.scrubbing.load (std::memory_order_relaxed);

        // Keeps the field reads above from moving past the second read of the sequence.
        std::atomic_thread_fence (std::memory_order_acquire);
        const auto s2 = sequence.load (std::memory_order_relaxed);
        const auto g2 = generation.load (std::memory_order_acquire);
        const bool valid = snapshotValid.load (std::memory_order_acquire);

        // The record's own generation must match too: a callback racing with an invalidation can
        // set snapshotValid again, but its record carries the older generation and is refused
        // here.
        if (s2 == s && g2 == g && g == snapGeneration && valid)
        {
            out = copy;
            return true;
        }
    }
    return false;
}

void SongAudioPlayer::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                        int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    // During an export, or without an active source, the device gets silence and the chain is not
    // pulled.
    if (! sourceActive.load (std::memory_order_acquire) || exportInProgress.load (std::memory_order_acquire)
        || chainHead == nullptr)
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        processor->zeroLevels();
        return;
    }

    const auto startGeneration = generation.load (std::memory_order_acquire);
    // Taken before rendering, so that a speed change or loop wrap inside this block shows up as a
    // difference afterwards.
    const auto speedMarker = processor->getSpeedChangeCount();
    const auto wrapMarker = processor->getLoopWrapCount();

    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    // Below 32 channels the wrapper uses its built-in channel table: no allocation.
    juce::AudioBuffer<float> buffer (outputs, numOutputs, numSamples);
    chainHead->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, numSamples));
    processor->measureOutputLevels (buffer);

    const auto stamp = juce::Time::getHighResolutionTicks();

    auto g = generation.load (std::memory_order_acquire);
    if (g != startGeneration)
        return;

    // Position no longer runs on evenly from the last snapshot, so readers get a new discontinuity
    // count, and this callback goes on under the generation it has just created.
    if (processor->getSpeedChangeCount() != speedMarker || processor->getLoopWrapCount() != wrapMarker)
    {
        snapshotValid.store (false, std::memory_order_release);
        discontinuity.fetch_add (1, std::memory_order_acq_rel);
        g = generation.fetch_add (1, std::memory_order_acq_rel) + 1;
    }

    const double songRate = (double) songSampleRate;
    const double devRate = clockDeviceRate.load (std::memory_order_relaxed);
    const double speed = processor->getPublishedSpeed();
    const bool playing = processor->getPublishedPlayState() == 1;
    const bool scrubbing = processor->getPublishedScrubbing();

    double p = (double) processor->getRoundedPosition();
    // Takes off the block just rendered and the output latency, converted to song samples. With
    // 480 + 480 samples at 48000 Hz, a 44100 Hz song and speed 1, that is 0.02 s or 882 samples;
    // at speed 0.5 it is 441.
    if (playing && ! scrubbing && devRate > 0.0)
        p -= (double) (clockOutputLatency.load (std::memory_order_relaxed) + numSamples) / devRate * songRate * speed;
    // Not held at 0 near the song's start: while the device's buffer still plays what it held
    // before, the clock is that far before the start and already moving at the speed, so a
    // player running its own clock knows when the song's sound begins.
    const double seconds = p / songRate;

    // An invalidation during the calculation makes the result stale, so it is not written.
    if (generation.load (std::memory_order_acquire) != g)
        return;

    const auto seq = sequence.load (std::memory_order_relaxed);
    // Makes the sequence odd while the fields change and even afterwards, for example 6, 7, 8. The
    // release fence keeps the field writes from becoming visible before the odd mark.
    sequence.store ((seq & ~(juce::int64) 1) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    published.generation.store (g, std::memory_order_relaxed);
    published.position.store (seconds, std::memory_order_relaxed);
    published.speed.store (speed, std::memory_order_relaxed);
    published.timeStamp.store (stamp, std::memory_order_relaxed);
    published.discontinuity.store (discontinuity.load (std::memory_order_relaxed), std::memory_order_relaxed);
    published.playing.store (playing, std::memory_order_relaxed);
    published.scrubbing.store (scrubbing, std::memory_order_relaxed);
    sequence.store ((seq & ~(juce::int64) 1) + 2, std::memory_order_release);
    snapshotValid.store (true, std::memory_order_release);
}

//==============================================================================
void SongAudioPlayer::prepareSourceChain (double rate, int blockSize, int numChannels)
{
    deviceRate = rate;
    deviceBlockSize = blockSize;

    {
        const juce::ScopedLock sl (sourceLock);
        if (currentSource != nullptr)
            currentSource->prepareToPlay (blockSize, (double) songSampleRate);
    }

    // A device that reports no active output channels is treated as stereo.
    if (numChannels == 0)
        numChannels = 2;
    juce::Logger::writeToLog (" Num out channels: " + juce::String (numChannels));

    // A 44100 Hz song on a 48000 Hz device goes through the resampler. With equal rates and an
    // unchanged channel count, the device pulls from the processor directly.
    if ((double) songSampleRate != rate || numChannels != preparedChannels)
    {
        resampler = std::make_unique<SpeexResamplingSource> (processor.get(), false, numChannels,
                                                             (double) songSampleRate, rate, 4);
        chainHead = resampler.get();
    }
    else
    {
        resampler.reset();
        chainHead = processor.get();
    }

    preparedChannels = numChannels;
    chainHead->prepareToPlay (blockSize, rate);
}

void SongAudioPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    invalidatePlaybackSnapshot();
    // The callback needs rate and latency for its clock, so both are stored as atomics rather than
    // asked from the device each block.
    clockDeviceRate.store (device->getCurrentSampleRate());
    clockOutputLatency.store (juce::jmax (0, device->getOutputLatencyInSamples()));

    deviceRunning = true;
    // From here on a lost device triggers recovery; before the first successful start,
    // startRecovery does nothing.
    recoveryArmed = true;

    // The device thread may call this; the timer belongs to the message thread.
    runOnMessageThread ([this]
    {
        recoveryTimer->stopTimer();
        recoveryTimer->pending = false;
        recoveryTimer->attempts = 0;
    });

    // The chain is left as it is while an export is running.
    if (! exportInProgress)
    {
        const int channels = device->getActiveOutputChannels().countNumberOfSetBits();
        prepareSourceChain (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(), channels);
    }

    // The exchange makes this a one-time restore, so later device starts do not move the playhead
    // again.
    if (restoreOnStart.exchange (false))
    {
        // The playhead is set with reporting on, which keeps the listener from seeking; the
        // explicit setPlayPosition below does that once. The play state comes last, when the
        // position is in place.
        auto restore = [this]
        {
            {
                const juce::ScopedValueSetter<bool> reporting (reportInProgress, true);
                transport.setPlayheadTime (suspendPlayhead, nullptr, false);
            }
            setPlayPosition (suspendPlayhead);
            if (suspendWasPlaying && hasSource())
                transport.setPlayState (TransportModel::Playing);
            else if (hasSource())
                transport.setPlayState (TransportModel::Stopped);
            else
                transport.setPlayState (TransportModel::NoAudio);
        };
        runOnMessageThread (restore);
    }
}

void SongAudioPlayer::runOnMessageThread (std::function<void()> work)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        work();
        return;
    }

    // Only a weak reference travels with the queued work. If the player is destroyed before the
    // message arrives, the token is gone or holds null and the work is skipped.
    std::weak_ptr<SongAudioPlayer*> weak = aliveToken;
    juce::MessageManager::callAsync ([weak, work = std::move (work)]
    {
        if (auto token = weak.lock())
            if (*token != nullptr)
                work();
    });
}

void SongAudioPlayer::audioDeviceStopped()
{
    invalidatePlaybackSnapshot();
    deviceRunning = false;
    if (! exportInProgress && chainHead != nullptr)
        chainHead->releaseResources();
    engine.notifyAudioDeviceStopped();
    if (! suppressDeviceRecovery.load())
        startRecovery();
}

void SongAudioPlayer::audioDeviceError (const juce::String& message)
{
    invalidatePlaybackSnapshot();
    juce::Logger::writeToLog ("Audio Device error: " + message);
    std::cout << "Audio Device error=" << message << std::endl;
    if (suppressDeviceRecovery.load())
        return;
    deviceRunning = false;
    engine.notifyAudioDeviceStopped();
    startRecovery();
}

void SongAudioPlayer::startRecovery()
{
    // Not armed means that no device has started yet or that the player is being destroyed.
    if (! recoveryArmed.load())
        return;

    restoreOnStart = true;

    runOnMessageThread ([this]
    {
        // Repeated stop and error reports during a recovery, including those its own restarts
        // cause, must not reset the attempt count.
        if (recoveryTimer == nullptr || recoveryTimer->pending)
            return;
        recoveryTimer->pending = true;
        recoveryTimer->attempts = 0;
        recoveryTimer->startTimer (300);
    });
}

void SongAudioPlayer::endDeviceRecoverySuppression()
{
    // A device lost during suppression gets its recovery now. The exchange lets only the call that
    // actually ends the suppression do this.
    if (suppressDeviceRecovery.exchange (false) && ! deviceRunning.load())
        startRecovery();
}

int SongAudioPlayer::getRecoveryAttempts() const noexcept { return recoveryTimer != nullptr ? recoveryTimer->attempts : 0; }
bool SongAudioPlayer::isRecoveryPending() const noexcept { return recoveryTimer != nullptr && recoveryTimer->pending; }

void SongAudioPlayer::recoveryTick()
{
    auto& timer = *recoveryTimer;
    auto stop = [&timer]
    {
        timer.stopTimer();
        timer.pending = false;
        timer.attempts = 0;
    };

    auto* dm = engine.getDeviceManager();
    if (dm == nullptr)
    {
        stop();
        return;
    }

    // Also catches a restart whose audioDeviceAboutToStart ran on another thread, where stopping
    // the timer was only queued.
    if (auto* d = dm->getCurrentAudioDevice(); d != nullptr && d->isOpen() && deviceRunning.load())
    {
        stop();
        return;
    }

    // Attempts 1 to 8 restart the last device, 9 to 11 restore the audio device through the
    // engine, 12 falls back to the default device, and from 13 on the last device is restarted
    // again.
    const int n = ++timer.attempts;
    if (n <= 8 || n >= 13)
        dm->restartLastAudioDevice();
    else if (n <= 11)
        engine.restoreAudioDevice();
    else
        engine.fallBackToDefaultDevice();

    if (n >= 26)
    {
        juce::Logger::writeToLog ("Audio device recovery failed after retries.");
        stop();
        transport.setPlayState (TransportModel::DeviceUnavailable);
        return;
    }

    // A successful restart runs audioDeviceAboutToStart, which stops the timer.
    if (! timer.pending)
        return;
    // Waits 250 ms after attempts 1 to 5, 500 ms after 6 to 15 and 1000 ms after 16 to 25. With
    // the initial 300 ms, the waits before attempt 26 add up to about 16.5 s.
    timer.startTimer (n < 6 ? 250 : (n < 16 ? 500 : 1000));
}

//==============================================================================
void SongAudioPlayer::suspend()
{
    invalidatePlaybackSnapshot();
    // State and playhead are saved before the transport is stopped and the device closed, or the
    // restore would find Stopped instead of Playing.
    suspendWasPlaying = transport.getPlayState() == TransportModel::Playing;
    suspendPlayhead = transport.getPlayheadTime();
    transport.setPlayState (TransportModel::Stopped);
    if (auto* dm = engine.getDeviceManager())
        dm->closeAudioDevice();
    restoreOnStart = true;
}

// Does not open the device itself but lets the recovery timer do so after 300 ms. A recovery
// already under way keeps its count and timing.
void SongAudioPlayer::resume()
{
    invalidatePlaybackSnapshot();
    restoreOnStart = true;
    if (! recoveryTimer->pending)
    {
        recoveryTimer->pending = true;
        recoveryTimer->attempts = 0;
        recoveryTimer->startTimer (300);
    }
}

//==============================================================================
void SongAudioPlayer::playheadTimeChanged (double t)
{
    // Changes that come from playback itself must not seek; only moves from elsewhere do.
    if (reportInProgress)
        return;
    invalidatePlaybackSnapshot();
    setPlayPosition (t);
}

void SongAudioPlayer::playStateChanged (TransportModel::PlayState s)
{
    // Repeated notifications of the same state keep the published clock valid.
    if ((int) s != lastPlayState)
    {
        invalidatePlaybackSnapshot();
        lastPlayState = (int) s;
    }
}

// Scrubbing and loop changes alter how the position moves on, so a clock extrapolated from the old
// snapshot would drift; a later device callback publishes a fresh one.
void SongAudioPlayer::scrubbingChanged (bool) { invalidatePlaybackSnapshot(); }
void SongAudioPlayer::loopInnerRegionChanged (juce::Range<float>) { invalidatePlaybackSnapshot(); }
void SongAudioPlayer::loopRegionChanged (juce::Range<float>) { invalidatePlaybackSnapshot(); }
void SongAudioPlayer::loopingChanged (bool) { invalidatePlaybackSnapshot(); }
