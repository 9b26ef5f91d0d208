#pragma once

#include "video/players/NativeVideoPlayer.h"

#include <atomic>
#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace video
{
/** The first video stream of a file, demuxed and decoded by FFmpeg (software, on FFmpeg's
    threads). One thread uses it at a time; only interrupt may come from another. */
class FfmpegVideoDecoder
{
public:
    FfmpegVideoDecoder();
    ~FfmpegVideoDecoder();
    FfmpegVideoDecoder (const FfmpegVideoDecoder&) = delete;
    FfmpegVideoDecoder& operator= (const FfmpegVideoDecoder&) = delete;

    /** Opens the file and its decoder. A failure's text ends in FFmpeg's text and its code. */
    juce::Result open (const juce::File& file);

    /** The next decoded frame into getFrame(): 1, 0 at the end, or a negative FFmpeg error. */
    int next();
    /** Seeks to the key frame at or before seconds and flushes the decoder; 0 or an FFmpeg error. */
    int seek (double seconds);

    /** Any thread: makes a read under way give up (AVERROR_EXIT) until resume. */
    void interrupt() noexcept { interrupted = true; }
    void resume() noexcept { interrupted = false; }

    AVFrame* getFrame() const noexcept { return frame; }
    /** The decoded frame's start on the media time line, s (from the container's start). */
    double frameTime() const;
    /** The decoded frame's duration, s; 0 when it does not say. */
    double frameDuration() const;

    /** Media duration, s; 0 when unknown. */
    double getDuration() const noexcept { return duration; }
    /** The stream's nominal frame duration, s; 0 when it does not say. */
    double getNominalFrameDuration() const noexcept { return nominalFrameDuration; }
    /** The frame rate as a fraction; 0/0 when it does not say. */
    int getRateNumerator() const noexcept { return rateNumerator; }
    int getRateDenominator() const noexcept { return rateDenominator; }
    /** What the stream says of its picture (the decoded format once a frame is decoded). */
    VideoFormatInfo describe() const;

    /** Keeps the decoded frame, passed over on the way to a seek's target, in place of the last. */
    void hold();
    /** Makes the frame held back the decoded one again; false when none is held. */
    bool takeHeld();
    void dropHeld();

private:
    static int interruptCallback (void* self);

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* held = nullptr;
    int stream = -1;
    std::int64_t origin = 0; // the container's start, in the stream's time base
    bool drained = false;
    double duration = 0.0, nominalFrameDuration = 0.0;
    int rateNumerator = 0, rateDenominator = 0;
    std::atomic<bool> interrupted { false };
};
} // namespace video
