/*
 * Opens a media file with libavformat, picks its best video stream and hands out decoded pictures
 * one at a time, with times in seconds counted from the file's start time. A successful open must
 * come before next or seek. next fills the one shared frame that frameTime, frameDuration and
 * describe then read, so they must run before the caller releases it. A second slot, held, keeps
 * the last skipped picture, so that a caller stepping towards a seek target still has one if the
 * stream ends early. FFmpeg polls the interrupted flag while it blocks on input.
 */
#include "video/players/FfmpegVideoDecoder.h"

#include "video/import/VideoAudioExtraction.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>

namespace video
{
namespace
{
/** Pictures up to this size decode on one thread. FFmpeg's frame threads each hold a frame in
    flight, and each frame waits for its own thread to be scheduled: on a busy machine a small
    picture's decoder gave no frame for tenths of a second, where one thread decodes it several
    times faster than it plays (720p at about 400 frames a second). Larger pictures need the
    threads to keep up. */
constexpr std::int64_t kOneThreadPixels = 1280 * 720;

/** An FFmpeg value and the name this program gives it. */
template <typename Value>
struct Named
{
    Value value;
    const char* name;
};

/** The name of value in table; FFmpeg's own name (ownName) when the table has none, "unknown"
    when FFmpeg has none either. */
template <typename Value, size_t size>
juce::String nameOf (Value value, const Named<Value> (&table)[size], const char* ownName)
{
    // The first matching row wins, so a row named "unknown" hides FFmpeg's own word for that
    // value, such as "reserved".
    for (const auto& row : table)
        if (row.value == value)
            return row.name;
    return ownName != nullptr ? juce::String (ownName) : juce::String ("unknown");
}

constexpr Named<AVCodecID> kCodecs[] = { { AV_CODEC_ID_H264, "H264" },   { AV_CODEC_ID_HEVC, "HEVC" },
                                         { AV_CODEC_ID_AV1, "AV1" },     { AV_CODEC_ID_VP9, "VP9" },
                                         { AV_CODEC_ID_MPEG2VIDEO, "MPEG2" }, { AV_CODEC_ID_MPEG4, "MPEG4-Part2" },
                                         { AV_CODEC_ID_MJPEG, "MJPEG" }, { AV_CODEC_ID_WMV3, "WMV3" },
                                         { AV_CODEC_ID_VC1, "VC1" },     { AV_CODEC_ID_NONE, "unknown" } };

constexpr Named<AVPixelFormat> kPixelFormats[] = { { AV_PIX_FMT_NV12, "NV12" },       { AV_PIX_FMT_P010LE, "P010" },
                                                   { AV_PIX_FMT_P016LE, "P016" },     { AV_PIX_FMT_YUYV422, "YUY2" },
                                                   { AV_PIX_FMT_UYVY422, "UYVY" },    { AV_PIX_FMT_NONE, "unknown" } };

constexpr Named<AVColorPrimaries> kPrimaries[] = {
    { AVCOL_PRI_BT709, "bt709" },         { AVCOL_PRI_BT470M, "bt470m" },       { AVCOL_PRI_BT470BG, "bt470bg" },
    { AVCOL_PRI_SMPTE170M, "smpte170m" }, { AVCOL_PRI_SMPTE240M, "smpte240m" }, { AVCOL_PRI_BT2020, "bt2020" },
    { AVCOL_PRI_SMPTE431, "dci-p3" },     { AVCOL_PRI_SMPTE432, "display-p3" }, { AVCOL_PRI_UNSPECIFIED, "unknown" },
    { AVCOL_PRI_RESERVED, "unknown" },    { AVCOL_PRI_RESERVED0, "unknown" }
};

// describe compares against "pq" and "hlg" as spelled here to set isHdr; renaming either would
// stop that transfer from being recognised as HDR.
constexpr Named<AVColorTransferCharacteristic> kTransfers[] = {
    { AVCOL_TRC_BT709, "bt709" },       { AVCOL_TRC_IEC61966_2_1, "srgb" },    { AVCOL_TRC_BT2020_10, "bt2020" },
    { AVCOL_TRC_BT2020_12, "bt2020" },  { AVCOL_TRC_SMPTE2084, "pq" },        { AVCOL_TRC_ARIB_STD_B67, "hlg" },
    { AVCOL_TRC_UNSPECIFIED, "unknown" }, { AVCOL_TRC_RESERVED, "unknown" }, { AVCOL_TRC_RESERVED0, "unknown" }
};

// BT470BG and SMPTE170M share one name because their matrix coefficients are the same.
constexpr Named<AVColorSpace> kMatrices[] = { { AVCOL_SPC_BT709, "bt709" },         { AVCOL_SPC_BT470BG, "bt601" },
                                              { AVCOL_SPC_SMPTE170M, "bt601" },     { AVCOL_SPC_SMPTE240M, "smpte240m" },
                                              { AVCOL_SPC_BT2020_NCL, "bt2020nc" }, { AVCOL_SPC_RGB, "identity" },
                                              { AVCOL_SPC_UNSPECIFIED, "unknown" }, { AVCOL_SPC_RESERVED, "unknown" } };

// An unspecified range has no row, and describe passes no FFmpeg name for it, so it comes out as
// "unknown".
constexpr Named<AVColorRange> kRanges[] = { { AVCOL_RANGE_JPEG, "full" }, { AVCOL_RANGE_MPEG, "limited" } };

/** 1 progressive, 2 top field first, 3 bottom field first (by the field shown first), else 0. */
int scanTypeOf (AVFieldOrder order)
{
    if (order == AV_FIELD_PROGRESSIVE)
        return 1;
    // In FFmpeg's two-letter orders the first letter is the field coded first and the second the
    // field shown first, so BT counts as top field first.
    if (order == AV_FIELD_TT || order == AV_FIELD_BT)
        return 2;
    if (order == AV_FIELD_BB || order == AV_FIELD_TB)
        return 3;
    return 0;
}

/** The clockwise turn the stream's display matrix asks for: 0, 90, 180 or 270. */
int rotationOf (const AVStream& stream)
{
    const auto* matrix = av_stream_get_side_data (&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (matrix == nullptr)
        return 0;
    // FFmpeg's angle is counter-clockwise, hence the sign change below, and NaN for a matrix that
    // cannot be inverted.
    const double counterClockwise = av_display_rotation_get (reinterpret_cast<const int32_t*> (matrix));
    if (! std::isfinite (counterClockwise))
        return 0;
    const int quarter = (int) std::lround (-counterClockwise / 90.0);
    // C++ keeps the sign in a remainder, so 4 is added before the second one: an angle of 90 gives
    // quarter -1, then 3, then 270; an angle of -90 gives 1, then 90.
    return ((quarter % 4) + 4) % 4 * 90;
}
} // namespace

FfmpegVideoDecoder::FfmpegVideoDecoder() = default;

FfmpegVideoDecoder::~FfmpegVideoDecoder()
{
    // Each of these calls accepts a pointer that is still null, so an object whose open failed
    // halfway is released the same way.
    av_frame_free (&held);
    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&codec);
    avformat_close_input (&format);
}

int FfmpegVideoDecoder::interruptCallback (void* self)
{
    // A non-zero answer makes FFmpeg give up its blocking call with AVERROR_EXIT.
    return static_cast<FfmpegVideoDecoder*> (self)->interrupted.load() ? 1 : 0;
}

juce::Result FfmpegVideoDecoder::open (const juce::File& file)
{
    quietenFfmpegLog();
    auto failed = [] (const juce::String& what, int code) { return juce::Result::fail (withFfmpegError (what, code)); };

    format = avformat_alloc_context();
    if (format == nullptr)
        return failed ("Out of memory", AVERROR (ENOMEM));
    // Set before avformat_open_input so that opening can be interrupted too. FFmpeg keeps the this
    // pointer, so the object must not move while the file is open.
    format->interrupt_callback = { &FfmpegVideoDecoder::interruptCallback, this };
    // On failure FFmpeg frees the context and sets format to null.
    int code = avformat_open_input (&format, file.getFullPathName().toRawUTF8(), nullptr, nullptr);
    if (code < 0)
        return failed ("Could not open the video", code);
    if ((code = avformat_find_stream_info (format, nullptr)) < 0)
        return failed ("Could not read the video's streams", code);
    const AVCodec* decoder = nullptr;
    // On failure stream holds the negative error code, which describe takes as no stream.
    stream = av_find_best_stream (format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr)
        return failed ("The file has no video stream that can be decoded", stream < 0 ? stream : AVERROR_DECODER_NOT_FOUND);
    // The demuxer can drop the packets of the other streams early; next still checks each packet's
    // index.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = (int) i == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    auto* s = format->streams[stream];
    codec = avcodec_alloc_context3 (decoder);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    held = av_frame_alloc();
    if (codec == nullptr || packet == nullptr || frame == nullptr || held == nullptr)
        return failed ("Out of memory", AVERROR (ENOMEM));
    if ((code = avcodec_parameters_to_context (codec, s->codecpar)) < 0)
        return failed ("Could not open the video decoder", code);
    codec->pkt_timebase = s->time_base;
    // 0 lets FFmpeg choose the number of threads: 1280 x 720 is 921600 pixels and gets one, 1920 x
    // 1080 gets 0. The cast makes the product 64-bit, and the count must be set before
    // avcodec_open2.
    codec->thread_count = (std::int64_t) s->codecpar->width * s->codecpar->height <= kOneThreadPixels ? 1 : 0;
    if ((code = avcodec_open2 (codec, decoder, nullptr)) < 0)
        return failed ("Could not open the video decoder", code);
    // The container's start is used, not the stream's own, so a video that begins after the audio
    // keeps its delay. With a 1/90000 time base, a start of 1400000 microseconds becomes 126000.
    if (format->start_time != AV_NOPTS_VALUE)
        origin = av_rescale_q (format->start_time, AV_TIME_BASE_Q, s->time_base);

    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        duration = (double) format->duration / AV_TIME_BASE;
    const auto fps = av_guess_frame_rate (format, s, nullptr);
    if (fps.num > 0 && fps.den > 0)
    {
        // The inverse of the rate: 30000/1001 frames a second gives 1001/30000, about 0.0334 s.
        nominalFrameDuration = av_q2d (av_inv_q (fps));
        rateNumerator = fps.num;
        rateDenominator = fps.den;
    }
    return juce::Result::ok();
}

// Returns 1 with a picture in frame, 0 at the end of the stream, or a negative FFmpeg error. The
// decoder is emptied before it is fed, so a packet is read only when it asks for more input.
int FfmpegVideoDecoder::next()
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
            // The null packet makes the decoder give out the pictures it still holds back, then
            // report AVERROR_EOF. The flag prevents further reads until seek clears it.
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
            // A packet with damaged data is passed over and decoding goes on with the next one.
            if (sent < 0 && sent != AVERROR (EAGAIN) && sent != AVERROR_INVALIDDATA)
                return sent;
        }
        else
        {
            av_packet_unref (packet);
        }
    }
}

int FfmpegVideoDecoder::seek (double seconds)
{
    const auto* s = format->streams[stream];
    // The inverse of frameTime: with a 1/90000 time base and an origin of 126000, 2 s becomes
    // 180000 + 126000 = 306000. Negative times count as 0.
    const auto ts = av_rescale_q ((std::int64_t) std::llround (std::max (0.0, seconds) * AV_TIME_BASE), AV_TIME_BASE_Q, s->time_base) + origin;
    // Backward lands on a key frame at or before the target, so the next pictures can be earlier
    // than asked for and the caller has to skip them.
    const int code = av_seek_frame (format, stream, ts, AVSEEK_FLAG_BACKWARD);
    // Done even if the seek failed. The flush discards pictures from the old position and ends
    // draining; without clearing held, takeHeld could return a picture from before the seek.
    avcodec_flush_buffers (codec);
    av_frame_unref (held);
    drained = false;
    return code < 0 ? code : 0;
}

double FfmpegVideoDecoder::frameTime() const
{
    auto pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = frame->pts;
    if (pts == AV_NOPTS_VALUE)
        return 0.0;
    // Can be negative for a picture stamped before the origin.
    return (double) (pts - origin) * av_q2d (format->streams[stream]->time_base);
}

double FfmpegVideoDecoder::frameDuration() const
{
    // 0 tells the caller that the duration is unknown.
    if (frame->pkt_duration <= 0)
        return 0.0;
    return (double) frame->pkt_duration * av_q2d (format->streams[stream]->time_base);
}

VideoFormatInfo FfmpegVideoDecoder::describe() const
{
    VideoFormatInfo info;
    if (format == nullptr || stream < 0 || codec == nullptr)
        return info;
    const auto& s = *format->streams[stream];
    // Releasing a frame resets its width to 0, so before the first picture, or after its release,
    // the values come from the stream's parameters instead.
    const bool decoded = frame != nullptr && frame->width > 0;
    info.frameWidth = (std::uint32_t) std::max (0, decoded ? frame->width : s.codecpar->width);
    info.frameHeight = (std::uint32_t) std::max (0, decoded ? frame->height : s.codecpar->height);
    // Passing the frame lets its own ratio count when the container gives none; an unknown ratio
    // has numerator 0 and leaves the defaults in info.
    const auto sar = av_guess_sample_aspect_ratio (format, const_cast<AVStream*> (&s), decoded ? frame : nullptr);
    if (sar.num > 0 && sar.den > 0)
    {
        info.pixelAspectNumerator = (std::uint32_t) sar.num;
        info.pixelAspectDenominator = (std::uint32_t) sar.den;
    }
    info.rotationDegrees = rotationOf (s);
    info.scanType = scanTypeOf (s.codecpar->field_order);
    info.codec = nameOf (s.codecpar->codec_id, kCodecs, avcodec_get_name (s.codecpar->codec_id));

    const auto pixels = decoded ? (AVPixelFormat) frame->format : codec->pix_fmt;
    info.decodedFormat = nameOf (pixels, kPixelFormats, av_get_pix_fmt_name (pixels));
    if (const auto* d = av_pix_fmt_desc_get (pixels))
        info.bitDepth = d->comp[0].depth;
    const auto primaries = decoded ? frame->color_primaries : s.codecpar->color_primaries;
    info.primaries = nameOf (primaries, kPrimaries, av_color_primaries_name (primaries));
    const auto transfer = decoded ? frame->color_trc : s.codecpar->color_trc;
    info.transfer = nameOf (transfer, kTransfers, av_color_transfer_name (transfer));
    const auto matrix = decoded ? frame->colorspace : s.codecpar->color_space;
    info.matrix = nameOf (matrix, kMatrices, av_color_space_name (matrix));
    auto range = decoded ? frame->color_range : s.codecpar->color_range;
    // The YUVJ formats mean full range by definition, even when the range field is unset.
    if (range == AVCOL_RANGE_UNSPECIFIED && (pixels == AV_PIX_FMT_YUVJ420P || pixels == AV_PIX_FMT_YUVJ422P || pixels == AV_PIX_FMT_YUVJ444P))
        range = AVCOL_RANGE_JPEG;
    info.range = nameOf (range, kRanges, nullptr);
    info.isHdr = info.transfer == "pq" || info.transfer == "hlg";
    // The lower bound leaves out a depth of 0, which means the pixel format was not known.
    info.hdrOnEightBitSurface = info.isHdr && info.bitDepth >= 1 && info.bitDepth <= 9;
    info.rotationHandled = info.rotationDegrees == 0;
    const auto [w, h] = info.computeDisplaySize();
    info.displayWidth = w;
    info.displayHeight = h;
    return info;
}

void FfmpegVideoDecoder::hold()
{
    // av_frame_move_ref overwrites its destination without releasing it, so the older picture must
    // go first. The move copies no pixels and leaves frame blank.
    av_frame_unref (held);
    av_frame_move_ref (held, frame);
}

bool FfmpegVideoDecoder::takeHeld()
{
    // A frame without a buffer is an empty slot, so a second call in a row returns false.
    if (held->buf[0] == nullptr)
        return false;
    av_frame_unref (frame);
    av_frame_move_ref (frame, held);
    return true;
}

// Called once a picture has been converted, so that the skipped one no longer keeps its buffer in
// use.
void FfmpegVideoDecoder::dropHeld() { av_frame_unref (held); }
} // namespace video
