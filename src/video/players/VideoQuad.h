#pragma once

#include "video/players/NativeVideoPlayer.h"

#include <array>

namespace video
{
/** Where and how the GL presentation draws a frame: the letterboxed rectangle inside the surface
    (top-left origin, pixels) and the texture coordinates (0…1, row 0 of the frame at 0) that its
    corners show, so that the visible area appears upright. */
struct VideoQuad
{
    juce::Rectangle<int> destination;
    /** The texture point shown at the destination's top-left, top-right, bottom-right and
        bottom-left corners. */
    std::array<juce::Point<float>, 4> texture;

    /** The quad of a frame in a surface of width × height pixels: the visible area (aperture,
        else the whole frame) widened by the pixel aspect, turned clockwise by the rotation, scaled
        to fit and centred (scale s = min (W / dw, H / dh), sizes rounded to nearest with
        halves to even, offsets rounded down). An empty destination for an unknown size. */
    static VideoQuad of (const VideoFormatInfo& format, int width, int height);
};
} // namespace video
