#include "video/players/FfmpegMediaEngine.h"

#include "video/import/VideoAudioExtraction.h"
#include "video/players/FfmpegFrameConverter.h"
#include "video/players/FfmpegVideoDecoder.h"

extern "C"
{
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>

namespace video
{
namespace
{
constexpr size_t kQueueAhead = 4;

double ticksToSeconds (std::int64_t ticks) { return (double) ticks / (double) highResolutionTicksPerSecond(); }
} // namespace

FfmpegMediaEngine::FfmpegMediaEngine() = default;

FfmpegMediaEngine::~FfmpegMediaEngine() { shutdown(); }

juce::Result FfmpegMediaEngine::load (const juce::File& file)
{
    shutdown();
    {
        // Nothing of the file before carries over (a stale end of stream would stall the decoder);
        // the output size asked for stays.
        const std::lock_guard<std::mutex> l (lock);
        stopping = false;
        pending = {};
        duration = frameDuration = 0.0;
        nativeSize = {};
        playing = endReported = false;
        rate = 1.0;
        anchorMedia = 0.0;
        anchorTicks = highResolutionTicks();
        queue.clear();
        endOfStream = seekRequested = handedSinceSeek = false;
        seekTarget = 0.0;
        framesDecoded = decodeErrors = droppedLate = maxQueue = 0;
        timing = {};
    }
    thread = std::thread ([this, file] { run (file); });
    return juce::Result::ok();
}

void FfmpegMediaEngine::shutdown()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
    const std::lock_guard<std::mutex> l (lock);
    queue.clear();
}

void FfmpegMediaEngine::setError (const juce::String& text)
{
    const std::lock_guard<std::mutex> l (lock);
    pending.error = true;
    pending.errorText = text;
}

void FfmpegMediaEngine::run (juce::File file)
{
    FfmpegVideoDecoder d;
    FfmpegFrameConverter converter;
    if (const auto opened = d.open (file); opened.failed())
        return setError (opened.getErrorMessage());

    VideoFormatInfo format = d.describe();
    {
        const std::lock_guard<std::mutex> l (lock);
        duration = d.getDuration();
        frameDuration = d.getNominalFrameDuration();
        const auto [w, h] = format.computeDisplaySize();
        nativeSize = { std::max (1, juce::roundToInt (w)), std::max (1, juce::roundToInt (h)) };
        pending.metadataChanged = true;
    }

    bool first = true;
    for (;;)
    {
        double target = -1.0;
        std::uint64_t generation = 0;
        juce::Point<int> size;
        {
            std::unique_lock<std::mutex> l (lock);
            waitForRoom (l);
            if (stopping)
                return;
            if (seekRequested)
            {
                seekRequested = false;
                target = seekTarget;
                generation = seekGeneration;
                queue.clear();
                endOfStream = false;
            }
            size = outputSize;
        }

        if (target >= 0.0)
        {
            d.seek (target);
        }

        // Decode the next frame; after a seek, the first one that covers the target, or the last
        // one when the stream ends before the target.
        for (;;)
        {
            const auto start = highResolutionTicks();
            const int got = d.next();
            const auto decoded = highResolutionTicks();
            const bool lastBeforeTarget = got == 0 && target >= 0.0 && d.takeHeld();
            if (got <= 0 && ! lastBeforeTarget)
            {
                const std::lock_guard<std::mutex> l (lock);
                if (got < 0 && first)
                {
                    pending.error = true;
                    pending.errorText = withFfmpegError ("Could not decode the video", got);
                    return;
                }
                if (got < 0)
                    ++decodeErrors;
                endOfStream = true;
                if (target >= 0.0 && generation == seekGeneration)
                    pending.seeked = true;
                if (first)
                {
                    pending.error = true;
                    pending.errorText = "The video has no frames";
                    return;
                }
                break;
            }
            const double time = d.frameTime();
            const double step = stepOrDefault();
            // The frame shown at a time is the one nearest to it: due half a frame early.
            if (target >= 0.0 && ! lastBeforeTarget && time + 0.5 * step <= target)
            {
                d.hold();
                const std::lock_guard<std::mutex> l (lock);
                if (stopping || seekRequested)
                    break;
                continue;
            }
            if (first)
                format = d.describe(); // the decoded picture's own colours and size
            int converterError = 0;
            auto image = converter.convert (*d.getFrame(), format, size, converterError);
            const auto converted = highResolutionTicks();
            av_frame_unref (d.getFrame());
            d.dropHeld();

            const std::lock_guard<std::mutex> l (lock);
            timing.decodeMs += ticksToSeconds (decoded - start) * 1000.0;
            timing.convertMs += ticksToSeconds (converted - decoded) * 1000.0;
            ++timing.frames;
            if (! image.isValid())
            {
                ++decodeErrors;
                break;
            }
            ++framesDecoded;
            if (seekRequested)
                break; // a newer seek makes this frame useless
            queue.push_back ({ image, time });
            maxQueue = std::max<std::uint64_t> (maxQueue, queue.size());
            if (target >= 0.0 && generation == seekGeneration)
                pending.seeked = true;
            if (first)
            {
                first = false;
                pending.canPlay = true;
            }
            break;
        }
    }
}

void FfmpegMediaEngine::waitForRoom (std::unique_lock<std::mutex>& l)
{
    // Frames turn late while they wait in the queue when takeFrame is not called for a while (a
    // busy message thread); the decoder drops those it would drop and decodes on, so that the
    // frame handed out next is the one due, not the oldest of a queue gone stale.
    for (;;)
    {
        if (stopping || seekRequested)
            return;
        const double limit = dueBefore (highResolutionTicks());
        while (queue.size() >= 2 && queue[1].time < limit)
        {
            queue.pop_front(); // its successor is due: takeFrame would drop it too
            ++droppedLate;
        }
        if (queue.size() < kQueueAhead && ! endOfStream)
            return;
        // The clock stands still, or stops at the end before the second frame is due: a seek,
        // a play or a taken frame wakes the decoder. Else it wakes when the second one is due.
        if (! playing || queue.size() < 2 || (duration > 0.0 && queue[1].time >= duration + 0.5 * stepOrDefault()))
            wake.wait (l);
        else
            wake.wait_for (l, std::chrono::duration<double> (std::max (0.001, (queue[1].time - limit) / rate)));
    }
}

double FfmpegMediaEngine::dueBefore (std::int64_t now) const
{
    // The frame shown at a time is the one nearest to it: due half a frame early.
    return clockNow (now) + 0.5 * stepOrDefault();
}

double FfmpegMediaEngine::clockNow (std::int64_t now) const
{
    double t = anchorMedia;
    if (playing)
        t += rate * ticksToSeconds (now - anchorTicks);
    return clampToDuration (t, duration);
}

ClockedMediaEngine::Events FfmpegMediaEngine::takeEvents()
{
    const std::lock_guard<std::mutex> l (lock);
    if (playing && ! endReported && duration > 0.0 && clockNow (highResolutionTicks()) >= duration)
    {
        endReported = true;
        pending.ended = true;
    }
    auto taken = pending;
    pending = {};
    return taken;
}

double FfmpegMediaEngine::getDuration() const
{
    const std::lock_guard<std::mutex> l (lock);
    return duration;
}

double FfmpegMediaEngine::getCurrentTime() const
{
    const std::lock_guard<std::mutex> l (lock);
    return clockNow (highResolutionTicks());
}

bool FfmpegMediaEngine::isPaused() const
{
    const std::lock_guard<std::mutex> l (lock);
    return ! playing;
}

void FfmpegMediaEngine::pause()
{
    const std::lock_guard<std::mutex> l (lock);
    const auto now = highResolutionTicks();
    anchorMedia = clockNow (now);
    anchorTicks = now;
    playing = false;
}

void FfmpegMediaEngine::play()
{
    {
        const std::lock_guard<std::mutex> l (lock);
        if (playing)
            return;
        anchorTicks = highResolutionTicks();
        playing = true;
    }
    wake.notify_all(); // the decoder's wait for late frames follows the clock
}

void FfmpegMediaEngine::playFrom (double time)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        anchorMedia = clampToDuration (time, duration);
        anchorTicks = highResolutionTicks();
        playing = true;
    }
    wake.notify_all();
}

juce::Result FfmpegMediaEngine::setRate (double r)
{
    if (! isRateSupported (r))
        return juce::Result::fail ("rate out of range");
    {
        const std::lock_guard<std::mutex> l (lock);
        const auto now = highResolutionTicks();
        anchorMedia = clockNow (now);
        anchorTicks = now;
        rate = r;
    }
    wake.notify_all();
    return juce::Result::ok();
}

juce::Result FfmpegMediaEngine::seek (double time)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        anchorMedia = clampToDuration (time, duration);
        anchorTicks = highResolutionTicks();
        seekTarget = anchorMedia;
        seekRequested = true;
        ++seekGeneration;
        queue.clear();
        handedSinceSeek = false;
        endReported = false;
    }
    wake.notify_all();
    return juce::Result::ok();
}

juce::Point<int> FfmpegMediaEngine::getNativeSize() const
{
    const std::lock_guard<std::mutex> l (lock);
    return nativeSize;
}

double FfmpegMediaEngine::getFrameDuration() const
{
    const std::lock_guard<std::mutex> l (lock);
    return frameDuration;
}

void FfmpegMediaEngine::setOutputSize (juce::Point<int> size)
{
    const std::lock_guard<std::mutex> l (lock);
    outputSize = size;
}

ClockedMediaEngine::Tick FfmpegMediaEngine::takeFrame (juce::Image& image, double& frameTime, juce::String&)
{
    Tick result = Tick::noNewFrame;
    {
        const std::lock_guard<std::mutex> l (lock);
        const double limit = dueBefore (highResolutionTicks());
        // The latest frame due at the clock; earlier due ones are dropped as late.
        int due = -1;
        for (int i = 0; i < (int) queue.size() && queue[(size_t) i].time < limit; ++i)
            due = i;
        if (due < 0 && ! handedSinceSeek && ! queue.empty())
            due = 0; // nothing shown since the seek: the first frame stands in
        if (due >= 0)
        {
            droppedLate += (std::uint64_t) due;
            image = queue[(size_t) due].image;
            frameTime = queue[(size_t) due].time;
            queue.erase (queue.begin(), queue.begin() + due + 1);
            handedSinceSeek = true;
            result = Tick::newFrame;
        }
    }
    if (result == Tick::newFrame)
        wake.notify_all();
    return result;
}

void FfmpegMediaEngine::addCounters (VideoPlaybackStats& stats) const
{
    const std::lock_guard<std::mutex> l (lock);
    stats.framesDecoded = framesDecoded;
    stats.decodeErrors = decodeErrors;
    stats.framesDroppedLate = droppedLate;
    stats.queueDepth = (std::int64_t) queue.size();
    stats.maxQueueDepth = maxQueue;
}

FfmpegMediaEngine::Timing FfmpegMediaEngine::getTiming() const
{
    const std::lock_guard<std::mutex> l (lock);
    return timing;
}
} // namespace video
