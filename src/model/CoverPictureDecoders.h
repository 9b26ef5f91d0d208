#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

/** Cover decoding straight through libpng, libjpeg and stb_image, with every error caught. The
    framework's loaders crash on damaged pictures: built against the system libraries they return
    from the libraries' error handlers, and their GIF reader trusts the LZW code size and the
    codes. Callers check the picture's size first (CoverPicture::decode). Any thread. */
namespace CoverPictureDecoders
{
/** The picture's stored values (no gamma applied) as premultiplied ARGB; a null image when
    libpng refuses the data. */
juce::Image decodePng (const uint8_t* data, size_t size);
/** The picture as RGB; a null image when libjpeg refuses the data. */
juce::Image decodeJpeg (const uint8_t* data, size_t size);
/** The first frame on its canvas as premultiplied ARGB; a null image when stb_image refuses it. */
juce::Image decodeGif (const uint8_t* data, size_t size);
}
