/*
 * Checks the colours taken from cover pictures, from the palette of a pixel list up to a finished
 * background and text scheme. Synthetic pixels or plain filled images go through the quantizer,
 * the scheme extraction built on a palette, and the one that counts exact colours; results are
 * compared with values worked out by hand. Refusals are compared by the text of the exception,
 * which a small helper turns into a string. The cases share no state, so they can run in any
 * order.
 */
#include "model/ColourQuantizer.h"
#include "model/CoverColourScheme.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace
{
using ColourQuantizer::Pixel;

// The standard fixes the output of mt19937 and a braced list is evaluated left to right, so one
// seed gives the same pixels on every platform and the size limits below stay repeatable.
std::vector<Pixel> randomPixels (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::vector<Pixel> pixels;
    for (int i = 0; i < n; ++i)
        pixels.push_back ({ (std::uint8_t) random(), (std::uint8_t) random(), (std::uint8_t) random() });
    return pixels;
}

// The fraction examples below count on the default 40 x 40 size. Filling with transparentBlack
// leaves a valid image whose pixels all have alpha 0, which is a different case from a null
// juce::Image.
juce::Image filled (juce::Colour colour, int w = 40, int h = 40)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    return image;
}

// An empty result means that nothing was thrown. Only std::runtime_error is caught; another
// exception type passes through and fails the test in gtest itself.
std::string errorOf (const std::function<void()>& run)
{
    try
    {
        run();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST (ColourQuantizer, PaletteSizesOfTheTwoPasses)
{
    struct Row
    {
        // An upper bound, not the exact palette size; the lower bound is 2 for each row.
        int maxColors, most;
    };
    // The second pass splits once even when its target is 0 or below (2 gives up to 3).
    for (const auto& row : { Row { 10, 9 }, Row { 4, 4 }, Row { 30, 29 }, Row { 2, 3 } })
    {
        const auto palette = ColourQuantizer::quantizeColours (randomPixels (5000, 7), row.maxColors).palette();
        EXPECT_LE ((int) palette.size(), row.most) << row.maxColors;
        EXPECT_GE ((int) palette.size(), 2) << row.maxColors;
        for (const auto& p : palette)
            for (auto component : p)
                EXPECT_LE (component, 252) << "(31 + 0.5) x 8 is the largest average";
    }
}

TEST (ColourQuantizer, OneColourGivesItsCellAverage)
{
    struct Row
    {
        int pixels;
    };
    // Many pixels of one colour, and a single pixel (the split steps run out).
    for (const auto& row : { Row { 400 }, Row { 1 } })
    {
        const std::vector<Pixel> pixels ((size_t) row.pixels, Pixel { 10, 100, 200 });
        const auto palette = ColourQuantizer::quantizeColours (pixels, 8).palette();
        // Must be an ASSERT, since the next check indexes the first entry.
        ASSERT_EQ (palette.size(), 1u) << row.pixels;
        // Each component keeps its top five bits and becomes the middle of its cell: 10 >> 3 is 1
        // and 1.5 x 8 = 12, 100 gives 12.5 x 8 = 100, 200 gives 25.5 x 8 = 204.
        EXPECT_EQ (palette[0], (Pixel { 12, 100, 204 })) << "cell (200>>3, 100>>3, 10>>3) centres";
    }
}

TEST (ColourQuantizer, RefusesEmptyPixelsAndWrongColourCounts)
{
    struct Row
    {
        size_t pixels;
        int maxColors;
        const char* error;
    };
    // An empty error text marks an accepted call. The counts 1 and 257 lie just outside the
    // accepted range, and 256 is its upper end.
    const Row rows[] = {
        { 10, 1, "Wrong number of max colors when quantize." },
        { 10, 257, "Wrong number of max colors when quantize." },
        { 0, 1, "Empty pixels when quantize" }, // checked first
        { 0, 10, "Empty pixels when quantize" },
        { 10, 256, "" },
    };
    for (const auto& row : rows)
    {
        const std::vector<Pixel> pixels (row.pixels, Pixel { 1, 2, 3 });
        EXPECT_EQ (errorOf ([&] { ColourQuantizer::quantizeColours (pixels, row.maxColors); }), row.error)
            << row.pixels << " " << row.maxColors;
    }
    // A null image gives an empty result without an exception, while a valid but fully transparent
    // one leaves no pixels to quantize and raises the error.
    EXPECT_TRUE (ColourQuantizer::quantizeImageColours ({}, 10).empty());
    EXPECT_EQ (errorOf ([] { ColourQuantizer::quantizeImageColours (filled (juce::Colours::transparentBlack), 10); }),
               "Empty pixels when quantize");
}

TEST (CoverColourScheme, SchemesOfPictures)
{
    auto redSquare = filled (juce::Colours::white);
    {
        // The inner block ends the Graphics object before the image is handed on; copies of a
        // juce::Image share the same pixels.
        juce::Graphics g (redSquare);
        g.setColour (juce::Colour (255, 0, 0));
        g.fillRect (10, 10, 20, 20);
    }
    struct Row
    {
        const char* what;
        juce::Image image;
        CoverColourScheme expected;
    };
    CoverColourScheme white;
    // Palette colours are cell centres, so pure white is expected as 31.5 x 8 = 252, and a zero
    // component as 0.5 x 8 = 4. The red square therefore reads (252, 4, 4) and black (4, 4, 4).
    white.background = juce::Colour (252, 252, 252);
    white.primaryText = juce::Colour (252, 4, 4);
    // Pure black, not the cell centre (4, 4, 4), so this is a fixed colour and not one from the
    // palette.
    white.secondaryText = juce::Colours::black;
    white.detailText = juce::Colour (252, 4, 4).withAlpha (0.6f);
    white.extraText = juce::Colours::black.withAlpha (0.6f);
    CoverColourScheme black;
    black.background = juce::Colour (4, 4, 4);
    black.primaryText = black.secondaryText = juce::Colours::white;
    black.detailText = black.extraText = juce::Colours::white.withAlpha (0.6f);
    // The three text colours not set here keep their default-constructed values, and the loop
    // expects the extraction to return those same values.
    CoverColourScheme invalid;
    invalid.background = juce::Colours::white;
    invalid.primaryText = juce::Colours::black;

    const Row rows[] = {
        { "white with a red square", redSquare, white },
        { "black", filled (juce::Colours::black), black },
        { "not valid", juce::Image(), invalid },
    };
    for (const auto& row : rows)
    {
        const auto scheme = extractCoverColourScheme (row.image, true);
        // Exact comparison works for the translucent colours too, because juce::Colour stores
        // alpha in 8 bits and both sides round alike.
        EXPECT_EQ (scheme.background, row.expected.background) << row.what;
        EXPECT_EQ (scheme.primaryText, row.expected.primaryText) << row.what;
        EXPECT_EQ (scheme.secondaryText, row.expected.secondaryText) << row.what;
        EXPECT_EQ (scheme.detailText, row.expected.detailText) << row.what;
        EXPECT_EQ (scheme.extraText, row.expected.extraText) << row.what;
    }
    EXPECT_EQ (errorOf ([] { extractCoverColourScheme (filled (juce::Colours::transparentBlack), true); }),
               "Empty pixels when quantize");
}

TEST (CoverColourScheme, CountedSchemesOfPictures)
{
    // Exact colours counted: the left three columns give the background, every opaque pixel the
    // text candidates.
    auto withRect = [] (juce::Colour base, juce::Colour colour, juce::Rectangle<int> area)
    {
        auto image = filled (base);
        juce::Graphics g (image);
        g.setColour (colour);
        g.fillRect (area);
        return image;
    };
    const juce::Colour red (255, 0, 0), blue (20, 40, 160), white = juce::Colours::white, black = juce::Colours::black;
    struct Row
    {
        const char* what;
        juce::Image image;
        juce::Colour background, primary, secondary, detail;
    };
    // The left band is 3 x 40 = 120 pixels. The red square starts at x = 10 and so misses it. The
    // wide blue band puts 48 blue pixels against 72 white, a ratio of 0.67; the thin one puts 12
    // against 108, about 0.11, below 0.3. A transparent image gives a black and white scheme here
    // instead of an exception.
    const Row rows[] = {
        { "white with a red square", withRect (white, red, { 10, 10, 20, 20 }), white, red, black, black },
        { "black", filled (black), black, white, white, white },
        // Blue holds 40 % of the left band: above 0.3 of the near-white first colour, so it is the background.
        { "white over a wide blue band", withRect (white, blue, { 0, 24, 40, 16 }), blue, white, white, white },
        // Blue holds a tenth of the band: the white stays, and the blue is the text.
        { "white over a thin blue band", withRect (white, blue, { 0, 36, 40, 4 }), white, blue, black, black },
        { "transparent", filled (juce::Colours::transparentBlack), black, white, white, white },
        { "not valid", juce::Image(), white, black, juce::Colour(), juce::Colour() },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto colours = extractCoverColoursByCount (row.image);
        EXPECT_EQ (colours.background, row.background);
        EXPECT_EQ (colours.primaryText, row.primary);
        EXPECT_EQ (colours.secondaryText, row.secondary);
        EXPECT_EQ (colours.detailText, row.detail);
    }
}

TEST (CoverColourScheme, SingleColourSchemesAndColourRules)
{
    const CoverColourScheme darkBlue (juce::Colour (10, 20, 120));
    EXPECT_EQ (darkBlue.primaryText, juce::Colours::white.withAlpha (0.8f));
    // 0.6 x 255 = 153, the same alpha as the extra text below.
    EXPECT_EQ (darkBlue.detailText.getAlpha(), 153);
    const CoverColourScheme lightYellow (juce::Colour (255, 255, 180));
    EXPECT_EQ (lightYellow.primaryText, juce::Colours::black.withAlpha (0.8f));
    EXPECT_EQ (lightYellow.extraText, juce::Colours::black.withAlpha (0.6f));

    struct Row
    {
        juce::Colour a, b;
        bool distinct;
    };
    // Two greys are not distinct even with 180 between their components. The last pair differs by
    // only 10 in red and in blue, too little to count.
    const Row rows[] = {
        { juce::Colour (20, 20, 20), juce::Colour (200, 200, 200), false }, // both grey
        { juce::Colour (200, 20, 20), juce::Colour (20, 20, 20), true },
        { juce::Colour (100, 100, 160), juce::Colour (110, 100, 150), false },
    };
    for (const auto& row : rows)
        EXPECT_EQ (CoverColourRules::distinct (row.a, row.b), row.distinct) << row.a.toString() << " " << row.b.toString();
}
