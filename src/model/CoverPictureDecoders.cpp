/*
 * Turns PNG, JPEG and GIF bytes in memory into JUCE images. libpng and libjpeg report a fatal
 * error through a callback that must not return, so the callbacks here jump back to the setjmp in
 * readPng or readJpeg, which then returns false. The outer function owns the decoding state,
 * destroys the library's structures after success and failure alike, and builds the image
 * afterwards. stb_image signals failure with a null pointer and needs no jump. PNG and GIF share
 * argbFrom, while JPEG has no alpha and is written as RGB.
 */
#include "model/CoverPictureDecoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <stb_image.h>

namespace CoverPictureDecoders
{
namespace
{
/** Premultiplied ARGB from rows of 8-bit R, G, B, A (order given by the byte offsets). */
juce::Image argbFrom (const uint8_t* pixels, int width, int height, int r, int g, int b)
{
    // The image is not cleared, because the loop below writes each of its pixels.
    juce::Image image (juce::Image::ARGB, width, height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        // The casts make the offset a size_t product, so it is not limited to the int range.
        const auto* p = pixels + (size_t) y * (size_t) width * 4;
        for (int x = 0; x < width; ++x, p += 4)
        {
            juce::PixelARGB pixel (p[3], p[r], p[g], p[b]);
            // JUCE keeps ARGB pixels premultiplied while the source rows are not: red 255 at alpha
            // 128 is stored as about half.
            pixel.premultiply();
            *reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y)) = pixel;
        }
    }
    return image;
}
} // namespace

juce::Image decodeGif (const uint8_t* data, size_t size)
{
    // stb_image takes the length as an int, so a larger size would be cut by the cast below.
    if (size > (size_t) std::numeric_limits<int>::max())
        return {};
    int width = 0, height = 0, channels = 0;
    // The final 4 asks for four bytes a pixel whatever the file holds, which is the layout
    // argbFrom expects. The unique_ptr releases the buffer on each way out, after argbFrom has
    // copied it.
    std::unique_ptr<stbi_uc, decltype (&stbi_image_free)> pixels (stbi_load_from_memory (data, (int) size, &width, &height, &channels, 4),
                                                                 &stbi_image_free);
    if (pixels == nullptr || width <= 0 || height <= 0)
        return {};
    return argbFrom (pixels.get(), width, height, 0, 1, 2);
}

namespace
{
/** Lives on the heap so that nothing libpng's error jump passes sits in a register; between
    setjmp and the library's calls no object with a destructor is made, as longjmp requires. */
struct PngDecoding
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Borrowed from the caller, so the bytes must stay alive until decoding ends.
    const uint8_t* data = nullptr;
    // position does not exceed size, which keeps the subtraction in readPngBytes from wrapping.
    size_t size = 0, position = 0;
    png_uint_32 width = 0, height = 0;
    std::vector<uint8_t> pixels; // R, G, B, A
    // Pointers into pixels, so pixels must not be resized once they are set.
    std::vector<png_bytep> rows;
};

void readPngBytes (png_structp png, png_bytep out, png_size_t count)
{
    auto& d = *static_cast<PngDecoding*> (png_get_io_ptr (png));
    // libpng expects exactly count bytes. png_error does not return, so the copy below runs only
    // when enough data is left.
    if (count > d.size - d.position)
        png_error (png, "cut short");
    std::memcpy (out, d.data + d.position, count);
    d.position += count;
}

// libpng requires its error handler not to return. The message is dropped and control continues at
// the setjmp in readPng.
[[noreturn]] void jumpOutOfPng (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void ignorePngWarning (png_structp, png_const_charp) {}

bool readPng (PngDecoding& d)
{
    // Must come before the calls that can fail: a later error arrives here a second time with a
    // nonzero value.
    if (setjmp (png_jmpbuf (d.png)) != 0)
        return false;
    png_set_read_fn (d.png, &d, readPngBytes);
    png_read_info (d.png, d.info);
    int bitDepth = 0, colourType = 0;
    png_get_IHDR (d.png, d.info, &d.width, &d.height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    // The stored values as they are, without gamma or colour-space conversion (as other
    // programs show covers).
    if (bitDepth == 16)
        png_set_strip_16 (d.png);
    // The following steps bring each colour type to 8-bit R, G, B, A. They are requests that
    // libpng applies while reading rows, so they must stand before png_read_update_info.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb (d.png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8 (d.png);
    // Turns a transparent palette entry or key colour into a real alpha channel.
    if (png_get_valid (d.png, d.info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha (d.png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (d.png);
    // Adds an opaque fourth byte to pictures without alpha; rows that already have an alpha
    // channel are left alone.
    png_set_filler (d.png, 0xff, PNG_FILLER_AFTER);
    // Lets png_read_image merge the passes of an interlaced picture into complete rows.
    png_set_interlace_handling (d.png);
    png_read_update_info (d.png, d.info);
    // Confirms that the conversions gave four bytes a pixel, for example 400 bytes for a width of
    // 100. With longer rows libpng would write past the buffer sized below.
    if (d.width == 0 || d.height == 0 || png_get_rowbytes (d.png, d.info) != (size_t) d.width * 4)
        return false;
    // The vectors belong to the heap object, so an error jump from png_read_image skips no
    // destructor and decodePng still frees them.
    d.pixels.resize ((size_t) d.width * d.height * 4);
    d.rows.resize (d.height);
    for (png_uint_32 y = 0; y < d.height; ++y)
        d.rows[y] = d.pixels.data() + (size_t) y * d.width * 4;
    png_read_image (d.png, d.rows.data());
    return true;
}
} // namespace

juce::Image decodePng (const uint8_t* data, size_t size)
{
    auto decoding = std::make_unique<PngDecoding>();
    decoding->data = data;
    decoding->size = size;
    decoding->png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, jumpOutOfPng, ignorePngWarning);
    if (decoding->png == nullptr)
        return {};
    decoding->info = png_create_info_struct (decoding->png);
    const bool read = decoding->info != nullptr && readPng (*decoding);
    // Runs for a failed read too, and before the return. The decoded pixels are in the vector and
    // outlive the library's structures.
    png_destroy_read_struct (&decoding->png, &decoding->info, nullptr);
    if (! read)
        return {};
    return argbFrom (decoding->pixels.data(), (int) decoding->width, (int) decoding->height, 0, 1, 2);
}

namespace
{
struct JpegErrors
{
    // Must stay the first member: libjpeg knows just the address of manager, and jumpOut casts it
    // back to JpegErrors.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

// Replaces libjpeg's default output to stderr. Warnings do not go through error_exit, so decoding
// continues after them.
void quiet (j_common_ptr) {}

/** Lives on the heap so that nothing the library jumps past sits in a register; between setjmp
    and the library's calls no object with a destructor is made, as longjmp requires. */
struct JpegDecoding
{
    jpeg_decompress_struct info {};
    JpegErrors errors {};
    std::vector<uint8_t> rgb; // the rows, three bytes a pixel
    int width = 0, height = 0;
};

bool readJpeg (JpegDecoding& d, const uint8_t* data, size_t size)
{
    // Set before jpeg_create_decompress, since that call can already report a fatal error.
    if (setjmp (d.errors.jump) != 0)
        return false;
    jpeg_create_decompress (&d.info);
    jpeg_mem_src (&d.info, data, (unsigned long) size);
    if (jpeg_read_header (&d.info, TRUE) != JPEG_HEADER_OK)
        return false;
    // Has to stand between reading the header, which sets a default output format, and
    // jpeg_start_decompress, which acts on it.
    d.info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&d.info);
    if (d.info.output_components != 3)
        return false;
    d.width = (int) d.info.output_width;
    d.height = (int) d.info.output_height;
    d.rgb.resize ((size_t) d.width * (size_t) d.height * 3);
    // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out anew for each
    // row.
    while (d.info.output_scanline < d.info.output_height)
    {
        JSAMPROW rows[] = { d.rgb.data() + (size_t) d.info.output_scanline * (size_t) d.width * 3 };
        if (jpeg_read_scanlines (&d.info, rows, 1) != 1)
            return false;
    }
    jpeg_finish_decompress (&d.info);
    return true;
}
} // namespace

juce::Image decodeJpeg (const uint8_t* data, size_t size)
{
    auto decoding = std::make_unique<JpegDecoding>();
    // jpeg_std_error fills in the whole handler table, so the two replacements must follow it. The
    // table must be attached before readJpeg creates the decompressor.
    decoding->info.err = jpeg_std_error (&decoding->errors.manager);
    decoding->errors.manager.error_exit = jumpOut;
    decoding->errors.manager.output_message = quiet;
    const bool read = readJpeg (*decoding, data, size);
    jpeg_destroy_decompress (&decoding->info);
    if (! read || decoding->width <= 0 || decoding->height <= 0)
        return {};

    juce::Image image (juce::Image::RGB, decoding->width, decoding->height, false);
    const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
    const auto* p = decoding->rgb.data();
    // The source rows are tightly packed R, G, B; getPixelPointer and PixelRGB take care of the
    // image's own line stride and channel order.
    for (int y = 0; y < decoding->height; ++y)
        for (int x = 0; x < decoding->width; ++x, p += 3)
            reinterpret_cast<juce::PixelRGB*> (out.getPixelPointer (x, y))->setARGB (0xff, p[0], p[1], p[2]);
    return image;
}
}
