#pragma once

#include <array>
#include <memory>

struct AVFrame;

namespace video
{
/** A decoded picture's planes as the GL presentation uploads them, without conversion: three
    planes of one sample each (planar YUV) or a luma plane and an interleaved chroma plane (NV12,
    P010), with 8 to 16 bits per sample. */
struct VideoPlaneLayout
{
    enum class Kind
    {
        planar,     ///< Y, U, V planes
        semiPlanar, ///< Y plane, then U and V interleaved
        other       ///< converted before upload
    };

    Kind kind = Kind::other;
    int bits = 8;              ///< significant bits per sample
    int shift = 0;             ///< how far the significant bits sit above bit 0 (P010: 6)
    int bytesPerSample = 1;    ///< 1 or 2
    int chromaShiftX = 0, chromaShiftY = 0; ///< log2 of the chroma subsampling
    bool swapChroma = false;   ///< V before U in the interleaved plane (NV21)

    /** The layout of an FFmpeg pixel format (Kind::other for what GL cannot take as it is). */
    static VideoPlaneLayout of (int avPixelFormat);
};

/** rgb = matrix × (y, u, v) + offset on the samples as the texture gives them (0…1 of 8 or 16
    bits), for the frame's YCbCr matrix, range and bit depth; rows of the matrix in order. */
struct YuvToRgb
{
    std::array<float, 9> matrix {};
    std::array<float, 3> offset {};

    /** BT.601, BT.709, BT.2020, SMPTE 240M or FCC by the frame's matrix (an unstated matrix follows
        the primaries, and BT.709 when they do not say either); full or limited range. */
    static YuvToRgb of (const AVFrame& frame, const VideoPlaneLayout& layout);
};

/** The FFmpeg libswscale matrix constant (SWS_CS_*) for the frame: the rule of YuvToRgb::of. */
int swsMatrixOf (const AVFrame& frame);
/** Whether the frame's samples use the full range (stated, or a JPEG pixel format). */
bool isFullRange (const AVFrame& frame);

/** A reference to a decoded (or converted) frame, shared between the decoder and presentation. */
using SharedAvFrame = std::shared_ptr<const AVFrame>;
/** A new reference to frame's buffers (null when out of memory). */
SharedAvFrame shareAvFrame (const AVFrame& frame);
} // namespace video
