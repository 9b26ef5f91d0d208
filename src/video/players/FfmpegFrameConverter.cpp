/*
 * Turns decoded FFmpeg frames into pictures that can be shown: convert yields a scaled and rotated
 * juce::Image, forUpload a shared frame that keeps its planes where their layout is known. Frames
 * with an HDR transfer go through toneMapped first, which brings them to BT.709 at the output
 * size. The filter graph and the scalers are kept between frames and rebuilt when their input or
 * output changes, so one converter must not serve two threads at once. A failure gives an empty
 * result and an AVERROR code in error.
 */
#include "video/players/FfmpegFrameConverter.h"

#include "video/players/VideoPlanes.h"

// The FFmpeg headers declare C functions without a linkage guard of their own; without this block
// the linker would not find them.
extern "C"
{
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace video
{
namespace
{
// Decides by the transfer curve alone (PQ or HLG), so a wide-gamut frame with an SDR curve is not
// tone mapped.
bool isHdrTransfer (AVColorTransferCharacteristic t) { return t == AVCOL_TRC_SMPTE2084 || t == AVCOL_TRC_ARIB_STD_B67; }
} // namespace

FfmpegFrameConverter::FfmpegFrameConverter() = default;

FfmpegFrameConverter::~FfmpegFrameConverter()
{
    releaseToneMapper();
    sws_freeContext (scaler);
    sws_freeContext (uploadScaler);
}

// The graph owns the source and sink contexts and frees them with itself, so their pointers are
// only cleared. The empty key makes the next HDR frame build a new graph. Works on a half-built
// graph too.
void FfmpegFrameConverter::releaseToneMapper()
{
    avfilter_graph_free (&graph);
    source = sink = nullptr;
    av_frame_free (&mapped);
    graphKey = {};
}

// Gives the size before rotation. For a 1920x1080 picture turned by 90 degrees and a 540x960
// target, the target is swapped to 960x540, the scale is 0.5, and the 960x540 result becomes
// 540x960 once turned.
juce::Point<int> FfmpegFrameConverter::unrotatedOutputSize (const VideoFormatInfo& format, juce::Point<int> target)
{
    double w = format.apertureWidth > 0.0 ? format.apertureWidth : (double) format.frameWidth;
    const double h = format.apertureHeight > 0.0 ? format.apertureHeight : (double) format.frameHeight;
    // A denominator of 0 counts as 1, which avoids a division by zero. Only the width is
    // stretched: 1440x1080 at 4/3 becomes 1920x1080.
    const auto denominator = format.pixelAspectDenominator < 2 ? 1u : format.pixelAspectDenominator;
    w = w * format.pixelAspectNumerator / denominator;
    if (format.rotationDegrees == 90 || format.rotationDegrees == 270)
        target = { target.y, target.x }; // the picture is turned after scaling
    double s = 1.0;
    if (target.x > 0 && target.y > 0 && w > 0.0 && h > 0.0)
        s = std::min ({ target.x / w, target.y / h, 1.0 });
    return { std::max (1, juce::roundToInt (s * w)), std::max (1, juce::roundToInt (s * h)) };
}

// The returned frame belongs to the converter and is overwritten by the next call; a caller that
// keeps it needs a reference of its own and must not free it.
const AVFrame* FfmpegFrameConverter::toneMapped (const AVFrame& frame, juce::Point<int> size, int& error)
{
    // Scaled down first: tone mapping works in linear float, the costliest step per pixel.
    const auto key = juce::String (frame.width) + "x" + juce::String (frame.height) + "/" + juce::String (frame.format)
                     + "/" + juce::String ((int) frame.color_trc) + ">" + juce::String (size.x) + "x" + juce::String (size.y);
    // The graph is fixed to one input size, format and transfer and one output size, so a change
    // in any of them, a resized target included, builds a new one.
    if (key != graphKey)
    {
        releaseToneMapper();
        graph = avfilter_graph_alloc();
        mapped = av_frame_alloc();
        if (graph == nullptr || mapped == nullptr)
        {
            error = AVERROR (ENOMEM);
            releaseToneMapper();
            return nullptr;
        }
        // The buffer source demands a time base, but one frame goes in and one comes out, so its
        // value has no effect on the picture.
        const auto args = "video_size=" + juce::String (frame.width) + "x" + juce::String (frame.height)
                          + ":pix_fmt=" + juce::String (frame.format) + ":time_base=1/1:pixel_aspect=1/1";
        error = avfilter_graph_create_filter (&source, avfilter_get_by_name ("buffer"), "in", args.toRawUTF8(), nullptr, graph);
        if (error >= 0)
            error = avfilter_graph_create_filter (&sink, avfilter_get_by_name ("buffersink"), "out", nullptr, nullptr, graph);
        // The order matters: tonemap needs linear light in float RGB, so the first zscale removes
        // the transfer curve and scales, and the last one puts the BT.709 curve, matrix and
        // limited range back on.
        const auto chain = "zscale=w=" + juce::String (size.x) + ":h=" + juce::String (size.y)
                           + ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                             "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        if (error >= 0 && (outputs == nullptr || inputs == nullptr))
            error = AVERROR (ENOMEM);
        if (error >= 0)
        {
            // The names are seen from the chain: the source's open output feeds the chain's input,
            // and the chain's output feeds the sink.
            outputs->name = av_strdup ("in");
            outputs->filter_ctx = source;
            inputs->name = av_strdup ("out");
            inputs->filter_ctx = sink;
            error = avfilter_graph_parse_ptr (graph, chain.toRawUTF8(), &inputs, &outputs, nullptr);
        }
        // Parsing may leave entries in either list, and a failed step leaves both, so they are
        // freed on every path.
        avfilter_inout_free (&inputs);
        avfilter_inout_free (&outputs);
        if (error >= 0)
            error = avfilter_graph_config (graph, nullptr);
        if (error < 0)
        {
            releaseToneMapper();
            return nullptr;
        }
        // Stored only once the graph is configured, so a failed build is tried again with the next
        // frame.
        graphKey = key;
    }

    // Drops the previous picture's buffers, which would leak if the sink wrote over them.
    av_frame_unref (mapped);
    // A clone is a new reference to the same pixels, not a copy; it is needed because the frame is
    // const and the source takes a mutable one.
    AVFrame* input = av_frame_clone (&frame);
    if (input == nullptr)
    {
        error = AVERROR (ENOMEM);
        return nullptr;
    }
    // With KEEP_REF the source takes its own reference, so the clone is still ours to free.
    error = av_buffersrc_add_frame_flags (source, input, AV_BUFFERSRC_FLAG_KEEP_REF);
    av_frame_free (&input);
    if (error >= 0)
        error = av_buffersink_get_frame (sink, mapped);
    if (error < 0)
    {
        releaseToneMapper(); // a graph that failed once is built afresh for the next frame
        return nullptr;
    }
    // What the chain's last zscale made, stated for whoever reads the tags next.
    mapped->color_primaries = AVCOL_PRI_BT709;
    mapped->color_trc = AVCOL_TRC_BT709;
    mapped->colorspace = AVCOL_SPC_BT709;
    mapped->color_range = AVCOL_RANGE_MPEG;
    return mapped;
}

juce::Image FfmpegFrameConverter::convert (const AVFrame& frame, const VideoFormatInfo& format, juce::Point<int> target, int& error)
{
    error = 0;
    auto size = unrotatedOutputSize (format, target);
    const AVFrame* input = &frame;
    // A tone-mapped frame already has the output size, so the scaler below only converts its
    // colours.
    if (isHdrTransfer (frame.color_trc))
        if ((input = toneMapped (frame, size, error)) == nullptr)
            return {};

    scaler = sws_getCachedContext (scaler, input->width, input->height, (AVPixelFormat) input->format, size.x, size.y,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
    {
        error = AVERROR (EINVAL);
        return {};
    }
    // Read from input, not frame: after tone mapping the tags say BT.709 and limited range,
    // whatever the decoded frame said.
    const int matrix = swsMatrixOf (*input);
    const int fullRange = isFullRange (*input) ? 1 : 0;
    // Set for every frame: a context sws_getCachedContext made afresh has its defaults again.
    const int* coefficients = sws_getCoefficients (matrix);
    // The source's matrix and range go in, full-range RGB comes out; 0 and 1 << 16 (1.0 in 16.16
    // fixed point) leave brightness, contrast and saturation unchanged.
    sws_setColorspaceDetails (scaler, coefficients, fullRange, sws_getCoefficients (SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);

    juce::Image image (juce::Image::ARGB, size.x, size.y, false, juce::SoftwareImageType());
    {
        // The inner block ends the write access before rotateImage reads the pixels.
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        uint8_t* planes[4] = { data.data, nullptr, nullptr, nullptr };
        int strides[4] = { data.lineStride, 0, 0, 0 };
        // Returns the rows written; 0 rows without an error code is treated as a failure as well.
        const int rows = sws_scale (scaler, input->data, input->linesize, 0, input->height, planes, strides);
        if (rows <= 0)
        {
            error = rows < 0 ? rows : AVERROR (EINVAL);
            return {};
        }
    }
    return rotateImage (image, format.rotationDegrees);
}

// The rotation is not applied here, and the target matters only to tone-mapped frames; others keep
// their own size.
SharedAvFrame FfmpegFrameConverter::forUpload (const AVFrame& frame, const VideoFormatInfo& format, juce::Point<int> target, int& error)
{
    error = 0;
    const AVFrame* input = &frame;
    if (isHdrTransfer (frame.color_trc))
        if ((input = toneMapped (frame, unrotatedOutputSize (format, target), error)) == nullptr)
            return {};
    if (VideoPlaneLayout::of (input->format).kind != VideoPlaneLayout::Kind::other)
    {
        auto shared = shareAvFrame (*input);
        if (shared == nullptr)
            error = AVERROR (ENOMEM);
        return shared;
    }

    // Anything else becomes 4:4:4 YUV at its own size: RGB by BT.709, YUV keeping its matrix and range.
    const bool rgb = (av_pix_fmt_desc_get ((AVPixelFormat) input->format)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    const int matrix = rgb ? SWS_CS_ITU709 : swsMatrixOf (*input);
    const int fullRange = rgb || isFullRange (*input) ? 1 : 0;
    uploadScaler = sws_getCachedContext (uploadScaler, input->width, input->height, (AVPixelFormat) input->format, input->width,
                                         input->height, AV_PIX_FMT_YUV444P, SWS_POINT, nullptr, nullptr, nullptr);
    AVFrame* planar = av_frame_alloc();
    if (uploadScaler == nullptr || planar == nullptr)
    {
        av_frame_free (&planar);
        error = AVERROR (ENOMEM);
        return {};
    }
    // Matrix and range are the same on both sides, so YUV input changes its plane layout and not
    // its colours.
    sws_setColorspaceDetails (uploadScaler, sws_getCoefficients (matrix), fullRange, sws_getCoefficients (matrix), fullRange,
                              0, 1 << 16, 1 << 16);
    planar->format = AV_PIX_FMT_YUV444P;
    planar->width = input->width;
    planar->height = input->height;
    // The tags have to state what the scaler produced, since a reader picks its matrix and range
    // from them.
    planar->colorspace = rgb ? AVCOL_SPC_BT709 : input->colorspace;
    planar->color_primaries = input->color_primaries;
    planar->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if ((error = av_frame_get_buffer (planar, 0)) >= 0)
    {
        const int rows = sws_scale (uploadScaler, input->data, input->linesize, 0, input->height, planar->data, planar->linesize);
        if (rows <= 0)
            error = rows < 0 ? rows : AVERROR (EINVAL);
    }
    SharedAvFrame shared;
    // The new frame is shared only if allocation and scaling worked; our own reference is released
    // below either way.
    if (error >= 0 && (shared = shareAvFrame (*planar)) == nullptr)
        error = AVERROR (ENOMEM);
    av_frame_free (&planar);
    return shared;
}

// Turns clockwise. degrees must be a multiple of 90, as the default case below is the 270 degree
// turn; negative values wrap, so -90 becomes 270.
juce::Image rotateImage (const juce::Image& image, int degrees)
{
    degrees = ((degrees % 360) + 360) % 360;
    if (degrees == 0 || ! image.isValid())
        return image;
    const int W = image.getWidth(), H = image.getHeight();
    const bool quarter = degrees == 90 || degrees == 270;
    juce::Image turned (juce::Image::ARGB, quarter ? H : W, quarter ? W : H, false, juce::SoftwareImageType());
    const juce::Image::BitmapData in (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData out (turned, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < out.height; ++y)
    {
        auto* row = reinterpret_cast<std::uint32_t*> (out.getLinePointer (y));
        for (int x = 0; x < out.width; ++x)
        {
            int sx = 0, sy = 0;
            // Works backwards from each output pixel to its source. For a 4x2 image turned by 90
            // degrees the output is 2x4, and its top left pixel comes from (0, 1), the bottom left
            // of the input.
            switch (degrees)
            {
                case 90: sx = y; sy = H - 1 - x; break;
                case 180: sx = W - 1 - x; sy = H - 1 - y; break;
                default: sx = W - 1 - y; sy = x; break;
            }
            // Copies a pixel as one 32-bit word, so the source image needs four bytes per pixel,
            // as the ARGB images from convert have.
            row[x] = *reinterpret_cast<const std::uint32_t*> (in.getPixelPointer (sx, sy));
        }
    }
    return turned;
}
} // namespace video
