/*
 * Tests shiftLeftBySubPixel, which moves the columns of an image left by a fraction of a pixel
 * into a scratch image. The framework's own drawing of the same translation serves as the
 * reference for the blended colours. The other tests cover which columns are written, when the
 * scratch image is reused or created, and what invalid or empty input does.
 */
#include "ui/WaveformSubPixelShift.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr int kWidth = 48;
constexpr int kHeight = 6;
constexpr int kTolerance = 3; // the 8-bit weights round a little differently

/** An opaque image of random colours, fixed seed. */
juce::Image randomImage (juce::Image::PixelFormat format)
{
    juce::Image image (format, kWidth, kHeight, false, juce::SoftwareImageType());
    std::mt19937 random (3);
    std::uniform_int_distribution<int> byte (0, 255);
    // C++ leaves the order of the three byte() calls open, so the colours may differ between
    // compilers; the tests compare results with the same source and expect no fixed colour.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) byte (random), (juce::uint8) byte (random),
                                                  (juce::uint8) byte (random)));
    return image;
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}
} // namespace

TEST (WaveformSubPixelShiftTest, GivesWhatTheFrameworkDrawsForAFractionalTranslation)
{
    for (auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (float frac : { 0.1f, 0.25f, 0.5f, 0.8f, 0.99f })
        {
            SCOPED_TRACE ((format == juce::Image::ARGB ? "ARGB, frac " : "RGB, frac ") + std::to_string (frac));
            const auto source = randomImage (format);
            juce::Image reference (format, kWidth, kHeight, true, juce::SoftwareImageType());
            {
                juce::Graphics g (reference);
                g.setColour (juce::Colours::black);
                // With frac 0.25 a result column x is about three quarters source column x and one
                // quarter column x + 1.
                g.drawImageTransformed (source, juce::AffineTransform::translation (-frac, 0.0f));
            }

            juce::Image shifted;
            shiftLeftBySubPixel (source, { 0, kWidth }, frac, shifted);
            ASSERT_EQ (shifted.getFormat(), format);
            ASSERT_EQ (shifted.getBounds(), source.getBounds());

            int worst = 0;
            // The framework's last column is only partly covered; the tiles overlap there.
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth - 1; ++x)
                    worst = std::max (worst, channelDistance (shifted.getPixelAt (x, y), reference.getPixelAt (x, y)));
            EXPECT_LE (worst, kTolerance);
            // The last column has no right-hand neighbour to blend with, so it takes the source
            // pixel unchanged.
            EXPECT_EQ (shifted.getPixelAt (kWidth - 1, 2), source.getPixelAt (kWidth - 1, 2)) << "the edge repeats";
        }
}

TEST (WaveformSubPixelShiftTest, WritesOnlyTheAskedColumnsAndKeepsTheScratchImage)
{
    const auto source = randomImage (juce::Image::ARGB);
    juce::Image shifted (juce::Image::ARGB, kWidth, kHeight, true, juce::SoftwareImageType());
    // An Image copy shares its pixels and == compares that sharing, so this notices a replaced
    // scratch image whatever its contents.
    const auto before = shifted;

    shiftLeftBySubPixel (source, { 10, 20 }, 0.5f, shifted);
    EXPECT_TRUE (shifted == before) << "a scratch image of the right size and format is reused";
    // The end is exclusive: column 19 is written and column 20 keeps the transparent black the
    // image was cleared to.
    for (int x : { 0, 9, 20, kWidth - 1 })
        EXPECT_EQ (shifted.getPixelAt (x, 1), juce::Colour()) << "column " << x;
    for (int x : { 10, 15, 19 })
        EXPECT_NE (shifted.getPixelAt (x, 1), juce::Colour()) << "column " << x;

    // Columns outside the image are ignored; frac 0 copies.
    shiftLeftBySubPixel (source, { -5, kWidth + 5 }, 0.0f, shifted);
    for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ (shifted.getPixelAt (x, 3), source.getPixelAt (x, 3)) << "column " << x;
}

TEST (WaveformSubPixelShiftTest, InvalidSourceOrEmptyRangeLeavesTheScratchAlone)
{
    juce::Image shifted;
    shiftLeftBySubPixel (juce::Image(), { 0, 10 }, 0.5f, shifted);
    EXPECT_FALSE (shifted.isValid());

    const auto source = randomImage (juce::Image::RGB);
    shiftLeftBySubPixel (source, { 5, 5 }, 0.5f, shifted);
    EXPECT_EQ (shifted.getBounds(), source.getBounds()) << "made for the source even when nothing is copied";
}
