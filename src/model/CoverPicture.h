#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

/** The one place where an embedded cover picture is decoded: its bytes and its pixel size (read
    from the picture's header) are checked first, so that a hostile or broken file cannot make the
    program decode a huge picture. Any thread. */
namespace CoverPicture
{
inline constexpr size_t kMaxBytes = 32 * 1024 * 1024;
inline constexpr int kMaxSide = 8192;

/** Width and height from a PNG, JPEG, GIF or BMP header; (0, 0) when the header is unknown or
    cut off. */
juce::Point<int> headerSize (const uint8_t* data, size_t size);

/** The size of every frame the picture holds, in its order, read the way the decoder reads it:
    a GIF's image descriptors (the decoder allocates from the first, not from the outer size), a
    PNG's header and animation frames ("fcTL"), a JPEG's frame headers up to its first scan.
    Empty for other data, and where the data ends before a frame. */
std::vector<juce::Point<int>> frameSizes (const uint8_t* data, size_t size);

/** The decoded picture (PNG, JPEG or GIF), or a null image for more than kMaxBytes, an unknown
    header, a header or frame side outside 1 to kMaxSide, or data the decoder refuses. */
juce::Image decode (const std::vector<uint8_t>& bytes);
}
