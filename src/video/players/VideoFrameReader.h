#pragma once

#include "video/players/NativeVideoPlayer.h"
#include "video/players/VideoPlanes.h"

namespace video
{
/** One decoded frame, converted for display: an image, or the planes the GL presentation uploads
    (see VideoFrameReader::setPlanesWanted); neither when its conversion failed. */
struct DecodedVideoFrame
{
    juce::Image image;
    SharedAvFrame planes;
    double time = 0.0;     ///< presentation time, s
    double duration = 0.0; ///< s; the frame interval when the stream does not say
    int conversionError = 0; ///< the FFmpeg error of a failed conversion, else 0
};

/** The scheduled player's source of frames: opened, sought and read on the player's reader
    threads, one call at a time; only interrupt may come from another thread. */
class VideoFrameReader
{
public:
    virtual ~VideoFrameReader() = default;

    /** What the stream says once opened. */
    struct Stream
    {
        VideoFormatInfo format;
        double duration = 0.0;        ///< s, 0 when unknown
        int rateNumerator = 0, rateDenominator = 0; ///< 0/0 when the stream does not say
    };

    /** Opens the file; a failure's text ends in FFmpeg's text and code. */
    virtual juce::Result open (const juce::File& file, Stream& stream) = 0;
    /** Moves to the key frame at or before seconds: 0 or a negative FFmpeg error. */
    virtual int seek (double seconds) = 0;

    enum class Outcome { frame, endOfStream, error };
    /** Decodes the next frame, converted for the target size (0 = unknown); error holds the FFmpeg
        error of Outcome::error. format is updated when the decoded picture tells more. */
    virtual Outcome read (DecodedVideoFrame& frame, juce::Point<int> target, VideoFormatInfo& format, int& error) = 0;

    /** Any thread: the read under way gives up soon (Outcome::error); the reader is closed next. */
    virtual void interrupt() = 0;
    /** Any thread: the read under way is no longer wanted (its result is dropped, a seek or read
        follows); it may give up early. */
    virtual void abandon() { interrupt(); }
    /** Reader thread, before a read: whether it gives the frame's planes for upload instead of an
        image (a reader that has only images ignores it). */
    virtual void setPlanesWanted (bool) {}
    /** Reader thread: clears an interrupt before a read. */
    virtual void resume() = 0;
};

/** The reader on FFmpeg: FfmpegVideoDecoder and FfmpegFrameConverter. */
std::unique_ptr<VideoFrameReader> createFfmpegFrameReader();
} // namespace video
