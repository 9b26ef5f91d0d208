/*
 * Plays a video in step with an external audio clock by decoding on a background thread into a
 * short queue and picking, at each update, the newest frame that is due. A second thread performs
 * the reads, handed over one at a time through a mailbox, so that a hung read can be timed out or
 * abandoned. Seeks, pauses and stops are requested by flags under queueLock, then by waking the
 * decoder thread's waits. A generation number ties decoded frames to their seek. Chosen frames go
 * to the OpenGL surface or else to an image that paint draws.
 */
#include "video/players/ScheduledVideoPlayer.h"

#include "video/import/VideoAudioExtraction.h"
#include "video/players/FfmpegFrameConverter.h"
#include "video/players/GlVideoSurface.h"

extern "C"
{
#include <libavutil/error.h>
}

#include <chrono>
#include <cmath>
#include <system_error>

namespace video
{
namespace
{
// Playing needs a few frames in hand to ride out slow decodes; a still clock needs just the one it
// shows, so decoding rests there.
constexpr size_t kQueueWhilePlaying = 4;
constexpr size_t kQueueWhileStill = 1;
constexpr int kFailuresBeforeGivingUp = 10;
constexpr const char* kNoVideo = "No video loaded";
constexpr double kContextWaitMs = 2000.0;
/** Longest the picture waits, still, for a clock that landed behind it (seconds of playing). */
constexpr double kLongestWaitForClockSeconds = 0.25;

std::chrono::duration<double> seconds (double s) { return std::chrono::duration<double> (s); }
} // namespace

/** Hands one read at a time between the decoder thread and the reader thread that performs it;
    the decoder thread waits on it with a time-out and may abandon (flush) a read under way. */
struct AsyncReaderMailbox
{
    struct Result
    {
        VideoFrameReader::Outcome outcome = VideoFrameReader::Outcome::error;
        int error = 0;
        DecodedVideoFrame frame;
    };

    std::mutex lock;
    std::condition_variable changed;
    VideoFrameReader* reader = nullptr; // cleared before the reader goes
    std::optional<Result> result;
    bool flushed = false, cancelled = false;

    // requests to the reader thread
    bool readRequested = false, reading = false, flushRequested = false, quit = false;
    juce::Point<int> target;
    bool planes = false;
    VideoFormatInfo format;

    /** Reader thread: performs the reads asked for until quit. */
    void serve()
    {
        // The lock is held except during the read itself. Target size and format are copied first,
        // so the decoder thread can time out, abandon this read or write its next request without
        // touching what the read uses.
        std::unique_lock<std::mutex> l (lock);
        for (;;)
        {
            changed.wait (l, [this] { return quit || readRequested; });
            if (quit)
                return;
            readRequested = false;
            reading = true;
            reader->resume();
            reader->setPlanesWanted (planes);
            auto size = target;
            auto described = format;
            l.unlock();
            Result r;
            r.outcome = reader->read (r.frame, size, described, r.error);
            l.lock();
            reading = false;
            format = described;
            // An abandoned read's outcome is thrown away, whether it finished or failed, and
            // flushed tells the decoder thread that the reader is free again. Stored as a result,
            // it would hand the next request a frame from the old position.
            if (flushRequested)
            {
                flushRequested = false;
                flushed = true;
            }
            else
            {
                result = std::move (r);
            }
            changed.notify_all();
        }
    }

    /** Decoder thread, with lock held: drops a result and abandons the read under way (flushed
        follows when it has stopped). */
    void flushLocked()
    {
        result.reset();
        if (reading)
        {
            flushRequested = true;
            reader->abandon();
        }
        else
        {
            readRequested = false; // not taken up yet: it must not run beside the next seek
            flushed = true;
        }
        changed.notify_all();
    }
};

// Null factories fall back to the FFmpeg reader and the high-resolution clock, and a rate of 0 or
// less to that clock's rate. A caller with its own tick source must pass the matching rate, as
// elapsed seconds are ticks divided by it.
ScheduledVideoPlayer::ScheduledVideoPlayer (ReaderFactory factory, TickSource tickSource, std::int64_t rate, VideoReadTimeouts t)
    : makeReader (factory ? std::move (factory) : ReaderFactory ([] { return createFfmpegFrameReader(); })),
      ticks (tickSource ? std::move (tickSource) : TickSource ([] { return highResolutionTicks(); })),
      ticksPerSecond (rate > 0 ? rate : highResolutionTicksPerSecond()),
      timeouts (t),
      surface (std::make_unique<GlVideoSurface>()),
      imageConverter (std::make_unique<FfmpegFrameConverter>())
{
    surface->setVisible (false);
}

// The decoder thread captures this, so close must join it before the members are destroyed.
ScheduledVideoPlayer::~ScheduledVideoPlayer() { close(); }

//==============================================================================
juce::Result ScheduledVideoPlayer::open (const juce::File& file)
{
    close();
    if (! file.existsAsFile())
        return juce::Result::fail ("The selected video file does not exist.");
    openFile = file;
    failed = false;
    setStatus ("Opening " + file.getFileName() + " with the scheduled FFmpeg player...");
    if (auto started = startDecoder (file, std::nullopt); started.failed())
    {
        close();
        return started;
    }
    nativeFailed = nativeFallbackReported = false;
    surface->reset();
    showSurfaceIfAllowed();
    return juce::Result::ok();
}

void ScheduledVideoPlayer::close()
{
    // The thread goes first: it writes status, format, counters and the ready flag, so values
    // reset before the join could be overwritten by it.
    stopDecoder();
    ready = failed = transportPlaying = resyncRequested = false;
    duration = lastFrameTime = 0.0;
    {
        const std::lock_guard<std::mutex> l (queueLock);
        seekGeneration = 0;
    }
    // No count and no previous snapshot are known now, so the first snapshot whose count differs
    // from -1 is treated by update as a real jump and seeks to the song position.
    lastDiscontinuity = -1;
    hasPrevious = false;
    openFile = juce::File();
    stillClock = false;
    stillClockShared = false;
    consecutiveFailures = 0;
    heldFrame.reset();
    lastPresentationError = {};
    nativePresenting = planesWanted = false;
    nativeFailed = nativeFallbackReported = false;
    nativeError = {};
    contextWaitStart = -1.0;
    lastNativeFrame.reset();
    surface->clear();
    surface->setVisible (false);
    {
        const std::lock_guard<std::mutex> l (clockLock);
        snapshot = {};
        hasSnapshot = false;
    }
    {
        const std::lock_guard<std::mutex> l (imageLock);
        frameImage = {};
    }
    {
        const std::lock_guard<std::mutex> l (statsLock);
        stats = {};
    }
    {
        const std::lock_guard<std::mutex> l (formatLock);
        format = {};
    }
    frameWidth = frameHeight = 0;
    rateNumerator = 30;
    rateDenominator = 1;
    frameIntervalAverage = 1.0 / 30.0;
    hasNominalRate = false;
    setStatus (kNoVideo);
}

juce::Result ScheduledVideoPlayer::startDecoder (const juce::File& file, std::optional<double> startTime)
{
    failed = false;
    {
        const std::lock_guard<std::mutex> l (queueLock);
        stopRequested = false;
        seekRequested = startTime.has_value();
        if (startTime)
        {
            seekTarget = std::max (0.0, *startTime);
            ++seekGeneration;
        }
    }
    try
    {
        decoder = std::thread ([this, file] { runDecoder (file); });
    }
    catch (const std::system_error& e)
    {
        const auto text = "Could not start the video decoder thread: " + juce::String (e.what());
        fail (text);
        return juce::Result::fail (text);
    }
    return juce::Result::ok();
}

void ScheduledVideoPlayer::stopDecoder()
{
    std::shared_ptr<AsyncReaderMailbox> m;
    {
        const std::lock_guard<std::mutex> l (queueLock);
        // The flag must be up before the waits are broken: awaitFrame, once cancelled, asks
        // wantsDecoderBack and goes on waiting if nothing is wanted. The mailbox pointer is copied
        // so that its own lock is taken after queueLock is released.
        stopRequested = true;
        queue.clear();
        preview.reset();
        m = mailbox;
    }
    wake.notify_all();
    cancelMailboxWait();
    if (m != nullptr)
    {
        // Like cancelling the thread's synchronous I/O: an open or a read under way gives up.
        const std::lock_guard<std::mutex> l (m->lock);
        if (m->reader != nullptr)
            m->reader->interrupt();
    }
    if (decoder.joinable())
        decoder.join();
    const std::lock_guard<std::mutex> l (queueLock);
    stopRequested = decodingPaused = false;
    queue.clear();
    preview.reset();
    mailbox.reset();
}

// Breaks the wait in awaitFrame so that it looks at the request flags again. Callers set their
// flag under queueLock first; otherwise the decoder thread would wake, find nothing asked for and
// return to its wait.
void ScheduledVideoPlayer::cancelMailboxWait()
{
    std::shared_ptr<AsyncReaderMailbox> m;
    {
        const std::lock_guard<std::mutex> l (queueLock);
        m = mailbox;
    }
    if (m == nullptr)
        return;
    const std::lock_guard<std::mutex> l (m->lock);
    m->cancelled = true;
    m->changed.notify_all();
}

//==============================================================================
void ScheduledVideoPlayer::runDecoder (juce::File file)
{
    std::unique_ptr<VideoFrameReader> reader;
    auto box = std::make_shared<AsyncReaderMailbox>();
    try
    {
        reader = makeReader();
        if (reader == nullptr)
            throw std::bad_alloc();
        box->reader = reader.get();
        {
            const std::lock_guard<std::mutex> l (queueLock);
            mailbox = box;
        }
        decode (file, *box, *reader);
    }
    catch (const std::bad_alloc&)
    {
        setError ("The video decoder ran out of memory while opening or decoding");
    }
    catch (const std::exception& e)
    {
        setError ("Video decoder failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        setError ("Video decoder failed unexpectedly");
    }

    {
        const std::lock_guard<std::mutex> l (queueLock);
        if (mailbox == box)
            mailbox.reset();
    }
    const std::lock_guard<std::mutex> l (box->lock);
    // The message thread may still hold the shared mailbox. Cleared under its lock before the
    // reader is destroyed at the end of this function, the pointer makes a late interrupt find
    // null instead of a dead object.
    box->reader = nullptr;
}

/** The decoder thread's progress through one file. */
struct ScheduledVideoPlayer::DecodeState
{
    // firstFrameDone decides how a failure is reported and whether an end of stream is an error;
    // prerolling marks the first frame after a seek; formatTaken lets the description be taken
    // from a frame just once.
    bool endOfStream = false, firstFrameDone = false, prerolling = false, formatTaken = false;
    double prerollThreshold = -1.0;
    AsyncReaderMailbox::Result read; // the last read's result
};

bool ScheduledVideoPlayer::isStopping() const
{
    const std::lock_guard<std::mutex> l (queueLock);
    return stopRequested;
}

// Tells awaitFrame whether a cancel has an open request behind it. A seek already taken by
// awaitWork has its flag cleared and so does not count.
bool ScheduledVideoPlayer::wantsDecoderBack() const
{
    const std::lock_guard<std::mutex> l (queueLock);
    return stopRequested || seekRequested || decodingPaused;
}

bool ScheduledVideoPlayer::takeStream (const juce::File& file, VideoFrameReader& reader)
{
    VideoFrameReader::Stream stream;
    // The open runs on the decoder thread itself, before the reader thread exists, so stopDecoder
    // cuts it short through interrupt. An open that fails during a stop is not reported as an
    // error.
    if (const auto opened = reader.open (file, stream); opened.failed())
    {
        if (! isStopping())
            setError (opened.getErrorMessage());
        return false;
    }
    {
        const std::lock_guard<std::mutex> l (formatLock);
        format = stream.format;
    }
    frameWidth = stream.format.frameWidth;
    frameHeight = stream.format.frameHeight;
    // A rate of 30000/1001 gives an interval of 1001/30000, about 0.0334 s, and hasNominalRate
    // then keeps presentFrameFor from averaging over it. Without a usable rate the default
    // interval stays until shown frames correct it.
    if (stream.rateNumerator > 0 && stream.rateDenominator != 0)
    {
        rateNumerator = (std::uint32_t) stream.rateNumerator;
        rateDenominator = (std::uint32_t) stream.rateDenominator;
        frameIntervalAverage = (double) stream.rateDenominator / stream.rateNumerator;
        hasNominalRate = true;
    }
    if (std::isfinite (stream.duration) && stream.duration > 0.0)
        duration = stream.duration;
    return true;
}

void ScheduledVideoPlayer::failDecoding (const DecodeState& state, int code)
{
    if (state.firstFrameDone)
    {
        {
            const std::lock_guard<std::mutex> l (statsLock);
            ++stats.decodeErrors;
        }
        fail (withFfmpegError ("Video decode failed", code));
    }
    else
    {
        setError (withFfmpegError ("Could not decode a video frame", code));
    }
}

bool ScheduledVideoPlayer::awaitWork (const DecodeState& state, double& target, std::uint64_t& generation)
{
    std::unique_lock<std::mutex> l (queueLock);
    // Wakes for a stop, a seek, or room in the queue. At the end of the stream room alone is not
    // enough, and the thread sleeps until a seek or a stop. The limit is 4 frames while playing
    // and 1 while still.
    wake.wait (l, [&]
    {
        const auto limit = transportPlaying ? kQueueWhilePlaying : kQueueWhileStill;
        return stopRequested || seekRequested || (! decodingPaused && ! state.endOfStream && queue.size() < limit);
    });
    if (stopRequested)
        return false;
    // Read under the same lock as the target, so the frames that follow can be matched with
    // exactly this request. Several seeks made before the thread gets here merge into the newest
    // target.
    generation = seekGeneration;
    if (seekRequested)
    {
        target = seekTarget;
        seekRequested = false;
        queue.clear();
        const std::lock_guard<std::mutex> s (statsLock);
        stats.queueDepth = 0;
    }
    return true;
}

ScheduledVideoPlayer::ReadWait ScheduledVideoPlayer::awaitFrame (AsyncReaderMailbox& m, DecodeState& state)
{
    // Returns result when a read finished, retry when a newer request interrupted it, and timedOut
    // when the deadline passed or an abandoned read would not stop. The deadline is fixed once, so
    // repeated cancels do not extend it.
    std::unique_lock<std::mutex> l (m.lock);
    m.target = getTargetSize();
    m.planes = planesWanted;
    m.readRequested = true;
    m.changed.notify_all();
    const auto deadline = std::chrono::steady_clock::now()
                        + std::chrono::duration_cast<std::chrono::steady_clock::duration> (seconds (timeouts.readSeconds));
    bool abandoned = false;
    while (m.changed.wait_until (l, deadline, [&] { return m.result.has_value() || m.cancelled; }) && ! m.result.has_value())
    {
        // A cancel comes after the request it serves, so it may find that request already
        // taken up (the seek this read follows): abandoning the read then would lose the
        // seek's first frame, as the decoder reads on without seeking again.
        m.cancelled = false;
        // wantsDecoderBack takes queueLock, so the mailbox lock is released first and the two are
        // not held together. A result may arrive in the gap, which is why it is looked for again
        // before abandoned is acted on.
        l.unlock();
        abandoned = wantsDecoderBack();
        l.lock();
        if (abandoned)
            break;
    }
    if (m.result.has_value())
    {
        state.read = std::move (*m.result);
        m.result.reset();
        m.cancelled = false;
        if (! state.formatTaken && state.read.outcome == VideoFrameReader::Outcome::frame)
        {
            state.formatTaken = true;
            const std::lock_guard<std::mutex> f (formatLock);
            format = m.format;
            frameWidth = format.frameWidth;
            frameHeight = format.frameHeight;
        }
        return ReadWait::result;
    }
    if (abandoned) // a seek, a pause or the stop wants the decoder back
    {
        // A flushed left from an earlier abandonment would end the wait below before this read has
        // stopped.
        m.flushed = m.cancelled = false;
        m.flushLocked();
        l.unlock();
        if (isStopping())
            return ReadWait::retry;
        // Only the read's end lets the decoder go on: the reader serves one call at a time,
        // and a seek or read beside an abandoned one would run on the same demuxer.
        l.lock();
        if (m.changed.wait_for (l, seconds (timeouts.flushSeconds), [&] { return m.flushed; }))
        {
            m.cancelled = false;
            return ReadWait::retry;
        }
        return ReadWait::timedOut;
    }
    m.flushLocked();
    return ReadWait::timedOut;
}

void ScheduledVideoPlayer::queueFrame (DecodeState& state, std::uint64_t generation)
{
    auto& frame = state.read.frame;
    // Written as a negation so that a NaN duration is replaced too.
    if (! (frame.duration > 0.0))
        frame.duration = frameIntervalAverage;
    {
        const std::lock_guard<std::mutex> l (statsLock);
        ++stats.framesDecoded;
    }
    // The first frame after a seek may come from a key frame well before the target. While the
    // clock is still it is offered as a preview, so scrubbing can show something before the exact
    // frame is reached; presentFrameFor decides whether it fits.
    if (state.prerolling)
    {
        // Only for the seek it was decoded for: a newer one pending may be far from it.
        const std::lock_guard<std::mutex> l (queueLock);
        if (! stopRequested && stillClockShared && generation == seekGeneration && ! seekRequested)
            preview = frame;
        state.prerolling = false;
    }

    // Example at 30 fps with a seek to 2.0 s: the threshold is about 1.982. The frame at 1.933
    // ends at 1.967 and is dropped; the one at 1.967 ends at 2.0 and is kept.
    if (frame.time + frame.duration < state.prerollThreshold)
        return; // ends before the target: dropped

    bool appendedFirst = false;
    {
        const std::lock_guard<std::mutex> l (queueLock);
        // A frame decoded for a seek that a newer one replaced is dropped.
        const bool forThisSeek = generation == seekGeneration && ! seekRequested && ! stopRequested;
        // Checked against the larger limit: if the transport paused during the read, the frame is
        // still taken instead of being lost.
        if (forThisSeek && queue.size() < kQueueWhilePlaying)
        {
            queue.push_back (std::move (frame));
            {
                const std::lock_guard<std::mutex> s (statsLock);
                stats.queueDepth = (std::int64_t) queue.size();
                stats.maxQueueDepth = std::max<std::uint64_t> (stats.maxQueueDepth, queue.size());
            }
            if (! state.firstFrameDone)
            {
                state.firstFrameDone = appendedFirst = true;
                // With the view hidden, one frame is enough to make the player ready; decoding
                // then rests until the view returns.
                if (! presentationEnabled)
                    decodingPaused = true;
            }
        }
        state.prerollThreshold = -1.0;
    }
    if (appendedFirst)
    {
        // The status first: whoever sees the player ready reads the status that goes with it.
        setStatus ("Ready - sequential FFmpeg decoder, audio-clock frame scheduler");
        setError ({});
        ready = true;
    }
    wake.notify_all();
}

void ScheduledVideoPlayer::decode (const juce::File& file, AsyncReaderMailbox& m, VideoFrameReader& reader)
{
    if (! takeStream (file, reader))
        return;

    // The reader thread performs the reads, so that a read that hangs can be given up on.
    std::thread readerThread ([&m] { m.serve(); });
    // Runs on every way out of decode, exceptions included. The join must come before runDecoder
    // destroys the reader, and a std::thread still joinable when destroyed would end the program.
    struct StopReader
    {
        AsyncReaderMailbox& m;
        std::thread& t;
        ~StopReader()
        {
            {
                const std::lock_guard<std::mutex> l (m.lock);
                m.quit = true;
                if (m.reading)
                    m.reader->interrupt();
                m.changed.notify_all();
            }
            t.join();
        }
    } stopReader { m, readerThread };

    DecodeState state;
    for (;;)
    {
        double target = -1.0;
        std::uint64_t generation = 0;
        if (! awaitWork (state, target, generation))
            return;

        if (target >= 0.0)
        {
            reader.resume(); // an abandoned read's interrupt must not fail the seek
            // The seek runs here on the decoder thread. No read is under way beside it, because
            // awaitFrame lets the loop go on only after the read has ended, or on a stop, which
            // awaitWork catches first.
            if (const int code = reader.seek (target); code < 0)
            {
                setStatus (withFfmpegError ("Video seek failed", code));
                continue;
            }
            state.endOfStream = false;
            state.prerolling = true;
            state.prerollThreshold = std::max (0.0, target - 0.55 * frameIntervalAverage.load());
        }

        const auto wait = awaitFrame (m, state);
        if (wait == ReadWait::retry)
            continue;
        if (wait == ReadWait::timedOut)
            return failDecoding (state, AVERROR (ETIMEDOUT));

        if (state.read.outcome == VideoFrameReader::Outcome::error)
            return failDecoding (state, state.read.error);
        if (state.read.outcome == VideoFrameReader::Outcome::endOfStream)
        {
            if (! state.firstFrameDone)
                return setError ("The video reached its end before decoding a frame");
            state.endOfStream = true; // waits for a seek
            continue;
        }
        queueFrame (state, generation);
    }
}

//==============================================================================
void ScheduledVideoPlayer::setPlaybackSnapshot (const PlaybackSnapshot& s)
{
    {
        const std::lock_guard<std::mutex> l (clockLock);
        snapshot = s;
        hasSnapshot = true;
    }
    if (transportPlaying.exchange (s.playing) != s.playing)
    {
        // The decoder's queue limit changes.
        const std::lock_guard<std::mutex> l (queueLock);
        // Notified under the lock although the flag was set outside it: the decoder thread then
        // cannot be between testing the old limit and going to sleep, where the wake would be
        // lost.
        wake.notify_all();
    }
}

void ScheduledVideoPlayer::setPresentationEnabled (bool on)
{
    const bool old = presentationEnabled.exchange (on);
    // A player that is not ready yet is left decoding, so that it can reach its first frame while
    // hidden; queueFrame pauses it then.
    if (old && ! on && ready)
    {
        heldFrame.reset();
        {
            const std::lock_guard<std::mutex> l (queueLock);
            decodingPaused = true;
            queue.clear();
            preview.reset();
        }
        {
            const std::lock_guard<std::mutex> l (statsLock);
            stats.queueDepth = 0;
        }
        wake.notify_all();
        cancelMailboxWait();
    }
    showSurfaceIfAllowed();
    if (old && ! on)
        nativePresenting = false;
    else if (! old && on)
    {
        if (ready)
        {
            // The clock may have moved on while hidden and the queue was dropped, so the next
            // update seeks to the current position. requestSeek also lifts the pause.
            resyncRequested = true;
        }
        else
        {
            {
                const std::lock_guard<std::mutex> l (queueLock);
                decodingPaused = false;
            }
            wake.notify_all();
        }
    }
}

void ScheduledVideoPlayer::setTargetSize (int width, int height)
{
    targetWidth = std::max (0, width);
    targetHeight = std::max (0, height);
}

double ScheduledVideoPlayer::clockTimeNow (const PlaybackSnapshot& s) const
{
    return clampToDuration (extrapolatePlaybackPosition (s, ticks(), ticksPerSecond), duration);
}

void ScheduledVideoPlayer::update()
{
    PlaybackSnapshot s;
    {
        const std::lock_guard<std::mutex> l (clockLock);
        if (! hasSnapshot)
            return;
        s = snapshot;
    }
    if (! ready)
        return;
    // Done before planesWanted is worked out, so that a failed surface already counts and the
    // decoder is no longer asked for planes.
    takeNativeFailure();
    planesWanted = canPresentNatively();
    const double x = clockTimeNow (s);
    if (! presentationEnabled)
    {
        previousSnapshot = s;
        hasPrevious = true;
        return;
    }

    stillClock = isStillClock (s);
    stillClockShared = stillClock;

    const double interval = frameIntervalAverage;
    if (resyncRequested.exchange (false))
    {
        requestSeek (x);
    }
    else if (s.discontinuityCount != lastDiscontinuity)
    {
        // A jump that continues where the previous clock was heading (a speed change, a restamp)
        // keeps the queue; a real jump, or one back behind the shown frame, seeks.
        bool seek = true;
        if (hasPrevious)
        {
            // At 30 fps the tolerance is 2.5 × 0.0333, about 0.083 s; at 60 fps the floor of 0.075
            // s applies. A clock predicted at 10.00 that now reads 10.05 keeps the queue, while
            // 10.20 seeks. The second test also seeks when the new position lies more than three
            // quarters of a frame behind the picture.
            const double predicted = extrapolatePlaybackPosition (previousSnapshot, s.timeStamp, ticksPerSecond);
            if (std::abs (x - predicted) <= std::max (2.5 * interval, 0.075) && x >= lastFrameTime - 0.75 * interval)
                seek = false;
        }
        if (seek)
            requestSeek (x);
    }
    else if (! stillClock && lastFrameTime != frameTimeAtLastSeek
             && lastFrameTime - x > std::max (2.0 * interval, kLongestWaitForClockSeconds * s.speed))
    {
        // The clock landed well behind the picture with no jump of its own: the device lost time
        // in an underrun while the clock ran on from its last block. The queued frames all lie
        // ahead, and the picture would stand still until the clock came back to it: decode from
        // the clock instead (once per shown frame: the seek's own frames show later).
        requestSeek (x);
    }
    // Recorded after a resync too, so that a jump made while hidden does not cause a second seek
    // at the next update.
    lastDiscontinuity = s.discontinuityCount;
    previousSnapshot = s;
    hasPrevious = true;

    presentFrameFor (x);

    const double last = lastFrameTime;
    const double average = frameIntervalAverage;
    const std::lock_guard<std::mutex> l (statsLock);
    stats.clockTime = x;
    stats.engineTime = stats.presentedFrameTime = last;
    // Positive when the picture is ahead: a frame at 1.00 against a clock at 1.02 gives -0.02.
    stats.drift = last - x;
    stats.frameDuration = average;
    stats.frameRate = rateDenominator.load() == 0 ? 0.0 : (double) rateNumerator.load() / rateDenominator.load();
    stats.width = (std::int32_t) frameWidth.load();
    stats.height = (std::int32_t) frameHeight.load();
}

void ScheduledVideoPlayer::requestSeek (double time)
{
    // update compares this with lastFrameTime, so a picture ahead of a running clock causes one
    // seek and no more until another frame is shown. At 30 fps the lead allowed is 0.25 s at
    // normal speed and 0.5 s at double speed, both 0.25 s of real time.
    frameTimeAtLastSeek = lastFrameTime;
    heldFrame.reset();
    {
        const std::lock_guard<std::mutex> l (queueLock);
        seekTarget = time;
        seekRequested = true;
        decodingPaused = false;
        // The new number makes queueFrame reject a frame whose read began before this request.
        ++seekGeneration;
        queue.clear();
        preview.reset(); // decoded for the seek this one replaces
    }
    {
        const std::lock_guard<std::mutex> l (imageLock);
        frameImage = {};
    }
    {
        const std::lock_guard<std::mutex> l (statsLock);
        ++stats.seeks;
        stats.queueDepth = 0;
    }
    wake.notify_all();
    cancelMailboxWait();
}

// Accepts a frame between the one last shown and the clock, with 0.6 of a frame to spare at both
// ends, so that scrubbing moves towards the target without going back or past it. With an interval
// of 0.04 and last 5.0, x 8.0 accepts 4.976 to 8.024 and x 2.0 accepts 1.976 to 5.024.
bool ScheduledVideoPlayer::frameFitsStill (double frameTime, double x, double last, double interval)
{
    const double tolerance = 0.6 * interval;
    if (x >= last)
        return last - tolerance <= frameTime && frameTime <= x + tolerance;
    return x - tolerance <= frameTime && frameTime <= last + tolerance;
}

void ScheduledVideoPlayer::presentFrameFor (double x)
{
    const double interval = frameIntervalAverage;
    const double last = lastFrameTime;
    auto candidate = std::move (heldFrame);
    heldFrame.reset();
    if (candidate && stillClock && ! frameFitsStill (candidate->time, x, last, interval))
        candidate.reset();

    std::uint64_t replaced = 0;
    bool starved = false;
    size_t depth = 0;
    {
        const std::lock_guard<std::mutex> l (queueLock);
        if (preview)
        {
            if (stillClock && frameFitsStill (preview->time, x, last, interval))
                candidate = std::move (preview);
            preview.reset();
        }
        // Takes frames up to half an interval early. At 30 fps and x = 1.000 the limit is 1.017:
        // of 0.967, 1.000 and 1.033 the second is shown, the first counts as dropped late and the
        // third stays queued.
        while (! queue.empty() && queue.front().time <= x + 0.5 * interval)
        {
            if (candidate)
                ++replaced;
            candidate = std::move (queue.front());
            queue.pop_front();
        }
        // An empty queue is expected near the end, so a shortage counts only while more than one
        // frame remains before duration; with an unknown duration of 0 it is not counted.
        starved = ! candidate && ! stillClock && queue.empty() && duration > interval + x;
        depth = queue.size();
    }
    {
        const std::lock_guard<std::mutex> l (statsLock);
        stats.framesDroppedLate += replaced;
        stats.queueDepth = (std::int64_t) depth;
        if (! candidate)
            ++stats.ticksWithoutNewFrame;
        if (starved)
            ++stats.starvedTicks;
    }
    if (! candidate)
        return;

    wake.notify_all(); // room in the queue
    switch (presentFrame (*candidate))
    {
        case Presented::putOff:
        {
            const std::lock_guard<std::mutex> l (statsLock);
            ++stats.presentationRetries;
            // Kept without counting towards the failures in a row; the next update tries it again.
            heldFrame = std::move (candidate);
            break;
        }
        case Presented::failed:
        {
            {
                const std::lock_guard<std::mutex> l (statsLock);
                ++stats.presentationFailures;
            }
            // Equality makes this report once, at the tenth failure in a row; a shown frame starts
            // the count anew.
            if (++consecutiveFailures == kFailuresBeforeGivingUp)
            {
                juce::String text ("Video presentation failed repeatedly; requesting backend fallback");
                if (lastPresentationError.isNotEmpty())
                    text << ": " << lastPresentationError;
                fail (text);
            }
            break;
        }
        case Presented::shown:
        {
            consecutiveFailures = 0;
            const double t = candidate->time;
            // The limits of 1 ms and 0.2 s leave out repeated frames, steps backwards and jumps.
            // The average moves by a tenth: 0.0333 with a step of 0.040 becomes about 0.034.
            const double step = t - lastFrameTime.exchange (t);
            // A stream that states its rate steps by it (the frame step's length); others by the
            // average of the intervals shown.
            if (! hasNominalRate && step > 0.001 && step < 0.2)
                frameIntervalAverage = 0.9 * frameIntervalAverage.load() + 0.1 * step;
            const std::lock_guard<std::mutex> l (statsLock);
            stats.presentedFrameTime = t;
            stats.frameDuration = frameIntervalAverage;
            ++stats.framesPresented;
            break;
        }
    }
}

// When OpenGL fails, the same frame goes on to the image path and gets a second way to the screen.
// A frame put off returns before that and leaves the native path in force.
ScheduledVideoPlayer::Presented ScheduledVideoPlayer::presentFrame (const DecodedVideoFrame& frame)
{
    if (frame.planes != nullptr && canPresentNatively())
    {
        const auto r = presentNative (frame);
        if (r != Presented::failed)
            return r;
        leaveNative();
    }
    return presentImage (frame) ? Presented::shown : Presented::failed;
}

// Holds until close, open or setNativePresentationEnabled (true) clears nativeFailed; until then
// frames are shown as images.
void ScheduledVideoPlayer::leaveNative()
{
    nativeFailed = true;
    nativePresenting = planesWanted = false;
    lastNativeFrame.reset();
    surface->setVisible (false);
}

// A surface without a peer is not in a window, so it has nowhere to present. This asks the
// component itself and is called on the message thread; the decoder thread reads planesWanted
// instead.
bool ScheduledVideoPlayer::canPresentNatively() const
{
    return nativeAllowed && ! nativeFailed && surface->isShowing() && surface->getPeer() != nullptr;
}

ScheduledVideoPlayer::Presented ScheduledVideoPlayer::presentNative (const DecodedVideoFrame& frame)
{
    switch (surface->getState())
    {
        case GlVideoSurface::State::failed:
            nativeError = surface->getError();
            return Presented::failed;
        case GlVideoSurface::State::waiting:
        {
            // The context comes up on the GL thread once the surface shows; none after a while
            // means there is no OpenGL here.
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (contextWaitStart < 0.0)
                contextWaitStart = now;
            // The first waiting call starts the clock; up to 2000 ms after it the frame is held,
            // later the player turns to images.
            if (now - contextWaitStart <= kContextWaitMs)
                return Presented::putOff;
            nativeError = "No OpenGL context for the video picture";
            return Presented::failed;
        }
        case GlVideoSurface::State::ready: break;
    }
    contextWaitStart = -1.0; // a context that goes with a hidden window gets its time again
    surface->show (frame.planes, getFormatInfo());
    lastNativeFrame = frame;
    {
        const std::lock_guard<std::mutex> l (imageLock);
        frameImage = {};
    }
    // The exchange reports the change to native alone, so the status is not rebuilt for each
    // frame.
    if (! nativePresenting.exchange (true))
        setStatus ("Ready - scheduled FFmpeg decoder, audio-clock scheduler, OpenGL presentation (" + surface->getRendererName()
                   + ", " + juce::String (surface->getWidth()) + "x" + juce::String (surface->getHeight()) + ")");
    return Presented::shown;
}

void ScheduledVideoPlayer::takeNativeFailure()
{
    // An upload fails on the GL thread after its frame was handed over: that frame is shown
    // again as an image.
    if (nativeFailed || ! nativePresenting || surface->getState() != GlVideoSurface::State::failed)
        return;
    nativeError = surface->getError();
    // Taken out before leaveNative, which resets it.
    auto frame = std::move (lastNativeFrame);
    leaveNative();
    if (frame)
        presentImage (*frame);
}

bool ScheduledVideoPlayer::presentImage (const DecodedVideoFrame& frame)
{
    // The frame may carry an image already; with planes alone the conversion happens here, at the
    // current target size. A frame with neither fails with the error it carries.
    auto image = frame.image;
    int error = frame.conversionError;
    if (! image.isValid() && frame.planes != nullptr)
        image = imageConverter->convert (*frame.planes, getFormatInfo(), getTargetSize(), error);
    if (! image.isValid())
    {
        lastPresentationError = error < 0 ? withFfmpegError ("Could not convert the video frame", error)
                                          : juce::String ("Could not convert the video frame");
        setStatus (lastPresentationError);
        return false;
    }
    {
        const std::lock_guard<std::mutex> l (imageLock);
        frameImage = image;
    }
    // Says why OpenGL was left, once, and only after an image has been made.
    if (nativeFailed && ! nativeFallbackReported)
    {
        setStatus ("Ready - JUCE image presentation fallback: " + nativeError);
        nativeFallbackReported = true;
    }
    return true;
}

void ScheduledVideoPlayer::showSurfaceIfAllowed()
{
    // The surface shows only while a file is open, the view is on screen and OpenGL is both
    // allowed and not given up.
    surface->setVisible (nativeAllowed && ! nativeFailed && presentationEnabled && openFile != juce::File());
}

void ScheduledVideoPlayer::setNativePresentationEnabled (bool on)
{
    nativeAllowed = on;
    if (on)
    {
        // Allowing it again also forgets an earlier failure, so OpenGL gets another try.
        nativeFailed = nativeFallbackReported = false;
        surface->reset();
    }
    else
    {
        nativePresenting = planesWanted = false;
        lastNativeFrame.reset();
    }
    showSurfaceIfAllowed();
}

void ScheduledVideoPlayer::attachNativeSurface() { showSurfaceIfAllowed(); }

juce::Component* ScheduledVideoPlayer::getNativeComponent() { return surface.get(); }

void ScheduledVideoPlayer::paint (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.setColour (juce::Colours::black);
    g.fillRect (bounds);
    if (! presentationEnabled)
        return;
    const std::lock_guard<std::mutex> l (imageLock);
    drawFittedImage (g, frameImage, bounds);
}

//==============================================================================
void ScheduledVideoPlayer::setStatus (const juce::String& text)
{
    const std::lock_guard<std::mutex> l (statusLock);
    status = text;
}

// An empty text clears the failure and leaves ready and the status alone; any other text goes to
// fail.
void ScheduledVideoPlayer::setError (const juce::String& text)
{
    if (text.isEmpty())
    {
        failed = false;
        return;
    }
    fail (text);
}

// Called from both the message and the decoder thread. With ready down, update returns before it
// seeks or presents.
void ScheduledVideoPlayer::fail (const juce::String& text)
{
    ready = false;
    failed = true;
    setStatus (text);
}

juce::String ScheduledVideoPlayer::getBackendDescription() const
{
    if (nativePresenting)
        return "Scheduled FFmpeg OpenGL scheduler (" + surface->getRendererName() + ")";
    return "Scheduled FFmpeg JUCE-image scheduler (software decoding)";
}

juce::String ScheduledVideoPlayer::getStatusText() const
{
    const std::lock_guard<std::mutex> l (statusLock);
    return status;
}

VideoPlaybackStats ScheduledVideoPlayer::getStatistics() const
{
    const std::lock_guard<std::mutex> l (statsLock);
    return stats;
}

VideoFormatInfo ScheduledVideoPlayer::getFormatInfo() const
{
    const std::lock_guard<std::mutex> l (formatLock);
    return format;
}

std::pair<double, double> ScheduledVideoPlayer::getDisplaySize() const
{
    const std::lock_guard<std::mutex> l (formatLock);
    return { format.displayWidth, format.displayHeight };
}
} // namespace video
