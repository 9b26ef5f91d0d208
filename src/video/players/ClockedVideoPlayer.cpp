/*
 * Steers a media engine that runs on its own clock so that its picture follows the audio clock.
 * open makes and loads an engine; each update first turns the engine's events into state, then
 * compares the song's position with the engine's clock and answers with a seek, a jump or a small
 * rate change, and last takes the frame that is due for paint to draw. The clock is followed only
 * once the engine has reported canPlay and a snapshot has been set. Snapshot, image, status and
 * statistics each have a mutex of their own.
 */
#include "video/players/ClockedVideoPlayer.h"

#include "video/players/FfmpegMediaEngine.h"

#include <algorithm>
#include <cmath>

namespace video
{
namespace
{
// Measured in ticks from open and checked in pollEvents, so the time-out is noticed at an update
// and not by a timer.
constexpr double kLoadTimeoutSeconds = 10.0;
// A new block this far (or a frame, when longer) from the last one's heading is a clock that lost
// or made up time, not the jitter of a device's callbacks.
constexpr double kRestampSeconds = 0.02;
constexpr const char* kNoVideo = "No video loaded";
} // namespace

// A rate of 0 or less selects the high-resolution tick rate, so a caller with its own tick source
// has to pass that source's rate too.
ClockedVideoPlayer::ClockedVideoPlayer (EngineFactory factory, TickSource tickSource, std::int64_t rate)
    : makeEngine (factory ? std::move (factory) : EngineFactory ([] { return std::make_unique<FfmpegMediaEngine>(); })),
      ticks (tickSource ? std::move (tickSource) : TickSource ([] { return highResolutionTicks(); })),
      ticksPerSecond (rate > 0 ? rate : highResolutionTicksPerSecond())
{
}

ClockedVideoPlayer::~ClockedVideoPlayer() { close(); }

juce::Result ClockedVideoPlayer::open (const juce::File& f)
{
    // Closing comes first: it shuts the previous engine down and resets failed and the status,
    // which would wipe anything set before it.
    close();
    failed = false;
    if (! f.existsAsFile())
    {
        const auto text = juce::String ("The selected video file does not exist.");
        failed = true;
        setStatus (text);
        return juce::Result::fail (text);
    }

    engine = makeEngine();
    if (engine == nullptr)
        return failWith ("Could not create the video engine");
    // Success here only means that loading has begun; ready stays false until pollEvents sees
    // canPlay.
    if (const auto loaded = engine->load (f); loaded.failed())
        return failWith (loaded.getErrorMessage());

    file = f;
    loadStart = ticks();
    setStatus ("Loading " + f.getFileName() + "...");
    return juce::Result::ok();
}

juce::Result ClockedVideoPlayer::failWith (const juce::String& text)
{
    // close clears failed and writes its own status, so both are set after it.
    close();
    failed = true;
    setStatus (text);
    return juce::Result::fail (text);
}

// Can be called repeatedly and without an engine. The presentation switch and the target size are
// left alone and carry over to the next open.
void ClockedVideoPlayer::close()
{
    ready = false;
    failed = false;
    hasSnapshot = seekPending = seekQueued = enginePlaying = playAfterSeek = hasFollowed = false;
    // -1 differs from any count of 0 or more, so the first followClock after an open takes the
    // discontinuity branch and seeks to the song.
    lastDiscontinuity = -1;
    // With 0 here the first setRate reaches the new engine instead of being skipped as unchanged.
    currentRate = 0.0;
    if (engine != nullptr)
    {
        engine->shutdown();
        engine.reset();
    }
    nativeSize = outputSize = {};
    duration = 0.0;
    lastFrameTime = 0.0;
    frameIntervalAverage = 1.0 / 30.0;
    hasNominalFrameDuration = false;
    file = juce::File();
    loadStart = 0;
    {
        const std::lock_guard<std::mutex> lock (imageLock);
        shownImage = {};
    }
    {
        const std::lock_guard<std::mutex> lock (statsLock);
        stats = {};
    }
    setStatus (kNoVideo);
}

void ClockedVideoPlayer::setPlaybackSnapshot (const PlaybackSnapshot& s)
{
    const std::lock_guard<std::mutex> lock (clockLock);
    snapshot = s;
    hasSnapshot = true;
}

void ClockedVideoPlayer::setPresentationEnabled (bool enabled) { presentationEnabled = enabled; }

void ClockedVideoPlayer::setTargetSize (int width, int height)
{
    targetWidth = std::max (0, width);
    targetHeight = std::max (0, height);
}

juce::Point<int> ClockedVideoPlayer::fitOutputSize (juce::Point<int> native, juce::Point<int> target)
{
    if (target.x <= 0 || target.y <= 0 || native.x <= 0 || native.y <= 0)
        return native;
    // The smaller ratio wins, capped at 1: 3840x2160 into 1280x1000 gives min (0.463, 0.333, 1)
    // and so 1280x720.
    const double f = std::min ({ (double) target.y / native.y, (double) target.x / native.x, 1.0 });
    return { std::max (1, juce::roundToInt (f * native.x)), std::max (1, juce::roundToInt (f * native.y)) };
}

void ClockedVideoPlayer::update()
{
    // Runs before the ready test, because ready itself is set by an event taken here.
    pollEvents();
    if (engine == nullptr || ! ready)
        return;

    PlaybackSnapshot s;
    {
        const std::lock_guard<std::mutex> lock (clockLock);
        if (! hasSnapshot)
            return;
        s = snapshot;
    }

    if (presentationEnabled)
    {
        followClock (s);
        transferFrame();
    }
    else
    {
        // The clock is not followed while presentation is off. Once it is on again, followClock
        // finds enginePlaying false and restarts the engine, or seeks if the song has moved too
        // far.
        if (! engine->isPaused())
            engine->pause();
        enginePlaying = false;
    }
}

void ClockedVideoPlayer::pollEvents()
{
    if (engine == nullptr)
        return;
    // Taking the events clears them, so every flag has to be dealt with in this call.
    const auto events = engine->takeEvents();
    if (events.error)
    {
        ready = false;
        failed = true;
        setStatus ("Video engine error: " + events.errorText);
    }
    if (events.metadataChanged)
        refreshMetadata();
    // A canPlay that arrives together with an error, or after the time-out, is ignored: failed
    // holds until the next open or close.
    if (events.canPlay && ! failed)
    {
        refreshMetadata();
        ready = true;
        failed = false;
        loadStart = 0;
        setStatus ("Ready - clocked FFmpeg video-only frame server");
    }
    if (events.seeked)
    {
        seekPending = false;
        // A target queued meanwhile goes out first; playing then waits for that seek's own seeked
        // event.
        if (seekQueued)
        {
            seekQueued = false;
            seek (queuedTarget, playAfterSeek);
        }
        else if (playAfterSeek && hasSnapshot)
        {
            // The snapshot is read afresh because the song went on during the seek: a seek to 10.0
            // s that took 0.2 s starts the engine near 10.2 s at normal speed.
            PlaybackSnapshot s;
            {
                const std::lock_guard<std::mutex> lock (clockLock);
                s = snapshot;
            }
            setRate (s.speed);
            startEngineAt (songPositionNow (s));
        }
    }
    if (events.ended)
        setStatus ("End of video");

    // loadStart is 0 when no load is being timed, which keeps a closed or loaded player from
    // timing out.
    if (! ready && ! failed && loadStart != 0
        && (double) (ticks() - loadStart) >= kLoadTimeoutSeconds * (double) ticksPerSecond)
    {
        failed = true;
        loadStart = 0;
        setStatus ("Video engine timed out while loading the video");
    }
}

// Also called before every frame transfer, which is how a new target size reaches the engine;
// setOutputSize is called only when the fitted size changes.
void ClockedVideoPlayer::refreshMetadata()
{
    const auto d = engine->getDuration();
    if (std::isfinite (d) && d > 0.0)
        duration = d;
    // A stream that states its frame rate steps by it; otherwise the average of the intervals
    // between presented frames stands in.
    const auto nominal = engine->getFrameDuration();
    hasNominalFrameDuration = std::isfinite (nominal) && nominal > 0.0;
    if (hasNominalFrameDuration)
        frameIntervalAverage = nominal;
    nativeSize = engine->getNativeSize();
    const auto wanted = fitOutputSize (nativeSize, getTargetSize());
    if (wanted != outputSize && wanted.x > 0 && wanted.y > 0)
    {
        outputSize = wanted;
        engine->setOutputSize (outputSize);
    }
}

// currentRate changes only after the engine has accepted the rate, so a refused one is tried again
// at the next call.
bool ClockedVideoPlayer::setRate (double rate)
{
    if (std::abs (rate - currentRate) < 0.0001)
        return true;
    if (! engine->isRateSupported (rate))
    {
        setStatus ("Playback rate " + juce::String (rate, 3) + "x is not supported for this file");
        return false;
    }
    if (const auto r = engine->setRate (rate); r.failed())
    {
        setStatus ("Could not set playback rate (" + r.getErrorMessage() + ")");
        return false;
    }
    currentRate = rate;
    return true;
}

void ClockedVideoPlayer::seek (double time, bool play)
{
    const double t = clampToDuration (time, duration);
    // One seek runs at a time. A later request overwrites the queued one, so fast scrubbing costs
    // at most one further seek after the running one.
    if (seekPending)
    {
        queuedTarget = t;
        playAfterSeek = play;
        seekQueued = true;
        return;
    }
    engine->pause();
    enginePlaying = false;
    playAfterSeek = play;
    if (const auto r = engine->seek (t); r.failed())
    {
        setStatus ("Video seek failed (" + r.getErrorMessage() + ")");
        return;
    }
    seekPending = true;
    // Moved to the target at once, so the reported video time and drift do not show the old place
    // while the seek runs.
    lastFrameTime = t;
    {
        const std::lock_guard<std::mutex> lock (statsLock);
        stats.presentedFrameTime = t;
        stats.drift = 0.0;
        ++stats.seeks;
    }
}

double ClockedVideoPlayer::songPositionNow (const PlaybackSnapshot& s) const
{
    return isStillClock (s) ? s.position : extrapolatePlaybackPosition (s, ticks(), ticksPerSecond);
}

void ClockedVideoPlayer::startEngineAt (double songPosition)
{
    // Before the song's start the device is still playing what its buffer held: the engine waits
    // on the first frame, and followClock starts it once the song's sound begins. Started at
    // once, its own clock would run the buffer's length ahead and only the rate nudge would
    // bring it back, over seconds.
    if (songPosition < 0.0)
    {
        if (! engine->isPaused())
            engine->pause();
        enginePlaying = false;
        return;
    }
    engine->playFrom (clampToDuration (songPosition, duration));
    enginePlaying = true;
}

void ClockedVideoPlayer::followClock (const PlaybackSnapshot& s)
{
    const double songPosition = songPositionNow (s);
    // The unclamped position is kept beside the target, since the jump and startEngineAt test it
    // for a time before the song's start.
    const double target = clampToDuration (songPosition, duration);

    const double engineTime = engine->getCurrentTime();
    const double interval = frameIntervalAverage.load();
    {
        const std::lock_guard<std::mutex> lock (statsLock);
        stats.clockTime = target;
        stats.engineTime = engineTime;
        stats.presentedFrameTime = lastFrameTime;
        stats.drift = lastFrameTime - target;
        stats.frameDuration = interval;
        stats.frameRate = interval > 0.0 ? 1.0 / interval : 0.0;
        stats.width = nativeSize.x;
        stats.height = nativeSize.y;
    }

    // Both blocks are extrapolated to now and compared. At 30 fps the limit is 0.033 s: 12.00 s
    // expected against 11.90 s is a restamp, 11.99 s is jitter. A changed discontinuity count is
    // left to the seek below.
    const bool restamped = hasFollowed && followed.timeStamp != s.timeStamp && followed.discontinuityCount == s.discontinuityCount
                           && ! isStillClock (followed)
                           && std::abs (songPositionNow (followed) - songPosition) > std::max (interval, kRestampSeconds);
    // Stored after the comparison and before the early returns, so the next update checks against
    // the newest block whichever branch is taken.
    followed = s;
    hasFollowed = true;

    if (s.discontinuityCount != lastDiscontinuity)
    {
        lastDiscontinuity = s.discontinuityCount;
        setRate (s.speed);
        seek (target, s.playing && ! s.scrubbing);
        return;
    }
    // The engine is paused during a seek, so no distance is judged. A new discontinuity has
    // already been queued above.
    if (seekPending)
        return;

    double rate = juce::jlimit (0.01, 16.0, s.speed);
    if (isStillClock (s))
    {
        if (! engine->isPaused())
            engine->pause();
        enginePlaying = false;
        return;
    }

    // Positive when the engine is behind the song and has to run faster.
    const double error = target - engineTime;
    const double a = std::abs (error);
    // At 30 fps five frames are 0.167 s, so 0.25 s applies; at 10 fps the limit is 0.5 s.
    const bool beyondSeekDistance = a > std::max (5.0 * interval, 0.25);

    // A block that lands away from where the last one's clock was heading: the device lost time
    // (an underrun on a busy machine) or played missed time back to back. The engine's clock ran
    // on with the old heading; it moves to the song at once, without a seek (the picture holds
    // or skips a few frames), where a rate nudge would need seconds for a tenth of a second.
    // Beyond the seek distance it seeks: the frames of a clock moved that far back were dropped
    // as late while the engine ran ahead, and the picture would hold for the whole distance.
    if (restamped && ! beyondSeekDistance && enginePlaying && ! engine->isPaused() && songPosition >= 0.0)
    {
        engine->playFrom (target);
        return;
    }

    if (beyondSeekDistance)
    {
        seek (target, true);
        return;
    }
    // At 30 fps and speed 1, a lag of 0.03 s gives 1.01 and closes in about 3 s; one of 0.1 s
    // gives 1.02 and takes about 5 s. Within half a frame (at least 8 ms) the rate returns to the
    // song's own speed.
    const double step = a > 2.0 * interval ? 0.02 : 0.01;
    if (a > std::max (0.5 * interval, 0.008))
    {
        rate *= 1.0 + (error < 0.0 ? -step : step);
        // Counts changes of the nudged rate, not the updates that keep it.
        if (std::abs (rate - currentRate) >= 0.0001)
        {
            const std::lock_guard<std::mutex> lock (statsLock);
            ++stats.rateAdjustments;
        }
    }
    setRate (rate);
    if (enginePlaying && ! engine->isPaused())
        return;
    // From where the song is now, not from where the engine's clock stood.
    startEngineAt (songPosition);
}

void ClockedVideoPlayer::transferFrame()
{
    refreshMetadata();
    juce::Image image;
    double frameTime = 0.0;
    juce::String error;
    const auto tick = engine->takeFrame (image, frameTime, error);
    if (tick == ClockedMediaEngine::Tick::noNewFrame)
    {
        const std::lock_guard<std::mutex> lock (statsLock);
        ++stats.ticksWithoutNewFrame;
        return;
    }
    if (tick == ClockedMediaEngine::Tick::failed)
    {
        setStatus ("Video frame transfer failed (" + error + ")");
        return;
    }
    {
        const std::lock_guard<std::mutex> lock (imageLock);
        shownImage = image;
    }
    const double interval = frameTime - lastFrameTime.exchange (frameTime);
    // Intervals outside 1 to 200 ms, such as the step across a seek, would distort the average.
    // With 0.0333 s so far, an interval of 0.0417 s moves it to about 0.0341 s.
    if (! hasNominalFrameDuration && interval > 0.001 && interval < 0.2)
        frameIntervalAverage = 0.9 * frameIntervalAverage.load() + 0.1 * interval;

    const std::lock_guard<std::mutex> lock (statsLock);
    stats.presentedFrameTime = frameTime;
    // clockTime was stored by followClock earlier in the same update, so both times belong
    // together.
    stats.drift = frameTime - stats.clockTime;
    stats.frameDuration = frameIntervalAverage;
    ++stats.framesPresented;
}

void ClockedVideoPlayer::paint (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    g.setColour (juce::Colours::black);
    g.fillRect (bounds);
    const std::lock_guard<std::mutex> lock (imageLock);
    drawFittedImage (g, shownImage, bounds);
}

void ClockedVideoPlayer::setStatus (const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (statusLock);
    status = text;
}

juce::String ClockedVideoPlayer::getStatusText() const
{
    const std::lock_guard<std::mutex> lock (statusLock);
    return status;
}

VideoPlaybackStats ClockedVideoPlayer::getStatistics() const
{
    VideoPlaybackStats copy;
    {
        const std::lock_guard<std::mutex> lock (statsLock);
        copy = stats;
    }
    // The engine's counters go into the copy; added to stats they would pile up with every call.
    if (engine != nullptr)
        engine->addCounters (copy);
    return copy;
}

std::pair<double, double> ClockedVideoPlayer::getDisplaySize() const
{
    return { (double) nativeSize.x, (double) nativeSize.y };
}
} // namespace video
