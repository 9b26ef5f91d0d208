#include "ui/WaveformSubPixelShift.h"

void shiftLeftBySubPixel (const juce::Image& source, juce::Range<int> columns, float frac, juce::Image& scratch)
{
    if (! source.isValid())
        return;

    const int width = source.getWidth();
    const int height = source.getHeight();
    if (! scratch.isValid() || scratch.getFormat() != source.getFormat() || scratch.getWidth() != width
        || scratch.getHeight() != height)
        scratch = juce::Image (source.getFormat(), width, height, false, juce::SoftwareImageType());

    columns = columns.getIntersectionWith ({ 0, width });
    if (columns.isEmpty())
        return;

    // 8-bit weights, as the framework's own interpolation uses; every byte of a pixel (premultiplied
    // ARGB or RGB) is a weighted sum of the same byte of the two neighbours.
    const auto right = (juce::uint32) juce::jlimit (0, 256, juce::roundToInt (frac * 256.0f));
    const auto left = 256u - right;

    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (scratch, juce::Image::BitmapData::writeOnly);
    const int stride = in.pixelStride;
    // The last column has no right neighbour: it is handled on its own.
    const int lastFull = juce::jmin (columns.getEnd(), width - 1);

    // 16-bit sums suffice (255 x 256 + 128 < 65536) and let the loop run on twice the lanes.
    const auto l = (juce::uint16) left, r = (juce::uint16) right;
    for (int y = 0; y < height; ++y)
    {
        const juce::uint8* __restrict s = in.getLinePointer (y);
        juce::uint8* __restrict d = out.getLinePointer (y);
        for (int i = columns.getStart() * stride, end = lastFull * stride; i < end; ++i)
            d[i] = (juce::uint8) ((juce::uint16) (s[i] * l + s[i + stride] * r + 128) >> 8);
        if (columns.getEnd() == width)
            for (int i = (width - 1) * stride, end = width * stride; i < end; ++i)
                d[i] = s[i];
    }
}
