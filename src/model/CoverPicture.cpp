/*
 * Reads picture sizes straight from the encoded bytes and refuses a picture before a decoder
 * allocates memory for it. decode checks the byte count, then the outer size from headerSize, then
 * the sizes from frameSizes, and only then picks a decoder by the first byte. The parsers walk the
 * format's blocks with an index that is checked against the data's end before a read. A size of
 * (0, 0) stands for "not readable" and fails the side check, so callers need no separate error
 * path.
 */
#include "model/CoverPicture.h"

#include "model/CoverPictureDecoders.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace CoverPicture
{
namespace
{
// These readers do no bounds check: the caller must have made sure that two or four bytes are
// there.
uint32_t be16 (const uint8_t* p) { return (uint32_t) p[0] << 8 | p[1]; }
uint32_t be32 (const uint8_t* p) { return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3]; }
uint32_t le16 (const uint8_t* p) { return (uint32_t) p[1] << 8 | p[0]; }
int32_t le32 (const uint8_t* p) { return (int32_t) ((uint32_t) p[3] << 24 | (uint32_t) p[2] << 16 | (uint32_t) p[1] << 8 | p[0]); }

// A 32-bit size above the int range would turn negative in a plain cast. Here 0xFFFFFFFF becomes
// 2147483647, which sideFits then rejects as too large.
juce::Point<int> clampToInt (uint64_t w, uint64_t h)
{
    const auto limit = (uint64_t) std::numeric_limits<int>::max();
    return { (int) std::min (w, limit), (int) std::min (h, limit) };
}

juce::Point<int> jpegSize (const uint8_t* d, size_t n)
{
    // Starts behind the two-byte start marker. A segment is 0xFF, the marker and a two-byte
    // length, which is why the loop needs four readable bytes.
    size_t i = 2;
    while (i + 4 <= n)
    {
        if (d[i] != 0xFF)
            return {};
        const auto marker = d[i + 1];
        if (marker == 0xFF)
        {
            ++i; // fill byte
            continue;
        }
        // These markers stand alone without a length field, so reading one would misplace the
        // walk.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            i += 2;
            continue;
        }
        const auto length = be16 (d + i + 2);
        // C4, C8 and CC lie inside the frame header range but are not frame headers (C4, for
        // example, holds Huffman tables).
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame)
        {
            // Behind marker and length come one precision byte, the height at offset 5 and the
            // width at offset 7, so nine bytes are needed from i.
            if (i + 9 > n)
                return {};
            return clampToInt (be16 (d + i + 7), be16 (d + i + 5));
        }
        // The length counts its own two bytes, so a smaller value is malformed. A valid segment of
        // length 17 moves the index by 19.
        if (length < 2)
            return {};
        i += 2 + length;
    }
    return {};
}
// Mirrors the decoder's walk: bytes other than the three introducers are skipped, an extension
// is its label and sub-blocks up to an empty one, an image descriptor gives the frame's size.
std::vector<juce::Point<int>> gifFrames (const uint8_t* d, size_t n)
{
    std::vector<juce::Point<int>> frames;
    size_t i = 13; // signature and logical screen descriptor
    if (n < i)
        return frames;
    const auto skipPalette = [&] (uint8_t flags)
    {
        // The low three bits give the table size: 7 means 2 << 7 = 256 entries of three bytes, so
        // 768 bytes are skipped. The index may pass the end here; the checks on i that follow
        // catch that.
        if ((flags & 0x80) != 0)
            i += 3 * ((size_t) 2 << (flags & 7));
    };
    // Returns true at the empty block that closes a chain and false when the data ends first. Both
    // lambdas move the shared index i.
    const auto skipSubBlocks = [&]
    {
        while (i < n)
        {
            const auto length = d[i++];
            if (length == 0)
                return true;
            i += length;
        }
        return false;
    };
    skipPalette (d[10]);
    while (i < n)
    {
        const auto introducer = d[i++];
        if (introducer == ';')
            break;
        if (introducer == '!')
        {
            if (++i > n || ! skipSubBlocks()) // the label, then its data
                break;
            continue;
        }
        if (introducer != ',')
            continue;
        // The nine bytes behind the comma are left, top, width and height at two bytes each, then
        // the flags.
        if (i + 9 > n)
            break;
        // Recorded before the image data is walked, so a frame whose data is cut off still has its
        // size checked.
        frames.push_back (clampToInt (le16 (d + i + 4), le16 (d + i + 6)));
        const auto flags = d[i + 8];
        i += 9;
        skipPalette (flags);
        if (++i > n || ! skipSubBlocks()) // the LZW code size, then the image data
            break;
    }
    return frames;
}

std::vector<juce::Point<int>> pngFrames (const uint8_t* d, size_t n)
{
    std::vector<juce::Point<int>> frames;
    for (size_t i = 8; i + 8 <= n;)
    {
        const auto length = (size_t) be32 (d + i);
        const auto* type = d + i + 4;
        const auto* data = d + i + 8;
        // The loop condition guarantees i + 8 <= n, so this subtraction cannot wrap, whereas
        // adding an untrusted length to i first could overflow where size_t has 32 bits.
        if (length > n - i - 8)
            break;
        const bool header = std::memcmp (type, "IHDR", 4) == 0 && length >= 8;
        // A sequence number comes first in this chunk, so width and height sit at offsets 4 and 8
        // and twelve bytes are needed.
        const bool animationFrame = std::memcmp (type, "fcTL", 4) == 0 && length >= 12;
        if (header)
            frames.push_back (clampToInt (be32 (data), be32 (data + 4)));
        else if (animationFrame)
            frames.push_back (clampToInt (be32 (data + 4), be32 (data + 8)));
        else if (std::memcmp (type, "IEND", 4) == 0)
            break;
        // Length, type and the trailing checksum take four bytes each on top of the data.
        i += 12 + length;
    }
    return frames;
}

std::vector<juce::Point<int>> jpegFrames (const uint8_t* d, size_t n)
{
    // The same walk as in jpegSize, but it gathers further frame headers instead of returning at
    // the first, and keeps what it has when the data turns malformed.
    std::vector<juce::Point<int>> frames;
    size_t i = 2;
    while (i + 4 <= n)
    {
        if (d[i] != 0xFF)
            break;
        const auto marker = d[i + 1];
        if (marker == 0xFF)
        {
            ++i;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
        {
            i += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // the first scan, or the end
            break;
        const auto length = be16 (d + i + 2);
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame && i + 9 <= n)
            frames.push_back (clampToInt (be16 (d + i + 7), be16 (d + i + 5)));
        if (length < 2)
            break;
        i += 2 + length;
    }
    return frames;
}

bool sideFits (juce::Point<int> size)
{
    return size.x > 0 && size.y > 0 && size.x <= kMaxSide && size.y <= kMaxSide;
}
} // namespace

std::vector<juce::Point<int>> frameSizes (const uint8_t* d, size_t n)
{
    if (d == nullptr)
        return {};
    if (n >= 8 && std::memcmp (d, "\x89PNG\r\n\x1a\n", 8) == 0)
        return pngFrames (d, n);
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8)
        return jpegFrames (d, n);
    if (n >= 10 && (std::memcmp (d, "GIF87a", 6) == 0 || std::memcmp (d, "GIF89a", 6) == 0))
        return gifFrames (d, n);
    return {};
}

juce::Point<int> headerSize (const uint8_t* d, size_t n)
{
    if (d == nullptr)
        return {};
    // The header chunk must come first: 8 bytes of signature and 4 of length put its type at 12,
    // the width at 16 and the height at 20.
    if (n >= 24 && std::memcmp (d, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp (d + 12, "IHDR", 4) == 0)
        return clampToInt (be32 (d + 16), be32 (d + 20));
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8)
        return jpegSize (d, n);
    if (n >= 10 && (std::memcmp (d, "GIF87a", 6) == 0 || std::memcmp (d, "GIF89a", 6) == 0))
        return clampToInt (le16 (d + 6), le16 (d + 8));
    // A BMP's height is negative when its rows run from top to bottom. Widening to 64 bits before
    // std::abs matters for -2147483648, whose absolute value does not fit an int.
    if (n >= 26 && d[0] == 'B' && d[1] == 'M')
        return clampToInt ((uint64_t) std::abs ((int64_t) le32 (d + 18)), (uint64_t) std::abs ((int64_t) le32 (d + 22)));
    return {};
}

juce::Image decode (const std::vector<uint8_t>& bytes)
{
    if (bytes.empty() || bytes.size() > kMaxBytes)
        return {};
    if (! sideFits (headerSize (bytes.data(), bytes.size())))
        return {};
    // The decoder allocates from a frame's own size, which the outer header does not bound.
    for (const auto frame : frameSizes (bytes.data(), bytes.size()))
        if (! sideFits (frame))
            return {};
    const auto* d = bytes.data();
    // One byte is enough to choose here, since headerSize has already matched a full signature;
    // other data gave (0, 0) and was turned away.
    if (d[0] == 0x89)
        return CoverPictureDecoders::decodePng (d, bytes.size());
    if (d[0] == 0xFF)
        return CoverPictureDecoders::decodeJpeg (d, bytes.size());
    if (d[0] == 'G')
        return CoverPictureDecoders::decodeGif (d, bytes.size());
    return {}; // a BMP: sized above, but not decoded
}
}
