#pragma once

#include "video/players/NativeVideoPlayer.h"
#include "video/players/VideoPlanes.h"

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
struct SwsContext;

namespace video
{
/** Turns decoded frames into upright pictures of the right proportions: HDR (PQ, HLG) is tone
    mapped to SDR BT.709 by libavfilter's zscale and tonemap, YUV becomes RGB by the stream's
    matrix and range (libswscale), the pixel aspect widens the picture, it is scaled down to fit
    the target (never enlarged) and turned by its rotation. One thread at a time. */
class FfmpegFrameConverter
{
public:
    FfmpegFrameConverter();
    ~FfmpegFrameConverter();
    FfmpegFrameConverter (const FfmpegFrameConverter&) = delete;
    FfmpegFrameConverter& operator= (const FfmpegFrameConverter&) = delete;

    /** The frame as an ARGB image for a target size (0 = unknown: the display size); an invalid
        image and a negative FFmpeg error in error when it fails. format gives rotation, aspect
        and the HDR flag (FfmpegVideoDecoder::describe). */
    juce::Image convert (const AVFrame& frame, const VideoFormatInfo& format, juce::Point<int> target, int& error);

    /** The frame's planes as the GL presentation uploads them: HDR tone mapped to SDR BT.709
        (scaled down like convert's), a pixel format GL cannot take converted to 4:4:4 YUV, any
        other frame shared as it is. Null and a negative FFmpeg error in error when it fails. */
    SharedAvFrame forUpload (const AVFrame& frame, const VideoFormatInfo& format, juce::Point<int> target, int& error);

    /** The size a frame is converted to before its rotation: the visible area widened by the
        pixel aspect, scaled down to fit the target (turned by a quarter for 90 and 270); at
        least 1 x 1. */
    static juce::Point<int> unrotatedOutputSize (const VideoFormatInfo& format, juce::Point<int> target);

private:
    const AVFrame* toneMapped (const AVFrame& frame, juce::Point<int> size, int& error);
    void releaseToneMapper();

    SwsContext* scaler = nullptr;
    SwsContext* uploadScaler = nullptr;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* mapped = nullptr;
    juce::String graphKey;
};

/** The image turned clockwise by degrees (0, 90, 180 or 270; other multiples of 90 reduce). */
juce::Image rotateImage (const juce::Image& image, int degrees);
} // namespace video
