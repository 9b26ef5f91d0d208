/*
 * Describes a decoded FFmpeg frame so that its YUV planes can be uploaded as textures and turned
 * into RGB by one matrix and offset. The pixel format first gives a plane layout or is refused;
 * the frame's colour tags and that layout then give the conversion. The conversion takes its
 * matrix choice and range from the same two helpers that other code can call, so a change there
 * alters both. Sharing a frame is separate and adds a reference to its buffers.
 */
#include "video/players/VideoPlanes.h"

extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace video
{
VideoPlaneLayout VideoPlaneLayout::of (int avPixelFormat)
{
    VideoPlaneLayout layout;
    const auto* d = av_pix_fmt_desc_get ((AVPixelFormat) avPixelFormat);
    // Big-endian, palettised, bit-packed, hardware, RGB, float and Bayer formats do not hold plain
    // YUV samples that can be uploaded as they lie in memory.
    constexpr auto kRefused = AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL
                              | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER;
    if (d == nullptr || d->nb_components < 3 || (d->flags & kRefused) != 0 || (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0)
        return layout;
    const auto& y = d->comp[0];
    const auto& u = d->comp[1];
    const auto& v = d->comp[2];
    if (y.depth < 8 || y.depth > 16 || u.depth != y.depth || v.depth != y.depth || u.shift != y.shift || v.shift != y.shift)
        return layout;
    // Depth and shift together give the storage size: P010 has 10 + 6 = 16 bits, so 2 bytes.
    const int bytes = y.depth + y.shift > 8 ? 2 : 1;
    if (y.plane != 0 || y.step != bytes || y.offset != 0)
        return layout;
    // Interleaved chroma steps over two samples, and its offsets must be 0 and one sample in
    // either order: 0 + 1 for NV12, 0 + 2 for P010.
    if (u.plane == 1 && v.plane == 2 && u.step == bytes && v.step == bytes && u.offset == 0 && v.offset == 0)
        layout.kind = Kind::planar;
    else if (u.plane == 1 && v.plane == 1 && u.step == 2 * bytes && v.step == 2 * bytes && u.offset + v.offset == bytes)
        layout.kind = Kind::semiPlanar;
    else
        return layout;
    layout.bits = y.depth;
    layout.shift = y.shift;
    layout.bytesPerSample = bytes;
    layout.chromaShiftX = d->log2_chroma_w;
    layout.chromaShiftY = d->log2_chroma_h;
    layout.swapChroma = layout.kind == Kind::semiPlanar && u.offset > v.offset;
    return layout;
}

int swsMatrixOf (const AVFrame& frame)
{
    const auto m = frame.colorspace;
    if (m == AVCOL_SPC_BT470BG || m == AVCOL_SPC_SMPTE170M)
        return SWS_CS_ITU601;
    if (m == AVCOL_SPC_SMPTE240M)
        return SWS_CS_SMPTE240M;
    if (m == AVCOL_SPC_BT2020_NCL || m == AVCOL_SPC_BT2020_CL)
        return SWS_CS_BT2020;
    if (m == AVCOL_SPC_FCC)
        return SWS_CS_FCC;
    const auto p = frame.color_primaries;
    // Primaries count only when the matrix is unspecified; a stated matrix not handled above ends
    // as BT.709.
    if (m == AVCOL_SPC_UNSPECIFIED && (p == AVCOL_PRI_BT470M || p == AVCOL_PRI_BT470BG || p == AVCOL_PRI_SMPTE170M))
        return SWS_CS_ITU601;
    return SWS_CS_ITU709;
}

bool isFullRange (const AVFrame& frame)
{
    const auto f = frame.format;
    return frame.color_range == AVCOL_RANGE_JPEG || f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P
           || f == AV_PIX_FMT_YUVJ444P || f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

// Needs layout.bits of at least 8, or the shift for step would be negative. The columns stay in Y,
// U, V order whatever swapChroma says, so the samples must be put in that order before the
// multiplication.
YuvToRgb YuvToRgb::of (const AVFrame& frame, const VideoPlaneLayout& layout)
{
    // The luma weights of red and blue of each matrix.
    double kr = 0.2126, kb = 0.0722;
    switch (swsMatrixOf (frame))
    {
        case SWS_CS_ITU601: kr = 0.299; kb = 0.114; break;
        case SWS_CS_SMPTE240M: kr = 0.212; kb = 0.087; break;
        case SWS_CS_BT2020: kr = 0.2627; kb = 0.0593; break;
        case SWS_CS_FCC: kr = 0.30; kb = 0.11; break;
        default: break;
    }
    const double kg = 1.0 - kr - kb;

    // Texture samples are code / (2^(8 × bytes) − 1); the codes have bits significant bits,
    // shifted up by shift.
    const double sampleMax = layout.bytesPerSample == 2 ? 65535.0 : 255.0;
    const double codeMax = (double) ((1 << layout.bits) - 1);
    const double toCode = sampleMax / (double) (1 << layout.shift);
    // Limited 10-bit video has step 4, so black is 64, the luma span 876 and the chroma zero 512.
    const double step = (double) (1 << (layout.bits - 8)); // one 8-bit level in codes
    const bool full = isFullRange (frame);
    const double yBlack = full ? 0.0 : 16.0 * step;
    const double yScale = 1.0 / (full ? codeMax : 219.0 * step);
    const double cZero = full ? (double) (1 << (layout.bits - 1)) : 128.0 * step;
    const double cScale = 1.0 / (full ? codeMax : 224.0 * step);

    // In codes: y' = (Y − yBlack) yScale, c' = (C − cZero) cScale; then R = y' + 2(1 − kr) v',
    // G = y' − 2 kb (1 − kb) / kg u' − 2 kr (1 − kr) / kg v', B = y' + 2(1 − kb) u'.
    const double rv = 2.0 * (1.0 - kr), bu = 2.0 * (1.0 - kb);
    const double gu = -2.0 * kb * (1.0 - kb) / kg, gv = -2.0 * kr * (1.0 - kr) / kg;
    const double rows[3][3] = { { 1.0, 0.0, rv }, { 1.0, gu, gv }, { 1.0, bu, 0.0 } };
    YuvToRgb t;
    for (int r = 0; r < 3; ++r)
    {
        const double y = rows[r][0] * yScale, u = rows[r][1] * cScale, v = rows[r][2] * cScale;
        t.matrix[(size_t) (3 * r)] = (float) (y * toCode);
        t.matrix[(size_t) (3 * r + 1)] = (float) (u * toCode);
        t.matrix[(size_t) (3 * r + 2)] = (float) (v * toCode);
        // No toCode here, because yBlack and cZero are already codes. Red in limited 8-bit BT.709
        // gets −16/219 − 1.5748 × 128/224, about −0.973.
        t.offset[(size_t) r] = (float) (-y * yBlack - (u + v) * cZero);
    }
    return t;
}

SharedAvFrame shareAvFrame (const AVFrame& frame)
{
    AVFrame* copy = av_frame_clone (&frame);
    if (copy == nullptr)
        return {};
    return SharedAvFrame (copy, [] (const AVFrame* f)
    {
        // av_frame_free needs the address of a non-const pointer; the cast is allowed because the
        // clone was created non-const.
        auto* owned = const_cast<AVFrame*> (f);
        av_frame_free (&owned);
    });
}
} // namespace video
