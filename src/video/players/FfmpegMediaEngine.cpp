#include "video/players/FfmpegMediaEngine.h"

#include "video/import/VideoAudioExtraction.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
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

/** What FFmpeg hands out for one open file (decoder thread only). */
struct FfmpegMediaEngine::Decoder
{
    ~Decoder()
    {
        sws_freeContext (scaler);
        av_frame_free (&held);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
    }

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* held = nullptr; // after a seek: the last frame passed over on the way to the target
    SwsContext* scaler = nullptr;
    int stream = -1;
    std::int64_t origin = 0; // the container's start, in the stream's time base
    bool drained = false;

    /** The next decoded frame: 1, 0 at the end, or a negative FFmpeg error. */
    int next()
    {
        for (;;)
        {
            const int got = avcodec_receive_frame (codec, frame);
            if (got == 0)
                return 1;
            if (got == AVERROR_EOF)
                return 0;
            if (got != AVERROR (EAGAIN))
                return got;
            if (drained)
                return 0;
            const int read = av_read_frame (format, packet);
            if (read == AVERROR_EOF)
            {
                drained = true;
                avcodec_send_packet (codec, nullptr);
                continue;
            }
            if (read < 0)
                return read;
            if (packet->stream_index == stream)
            {
                const int sent = avcodec_send_packet (codec, packet);
                av_packet_unref (packet);
                if (sent < 0 && sent != AVERROR (EAGAIN) && sent != AVERROR_INVALIDDATA)
                    return sent;
            }
            else
            {
                av_packet_unref (packet);
            }
        }
    }

    /** Keeps the decoded frame, passed over on the way to a seek's target, in place of the last. */
    void hold()
    {
        av_frame_unref (held);
        av_frame_move_ref (held, frame);
    }

    /** Makes the frame held back the decoded one again; false when none is held. */
    bool takeHeld()
    {
        if (held->buf[0] == nullptr)
            return false;
        av_frame_unref (frame);
        av_frame_move_ref (frame, held);
        return true;
    }

    double frameTime() const
    {
        auto pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = frame->pts;
        if (pts == AV_NOPTS_VALUE)
            return 0.0;
        return (double) (pts - origin) * av_q2d (format->streams[stream]->time_base);
    }

    juce::Image convert (juce::Point<int> size)
    {
        if (size.x <= 0 || size.y <= 0)
            size = { frame->width, frame->height };
        scaler = sws_getCachedContext (scaler, frame->width, frame->height, (AVPixelFormat) frame->format,
                                       size.x, size.y, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (scaler == nullptr)
            return {};
        juce::Image image (juce::Image::ARGB, size.x, size.y, false, juce::SoftwareImageType());
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        uint8_t* planes[4] = { data.data, nullptr, nullptr, nullptr };
        int strides[4] = { data.lineStride, 0, 0, 0 };
        sws_scale (scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        return image;
    }
};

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
    quietenFfmpegLog();
    Decoder d;
    auto failed = [this] (const juce::String& what, int code)
    {
        setError (withFfmpegError (what, code));
    };

    int code = avformat_open_input (&d.format, file.getFullPathName().toRawUTF8(), nullptr, nullptr);
    if (code < 0)
        return failed ("Could not open the video", code);
    if ((code = avformat_find_stream_info (d.format, nullptr)) < 0)
        return failed ("Could not read the video's streams", code);
    const AVCodec* codec = nullptr;
    d.stream = av_find_best_stream (d.format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (d.stream < 0 || codec == nullptr)
        return failed ("The file has no video stream that can be decoded", d.stream < 0 ? d.stream : AVERROR_DECODER_NOT_FOUND);
    auto* stream = d.format->streams[d.stream];
    d.codec = avcodec_alloc_context3 (codec);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    d.held = av_frame_alloc();
    if (d.codec == nullptr || d.packet == nullptr || d.frame == nullptr || d.held == nullptr)
        return failed ("Out of memory", AVERROR (ENOMEM));
    avcodec_parameters_to_context (d.codec, stream->codecpar);
    d.codec->thread_count = 0;
    if ((code = avcodec_open2 (d.codec, codec, nullptr)) < 0)
        return failed ("Could not open the video decoder", code);
    if (d.format->start_time != AV_NOPTS_VALUE)
        d.origin = av_rescale_q (d.format->start_time, AV_TIME_BASE_Q, stream->time_base);

    {
        const std::lock_guard<std::mutex> l (lock);
        if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
            duration = (double) d.format->duration / AV_TIME_BASE;
        const auto fps = av_guess_frame_rate (d.format, stream, nullptr);
        if (fps.num > 0 && fps.den > 0)
            frameDuration = av_q2d (av_inv_q (fps));
        const auto sar = av_guess_sample_aspect_ratio (d.format, stream, nullptr);
        const double widen = sar.num > 0 && sar.den > 0 ? av_q2d (sar) : 1.0;
        nativeSize = { std::max (1, juce::roundToInt (stream->codecpar->width * widen)), stream->codecpar->height };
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
            const auto ts = av_rescale_q ((std::int64_t) (target * AV_TIME_BASE), AV_TIME_BASE_Q, stream->time_base) + d.origin;
            av_seek_frame (d.format, d.stream, ts, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers (d.codec);
            av_frame_unref (d.held);
            d.drained = false;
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
            auto image = d.convert (size);
            const auto converted = highResolutionTicks();
            av_frame_unref (d.frame);
            av_frame_unref (d.held);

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
